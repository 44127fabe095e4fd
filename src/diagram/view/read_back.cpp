#include "velmar/diagram/view/read_back.hpp"

#include <algorithm>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// A member as a double when it is a number of any representation, else 0.
double lenient_member_number(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && value->is_number() ? value->as_double() : 0.0;
}

}  // namespace

void read_bend_points(const JsonValue& entries, std::vector<Point>& out) {
  const auto number = lenient_member_number;
  if (entries.kind() != JsonValue::Kind::Array) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JsonValue& entry = entries.at(i);
    out.push_back({number(entry, "x"), number(entry, "y")});
  }
}

LaidOutRect read_rect(const JsonValue& object) {
  return {lenient_member_number(object, "x"), lenient_member_number(object, "y"),
          lenient_member_number(object, "width"), lenient_member_number(object, "height")};
}

std::optional<LaidOutRect> laid_out_rect_for_id(const JsonValue& layout, std::string_view id) {
  const JsonValue* positions = layout.find("positions");
  if (positions == nullptr || positions->kind() != JsonValue::Kind::Object) return std::nullopt;
  const JsonValue* entry = positions->find(id);
  if (entry == nullptr || entry->kind() != JsonValue::Kind::Object) return std::nullopt;
  return read_rect(*entry);
}

std::optional<LaidOutRect> UnexcludedLaidOutRects::next_unexcluded_laid_out_rect() {
  while (next_ < nodes_.size()) {
    const JsonValue& node = *nodes_[next_++];
    const std::string id = stringify_optional_json_value_or(node.find("id"), "");
    if (excluded_->contains(id)) continue;
    if (auto rect = laid_out_rect_for_id(*layout_, id)) return rect;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, double>> lifeline_key_positions(std::span<const SequenceLifeline> lifelines,
                                                                   std::size_t first_index, double origin, double spacing) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(lifelines.size());
  std::size_t index = first_index;
  for (const SequenceLifeline& lifeline : lifelines) {
    out.emplace_back(lifeline.key, origin + static_cast<double>(index++) * spacing);
  }
  return out;
}

namespace {

PortDetail plain_port_detail(const JsonValue& entry) {
  PortDetail port;
  port.name = stringify_json_value_or(entry, "");
  port.entry = JsonValue::object();
  port.entry.append_member("name", JsonValue::string(port.name));
  return port;
}

}  // namespace

std::vector<PortDetail> read_node_ports(const JsonValue& node) {
  const JsonValue* attributes = node.find("attributes");
  if (attributes == nullptr || attributes->kind() != JsonValue::Kind::Object) return {};
  const JsonValue* details = attributes->find("portDetails");
  if (details != nullptr && details->kind() == JsonValue::Kind::Array && details->size() != 0) {
    std::vector<PortDetail> out;
    out.reserve(details->size());
    for (std::size_t i = 0; i < details->size(); ++i) {
      const JsonValue& detail = details->at(i);
      if (detail.kind() != JsonValue::Kind::Object) continue;
      std::string name = stringify_optional_json_value_or(detail.find("name"), "");
      if (name.empty()) continue;
      PortDetail port;
      port.id = stringify_optional_json_value_or(detail.find("id"), "");
      port.name = std::move(name);
      port.semantic_id = stringify_optional_json_value_or(detail.find("semanticId"), "");
      port.direction = stringify_optional_json_value_or(detail.find("direction"), "");
      port.port_side = stringify_optional_json_value_or(detail.find("portSide"), "");
      const JsonValue* detail_attributes = detail.find("attributes");
      if (detail_attributes != nullptr && detail_attributes->kind() == JsonValue::Kind::Object) {
        if (port.port_side.empty()) port.port_side = stringify_optional_json_value_or(detail_attributes->find("portSide"), "");
        port.side_hint = stringify_optional_json_value_or(detail_attributes->find("sideHint"), "");
      }
      port.entry = detail;
      out.push_back(std::move(port));
    }
    return out;
  }
  const JsonValue* plain = attributes->find("ports");
  if (plain == nullptr || plain->kind() != JsonValue::Kind::Array) return {};
  std::vector<PortDetail> out;
  out.reserve(plain->size());
  for (std::size_t i = 0; i < plain->size(); ++i) out.push_back(plain_port_detail(plain->at(i)));
  return out;
}

}  // namespace velmar::diagram
