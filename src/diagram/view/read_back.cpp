#include "velmar/diagram/view/read_back.hpp"

#include <algorithm>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

std::uint32_t widest_label_utf16_units(std::span<const JsonValue> entries, std::uint32_t start) {
  std::uint32_t widest = start;
  for (const JsonValue& entry : entries) {
    std::string text = stringify_optional_json_value_or(entry.find("name"), "");
    if (text.empty()) text = stringify_optional_json_value_or(entry.find("label"), "");
    if (text.empty()) text = stringify_json_value_or(entry, "");
    widest = std::max(widest, common::utf16_length(common::trim_unicode_white_space(text)));
  }
  return widest;
}

void append_polyline_path_data(std::span<const Point> points, std::size_t first_index, std::string& out) {
  std::size_t index = first_index;
  for (const Point& point : points) {
    out += index++ == 0 ? 'M' : 'L';
    out += format_svg_number(point.x);
    out += ',';
    out += format_svg_number(point.y);
  }
}

void read_bend_points(const JsonValue& entries, std::vector<Point>& out) {
  const auto number = [](const JsonValue& entry, std::string_view key) {
    const JsonValue* value = entry.find(key);
    return value != nullptr && value->is_number() ? value->as_double() : 0.0;
  };
  if (entries.kind() != JsonValue::Kind::Array) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JsonValue& entry = entries.at(i);
    out.push_back({number(entry, "x"), number(entry, "y")});
  }
}

std::vector<std::pair<std::string, double>> lifeline_key_positions(std::span<const JsonValue> lifelines,
                                                                   std::size_t first_index, double origin, double spacing) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(lifelines.size());
  std::size_t index = first_index;
  for (const JsonValue& lifeline : lifelines) {
    std::string key;
    if (lifeline.kind() == JsonValue::Kind::Object) {
      const JsonValue* id = lifeline.find("id");
      key = stringify_optional_json_value_or(id != nullptr ? id : lifeline.find("name"), "");
    }
    out.emplace_back(std::move(key), origin + static_cast<double>(index++) * spacing);
  }
  return out;
}

}  // namespace velmar::diagram
