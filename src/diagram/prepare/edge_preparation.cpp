/*
 * Turns the edges of a JSON view or scene into edge objects with id, source, target, label,
 * edgeKind and attributes. Both entry points drop an edge unless its two ends are in the given set
 * of node ids, and keep the rest in input order. They differ in the member names they read and in
 * where the label and relationType come from.
 */
#include "velmar/diagram/prepare/preparation_pieces.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Lives as long as the program, so first_non_null can return a reference to it when no key has a
// value.
const JsonValue kNullValue;

// The order of the keys is their priority, and a member that is null is passed over like a missing
// one. The result may refer into `edge`, so it must not outlive it.
const JsonValue& first_non_null(const JsonValue& edge, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const JsonValue* value = edge.find(key);
    if (value != nullptr && !value->is_null()) return *value;
  }
  return kNullValue;
}

bool both_ends_in(const JsonValue& edge, std::string_view source, std::string_view target, const TextSet& ids) {
  return ids.count(json_member_text(edge, source)) != 0 && ids.count(json_member_text(edge, target)) != 0;
}

}  // namespace

std::vector<JsonValue> prepare_view_edges(const JsonValue& edges, const TextSet& node_ids) {
  std::vector<JsonValue> out;
  std::size_t position = 0;
  for (const JsonValue& edge : json_elements(edges)) {
    // Counted before the filter, so a fallback id gives the place in the input: if the second of
    // three edges is dropped and the third has no id, the third is "edge-2".
    const std::size_t at = position++;
    if (!both_ends_in(edge, "source", "target", node_ids)) continue;
    // The relation looks at the type first and the label at the name first. An edge with type
    // "flow" and name "power" is classified by "flow" and labelled "power".
    const std::string relation = stringify_json_value_or(first_non_null(edge, {"type", "rel_type", "relationType", "name"}), "");
    const std::string label = stringify_json_value_or(first_non_null(edge, {"name", "label", "type", "rel_type"}), "");
    const std::string style = classify_relationship_style(relation);
    const JsonValue* original = edge.find("attributes");
    // A copy, so the input edge stays unchanged; attributes that are missing or not an object
    // start out empty. The style is then stored in them as relationType, the same text as
    // edgeKind.
    JsonValue attributes =
        original != nullptr && original->kind() == JsonValue::Kind::Object ? *original : JsonValue::object();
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

// Here the ends are node ids, while the ports go into the attributes. Unlike prepare_view_edges,
// it copies the id without a numbered fallback.
std::vector<JsonValue> prepare_scene_edges(const JsonValue& edges, const TextSet& node_ids) {
  std::vector<JsonValue> out;
  for (const JsonValue& edge : json_elements(edges)) {
    if (!both_ends_in(edge, "sourceNodeId", "targetNodeId", node_ids)) continue;
    const JsonValue* label = edge.find("label");
    JsonValue attributes = JsonValue::object();
    // The port ids are stored twice, as sourceId and targetId here and under their own names in
    // the loop below.
    attributes.append_member("sourceId", json_member_copy(edge, "sourcePortId"));
    attributes.append_member("targetId", json_member_copy(edge, "targetPortId"));
    for (std::string_view key : {"sourcePortId", "targetPortId", "sourceNodeId", "targetNodeId", "semanticId",
                                 "sourceExpression", "targetExpression"}) {
      attributes.append_member(key, json_member_copy(edge, key));
    }
    // Keeps the scene's own kind, whereas edgeKind further down holds the style classified from
    // it, so the two can differ.
    attributes.append_member("relationType", json_member_copy(edge, "kind"));
    attributes.append_member("itemType", json_member_copy(edge, "itemType"));
    attributes.append_member("canonicalScene", JsonValue::boolean(true));
    JsonValue prepared = JsonValue::object();
    prepared.append_member("id", json_member_copy(edge, "id"));
    prepared.append_member("source", json_member_copy(edge, "sourceNodeId"));
    prepared.append_member("target", json_member_copy(edge, "targetNodeId"));
    // A missing or null label falls back to the kind; a label that is present but empty is kept as
    // it is.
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
