/*
 * Reads drawing data out of loosely typed JSON into plain containers for the layout code. The
 * small helpers at the top absorb wrong shapes: a non-object has no members and a non-array has
 * length zero, so malformed input yields fewer results or fallback text. The functions below build
 * on them, and those with an `out` parameter add to it without clearing it, so one container can
 * gather results over several calls.
 */
#include "velmar/diagram/layout/drawing_readers.hpp"

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/drawing_lists.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Checks the kind before the lookup, so callers can pass a value of whatever kind and need only
// test the result for null.
const JsonValue* reader_member(const JsonValue& object, std::string_view key) {
  return object.kind() == JsonValue::Kind::Object ? object.find(key) : nullptr;
}

std::string reader_text(const JsonValue& object, std::string_view key, std::string_view fallback = "") {
  return stringify_optional_json_value_or(reader_member(object, key), fallback);
}

// Also serves as the guard for `at(i)`: loops bounded by it never index into a value that is not
// an array.
std::size_t list_size(const JsonValue& value) { return value.kind() == JsonValue::Kind::Array ? value.size() : 0; }

const JsonValue* reader_attribute(const JsonValue& object, std::string_view key) {
  const JsonValue* attributes = reader_member(object, "attributes");
  return attributes != nullptr ? reader_member(*attributes, key) : nullptr;
}

}  // namespace

void read_grid_columns(const JsonValue& columns, std::vector<GridColumn>& out) {
  out.reserve(out.size() + list_size(columns));
  for (std::size_t i = 0; i < list_size(columns); ++i) {
    const JsonValue& column = columns.at(i);
    out.push_back({reader_text(column, "key", "name"), reader_text(column, "label", "Column"),
                   reader_text(column, "notationStatus"), 220.0});
  }
}

// Entries with an empty id are dropped, so positions in the result can differ from those in the
// input. Order and repeated ids are kept.
std::vector<std::pair<std::string, std::string>> read_matrix_axis_entries(const JsonValue& entries) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < list_size(entries); ++i) {
    std::string id = reader_text(entries.at(i), "id");
    if (id.empty()) continue;
    out.emplace_back(std::move(id), reader_text(entries.at(i), "label"));
  }
  return out;
}

std::vector<std::string> matrix_cell_label_texts(const JsonValue& cells) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list_size(cells); ++i) {
    const JsonValue& cell = cells.at(i);
    if (!matrix_cell_marked(cell)) continue;
    const JsonValue* labels = reader_member(cell, "labels");
    // The choice rests on the length of the list, not on its texts: labels [""] with kind "x"
    // yield nothing, while labels [] with kind "x" yield "x".
    if (labels != nullptr && list_size(*labels) != 0) {
      for (std::size_t k = 0; k < labels->size(); ++k) {
        std::string text = stringify_json_value_or(labels->at(k), "");
        if (!text.empty()) out.push_back(std::move(text));
      }
    } else if (std::string kind = reader_text(cell, "kind"); !kind.empty()) {
      out.push_back(std::move(kind));
    }
  }
  return out;
}

void collect_bus_port_links(const JsonValue& nodes, BusPortLinkSet& out) {
  for (std::size_t i = 0; i < list_size(nodes); ++i) {
    const JsonValue& node = nodes.at(i);
    const std::string node_id = reader_text(node, "id");
    const JsonValue* details = reader_attribute(node, "portDetails");
    // The null test must stay ahead of `list_size(*details)`, since a node may have no such
    // attribute.
    for (std::size_t k = 0; details != nullptr && k < list_size(*details); ++k) {
      if (std::optional<BusPortLink> link = port_detail_bus_link(node_id, details->at(k))) out.insert(std::move(*link));
    }
  }
}

void collect_bus_port_names(const JsonValue& nodes, std::set<std::string>& out) {
  for (std::size_t i = 0; i < list_size(nodes); ++i) {
    const JsonValue* bus = reader_attribute(nodes.at(i), "busPortId");
    // Only the kind is tested, so an empty string still counts, while a JSON null or number does
    // not.
    if (bus != nullptr && bus->kind() == JsonValue::Kind::String) out.insert(reader_text(nodes.at(i), "name"));
  }
}

// Ids that fail a test are left out of the map rather than given a state, so a lookup that finds
// nothing means the node has no disclosure state.
std::map<std::string, std::string> container_disclosure_states(const std::set<std::string>& candidates,
                                                               const std::set<std::string>& eligible,
                                                               const PreparedNodeById& nodes,
                                                               const std::set<std::string>& expanded) {
  std::map<std::string, std::string> out;
  for (const std::string& id : candidates) {  // ascending byte order
    if (eligible.count(id) == 0) continue;
    if (container_nesting_depth(nodes.size(), nodes, id) == 0) continue;
    const auto found = nodes.find(id);
    if (found == nodes.end()) continue;
    const JsonValue* synthetic = reader_attribute(*found->second, "isSyntheticContainer");
    // Only a real JSON true excludes the node; the text "true" or the number 1 does not.
    if (synthetic != nullptr && synthetic->kind() == JsonValue::Kind::Bool && synthetic->as_bool()) continue;
    out.emplace(id, expanded.count(id) != 0 ? "expanded" : "collapsed");
  }
  return out;
}

void collect_known_container_ids(const JsonValue& nodes, const std::set<std::string>& known, std::set<std::string>& out) {
  for (std::size_t i = 0; i < list_size(nodes); ++i) {
    const std::string text = stringify_optional_json_value_or(reader_attribute(nodes.at(i), "containerId"), "");
    const std::string container(common::trim_unicode_white_space(text));
    // Matching is done on the trimmed text, so " pkg1 " counts as "pkg1", and it is the trimmed
    // form that is stored.
    if (known.count(container) != 0) out.insert(container);
  }
}

void region_records(const JsonValue& elements, std::size_t first_index, std::vector<JsonValue>& out) {
  for (std::size_t k = 0; k < list_size(elements); ++k) {
    // Numbering continues from `first_index`, which keeps generated ids distinct when several
    // lists fill one `out`. With `first_index` 2, the first element falls back to id "region-2"
    // and name "region 3", as ids count from zero and names from one.
    const std::size_t i = first_index + k;
    const JsonValue& element = elements.at(k);
    JsonValue record = JsonValue::object();
    record.append_member("id", JsonValue::string(reader_text(element, "id", "region-" + std::to_string(i))));
    record.append_member("name", JsonValue::string(reader_text(element, "name", "region " + std::to_string(i + 1))));
    out.push_back(std::move(record));
  }
}

// Looks at one index per call. Passing the result back in as `found` with the next index makes the
// first hit stick, even if it is an empty string.
std::optional<std::string> first_qualified_name(std::optional<std::string> found, const JsonValue& nodes,
                                                std::size_t index) {
  if (found) return found;
  if (index >= list_size(nodes)) return std::nullopt;
  const JsonValue* name = reader_member(nodes.at(index), "qualifiedName");
  if (name == nullptr || name->kind() != JsonValue::Kind::String) return std::nullopt;
  return name->as_string();
}

}  // namespace velmar::diagram
