// The diagram product builder: the presentation-key check, the tables,
// the projection of every record in a fixed order, the schema check of
// the records built and writing. Every step returns one JSON value or the
// error text of the first faulty record; the first failure ends the build.

#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "builder_tables.hpp"
#include "velmar/diagram/product/build.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace velmar::diagram {

namespace {

namespace ga = generator_api;
using common::JsonValue;
using Projected = common::Result<JsonValue, std::string>;

// Evaluates a step that gives a value or an error text; an error leaves
// the enclosing function with that text.
#define VELMAR_TRY_STEP(target, expression)      \
  auto target##_result = (expression);           \
  if (!target##_result) return std::move(target##_result).error(); \
  auto target = std::move(target##_result).value()

JsonValue text_value(std::string_view text) { return JsonValue::string(std::string(text)); }
JsonValue text_or_null(const std::optional<std::string>& text) {
  return text ? JsonValue::string(*text) : JsonValue::null();
}
JsonValue index_value(std::uint64_t index) { return JsonValue::unsigned_number(index); }
// An object with room for its members: a record's object is made once.
JsonValue object_of(std::size_t members) {
  JsonValue object = JsonValue::object();
  object.reserve(members);
  return object;
}
std::string_view provenance_text(ga::DiagramProvenance provenance) {
  return provenance == ga::DiagramProvenance::Implied ? "implied" : "authored";
}
std::string_view domain_name(SourceDomain domain) { return source_domain_names()[static_cast<std::size_t>(domain)]; }

Projected occurrence_list(const BuilderTables& tables, const std::vector<ga::DiagramOccurrenceIdentity>& list) {
  JsonValue array = JsonValue::array();
  array.reserve(list.size());
  for (const auto& occurrence : list) {
    VELMAR_TRY_STEP(index, node_index_of_occurrence(tables, occurrence));
    array.push_back(index_value(index));
  }
  return array;
}

std::string edge_kind_name(const ga::DiagramEdgeKind& kind) {
  static constexpr std::string_view structural[] = {"containment", "connector",  "flow",
                                                   "succession",  "transition", "initial-state"};
  if (kind.code < 6) return std::string(structural[kind.code]);
  return std::string(ga::relationship_kind_name(kind.relationship));
}

std::string multiplicity_text(const ga::GeneratorMultiplicity& multiplicity) {
  const std::string lower = multiplicity.lower.value_or("*");
  const std::string upper = multiplicity.upper.value_or("*");
  if (lower == upper) return "[" + lower + "]";
  return "[" + lower + ".." + upper + "]";
}

// ---- references, sources, reasons -----------------------------------------

Projected project_semantic_reference(const BuilderTables& tables, const ga::DiagramReference& reference) {
  JsonValue object = object_of(5);
  if (const auto* qualified = std::get_if<ga::QualifiedReference>(&reference)) {
    VELMAR_TRY_STEP(document, document_index_of(tables, qualified->document, qualified->source_domain));
    object.append_member("kind", text_value("qualified-name"));
    object.append_member("document", index_value(document));
    object.append_member("qualifiedName", text_value(qualified->qualified_name));
  } else if (const auto* tooling = std::get_if<ga::ToolingElementIdReference>(&reference)) {
    object.append_member("kind", text_value("tooling-element-id"));
    object.append_member("elementId", text_value(tooling->element_id));
    object.append_member("sourceDomain", text_value(domain_name(tooling->source_domain)));
  } else if (const auto* anchor = std::get_if<ga::SourceAnchorReference>(&reference)) {
    VELMAR_TRY_STEP(source, source_index_of(tables, ga::SourceReference{anchor->document, anchor->range}));
    object.append_member("kind", text_value("source-anchor"));
    object.append_member("source", index_value(source));
    object.append_member("ownerQualifiedName", text_or_null(anchor->owner_qualified_name));
    object.append_member("metaclass", text_value(ga::metaclass_name(anchor->metaclass)));
    object.append_member("sourceDomain", text_value(domain_name(anchor->source_domain)));
  } else {
    const auto& relationship = std::get<ga::RelationshipReference>(reference);
    VELMAR_TRY_STEP(source, reference_index_of(tables, ga::DiagramReference{ga::QualifiedReference{
                                                           relationship.document, relationship.source_qualified_name,
                                                           relationship.source_domain}}));
    object.append_member("kind", text_value("relationship"));
    object.append_member("source", index_value(source));
    object.append_member("relationshipKind", text_value(ga::relationship_kind_name(relationship.relationship_kind)));
    object.append_member("ordinal", index_value(relationship.ordinal));
  }
  return object;
}

Projected project_sequence_cycle_step(const BuilderTables& tables, const ga::SequenceCycleStep& step) {
  VELMAR_TRY_STEP(source, node_index_of_occurrence(tables, step.source));
  VELMAR_TRY_STEP(target, node_index_of_occurrence(tables, step.target));
  VELMAR_TRY_STEP(events, occurrence_list(tables, step.events));
  JsonValue object = object_of(4);
  object.append_member("source", index_value(source));
  object.append_member("target", index_value(target));
  object.append_member("events", std::move(events));
  object.append_member("provenance", text_value(provenance_text(step.provenance)));
  return object;
}

Projected project_incomplete_reason(const BuilderTables& tables, const ga::DiagramIncompleteReason& reason) {
  JsonValue object = JsonValue::object();
  object.append_member("code", text_value(incomplete_reason_code_names()[reason.value.index()]));
  return std::visit(
      [&](const auto& body) -> Projected {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::UnsupportedSyntax>) {
          JsonValue diagnostics = JsonValue::array();
          for (const auto& diagnostic : body.diagnostics) {
            VELMAR_TRY_STEP(source, source_index_of(tables, diagnostic.source));
            JsonValue entry = JsonValue::object();
            entry.append_member("code", text_value(diagnostic.code));
            entry.append_member("message", text_value(diagnostic.message));
            entry.append_member("source", index_value(source));
            diagnostics.push_back(std::move(entry));
          }
          object.append_member("diagnostics", std::move(diagnostics));
        } else if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::SequenceOrderingCycle>) {
          JsonValue witness = JsonValue::array();
          for (const auto& step : body.witness) {
            VELMAR_TRY_STEP(projected, project_sequence_cycle_step(tables, step));
            witness.push_back(std::move(projected));
          }
          object.append_member("witness", std::move(witness));
        } else if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::SequenceContentOmitted>) {
          VELMAR_TRY_STEP(elements, occurrence_list(tables, body.elements));
          object.append_member("elements", std::move(elements));
        } else if constexpr (requires { body.exposure; }) {
          VELMAR_TRY_STEP(exposure, reference_index_of(tables, body.exposure));
          object.append_member("exposure", index_value(exposure));
        } else if constexpr (requires { body.relationship_kind; }) {
          object.append_member("relationshipKind", text_value(body.relationship_kind));
        }
        return std::move(object);
      },
      reason.value);
}

// ---- nodes, relationships, edges ------------------------------------------

Projected project_type_reference(const BuilderTables& tables, const ga::DiagramTypeTarget& entry) {
  VELMAR_TRY_STEP(reference, reference_index_of(tables, entry.reference));
  JsonValue object = object_of(2);
  object.append_member("reference", index_value(reference));
  object.append_member("label", text_value(entry.label));
  return object;
}

Projected type_reference_list(const BuilderTables& tables, const std::vector<ga::DiagramTypeTarget>& entries) {
  JsonValue array = JsonValue::array();
  array.reserve(entries.size());
  for (const auto& entry : entries) {
    VELMAR_TRY_STEP(projected, project_type_reference(tables, entry));
    array.push_back(std::move(projected));
  }
  return array;
}

Projected project_compartment(const BuilderTables& tables, const ga::DiagramCompartment& compartment) {
  VELMAR_TRY_STEP(members, occurrence_list(tables, compartment.members));
  JsonValue object = object_of(3);
  object.append_member("kind", text_value(compartment_kind_names()[compartment.kind]));
  object.append_member("provenance", text_value(membership_origin_names()[compartment.provenance]));
  object.append_member("members", std::move(members));
  return object;
}

Projected project_node(const BuilderTables& tables, const ga::PublishedDiagramNode& node) {
  JsonValue typing = object_of(2);
  typing.append_member("status", text_value(node_typing_status_names()[node.typing.variant]));
  if (node.typing.variant == 1 || node.typing.variant == 2) {
    VELMAR_TRY_STEP(types, type_reference_list(tables, node.typing.types));
    typing.append_member("types", std::move(types));
  } else if (node.typing.variant == 3) {
    JsonValue candidates = JsonValue::array();
    for (const auto& candidate : node.typing.candidates) {
      VELMAR_TRY_STEP(index, reference_index_of(tables, candidate));
      candidates.push_back(index_value(index));
    }
    typing.append_member("candidates", std::move(candidates));
  }
  VELMAR_TRY_STEP(reference, reference_index_of(tables, node.reference));
  JsonValue owner = JsonValue::null();
  if (node.owner) {
    VELMAR_TRY_STEP(index, node_index_of_occurrence(tables, *node.owner));
    owner = index_value(index);
  }
  VELMAR_TRY_STEP(source, source_index_of(tables, node.source));
  JsonValue compartments = JsonValue::array();
  for (const auto& compartment : node.compartments) {
    VELMAR_TRY_STEP(projected, project_compartment(tables, compartment));
    compartments.push_back(std::move(projected));
  }
  JsonValue object = object_of(16);
  object.append_member("reference", index_value(reference));
  object.append_member("presentationKey", text_value(node.presentation_key));
  object.append_member("metaclass", text_value(ga::metaclass_name(node.metaclass)));
  object.append_member("notationRole", text_value(notation_role_names()[static_cast<std::size_t>(node.notation_role)]));
  object.append_member("name", text_or_null(node.name));
  object.append_member("typing", std::move(typing));
  object.append_member("owner", std::move(owner));
  object.append_member("source", index_value(source));
  object.append_member("compartments", std::move(compartments));
  object.append_member("multiplicity",
                       node.multiplicity ? JsonValue::string(multiplicity_text(*node.multiplicity)) : JsonValue::null());
  object.append_member("direction", text_or_null(node.direction));
  object.append_member("conjugated", JsonValue::boolean(node.conjugated));
  object.append_member("stateSubaction", text_or_null(node.state_subaction));
  object.append_member("successionGuard", text_or_null(node.succession_guard));
  object.append_member("featureDirection", text_or_null(node.feature_direction));
  if (node.required_constraint_text) {
    object.append_member("requiredConstraintText", text_value(*node.required_constraint_text));
  }
  if (node.is_end) object.append_member("isEnd", JsonValue::boolean(true));
  if (node.is_reference) object.append_member("isReference", JsonValue::boolean(true));
  return object;
}

Projected optional_source(const BuilderTables& tables, const std::optional<ga::SourceReference>& source) {
  if (!source) return JsonValue::null();
  VELMAR_TRY_STEP(index, source_index_of(tables, *source));
  return index_value(index);
}

Projected project_relationship(const BuilderTables& tables, const ga::PublishedDiagramRelationship& relationship) {
  JsonValue target = object_of(2);
  if (const auto* resolved = std::get_if<ga::DiagramResolvedTarget>(&relationship.target)) {
    if (const auto* one = std::get_if<ga::DiagramOccurrenceIdentity>(&resolved->occurrence)) {
      VELMAR_TRY_STEP(node, node_index_of_occurrence(tables, *one));
      target.append_member("status", text_value("resolved"));
      target.append_member("node", index_value(node));
    } else if (const auto* many = std::get_if<std::vector<ga::DiagramOccurrenceIdentity>>(&resolved->occurrence)) {
      VELMAR_TRY_STEP(candidates, occurrence_list(tables, *many));
      target.append_member("status", text_value("ambiguous"));
      target.append_member("candidates", std::move(candidates));
    } else {
      VELMAR_TRY_STEP(reference, reference_index_of(tables, resolved->reference));
      target.append_member("status", text_value("resolved"));
      target.append_member("reference", index_value(reference));
    }
  } else if (const auto* ambiguous = std::get_if<std::vector<ga::DiagramResolvedTarget>>(&relationship.target)) {
    JsonValue candidates = JsonValue::array();
    for (const auto& candidate : *ambiguous) {
      VELMAR_TRY_STEP(reference, reference_index_of(tables, candidate.reference));
      candidates.push_back(index_value(reference));
    }
    target.append_member("status", text_value("ambiguous"));
    target.append_member("candidates", std::move(candidates));
  } else if (std::holds_alternative<ga::UnresolvedEnd>(relationship.target)) {
    target.append_member("status", text_value("unresolved"));
  } else {
    target.append_member("status", text_value("unsupported"));
  }
  VELMAR_TRY_STEP(reference, reference_index_of(tables, relationship.reference));
  VELMAR_TRY_STEP(source, node_index_of_occurrence(tables, relationship.source_occurrence));
  VELMAR_TRY_STEP(navigation, optional_source(tables, relationship.location));
  JsonValue object = object_of(6);
  object.append_member("reference", index_value(reference));
  object.append_member("source", index_value(source));
  object.append_member("kind", text_value(ga::relationship_kind_name(relationship.kind)));
  object.append_member("target", std::move(target));
  object.append_member("provenance", text_value("authored"));
  object.append_member("navigation", std::move(navigation));
  return object;
}

Projected project_edge(const BuilderTables& tables, const ga::PublishedDiagramEdge& edge) {
  VELMAR_TRY_STEP(reference, reference_index_of(tables, edge.reference));
  VELMAR_TRY_STEP(source, node_index_of_occurrence(tables, edge.source_occurrence));
  VELMAR_TRY_STEP(target, node_index_of_occurrence(tables, edge.target_occurrence));
  VELMAR_TRY_STEP(origin, node_index_of_occurrence(tables, edge.origin));
  VELMAR_TRY_STEP(navigation, optional_source(tables, edge.navigation));
  JsonValue object = object_of(7);
  object.append_member("reference", index_value(reference));
  object.append_member("source", index_value(source));
  object.append_member("target", index_value(target));
  object.append_member("origin", index_value(origin));
  object.append_member("kind", JsonValue::string(edge_kind_name(edge.kind)));
  object.append_member("provenance", text_value(provenance_text(edge.provenance)));
  object.append_member("navigation", std::move(navigation));
  return object;
}

// ---- metadata ---------------------------------------------------------------

// The exact identity of a reference for grid-cell matching: every field of
// the publication's value, a metaclass or kind held as `Other` apart from
// the named one of the same text.
ReferenceKey exact_key_of(const ga::DiagramReference& reference) {
  ReferenceKey key = reference_key_of(reference);
  bool other = false;
  if (const auto* anchor = std::get_if<ga::SourceAnchorReference>(&reference)) other = anchor->metaclass.is_other();
  if (const auto* relationship = std::get_if<ga::RelationshipReference>(&reference)) {
    other = relationship->relationship_kind.is_other();
  }
  key.other_name = other;
  return key;
}
NodeKey exact_path_of(const ga::DiagramOccurrenceIdentity& occurrence) {
  NodeKey key;
  key.reserve(occurrence.semantic_path.size());
  for (const auto& step : occurrence.semantic_path) key.push_back(exact_key_of(step));
  return key;
}
std::pair<std::uint8_t, std::string> exact_edge_kind(const ga::DiagramEdgeKind& kind) {
  if (kind.code < 6) return {kind.code, std::string()};
  return {kind.code, std::string(1, kind.relationship.is_other() ? '\1' : '\0') +
                         std::string(ga::relationship_kind_name(kind.relationship))};
}

// The first edge, in list order, for each (source, target, origin, kind).
using EdgeMatchKey = std::tuple<NodeKey, NodeKey, NodeKey, std::pair<std::uint8_t, std::string>>;
std::map<EdgeMatchKey, std::uint64_t> edge_match_index(const std::vector<ga::PublishedDiagramEdge>& edges) {
  std::map<EdgeMatchKey, std::uint64_t> index;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto& edge = edges[i];
    index.emplace(EdgeMatchKey{exact_path_of(edge.source_occurrence), exact_path_of(edge.target_occurrence),
                               exact_path_of(edge.origin), exact_edge_kind(edge.kind)},
                  i);
  }
  return index;
}

Projected project_view_metadata(const BuilderTables& tables, const ga::DiagramViewMetadata& metadata,
                                const std::vector<ga::PublishedDiagramEdge>& edges) {
  JsonValue object = JsonValue::object();
  auto add_list = [&](std::string_view name, const std::vector<ga::DiagramOccurrenceIdentity>& list) -> Projected {
    VELMAR_TRY_STEP(array, occurrence_list(tables, list));
    object.append_member(name, std::move(array));
    return JsonValue::null();
  };
#define VELMAR_ADD_LIST(name, list)                                          \
  if (auto added = add_list(name, list); !added) return std::move(added).error()
  switch (metadata.kind) {
    case DiagramViewKind::GeneralView: VELMAR_ADD_LIST("roots", metadata.roots); break;
    case DiagramViewKind::InterconnectionView: {
      JsonValue families = JsonValue::array();
      for (const auto& family : metadata.port_families) {
        VELMAR_TRY_STEP(general, type_reference_list(tables, family.general));
        VELMAR_TRY_STEP(types, type_reference_list(tables, family.types));
        VELMAR_TRY_STEP(connectors, occurrence_list(tables, family.connectors));
        JsonValue entry = JsonValue::object();
        entry.append_member("general", std::move(general));
        entry.append_member("types", std::move(types));
        entry.append_member("connectors", std::move(connectors));
        families.push_back(std::move(entry));
      }
      VELMAR_ADD_LIST("parts", metadata.parts);
      VELMAR_ADD_LIST("ports", metadata.ports);
      VELMAR_ADD_LIST("connectors", metadata.connectors);
      object.append_member("portFamilies", std::move(families));
      break;
    }
    case DiagramViewKind::ActionFlowView:
      VELMAR_ADD_LIST("actions", metadata.actions);
      VELMAR_ADD_LIST("controlNodes", metadata.control_nodes);
      break;
    case DiagramViewKind::StateTransitionView:
      VELMAR_ADD_LIST("states", metadata.states);
      VELMAR_ADD_LIST("initialNodes", metadata.initial_nodes);
      VELMAR_ADD_LIST("finalNodes", metadata.final_nodes);
      break;
    case DiagramViewKind::SequenceView:
      VELMAR_ADD_LIST("participants", metadata.participants);
      VELMAR_ADD_LIST("messages", metadata.messages);
      break;
    case DiagramViewKind::BrowserView: {
      VELMAR_ADD_LIST("roots", metadata.roots);
      JsonValue rows = JsonValue::array();
      for (const auto& row : metadata.rows) {
        VELMAR_TRY_STEP(node, node_index_of_occurrence(tables, row.node));
        JsonValue entry = JsonValue::object();
        entry.append_member("node", index_value(node));
        entry.append_member("key", text_value(row.key));
        entry.append_member("membership", text_value(membership_kind_names()[row.membership]));
        entry.append_member("members", text_value(load_status_names()[row.members]));
        rows.push_back(std::move(entry));
      }
      object.append_member("rows", std::move(rows));
      break;
    }
    case DiagramViewKind::GridView: {
      object.append_member("layout", text_value(metadata.layout == ga::DiagramGridLayout::ElementTable
                                                    ? "element-table"
                                                    : "relationship-matrix"));
      VELMAR_ADD_LIST("rows", metadata.grid_rows);
      VELMAR_ADD_LIST("columns", metadata.columns);
      JsonValue cells = JsonValue::array();
      if (!metadata.cells.empty()) {
        const auto index = edge_match_index(edges);
        for (const auto& cell : metadata.cells) {
          auto found = index.find(EdgeMatchKey{exact_path_of(cell.row), exact_path_of(cell.column),
                                               exact_path_of(cell.origin), exact_edge_kind(cell.kind)});
          if (found == index.end()) return std::string("grid cell names no projected edge");
          VELMAR_TRY_STEP(row, node_index_of_occurrence(tables, cell.row));
          VELMAR_TRY_STEP(column, node_index_of_occurrence(tables, cell.column));
          JsonValue entry = JsonValue::object();
          entry.append_member("row", index_value(row));
          entry.append_member("column", index_value(column));
          entry.append_member("edge", index_value(found->second));
          cells.push_back(std::move(entry));
        }
      }
      object.append_member("cells", std::move(cells));
      break;
    }
    case DiagramViewKind::GeometryView:
      VELMAR_ADD_LIST("elements", metadata.elements);
      VELMAR_ADD_LIST("primitives", metadata.primitives);
      break;
  }
#undef VELMAR_ADD_LIST
  return object;
}

// ---- scenes -----------------------------------------------------------------

Projected project_transition_trigger(const BuilderTables& tables, const ga::DiagramTransitionTrigger& trigger) {
  JsonValue object = JsonValue::object();
  object.append_member("status", text_value(transition_trigger_status_names()[trigger.variant]));
  if (trigger.variant == 1) {
    VELMAR_TRY_STEP(navigation, source_index_of(tables, trigger.source));
    object.append_member("label", text_value(trigger.label));
    JsonValue target = JsonValue::null();
    if (trigger.element) {
      target = JsonValue::object();
      target.append_member("id", text_value(trigger.element->semantic_id));
      target.append_member("label", text_value(trigger.element->label));
    }
    object.append_member("target", std::move(target));
    object.append_member("navigation", index_value(navigation));
  } else if (trigger.variant == 2) {
    object.append_member("code", text_value(trigger.unsupported.feature));
    object.append_member("message", text_value(trigger.unsupported.message));
  }
  return object;
}

Projected project_projection_feature(const BuilderTables& tables, const ga::DiagramSceneFeature& feature) {
  JsonValue object = JsonValue::object();
  object.append_member("status", text_value(projection_feature_status_names()[feature.variant]));
  if (feature.variant == 1) {
    VELMAR_TRY_STEP(navigation, source_index_of(tables, feature.source));
    object.append_member("label", text_value(feature.label));
    object.append_member("navigation", index_value(navigation));
  } else if (feature.variant == 2) {
    object.append_member("code", text_value(feature.unsupported.feature));
    object.append_member("message", text_value(feature.unsupported.message));
  }
  return object;
}

Projected project_state_scene(const BuilderTables& tables, const ga::DiagramScene& scene) {
  // Vertex ids to positions; of equal ids the last vertex wins.
  std::map<std::string_view, std::uint64_t> vertex_index;
  for (std::size_t i = 0; i < scene.vertices.size(); ++i) vertex_index[scene.vertices[i].id] = i;
  JsonValue transitions = JsonValue::array();
  for (std::size_t i = 0; i < scene.transitions.size(); ++i) {
    const auto& transition = scene.transitions[i];
    auto source = vertex_index.find(transition.source);
    if (source == vertex_index.end()) {
      return "state transition source `" + transition.source + "` is not a scene vertex";
    }
    auto target = vertex_index.find(transition.target);
    if (target == vertex_index.end()) {
      return "state transition target `" + transition.target + "` is not a scene vertex";
    }
    VELMAR_TRY_STEP(trigger, project_transition_trigger(tables, transition.trigger));
    VELMAR_TRY_STEP(guard, project_projection_feature(tables, transition.guard));
    VELMAR_TRY_STEP(effect, project_projection_feature(tables, transition.effect));
    VELMAR_TRY_STEP(navigation, source_index_of(tables, transition.navigation));
    JsonValue object = JsonValue::object();
    object.append_member("id", JsonValue::string("transition-" + std::to_string(i)));
    object.append_member("label", text_or_null(transition.label));
    object.append_member("source", index_value(source->second));
    object.append_member("target", index_value(target->second));
    object.append_member("trigger", std::move(trigger));
    object.append_member("guard", std::move(guard));
    object.append_member("effect", std::move(effect));
    object.append_member("provenance", text_value(provenance_text(transition.provenance)));
    object.append_member("navigation", index_value(navigation));
    transitions.push_back(std::move(object));
  }
  JsonValue frame = JsonValue::null();
  if (scene.frame) {
    VELMAR_TRY_STEP(navigation, source_index_of(tables, scene.frame->source));
    frame = JsonValue::object();
    frame.append_member("id", text_value("state-machine"));
    frame.append_member("label", text_value(scene.frame->name));
    frame.append_member("navigation", index_value(navigation));
  }
  JsonValue vertices = JsonValue::array();
  for (std::size_t i = 0; i < scene.vertices.size(); ++i) {
    const auto& vertex = scene.vertices[i];
    VELMAR_TRY_STEP(navigation, source_index_of(tables, vertex.navigation));
    JsonValue object = JsonValue::object();
    object.append_member("id", JsonValue::string("state-" + std::to_string(i)));
    object.append_member("label", text_value(vertex.label));
    object.append_member("kind", text_value(state_vertex_kind_names()[vertex.kind]));
    object.append_member("navigation", index_value(navigation));
    vertices.push_back(std::move(object));
  }
  JsonValue object = JsonValue::object();
  object.append_member("kind", text_value("state-transition"));
  object.append_member("frame", std::move(frame));
  object.append_member("vertices", std::move(vertices));
  object.append_member("transitions", std::move(transitions));
  return object;
}

Projected project_sequence_endpoint(const BuilderTables& tables, const ga::DiagramSequenceEndpoint& endpoint) {
  JsonValue object = JsonValue::object();
  object.append_member("status", text_value(sequence_endpoint_status_names()[endpoint.variant]));
  if (endpoint.variant == 0) {
    VELMAR_TRY_STEP(lifeline, node_index_of_occurrence(tables, endpoint.occurrence));
    object.append_member("lifeline", index_value(lifeline));
  }
  return object;
}

Projected project_sequence_message(const BuilderTables& tables, const ga::DiagramSequenceMessage& message) {
  VELMAR_TRY_STEP(node, node_index_of_occurrence(tables, message.node));
  VELMAR_TRY_STEP(source, project_sequence_endpoint(tables, message.source));
  VELMAR_TRY_STEP(target, project_sequence_endpoint(tables, message.target));
  JsonValue order = JsonValue::object();
  order.append_member("status", text_value(sequence_order_status_names()[message.order.variant]));
  if (message.order.variant == 0) order.append_member("value", index_value(message.order.index));
  VELMAR_TRY_STEP(navigation, source_index_of(tables, message.navigation));
  JsonValue object = JsonValue::object();
  object.append_member("node", index_value(node));
  object.append_member("label", text_or_null(message.label));
  object.append_member("source", std::move(source));
  object.append_member("target", std::move(target));
  object.append_member("order", std::move(order));
  object.append_member("provenance", text_value(provenance_text(message.provenance)));
  object.append_member("navigation", index_value(navigation));
  return object;
}

Projected project_scene(const BuilderTables& tables, const ga::DiagramScene& scene) {
  if (scene.kind == DiagramViewKind::StateTransitionView) return project_state_scene(tables, scene);
  if (scene.kind != DiagramViewKind::SequenceView) return projection_object(scene_kind_name(scene.kind));
  VELMAR_TRY_STEP(lifelines, occurrence_list(tables, scene.lifelines));
  JsonValue messages = JsonValue::array();
  for (const auto& message : scene.messages) {
    VELMAR_TRY_STEP(projected, project_sequence_message(tables, message));
    messages.push_back(std::move(projected));
  }
  JsonValue object = JsonValue::object();
  object.append_member("kind", text_value("sequence"));
  object.append_member("lifelines", std::move(lifelines));
  object.append_member("messages", std::move(messages));
  return object;
}

template <typename Record, typename Step>
common::Result<std::vector<JsonValue>, std::string> project_list(const std::vector<Record>& records, Step step) {
  std::vector<JsonValue> values;
  values.reserve(records.size());
  for (const Record& record : records) {
    auto projected = step(record);
    if (!projected) return std::move(projected).error();
    values.push_back(std::move(projected).value());
  }
  return values;
}

JsonValue array_of(std::vector<JsonValue> values) {
  JsonValue array = JsonValue::array();
  array.reserve(values.size());
  for (JsonValue& value : values) array.push_back(std::move(value));
  return array;
}

#undef VELMAR_TRY_STEP

}  // namespace

namespace {

// Every record projected in the fixed order, into the envelope the writers
// take.
common::Result<ProductEnvelope, std::string> build_envelope(const ga::DiagramPublication& publication) {
  {
    std::set<std::string_view> keys;
    for (const auto& node : publication.nodes) {
      if (node.presentation_key.empty() || !keys.insert(node.presentation_key).second) {
        return common::failure(std::string("diagram presentation keys must be nonempty and unique within a projection"));
      }
    }
  }
  auto built = build_tables(publication);
  if (!built) return common::failure(std::move(built).error());
  const BuilderTables& tables = *built;

  auto reasons = project_list(publication.incomplete_reasons,
                              [&](const auto& reason) { return project_incomplete_reason(tables, reason); });
  if (!reasons) return common::failure(std::move(reasons).error());
  auto references = project_list(tables.references,
                                 [&](const auto& reference) { return project_semantic_reference(tables, reference); });
  if (!references) return common::failure(std::move(references).error());

  ProductEnvelope envelope;
  envelope.model_digest = publication.model_digest;
  envelope.documents = tables.documents;
  envelope.sources = tables.sources;
  {
    auto reference = reference_index_of(tables, publication.selected_view.reference);
    if (!reference) return common::failure(std::move(reference).error());
    auto source = source_index_of(tables, publication.selected_view.source);
    if (!source) return common::failure(std::move(source).error());
    envelope.selected_view =
        SelectedView{*reference, publication.selected_view.kind, publication.selected_view.name, *source};
  }

  JsonValue projection = JsonValue::object();
  projection.append_member("kind", text_value(view_kind_names()[static_cast<std::size_t>(publication.selected_view.kind)]));
  {
    auto roots = occurrence_list(tables, publication.exposed_roots);
    if (!roots) return common::failure(std::move(roots).error());
    projection.append_member("exposedRoots", std::move(roots).value());
  }
  auto nodes = project_list(publication.nodes, [&](const auto& node) { return project_node(tables, node); });
  if (!nodes) return common::failure(std::move(nodes).error());
  projection.append_member("nodes", array_of(std::move(nodes).value()));
  JsonValue relationships = JsonValue::array();
  for (const auto& relationship : publication.relationships) {
    if (relationship.provenance == ga::DiagramProvenance::Implied) continue;
    auto projected = project_relationship(tables, relationship);
    if (!projected) return common::failure(std::move(projected).error());
    relationships.push_back(std::move(projected).value());
  }
  projection.append_member("relationships", std::move(relationships));
  auto edges = project_list(publication.edges, [&](const auto& edge) { return project_edge(tables, edge); });
  if (!edges) return common::failure(std::move(edges).error());
  projection.append_member("edges", array_of(std::move(edges).value()));
  auto metadata = project_view_metadata(tables, publication.metadata, publication.edges);
  if (!metadata) return common::failure(std::move(metadata).error());
  projection.append_member("metadata", std::move(metadata).value());
  auto scene = project_scene(tables, publication.scene);
  if (!scene) return common::failure(std::move(scene).error());
  projection.append_member("scene", std::move(scene).value());

  envelope.references = std::move(references).value();
  envelope.status = reasons->empty() ? CompletenessStatus::Complete : CompletenessStatus::Incomplete;
  envelope.reasons = std::move(reasons).value();
  envelope.projection = std::move(projection);
  return envelope;
}

// The product read back by the schema's rules, from the records built,
// into `read` (the envelope's own records copied): the first fault's text,
// or nothing.
std::optional<std::string> schema_fault(const ProductEnvelope& envelope, DiagramProduct& read) {
  auto checked = read_product_parts(envelope.references, envelope.reasons, envelope.projection, read);
  if (!checked) return schema_violation_text(checked.error());
  if (envelope.schema_version != kDiagramProductSchemaVersion) {
    return std::string("diagram product has an unexpected schema version");
  }
  return std::nullopt;
}

std::optional<std::string> schema_fault(const ProductEnvelope& envelope) {
  DiagramProduct read;
  return schema_fault(envelope, read);
}

}  // namespace

common::Result<std::string, std::string> build_diagram_product_json(const ga::DiagramPublication& publication,
                                                                    bool pretty) {
  auto envelope = build_envelope(publication);
  if (!envelope) return common::failure(std::move(envelope).error());
  auto written = pretty ? write_diagram_product_pretty(*envelope) : write_diagram_product_compact(*envelope);
  if (!written) return common::failure(serialization_error_text(written.error()));
  if (auto fault = schema_fault(*envelope)) return common::failure(std::move(*fault));
  std::string text = std::move(written).value();
  if (pretty) text.push_back('\n');
  return text;
}

common::Result<std::string, std::string> build_diagram_product(const ga::DiagramPublication& publication) {
  return build_diagram_product_json(publication, true);
}

common::Result<std::string, std::string> build_diagram_product_compact(const ga::DiagramPublication& publication) {
  return build_diagram_product_json(publication, false);
}

common::Result<DiagramProduct, std::string> build_diagram_product_records(const ga::DiagramPublication& publication) {
  auto envelope = build_envelope(publication);
  if (!envelope) return common::failure(std::move(envelope).error());
  if (auto fault = product_utf8_fault(*envelope)) return common::failure(serialization_error_text(*fault));
  DiagramProduct product;
  if (auto fault = schema_fault(*envelope, product)) return common::failure(std::move(*fault));
  ProductEnvelope built = std::move(envelope).value();
  product.schema_version = built.schema_version;
  product.model_digest = std::move(built.model_digest);
  product.documents = std::move(built.documents);
  product.sources = std::move(built.sources);
  product.selected_view = std::move(built.selected_view);
  product.completeness.status = built.status;
  return product;
}

}  // namespace velmar::diagram
