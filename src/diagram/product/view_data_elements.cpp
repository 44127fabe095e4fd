// The readers of view data's elements (model-graph elements an editor
// sends), the browser rows of both roads, and the prepared view of a
// canonical interconnection scene an editor's view data carries.

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/product/view_data_pieces.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/interconnection_scene.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Returns a copy, so the result outlives `object`. A missing member and a member that is
// explicitly null both come out as null, and callers cannot tell them apart.
JsonValue member_or_null(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value == nullptr ? JsonValue::null() : *value;
}

// Empty text stands for "nothing given" here, so it becomes JSON null and not an empty string.
JsonValue text_or_null(std::string text) { return text.empty() ? JsonValue::null() : JsonValue::string(std::move(text)); }


// The comparison key for kinds: blanks are cut from both ends on the view, without copying, then
// only A-Z are lowered. " Part Def\n" gives "part def"; inner blanks and bytes outside ASCII stay
// as they are, whatever the locale.
std::string trimmed_ascii_lower_kind(std::string_view kind) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!kind.empty() && blank(kind.front())) kind.remove_prefix(1);
  while (!kind.empty() && blank(kind.back())) kind.remove_suffix(1);
  std::string key(kind);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

// ---- Readers ----

JsonValue read_source_location(const JsonValue& element) {
  // A value that is no object has no members to look up, so it is answered with null before `find`
  // is tried.
  if (element.kind() != JsonValue::Kind::Object) return JsonValue::null();
  return member_or_null(element, "range");
}

// The element's own keys outrank those in its attributes. Once one of them is found its text is
// returned, even if that text is empty, and the attributes are not consulted. With no key in
// either place the kind is empty, which callers use to put in their own default.
std::string read_element_kind(const JsonValue& element) {
  if (const JsonValue* kind = json_first_present(element, {"type", "element_type", "element_kind"})) {
    return stringify_json_value_or(*kind, "");
  }
  if (const JsonValue* attributes = element.find("attributes")) {
    if (const JsonValue* kind = json_first_present(*attributes, {"element_type", "element_kind", "elementKind"})) {
      return stringify_json_value_or(*kind, "");
    }
  }
  return {};
}

// "uri" comes first and the path keys are fallbacks, so an element that carries only a path still
// gets a location; null means none of the three gave any text.
JsonValue read_source_path(const JsonValue& element) {
  return text_or_null(stringify_optional_json_value_or(json_first_present(element, {"uri", "sourcePath", "source_path"}), ""));
}

// The order of the tests matters, because a kind can match more than one. "part def ref" contains
// " def" but ends in " ref", so it is a reference usage; "Part Def" and "part_def" are
// definitions. Whatever matches no test, an empty kind included, is a "usage".
std::string classify_notation_role(std::string_view kind) {
  const std::string key = trimmed_ascii_lower_kind(kind);
  // The separator before "ref" is required so that a word merely ending in those letters, such as
  // "href", does not count as a reference.
  if (key == "ref" || key.ends_with("-ref") || key.ends_with(" ref")) return "reference-usage";
  if (key.find(" def") != std::string::npos || key.find("_def") != std::string::npos ||
      key.find("definition") != std::string::npos) {
    return "definition";
  }
  // An exact match on the whole key: "library package" does not become a namespace here but falls
  // through to "usage".
  if (key == "package") return "namespace";
  return "usage";
}

// A blank kind is answered with false before `is_package_kind` is asked. The trimmed key serves
// only for that test; the kind is passed on as it was given.
bool is_package_element_kind(std::string_view kind) {
  return !trimmed_ascii_lower_kind(kind).empty() && is_package_kind(kind);
}

// ---- General-view and state nodes ----

JsonValue prepare_element_node(const JsonValue& element) {
  // The attributes are copied before the computed keys are set, so the caller's element stays
  // unchanged. Attributes that are missing or not an object are replaced by an empty object, which
  // gives the three computed keys a place in every case.
  const JsonValue* old_attributes = element.find("attributes");
  JsonValue attributes = old_attributes != nullptr && old_attributes->kind() == JsonValue::Kind::Object ? *old_attributes
                                                                                                         : JsonValue::object();
  // The element's own qualified name wins over the one in its attributes; with neither, the
  // attribute is still written, as empty text.
  const JsonValue* qualified = json_first_present(element, {"qualifiedName"});
  if (qualified == nullptr && old_attributes != nullptr) qualified = json_first_present(*old_attributes, {"qualifiedName"});
  attributes.set("qualifiedName", JsonValue::string(stringify_optional_json_value_or(qualified, "")));
  const std::string kind = read_element_kind(element);
  attributes.set("isPackage", JsonValue::boolean(is_package_element_kind(kind)));
  // The role is taken from the element's own "type" or "element_type" alone, while `kind` may also
  // come from the attributes. An element typed only in its attributes therefore shows that kind
  // but has the role "usage".
  attributes.set("notationRole", JsonValue::string(classify_notation_role(
                                     stringify_optional_json_value_or(json_first_present(element, {"type", "element_type"}), ""))));

  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(element.find("id"), "")));
  node.append_member("label", JsonValue::string(stringify_optional_json_value_or(
                                  json_first_present(element, {"name", "qualifiedName", "id"}), "Unnamed")));
  node.append_member("kind", JsonValue::string(kind.empty() ? std::string("Element") : kind));
  // Unlike "uri" below, this member does not look at the "uri" key. An element with only a "uri"
  // gets a null "sourcePath", and one with only a "sourcePath" gets the same text in both members.
  node.append_member("sourcePath", text_or_null(stringify_optional_json_value_or(
                                       json_first_present(element, {"sourcePath", "source_path"}), "")));
  node.append_member("uri", read_source_path(element));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", std::move(attributes));
  return node;
}

// Lighter than the general element node: the attributes are passed through as they are, or null if
// missing, with no computed keys added, and an untyped element gets the kind "state".
JsonValue prepare_state_node(const JsonValue& element) {
  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(element.find("id"), "")));
  node.append_member("label",
                     JsonValue::string(stringify_optional_json_value_or(json_first_present(element, {"name", "id"}), "State")));
  node.append_member("kind", JsonValue::string(stringify_optional_json_value_or(
                                 json_first_present(element, {"type", "element_type"}), "state")));
  node.append_member("sourcePath", text_or_null(stringify_optional_json_value_or(element.find("sourcePath"), "")));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", member_or_null(element, "attributes"));
  return node;
}

// ---- Browser rows ----

JsonValue prepare_browser_row(const BrowserElementRecord& record, std::uint64_t depth, bool has_children) {
  JsonValue row = JsonValue::object();
  row.append_member("id", JsonValue::string(record.id));
  row.append_member("label", JsonValue::string(record.name));
  row.append_member("kind", JsonValue::string(record.kind));
  row.append_member("parentId", JsonValue::string(record.parent_id));
  row.append_member("qualifiedName", JsonValue::string(record.qualified_name));
  row.append_member("depth", JsonValue::unsigned_number(depth));
  row.append_member("hasChildren", JsonValue::boolean(has_children));
  row.append_member("uri", record.uri);
  row.append_member("range", record.range);
  // Visibility is left out of the row when the record has none, whereas the other members are
  // written for every row. Readers must test for the key itself and not for null.
  if (record.visibility) row.append_member("visibility", JsonValue::string(*record.visibility));
  return row;
}

// The order, depth and child flag are all decided by `browser_row_places`; a record that gets no
// place there has no row, and one that gets two places has two.
std::vector<JsonValue> order_browser_rows(const std::vector<BrowserElementRecord>& records, const std::vector<std::string>& roots) {
  std::vector<JsonValue> rows;
  for (const BrowserRowPlace& place : browser_row_places(records, roots)) {
    rows.push_back(prepare_browser_row(records[place.record], place.depth, place.has_children));
  }
  return rows;
}

// Turns flat records into tree order. With records A, B (parent A), C (parent B) and D (parent A),
// the places are A at depth 0, B at 1, C at 2 and D at 1. The maps are keyed by views into the
// records' own strings, so `records` must not change while this runs.
std::vector<BrowserRowPlace> browser_row_places(const std::vector<BrowserElementRecord>& records,
                                                const std::vector<std::string>& roots) {
  // A record by its id (of equal ids the later), and each parent's
  // children in record order.
  std::unordered_map<std::string_view, std::size_t> by_id;
  for (std::size_t i = 0; i < records.size(); ++i) by_id[records[i].id] = i;
  std::unordered_map<std::string_view, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& parent = records[i].parent_id;
    // A parent id that names no record is not filed under any parent; without roots such a record
    // becomes a start below, so it is shown at the top level and not lost.
    if (!parent.empty() && by_id.contains(parent)) children[parent].push_back(i);
  }
  std::vector<std::size_t> starts;
  // Given roots are used in the caller's order and unknown ids are skipped; if all are unknown the
  // result is empty, with no fallback to the parentless records. A root that also lies below
  // another root appears twice, once in that tree and once at depth 0.
  if (!roots.empty()) {
    for (const std::string& root : roots) {
      if (const auto found = by_id.find(root); found != by_id.end()) starts.push_back(found->second);
    }
  } else {
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Two records that name each other as parent both have a known parent, so neither is a
      // start, and without roots they get no rows.
      if (records[i].parent_id.empty() || !by_id.contains(records[i].parent_id)) starts.push_back(i);
    }
  }
  // `children_of` returns a reference, so records without children need an empty list that
  // outlives the lambda's call.
  static const std::vector<std::size_t> no_children;
  const auto children_of = [&](std::size_t record) -> const std::vector<std::size_t>& {
    const auto found = children.find(records[record].id);
    return found == children.end() ? no_children : found->second;
  };

  // Depth-first pre-order with an explicit stack of (record, next child);
  // the ids on the current path are not entered again.
  std::vector<BrowserRowPlace> rows;
  struct Frame {
    std::size_t record;
    std::size_t next;
  };
  std::vector<Frame> stack;
  // Keyed by id and not by position, because records of equal id share one child list. If records
  // 0 and 1 both have the id X and record 1 has the parent X, entering 0 offers 1 as a child, and
  // the id already on the path stops the descent.
  std::unordered_map<std::string_view, std::size_t> on_path;
  const auto enter = [&](std::size_t record) {
    // The stack size before the push is the number of open ancestors, hence the depth: 0 for a
    // start. The child flag looks only at the list, so a record that is its own parent is flagged
    // although its child is never entered.
    rows.push_back({record, stack.size(), !children_of(record).empty()});
    stack.push_back({record, 0});
    ++on_path[records[record].id];
  };
  for (const std::size_t start : starts) {
    enter(start);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const std::vector<std::size_t>& list = children_of(top.record);
      if (top.next == list.size()) {
        const auto path = on_path.find(records[top.record].id);
        // The entry must be erased at zero and not merely counted down, since the check below asks
        // whether the key is present. Leaving the path lets the same id be entered again under
        // another branch or start.
        if (--path->second == 0) on_path.erase(path);
        stack.pop_back();
        continue;
      }
      // The child is copied out and `next` is advanced before `enter`, whose push may reallocate
      // the stack and leave `top` dangling. `list` refers to the child map, not to the stack, so
      // the push does not touch it.
      const std::size_t child = list[top.next++];
      if (!on_path.contains(records[child].id)) enter(child);
    }
  }
  return rows;
}

// ---- Canonical interconnection scenes ----

namespace {

// The prepared node of one scene part record with the ports `ports` names
// (positions in the scene's port list, in order).
JsonValue prepare_scene_part_node(const JsonValue& part, const JsonElements& scene_ports, const std::vector<std::size_t>* ports) {
  // Names and details are filled together, so entry i of "ports" and entry i of "portDetails"
  // describe the same port. A null `ports` means the part owns none and leaves both arrays empty.
  JsonValue details = JsonValue::array();
  JsonValue names = JsonValue::array();
  if (ports != nullptr) {
    for (const std::size_t at : *ports) {
      JsonValue detail = prepare_interconnection_port(scene_ports[at]);
      // The name is copied out before the next line moves `detail` away.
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
  // A role given by the scene is kept only if it is a string; otherwise it is derived from "kind".
  // The node's own "kind" below comes from "displayKind", so the two can rest on different texts.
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
  // Only a real boolean true counts; the string "true", a number or a missing member gives false.
  out.append_member("conjugated", JsonValue::boolean(conjugated.kind() == JsonValue::Kind::Bool && conjugated.as_bool()));
  out.append_member("semanticId", json_member_or_null(port, "semanticId"));
  // A port with no multiplicity text is shown with one, "[1]".
  out.append_member("multiplicity", JsonValue::string(multiplicity.empty() ? std::string("[1]") : std::move(multiplicity)));
  out.append_member("portType", json_member_or_null(port, "typeName"));
  // Only "west" and "east" map to a side. Any other hint gives null here, while the raw hint is
  // still kept in the attributes.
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
  // The smallest id in text order is chosen, so the result does not depend on the order of
  // "rootIds". Text order is not numeric order: of "n:2" and "n:10" it picks "n:10".
  if (!candidates.empty()) selected = *std::min_element(candidates.begin(), candidates.end());

  const JsonElements parts = json_elements(scene.find("nodes"));
  const JsonElements ports = json_elements(scene.find("ports"));
  // An id is in scope if it equals the selected root or continues it after a dot: for "a.b",
  // "a.b.c" is in and "a.bc" is out. The length test must come before the index. The lambda
  // dereferences `selected`, so callers have to check first that there is one.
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
  // Containers are filtered only when the root matches at least one part; otherwise the root's id
  // says nothing about these parts and all containers stay. Parts themselves are never filtered,
  // only counted.
  const bool filter_containers = selected && scoped_parts > 0;

  // The ports of each owner text, in port-list order, grouped once.
  std::unordered_map<std::string, std::vector<std::size_t>> ports_by_owner;
  // Ports keep their list order within each owner. A port whose owner matches no part's id is not
  // shown on any node.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    ports_by_owner[stringify_optional_json_value_or(ports[i].find("ownerNodeId"), "")].push_back(i);
  }
  JsonValue nodes = JsonValue::array();
  for (const JsonValue& part : parts) {
    const auto owned = ports_by_owner.find(stringify_optional_json_value_or(part.find("id"), ""));
    // The pointer into the map stays valid because this loop only looks owners up and never
    // inserts.
    nodes.push_back(prepare_scene_part_node(part, ports, owned == ports_by_owner.end() ? nullptr : &owned->second));
  }
  for (const JsonValue& container : json_elements(scene.find("containers"))) {
    std::string id = stringify_optional_json_value_or(container.find("id"), "");
    // Parts take precedence, and of containers with equal ids the first one is kept, so a
    // container never adds a second node under an id already written.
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
    // The id is moved only now, after its last use. Adding it to `known` both blocks later
    // duplicates and lets the edge preparation below see containers as well as parts, which is why
    // edges come last.
    known.insert(std::move(id));
  }
  JsonValue edges = JsonValue::array();
  for (JsonValue& edge : prepare_scene_edges(json_member_or_null(scene, "edges"), known)) {
    edges.push_back(std::move(edge));
  }

  std::string title = stringify_optional_json_value_or(view_record.find("name"), "");
  // The scene's own view name comes first; the name selected in the input is the fallback, and the
  // fixed title is used when that is missing too.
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


namespace {

// Parts, ports, buses and roots are all numbered through this one function, so a reference such as
// "ownerNodeId" matches the "id" of its target as plain text: index 7 is "n:7" in both places.
std::string scene_node_id(std::uint64_t index) { return "n:" + std::to_string(index); }

JsonValue optional_json_text(const std::optional<std::string>& text) {
  return text ? JsonValue::string(*text) : JsonValue::null();
}

// {"uri", "range"} of a scene record: a missing range is null.
void append_scene_location(JsonValue& record, const PreparedLocation& location) {
  // Both members are dereferenced without a check, so `prepared_location_json` has to write "uri"
  // and "range" for every location. `written` is a local value, so its members can be moved out.
  JsonValue written = prepared_location_json(location);
  record.append_member("uri", std::move(*written.find("uri")));
  JsonValue& range = *written.find("range");
  record.append_member("range", range.size() == 0 ? JsonValue::null() : std::move(range));
}

}  // namespace

// Writes the scene under the same member names that `prepare_interconnection_scene_view` reads,
// such as "nodes", "ports" and "view"; a renamed member must be changed on both sides. The scene
// must belong to `product`, because its connectors refer to that product's edges by position.
JsonValue interconnection_scene_json(const InterconnectionScene& scene, const DiagramProduct& product) {
  const std::vector<DiagramEdge>& edges = product.projection.edges;
  JsonValue scene_nodes = JsonValue::array();
  for (const ScenePart& part : scene.parts) {
    JsonValue record = JsonValue::object();
    record.append_member("id", JsonValue::string(scene_node_id(part.index)));
    record.append_member("semanticId", JsonValue::string(part.semantic));
    record.append_member("qualifiedName", JsonValue::string(part.semantic));
    record.append_member("name", JsonValue::string(part.name));
    record.append_member("kind", JsonValue::string(part.kind));
    record.append_member("displayKind", JsonValue::string(part.display_kind));
    // The enumerator's value is the index into the name table, so the order of the roles and the
    // order of the names must agree.
    record.append_member("notationRole", JsonValue::string(std::string(notation_role_names()[static_cast<std::size_t>(part.role)])));
    record.append_member("typeName", optional_json_text(part.type_name));
    record.append_member("parentId", part.container ? JsonValue::string(scene_node_id(*part.container)) : JsonValue::null());
    append_scene_location(record, part.location);
    scene_nodes.push_back(std::move(record));
  }
  JsonValue scene_ports = JsonValue::array();
  for (const ScenePort& port : scene.ports) {
    JsonValue record = JsonValue::object();
    record.append_member("id", JsonValue::string(scene_node_id(port.index)));
    record.append_member("semanticId", JsonValue::string(port.semantic));
    record.append_member("ownerNodeId", JsonValue::string(scene_node_id(port.carrier)));
    record.append_member("busPortId", port.bus ? JsonValue::string(scene_node_id(*port.bus)) : JsonValue::null());
    record.append_member("name", JsonValue::string(port.name));
    record.append_member("typeName", optional_json_text(port.type_name));
    record.append_member("direction", optional_json_text(port.direction));
    record.append_member("conjugated", JsonValue::boolean(port.conjugated));
    record.append_member("sideHint", JsonValue::string(""));
    append_scene_location(record, port.location);
    scene_ports.push_back(std::move(record));
  }
  JsonValue connectors = JsonValue::array();
  for (const SceneConnector& connector : scene.connectors) {
    JsonValue record = JsonValue::object();
    // `connector.edge` is a position in the projection's edge list and is used unchecked on the
    // next line, so it must be below the list's size. Position 4 gives the id "e:4".
    record.append_member("id", JsonValue::string("e:" + std::to_string(connector.edge)));
    record.append_member("kind", JsonValue::string(edges[connector.edge].kind));
    // For a flow the label is also written as the item type; for other connectors the item type is
    // null and only "label" carries the text.
    record.append_member("itemType", connector.flow ? optional_json_text(connector.label) : JsonValue::null());
    record.append_member("label", optional_json_text(connector.label));
    record.append_member("sourcePortId", JsonValue::string(connector.source.port));
    record.append_member("targetPortId", JsonValue::string(connector.target.port));
    record.append_member("sourceNodeId", JsonValue::string(connector.source.node));
    record.append_member("targetNodeId", JsonValue::string(connector.target.node));
    connectors.push_back(std::move(record));
  }
  JsonValue root_ids = JsonValue::array();
  // Roots keep the scene's order here; a reader that picks one must not assume they are sorted.
  for (const std::uint64_t root : scene.roots) root_ids.push_back(JsonValue::string(scene_node_id(root)));
  const std::string& title = product.selected_view.name;
  JsonValue view_record = JsonValue::object();
  view_record.append_member("id", JsonValue::string(title));
  view_record.append_member("name", JsonValue::string(title));
  view_record.append_member("type", JsonValue::string("InterconnectionView"));
  view_record.append_member("rootIds", std::move(root_ids));
  JsonValue out = JsonValue::object();
  out.append_member("schemaVersion", JsonValue::unsigned_number(2));
  out.append_member("view", std::move(view_record));
  out.append_member("nodes", std::move(scene_nodes));
  out.append_member("ports", std::move(scene_ports));
  out.append_member("edges", std::move(connectors));
  out.append_member("containers", JsonValue::array());
  out.append_member("diagnostics", JsonValue::array());
  return out;
}

}  // namespace velmar::diagram
