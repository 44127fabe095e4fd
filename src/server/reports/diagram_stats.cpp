// The size report of `velmar diagram --stats`: the product's bytes, the
// compact size of each top-level and projection member, and three
// tallies (relationships by provenance and kind, nodes by metaclass,
// documents by source domain).

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/server/diagram_listing.hpp"

namespace velmar::server {

namespace {

using common::JsonValue;

// Left-aligns: the spaces go after the text. Text at or over the width is returned whole, so a
// long key pushes its row to the right and is not cut.
std::string padded_left(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}
// Right-aligns, for numbers: "42" at width 8 gets six spaces in front.
std::string padded_right(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// A value that is not an object, a missing key and a member that is not a string all give the
// dash, so append_tally still counts such an item under a label.
std::string member_text_or_dash(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.kind() == JsonValue::Kind::Object ? object.find(key) : nullptr;
  return value != nullptr && value->kind() == JsonValue::Kind::String ? value->as_string() : std::string("-");
}

void append_scope(std::string& out, std::string_view name, const JsonValue* scope) {
  // A missing scope leaves no heading at all, whereas append_tally writes its title even when it
  // has no rows.
  if (scope == nullptr || scope->kind() != JsonValue::Kind::Object) return;
  struct Row {
    std::string_view key;
    std::size_t bytes;
    std::size_t items;
  };
  std::vector<Row> rows;
  rows.reserve(scope->size());
  for (std::size_t i = 0; i < scope->size(); ++i) {
    const JsonValue& value = scope->at(i);
    // Measures the member's value alone, without its key, colon or comma, so the rows add up to
    // less than the compact size of the whole object. Anything but an array counts as 0 items, and
    // an empty array then looks the same in the output.
    rows.push_back(Row{scope->key_at(i), common::write_json_compact(value).size(),
                       value.kind() == JsonValue::Kind::Array ? value.size() : 0});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Largest first; equal sizes go by key, so the order does not depend on where members stand in
    // the product.
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
  });
  out += "\n";
  out += name;
  out += ":\n";
  for (const Row& row : rows) {
    out += "  " + padded_left(std::string(row.key), 16) + " " + padded_right(std::to_string(row.bytes), 12) + " bytes ";
    if (row.items > 0) out += padded_right(std::to_string(row.items), 8) + " items";
    out += "\n";
  }
}

void append_tally(std::string& out, std::string_view title, const JsonValue* list,
                  std::string (*label)(const JsonValue&)) {
  std::map<std::string, std::size_t> counts;
  if (list != nullptr && list->kind() == JsonValue::Kind::Array) {
    for (std::size_t i = 0; i < list->size(); ++i) ++counts[label(list->at(i))];
  }
  std::vector<std::pair<std::string, std::size_t>> rows(counts.begin(), counts.end());
  // The map delivers its labels in sorted order and the stable sort keeps that order among equal
  // counts: a=2, b=2, c=5 prints as c, a, b.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [key, count] : rows) out += "  " + padded_right(std::to_string(count), 8) + "  " + key + "\n";
}

// Accepts null so that lookups can be chained: without a projection, its "relationships" is null
// as well, and the tally prints only a title.
const JsonValue* member_of(const JsonValue* object, std::string_view key) {
  return object != nullptr && object->kind() == JsonValue::Kind::Object ? object->find(key) : nullptr;
}

}  // namespace

// The dash keeps the label in two parts: a relationship of kind "x" with no provenance is counted
// under "- x".
std::string provenance_kind_label(const JsonValue& relationship) {
  return member_text_or_dash(relationship, "provenance") + " " + member_text_or_dash(relationship, "kind");
}
std::string metaclass_label(const JsonValue& node) { return member_text_or_dash(node, "metaclass"); }
std::string source_domain_label(const JsonValue& document) { return member_text_or_dash(document, "sourceDomain"); }

common::Result<std::string, std::string> render_diagram_stats(std::string_view product) {
  auto parsed = common::parse_json_value(product);
  if (!parsed) return common::failure("invalid product: " + parsed.error().to_string());
  const JsonValue& root = *parsed;
  std::string out;
  const JsonValue* version = member_of(&root, "schemaVersion");
  // The version is written as JSON, so a string version keeps its quotes.
  out += "schemaVersion: " + (version != nullptr ? common::write_json_compact(*version) : std::string("null")) + "\n";
  // This is the length of the text as it was passed in, whatever its layout; the compact size
  // below comes from writing the parsed value again.
  out += "pretty bytes:  " + std::to_string(product.size()) + "\n";
  out += "compact bytes: " + std::to_string(common::write_json_compact(root).size()) + "\n";
  const JsonValue* projection = member_of(&root, "projection");
  append_scope(out, "sections", &root);
  append_scope(out, "projection", projection);
  append_tally(out, "relationships by provenance and kind", member_of(projection, "relationships"),
               provenance_kind_label);
  append_tally(out, "nodes by metaclass", member_of(projection, "nodes"), metaclass_label);
  append_tally(out, "documents by source domain", member_of(&root, "documents"), source_domain_label);
  return out;
}

}  // namespace velmar::server
