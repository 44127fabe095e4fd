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
#include "velmar/diagram/view/lookup_tables.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {


bool valid_node_index(const JsonValue& value, std::size_t count) {
  return value.kind() == JsonValue::Kind::Unsigned && value.as_unsigned() < count;
}

std::string scene_node_id(std::uint64_t index) { return "n:" + std::to_string(index); }

std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The "label" texts of a node's typing joined by " & ", or nothing.
std::optional<std::string> join_typing_names(const JsonValue& node) {
  std::optional<std::string> joined;
  for (const JsonValue& type : json_elements(json_member_or_null(node, "typing").find("types"))) {
    const JsonValue& label = json_member_or_null(type, "label");
    if (label.kind() != JsonValue::Kind::String) continue;
    if (joined) {
      *joined += " & ";
      *joined += label.as_string();
    } else {
      joined = label.as_string();
    }
  }
  return joined;
}

bool is_nonblank_text(const JsonValue& value) {
  return value.kind() == JsonValue::Kind::String && !common::trim_unicode_white_space(value.as_string()).empty();
}

// The range {"start", "end"} of a resolved location when its four numbers
// are there, else null.
JsonValue numeric_range(const JsonValue& location) {
  const JsonValue& range = json_member_or_null(location, "range");
  const JsonValue& start = json_member_or_null(range, "start");
  const JsonValue& end = json_member_or_null(range, "end");
  const JsonValue* values[4] = {&json_member_or_null(start, "line"), &json_member_or_null(start, "character"),
                                &json_member_or_null(end, "line"), &json_member_or_null(end, "character")};
  for (const JsonValue* value : values) {
    if (!value->is_number()) return JsonValue::null();
  }
  JsonValue out = JsonValue::object();
  for (std::size_t at = 0; at < 4; at += 2) {
    JsonValue position = JsonValue::object();
    position.append_member("line", *values[at]);
    position.append_member("character", *values[at + 1]);
    out.append_member(at == 0 ? "start" : "end", std::move(position));
  }
  return out;
}

struct SceneBuild {
  const JsonValue& nodes;
  const NodeIndexSet& shown;
  const NodeIndexSet& ports;
  const JsonValue& references;
  const ProductContext& context;
};

// The scene port record of port node `index`, or nothing when no shown
// part carries it.
std::optional<JsonValue> build_scene_port(const SceneBuild& build, std::size_t index) {
  const JsonElements nodes = json_elements(build.nodes);
  const JsonValue& node = nodes[index];
  const JsonValue* owner = &json_member_or_null(node, "owner");
  if (!valid_node_index(*owner, nodes.size())) return std::nullopt;
  std::vector<std::uint64_t> chain;
  NodeIndexSet visited;
  std::uint64_t carrier = 0;
  while (true) {
    const std::uint64_t at = owner->as_unsigned();
    if (!visited.insert(at).second) return std::nullopt;
    if (build.shown.contains(at)) {
      carrier = at;
      break;
    }
    if (!build.ports.contains(at)) return std::nullopt;
    chain.push_back(at);
    owner = &json_member_or_null(nodes[static_cast<std::size_t>(at)], "owner");
    if (!valid_node_index(*owner, nodes.size())) return std::nullopt;
  }
  std::reverse(chain.begin(), chain.end());

  const std::string id = scene_node_id(index);
  std::string semantic;
  const JsonValue& reference = json_member_or_null(node, "reference");
  const JsonElements references = json_elements(build.references);
  if (valid_node_index(reference, references.size())) {
    semantic = stringify_optional_json_value_or(references[static_cast<std::size_t>(reference.as_unsigned())].find("qualifiedName"), "");
  }
  if (semantic.empty()) semantic = stringify_optional_json_value_or(node.find("name"), id);
  std::string name;
  for (const std::uint64_t link : chain) {
    name += stringify_optional_json_value_or(nodes[static_cast<std::size_t>(link)].find("name"), scene_node_id(link));
    name += '.';
  }
  name += stringify_optional_json_value_or(node.find("name"), id);
  const JsonValue& direction = json_member_or_null(node, "direction");
  const JsonValue& feature_direction = json_member_or_null(node, "featureDirection");
  const JsonValue& conjugated = json_member_or_null(node, "conjugated");
  const JsonValue location = build.context.resolve(json_member_or_null(node, "source"));
  auto type_name = join_typing_names(node);

  JsonValue record = JsonValue::object();
  record.append_member("id", JsonValue::string(id));
  record.append_member("semanticId", JsonValue::string(std::move(semantic)));
  record.append_member("ownerNodeId", JsonValue::string(scene_node_id(carrier)));
  record.append_member("busPortId", chain.empty() ? JsonValue::null() : JsonValue::string(scene_node_id(chain.front())));
  record.append_member("name", JsonValue::string(std::move(name)));
  record.append_member("typeName", type_name ? JsonValue::string(std::move(*type_name)) : JsonValue::null());
  record.append_member("direction", direction.kind() == JsonValue::Kind::String           ? direction
                                    : feature_direction.kind() == JsonValue::Kind::String ? feature_direction
                                                                                          : JsonValue::null());
  record.append_member("conjugated", JsonValue::boolean(conjugated.kind() == JsonValue::Kind::Bool && conjugated.as_bool()));
  record.append_member("sideHint", JsonValue::string(""));
  record.append_member("uri", json_member_or_null(location, "uri"));
  record.append_member("range", numeric_range(location));
  return record;
}

struct SceneEnd {
  std::string node;
  std::string port;
};

std::optional<SceneEnd> resolve_endpoint_ids(const std::unordered_map<std::string, std::string>& port_owners,
                                             const TextSet& part_ids, const JsonValue& end) {
  if (end.kind() != JsonValue::Kind::Unsigned) return std::nullopt;
  std::string id = scene_node_id(end.as_unsigned());
  if (const auto owner = port_owners.find(id); owner != port_owners.end()) return SceneEnd{owner->second, std::move(id)};
  if (part_ids.contains(id)) return SceneEnd{std::move(id), std::string()};
  return std::nullopt;
}

std::optional<JsonValue> build_scene_connector(const SceneBuild& build, const std::unordered_map<std::string, std::string>& port_owners,
                                               const TextSet& part_ids, const JsonValue& relationships, std::size_t index,
                                               const JsonValue& edge) {
  const std::string kind = stringify_optional_json_value_or(edge.find("kind"), "");
  const RelationshipStyle style = relationship_style_of_kind(kind);
  if (style != RelationshipStyle::Flow && style != RelationshipStyle::Bind && style != RelationshipStyle::Interface &&
      style != RelationshipStyle::Connection) {
    return std::nullopt;
  }
  auto source = resolve_endpoint_ids(port_owners, part_ids, json_member_or_null(edge, "source"));
  if (!source) return std::nullopt;
  auto target = resolve_endpoint_ids(port_owners, part_ids, json_member_or_null(edge, "target"));
  if (!target) return std::nullopt;

  const JsonElements nodes = json_elements(build.nodes);
  const JsonValue& origin = json_member_or_null(edge, "origin");
  std::optional<std::string> label;
  if (style == RelationshipStyle::Connection && valid_node_index(origin, nodes.size())) {
    const JsonValue& node = nodes[static_cast<std::size_t>(origin.as_unsigned())];
    const JsonValue& name = json_member_or_null(node, "name");
    if (is_nonblank_text(name)) {
      label = name.as_string();
    } else if (auto types = join_typing_names(node)) {
      label = ": " + *types;
    }
  }
  if (style == RelationshipStyle::Flow && origin.kind() == JsonValue::Kind::Unsigned) {
    std::optional<std::string> name;
    if (valid_node_index(origin, nodes.size())) {
      const JsonValue& own = json_member_or_null(nodes[static_cast<std::size_t>(origin.as_unsigned())], "name");
      if (is_nonblank_text(own)) name = own.as_string();
    }
    auto item = flow_payload_type_name(static_cast<std::size_t>(origin.as_unsigned()), relationships, build.nodes, build.references);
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
  record.append_member("kind", JsonValue::string(kind));
  record.append_member("itemType", style == RelationshipStyle::Flow && label ? JsonValue::string(*label) : JsonValue::null());
  record.append_member("label", label ? JsonValue::string(std::move(*label)) : JsonValue::null());
  record.append_member("sourcePortId", JsonValue::string(std::move(source->port)));
  record.append_member("targetPortId", JsonValue::string(std::move(target->port)));
  record.append_member("sourceNodeId", JsonValue::string(std::move(source->node)));
  record.append_member("targetNodeId", JsonValue::string(std::move(target->node)));
  return record;
}

NodeIndexSet listed_indices(const JsonValue& metadata, std::string_view key, std::size_t count) {
  NodeIndexSet out;
  for (const JsonValue& entry : json_elements(metadata.find(key))) {
    if (valid_node_index(entry, count)) out.insert(entry.as_unsigned());
  }
  return out;
}

std::vector<std::uint64_t> ascending(const NodeIndexSet& set) {
  std::vector<std::uint64_t> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// The member `key` of an object, for changing in place; nothing when absent.
JsonValue* mutable_member(JsonValue& object, std::string_view key) {
  if (object.kind() != JsonValue::Kind::Object) return nullptr;
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (object.key_at(i) == key) return &object.at(i);
  }
  return nullptr;
}

// The object member `key`, made an empty object first when it is absent or
// no object (a present member keeps its place).
JsonValue& object_member(JsonValue& object, std::string_view key) {
  JsonValue* present = mutable_member(object, key);
  if (present == nullptr || present->kind() != JsonValue::Kind::Object) {
    object.set(key, JsonValue::object());
    present = mutable_member(object, key);
  }
  return *present;
}

// The connector owners, port families and family labels only the product
// knows, written into the prepared view.
void annotate_interconnection_view(JsonValue& view, const JsonValue& product_edges, const JsonValue& product_nodes,
                                   const JsonValue& metadata) {
  const JsonElements edges = json_elements(product_edges);
  const std::unordered_map<std::string, std::string> connector_owner = index_edge_owner_keys(product_edges, 0, product_nodes);
  const JsonElements families = json_elements(metadata.find("portFamilies"));
  std::unordered_map<std::uint64_t, std::size_t> family_of_origin;
  JsonValue labels = JsonValue::array();
  std::vector<std::string> family_labels;
  for (std::size_t f = 0; f < families.size(); ++f) {
    for (const JsonValue& connector : json_elements(families[f].find("connectors"))) {
      if (connector.kind() == JsonValue::Kind::Unsigned) family_of_origin[connector.as_unsigned()] = f;
    }
    std::string label;
    bool first = true;
    for (const JsonValue& general : json_elements(families[f].find("general"))) {
      if (!first) label += " / ";
      first = false;
      label += stringify_optional_json_value_or(general.find("label"), "");
    }
    labels.push_back(JsonValue::string(label));
    family_labels.push_back(std::move(label));
  }
  object_member(view, "meta").set("portFamilies", std::move(labels));
  // A family lists its connectors or the ports they join: an edge is of
  // the family of its origin, a connector else of its source or target.
  std::unordered_map<std::string, std::size_t> connector_family;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const EdgeKind kind = edge_kind_of(json_member_text(edges[i], "kind"));
    const bool connector = kind == EdgeKind::Connector || kind == EdgeKind::Connection;
    for (const char* key : {"origin", "source", "target"}) {
      if (!connector && key != std::string_view("origin")) break;
      const JsonValue& end = json_member_or_null(edges[i], key);
      if (end.kind() != JsonValue::Kind::Unsigned) continue;
      if (const auto family = family_of_origin.find(end.as_unsigned()); family != family_of_origin.end()) {
        connector_family["e:" + std::to_string(i)] = family->second;
        break;
      }
    }
  }
  // The connectors of one n-ary connection (one origin, one first end,
  // two or more of them) meet at a junction the drawing places.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> by_origin;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::string kind = json_member_text(edges[i], "kind");
    if (kind != "connector" && kind != "connection") continue;
    const JsonValue& origin = json_member_or_null(edges[i], "origin");
    const JsonValue& source = json_member_or_null(edges[i], "source");
    if (origin.kind() != JsonValue::Kind::Unsigned || source.kind() != JsonValue::Kind::Unsigned) continue;
    by_origin[{origin.as_unsigned(), source.as_unsigned()}].push_back(i);
  }
  std::unordered_map<std::string, std::string> junction_of;
  for (const auto& [key, members] : by_origin) {
    if (members.size() < 2) continue;
    for (const std::size_t i : members) {
      junction_of["e:" + std::to_string(i)] = "n:" + std::to_string(key.first) + ">" + std::to_string(key.second);
    }
  }
  JsonValue* prepared_edges = mutable_member(view, "edges");
  if (prepared_edges == nullptr || prepared_edges->kind() != JsonValue::Kind::Array) return;
  for (std::size_t i = 0; i < prepared_edges->size(); ++i) {
    JsonValue& edge = prepared_edges->at(i);
    if (edge.kind() != JsonValue::Kind::Object) continue;
    JsonValue& attributes = object_member(edge, "attributes");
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
  JsonValue view = JsonValue::object();
  view.append_member("title", JsonValue::string(std::move(title)));
  view.append_member("view", JsonValue::string("interconnection-view"));
  view.append_member("nodes", std::move(nodes));
  view.append_member("edges", std::move(edges));
  view.append_member("meta", std::move(meta));
  return view;
}

JsonValue build_interconnection_scene(const JsonValue& input, const ProductContext& context) {
  const JsonValue& projection = json_member_or_null(input, "projection");
  const JsonValue& product_nodes = json_member_or_null(projection, "nodes");
  const JsonValue& product_edges = json_member_or_null(projection, "edges");
  const JsonValue& metadata = json_member_or_null(projection, "metadata");
  static const JsonValue no_relationships = JsonValue::array();
  const JsonValue& listed_relationships = json_member_or_null(projection, "relationships");
  const JsonValue& relationships =
      listed_relationships.kind() == JsonValue::Kind::Array ? listed_relationships : no_relationships;
  const JsonElements nodes = json_elements(product_nodes);

  NodeIndexSet parts = listed_indices(metadata, "parts", nodes.size());
  NodeIndexSet ports = listed_indices(metadata, "ports", nodes.size());
  const bool parts_by_metaclass = parts.empty();
  const bool ports_by_metaclass = ports.empty();
  if (parts_by_metaclass || ports_by_metaclass) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string metaclass = ascii_folded(stringify_optional_json_value_or(nodes[i].find("metaclass"), ""));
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
    const JsonValue* owner = &json_member_or_null(nodes[static_cast<std::size_t>(part)], "owner");
    NodeIndexSet visited;
    while (valid_node_index(*owner, nodes.size()) && visited.insert(owner->as_unsigned()).second) {
      const JsonValue& node = nodes[static_cast<std::size_t>(owner->as_unsigned())];
      const JsonValue& metaclass = json_member_or_null(node, "metaclass");
      if (metaclass.kind() == JsonValue::Kind::String &&
          (metaclass.as_string() == "ItemDefinition" || metaclass.as_string() == "ItemUsage")) {
        shown.insert(owner->as_unsigned());
      }
      owner = &json_member_or_null(node, "owner");
    }
  }

  const NodeIndexSet reference_targets = collect_noncomposite_targets(product_edges);
  const auto resolve = [&](const JsonValue& source) { return context.resolve(source); };
  const PartRecordContext records{product_nodes, shown, ports, reference_targets, resolve, context.references};
  JsonValue scene_nodes = JsonValue::array();
  TextSet part_ids;
  for (const std::uint64_t part : ascending(shown)) {
    JsonValue node = build_interconnection_part_record(records, static_cast<std::size_t>(part));
    part_ids.insert(stringify_optional_json_value_or(node.find("id"), ""));
    scene_nodes.push_back(std::move(node));
  }
  const SceneBuild build{product_nodes, shown, ports, context.references, context};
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
  const JsonElements edge_list = json_elements(product_edges);
  for (std::size_t i = 0; i < edge_list.size(); ++i) {
    if (auto record = build_scene_connector(build, port_owners, part_ids, relationships, i, edge_list[i])) {
      connectors.push_back(std::move(*record));
    }
  }
  JsonValue root_ids = JsonValue::array();
  for (const JsonValue& root : json_elements(projection.find("exposedRoots"))) {
    if (root.kind() == JsonValue::Kind::Unsigned && shown.contains(root.as_unsigned())) {
      root_ids.push_back(JsonValue::string(scene_node_id(root.as_unsigned())));
    }
  }
  JsonValue view_record = JsonValue::object();
  view_record.append_member("id", JsonValue::string(context.title));
  view_record.append_member("name", JsonValue::string(context.title));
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

PreparationOutcome prepare_interconnection_product(const JsonValue& input, const ProductContext& context) {
  const JsonValue& projection = json_member_or_null(input, "projection");
  const JsonValue& product_nodes = json_member_or_null(projection, "nodes");
  const JsonValue& product_edges = json_member_or_null(projection, "edges");
  const JsonValue& metadata = json_member_or_null(projection, "metadata");
  const JsonValue scene = build_interconnection_scene(input, context);
  JsonValue scene_meta = JsonValue::object();
  scene_meta.append_member("selectedViewName", JsonValue::string(context.title));

  JsonValue view = prepare_interconnection_scene_view(scene, scene_meta);
  object_member(view, "meta").set("typedProjection", JsonValue::boolean(true));
  annotate_interconnection_view(view, product_edges, product_nodes, metadata);
  return {PreparationStatus::Prepared, {}, std::move(view)};
}

}  // namespace velmar::diagram
