/*
 * Turns loosely typed JSON view metadata into the plain structs that the diagram views use.
 * read_catalog_meta is the entry point: it picks a branch by view kind and fills that part of
 * CatalogViewMeta, leaving the others at their defaults. The readers build on small helpers that
 * accept several spellings of a key and answer wrong-typed or missing members with a fallback
 * instead of an error. Nothing here keeps state between calls, but some helpers return views and
 * pointers into the JSON they were given, so that JSON must outlive them.
 */
#include "velmar/diagram/view/catalog_meta.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/diagram/view/drawing_lists.hpp"

namespace velmar::diagram {

namespace {

using common::JsonValue;

// Orders beyond this give rows too far down to draw as finite numbers.
constexpr double LARGEST_ORDER = 1e300;

// The order of the keys is their priority, and presence alone decides: a key that is there with a
// null value still wins over later keys. The returned pointer borrows from the record. A record
// that is not an object counts as having no members.
const JsonValue* first_present(const JsonValue& record, std::initializer_list<std::string_view> keys) {
  if (record.kind() != JsonValue::Kind::Object) return nullptr;
  for (std::string_view key : keys) {
    if (const JsonValue* value = record.find(key)) return value;
  }
  return nullptr;
}

std::string first_text(const JsonValue& record, std::initializer_list<std::string_view> keys) {
  return stringify_optional_json_value_or(first_present(record, keys), "");
}

// Unlike first_text, this keeps a missing member apart from one whose text is empty: the first
// gives nullopt, the second an engaged empty string.
std::optional<std::string> present_text(const JsonValue& record, std::initializer_list<std::string_view> keys) {
  const JsonValue* value = first_present(record, keys);
  if (value == nullptr) return std::nullopt;
  return stringify_json_value_or(*value, "");
}

std::string_view string_or_empty(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::String ? std::string_view(value->as_string())
                                                                      : std::string_view();
}

// The size test must come before at(0), since an empty array has no first element to point to. The
// span treats the elements as one contiguous block and borrows them from the array.
std::span<const JsonValue> array_items(const JsonValue* value) {
  if (value == nullptr || value->kind() != JsonValue::Kind::Array || value->size() == 0) return {};
  return {&value->at(0), value->size()};
}

const JsonValue* member_of(const JsonValue& value, std::string_view key) {
  return value.kind() == JsonValue::Kind::Object ? value.find(key) : nullptr;
}

// The member when it is a non-empty array.
const JsonValue* nonempty_array(const JsonValue& object, std::string_view key) {
  const JsonValue* value = member_of(object, key);
  return value != nullptr && value->kind() == JsonValue::Kind::Array && value->size() > 0 ? value : nullptr;
}

// Gives exactly one result per entry, in the same order, so positions in the output match
// positions in the JSON array. Readers that may drop an entry therefore use their own loops.
template <typename T, typename Read>
std::vector<T> read_each(std::span<const JsonValue> entries, Read read) {
  std::vector<T> out;
  out.reserve(entries.size());
  for (const JsonValue& entry : entries) out.push_back(read(entry));
  return out;
}

// A decimal number as text: an optional sign, then digits with an optional
// point and exponent, or inf, infinity and nan in any case; nothing around.
std::optional<double> parse_decimal(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus. It is
  // applied again at the end, so "+2.5" gives 2.5 and "-2.5" gives -2.5.
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  const std::string lower = common::unicode_lower(rest);
  if (lower == "inf" || lower == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (lower == "nan") return std::nan("");
  const char first = rest.front();
  // Requiring a digit or a point here rejects a second sign, as in "+-5", which std::from_chars
  // would otherwise read as -5. It also keeps out the other spellings of infinity and nan that
  // from_chars knows.
  if (!((first >= '0' && first <= '9') || first == '.')) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // The whole text must be used up, so "12px" is refused, and so is a value out of range for a
  // double, such as "1e999".
  if (end != rest.data() + rest.size() || error != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

// A number, or a decimal text.
std::optional<double> number_or_decimal(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return value->as_double();
  if (value->kind() == JsonValue::Kind::String) return parse_decimal(value->as_string());
  return std::nullopt;
}

std::optional<double> message_order(const JsonValue& message) {
  const std::optional<double> value = number_or_decimal(member_of(message, "order"));
  // parse_decimal can return infinity or nan, and those are filtered out here together with huge
  // values. A message with such an order is treated the same as one with no order at all.
  if (!value || !std::isfinite(*value) || std::fabs(*value) > LARGEST_ORDER) return std::nullopt;
  return value;
}

SequenceActivation read_sequence_activation(const JsonValue& activation) {
  return {first_text(activation, {"on_lifeline", "onLifeline", "lifeline", "on"}),
          first_text(activation, {"start_message", "startMessage", "start"}),
          first_text(activation, {"finish_message", "finishMessage", "finish"})};
}

SequenceOperand read_sequence_operand(const JsonValue& operand) {
  SequenceOperand out;
  // Every entry is kept, even one whose text comes out empty, so the ids stay aligned with the
  // JSON array.
  for (const JsonValue& entry : array_items(first_present(operand, {"message_ids", "messageIds", "messages"}))) {
    out.message_ids.push_back(stringify_json_value_or(entry, ""));
  }
  out.guard = first_text(operand, {"guard", "condition"});
  return out;
}

SequenceFragment read_sequence_fragment(const JsonValue& fragment) {
  return {stringify_optional_json_value_or(first_present(fragment, {"kind", "type"}), "fragment"),
          read_each<SequenceOperand>(array_items(member_of(fragment, "operands")), read_sequence_operand)};
}

// The record must be an object, because its members are looked up without a kind check.
// read_catalog_meta tests this before it calls.
SequenceDiagramMeta read_sequence_diagram(const JsonValue& record) {
  SequenceDiagramMeta out;
  out.lifelines = read_each<SequenceLifeline>(array_items(record.find("lifelines")), read_sequence_lifeline);
  out.messages = read_each<SequenceMessageRow>(array_items(record.find("messages")), read_sequence_message);
  out.activations = read_each<SequenceActivation>(array_items(record.find("activations")), read_sequence_activation);
  out.fragments = read_each<SequenceFragment>(array_items(record.find("fragments")), read_sequence_fragment);
  const std::optional<double> count = number_or_decimal(record.find("sourceMessageCount"));
  // A missing or unreadable count, zero, a negative number and nan all give false, since nan
  // compares false with everything. A count given as the text "3" gives true.
  out.has_source_messages = count && *count > 0.0;
  return out;
}

// An unmarked cell gives nullopt, and read_grid_meta then leaves it out, so matrix_cells can be
// shorter than the JSON array. A marked cell carries either labels or a kind: the kind is read
// only when there is no non-empty labels array.
std::optional<MatrixCell> read_matrix_cell(const JsonValue& cell) {
  if (!matrix_cell_marked(cell)) return std::nullopt;
  MatrixCell out{json_member_text(cell, "source"), json_member_text(cell, "target"), json_member_text(cell, "edgeId"),
                 {}, {}};
  if (const JsonValue* labels = nonempty_array(cell, "labels")) {
    for (std::size_t i = 0; i < labels->size(); ++i) out.labels.push_back(stringify_json_value_or(labels->at(i), ""));
  } else {
    out.kind = json_member_text(cell, "kind");
  }
  return out;
}

// The matrix members and the table members are read independently, whatever the relationshipMatrix
// flag says. Rows and columns keep their default when the JSON array is missing, empty or of
// another type.
GridMeta read_grid_meta(const JsonValue& meta) {
  GridMeta out;
  out.relationship_matrix = json_member_is_true(meta, "relationshipMatrix");
  out.provisional = json_member_is_true(meta, "provisional");
  out.matrix_rows = read_matrix_axis(member_of(meta, "matrixRows"), member_of(meta, "matrixRowIds"));
  out.matrix_columns = read_matrix_axis(member_of(meta, "matrixColumns"), member_of(meta, "matrixColIds"));
  for (const JsonValue& cell : array_items(member_of(meta, "matrixCells"))) {
    if (auto read = read_matrix_cell(cell)) out.matrix_cells.push_back(std::move(*read));
  }
  if (const JsonValue* cells = nonempty_array(meta, "cells")) {
    out.rows = read_each<GridTableRow>(array_items(cells), read_grid_table_row);
  }
  if (const JsonValue* columns = nonempty_array(meta, "columns")) out.columns = read_grid_columns(array_items(columns));
  return out;
}

GeometryCard read_geometry_card(const JsonValue& element) {
  return {read_catalog_row_name(element), stringify_optional_json_value_or(member_of(element, "kind"), "element")};
}

}  // namespace

// A missing key and a key with empty text look the same to the caller. The view points into this
// row's texts and is valid only while they stay unchanged.
std::string_view GridTableRow::text(std::string_view key) const {
  const std::string* found = texts.find(key);
  return found != nullptr ? std::string_view(*found) : std::string_view();
}

// The four texts differ in how they fall back. The key prefers the id, the name never uses the id,
// the label uses the key when neither name nor label is present, and measured tries the id last.
// With only an id of "a", the key, label and measured text are "a" while the name is empty.
SequenceLifeline read_sequence_lifeline(const JsonValue& lifeline) {
  SequenceLifeline out;
  out.key = first_text(lifeline, {"id", "name"});
  out.name = first_text(lifeline, {"name", "label"});
  const JsonValue* label = first_present(lifeline, {"name", "label"});
  out.label = label != nullptr ? stringify_json_value_or(*label, out.key) : out.key;
  out.measured = first_text(lifeline, {"name", "label", "id"});
  out.type_name = std::string(string_or_empty(member_of(lifeline, "typeName")));
  return out;
}

SequenceMessageRow read_sequence_message(const JsonValue& message) {
  SequenceMessageRow out;
  out.id = first_text(message, {"id", "name", "label"});
  out.source = first_text(message, {"source", "from"});
  out.target = first_text(message, {"target", "to"});
  // The pitch ends accept one more spelling than source and target, and they stay nullopt when
  // none is present. With only sourceId given, pitch_source is set while source is empty.
  out.pitch_source = present_text(message, {"source", "from", "sourceId"});
  out.pitch_target = present_text(message, {"target", "to", "targetId"});
  // The kind check guards the direct find on payloadName. A name "send" with a payload "Order"
  // gives "send : Order"; when one of the two is empty the other stands alone without the
  // separator.
  if (message.kind() == JsonValue::Kind::Object) {
    std::string name = first_text(message, {"name", "label"});
    const std::string_view payload = string_or_empty(message.find("payloadName"));
    if (payload.empty()) {
      out.label = std::move(name);
    } else if (name.empty()) {
      out.label = std::string(payload);
    } else {
      out.label = name + " : " + std::string(payload);
    }
  }
  out.order = message_order(message);
  const std::string kind = common::unicode_lower(first_text(message, {"kind", "type"}));
  // This is a substring test on the lower-cased kind, so "ReturnMessage" and "asyncReply" both
  // count as returns.
  out.is_return = kind.find("return") != std::string::npos || kind.find("reply") != std::string::npos;
  return out;
}

CatalogRowName read_catalog_row_name(const JsonValue& row) {
  CatalogRowName out;
  if (row.kind() != JsonValue::Kind::Object) return out;
  out.id = json_member_text(row, "id");
  const JsonValue* name = nullptr;
  // A null label is passed over here in favour of the name, which first_present would not do. An
  // empty label is not null, so it still wins and gives an empty name. The id is the last resort.
  for (std::string_view key : {"label", "name"}) {
    const JsonValue* value = row.find(key);
    if (value != nullptr && !value->is_null()) {
      name = value;
      break;
    }
  }
  out.name = stringify_optional_json_value_or(name != nullptr ? name : row.find("id"), "");
  return out;
}

GridTableRow read_grid_table_row(const JsonValue& row) {
  GridTableRow out;
  out.row = read_catalog_row_name(row);
  if (row.kind() != JsonValue::Kind::Object) return out;
  // Of equal names the first, as a lookup by name finds it: the map keeps
  // the last of equal keys, so the members go in from the end.
  std::vector<common::KeySortedMap<std::string>::Entry> entries;
  entries.reserve(row.size());
  // The test reads i before lowering it, so the unsigned index ends cleanly at zero and an empty
  // row runs no pass. For members a=1, b=2, a=3 the entries go in as a=3, b=2, a=1, and the map
  // keeps a=1.
  for (std::size_t i = row.size(); i-- > 0;) {
    entries.emplace_back(std::string(row.key_at(i)), stringify_json_value_or(row.at(i), ""));
  }
  out.texts = common::KeySortedMap<std::string>::from_entries(std::move(entries));
  return out;
}

// Builds the same kind of row as read_grid_table_row, but from an attribute map. The three members
// needed for the name are picked up in the same pass that collects the texts.
GridTableRow grid_row_of_attributes(const AttributeMap& attributes) {
  GridTableRow out;
  std::vector<common::KeySortedMap<std::string>::Entry> entries;
  entries.reserve(attributes.size());
  const JsonValue* label = nullptr;
  const JsonValue* name = nullptr;
  const JsonValue* id = nullptr;
  for (const auto& [key, value] : attributes) {
    entries.emplace_back(key, stringify_json_value_or(value, ""));
    if (key == "label") label = &value;
    if (key == "name") name = &value;
    if (key == "id") id = &value;
  }
  out.texts = common::KeySortedMap<std::string>::from_entries(std::move(entries));
  out.row.id = stringify_optional_json_value_or(id, "");
  // Same preference as read_catalog_row_name: the first of label and name that is not null,
  // otherwise the id, which may be absent.
  const JsonValue* shown = label != nullptr && !label->is_null() ? label : name != nullptr && !name->is_null() ? name : id;
  out.row.name = stringify_optional_json_value_or(shown, "");
  return out;
}

// Only a string counts, and an empty string is still returned as a value. The view borrows from
// the attribute map, which must outlive it.
std::optional<std::string_view> qualified_name_attribute(const AttributeMap& attributes) {
  const JsonValue* value = attributes.find("qualifiedName");
  if (value == nullptr || value->kind() != JsonValue::Kind::String) return std::nullopt;
  return std::string_view(value->as_string());
}

BrowserTreeRow read_browser_row(const JsonValue& row) {
  BrowserTreeRow out;
  out.row = read_catalog_row_name(row);
  const auto text = [&](std::string_view key, std::string_view fallback) {
    return stringify_optional_json_value_or(member_of(row, key), fallback);
  };
  out.parent_id = text("parentId", "");
  // Only a real number is taken as a depth; unlike a message order, decimal text is not parsed.
  // Infinity and nan become 0.0, so the depth is finite whenever it is set here.
  if (const JsonValue* depth = member_of(row, "depth"); depth != nullptr && depth->is_number()) {
    const double value = depth->as_double();
    out.depth = std::isfinite(value) ? value : 0.0;
  }
  out.qualified_name = text("qualifiedName", "");
  out.has_children = is_json_true(member_of(row, "hasChildren"));
  out.label = "Unnamed";
  // An empty text is skipped as well as a null, which is stricter than the name in out.row. With a
  // label of "" and a name of "Pump", this label is "Pump" while out.row.name is empty. "Unnamed"
  // stays when neither key gives text.
  for (std::string_view key : {"label", "name"}) {
    const JsonValue* value = member_of(row, key);
    if (value == nullptr || value->is_null()) continue;
    std::string shown = stringify_json_value_or(*value, "");
    if (!shown.empty()) {
      out.label = std::move(shown);
      break;
    }
  }
  out.kind = text("kind", "element");
  out.members = text("members", "");
  out.key = text("key", "");
  out.membership = text("membership", "");
  out.visibility = text("visibility", "");
  return out;
}

std::vector<GridColumn> read_grid_columns(std::span<const JsonValue> entries) {
  std::vector<GridColumn> columns;
  columns.reserve(entries.size());
  for (const JsonValue& entry : entries) {
    // An entry that is not an object still yields a column with the default key and title, so the
    // column count always equals the entry count.
    if (entry.kind() != JsonValue::Kind::Object) {
      columns.push_back({"name", "Column", "", 220.0});
      continue;
    }
    const auto text = [&](std::string_view key, std::string_view fallback) {
      const JsonValue* value = entry.find(key);
      return value != nullptr ? stringify_json_value_or(*value, fallback) : std::string(fallback);
    };
    columns.push_back({text("key", "name"), text("label", "Column"), text("notationStatus", ""), 220.0});
  }
  return columns;
}

// A non-empty entries array wins outright. The ids are then not consulted, even if each entry was
// dropped for having no id. Only one of out.entries and out.ids is ever filled, and neither
// contains an empty id.
MatrixAxis read_matrix_axis(const JsonValue* entries, const JsonValue* ids) {
  MatrixAxis out;
  if (entries != nullptr && entries->kind() == JsonValue::Kind::Array && entries->size() > 0) {
    for (const JsonValue& entry : array_items(entries)) {
      std::string id = json_member_text(entry, "id");
      if (id.empty()) continue;
      out.entries.push_back({std::move(id), json_member_text(entry, "label")});
    }
    return out;
  }
  if (ids == nullptr || ids->kind() != JsonValue::Kind::Array) return out;
  for (const JsonValue& entry : array_items(ids)) {
    std::string id = stringify_json_value_or(entry, "");
    if (!id.empty()) out.ids.push_back(std::move(id));
  }
  return out;
}

// With no kind, or one not handled here, the result is left at its defaults. The metadata itself
// need not be an object, because its members are read through helpers that check.
CatalogViewMeta read_catalog_meta(const JsonValue& meta, std::optional<DiagramViewKind> kind) {
  CatalogViewMeta out;
  if (kind == DiagramViewKind::SequenceView) {
    if (const JsonValue* record = member_of(meta, "sequenceDiagram");
        record != nullptr && record->kind() == JsonValue::Kind::Object) {
      out.sequence = read_sequence_diagram(*record);
    }
    // Limitations are read even when there is no sequence record. An entry without a string code
    // is kept as nullopt, so the list has one element per limitation.
    for (const JsonValue& limitation : array_items(member_of(meta, "projectionLimitations"))) {
      const JsonValue* code = member_of(limitation, "code");
      out.limitation_codes.push_back(code != nullptr && code->kind() == JsonValue::Kind::String
                                         ? std::optional<std::string>(code->as_string())
                                         : std::nullopt);
    }
  } else if (kind == DiagramViewKind::GridView) {
    out.grid = read_grid_meta(meta);
  } else if (kind == DiagramViewKind::BrowserView) {
    if (const JsonValue* rows = nonempty_array(meta, "rows")) {
      out.browser.rows = read_each<BrowserTreeRow>(array_items(rows), read_browser_row);
    }
    out.browser.hierarchy = json_member_is_true(meta, "hierarchyLayout");
    if (const JsonValue* ids = member_of(meta, "collapsedRowIds"); ids != nullptr && ids->kind() == JsonValue::Kind::Array) {
      for (const JsonValue& entry : array_items(ids)) {
        std::string id = stringify_json_value_or(entry, "");
        if (!id.empty()) out.browser.collapsed_row_ids.push_back(std::move(id));
      }
    }
  } else if (kind == DiagramViewKind::GeometryView) {
    if (const JsonValue* elements = nonempty_array(meta, "elements")) {
      out.geometry.cards = read_each<GeometryCard>(array_items(elements), read_geometry_card);
    }
    out.geometry.provisional = json_member_is_true(meta, "provisional");
  }
  return out;
}

}  // namespace velmar::diagram
