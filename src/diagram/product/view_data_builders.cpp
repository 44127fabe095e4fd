// The builders of view-data preparation: one prepared node, edge or record
// per element of the view data, the node aliases and the diagram selection.

#include <cstddef>
#include <cstdint>
#include <vector>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The order of `keys` is the order of preference, so callers list the most specific member first.
// `fallback` stands in when json_first_present yields no member.
std::string view_first_text(const JsonValue& object, std::initializer_list<std::string_view> keys,
                            std::string_view fallback = "") {
  return stringify_optional_json_value_or(json_first_present(object, keys), fallback);
}

// The non-empty pieces of `text` split at '.'.
std::vector<std::string_view> view_dot_segments(std::string_view text) {
  // Splitting "a..b" pushes "a" at start 0, finds an empty piece at start 2 and skips it, then
  // takes "b" from 3 to the end; start becomes 5, past the size of 4, and the loop stops. The
  // pieces are views into `text`, so the caller must keep that text alive while using them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string_view view_trim(std::string_view text) { return common::trim_unicode_white_space(text); }

std::string selection_full_form(std::string_view text) {
  // The trimmed view points into the temporary that replace_scope_separators returns. That
  // temporary lives until the end of the full expression, so the trimming and lowering have to
  // stay inside this one statement.
  return lower_ascii_letters(view_trim(replace_scope_separators(text)));
}

std::string selection_short_form(std::string_view text) {
  // `replaced` needs a name because the segments are views into it. Once the replaced text reads
  // "Pkg.Main" the result is "main"; a text with no segments, such as one made of dots, is lowered
  // whole.
  const std::string replaced = replace_scope_separators(text);
  const std::vector<std::string_view> segments = view_dot_segments(replaced);
  return lower_ascii_letters(segments.empty() ? std::string_view(replaced) : segments.back());
}

// The strict size test keeps the index of the character before the tail from wrapping below zero,
// and it also means equal texts do not match, so callers test equality separately. For "a.b" and
// "b" the character at 3 - 1 - 1 = 1 is the dot, giving true; "ab" and "b" give false.
bool view_ends_with_dotted(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.ends_with(tail) && text[text.size() - tail.size() - 1] == '.';
}

JsonValue edge_object(std::string id, std::string source, std::string target, std::string label) {
  JsonValue edge = JsonValue::object();
  edge.reserve(5);  // and room for the attributes most builders add
  edge.append_member("id", JsonValue::string(std::move(id)));
  edge.append_member("source", JsonValue::string(std::move(source)));
  edge.append_member("target", JsonValue::string(std::move(target)));
  edge.append_member("label", JsonValue::string(std::move(label)));
  return edge;
}

// Builds the edge with its ends exactly as the element writes them. Nothing here checks that they
// name nodes; prepare_node_list_view drops the edges whose ends are unknown.
JsonValue listed_edge(const JsonValue& element, std::string fallback_id) {
  return edge_object(stringify_optional_json_value_or(element.find("id"), fallback_id),
                     view_first_text(element, {"source", "from", "sourceId"}),
                     view_first_text(element, {"target", "to", "targetId"}), view_first_text(element, {"name", "label", "type"}));
}

// The id, the name under `name_key` ("Unnamed" when the element has
// none), the kind ("element" when it has none) and the qualified name of
// an element row.
void append_element_row_identity(JsonValue& out, const JsonValue& element, std::string_view name_key) {
  // The kind is held in a variable so that its emptiness can be tested before it is moved into the
  // row. The id is written even when it is empty, and the node builders for geometry and grid rows
  // generate one in that case.
  std::string kind = read_element_kind(element);
  out.append_member("id", JsonValue::string(json_member_text(element, "id")));
  out.append_member(name_key, JsonValue::string(view_first_text(element, {"name", "qualifiedName", "id"}, "Unnamed")));
  out.append_member("kind", JsonValue::string(kind.empty() ? std::string("element") : std::move(kind)));
  out.append_member("qualifiedName", JsonValue::string(read_element_name(element)));
}

}  // namespace

// ---- Readers, aliases and selection ----

std::string read_element_name(const JsonValue& element) {
  // The id outranks the qualified name here, so an element with both yields its id. Next come the
  // qualified name inside the attributes and then the plain name. Rows that store this result as
  // "qualifiedName" therefore hold the id whenever the element has one.
  if (const JsonValue* value = json_first_present(element, {"id", "qualifiedName"})) return stringify_json_value_or(*value, "");
  if (const JsonValue* attributes = element.find("attributes")) {
    if (const JsonValue* value = json_first_present(*attributes, {"qualifiedName"})) return stringify_json_value_or(*value, "");
  }
  return view_first_text(element, {"name"});
}

// Registers up to three keys for one text: the trimmed text, its form with scope separators
// replaced, and the last dotted segment. try_emplace leaves an existing key alone, so whichever
// node registers a text first keeps it. Blank texts are skipped, since otherwise an edge end
// without a name could find a node.
void register_node_aliases(NodeAliasIndex& index, const JsonValue& value, std::string_view node_id) {
  const std::string shown = stringify_json_value_or(value, "");
  const std::string_view text = view_trim(shown);
  if (text.empty()) return;
  index.try_emplace(std::string(text), node_id);
  const std::string dotted = replace_scope_separators(text);
  index.try_emplace(dotted, node_id);
  const std::vector<std::string_view> segments = view_dot_segments(dotted);
  if (!segments.empty()) index.try_emplace(std::string(segments.back()), node_id);
}

NodeAliasIndex build_node_alias_index(std::span<const JsonValue> nodes) {
  NodeAliasIndex index;
  // Most nodes give about four texts: the id in two forms, its last
  // segment and the label.
  index.reserve(nodes.size() * 4);
  // The order of the nodes settles contested aliases. If the first node has the id "A.X" and a
  // later one has the label "X", the segment "X" already belongs to the first and stays with it.
  // Within a node the id is registered before the label and the qualified name.
  for (const JsonValue& node : nodes) {
    const std::string id = json_member_text(node, "id");
    register_node_aliases(index, json_member_copy(node, "id"), id);
    register_node_aliases(index, json_member_copy(node, "label"), id);
    if (const JsonValue* attributes = node.find("attributes")) {
      register_node_aliases(index, json_member_copy(*attributes, "qualifiedName"), id);
    }
  }
  return index;
}

// Returns the id of the node the value names, or the trimmed text itself when no alias fits. A
// non-empty result is therefore no proof that the node exists, and callers check it against the
// set of ids.
std::string resolve_node_alias(const JsonValue& value, const NodeAliasIndex& index) {
  const std::string shown = stringify_json_value_or(value, "");
  const std::string text(view_trim(shown));
  if (text.empty() || index.empty()) return text;
  // The text itself is looked up first and names most nodes as written.
  if (const auto found = index.find(text); found != index.end()) return found->second;
  const std::string dotted = replace_scope_separators(text);
  const std::vector<std::string_view> segments = view_dot_segments(dotted);
  // The dotted form is tried first, then its last segment, then its first. With "engine" as the
  // only alias, the dotted form "engine.start" misses as a whole and as "start", then hits as
  // "engine", so an end naming a member of a node attaches to that node. The views point into
  // `dotted`, which outlives the loop.
  std::string_view lookups[3] = {dotted, {}, {}};
  std::size_t count = 1;
  if (!segments.empty()) {
    lookups[count++] = segments.back();
    lookups[count++] = segments.front();
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto found = index.find(lookups[i]); found != index.end()) return found->second;
  }
  return text;
}

namespace {

// The node an edge's end names under the first of `keys` it has, through
// the aliases; empty when it has none.
std::string resolved_end(const JsonValue& edge, std::initializer_list<std::string_view> keys,
                         const NodeAliasIndex& aliases) {
  // One key decides: if the first present member does not resolve, the remaining keys are not
  // tried and its trimmed text is returned.
  const JsonValue* end = json_first_present(edge, keys);
  return end == nullptr ? std::string() : resolve_node_alias(*end, aliases);
}

// Whether both ends name nodes of the view.
bool ends_known(const TextSet& ids, const std::string& source, const std::string& target) {
  // The empty tests are needed besides the lookups because `ids` may hold an empty text when a
  // node has an empty id, and a missing end is also empty.
  return !source.empty() && !target.empty() && ids.contains(source) && ids.contains(target);
}

}  // namespace

std::optional<JsonValue> select_diagram(const JsonValue& diagrams, std::string_view selected_view_name,
                                        std::string_view selected_view) {
  // Returns a copy of the chosen diagram. A caller that needs just its place in the array can use
  // select_diagram_position and avoid that copy.
  const std::optional<std::size_t> position = select_diagram_position(diagrams, selected_view_name, selected_view);
  if (!position) return std::nullopt;
  return diagrams.at(*position);
}

std::optional<std::size_t> select_diagram_position(const JsonValue& diagrams, std::string_view selected_view_name,
                                                   std::string_view selected_view) {
  if (diagrams.kind() != JsonValue::Kind::Array || diagrams.size() == 0) return std::nullopt;
  // Two empty names mean that nothing was asked for, so even a lone diagram is not chosen. Names
  // made of white space pass this test but produce no keys below, and then a lone diagram is
  // chosen by the last rule of this function.
  if (selected_view_name.empty() && selected_view.empty()) return std::nullopt;
  struct Key {
    std::string full;
    std::string brief;
  };
  std::vector<Key> keys;
  for (std::string_view key : {selected_view_name, selected_view}) {
    // Both forms are computed once per key here, ahead of the loop over the diagrams, which
    // compares them with up to three names of each candidate.
    if (!view_trim(key).empty()) keys.push_back({selection_full_form(key), selection_short_form(key)});
  }
  if (!keys.empty()) {
    for (std::size_t position = 0; position < diagrams.size(); ++position) {
      const JsonValue& candidate = diagrams.at(position);
      std::string names[3] = {json_member_text(candidate, "id"), json_member_text(candidate, "name"), {}};
      // The third name joins the package path and the name, then drops the leading colons. An
      // empty path with the name "Main" gives "::Main" and so "Main"; with both empty, just colons
      // remain and the name becomes empty, which the loop skips.
      std::string qualified = json_member_text(candidate, "package_path") + "::" + names[1];
      const std::size_t colons = qualified.find_first_not_of(':');
      names[2] = colons == std::string::npos ? std::string() : qualified.substr(colons);
      // The first diagram that passes a test for either key is returned, so array order outranks
      // both the order of the keys and the closeness of the match. For the key "main", a diagram
      // "MainOld" at position 0 is taken before "Main" at position 1, because its full form
      // contains "main".
      for (const Key& key : keys) {
        for (const std::string& name : names) {
          if (name.empty()) continue;
          const std::string full = selection_full_form(name);
          const std::string brief = selection_short_form(name);
          // A name matches when the full forms are equal, the last segments are equal, one full
          // form ends with the other after a dot, or either full form contains the short form of
          // the other. Case plays no part for ASCII letters, since both sides were lowered.
          if (full == key.full || brief == key.brief || view_ends_with_dotted(full, key.full) ||
              view_ends_with_dotted(key.full, full) || full.find(key.brief) != std::string::npos ||
              key.full.find(brief) != std::string::npos) {
            return position;
          }
        }
      }
    }
  }
  // Reached when no name matched or when the keys were blank: a lone diagram is then the answer,
  // while several leave the choice open.
  if (diagrams.size() == 1) return 0;
  return std::nullopt;
}

// ---- Common node constructor ----

JsonValue prepare_node_from_element(const JsonValue& element, const NodeFallbacks& fallbacks) {
  // Works on a copy of the element's attributes, so the element stays unchanged. Attributes that
  // are absent or not an object are replaced by an empty object, which lets the members below be
  // set without further checks.
  const JsonValue* old_attributes = element.find("attributes");
  JsonValue attributes = old_attributes != nullptr && old_attributes->kind() == JsonValue::Kind::Object ? *old_attributes
                                                                                                         : JsonValue::object();
  // The element's own qualified name wins over the one in its attributes, and the id is the last
  // resort. If the chosen value gives an empty text, the copied attributes keep whatever qualified
  // name they had.
  const JsonValue* qualified = json_first_present(element, {"qualifiedName"});
  if (qualified == nullptr && old_attributes != nullptr) qualified = json_first_present(*old_attributes, {"qualifiedName"});
  if (qualified == nullptr) qualified = json_first_present(element, {"id"});
  if (std::string text = stringify_optional_json_value_or(qualified, ""); !text.empty()) {
    attributes.set("qualifiedName", JsonValue::string(std::move(text)));
  }
  // Parent links at the top level of the element overwrite members of the same name in the copied
  // attributes. When the element has none, the copied ones stay.
  if (const JsonValue* parent_id = json_first_present(element, {"parentId"})) attributes.set("parentId", *parent_id);
  if (const JsonValue* parent = json_first_present(element, {"parent"})) attributes.set("parent", *parent);
  JsonValue node = JsonValue::object();
  node.reserve(7);
  // The id falls back to the name and then to the generated id of the caller. Edges are matched
  // against this final id, so callers that build a set of ids must read it from the prepared nodes
  // and not from the elements.
  const JsonValue* id_value = json_first_present(element, {"id"});
  if (id_value == nullptr) id_value = element.find("name");
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(id_value, fallbacks.id)));
  node.append_member("label", JsonValue::string(view_first_text(element, {"name", "label", "id"}, fallbacks.label)));
  // The kind comes from the fallbacks alone; a "kind" or "type" in the element is not consulted
  // here. Each builder works out the kind first and passes it in.
  node.append_member("kind", JsonValue::string(std::string(fallbacks.kind)));
  node.append_member("sourcePath", read_source_path(element));
  node.append_member("uri", read_source_path(element));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", std::move(attributes));
  return node;
}

// ---- General, browser and geometry elements ----

bool is_general_view_node(const JsonValue& element) {
  return is_element_node_kind(read_element_kind(element));
}

BrowserElementRecord build_browser_row_record(const JsonValue& element) {
  BrowserElementRecord record;
  record.id = json_member_text(element, "id");
  record.name = view_first_text(element, {"name", "qualifiedName", "id"}, "Unnamed");
  record.kind = read_element_kind(element);
  if (record.kind.empty()) record.kind = "element";
  const JsonValue* attributes = element.find("attributes");
  // The first parent id that is not blank wins: "parent_id", then "parentId", then the one in the
  // attributes. The test trims but the stored text is untrimmed. The loop variable is a copy
  // because the elements of an initializer list are const, and so it can be moved from.
  for (std::string text : {json_member_text(element, "parent_id"), json_member_text(element, "parentId"),
                           attributes == nullptr ? std::string() : json_member_text(*attributes, "parentId")}) {
    if (!view_trim(text).empty()) {
      record.parent_id = std::move(text);
      break;
    }
  }
  record.qualified_name = read_element_name(element);
  if (attributes != nullptr) {
    std::string visibility = json_member_text(*attributes, "visibility");
    // A blank visibility leaves the field at its default, so the record does not carry white space
    // as a visibility.
    if (!view_trim(visibility).empty()) record.visibility = std::move(visibility);
  }
  record.uri = read_source_path(element);
  record.range = read_source_location(element);
  return record;
}

JsonValue prepare_browser_node(JsonValue& row, std::size_t position) {
  // Changes the caller's row, and must do so before the copies below: the node's id and the id
  // inside its attributes then agree. A row without an id at position 3 becomes "browser-row-3" in
  // both places.
  if (json_member_text(row, "id").empty()) row.set("id", JsonValue::string("browser-row-" + std::to_string(position)));
  JsonValue node = JsonValue::object();
  for (std::string_view key : {"id", "label", "kind", "uri", "range"}) node.append_member(key, json_member_copy(row, key));
  node.append_member("attributes", row);
  return node;
}

JsonValue prepare_geometry_element(const JsonValue& element) {
  JsonValue out = JsonValue::object();
  append_element_row_identity(out, element, "label");
  out.append_member("uri", read_source_path(element));
  out.append_member("range", read_source_location(element));
  return out;
}

JsonValue prepare_geometry_node(const JsonValue& element, std::size_t position) {
  JsonValue node = JsonValue::object();
  // The generated id goes into the node alone. The element is const, so the copy stored under
  // "attributes" still shows the id as it was given.
  node.append_member("id", json_member_text(element, "id").empty()
                               ? JsonValue::string("geometry-node-" + std::to_string(position))
                               : json_member_copy(element, "id"));
  for (std::string_view key : {"label", "kind", "uri", "range"}) node.append_member(key, json_member_copy(element, key));
  node.append_member("attributes", element);
  return node;
}

std::optional<JsonValue> prepare_geometry_edge(const TextSet& ids, std::size_t position, const JsonValue& edge) {
  std::string source = json_member_text(edge, "source");
  std::string target = json_member_text(edge, "target");
  // The ends are compared as written, without aliases, so an edge naming a node by its label or by
  // a partial name is dropped. This check runs before the two texts are moved into the edge.
  if (!ids.contains(source) || !ids.contains(target)) return std::nullopt;
  return edge_object(stringify_optional_json_value_or(edge.find("id"), "geometry-edge-" + std::to_string(position)),
                     std::move(source), std::move(target), view_first_text(edge, {"name", "label", "type", "rel_type"}));
}

// ---- Node lists and sequence views ----

std::vector<JsonValue> prepare_listed_nodes(const JsonValue& elements, std::string_view view_kind) {
  std::vector<JsonValue> out;
  std::size_t i = 0;
  for (const JsonValue& element : json_elements(elements)) {
    // The fallback id counts from zero and the fallback label from one, so the first element can
    // become "node-0" labelled "Node 1". The counter also advances for elements that have their
    // own id, which keeps the numbers equal to list positions.
    const std::string id = "node-" + std::to_string(i);
    const std::string label = "Node " + std::to_string(i + 1);
    const std::string kind = view_first_text(element, {"type", "kind"}, view_kind);
    out.push_back(prepare_node_from_element(element, {id, label, kind}));
    ++i;
  }
  return out;
}

std::vector<JsonValue> prepare_lifeline_nodes(const JsonValue& elements) {
  std::vector<JsonValue> out;
  std::size_t i = 0;
  for (const JsonValue& element : json_elements(elements)) {
    const std::string id = "lifeline-" + std::to_string(i);
    const std::string label = "Lifeline " + std::to_string(i + 1);
    // The kind is fixed to "lifeline" whatever type the element states, unlike in
    // prepare_listed_nodes, where the element's own type comes first.
    out.push_back(prepare_node_from_element(element, {id, label, "lifeline"}));
    ++i;
  }
  return out;
}

std::vector<JsonValue> prepare_listed_edges(const JsonValue& elements) {
  std::vector<JsonValue> out;
  std::size_t i = 0;
  for (const JsonValue& element : json_elements(elements)) out.push_back(listed_edge(element, "edge-" + std::to_string(i++)));
  return out;
}

std::vector<JsonValue> prepare_message_edges(const JsonValue& elements) {
  std::vector<JsonValue> out;
  std::size_t i = 0;
  for (const JsonValue& element : json_elements(elements)) {
    JsonValue edge = listed_edge(element, "message-" + std::to_string(i++));
    JsonValue attributes = JsonValue::object();
    // Here "kind" comes before "type", while the edge's label looks at the name, the label and the
    // type. A message with both a kind and a type can therefore show one and record the other.
    attributes.append_member("messageKind", JsonValue::string(view_first_text(element, {"kind", "type"})));
    attributes.append_member("order", json_member_copy(element, "order"));
    edge.append_member("attributes", std::move(attributes));
    out.push_back(std::move(edge));
  }
  return out;
}

JsonValue prepare_node_list_view(const JsonValue& data, std::string_view view_kind, std::string_view default_title) {
  const JsonValue* node_list = json_first_present(data, {"nodes", "states"});
  const JsonValue* edge_list = json_first_present(data, {"edges", "transitions"});
  std::vector<JsonValue> nodes = prepare_listed_nodes(node_list == nullptr ? JsonValue() : *node_list, view_kind);
  std::vector<JsonValue> edges = prepare_listed_edges(edge_list == nullptr ? JsonValue() : *edge_list);
  // The lifelines and messages are read just when a sequence view has no ordinary nodes. Both
  // lists are then replaced together, because edges read from the ordinary list would refer to
  // nodes that are not there.
  if (diagram_view_kind_of(view_kind) == DiagramViewKind::SequenceView && nodes.empty()) {
    nodes = prepare_lifeline_nodes(json_member_copy(data, "lifelines"));
    edges = prepare_message_edges(json_member_copy(data, "messages"));
  }
  TextSet ids;
  // The ids must be collected before the nodes are moved into the array below. Generated ids are
  // included, so an edge may name "node-0".
  for (const JsonValue& node : nodes) ids.insert(json_member_text(node, "id"));
  JsonValue view = JsonValue::object();
  view.append_member("title", JsonValue::string(stringify_optional_json_value_or(data.find("name"), default_title)));
  view.append_member("view", JsonValue::string(std::string(view_kind)));
  JsonValue node_array = JsonValue::array();
  node_array.reserve(nodes.size());
  for (JsonValue& node : nodes) node_array.push_back(std::move(node));
  JsonValue edge_array = JsonValue::array();
  for (JsonValue& edge : edges) {
    // Edges survive only if both ends equal node ids exactly; this path resolves no aliases. The
    // order of the remaining edges is kept.
    if (ids.contains(json_member_text(edge, "source")) && ids.contains(json_member_text(edge, "target"))) {
      edge_array.push_back(std::move(edge));
    }
  }
  view.append_member("nodes", std::move(node_array));
  view.append_member("edges", std::move(edge_array));
  return view;
}

// ---- Action-flow views ----

JsonValue normalize_activity_diagram(const JsonValue& entry) {
  // Both branches of the conditional yield a temporary, so the call picks the overload taking an
  // rvalue and does not recurse into this one. The caller's entry is copied and left as it was.
  return normalize_activity_diagram(entry.kind() == JsonValue::Kind::Object ? JsonValue(entry) : JsonValue::object());
}

JsonValue normalize_activity_diagram(JsonValue&& entry) {
  JsonValue diagram = entry.kind() == JsonValue::Kind::Object ? std::move(entry) : JsonValue::object();
  // Own "nodes" stay where they are; else the "actions" (or nothing) become them.
  if (diagram.find("nodes") == nullptr) {
    const JsonValue* actions = diagram.find("actions");
    // The actions are copied before `set` runs, since adding a member may move the storage that
    // `actions` points into. The "actions" member itself stays in the diagram.
    diagram.set("nodes", actions != nullptr ? JsonValue(*actions) : JsonValue::array());
  }
  // `nodes` cannot be null, because the block above has just ensured the member. Both pointers are
  // used up before the calls to `set` below, which may invalidate them.
  const JsonValue* nodes = diagram.find("nodes");
  const JsonValue* flows = diagram.find("flows");
  // A flow needs a non-empty array, and renderable content needs non-empty nodes as well. Two
  // nodes with an empty "flows" array give false for both flags.
  const bool has_flow = flows != nullptr && flows->kind() == JsonValue::Kind::Array && flows->size() > 0;
  const bool renderable = nodes->kind() == JsonValue::Kind::Array && nodes->size() > 0 && has_flow;
  diagram.set("hasBehavioralFlow", JsonValue::boolean(has_flow));
  diagram.set("hasRenderableContent", JsonValue::boolean(renderable));
  return diagram;
}

JsonValue prepare_action_node(const JsonValue& element, std::size_t position) {
  static constexpr std::string_view kKinds[] = {"perform", "decision", "merge",   "fork",      "join",   "assign", "for-loop",
                                                "forloop", "terminate", "accept", "send", "initial", "final"};
  const std::string text = lower_ascii_letters(view_first_text(element, {"kind", "type", "action_type"}, "action"));
  std::string_view kind = "action";
  // The first entry of the table contained in the text wins, so the table order decides, not the
  // position in the text. "forLoopAction" is lowered to "forloopaction", matches "forloop" and is
  // stored as "for-loop"; a text with no match stays "action".
  for (std::string_view candidate : kKinds) {
    if (text.find(candidate) != std::string::npos) {
      kind = candidate == "forloop" ? std::string_view("for-loop") : candidate;
      break;
    }
  }
  const std::string id = "action-" + std::to_string(position);
  const std::string label = "Action " + std::to_string(position + 1);
  return prepare_node_from_element(element, {id, label, kind});
}

JsonValue prepare_decision_node(const JsonValue& element, std::size_t position) {
  const std::string id = "decision-" + std::to_string(position);
  return prepare_node_from_element(element, {id, "Decision", "decision"});
}

std::vector<JsonValue> prepare_activity_state_node(const JsonValue& states, std::span<const std::string_view> control_kinds) {
  std::vector<JsonValue> out;
  std::size_t position = 0;
  for (const JsonValue& state : json_elements(states)) {
    // The position is taken before the filter, so generated ids reflect the place in the full
    // list. If just the third state is a control state, it can become "state-2" labelled "State
    // 3".
    const std::size_t at = position++;
    const std::string kind = lower_ascii_letters(view_first_text(state, {"type", "stateType", "kind"}, "state"));
    bool control = false;
    for (std::string_view candidate : control_kinds) control |= kind.find(candidate) != std::string::npos;
    if (!control) continue;
    const std::string id = "state-" + std::to_string(at);
    const std::string label = "State " + std::to_string(at + 1);
    // The kind handed on is the whole lowered text, not the control kind it matched.
    out.push_back(prepare_node_from_element(state, {id, label, kind}));
  }
  return out;
}

std::optional<JsonValue> prepare_flow_edge(const NodeAliasIndex& aliases, const TextSet& ids, std::size_t position,
                                           const JsonValue& flow) {
  std::string source = resolved_end(flow, {"from", "source", "sourceId"}, aliases);
  std::string target = resolved_end(flow, {"to", "target", "targetId"}, aliases);
  // The ends are compared after alias resolution, so two spellings of one node count as the same
  // and the flow is dropped. prepare_transition_edge keeps such loops.
  if (source == target || !ends_known(ids, source, target)) return std::nullopt;
  // The type stands in for a missing guard, and the "guard" attribute below then holds that type.
  // `condition` is kept apart because any condition text makes the flow conditional whatever its
  // kind.
  const std::string kind_or_guard = view_first_text(flow, {"guard", "type"});
  const std::string condition = json_member_text(flow, "condition");
  const EdgeKind named = edge_kind_of(lower_ascii_letters(kind_or_guard));
  const bool succession = named == EdgeKind::First || named == EdgeKind::Succession || named == EdgeKind::SuccessionFlow;
  const bool streaming = named == EdgeKind::Flow;
  // A guard that names a flow kind makes no flow conditional.
  const bool exempt = named == EdgeKind::Flow || named == EdgeKind::Bind || named == EdgeKind::First ||
                      named == EdgeKind::Perform || named == EdgeKind::Succession;
  const bool conditional = !condition.empty() || (!kind_or_guard.empty() && !exempt);
  JsonValue attributes = JsonValue::object();
  attributes.reserve(6);
  if (!kind_or_guard.empty()) attributes.append_member("guard", JsonValue::string(kind_or_guard));
  if (!condition.empty()) attributes.append_member("condition", JsonValue::string(condition));
  attributes.append_member("succession", JsonValue::boolean(succession));
  attributes.append_member("streamingFlow", JsonValue::boolean(streaming));
  // Succession and streaming test the same `named` value against different kinds, so they cannot
  // both be true and the order of this choice loses nothing.
  attributes.append_member("flowKind",
                           JsonValue::string(succession ? "succession" : streaming ? "streaming" : "other"));
  attributes.append_member("conditional", JsonValue::boolean(conditional));
  JsonValue edge = edge_object(stringify_optional_json_value_or(flow.find("id"), "flow-" + std::to_string(position)),
                               std::move(source), std::move(target),
                               view_first_text(flow, {"name", "label", "condition", "guard"}));
  edge.append_member("attributes", std::move(attributes));
  return edge;
}

// ---- Grid views ----

JsonValue prepare_grid_row_record(const JsonValue& element) {
  // Counts the entries of an array held inside the element's attributes; a missing or non-array
  // member counts as 0. Attributes holding a "parts" array of two entries and nothing else give a
  // part count of 2 and zero for the other two.
  const auto count = [&](std::string_view key) -> std::uint64_t {
    const JsonValue* attributes = element.find("attributes");
    const JsonValue* list = attributes == nullptr ? nullptr : attributes->find(key);
    return list != nullptr && list->kind() == JsonValue::Kind::Array ? list->size() : 0;
  };
  JsonValue row = JsonValue::object();
  append_element_row_identity(row, element, "name");
  row.append_member("attributeCount", JsonValue::unsigned_number(count("attributes")));
  row.append_member("partCount", JsonValue::unsigned_number(count("parts")));
  row.append_member("portCount", JsonValue::unsigned_number(count("ports")));
  // The row carries this text for the columns that normalize_grid_column gives the key
  // "unsupportedRendering", so the two names must stay equal. Supported columns read the row's
  // "name" in the same way.
  row.append_member("unsupportedRendering", JsonValue::string("Unsupported rendering"));
  row.append_member("uri", read_source_path(element));
  row.append_member("range", read_source_location(element));
  return row;
}

JsonValue prepare_grid_row_node(const JsonValue& row, std::size_t position) {
  JsonValue node = JsonValue::object();
  node.append_member("id", json_member_text(row, "id").empty() ? JsonValue::string("grid-row-" + std::to_string(position))
                                                               : json_member_copy(row, "id"));
  node.append_member("label", json_member_copy(row, "name"));
  for (std::string_view key : {"kind", "uri", "range"}) node.append_member(key, json_member_copy(row, key));
  node.append_member("attributes", row);
  return node;
}

JsonValue prepare_grid_column_definition(const JsonValue& column_view) {
  std::string rendering = json_member_text(column_view, "renderingType");
  // Exact and case-sensitive comparison, made before `rendering` is moved into the definition
  // below.
  const bool supported = rendering == "asTextualNotation";
  JsonValue definition = JsonValue::object();
  definition.append_member("label", JsonValue::string(stringify_optional_json_value_or(column_view.find("label"), "Column")));
  definition.append_member("renderingType", JsonValue::string(std::move(rendering)));
  definition.append_member("supported", JsonValue::boolean(supported));
  return definition;
}

JsonValue normalize_grid_column(const JsonValue& definition) {
  // Reads the flag set by prepare_grid_column_definition; anything but true gives the unsupported
  // key and status.
  const bool supported = json_member_is_true(definition, "supported");
  JsonValue column = JsonValue::object();
  column.append_member("key", JsonValue::string(supported ? "name" : "unsupportedRendering"));
  column.append_member("label", json_member_copy(definition, "label"));
  column.append_member("renderingType", json_member_copy(definition, "renderingType"));
  column.append_member("notationStatus", JsonValue::string(supported ? "normative" : "unsupported"));
  return column;
}

// ---- State-transition views ----

JsonValue prepare_state_node(const JsonValue& state, std::size_t position) {
  const JsonValue* element_value = state.find("element");
  // The static value gives the reference below something lasting to bind to when the state has no
  // element object, so the rest of the function needs no null checks on it.
  static const JsonValue kNoElement;
  const JsonValue& element =
      element_value != nullptr && element_value->kind() == JsonValue::Kind::Object ? *element_value : kNoElement;
  // The merge starts from the element's members and lets the state's members overwrite them. For
  // the members set one by one further down, the preference is then stated anew.
  JsonValue merged = element.kind() == JsonValue::Kind::Object ? element : JsonValue::object();
  if (state.kind() == JsonValue::Kind::Object) {
    for (std::size_t i = 0; i < state.size(); ++i) merged.set(state.key_at(i), state.at(i));
  }
  struct Candidate {
    const JsonValue* object;
    std::string_view key;
  };
  // Null counts as absent here, which repairs the overlay above: a state with a null "name" over
  // an element named "Idle" leaves null in `merged`, and the lookup then puts "Idle" back. When no
  // candidate has a value the result is null.
  const auto first_of = [](std::initializer_list<Candidate> candidates) {
    for (const Candidate& candidate : candidates) {
      const JsonValue* value = candidate.object->find(candidate.key);
      if (value != nullptr && !value->is_null()) return *value;
    }
    return JsonValue::null();
  };
  const JsonValue* s = &state;
  const JsonValue* el = &element;
  merged.set("id", first_of({{s, "id"}, {el, "id"}}));
  merged.set("name", first_of({{s, "name"}, {el, "name"}}));
  // For the range and the uri the element comes first, whereas for the id, the name and the
  // behaviours the state does. The source path is consulted after both uris.
  merged.set("range", first_of({{el, "range"}, {s, "range"}}));
  merged.set("uri", first_of({{el, "uri"}, {s, "uri"}, {el, "sourcePath"}, {s, "sourcePath"}}));
  merged.set("qualifiedName", first_of({{s, "qualifiedName"}, {el, "qualifiedName"}, {s, "id"}}));
  merged.set("entry", first_of({{s, "entry"}, {el, "entry"}}));
  merged.set("do", first_of({{s, "do"}, {el, "do"}}));
  merged.set("exit", first_of({{s, "exit"}, {el, "exit"}}));
  merged.set("parentId", first_of({{s, "parentId"}, {s, "parent_id"}, {el, "parentId"}}));
  merged.set("regionId", first_of({{s, "regionId"}, {s, "region_id"}, {el, "regionId"}}));

  // The kind is read from the state and the element, not from `merged`. The first word of the list
  // below found in the text wins, so "CompositeState" gives "composite", and a text with none of
  // them gives "state".
  const std::string text = lower_ascii_letters(stringify_json_value_or(first_of({{s, "kind"}, {s, "type"}, {el, "type"}}), "state"));
  std::string_view kind = "state";
  for (std::string_view candidate : {"initial", "terminate", "final", "composite"}) {
    if (text.find(candidate) != std::string::npos) {
      kind = candidate;
      break;
    }
  }
  const std::string id = "state-" + std::to_string(position);
  JsonValue node = prepare_node_from_element(merged, {id, "State", kind});
  const std::string behaviours[4] = {json_member_text(merged, "entry"), json_member_text(merged, "do"),
                                     json_member_text(merged, "exit"), json_member_text(merged, "regionId")};
  static constexpr std::string_view kBehaviourKeys[4] = {"entry", "do", "exit", "regionId"};
  // prepare_node_from_element does not carry these four members from the top level into the
  // attributes, so they are added afterwards as text. With all four empty the node's attributes
  // are left untouched.
  if (!behaviours[0].empty() || !behaviours[1].empty() || !behaviours[2].empty() || !behaviours[3].empty()) {
    const JsonValue* old = node.find("attributes");
    JsonValue attributes = old != nullptr && old->kind() == JsonValue::Kind::Object ? *old : JsonValue::object();
    for (std::size_t i = 0; i < 4; ++i) {
      if (!behaviours[i].empty()) attributes.set(kBehaviourKeys[i], JsonValue::string(behaviours[i]));
    }
    node.set("attributes", std::move(attributes));
  }
  return node;
}

std::optional<JsonValue> prepare_transition_edge(const NodeAliasIndex& aliases, const TextSet& ids, std::size_t position,
                                                 const JsonValue& transition) {
  std::string source = resolved_end(transition, {"source", "sourceName", "from"}, aliases);
  std::string target = resolved_end(transition, {"target", "targetName", "to"}, aliases);
  if (!ends_known(ids, source, target)) return std::nullopt;
  const JsonValue* loop = transition.find("selfLoop");
  // A boolean "selfLoop" is believed as given, even against the ends. Otherwise the resolved ids
  // are compared, so two aliases of one state make a loop.
  const bool self_loop = loop != nullptr && loop->kind() == JsonValue::Kind::Bool ? loop->as_bool() : source == target;
  const auto trimmed = [&](std::string_view key) {
    return std::string(view_trim(json_member_text(transition, key)));
  };
  std::vector<std::string> parts;
  // The parts are joined in this fixed order: guard "x > 0" with effect "log" gives "[x > 0] /
  // log", and accept "Start" alone gives "accept Start". The transition's own label is used when
  // there are no parts, and the trigger does not appear in the text.
  if (std::string guard = trimmed("guard"); !guard.empty()) parts.push_back("[" + guard + "]");
  if (std::string effect = trimmed("effect"); !effect.empty()) parts.push_back(std::move(effect));
  if (std::string accept = trimmed("accept"); !accept.empty()) parts.push_back("accept " + accept);
  if (std::string send = trimmed("send"); !send.empty()) parts.push_back("send " + send);
  std::string label;
  for (std::size_t i = 0; i < parts.size(); ++i) label += (i == 0 ? "" : " / ") + parts[i];
  if (parts.empty()) label = trimmed("label");
  JsonValue attributes = JsonValue::object();
  attributes.append_member("selfLoop", JsonValue::boolean(self_loop));
  attributes.append_member("relationType", JsonValue::string("transition"));
  for (std::string_view key : {"trigger", "guard", "effect", "accept", "send"}) {
    // These are the members as given, untrimmed and in their original form, unlike the texts used
    // in the label.
    attributes.append_member(key, json_member_copy(transition, key));
  }
  JsonValue edge = edge_object(stringify_optional_json_value_or(transition.find("id"), "transition-" + std::to_string(position)),
                               std::move(source), std::move(target), std::move(label));
  edge.append_member("attributes", std::move(attributes));
  return edge;
}

bool is_state_graph_node(const JsonValue& node) {
  // "type" is preferred to "element_type", and containing "state" is enough, so "StateUsage"
  // qualifies.
  return lower_ascii_letters(view_first_text(node, {"type", "element_type"})).find("state") != std::string::npos;
}

std::optional<JsonValue> prepare_graph_transition_edge(const TextSet& ids, std::size_t position, const JsonValue& edge) {
  std::string source = json_member_text(edge, "source");
  std::string target = json_member_text(edge, "target");
  if (!ids.contains(source) || !ids.contains(target)) return std::nullopt;
  // The id is generated from the position even when the edge has its own, and no attributes are
  // added. The ends must equal known ids as written, without the alias lookup that
  // prepare_transition_edge makes.
  return edge_object("transition-" + std::to_string(position), std::move(source), std::move(target),
                     view_first_text(edge, {"name", "type", "rel_type"}));
}

}  // namespace velmar::diagram
