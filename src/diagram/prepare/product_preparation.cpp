#include "velmar/diagram/prepare/product_preparation.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "product_paths.hpp"
#include "velmar/common/json_value_reader.hpp"
#include "velmar/common/unicode_case.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace velmar::diagram {

namespace {

std::string node_id_text(std::uint64_t index) { return "n:" + std::to_string(index); }

}  // namespace

bool is_authored_reference_metaclass(std::string_view metaclass) {
  static constexpr std::string_view kNames[] = {
      "PartUsage",       "ItemUsage",        "CaseUsage",          "FlowUsage",        "ViewUsage",
      "StateUsage",      "ActionUsage",      "UseCaseUsage",       "ConcernUsage",     "InterfaceUsage",
      "RenderingUsage",  "OccurrenceUsage",  "ConnectionUsage",    "AllocationUsage",  "CalculationUsage",
      "RequirementUsage", "AnalysisCaseUsage", "VerificationCaseUsage",
  };
  for (const std::string_view name : kNames) {
    if (name == metaclass) return true;
  }
  return false;
}

PreparedLocation ProductRecordsContext::prepared_location(std::uint64_t source) const {
  PreparedLocation location;
  if (source < product.sources.size()) {
    const DiagramSource& record = product.sources[static_cast<std::size_t>(source)];
    if (record.document < product.documents.size()) {
      location.uri = product.documents[static_cast<std::size_t>(record.document)].uri;
    }
    location.range = PreparedRange{record.range[0], record.range[1], record.range[2], record.range[3]};
  }
  return location;
}

NodeIndexSet noncomposite_targets(std::span<const DiagramEdge> edges) {
  NodeIndexSet targets;
  for (const DiagramEdge& edge : edges) {
    if (edge_kind_of(edge.kind) == EdgeKind::NoncompositeMembership) targets.insert(edge.target);
  }
  return targets;
}

namespace {

bool is_port_metaclass(std::string_view metaclass) {
  return metaclass == "ConjugatedPortDefinition" || metaclass == "PortDefinition" || metaclass == "PortUsage";
}

}  // namespace

PreparedNodeFacts prepared_node_facts(const DiagramNode& node) {
  PreparedNodeFacts facts;
  facts.label = node.name ? *node.name : node.required_constraint_text.value_or("");
  const bool named_type = node.typing.status == NodeTyping::Status::Resolved ||
                          node.typing.status == NodeTyping::Status::Partial;
  if (named_type && !node.typing.types.empty()) {
    std::string type_name;
    for (const TypeReference& type : node.typing.types) {
      if (&type != &node.typing.types.front()) type_name += " & ";
      type_name += type.label;
    }
    facts.type_name = std::move(type_name);
  }
  facts.direction = !is_port_metaclass(node.metaclass) && node.feature_direction ? node.feature_direction : node.direction;
  return facts;
}

PreparedNodeRecord prepare_product_node(const DiagramNode& node, std::size_t index, const ProductRecordsContext& context,
                                  const NodeIndexSet& reference_targets) {
  PreparedNodeFacts facts = prepared_node_facts(node);
  // A reference by its membership edge, or by its own mark where no edge
  // joins it to an owner that is not drawn.
  const bool membership = reference_targets.contains(index) || node.is_reference;
  PreparedNodeRecord prepared;
  prepared.id = node_id_text(index);
  prepared.label = std::move(facts.label);
  prepared.kind = node.metaclass;
  prepared.location = context.prepared_location(node.source);
  GeneralNodeAttributes& attributes = prepared.attributes.emplace<GeneralNodeAttributes>();
  attributes.notation_role = node.notation_role;
  attributes.semantic_reference = context.reference(node.reference);
  attributes.owner = node.owner;
  attributes.typing_status = std::string(node_typing_status_names()[static_cast<std::size_t>(node.typing.status)]);
  attributes.typed_by_name = std::move(facts.type_name);
  attributes.required_constraint = node.required_constraint_text.has_value();
  attributes.multiplicity = node.multiplicity;
  attributes.direction = std::move(facts.direction);
  attributes.conjugated = node.conjugated;
  attributes.reference_membership = membership;
  attributes.authored_reference = membership && !node.direction && is_authored_reference_metaclass(node.metaclass);
  attributes.is_end = node.is_end;
  return prepared;
}

PreparedEdgeRecord prepare_product_edge(const DiagramEdge& edge, std::size_t index, const ProductRecordsContext& context,
                                  std::string edge_kind) {
  PreparedEdgeRecord prepared;
  prepared.id = "e:" + std::to_string(index);
  prepared.source = node_id_text(edge.source);
  prepared.target = node_id_text(edge.target);
  prepared.edge_kind = edge_kind.empty() ? classify_relationship_style(edge.kind) : std::move(edge_kind);
  GeneralEdgeAttributes attributes;
  attributes.origin_node_id = node_id_text(edge.origin);
  attributes.semantic_reference = context.reference(edge.reference);
  attributes.provenance = std::string(provenance_names()[static_cast<std::size_t>(edge.provenance)]);
  if (edge.navigation) attributes.source_navigation = context.prepared_location(*edge.navigation);
  prepared.attributes = std::move(attributes);
  return prepared;
}

namespace {

bool is_package_node(const DiagramNode& node) {
  return node.metaclass == "Package" || node.metaclass == "LibraryPackage" || node.metaclass == "Namespace";
}

// What a general view makes of the membership edges between a feature
// and its owner, drawn as a node beside it: the edge's own kind shown as
// a member line ("composite-member", "noncomposite-member"), a membership
// the node inherits dropped (it is a line of the inheritor), and a frame
// edge ("m:<target>") from the package the member lies in.
struct MemberEdges {
  // Per product edge: the kind it is drawn with, empty for its own.
  std::vector<std::string> kinds;
  std::vector<std::uint8_t> dropped;
  // The frame edges as (package, member), in edge order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> frames;
};

MemberEdges members_beside_their_owners(const std::vector<DiagramNode>& nodes, const std::vector<DiagramEdge>& edges,
                                        const std::vector<std::uint8_t>& drawn) {
  // The package each node lies in, up its owner chain (none: the top),
  // each answer computed once: a walk stops at the first node already
  // answered and answers every node it passed. A cycle answers none.
  constexpr std::size_t kUnknown = SIZE_MAX;
  constexpr std::size_t kNone = SIZE_MAX - 1;
  constexpr std::size_t kWalking = SIZE_MAX - 2;
  std::vector<std::size_t> package(nodes.size(), kUnknown);
  std::vector<std::size_t> path;
  const auto package_of = [&](std::size_t node) -> std::optional<std::size_t> {
    path.clear();
    std::size_t at = node;
    std::size_t answer = kNone;
    while (true) {
      if (package[at] != kUnknown) {
        answer = package[at] == kWalking ? kNone : package[at];
        break;
      }
      package[at] = kWalking;
      path.push_back(at);
      const std::optional<std::uint64_t>& owner = nodes[at].owner;
      if (!owner || *owner >= nodes.size()) break;
      const std::size_t up = static_cast<std::size_t>(*owner);
      if (is_package_node(nodes[up])) {
        answer = up;
        break;
      }
      at = up;
    }
    for (const std::size_t passed : path) package[passed] = answer;
    if (answer == kNone) return std::nullopt;
    return answer;
  };
  MemberEdges out;
  out.kinds.resize(edges.size());
  out.dropped.assign(edges.size(), 0);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const DiagramEdge& edge = edges[i];
    const EdgeKind kind = edge_kind_of(edge.kind);
    if (kind != EdgeKind::Containment && kind != EdgeKind::NoncompositeMembership) continue;
    if (edge.source >= nodes.size() || edge.target >= nodes.size()) continue;
    if (is_package_node(nodes[static_cast<std::size_t>(edge.source)])) continue;
    if (!drawn[i]) continue;
    // A membership the node inherits is a line of the inheritor, no edge.
    const std::optional<std::uint64_t>& owner = nodes[static_cast<std::size_t>(edge.target)].owner;
    if (!owner || *owner >= nodes.size() || *owner != edge.source) {
      out.dropped[i] = 1;
      continue;
    }
    // The member is a node beside its owner, joined by the membership
    // edge: a filled diamond at the owner for a composite feature, an
    // open one for a referential one. It stays in its owner's package
    // frame.
    out.kinds[i] = kind == EdgeKind::Containment ? "composite-member" : "noncomposite-member";
    if (const auto found = package_of(static_cast<std::size_t>(edge.target))) out.frames.emplace_back(*found, edge.target);
  }
  return out;
}

PreparedEdgeRecord package_frame_edge(std::uint64_t package, std::uint64_t member) {
  PreparedEdgeRecord frame;
  frame.id = "m:" + std::to_string(member);
  frame.source = node_id_text(package);
  frame.target = node_id_text(member);
  frame.edge_kind = "hierarchy";
  frame.attributes = PackageFrameAttributes{};
  return frame;
}

// One member line of a typed compartment.
PreparedCompartmentLine compartment_member(std::uint64_t member, const DiagramNode& node, const PreparedNodeFacts& facts) {
  return {node_id_text(member), facts.label,      node.metaclass,    facts.direction,
          node.conjugated,      facts.type_name, node.multiplicity, node.is_end};
}

}  // namespace

std::vector<PreparedCompartment> prepare_typed_compartments(const std::vector<Compartment>& compartments,
                                                            const std::vector<DiagramNode>& nodes,
                                                            const std::vector<PreparedNodeFacts>& facts) {
  // The end features of a connection, interface or allocation are listed
  // in compartments of their own ("ends", before the others), by
  // provenance: they are what the definition connects, not parts or ports
  // it holds.
  const auto is_end = [&](std::uint64_t member) { return member < nodes.size() && nodes[member].is_end; };
  std::vector<PreparedCompartment> ends;  // by provenance, in the order first met
  std::vector<MembershipOrigin> provenances;
  std::vector<PreparedCompartment> rest;
  for (const Compartment& compartment : compartments) {
    const std::string_view provenance = membership_origin_names()[static_cast<std::size_t>(compartment.provenance)];
    const bool any_end = std::any_of(compartment.members.begin(), compartment.members.end(), is_end);
    PreparedCompartment* listed = nullptr;
    if (any_end) {
      auto slot = std::find(provenances.begin(), provenances.end(), compartment.provenance);
      if (slot == provenances.end()) {
        provenances.push_back(compartment.provenance);
        ends.push_back(PreparedCompartment{"ends", std::string(provenance), {}});
        slot = provenances.end() - 1;
      }
      listed = &ends[static_cast<std::size_t>(slot - provenances.begin())];
    }
    PreparedCompartment kept{std::string(compartment_kind_names()[static_cast<std::size_t>(compartment.kind)]),
                             std::string(provenance),
                             {}};
    for (const std::uint64_t member : compartment.members) {
      if (member >= nodes.size()) continue;
      PreparedCompartmentLine line = compartment_member(member, nodes[member], facts[member]);
      (listed != nullptr && is_end(member) ? listed->members : kept.members).push_back(std::move(line));
    }
    if (any_end && kept.members.empty()) continue;
    rest.push_back(std::move(kept));
  }
  if (ends.empty()) return rest;
  for (PreparedCompartment& compartment : rest) ends.push_back(std::move(compartment));
  return ends;
}

std::optional<std::string> payload_type_name(const DiagramRelationship& relationship, const DiagramProduct& product) {
  const RelationshipTarget& target = relationship.target;
  const std::vector<DiagramNode>& nodes = product.projection.nodes;
  if (target.form == RelationshipTarget::Form::ResolvedNode) {
    if (target.index >= nodes.size() || !nodes[static_cast<std::size_t>(target.index)].name) return std::nullopt;
    const std::string& name = *nodes[static_cast<std::size_t>(target.index)].name;
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
  }
  if (target.form != RelationshipTarget::Form::ResolvedReference || target.index >= product.references.size()) {
    return std::nullopt;
  }
  const SemanticReference& reference = product.references[static_cast<std::size_t>(target.index)];
  const std::string_view qualified =
      reference.kind == SemanticReference::Kind::QualifiedName ? std::string_view(reference.qualified_name) : "";
  const std::size_t cut = qualified.rfind("::");
  const std::string_view segment = cut == std::string_view::npos ? qualified : qualified.substr(cut + 2);
  return segment.empty() ? std::nullopt : std::optional<std::string>(segment);
}

SequenceRecord build_sequence_diagram_record(std::string_view title, std::span<const PreparedNodeRecord> nodes,
                                             const DiagramProduct& product) {
  const Projection& projection = product.projection;
  // The first payload relationship of each source node, found in one pass.
  std::unordered_map<std::uint64_t, const DiagramRelationship*> payloads;
  for (const DiagramRelationship& relationship : projection.relationships) {
    if (relationship.kind == "flowPayloadType") payloads.try_emplace(relationship.source, &relationship);
  }
  const auto resolved_lifeline = [&](const SequenceEndpoint& end) {
    return end.status == SequenceEndpoint::Status::Resolved && end.lifeline < nodes.size();
  };
  SequenceRecord record;
  record.name = std::string(title);
  for (const SequenceMessage& message : projection.scene.messages) {
    if (message.node >= nodes.size() || !resolved_lifeline(message.source) || !resolved_lifeline(message.target) ||
        message.order.status != SequenceOrder::Status::Resolved) {
      continue;
    }
    const PreparedNodeRecord& message_node = nodes[static_cast<std::size_t>(message.node)];
    SequenceMessageRecord& row = record.messages.emplace_back();
    row.id = message_node.id;
    row.name = message.label.value_or("");
    if (const auto found = payloads.find(message.node); found != payloads.end()) {
      row.payload_name = payload_type_name(*found->second, product);
    }
    row.source = node_id_text(message.source.lifeline);
    row.target = node_id_text(message.target.lifeline);
    row.kind = message_node.kind;
    row.order = static_cast<double>(message.order.value);
  }
  // Per lifeline that is a node position: its id, its name (the label,
  // else the kind) and its type's name.
  for (const std::uint64_t lifeline : projection.scene.lifelines) {
    if (lifeline >= nodes.size()) continue;
    const PreparedNodeRecord& node = nodes[static_cast<std::size_t>(lifeline)];
    record.lifelines.push_back({node.id, node.label.empty() ? node.kind : node.label, node.general().typed_by_name});
  }
  record.source_message_count = projection.scene.messages.size();
  return record;
}

namespace {

PreparationOutcome prepared_outcome(PreparedViewRecord view) { return {PreparationStatus::Prepared, {}, std::move(view)}; }

// What lies below a compartment line goes with it: the line stands for its
// element and everything the element owns, which would otherwise be drawn
// at the top of the view with no owner in sight. Marks (1) every node
// whose owner chain reaches a marked node; a chain that runs into a cycle
// or out of the list ends unmarked.
void hide_members_of_lines(const std::vector<DiagramNode>& nodes, std::vector<std::uint8_t>& line_only) {
  constexpr std::uint8_t kUnknown = 2;
  std::vector<std::uint8_t> hidden(line_only.size(), kUnknown);
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    chain.clear();
    std::size_t at = i;
    std::uint8_t answer = 0;
    while (true) {
      if (hidden[at] != kUnknown) {
        answer = hidden[at];
        break;
      }
      if (line_only[at]) {
        answer = 1;
        break;
      }
      chain.push_back(at);
      const std::optional<std::uint64_t>& owner = nodes[at].owner;
      if (!owner || *owner >= nodes.size() || chain.size() > nodes.size()) break;
      at = static_cast<std::size_t>(*owner);
    }
    for (const std::size_t passed : chain) hidden[passed] = answer;
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) line_only[i] = line_only[i] || hidden[i] == 1;
}

// The generic path: one prepared node per product node, with its typed
// compartments, one prepared edge per product edge, and the meta object.
PreparationOutcome prepare_generic_view(const DiagramProduct& product) {
  const ProductRecordsContext context{product};
  const Projection& projection = product.projection;
  const std::vector<DiagramNode>& product_nodes = projection.nodes;
  const std::vector<DiagramEdge>& product_edges = projection.edges;
  const bool general = projection.kind == DiagramViewKind::GeneralView;
  const NodeIndexSet reference_targets = noncomposite_targets(product_edges);

  std::vector<PreparedNodeFacts> facts;
  facts.reserve(product_nodes.size());
  for (const DiagramNode& node : product_nodes) facts.push_back(prepared_node_facts(node));

  // A general view draws a member its owner lists in a compartment as that
  // line only: the member is no node of its own, and its edges go with it.
  std::vector<std::uint8_t> line_only(product_nodes.size(), 0);
  if (general) {
    for (std::size_t i = 0; i < product_nodes.size(); ++i) {
      for (const Compartment& compartment : product_nodes[i].compartments) {
        for (const std::uint64_t member : compartment.members) {
          if (member < product_nodes.size() && product_nodes[member].owner == i) line_only[member] = 1;
        }
      }
    }
    hide_members_of_lines(product_nodes, line_only);
  }

  PreparedViewRecord view;
  view.title = product.selected_view.name;
  view.kind = projection.kind;
  view.nodes.reserve(product_nodes.size());
  for (std::size_t i = 0; i < product_nodes.size(); ++i) {
    if (line_only[i]) continue;
    PreparedNodeRecord node = prepare_product_node(product_nodes[i], i, context, reference_targets);
    node.general().typed_compartments = prepare_typed_compartments(product_nodes[i].compartments, product_nodes, facts);
    view.nodes.push_back(std::move(node));
  }

  const auto drawn_end = [&](std::uint64_t end) { return end >= line_only.size() || !line_only[end]; };
  std::vector<std::uint8_t> drawn(product_edges.size(), 0);
  for (std::size_t i = 0; i < product_edges.size(); ++i) {
    drawn[i] = drawn_end(product_edges[i].source) && drawn_end(product_edges[i].target);
  }
  MemberEdges members;
  if (general) members = members_beside_their_owners(product_nodes, product_edges, drawn);
  view.edges.reserve(product_edges.size());
  for (std::size_t i = 0; i < product_edges.size(); ++i) {
    if (!drawn[i] || (general && members.dropped[i])) continue;
    view.edges.push_back(
        prepare_product_edge(product_edges[i], i, context, general ? std::move(members.kinds[i]) : std::string()));
  }
  for (const auto& [package, member] : members.frames) view.edges.push_back(package_frame_edge(package, member));

  GenericViewMeta& meta = view.generic_meta.emplace();
  meta.selected_reference = context.reference(product.selected_view.reference);
  meta.exposed_roots.reserve(projection.exposed_roots.size());
  for (const std::uint64_t root : projection.exposed_roots) meta.exposed_roots.push_back(node_id_text(root));
  meta.view_metadata = written_value(projection.kind, projection.metadata);
  meta.limitations.reserve(product.completeness.reasons.size());
  for (const IncompleteReason& reason : product.completeness.reasons) meta.limitations.push_back(written_value(reason));
  if (projection.kind == DiagramViewKind::SequenceView) {
    for (const IncompleteReason& reason : product.completeness.reasons) {
      meta.limitation_codes.emplace_back(incomplete_reason_code_names()[static_cast<std::size_t>(reason.code)]);
    }
    meta.kind = build_sequence_diagram_record(view.title, view.nodes, product);
  }
  apply_view_metadata(view, projection.metadata);
  return prepared_outcome(std::move(view));
}

}  // namespace

PreparationOutcome prepare_view_from_product(const ProductPayload& payload) {
  switch (payload.status) {
    case ProductPayload::Status::NotAProduct: return {};
    case ProductPayload::Status::Failed: return {PreparationStatus::Failed, payload.error, {}};
    case ProductPayload::Status::Product: break;
  }
  return prepare_product_view(payload.product);
}

PreparationOutcome prepare_product_view(const DiagramProduct& product) {
  const DiagramViewKind kind = product.projection.kind;
  if (product.selected_view.kind != kind) {
    return {PreparationStatus::Failed,
            "invalid diagram product: the selected view is a " + std::string(diagram_view_kind_text(product.selected_view.kind)) +
                " but its projection a " + std::string(diagram_view_kind_text(kind)),
            {}};
  }
  if (kind == DiagramViewKind::StateTransitionView) return prepare_state_transition_product(product);
  if (kind == DiagramViewKind::ActionFlowView) return prepare_action_flow_product(product);
  if (kind == DiagramViewKind::InterconnectionView) return prepare_interconnection_product(product);
  return prepare_generic_view(product);
}

}  // namespace velmar::diagram
