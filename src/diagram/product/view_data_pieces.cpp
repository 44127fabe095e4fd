// The pieces of view-data preparation that build or rework prepared nodes
// and edges while they are JSON values.

#include "velmar/diagram/product/view_data_pieces.hpp"

#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Shared body of the two region attachers below. A node whose kind contains "composite" looks up
// its own id in the grouping and gets one regions entry per grouped record, in group order;
// without a group, or with an empty one, it stays untouched. The grouping holds pointers, so the
// records must stay alive and in place while nodes is rewritten.
template <typename Entry>
void attach_regions(std::vector<JsonValue>& nodes, const JsonGrouping& grouping, Entry&& entry) {
  for (JsonValue& node : nodes) {
    if (json_member_text(node, "kind").find("composite") == std::string::npos) continue;
    const auto group = grouping.find(json_member_text(node, "id"));
    if (group == grouping.end() || group->second.empty()) continue;
    const JsonValue* old = node.find("attributes");
    // The attributes are copied, changed and put back whole, so an object keeps its other members.
    // A missing or non-object value gives way to a fresh object.
    JsonValue attributes = old != nullptr && old->kind() == JsonValue::Kind::Object ? *old : JsonValue::object();
    JsonValue regions = JsonValue::array();
    for (std::size_t i = 0; i < group->second.size(); ++i) regions.push_back(entry(*group->second[i], i));
    attributes.set("regions", std::move(regions));
    node.set("attributes", std::move(attributes));
  }
}

}  // namespace

void attach_composite_regions(std::vector<JsonValue>& nodes, const JsonGrouping& regions) {
  attach_regions(nodes, regions, [](const JsonValue& record, std::size_t i) {
    JsonValue entry = JsonValue::object();
    // Fallback ids count from 0 and fallback names from 1: a third record (i = 2) with neither
    // gets id "region-2" and name "region 3".
    entry.append_member("id", JsonValue::string(stringify_optional_json_value_or(record.find("id"), "region-" + std::to_string(i))));
    entry.append_member("name",
                        JsonValue::string(stringify_optional_json_value_or(record.find("name"), "region " + std::to_string(i + 1))));
    return entry;
  });
}

// Variant for state nodes that point at their region themselves: the grouping key has to equal the
// id of the composite node. prepare_state_transition_view passes pointers to copies, because the
// nodes in the vector change during the loop.
void attach_composite_regions_from_nodes(std::vector<JsonValue>& nodes, const JsonGrouping& members) {
  attach_regions(nodes, members, [](const JsonValue& member, std::size_t) {
    JsonValue entry = JsonValue::object();
    entry.append_member("name", json_member_copy(member, "label"));
    entry.append_member("id", json_member_copy(member, "id"));
    return entry;
  });
}

// Builds one group per name, in the order of names, and uses up the member lists: ids are moved
// out and the map entry is erased. A name that has no entry, or that comes a second time, gets an
// empty memberIds array.
std::vector<JsonValue> build_package_container_groups(std::vector<std::string> names,
                                                      std::unordered_map<std::string, std::vector<std::string>>& members) {
  std::vector<JsonValue> groups;
  groups.reserve(names.size());
  for (std::string& name : names) {
    JsonValue group = JsonValue::object();
    // The id is built first because name is moved into the group further down; "Vehicles" gives
    // "package:Vehicles".
    group.append_member("id", JsonValue::string("package:" + name));
    JsonValue ids = JsonValue::array();
    if (const auto found = members.find(name); found != members.end()) {
      for (std::string& id : found->second) ids.push_back(JsonValue::string(std::move(id)));
      members.erase(found);
    }
    group.append_member("name", JsonValue::string(std::move(name)));
    group.append_member("memberIds", std::move(ids));
    groups.push_back(std::move(group));
  }
  return groups;
}

// Common frame of the views built here. It has no meta member, so callers append their own to the
// result afterwards.
JsonValue view_shell(std::string title, std::string_view kind, JsonValue nodes, JsonValue edges) {
  JsonValue view = JsonValue::object();
  view.append_member("title", JsonValue::string(std::move(title)));
  view.append_member("view", JsonValue::string(std::string(kind)));
  view.append_member("nodes", std::move(nodes));
  view.append_member("edges", std::move(edges));
  return view;
}

// Turns lifeline entries, which are indexes into nodes, into small records in the order of the
// entries. With three nodes, [2, 5, 0] gives the records of nodes 2 and 0; index 5 is skipped. A
// repeated index gives a repeated record.
std::vector<JsonValue> collect_sequence_lifelines(const JsonValue& lifelines, const JsonValue& nodes) {
  std::vector<JsonValue> out;
  for (const JsonValue& entry : json_elements(lifelines)) {
    // The kind is tested before as_unsigned is read, and the range before the cast to size_t, so
    // the cast cannot turn a huge index into a small one.
    if (entry.kind() != JsonValue::Kind::Unsigned || entry.as_unsigned() >= nodes.size() ||
        nodes.kind() != JsonValue::Kind::Array) {
      continue;
    }
    const JsonValue& node = nodes.at(static_cast<std::size_t>(entry.as_unsigned()));
    const std::string label = json_member_text(node, "label");
    const JsonValue* attributes = node.find("attributes");
    JsonValue lifeline = JsonValue::object();
    lifeline.append_member("id", json_member_copy(node, "id"));
    lifeline.append_member("name", label.empty() ? json_member_copy(node, "kind") : JsonValue::string(label));
    lifeline.append_member("typeName", attributes == nullptr ? JsonValue::null() : json_member_copy(*attributes, "typedByName"));
    out.push_back(std::move(lifeline));
  }
  return out;
}

namespace {

bool both_ends_in(const JsonValue& edge, std::string_view source, std::string_view target, const TextSet& ids) {
  return ids.count(json_member_text(edge, source)) != 0 && ids.count(json_member_text(edge, target)) != 0;
}

}  // namespace

// Keeps the edges whose two ends are both in node_ids, so the ids must be collected from the nodes
// that the view really shows.
std::vector<JsonValue> prepare_view_edges(const JsonValue& edges, const TextSet& node_ids) {
  std::vector<JsonValue> out;
  std::size_t position = 0;
  for (const JsonValue& edge : json_elements(edges)) {
    // Dropped edges are counted too. If edge 0 is dropped and edge 1 has no id, edge 1 still
    // becomes "edge-1", its place in the input.
    const std::size_t at = position++;
    if (!both_ends_in(edge, "source", "target", node_ids)) continue;
    // Relation and label search the members in different orders. An edge with type "satisfy" and
    // name "meets" is styled by "satisfy" but labelled "meets".
    const std::string relation = stringify_optional_json_value_or(json_first_present(edge, {"type", "rel_type", "relationType", "name"}), "");
    const std::string label = stringify_optional_json_value_or(json_first_present(edge, {"name", "label", "type", "rel_type"}), "");
    const std::string style = classify_relationship_style(relation);
    const JsonValue* original = edge.find("attributes");
    JsonValue attributes =
        original != nullptr && original->kind() == JsonValue::Kind::Object ? *original : JsonValue::object();
    // Set on the copy, so a relationType from the input gives way to the classified style, the
    // same text as edgeKind.
    attributes.set("relationType", JsonValue::string(style));
    JsonValue prepared = JsonValue::object();
    prepared.append_member("id", JsonValue::string(stringify_optional_json_value_or(edge.find("id"), "edge-" + std::to_string(at))));
    prepared.append_member("source", JsonValue::string(json_member_text(edge, "source")));
    prepared.append_member("target", JsonValue::string(json_member_text(edge, "target")));
    prepared.append_member("label", JsonValue::string(label));
    prepared.append_member("edgeKind", JsonValue::string(style));
    prepared.append_member("attributes", std::move(attributes));
    out.push_back(std::move(prepared));
  }
  return out;
}

// Scene edges name their ends by node and by port: the node ids decide whether an edge is kept and
// become source and target.
std::vector<JsonValue> prepare_scene_edges(const JsonValue& edges, const TextSet& node_ids) {
  std::vector<JsonValue> out;
  for (const JsonValue& edge : json_elements(edges)) {
    if (!both_ends_in(edge, "sourceNodeId", "targetNodeId", node_ids)) continue;
    const JsonValue* label = edge.find("label");
    JsonValue attributes = JsonValue::object();
    // Inside attributes, sourceId and targetId are the port ids, not the node ids used at the top
    // level.
    attributes.append_member("sourceId", json_member_copy(edge, "sourcePortId"));
    attributes.append_member("targetId", json_member_copy(edge, "targetPortId"));
    for (std::string_view key : {"sourcePortId", "targetPortId", "sourceNodeId", "targetNodeId", "semanticId",
                                 "sourceExpression", "targetExpression"}) {
      attributes.append_member(key, json_member_copy(edge, key));
    }
    // This is the raw kind, unlike in prepare_view_edges; the classified style goes only into
    // edgeKind.
    attributes.append_member("relationType", json_member_copy(edge, "kind"));
    attributes.append_member("itemType", json_member_copy(edge, "itemType"));
    attributes.append_member("canonicalScene", JsonValue::boolean(true));
    JsonValue prepared = JsonValue::object();
    prepared.append_member("id", json_member_copy(edge, "id"));
    prepared.append_member("source", json_member_copy(edge, "sourceNodeId"));
    prepared.append_member("target", json_member_copy(edge, "targetNodeId"));
    // Only a missing or null label falls back to the kind text.
    prepared.append_member("label", JsonValue::string(label != nullptr && !label->is_null()
                                                          ? stringify_json_value_or(*label, "")
                                                          : json_member_text(edge, "kind")));
    prepared.append_member("edgeKind", JsonValue::string(classify_relationship_style(json_member_text(edge, "kind"))));
    prepared.append_member("attributes", std::move(attributes));
    out.push_back(std::move(prepared));
  }
  return out;
}

}  // namespace velmar::diagram
