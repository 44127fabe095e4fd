// Interconnection views: a canonical scene from a diagram product (its
// parts with item owners, ports through nested ports, connectors), the
// prepared view of a canonical scene, and the connector owners and port
// families only the product knows.

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "product_paths.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/prepare/preparation_pieces.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {


std::string scene_node_id(std::uint64_t index) { return "n:" + std::to_string(index); }

std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The type labels of a node's typing joined by " & ", or nothing.
std::optional<std::string> join_typing_names(const DiagramNode& node) {
  std::optional<std::string> joined;
  for (const TypeReference& type : node.typing.types) {
    if (joined) {
      *joined += " & ";
      *joined += type.label;
    } else {
      joined = type.label;
    }
  }
  return joined;
}

bool is_nonblank_text(const std::optional<std::string>& text) {
  return text && !common::trim_unicode_white_space(*text).empty();
}

// The range {"start", "end"} of a resolved location when it has one, else
// null.
JsonValue numeric_range(JsonValue& location) {
  JsonValue& range = *location.find("range");
  return range.size() == 0 ? JsonValue::null() : std::move(range);
}

// The qualified name of a node's reference, else its name, else "n:<i>".
std::string semantic_label(const DiagramProduct& product, std::size_t index) {
  const DiagramNode& node = product.projection.nodes[index];
  if (node.reference < product.references.size()) {
    const SemanticReference& reference = product.references[static_cast<std::size_t>(node.reference)];
    if (reference.kind == SemanticReference::Kind::QualifiedName && !reference.qualified_name.empty()) {
      return reference.qualified_name;
    }
  }
  return node.name.value_or(scene_node_id(index));
}

std::string display_name(const std::vector<DiagramNode>& nodes, std::size_t index) {
  return nodes[index].name.value_or(scene_node_id(index));
}

struct SceneBuild {
  const ProductRecordsContext& context;
  const NodeIndexSet& shown;
  const NodeIndexSet& ports;
  const NodeIndexSet& reference_targets;
};

// The scene part record of node `index`: the container is the nearest
// owner among the shown nodes, reached through ports only (each owner
// visited once), and the ports passed name the dotted "name" from the
// container down.
JsonValue build_scene_part(const SceneBuild& build, std::size_t index) {
  const std::vector<DiagramNode>& nodes = build.context.product.projection.nodes;
  const DiagramNode& node = nodes[index];
  std::vector<std::uint64_t> path;
  std::optional<std::uint64_t> container;
  NodeIndexSet visited;
  std::optional<std::uint64_t> owner = node.owner;
  while (owner && *owner < nodes.size()) {
    const std::uint64_t at = *owner;
    if (!visited.insert(at).second) break;
    if (build.shown.contains(at)) {
      container = at;
      break;
    }
    if (!build.ports.contains(at)) break;
    path.push_back(at);
    owner = nodes[static_cast<std::size_t>(at)].owner;
  }
  std::string name;
  if (container) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      name += display_name(nodes, static_cast<std::size_t>(*it));
      name += '.';
    }
  }
  name += display_name(nodes, index);

  const std::string_view own_role = notation_role_names()[static_cast<std::size_t>(node.notation_role)];
  const bool reference = (build.reference_targets.contains(index) || node.is_reference) && !node.direction;
  const NotationRole shown_role = reference ? NotationRole::ReferenceUsage : node.notation_role;
  const char* kind = node.notation_role == NotationRole::Definition       ? "def"
                     : node.notation_role == NotationRole::ReferenceUsage ? "ref"
                                                                          : "part";
  // The keyword the notation writes: a definition is a «part def», a
  // part drawn as a reference a «ref part».
  std::string display_kind = shown_role == NotationRole::Definition       ? "part def"
                             : shown_role == NotationRole::ReferenceUsage ? "ref part"
                                                                          : "part";
  if (node.metaclass == "ItemDefinition" || node.metaclass == "ItemUsage") {
    display_kind = shown_role == NotationRole::Definition       ? "item def"
                   : shown_role == NotationRole::ReferenceUsage ? "ref item"
                                                                : "item";
    if (node.direction) display_kind = *node.direction + " " + display_kind;
  }
  std::optional<std::string> type_name = join_typing_names(node);
  JsonValue location = build.context.location(node.source);

  JsonValue record = JsonValue::object();
  const std::string semantic = semantic_label(build.context.product, index);
  record.append_member("id", JsonValue::string(scene_node_id(index)));
  record.append_member("semanticId", JsonValue::string(semantic));
  record.append_member("qualifiedName", JsonValue::string(semantic));
  record.append_member("name", JsonValue::string(std::move(name)));
  record.append_member("kind", JsonValue::string(kind));
  record.append_member("displayKind", JsonValue::string(std::move(display_kind)));
  record.append_member("notationRole", JsonValue::string(reference ? std::string("reference-usage") : std::string(own_role)));
  record.append_member("typeName", type_name ? JsonValue::string(std::move(*type_name)) : JsonValue::null());
  record.append_member("parentId", container ? JsonValue::string(scene_node_id(*container)) : JsonValue::null());
  record.append_member("uri", std::move(*location.find("uri")));
  record.append_member("range", numeric_range(location));
  return record;
}

// The scene port record of port node `index`, or nothing when no shown
// part carries it.
std::optional<JsonValue> build_scene_port(const SceneBuild& build, std::size_t index) {
  const std::vector<DiagramNode>& nodes = build.context.product.projection.nodes;
  const DiagramNode& node = nodes[index];
  std::optional<std::uint64_t> owner = node.owner;
  if (!owner || *owner >= nodes.size()) return std::nullopt;
  std::vector<std::uint64_t> chain;
  NodeIndexSet visited;
  std::uint64_t carrier = 0;
  while (true) {
    const std::uint64_t at = *owner;
    if (!visited.insert(at).second) return std::nullopt;
    if (build.shown.contains(at)) {
      carrier = at;
      break;
    }
    if (!build.ports.contains(at)) return std::nullopt;
    chain.push_back(at);
    owner = nodes[static_cast<std::size_t>(at)].owner;
    if (!owner || *owner >= nodes.size()) return std::nullopt;
  }
  std::reverse(chain.begin(), chain.end());

  const std::string id = scene_node_id(index);
  std::string name;
  for (const std::uint64_t link : chain) {
    name += display_name(nodes, static_cast<std::size_t>(link));
    name += '.';
  }
  name += display_name(nodes, index);
  const std::optional<std::string>& direction = node.direction ? node.direction : node.feature_direction;
  JsonValue location = build.context.location(node.source);
  auto type_name = join_typing_names(node);

  JsonValue record = JsonValue::object();
  record.append_member("id", JsonValue::string(id));
  record.append_member("semanticId", JsonValue::string(semantic_label(build.context.product, index)));
  record.append_member("ownerNodeId", JsonValue::string(scene_node_id(carrier)));
  record.append_member("busPortId", chain.empty() ? JsonValue::null() : JsonValue::string(scene_node_id(chain.front())));
  record.append_member("name", JsonValue::string(std::move(name)));
  record.append_member("typeName", type_name ? JsonValue::string(std::move(*type_name)) : JsonValue::null());
  record.append_member("direction", direction ? JsonValue::string(*direction) : JsonValue::null());
  record.append_member("conjugated", JsonValue::boolean(node.conjugated));
  record.append_member("sideHint", JsonValue::string(""));
  record.append_member("uri", std::move(*location.find("uri")));
  record.append_member("range", numeric_range(location));
  return record;
}

struct SceneEnd {
  std::string node;
  std::string port;
};

std::optional<SceneEnd> resolve_endpoint_ids(const std::unordered_map<std::string, std::string>& port_owners,
                                             const TextSet& part_ids, std::uint64_t end) {
  std::string id = scene_node_id(end);
  if (const auto owner = port_owners.find(id); owner != port_owners.end()) return SceneEnd{owner->second, std::move(id)};
  if (part_ids.contains(id)) return SceneEnd{std::move(id), std::string()};
  return std::nullopt;
}

// The payload name of the first "flowPayloadType" relationship from node
// `origin`, or nothing.
std::optional<std::string> flow_payload_of(const DiagramProduct& product, std::uint64_t origin) {
  for (const DiagramRelationship& relationship : product.projection.relationships) {
    if (relationship.source == origin && relationship.kind == "flowPayloadType") {
      return payload_type_name(relationship, product);
    }
  }
  return std::nullopt;
}

std::optional<JsonValue> build_scene_connector(const SceneBuild& build, const std::unordered_map<std::string, std::string>& port_owners,
                                               const TextSet& part_ids, std::size_t index, const DiagramEdge& edge) {
  const RelationshipStyle style = relationship_style_of_kind(edge.kind);
  if (style != RelationshipStyle::Flow && style != RelationshipStyle::Bind && style != RelationshipStyle::Interface &&
      style != RelationshipStyle::Connection) {
    return std::nullopt;
  }
  auto source = resolve_endpoint_ids(port_owners, part_ids, edge.source);
  if (!source) return std::nullopt;
  auto target = resolve_endpoint_ids(port_owners, part_ids, edge.target);
  if (!target) return std::nullopt;

  const std::vector<DiagramNode>& nodes = build.context.product.projection.nodes;
  const DiagramNode* origin = edge.origin < nodes.size() ? &nodes[static_cast<std::size_t>(edge.origin)] : nullptr;
  std::optional<std::string> label;
  if (style == RelationshipStyle::Connection && origin != nullptr) {
    if (is_nonblank_text(origin->name)) {
      label = origin->name;
    } else if (auto types = join_typing_names(*origin)) {
      label = ": " + *types;
    }
  }
  if (style == RelationshipStyle::Flow) {
    std::optional<std::string> name;
    if (origin != nullptr && is_nonblank_text(origin->name)) name = origin->name;
    auto item = flow_payload_of(build.context.product, edge.origin);
    if (name && item) {
      label = *name + " : " + *item;
    } else if (name) {
      label = std::move(name);
    } else {
      label = std::move(item);
    }
  }
  JsonValue record = JsonValue::object();
  record.append_member("id", JsonValue::string("e:" + std::to_string(index)));
  record.append_member("kind", JsonValue::string(edge.kind));
  record.append_member("itemType", style == RelationshipStyle::Flow && label ? JsonValue::string(*label) : JsonValue::null());
  record.append_member("label", label ? JsonValue::string(std::move(*label)) : JsonValue::null());
  record.append_member("sourcePortId", JsonValue::string(std::move(source->port)));
  record.append_member("targetPortId", JsonValue::string(std::move(target->port)));
  record.append_member("sourceNodeId", JsonValue::string(std::move(source->node)));
  record.append_member("targetNodeId", JsonValue::string(std::move(target->node)));
  return record;
}

NodeIndexSet listed_indices(const std::vector<std::uint64_t>& listed, std::size_t count) {
  NodeIndexSet out;
  for (const std::uint64_t entry : listed) {
    if (entry < count) out.insert(entry);
  }
  return out;
}

std::vector<std::uint64_t> ascending(const NodeIndexSet& set) {
  std::vector<std::uint64_t> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// The connector owners, port families and family labels only the product
// knows, written into the prepared view.
void annotate_interconnection_view(JsonValue& view, const Projection& projection) {
  const std::vector<DiagramEdge>& edges = projection.edges;
  const std::vector<DiagramNode>& nodes = projection.nodes;
  // "e:<i>" to "n:" and the owner of the node edge i's origin names.
  std::unordered_map<std::string, std::string> connector_owner;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].origin >= nodes.size()) continue;
    if (const std::optional<std::uint64_t>& owner = nodes[static_cast<std::size_t>(edges[i].origin)].owner) {
      connector_owner.insert_or_assign("e:" + std::to_string(i), "n:" + std::to_string(*owner));
    }
  }
  const std::vector<PortFamily>& families = projection.metadata.port_families;
  std::unordered_map<std::uint64_t, std::size_t> family_of_origin;
  JsonValue labels = JsonValue::array();
  std::vector<std::string> family_labels;
  for (std::size_t f = 0; f < families.size(); ++f) {
    for (const std::uint64_t connector : families[f].connectors) family_of_origin[connector] = f;
    std::string label;
    bool first = true;
    for (const TypeReference& general : families[f].general) {
      if (!first) label += " / ";
      first = false;
      label += general.label;
    }
    labels.push_back(JsonValue::string(label));
    family_labels.push_back(std::move(label));
  }
  json_object_member(view, "meta").set("portFamilies", std::move(labels));
  // A family lists its connectors or the ports they join: an edge is of
  // the family of its origin, a connector else of its source or target.
  std::unordered_map<std::string, std::size_t> connector_family;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const EdgeKind kind = edge_kind_of(edges[i].kind);
    const bool connector = kind == EdgeKind::Connector || kind == EdgeKind::Connection;
    for (const std::uint64_t end : {edges[i].origin, edges[i].source, edges[i].target}) {
      if (const auto family = family_of_origin.find(end); family != family_of_origin.end()) {
        connector_family["e:" + std::to_string(i)] = family->second;
        break;
      }
      if (!connector) break;
    }
  }
  // The connectors of one n-ary connection (one origin, one first end,
  // two or more of them) meet at a junction the drawing places.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> by_origin;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::string& kind = edges[i].kind;
    if (kind != "connector" && kind != "connection") continue;
    by_origin[{edges[i].origin, edges[i].source}].push_back(i);
  }
  std::unordered_map<std::string, std::string> junction_of;
  for (const auto& [key, members] : by_origin) {
    if (members.size() < 2) continue;
    for (const std::size_t i : members) {
      junction_of["e:" + std::to_string(i)] = "n:" + std::to_string(key.first) + ">" + std::to_string(key.second);
    }
  }
  JsonValue* prepared_edges = view.find("edges");
  if (prepared_edges == nullptr || prepared_edges->kind() != JsonValue::Kind::Array) return;
  for (std::size_t i = 0; i < prepared_edges->size(); ++i) {
    JsonValue& edge = prepared_edges->at(i);
    if (edge.kind() != JsonValue::Kind::Object) continue;
    JsonValue& attributes = json_object_member(edge, "attributes");
    attributes.set("typedProjection", JsonValue::boolean(true));
    const JsonValue& id = json_member_or_null(edge, "id");
    if (id.kind() != JsonValue::Kind::String) continue;
    if (const auto owner = connector_owner.find(id.as_string()); owner != connector_owner.end()) {
      attributes.set("connectorOwner", JsonValue::string(owner->second));
    }
    if (const auto family = connector_family.find(id.as_string()); family != connector_family.end()) {
      attributes.set("portFamily", JsonValue::unsigned_number(family->second));
      attributes.set("portFamilyLabel", JsonValue::string(family_labels[family->second]));
    }
    if (const auto junction = junction_of.find(id.as_string()); junction != junction_of.end()) {
      attributes.set("junction", JsonValue::string(junction->second));
    }
  }
}

// The prepared node of one scene part record with the ports `ports` names
// (positions in the scene's port list, in order).
JsonValue prepare_scene_part_node(const JsonValue& part, const JsonElements& scene_ports, const std::vector<std::size_t>* ports) {
  JsonValue details = JsonValue::array();
  JsonValue names = JsonValue::array();
  if (ports != nullptr) {
    for (const std::size_t at : *ports) {
      JsonValue detail = prepare_interconnection_port(scene_ports[at]);
      names.push_back(json_member_or_null(detail, "name"));
      details.push_back(std::move(detail));
    }
  }
  const JsonValue& role = json_member_or_null(part, "notationRole");
  JsonValue attributes = JsonValue::object();
  attributes.append_member("containerId", json_member_or_null(part, "parentId"));
  attributes.append_member("qualifiedName", json_member_or_null(part, "qualifiedName"));
  attributes.append_member("semanticId", json_member_or_null(part, "semanticId"));
  attributes.append_member("definitionId", json_member_or_null(part, "definitionId"));
  attributes.append_member("partType", json_member_or_null(part, "typeName"));
  attributes.append_member("ports", std::move(names));
  attributes.append_member("portDetails", std::move(details));
  attributes.append_member("notationRole", role.kind() == JsonValue::Kind::String
                                               ? role
                                               : JsonValue::string(classify_notation_role(
                                                     stringify_optional_json_value_or(part.find("kind"), ""))));
  attributes.append_member("sceneNodeId", json_member_or_null(part, "id"));
  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(part.find("id"), "")));
  node.append_member("label", JsonValue::string(stringify_optional_json_value_or(part.find("name"), "")));
  node.append_member("kind", JsonValue::string(stringify_optional_json_value_or(part.find("displayKind"), "part")));
  node.append_member("uri", json_member_or_null(part, "uri"));
  node.append_member("range", json_member_or_null(part, "range"));
  node.append_member("attributes", std::move(attributes));
  return node;
}

}  // namespace

JsonValue prepare_interconnection_port(const JsonValue& port) {
  const JsonValue& conjugated = json_member_or_null(port, "conjugated");
  std::string multiplicity = stringify_optional_json_value_or(port.find("multiplicity"), "");
  const std::string side = stringify_optional_json_value_or(port.find("sideHint"), "");
  JsonValue attributes = JsonValue::object();
  attributes.append_member("parentId", json_member_or_null(port, "ownerNodeId"));
  attributes.append_member("scenePortId", json_member_or_null(port, "id"));
  attributes.append_member("sideHint", json_member_or_null(port, "sideHint"));
  attributes.append_member("busPortId", json_member_or_null(port, "busPortId"));
  JsonValue out = JsonValue::object();
  out.append_member("id", json_member_or_null(port, "id"));
  out.append_member("name", json_member_or_null(port, "name"));
  out.append_member("direction", json_member_or_null(port, "direction"));
  out.append_member("conjugated", JsonValue::boolean(conjugated.kind() == JsonValue::Kind::Bool && conjugated.as_bool()));
  out.append_member("semanticId", json_member_or_null(port, "semanticId"));
  out.append_member("multiplicity", JsonValue::string(multiplicity.empty() ? std::string("[1]") : std::move(multiplicity)));
  out.append_member("portType", json_member_or_null(port, "typeName"));
  out.append_member("portSide", side == "west"   ? JsonValue::string("left")
                                : side == "east" ? JsonValue::string("right")
                                                 : JsonValue::null());
  out.append_member("uri", json_member_or_null(port, "uri"));
  out.append_member("range", json_member_or_null(port, "range"));
  out.append_member("attributes", std::move(attributes));
  return out;
}

JsonValue prepare_interconnection_scene_view(const JsonValue& scene, const JsonValue& input) {
  const JsonValue& view_record = json_member_or_null(scene, "view");
  std::vector<std::string> candidates;
  for (const JsonValue& root : json_elements(view_record.find("rootIds"))) candidates.push_back(stringify_json_value_or(root, ""));
  std::optional<std::string> selected;
  if (!candidates.empty()) selected = *std::min_element(candidates.begin(), candidates.end());

  const JsonElements parts = json_elements(scene.find("nodes"));
  const JsonElements ports = json_elements(scene.find("ports"));
  const auto in_scope = [&](std::string_view id) {
    return id == *selected || (id.size() > selected->size() && id.starts_with(*selected) && id[selected->size()] == '.');
  };
  std::size_t scoped_parts = 0;
  TextSet known;
  for (const JsonValue& part : parts) {
    std::string id = stringify_optional_json_value_or(part.find("id"), "");
    if (selected && in_scope(id)) ++scoped_parts;
    known.insert(std::move(id));
  }
  const bool filter_containers = selected && scoped_parts > 0;

  // The ports of each owner text, in port-list order, grouped once.
  std::unordered_map<std::string, std::vector<std::size_t>> ports_by_owner;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    ports_by_owner[stringify_optional_json_value_or(ports[i].find("ownerNodeId"), "")].push_back(i);
  }
  JsonValue nodes = JsonValue::array();
  for (const JsonValue& part : parts) {
    const auto owned = ports_by_owner.find(stringify_optional_json_value_or(part.find("id"), ""));
    nodes.push_back(prepare_scene_part_node(part, ports, owned == ports_by_owner.end() ? nullptr : &owned->second));
  }
  for (const JsonValue& container : json_elements(scene.find("containers"))) {
    std::string id = stringify_optional_json_value_or(container.find("id"), "");
    if (known.contains(id)) continue;
    if (filter_containers && !in_scope(id)) continue;
    JsonValue attributes = JsonValue::object();
    attributes.append_member("isSyntheticContainer", JsonValue::boolean(true));
    attributes.append_member("containerId", json_member_or_null(container, "parentId"));
    attributes.append_member("qualifiedName", json_member_or_null(container, "label"));
    attributes.append_member("memberNodeIds", json_member_or_null(container, "memberNodeIds"));
    attributes.append_member("layoutDepth", json_member_or_null(container, "depth"));
    JsonValue node = JsonValue::object();
    node.append_member("id", JsonValue::string(id));
    node.append_member("label", json_member_or_null(container, "label"));
    node.append_member("kind", JsonValue::string("package"));
    node.append_member("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
    known.insert(std::move(id));
  }
  JsonValue edges = JsonValue::array();
  for (JsonValue& edge : prepare_scene_edges(json_member_or_null(scene, "edges"), known)) {
    edges.push_back(std::move(edge));
  }

  std::string title = stringify_optional_json_value_or(view_record.find("name"), "");
  if (title.empty()) title = stringify_optional_json_value_or(input.find("selectedViewName"), "Interconnection View");
  JsonValue meta = JsonValue::object();
  meta.append_member("canonicalScene", JsonValue::boolean(true));
  meta.append_member("schemaVersion", json_member_or_null(scene, "schemaVersion"));
  meta.append_member("selectedRoot", selected ? JsonValue::string(*selected) : JsonValue::null());
  meta.append_member("rootCandidates", json_member_or_null(view_record, "rootIds"));
  meta.append_member("diagnostics", json_member_or_null(scene, "diagnostics"));
  JsonValue view = view_shell(std::move(title), "interconnection-view", std::move(nodes), std::move(edges));
  view.append_member("meta", std::move(meta));
  return view;
}

JsonValue build_interconnection_scene(const DiagramProduct& product) {
  const ProductRecordsContext context{product};
  const Projection& projection = product.projection;
  const std::vector<DiagramNode>& nodes = projection.nodes;

  NodeIndexSet parts = listed_indices(projection.metadata.parts, nodes.size());
  NodeIndexSet ports = listed_indices(projection.metadata.ports, nodes.size());
  const bool parts_by_metaclass = parts.empty();
  const bool ports_by_metaclass = ports.empty();
  if (parts_by_metaclass || ports_by_metaclass) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string metaclass = ascii_folded(nodes[i].metaclass);
      if (parts_by_metaclass && (metaclass == "partusage" || metaclass == "partdefinition")) parts.insert(i);
      if (ports_by_metaclass &&
          (metaclass == "portusage" || metaclass == "portdefinition" || metaclass == "conjugatedportdefinition")) {
        ports.insert(i);
      }
    }
  }
  // Parts with the item definitions and usages above them.
  NodeIndexSet shown = parts;
  for (const std::uint64_t part : parts) {
    std::optional<std::uint64_t> owner = nodes[static_cast<std::size_t>(part)].owner;
    NodeIndexSet visited;
    while (owner && *owner < nodes.size() && visited.insert(*owner).second) {
      const DiagramNode& node = nodes[static_cast<std::size_t>(*owner)];
      if (node.metaclass == "ItemDefinition" || node.metaclass == "ItemUsage") shown.insert(*owner);
      owner = node.owner;
    }
  }

  const NodeIndexSet reference_targets = noncomposite_targets(projection.edges);
  const SceneBuild build{context, shown, ports, reference_targets};
  JsonValue scene_nodes = JsonValue::array();
  TextSet part_ids;
  for (const std::uint64_t part : ascending(shown)) {
    part_ids.insert(scene_node_id(part));
    scene_nodes.push_back(build_scene_part(build, static_cast<std::size_t>(part)));
  }
  JsonValue scene_ports = JsonValue::array();
  std::unordered_map<std::string, std::string> port_owners;
  for (const std::uint64_t port : ascending(ports)) {
    auto record = build_scene_port(build, static_cast<std::size_t>(port));
    if (!record) continue;
    port_owners[stringify_optional_json_value_or(record->find("id"), "")] =
        stringify_optional_json_value_or(record->find("ownerNodeId"), "");
    scene_ports.push_back(std::move(*record));
  }
  JsonValue connectors = JsonValue::array();
  for (std::size_t i = 0; i < projection.edges.size(); ++i) {
    if (auto record = build_scene_connector(build, port_owners, part_ids, i, projection.edges[i])) {
      connectors.push_back(std::move(*record));
    }
  }
  JsonValue root_ids = JsonValue::array();
  for (const std::uint64_t root : projection.exposed_roots) {
    if (shown.contains(root)) root_ids.push_back(JsonValue::string(scene_node_id(root)));
  }
  const std::string& title = product.selected_view.name;
  JsonValue view_record = JsonValue::object();
  view_record.append_member("id", JsonValue::string(title));
  view_record.append_member("name", JsonValue::string(title));
  view_record.append_member("type", JsonValue::string("InterconnectionView"));
  view_record.append_member("rootIds", std::move(root_ids));
  JsonValue scene = JsonValue::object();
  scene.append_member("schemaVersion", JsonValue::unsigned_number(2));
  scene.append_member("view", std::move(view_record));
  scene.append_member("nodes", std::move(scene_nodes));
  scene.append_member("ports", std::move(scene_ports));
  scene.append_member("edges", std::move(connectors));
  scene.append_member("containers", JsonValue::array());
  scene.append_member("diagnostics", JsonValue::array());
  return scene;
}

PreparationOutcome prepare_interconnection_product(const DiagramProduct& product) {
  const JsonValue scene = build_interconnection_scene(product);
  JsonValue scene_meta = JsonValue::object();
  scene_meta.append_member("selectedViewName", JsonValue::string(product.selected_view.name));

  JsonValue view = prepare_interconnection_scene_view(scene, scene_meta);
  json_object_member(view, "meta").set("typedProjection", JsonValue::boolean(true));
  annotate_interconnection_view(view, product.projection);
  return {PreparationStatus::Prepared, {}, untyped_prepared_view(std::move(view))};
}

}  // namespace velmar::diagram
