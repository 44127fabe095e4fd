#include "velmar/diagram/prepare/product_preparation.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "product_paths.hpp"
#include "velmar/diagram/prepare/preparation_pieces.hpp"
#include "velmar/common/json_value_reader.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/shared_readers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

constexpr std::uint64_t kProductSchemaVersion = 13;


JsonValue product_copy(const JsonValue& object, std::string_view key) { return json_member_or_null(object, key); }

bool product_text(const JsonValue& value) { return value.kind() == JsonValue::Kind::String; }
bool product_index(const JsonValue& value, std::size_t bound) {
  return value.kind() == JsonValue::Kind::Unsigned && value.as_unsigned() < bound;
}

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

JsonValue prepare_product_node(const JsonValue& node, std::size_t index, const ProductContext& context,
                               const NodeIndexSet& reference_targets) {
  const JsonValue location = context.resolve(json_member_or_null(node, "source"));
  const JsonValue& typing = json_member_or_null(node, "typing");
  std::string type_name;
  bool typed = false;
  for (const JsonValue& type : json_elements(typing.find("types"))) {
    const JsonValue& label = json_member_or_null(type, "label");
    if (!product_text(label)) continue;
    if (typed) type_name += " & ";
    type_name += label.as_string();
    typed = true;
  }
  const std::string status = stringify_optional_json_value_or(typing.find("status"), "");
  const bool named_type = typed && (status == "resolved" || status == "partial");

  const JsonValue& reference = json_member_or_null(node, "reference");
  const JsonElements references = json_elements(context.references);
  const JsonValue& metaclass = json_member_or_null(node, "metaclass");
  const JsonValue& direction = json_member_or_null(node, "direction");
  // A reference by its membership edge, or by its own mark where no edge
  // joins it to an owner that is not drawn.
  const bool membership = reference_targets.contains(index) || json_member_is_true(node, "isReference");
  const bool authored = membership && direction.is_null() &&
                        is_authored_reference_metaclass(stringify_json_value_or(metaclass, ""));
  const JsonValue& name = json_member_or_null(node, "name");
  const JsonValue& constraint = json_member_or_null(node, "requiredConstraintText");
  const bool port = product_text(metaclass) && (metaclass.as_string() == "ConjugatedPortDefinition" ||
                                                metaclass.as_string() == "PortDefinition" || metaclass.as_string() == "PortUsage");
  const JsonValue& feature_direction = json_member_or_null(node, "featureDirection");

  JsonValue attributes = JsonValue::object();
  attributes.append_member("notationRole", product_copy(node, "notationRole"));
  attributes.append_member("semanticReference",
                           product_index(reference, references.size())
                               ? references[static_cast<std::size_t>(reference.as_unsigned())]
                               : JsonValue::null());
  attributes.append_member("owner", product_copy(node, "owner"));
  attributes.append_member("typingStatus", product_copy(typing, "status"));
  attributes.append_member("typedByName", named_type ? JsonValue::string(std::move(type_name)) : JsonValue::null());
  attributes.append_member("requiredConstraint", JsonValue::boolean(product_text(constraint)));
  attributes.append_member("multiplicity", product_copy(node, "multiplicity"));
  attributes.append_member("direction", !port && !feature_direction.is_null() ? feature_direction : direction);
  attributes.append_member("conjugated", product_copy(node, "conjugated"));
  attributes.append_member("referenceMembership", JsonValue::boolean(membership));
  attributes.append_member("authoredReference", JsonValue::boolean(authored));
  if (const JsonValue* end = node.find("isEnd"); end != nullptr && end->kind() == JsonValue::Kind::Bool && end->as_bool()) {
    attributes.append_member("isEnd", JsonValue::boolean(true));
  }

  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string(node_id_text(index)));
  prepared.append_member("label", JsonValue::string(name.is_null() ? stringify_json_value_or(constraint, "")
                                                                   : stringify_json_value_or(name, "")));
  prepared.append_member("kind", JsonValue::string(stringify_json_value_or(metaclass, "Unrecognized")));
  prepared.append_member("uri", product_copy(location, "uri"));
  prepared.append_member("range", product_copy(location, "range"));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

JsonValue prepare_product_edge(const JsonValue& edge, std::size_t index, const ProductContext& context) {
  const JsonValue& origin = json_member_or_null(edge, "origin");
  const JsonValue& reference = json_member_or_null(edge, "reference");
  const JsonValue& navigation = json_member_or_null(edge, "navigation");
  const JsonElements references = json_elements(context.references);

  JsonValue attributes = JsonValue::object();
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  attributes.append_member("originNodeId", origin.kind() == JsonValue::Kind::Unsigned
                                               ? JsonValue::string(node_id_text(origin.as_unsigned()))
                                               : JsonValue::null());
  attributes.append_member("semanticReference",
                           product_index(reference, references.size())
                               ? references[static_cast<std::size_t>(reference.as_unsigned())]
                               : JsonValue::null());
  attributes.append_member("provenance", product_copy(edge, "provenance"));
  attributes.append_member("sourceNavigation", navigation.is_null() ? JsonValue::null() : context.resolve(navigation));

  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string("e:" + std::to_string(index)));
  prepared.append_member("source", JsonValue::string("n:" + stringify_optional_json_value_or(edge.find("source"), "")));
  prepared.append_member("target", JsonValue::string("n:" + stringify_optional_json_value_or(edge.find("target"), "")));
  prepared.append_member("label", JsonValue::string(""));
  prepared.append_member("edgeKind", JsonValue::string(classify_relationship_style(
                                         stringify_optional_json_value_or(edge.find("kind"), "relationship"))));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

namespace {

bool is_package_node(const JsonValue& node) {
  const std::string metaclass = stringify_optional_json_value_or(node.find("metaclass"), "");
  return metaclass == "Package" || metaclass == "LibraryPackage" || metaclass == "Namespace";
}

void draw_features_beside_their_owners(const JsonElements& nodes, const JsonElements& product_edges, JsonValue& edges) {
  // The prepared edges keep the product's order; each refers to its
  // product edge by "e:" and the position.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < edges.size(); ++i) position[stringify_optional_json_value_or(edges.at(i).find("id"), "")] = i;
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
      const JsonValue& owner = json_member_or_null(nodes[at], "owner");
      if (!product_index(owner, nodes.size())) break;
      const std::size_t up = static_cast<std::size_t>(owner.as_unsigned());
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
  std::vector<JsonValue> frames;
  std::vector<std::size_t> dropped;
  for (std::size_t i = 0; i < product_edges.size(); ++i) {
    const JsonValue& edge = product_edges[i];
    const EdgeKind kind = edge_kind_of(stringify_optional_json_value_or(edge.find("kind"), ""));
    if (kind != EdgeKind::Containment && kind != EdgeKind::NoncompositeMembership) continue;
    const JsonValue& source = json_member_or_null(edge, "source");
    const JsonValue& target = json_member_or_null(edge, "target");
    if (!product_index(source, nodes.size()) || !product_index(target, nodes.size())) continue;
    if (is_package_node(nodes[static_cast<std::size_t>(source.as_unsigned())])) continue;
    const auto found = position.find("e:" + std::to_string(i));
    if (found == position.end()) continue;
    // A membership the node inherits is a line of the inheritor, no edge.
    const JsonValue& owner = json_member_or_null(nodes[static_cast<std::size_t>(target.as_unsigned())], "owner");
    if (!product_index(owner, nodes.size()) || owner.as_unsigned() != source.as_unsigned()) {
      dropped.push_back(found->second);
      continue;
    }
    // The member is a node beside its owner, joined by the membership
    // edge: a filled diamond at the owner for a composite feature, an
    // open one for a referential one.
    edges.at(found->second).set("edgeKind",
                                JsonValue::string(kind == EdgeKind::Containment ? "composite-member" : "noncomposite-member"));
    // It stays in its owner's package frame.
    if (const auto package = package_of(static_cast<std::size_t>(target.as_unsigned()))) {
      JsonValue frame = JsonValue::object();
      frame.append_member("id", JsonValue::string("m:" + std::to_string(target.as_unsigned())));
      frame.append_member("source", JsonValue::string("n:" + std::to_string(*package)));
      frame.append_member("target", JsonValue::string("n:" + std::to_string(target.as_unsigned())));
      frame.append_member("label", JsonValue::string(""));
      frame.append_member("edgeKind", JsonValue::string("hierarchy"));
      JsonValue attributes = JsonValue::object();
      attributes.append_member("packageFrame", JsonValue::boolean(true));
      frame.append_member("attributes", std::move(attributes));
      frames.push_back(std::move(frame));
    }
  }
  if (!dropped.empty()) {
    std::sort(dropped.begin(), dropped.end());
    JsonValue kept = JsonValue::array();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!std::binary_search(dropped.begin(), dropped.end(), i)) kept.push_back(std::move(edges.at(i)));
    }
    edges = std::move(kept);
  }
  for (JsonValue& frame : frames) edges.push_back(std::move(frame));
}

}  // namespace

JsonValue prepare_typed_compartment(const JsonValue& compartment, const JsonValue& prepared_nodes) {
  const JsonElements nodes = json_elements(prepared_nodes);
  JsonValue members = JsonValue::array();
  for (const JsonValue& member : json_elements(compartment.find("members"))) {
    if (!product_index(member, nodes.size())) continue;
    const JsonValue& node = nodes[static_cast<std::size_t>(member.as_unsigned())];
    const JsonValue& attributes = json_member_or_null(node, "attributes");
    const JsonValue& type_name = json_member_or_null(attributes, "typedByName");
    JsonValue record = JsonValue::object();
    record.append_member("id", product_copy(node, "id"));
    record.append_member("name", product_copy(node, "label"));
    record.append_member("kind", product_copy(node, "kind"));
    record.append_member("direction", product_copy(attributes, "direction"));
    record.append_member("conjugated", product_copy(attributes, "conjugated"));
    record.append_member("typeName", product_text(type_name) ? type_name : JsonValue::null());
    record.append_member("multiplicity", product_copy(attributes, "multiplicity"));
    if (const JsonValue* end = attributes.find("isEnd"); end != nullptr && end->kind() == JsonValue::Kind::Bool) {
      record.append_member("isEnd", *end);
    }
    members.push_back(std::move(record));
  }
  JsonValue typed = JsonValue::object();
  typed.append_member("kind", JsonValue::string(stringify_optional_json_value_or(compartment.find("kind"), "members")));
  typed.append_member("provenance",
                      JsonValue::string(stringify_optional_json_value_or(compartment.find("provenance"), "direct")));
  typed.append_member("members", std::move(members));
  return typed;
}

namespace {

bool is_payload_relationship(const JsonValue& relationship, std::uint64_t position) {
  const JsonValue& source = json_member_or_null(relationship, "source");
  const JsonValue& kind = json_member_or_null(relationship, "kind");
  return source.kind() == JsonValue::Kind::Unsigned && source.as_unsigned() == position && product_text(kind) &&
         kind.as_string() == "flowPayloadType";
}

std::optional<std::string> payload_name_of(const JsonValue& relationship, const JsonValue& nodes, const JsonValue& references) {
  const JsonValue& target = json_member_or_null(relationship, "target");
  const JsonElements node_list = json_elements(nodes);
  const JsonValue& node = json_member_or_null(target, "node");
  if (product_index(node, node_list.size())) {
    const JsonValue& name = json_member_or_null(node_list[static_cast<std::size_t>(node.as_unsigned())], "name");
    if (product_text(name)) {
      return name.as_string().empty() ? std::nullopt : std::optional<std::string>(name.as_string());
    }
  }
  const JsonElements reference_list = json_elements(references);
  const JsonValue& reference = json_member_or_null(target, "reference");
  if (!product_index(reference, reference_list.size())) return std::nullopt;
  const std::string qualified = stringify_optional_json_value_or(
      reference_list[static_cast<std::size_t>(reference.as_unsigned())].find("qualifiedName"), "");
  const std::size_t cut = qualified.rfind("::");
  std::string segment = cut == std::string::npos ? qualified : qualified.substr(cut + 2);
  return segment.empty() ? std::nullopt : std::optional<std::string>(std::move(segment));
}

}  // namespace

std::optional<std::string> flow_payload_type_name(std::size_t position, const JsonValue& relationships, const JsonValue& nodes,
                                                  const JsonValue& references) {
  for (const JsonValue& relationship : json_elements(relationships)) {
    if (is_payload_relationship(relationship, position)) return payload_name_of(relationship, nodes, references);
  }
  return std::nullopt;
}

std::optional<JsonValue> build_sequence_diagram_record(std::string_view title, const JsonValue& prepared_nodes,
                                                       const JsonValue& scene, const JsonValue& relationships,
                                                       const JsonValue& product_nodes, const JsonValue& references) {
  if (stringify_optional_json_value_or(scene.find("kind"), "") != "sequence") return std::nullopt;
  const JsonElements nodes = json_elements(prepared_nodes);
  // The first payload relationship of each source node, found in one pass.
  std::unordered_map<std::uint64_t, const JsonValue*> payloads;
  for (const JsonValue& relationship : json_elements(relationships)) {
    const JsonValue& source = json_member_or_null(relationship, "source");
    if (source.kind() == JsonValue::Kind::Unsigned && is_payload_relationship(relationship, source.as_unsigned())) {
      payloads.try_emplace(source.as_unsigned(), &relationship);
    }
  }
  const auto resolved_lifeline = [&](const JsonValue& end) {
    return stringify_optional_json_value_or(end.find("status"), "") == "resolved" &&
           product_index(json_member_or_null(end, "lifeline"), nodes.size());
  };
  JsonValue messages = JsonValue::array();
  const JsonElements scene_messages = json_elements(scene.find("messages"));
  for (const JsonValue& message : scene_messages) {
    const JsonValue& node = json_member_or_null(message, "node");
    const JsonValue& source = json_member_or_null(message, "source");
    const JsonValue& target = json_member_or_null(message, "target");
    const JsonValue& order = json_member_or_null(message, "order");
    const JsonValue& value = json_member_or_null(order, "value");
    if (!product_index(node, nodes.size()) || !resolved_lifeline(source) || !resolved_lifeline(target) ||
        stringify_optional_json_value_or(order.find("status"), "") != "resolved" || !value.is_number()) {
      continue;
    }
    const JsonValue& message_node = nodes[static_cast<std::size_t>(node.as_unsigned())];
    const JsonValue& label = json_member_or_null(message, "label");
    std::optional<std::string> payload;
    if (const auto found = payloads.find(node.as_unsigned()); found != payloads.end()) {
      payload = payload_name_of(*found->second, product_nodes, references);
    }
    JsonValue record = JsonValue::object();
    record.append_member("id", product_copy(message_node, "id"));
    record.append_member("name", product_text(label) ? label : JsonValue::string(""));
    record.append_member("payloadName", payload ? JsonValue::string(std::move(*payload)) : JsonValue::null());
    const std::size_t source_at = static_cast<std::size_t>(json_member_or_null(source, "lifeline").as_unsigned());
    const std::size_t target_at = static_cast<std::size_t>(json_member_or_null(target, "lifeline").as_unsigned());
    record.append_member("source", product_copy(nodes[source_at], "id"));
    record.append_member("target", product_copy(nodes[target_at], "id"));
    record.append_member("kind", product_copy(message_node, "kind"));
    double order_value = value.as_double();
    if (value.kind() == JsonValue::Kind::Unsigned) order_value = static_cast<double>(value.as_unsigned());
    if (value.kind() == JsonValue::Kind::Signed) order_value = static_cast<double>(value.as_signed());
    record.append_member("order", JsonValue::double_number(order_value));
    messages.push_back(std::move(record));
  }
  JsonValue lifelines = JsonValue::array();
  for (JsonValue& lifeline : collect_sequence_lifelines(json_member_or_null(scene, "lifelines"), prepared_nodes)) {
    lifelines.push_back(std::move(lifeline));
  }
  JsonValue record = JsonValue::object();
  record.append_member("name", JsonValue::string(std::string(title)));
  record.append_member("lifelines", std::move(lifelines));
  record.append_member("messages", std::move(messages));
  record.append_member("sourceMessageCount", JsonValue::unsigned_number(scene_messages.size()));
  record.append_member("activations", JsonValue::array());
  record.append_member("fragments", JsonValue::array());
  return record;
}

namespace {

// The end features of a connection, interface or allocation listed in
// compartments of their own ("ends", before the others), by provenance:
// they are what the definition connects, not parts or ports it holds.
JsonValue with_ends_apart(JsonValue typed) {
  const auto is_end = [](const JsonValue& member) {
    const JsonValue* end = member.find("isEnd");
    return end != nullptr && end->kind() == JsonValue::Kind::Bool && end->as_bool();
  };
  std::vector<JsonValue> ends;  // direct, inherited
  std::vector<std::string> provenances;
  JsonValue rest = JsonValue::array();
  for (std::size_t i = 0; i < typed.size(); ++i) {
    JsonValue& compartment = typed.at(i);
    const JsonElements members = json_elements(compartment.find("members"));
    if (std::none_of(members.begin(), members.end(), is_end)) {
      rest.push_back(std::move(compartment));
      continue;
    }
    const std::string provenance = stringify_optional_json_value_or(compartment.find("provenance"), "direct");
    auto slot = std::find(provenances.begin(), provenances.end(), provenance);
    if (slot == provenances.end()) {
      provenances.push_back(provenance);
      ends.push_back(JsonValue::array());
      slot = provenances.end() - 1;
    }
    JsonValue& listed = ends[static_cast<std::size_t>(slot - provenances.begin())];
    JsonValue kept = JsonValue::array();
    for (const JsonValue& member : members) (is_end(member) ? listed : kept).push_back(member);
    if (kept.size() == 0) continue;
    compartment.set("members", std::move(kept));
    rest.push_back(std::move(compartment));
  }
  if (ends.empty()) return rest;
  JsonValue out = JsonValue::array();
  for (std::size_t i = 0; i < ends.size(); ++i) {
    JsonValue compartment = JsonValue::object();
    compartment.append_member("kind", JsonValue::string("ends"));
    compartment.append_member("provenance", JsonValue::string(provenances[i]));
    compartment.append_member("members", std::move(ends[i]));
    out.push_back(std::move(compartment));
  }
  for (std::size_t i = 0; i < rest.size(); ++i) out.push_back(std::move(rest.at(i)));
  return out;
}

PreparationOutcome prepared_outcome(JsonValue view) { return {PreparationStatus::Prepared, {}, std::move(view)}; }

// What lies below a compartment line goes with it: the line stands for its
// element and everything the element owns, which would otherwise be drawn
// at the top of the view with no owner in sight. Marks (1) every node
// whose owner chain reaches a marked node; a chain that runs into a cycle
// or out of the list ends unmarked.
void hide_members_of_lines(const JsonElements& nodes, std::vector<std::uint8_t>& line_only) {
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
      const JsonValue& owner = json_member_or_null(nodes[at], "owner");
      if (!product_index(owner, nodes.size()) || chain.size() > nodes.size()) break;
      at = static_cast<std::size_t>(owner.as_unsigned());
    }
    for (const std::size_t passed : chain) hidden[passed] = answer;
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) line_only[i] = line_only[i] || hidden[i] == 1;
}

// The generic path: one prepared node per product node, with its typed
// compartments, one prepared edge per product edge, and the meta object.
PreparationOutcome prepare_generic_view(const JsonValue& input, const ProductContext& context) {
  const JsonValue& projection = json_member_or_null(input, "projection");
  const JsonValue& product_nodes = json_member_or_null(projection, "nodes");
  const JsonValue& product_edges = json_member_or_null(projection, "edges");
  const NodeIndexSet reference_targets = collect_noncomposite_targets(product_edges);

  JsonValue nodes = JsonValue::array();
  nodes.reserve(product_nodes.size());
  const JsonElements node_list = json_elements(product_nodes);
  for (std::size_t i = 0; i < node_list.size(); ++i) {
    nodes.push_back(prepare_product_node(node_list[i], i, context, reference_targets));
  }
  // Compartments read the prepared nodes as they stand before any of them
  // gets its own compartments.
  std::vector<JsonValue> compartments;
  compartments.reserve(node_list.size());
  for (const JsonValue& node : node_list) {
    JsonValue typed = JsonValue::array();
    for (const JsonValue& compartment : json_elements(node.find("compartments"))) {
      typed.push_back(prepare_typed_compartment(compartment, nodes));
    }
    compartments.push_back(with_ends_apart(std::move(typed)));
  }
  for (std::size_t i = 0; i < node_list.size(); ++i) {
    JsonValue& node = nodes.at(i);
    JsonValue attributes = json_object_or_empty(json_member_or_null(node, "attributes"));
    attributes.set("typedCompartments", std::move(compartments[i]));
    node.set("attributes", std::move(attributes));
  }

  // A general view draws a member its owner lists in a compartment as that
  // line only: the member is no node of its own, and its edges go with it.
  std::vector<std::uint8_t> line_only(node_list.size(), 0);
  if (diagram_view_kind_of(context.view_kind) == DiagramViewKind::GeneralView) {
    for (std::size_t i = 0; i < node_list.size(); ++i) {
      for (const JsonValue& compartment : json_elements(node_list[i].find("compartments"))) {
        for (const JsonValue& member : json_elements(compartment.find("members"))) {
          if (!product_index(member, node_list.size())) continue;
          const JsonValue& owner = json_member_or_null(node_list[member.as_unsigned()], "owner");
          if (owner.kind() == JsonValue::Kind::Unsigned && owner.as_unsigned() == i) line_only[member.as_unsigned()] = 1;
        }
      }
    }
    hide_members_of_lines(node_list, line_only);
    JsonValue kept = JsonValue::array();
    for (std::size_t i = 0; i < node_list.size(); ++i) {
      if (!line_only[i]) kept.push_back(std::move(nodes.at(i)));
    }
    nodes = std::move(kept);
  }
  const auto drawn_end = [&](const JsonValue& edge, std::string_view key) {
    const JsonValue& end = json_member_or_null(edge, key);
    return !product_index(end, line_only.size()) || !line_only[end.as_unsigned()];
  };

  JsonValue edges = JsonValue::array();
  edges.reserve(product_edges.size());
  const JsonElements edge_list = json_elements(product_edges);
  for (std::size_t i = 0; i < edge_list.size(); ++i) {
    if (!drawn_end(edge_list[i], "source") || !drawn_end(edge_list[i], "target")) continue;
    edges.push_back(prepare_product_edge(edge_list[i], i, context));
  }
  if (diagram_view_kind_of(context.view_kind) == DiagramViewKind::GeneralView) {
    draw_features_beside_their_owners(node_list, edge_list, edges);
  }

  std::optional<JsonValue> sequence;
  if (diagram_view_kind_of(context.view_kind) == DiagramViewKind::SequenceView) {
    static const JsonValue no_relationships = JsonValue::array();
    const JsonValue& relationships = json_member_or_null(projection, "relationships");
    sequence = build_sequence_diagram_record(context.title, nodes, json_member_or_null(projection, "scene"),
                                             relationships.kind() == JsonValue::Kind::Array ? relationships : no_relationships,
                                             product_nodes, context.references);
  }

  JsonValue meta = JsonValue::object();
  const JsonValue& reference = json_member_or_null(json_member_or_null(input, "selectedView"), "reference");
  const JsonElements references = json_elements(context.references);
  meta.append_member("selectedDiagramReference", product_index(reference, references.size())
                                                     ? references[static_cast<std::size_t>(reference.as_unsigned())]
                                                     : JsonValue::null());
  JsonValue roots = JsonValue::array();
  for (const JsonValue& root : json_elements(projection.find("exposedRoots"))) {
    roots.push_back(JsonValue::string("n:" + stringify_json_value_or(root, "")));
  }
  meta.append_member("exposedRoots", std::move(roots));
  meta.append_member("viewMetadata", product_copy(projection, "metadata"));
  meta.append_member("projectionLimitations", product_copy(json_member_or_null(input, "completeness"), "reasons"));
  if (sequence) meta.append_member("sequenceDiagram", std::move(*sequence));

  JsonValue view = JsonValue::object();
  view.append_member("title", JsonValue::string(context.title));
  view.append_member("view", JsonValue::string(context.view_kind));
  view.append_member("nodes", std::move(nodes));
  view.append_member("edges", std::move(edges));
  view.append_member("meta", std::move(meta));
  apply_view_metadata(context.view_kind, view);
  return prepared_outcome(std::move(view));
}

}  // namespace

PreparationOutcome prepare_view_from_product(const JsonValue& input) {
  const JsonValue& version = json_member_or_null(input, "schemaVersion");
  if (version.kind() != JsonValue::Kind::Unsigned || version.as_unsigned() != kProductSchemaVersion) {
    if (input.find("selectedView") != nullptr && input.find("projection") != nullptr) {
      return {PreparationStatus::Failed,
              "unsupported diagram product schema version " + common::write_json_compact(version) + "; expected " +
                  std::to_string(kProductSchemaVersion),
              {}};
    }
    return {};
  }
  static const JsonValue no_table = JsonValue::array();
  const auto table = [&](std::string_view key) -> const JsonValue& {
    const JsonValue& value = json_member_or_null(input, key);
    return value.kind() == JsonValue::Kind::Array ? value : no_table;
  };
  const JsonValue& selected = json_member_or_null(input, "selectedView");
  const JsonValue& projection = json_member_or_null(input, "projection");
  const JsonValue& kind = json_member_or_null(selected, "kind");
  const JsonValue& projection_kind = json_member_or_null(projection, "kind");
  const JsonValue& title = json_member_or_null(selected, "name");
  if (!product_text(kind) || !product_text(projection_kind) || kind.as_string() != projection_kind.as_string() ||
      !product_text(title) || json_member_or_null(projection, "nodes").kind() != JsonValue::Kind::Array ||
      json_member_or_null(projection, "edges").kind() != JsonValue::Kind::Array) {
    return {};
  }
  const ProductContext context{title.as_string(), kind.as_string(), table("documents"), table("sources"), table("references")};
  const std::optional<DiagramViewKind> view_kind = diagram_view_kind_of(context.view_kind);
  if (view_kind == DiagramViewKind::StateTransitionView) return prepare_state_transition_product(input, context);
  if (view_kind == DiagramViewKind::InterconnectionView) return prepare_interconnection_product(input, context);
  if (view_kind == DiagramViewKind::ActionFlowView) return prepare_action_flow_product(input, context);
  return prepare_generic_view(input, context);
}

}  // namespace velmar::diagram
