// `prepare_view_data`: the prepared view of view data. Passes a view the client
// already prepared through, reads the view kind and prepares each kind:
// general (also every unknown kind), action-flow, interconnection (the
// canonical scene, or a diagnostic view without one), sequence, browser and
// geometry views.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/diagram/product/view_data_pieces.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Accepts a null pointer, so the result of find can be tested directly.
bool is_kind(const JsonValue* value, JsonValue::Kind kind) { return value != nullptr && value->kind() == kind; }

// `generalViewGraph` when it is an object, else `graph` (null when missing).
const JsonValue& view_graph(const JsonValue& data) {
  // The result is a reference, not a copy, so callers may use it only while data is alive.
  const JsonValue* general = data.find("generalViewGraph");
  if (is_kind(general, JsonValue::Kind::Object)) return *general;
  return json_member_or_null(data, "graph");
}

// Takes the vector by value and moves its elements out. Callers that pass it with std::move must
// read sizes, ids and names from it beforehand.
JsonValue json_array_of(std::vector<JsonValue> values) {
  JsonValue array = JsonValue::array();
  array.reserve(values.size());
  for (JsonValue& value : values) array.push_back(std::move(value));
  return array;
}

std::string view_title(const JsonValue& data, std::string_view fallback) {
  return stringify_optional_json_value_or(data.find("selectedViewName"), fallback);
}

// A missing value or one that is not an array counts as zero, so callers need no test of their
// own.
std::size_t array_size_of(const JsonValue* value) {
  return is_kind(value, JsonValue::Kind::Array) ? value->size() : 0;
}

// Accepts a scene only if it is an object with a numeric schemaVersion of at least 2. A version of
// 1, a version given as text such as "2", or none at all leads to an empty view whose meta carries
// one error; the general graph is not used as a substitute.
JsonValue prepare_interconnection_view(const JsonValue& data) {
  const JsonValue* scene = data.find("interconnectionScene");
  if (is_kind(scene, JsonValue::Kind::Object)) {
    const JsonValue* version = scene->find("schemaVersion");
    if (version != nullptr && version->is_number() && version->as_double() >= 2.0) {
      return prepare_interconnection_scene_view(*scene, data);
    }
  }
  JsonValue diagnostic = JsonValue::object();
  diagnostic.append_member("severity", JsonValue::string("error"));
  diagnostic.append_member("code", JsonValue::string("missing_interconnection_scene"));
  diagnostic.append_member("message",
                           JsonValue::string("Interconnection view requires interconnectionScene from the language server."));
  JsonValue diagnostics = JsonValue::array();
  diagnostics.push_back(std::move(diagnostic));
  JsonValue meta = JsonValue::object();
  meta.append_member("diagnostics", std::move(diagnostics));
  JsonValue view =
      view_shell(view_title(data, "Interconnection View"), "interconnection-view", JsonValue::array(), JsonValue::array());
  view.append_member("meta", std::move(meta));
  return view;
}

// Picks a diagram in three steps: the one select_diagram finds for the selected name or view, else
// the first in the list, else none.
JsonValue prepare_sequence_view(const JsonValue& data) {
  const JsonValue& diagrams = json_member_or_null(data, "sequenceDiagrams");
  std::optional<JsonValue> chosen = select_diagram(diagrams, json_member_text(data, "selectedViewName"),
                                                   json_member_text(data, "selectedView"));
  if (!chosen && diagrams.kind() == JsonValue::Kind::Array && diagrams.size() > 0) chosen = diagrams.at(0);
  // Without a diagram the result is a general view of the graph member. It still repeats the view
  // text of data, because prepare_general_view reads that text itself.
  if (!chosen) return prepare_general_view(json_member_or_null(data, "graph"), data);
  JsonValue view = prepare_node_list_view(*chosen, "sequence-view", "Sequence View");
  // The node list view and the name are taken while the diagram is whole, since it is moved into
  // meta just below. The saved name then serves both selectedDiagramName and parentContext.
  const std::string name = json_member_text(*chosen, "name");
  JsonValue meta = JsonValue::object();
  meta.append_member("selectedDiagramName", JsonValue::string(name));
  meta.append_member("sequenceDiagram", std::move(*chosen));
  meta.append_member("parentContext", JsonValue::string(name));
  view.append_member("meta", std::move(meta));
  return view;
}

// Works in three stages: graph nodes become records, records become ordered rows, and rows become
// nodes. The rows also go into meta, so both lists have the same order and length.
JsonValue prepare_browser_view(const JsonValue& data) {
  const JsonValue& graph = view_graph(data);
  std::vector<BrowserElementRecord> records;
  for (const JsonValue& element : json_elements(graph.find("nodes"))) records.push_back(build_browser_row_record(element));
  const JsonValue& hints = json_member_or_null(data, "projectionHints");
  // Only the exact text "hierarchy" selects the tree order; any other or missing value gives the
  // flat list sorted by qualified name.
  const bool hierarchical = json_member_text(hints, "browserLayout") == "hierarchy";
  std::vector<JsonValue> rows;
  if (hierarchical) {
    std::vector<std::string> roots;
    for (const JsonValue& root : json_elements(hints.find("treeRoots"))) {
      std::string text = stringify_json_value_or(root, "");
      // Roots that yield no text are dropped here, so order_browser_rows never receives an empty
      // root.
      if (!text.empty()) roots.push_back(std::move(text));
    }
    rows = order_browser_rows(records, roots);
  } else {
    // Sorts indexes, which leaves the records in place. The comparison is by bytes, so "Zeta"
    // comes before "alpha", and the stable sort keeps records with equal names in graph order.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return records[a].qualified_name < records[b].qualified_name;
    });
    rows.reserve(order.size());
    for (std::size_t i : order) rows.push_back(prepare_browser_row(records[i], 0, false));
  }
  JsonValue nodes = JsonValue::array();
  nodes.reserve(rows.size());
  // Has to run before the rows are moved into meta.
  for (std::size_t i = 0; i < rows.size(); ++i) nodes.push_back(prepare_browser_node(rows[i], i));
  JsonValue meta = JsonValue::object();
  meta.append_member("rows", json_array_of(std::move(rows)));
  meta.append_member("hierarchyLayout", JsonValue::boolean(hierarchical));
  // A flat list is marked provisional, a hierarchy is not; the two flags are always opposites.
  meta.append_member("provisional", JsonValue::boolean(!hierarchical));
  JsonValue view = view_shell(view_title(data, "Browser View"), "browser-view", std::move(nodes), JsonValue::array());
  view.append_member("meta", std::move(meta));
  return view;
}

// Nodes and edges are both derived from the prepared elements: the ids are read from these, not
// from the raw graph nodes, and edges are checked against that set.
JsonValue prepare_geometry_view(const JsonValue& data) {
  const JsonValue& graph = view_graph(data);
  std::vector<JsonValue> elements;
  for (const JsonValue& element : json_elements(graph.find("nodes"))) elements.push_back(prepare_geometry_element(element));
  TextSet ids;
  for (const JsonValue& element : elements) ids.insert(json_member_text(element, "id"));
  JsonValue nodes = JsonValue::array();
  nodes.reserve(elements.size());
  // Nodes are made from the elements first, since the elements themselves are moved into meta
  // later.
  for (std::size_t i = 0; i < elements.size(); ++i) nodes.push_back(prepare_geometry_node(elements[i], i));
  JsonValue edges = JsonValue::array();
  std::size_t position = 0;
  for (const JsonValue& edge : json_elements(graph.find("edges"))) {
    if (auto prepared = prepare_geometry_edge(ids, position, edge)) edges.push_back(std::move(*prepared));
    // Advances for edges that give no result too, so a position always means the place in the
    // input list.
    ++position;
  }
  const JsonValue& hints = json_member_or_null(data, "projectionHints");
  JsonValue meta = JsonValue::object();
  meta.append_member("elements", json_array_of(std::move(elements)));
  meta.append_member("geometryMode", JsonValue::string(stringify_optional_json_value_or(hints.find("geometryMode"), "2d")));
  meta.append_member("geometryProjection",
                     JsonValue::string(stringify_optional_json_value_or(hints.find("geometryProjection"), "orthographic")));
  // Set to true whatever the input holds, unlike in the browser and grid views, where it depends
  // on the data.
  meta.append_member("provisional", JsonValue::boolean(true));
  JsonValue view = view_shell(view_title(data, "Geometry View"), "geometry-view", std::move(nodes), std::move(edges));
  view.append_member("meta", std::move(meta));
  return view;
}

}  // namespace

// Filters the graph nodes, keeps the edges between the remaining ones and groups these nodes by
// top-level package. The sequence view falls back to this function as well, which is why the graph
// is passed separately from data.
JsonValue prepare_general_view(const JsonValue& graph, const JsonValue& data) {
  TextSet ids;
  std::vector<JsonValue> nodes;
  for (const JsonValue& element : json_elements(graph.find("nodes"))) {
    if (!is_general_view_node(element)) continue;
    // Only accepted nodes enter the set, so an edge to a node that was filtered out is dropped
    // with it.
    ids.insert(json_member_text(element, "id"));
    nodes.push_back(prepare_element_node(element));
  }
  std::vector<JsonValue> edges = prepare_view_edges(json_member_or_null(graph, "edges"), ids);
  std::vector<std::string> packages;
  std::unordered_map<std::string, std::vector<std::string>> members;
  for (const JsonValue& node : nodes) {
    std::string id = json_member_text(node, "id");
    std::string qualified;
    if (const JsonValue* attributes = node.find("attributes")) qualified = json_member_text(*attributes, "qualifiedName");
    // A node without a qualified name is grouped by its id, which helps only if the id itself
    // contains "::".
    if (qualified.empty()) qualified = id;
    // The package is the text before the first "::". For "Vehicles::Engine::Piston" the position
    // is 8 and the package "Vehicles". Names without a separator, or starting with one, belong to
    // no group.
    const std::size_t at = qualified.find("::");
    if (at == std::string::npos || at == 0) continue;
    std::string package = qualified.substr(0, at);
    // The key is passed as an lvalue and copied, so package can still be moved into the list
    // below. That list records the order of first appearance, which the unordered map does not
    // keep.
    auto [entry, fresh] = members.try_emplace(package);
    if (fresh) packages.push_back(std::move(package));
    entry->second.push_back(std::move(id));
  }
  JsonValue view = view_shell(view_title(data, "SysML View"), stringify_optional_json_value_or(data.find("view"), "general-view"),
                              json_array_of(std::move(nodes)), json_array_of(std::move(edges)));
  // With one package or none the view has no meta member at all, so readers must allow for its
  // absence.
  if (packages.size() >= 2) {
    JsonValue meta = JsonValue::object();
    meta.append_member("packageContainerGroups", json_array_of(build_package_container_groups(std::move(packages), members)));
    view.append_member("meta", std::move(meta));
  }
  return view;
}

// Builds a table from the graph nodes: sorted rows, optional column definitions and, for the
// relationship matrix, one cell per pair of row ids. The rows end up in meta as cells and also
// become the nodes of the view; the view itself has no edges.
JsonValue prepare_grid_view(const JsonValue& data) {
  const JsonValue& graph = view_graph(data);
  const JsonValue& hints = json_member_or_null(data, "projectionHints");
  const bool matrix = json_member_text(hints, "gridSubtype") == "relationship_matrix";
  std::vector<JsonValue> rows;
  for (const JsonValue& element : json_elements(graph.find("nodes"))) rows.push_back(prepare_grid_row_record(element));
  if (rows.size() >= 2) {
    // Each qualified name is read once, not at every comparison. The stored index leads back to
    // the row, and the stable sort leaves rows with equal names in graph order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(json_member_text(rows[i], "qualifiedName"), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<JsonValue> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in keys, so no row is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
    rows = std::move(sorted);
  }
  std::vector<std::string> row_ids;
  for (const JsonValue& row : rows) {
    // Rows without an id stay in the table but get no line or column in the matrix, so row_ids can
    // be shorter than rows.
    if (std::string id = json_member_text(row, "id"); !id.empty()) row_ids.push_back(std::move(id));
  }
  JsonValue matrix_cells = JsonValue::array();
  if (matrix) {
    // Ids may repeat: every position of one id shares the first position's
    // slot. Relationships are keyed by the two slots, so the n * n cells are
    // one lookup each with no text formatted per cell, and ids holding "::"
    // cannot run into each other as a joined text key would.
    std::unordered_map<std::string_view, std::uint64_t> slot_of;
    std::vector<std::uint64_t> slots(row_ids.size());
    // For row ids [A, B, A] the slots are [0, 1, 0]. The map keys are views into the strings of
    // row_ids, so that vector must not change while slot_of is in use.
    for (std::size_t i = 0; i < row_ids.size(); ++i) slots[i] = slot_of.try_emplace(row_ids[i], i).first->second;
    const std::uint64_t width = row_ids.size();
    std::unordered_map<std::uint64_t, std::vector<std::string>> relationships;
    for (const JsonValue& edge : json_elements(graph.find("edges"))) {
      const std::string source = json_member_text(edge, "source");
      const std::string target = json_member_text(edge, "target");
      if (source.empty() || target.empty()) continue;
      std::string label = stringify_optional_json_value_or(json_first_present(edge, {"name", "label", "type", "rel_type"}), "");
      // A relationship without any label text is left out and does not make its cell count as
      // present.
      if (label.empty()) continue;
      const auto s = slot_of.find(source);
      const auto t = slot_of.find(target);
      if (s == slot_of.end() || t == slot_of.end()) continue;
      // With a width of 3, an edge from slot 1 to slot 0 gets key 1 * 3 + 0 = 3. Slots are always
      // below the width, so two different pairs cannot share a key. Parallel edges add their
      // labels to one list in edge order.
      relationships[s->second * width + t->second].push_back(std::move(label));
    }
    // The cell count is the square of the id count, so 100 ids give 10,000 cells, empty ones
    // included.
    matrix_cells.reserve(row_ids.size() * row_ids.size());
    for (std::size_t r = 0; r < row_ids.size(); ++r) {
      for (std::size_t c = 0; c < row_ids.size(); ++c) {
        JsonValue labels = JsonValue::array();
        if (!relationships.empty()) {
          // Uses the slots and not r and c, so repeated ids show the same labels. With slots [0,
          // 1, 0], the cells (1, 0) and (1, 2) both look up key 3.
          if (const auto found = relationships.find(slots[r] * width + slots[c]); found != relationships.end()) {
            for (const std::string& label : found->second) labels.push_back(JsonValue::string(label));
          }
        }
        JsonValue cell = JsonValue::object();
        cell.append_member("source", JsonValue::string(row_ids[r]));
        cell.append_member("target", JsonValue::string(row_ids[c]));
        // The size is read before labels is moved into the cell on the next step; the other way
        // round it would come from a moved-from value.
        cell.append_member("present", JsonValue::boolean(labels.size() > 0));
        cell.append_member("labels", std::move(labels));
        matrix_cells.push_back(std::move(cell));
      }
    }
  }
  std::vector<JsonValue> definitions;
  for (const JsonValue& column : json_elements(hints.find("columnViews"))) {
    definitions.push_back(prepare_grid_column_definition(column));
  }
  bool provisional = false;
  for (const JsonValue& definition : definitions) {
    const JsonValue* supported = definition.find("supported");
    // One definition whose supported member is not exactly true makes the whole view provisional.
    // Without any definitions it stays false.
    provisional |= supported == nullptr || supported->kind() != JsonValue::Kind::Bool || !supported->as_bool();
  }
  JsonValue nodes = JsonValue::array();
  nodes.reserve(rows.size());
  // Reads the sorted rows before they are moved into meta as cells.
  for (std::size_t i = 0; i < rows.size(); ++i) nodes.push_back(prepare_grid_row_node(rows[i], i));
  JsonValue ids = JsonValue::array();
  // Without the matrix the id lists and matrixCells are still written, as empty arrays.
  if (matrix) {
    for (const std::string& id : row_ids) ids.push_back(JsonValue::string(id));
  }
  JsonValue meta = JsonValue::object();
  meta.append_member("cells", json_array_of(std::move(rows)));
  meta.append_member("relationshipMatrix", JsonValue::boolean(matrix));
  // Copied here and moved on the next line: lines and columns use the same ids in the same order.
  meta.append_member("matrixRowIds", ids);
  meta.append_member("matrixColIds", std::move(ids));
  meta.append_member("matrixCells", std::move(matrix_cells));
  meta.append_member("provisional", JsonValue::boolean(provisional));
  // The columns member is left out when no definitions were given, instead of being written as an
  // empty array.
  if (!definitions.empty()) {
    JsonValue columns = JsonValue::array();
    for (const JsonValue& definition : definitions) columns.push_back(normalize_grid_column(definition));
    meta.append_member("columns", std::move(columns));
  }
  JsonValue view = view_shell(view_title(data, "Grid View"), "grid-view", std::move(nodes), JsonValue::array());
  view.append_member("meta", std::move(meta));
  return view;
}

// Has two paths. With a state machine, nodes and edges come from its states and transitions, and
// composite states get their regions. Without one, the general graph is searched for state nodes,
// and an initial state may be added.
JsonValue prepare_state_transition_view(const JsonValue& data) {
  const JsonValue* machines = data.find("stateMachines");
  // An empty stateMachines array counts as missing, so stateDiagrams is tried next. If that is not
  // an array either, the graph path further down takes over.
  if (!is_kind(machines, JsonValue::Kind::Array) || machines->size() == 0) {
    const JsonValue* diagrams = data.find("stateDiagrams");
    machines = is_kind(diagrams, JsonValue::Kind::Array) ? diagrams : nullptr;
  }
  if (machines != nullptr && machines->size() > 0) {
    std::optional<JsonValue> chosen = select_diagram(*machines, json_member_text(data, "selectedViewName"),
                                                     json_member_text(data, "selectedView"));
    // A local copy that must stay whole until meta takes it: region pointers, the title and the
    // ids are all read from it before then.
    JsonValue machine = chosen ? std::move(*chosen) : machines->at(0);
    std::vector<JsonValue> nodes;
    std::size_t position = 0;
    for (const JsonValue& state : json_elements(machine.find("states"))) nodes.push_back(prepare_state_node(state, position++));
    JsonGrouping regions;
    const JsonValue* region_list = machine.find("regions");
    // An explicit region list wins. Only when it is missing or empty are regions derived from the
    // regionId of the nodes.
    if (is_kind(region_list, JsonValue::Kind::Array) && region_list->size() > 0) {
      for (const JsonValue& region : json_elements(region_list)) {
        std::string key = stringify_optional_json_value_or(json_first_present(region, {"parentId", "parent_id"}), "");
        // Stores a pointer into machine, which is not changed until attach_composite_regions has
        // finished. Regions without a parent id are skipped.
        if (!key.empty()) regions[std::move(key)].push_back(&region);
      }
      attach_composite_regions(nodes, regions);
    } else {
      // The members are read before any node changes: copies.
      std::vector<JsonValue> members;
      members.reserve(nodes.size());
      std::vector<std::string> keys;
      for (const JsonValue& node : nodes) {
        const JsonValue* attributes = node.find("attributes");
        std::string key = attributes == nullptr ? std::string() : json_member_text(*attributes, "regionId");
        if (key.empty()) continue;
        // members and keys grow together, so members[i] always belongs to keys[i].
        members.push_back(node);
        keys.push_back(std::move(key));
      }
      // Pointers are taken only once members has stopped growing, so none can be left dangling by
      // a reallocation.
      for (std::size_t i = 0; i < members.size(); ++i) regions[keys[i]].push_back(&members[i]);
      attach_composite_regions_from_nodes(nodes, regions);
    }
    TextSet ids;
    for (const JsonValue& node : nodes) ids.insert(json_member_text(node, "id"));
    // The index and the id set cover the finished nodes, and both are handed to
    // prepare_transition_edge for each transition.
    const NodeAliasIndex aliases = build_node_alias_index(nodes);
    JsonValue edges = JsonValue::array();
    position = 0;
    for (const JsonValue& transition : json_elements(machine.find("transitions"))) {
      // Transitions without a result are left out, but the position still advances, so it stays
      // the index in the transitions list.
      if (auto edge = prepare_transition_edge(aliases, ids, position, transition)) edges.push_back(std::move(*edge));
      ++position;
    }
    // The title comes from the name of the machine, then from the selected view name, then from
    // the fixed text. The pointer may lead into machine, so it is used before machine is moved.
    const JsonValue* name = json_first_present(machine, {"name"});
    if (name == nullptr) name = data.find("selectedViewName");
    JsonValue view = view_shell(stringify_optional_json_value_or(name, "State Transition View"), "state-transition-view",
                                json_array_of(std::move(nodes)), std::move(edges));
    // Copied because machine is moved into meta before parentContext is written.
    const std::string machine_name = json_member_text(machine, "name");
    JsonValue meta = JsonValue::object();
    meta.append_member("selectedDiagramId", JsonValue::string(json_member_text(machine, "id")));
    meta.append_member("selectedDiagramName", JsonValue::string(machine_name));
    meta.append_member("layoutDirection",
                       JsonValue::string(stringify_optional_json_value_or(data.find("stateLayoutDirection"), "auto")));
    meta.append_member("stateMachine", std::move(machine));
    meta.append_member("parentContext", JsonValue::string(machine_name));
    view.append_member("meta", std::move(meta));
    return view;
  }

  // Reads only the graph member here; generalViewGraph is not considered, unlike in the grid view.
  const JsonValue& graph = json_member_or_null(data, "graph");
  TextSet ids;
  JsonValue nodes = JsonValue::array();
  for (const JsonValue& node : json_elements(graph.find("nodes"))) {
    if (!is_state_graph_node(node)) continue;
    ids.insert(json_member_text(node, "id"));
    nodes.push_back(prepare_state_node(node));
  }
  JsonValue edges = JsonValue::array();
  std::size_t position = 0;
  for (const JsonValue& edge : json_elements(graph.find("edges"))) {
    if (auto prepared = prepare_graph_transition_edge(ids, position, edge)) edges.push_back(std::move(*prepared));
    ++position;
  }
  const JsonValue* synthesize = data.find("synthesizeInitialState");
  // The initial state is added only for a JSON true; a missing member or the text "true" leaves it
  // off.
  const bool wanted = is_kind(synthesize, JsonValue::Kind::Bool) && synthesize->as_bool();
  bool has_initial = false;
  for (const JsonValue& node : json_elements(nodes)) {
    std::string kind = json_member_text(node, "kind");
    std::string label = json_member_text(node, "label");
    // Lowercases ASCII letters only, so the result does not depend on the locale.
    for (char& c : kind) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (char& c : label) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // The kind may contain the word, but the label must match it in full: kind "InitialState"
    // counts as an initial state, while label "Initial step" alone does not.
    if (kind.find("initial") != std::string::npos || label == "initial") {
      has_initial = true;
      break;
    }
  }
  // An empty node list gets no initial state, as there would be no first node to lead to.
  const bool synthetic = wanted && !has_initial && nodes.size() > 0;
  if (synthetic) {
    JsonValue initial = JsonValue::object();
    initial.append_member("id", JsonValue::string("__synthetic_initial__"));
    initial.append_member("label", JsonValue::string("Initial"));
    initial.append_member("kind", JsonValue::string("initial"));
    JsonValue attributes = JsonValue::object();
    attributes.append_member("synthetic", JsonValue::boolean(true));
    initial.append_member("attributes", std::move(attributes));
    JsonValue transition = JsonValue::object();
    transition.append_member("id", JsonValue::string("transition-synthetic-initial"));
    transition.append_member("source", JsonValue::string("__synthetic_initial__"));
    const JsonValue* first_id = nodes.at(0).find("id");
    // The id is copied while the old array is still whole. The target is the first state in graph
    // order, so this has to happen before the nodes are moved behind the new one.
    transition.append_member("target", first_id == nullptr ? JsonValue::null() : *first_id);
    transition.append_member("label", JsonValue::string("initial"));
    JsonValue front_nodes = JsonValue::array();
    front_nodes.push_back(std::move(initial));
    // The array is rebuilt to put the new node in front; the same is done for the edges below, and
    // the old entries keep their order.
    for (std::size_t i = 0; i < nodes.size(); ++i) front_nodes.push_back(std::move(nodes.at(i)));
    nodes = std::move(front_nodes);
    JsonValue front_edges = JsonValue::array();
    front_edges.push_back(std::move(transition));
    for (std::size_t i = 0; i < edges.size(); ++i) front_edges.push_back(std::move(edges.at(i)));
    edges = std::move(front_edges);
  }
  JsonValue view = view_shell(view_title(data, "State Transition View"), "state-transition-view", std::move(nodes), std::move(edges));
  JsonValue meta = JsonValue::object();
  // Written in both cases, so readers can tell a synthetic initial state from one in the graph.
  meta.append_member("syntheticInitial", JsonValue::boolean(synthetic));
  view.append_member("meta", std::move(meta));
  return view;
}

// Ranks diagrams by size, with a node worth ten edges: 3 nodes and 2 edges give 32, more than 2
// nodes and 11 edges with 31. One list per group is counted, the one json_first_present returns,
// not their sum.
std::uint64_t view_size_score(const JsonValue& diagram) {
  if (diagram.kind() != JsonValue::Kind::Object) return 0;
  return 10 * array_size_of(json_first_present(diagram, {"nodes", "actions", "steps"})) +
         array_size_of(json_first_present(diagram, {"edges", "flows", "transitions"}));
}

// Normalises the activity diagrams, chooses one, gathers its actions, decisions and states into
// one raw list, filters that by kind and then resolves the flows against the nodes that are left.
JsonValue prepare_action_flow_view(const JsonValue& data) {
  static constexpr std::string_view kFlowKinds[] = {"action", "perform", "assign", "for-loop",  "decision", "merge", "fork",
                                                    "join",   "initial", "final",  "terminate", "accept",   "send"};
  // The same kinds as kFlowKinds except "action" and "perform". This list is used for the states,
  // the longer one for the final filter.
  static constexpr std::string_view kControlKinds[] = {"initial", "final",    "decision",  "merge",  "fork", "join",
                                                       "assign",  "for-loop", "terminate", "accept", "send"};
  JsonValue diagrams = JsonValue::array();
  for (const JsonValue& entry : json_elements(data.find("activityDiagrams"))) diagrams.push_back(normalize_activity_diagram(entry));
  // Asks for a position, not a copy, so that the chosen diagram can be moved out of the array.
  std::optional<std::size_t> position_chosen = select_diagram_position(diagrams, json_member_text(data, "selectedViewName"),
                                                                       json_member_text(data, "selectedView"));
  if (!position_chosen && diagrams.size() > 0) {
    std::size_t best = 0;
    std::uint64_t best_score = view_size_score(diagrams.at(0));
    for (std::size_t i = 1; i < diagrams.size(); ++i) {
      const std::uint64_t score = view_size_score(diagrams.at(i));
      // The strict comparison lets the earlier diagram win a tie: scores of 20, 32 and 32 choose
      // index 1.
      if (score > best_score) {
        best = i;
        best_score = score;
      }
    }
    position_chosen = best;
  }
  // The chosen diagram is moved out: the others are not read again.
  std::optional<JsonValue> chosen;
  if (position_chosen) chosen = std::move(diagrams.at(*position_chosen));
  // Stands in when there is no diagram, so the steps below need no special case and produce an
  // empty view.
  const JsonValue empty = JsonValue::object();
  const JsonValue& diagram = chosen ? *chosen : empty;

  std::vector<JsonValue> raw;
  std::size_t position = 0;
  for (const JsonValue& action : json_elements(json_first_present(diagram, {"nodes", "actions", "steps"}))) {
    raw.push_back(prepare_action_node(action, position++));
  }
  // Decisions are numbered from 0 again, separately from the actions.
  position = 0;
  for (const JsonValue& decision : json_elements(diagram.find("decisions"))) raw.push_back(prepare_decision_node(decision, position++));
  for (JsonValue& state : prepare_activity_state_node(json_member_or_null(diagram, "states"), kControlKinds)) {
    raw.push_back(std::move(state));
  }

  std::vector<JsonValue> nodes;
  for (JsonValue& node : raw) {
    const JsonValue* attributes = node.find("attributes");
    const JsonValue* lane = attributes == nullptr ? nullptr : json_first_present(*attributes, {"swimLane", "swim_lane"});
    if (std::string text = stringify_optional_json_value_or(lane, ""); !text.empty()) {
      // Brings both spellings, swimLane and swim_lane, to the first one, as text. The lane list
      // further down reads only swimLane and relies on this. The node has attributes here, since
      // the lane text was found in them.
      node.find("attributes")->set("swimLane", JsonValue::string(std::move(text)));
    }
    const std::string kind = json_member_text(node, "kind");
    // The kind must match an entry exactly, case included; other nodes are dropped together with
    // their ids.
    if (std::find(std::begin(kFlowKinds), std::end(kFlowKinds), kind) != std::end(kFlowKinds)) nodes.push_back(std::move(node));
  }
  TextSet ids;
  // Collected after the filter, so neither the set nor the alias index knows the dropped nodes.
  for (const JsonValue& node : nodes) ids.insert(json_member_text(node, "id"));
  const NodeAliasIndex aliases = build_node_alias_index(nodes);
  JsonValue edges = JsonValue::array();
  position = 0;
  for (const JsonValue& flow : json_elements(json_first_present(diagram, {"flows", "edges", "transitions"}))) {
    if (auto edge = prepare_flow_edge(aliases, ids, position, flow)) edges.push_back(std::move(*edge));
    ++position;
  }
  TextSet seen;
  JsonValue lanes = JsonValue::array();
  for (const JsonValue& node : nodes) {
    std::string lane;
    if (const JsonValue* attributes = node.find("attributes")) lane = json_member_text(*attributes, "swimLane");
    // Lists each lane once, in order of first use: "Driver", "Car", "Driver" gives two lanes. The
    // set takes its copy before the text is moved.
    if (!lane.empty() && seen.insert(lane).second) lanes.push_back(JsonValue::string(std::move(lane)));
  }

  // Both counts are taken before the vectors are moved into the view. They cover what is left
  // after filtering, not the size of the input diagram.
  const std::size_t node_count = nodes.size();
  const std::size_t edge_count = edges.size();
  const JsonValue* name = json_first_present(diagram, {"name"});
  if (name == nullptr) name = data.find("selectedViewName");
  JsonValue view = view_shell(stringify_optional_json_value_or(name, "Action Flow View"), "action-flow-view",
                              json_array_of(std::move(nodes)), std::move(edges));
  JsonValue meta = JsonValue::object();
  meta.append_member("selectedDiagramId", JsonValue::string(json_member_text(diagram, "id")));
  meta.append_member("nodeCount", JsonValue::unsigned_number(node_count));
  meta.append_member("edgeCount", JsonValue::unsigned_number(edge_count));
  meta.append_member("layoutDirection",
                     JsonValue::string(stringify_optional_json_value_or(data.find("activityLayoutDirection"), "vertical")));
  meta.append_member("activityDiagram", chosen ? std::move(*chosen) : JsonValue::null());
  meta.append_member("parentContext", JsonValue::string(json_member_text(diagram, "name")));
  meta.append_member("swimLanes", std::move(lanes));
  view.append_member("meta", std::move(meta));
  return view;
}

// prepare_view does the work on JSON values; read_view_data then turns the finished view into the
// typed record.
PreparedViewRecord prepare_view_data(const JsonValue& data) { return read_view_data(prepare_view(data)); }

// Tries the payload as a product first. Only the status NotAProduct leads to view preparation;
// with any other status view_data keeps its default value and the caller has to go by the product
// status.
ViewPayload read_view_payload(const JsonValue& payload) {
  ViewPayload out;
  out.product = read_product_payload(payload);
  if (out.product.status == ProductPayload::Status::NotAProduct) out.view_data = prepare_view_data(payload);
  return out;
}

// Entry point of the preparation: returns a ready view if there is one, else chooses a function by
// the view kind. The input is never changed.
JsonValue prepare_view(const JsonValue& data) {
  if (const JsonValue* prepared = data.find("preparedView"); is_kind(prepared, JsonValue::Kind::Object)) {
    // A prepared view needs a text view and arrays for nodes and edges. If one of them is missing
    // or of another kind, the view is prepared anew from data. The contents of the arrays are not
    // examined, and the view is returned as a copy.
    if (is_kind(prepared->find("view"), JsonValue::Kind::String) && is_kind(prepared->find("nodes"), JsonValue::Kind::Array) &&
        is_kind(prepared->find("edges"), JsonValue::Kind::Array)) {
      return *prepared;
    }
  }
  const std::string text =
      stringify_optional_json_value_or(data.find("view"), diagram_view_kind_text(DiagramViewKind::GeneralView));
  // Text that names no known kind gives an empty optional. That equals none of the kinds tested
  // below, so control reaches the general view on the last line.
  const std::optional<DiagramViewKind> kind = diagram_view_kind_of(text);
  if (kind == DiagramViewKind::GridView) return prepare_grid_view(data);
  if (kind == DiagramViewKind::StateTransitionView) {
    // The machine list is always an array for the preparation.
    JsonValue normalised = data;
    const JsonValue* machines = data.find("stateMachines");
    // A value that is not an array becomes an empty one, which makes the state view go on to
    // stateDiagrams or the graph. The change is made on a copy, since data is const.
    normalised.set("stateMachines", is_kind(machines, JsonValue::Kind::Array) ? *machines : JsonValue::array());
    return prepare_state_transition_view(normalised);
  }
  if (kind == DiagramViewKind::ActionFlowView) return prepare_action_flow_view(data);
  if (kind == DiagramViewKind::InterconnectionView) return prepare_interconnection_view(data);
  if (kind == DiagramViewKind::SequenceView) return prepare_sequence_view(data);
  if (kind == DiagramViewKind::BrowserView) return prepare_browser_view(data);
  if (kind == DiagramViewKind::GeometryView) return prepare_geometry_view(data);
  return prepare_general_view(view_graph(data), data);
}

}  // namespace velmar::diagram
