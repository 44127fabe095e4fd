#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/read_back.hpp"

namespace velmar::diagram {

namespace {
namespace sequence_parts {

using common::JsonValue;

constexpr double FIRST_ROW_Y = 112.0;
constexpr double ROW_PITCH = 44.0;
// Orders beyond this give rows too far down to draw as finite numbers.
constexpr double LARGEST_ORDER = 1e300;

// The value under the first of `keys` that the record holds, whatever it
// is; none for a record that is no object.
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

std::string_view string_or_empty(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::String ? std::string_view(value->as_string())
                                                                      : std::string_view();
}

std::span<const JsonValue> array_items(const JsonValue* value) {
  if (value == nullptr || value->kind() != JsonValue::Kind::Array || value->size() == 0) return {};
  return {&value->at(0), value->size()};
}

// A decimal number as text: an optional sign, then digits with an optional
// point and exponent, or inf, infinity and nan in any case; nothing around.
std::optional<double> parse_decimal(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  const std::string lower = common::unicode_lower(rest);
  if (lower == "inf" || lower == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (lower == "nan") return std::nan("");
  const char first = rest.front();
  if (!((first >= '0' && first <= '9') || first == '.')) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (end != rest.data() + rest.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return std::nullopt;  // unusable either way
  if (error != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

double row_y_of(const JsonValue& message) {
  const double order = message_order_value(message).value_or(1.0);
  return (std::max(order, 1.0) - 1.0) * ROW_PITCH + FIRST_ROW_Y;
}

std::string lifeline_key(const JsonValue& lifeline) { return first_text(lifeline, {"id", "name"}); }

struct PlacedMessage {
  std::string id;
  double source_x = 0.0;
  double target_x = 0.0;
  double row_y = 0.0;
};

// The placed message table with its lookup by id (the last record wins).
struct PlacedMessages {
  std::vector<PlacedMessage> records;
  std::unordered_map<std::string, std::size_t> last_by_id;
  void add(PlacedMessage message) {
    last_by_id.insert_or_assign(message.id, records.size());
    records.push_back(std::move(message));
  }
  [[nodiscard]] const PlacedMessage* last_with_id(const std::string& id) const {
    const auto found = last_by_id.find(id);
    return found == last_by_id.end() ? nullptr : &records[found->second];
  }
};

SvgElement draw_sequence_hit_line(double x1, double y1, double x2, double y2, std::string_view id) {
  return new_svg_element("line")
      .with_svg_attribute("class", "viz-edge-hit-target")
      .with_svg_attribute("data-tooltip-kind", "edge")
      .with_svg_attribute("data-tooltip-id", std::string(id))
      .with_svg_number_attribute("x1", x1)
      .with_svg_number_attribute("y1", y1)
      .with_svg_number_attribute("x2", x2)
      .with_svg_number_attribute("y2", y2)
      .with_svg_style("stroke", "transparent")
      .with_svg_style("stroke-width", "12px")
      .with_svg_style("pointer-events", "stroke");
}

SvgElement draw_sequence_messages(const std::vector<const JsonValue*>& messages,
                                  const std::vector<std::optional<std::size_t>>& placed_index,
                                  const PlacedMessages& placed, const Theme& theme) {
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "sequence-messages");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!placed_index[i]) continue;
    const JsonValue& message = *messages[i];
    const PlacedMessage& record = placed.records[*placed_index[i]];
    const double xs = record.source_x;
    const double xt = record.target_x;
    const double y = record.row_y;
    const std::string kind = common::unicode_lower(first_text(message, {"kind", "type"}));
    const bool is_return = kind.find("return") != std::string::npos || kind.find("reply") != std::string::npos;
    const bool is_self = first_text(message, {"source", "from"}) == first_text(message, {"target", "to"});
    const std::string return_class = is_return ? " sequence-message-return" : "";
    const std::string dashes = is_return ? "6,4" : "none";
    // The message's stroke, then the element and the wider line that takes the pointer.
    const auto add_message = [&](SvgElement element, SvgElement hit) {
      element.with_svg_style("stroke", std::string(theme.edge_stroke))
          .with_svg_style("stroke-width", "1.8px")
          .with_svg_style("stroke-dasharray", dashes)
          .with_svg_style("marker-end", "url(#sequence-arrow-sync)");
      tag_edge_element(element, record.id, "1.8");
      group.with_svg_child(std::move(element));
      group.with_svg_child(std::move(hit));
    };
    if (!is_self) {
      add_message(new_svg_element("line")
                      .with_svg_attribute("class", "sequence-message" + return_class)
                      .with_svg_number_attribute("x1", xs)
                      .with_svg_number_attribute("y1", y)
                      .with_svg_number_attribute("x2", xt)
                      .with_svg_number_attribute("y2", y),
                  draw_sequence_hit_line(xs, y, xt, y, record.id));
    } else {
      const double x = xs;
      const std::string d = "M" + format_svg_number(x) + "," + format_svg_number(y) + " C" +
                            format_svg_number(x + 84.0) + "," + format_svg_number(y - 18.0) + " " +
                            format_svg_number(x + 84.0) + "," + format_svg_number(y + 34.0) + " " +
                            format_svg_number(x) + "," + format_svg_number(y + 28.0);
      add_message(new_svg_element("path")
                      .with_svg_attribute("class", "sequence-message sequence-message-self" + return_class)
                      .with_svg_attribute("d", d)
                      .with_svg_style("fill", "none"),
                  draw_edge_hit_path(d, record.id, std::nullopt));
    }
    std::string label = truncate_text(message_label_text(message), 40);
    if (label.empty()) continue;
    group.with_svg_child(new_svg_element("text")
                             .with_svg_number_attribute("x", (xs + xt) / 2.0)
                             .with_svg_number_attribute("y", y - 8.0)
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "10px")
                             .with_svg_style("fill", std::string(theme.muted_text))
                             .with_svg_attribute("paint-order", "stroke fill")
                             .with_svg_attribute("stroke", std::string(theme.background))
                             .with_svg_attribute("stroke-width", "4")
                             .with_svg_attribute("stroke-linejoin", "round")
                             .with_svg_text(std::move(label)));
  }
  return group;
}

SvgElement draw_sequence_fragments(std::span<const JsonValue> fragments, const PlacedMessages& placed,
                                   const Theme& theme) {
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "sequence-fragments");
  if (placed.records.empty()) return group;
  for (const JsonValue& fragment : fragments) {
    const std::string op = stringify_optional_json_value_or(first_present(fragment, {"kind", "type"}), "fragment");
    const std::span<const JsonValue> operands =
        array_items(fragment.kind() == JsonValue::Kind::Object ? fragment.find("operands") : nullptr);
    const std::size_t n = operands.size();
    // The covered records: per distinct message id of the operands, the
    // last placed message of that id; every placed message when none is.
    std::unordered_set<std::string> seen;
    std::vector<const PlacedMessage*> covered;
    for (const JsonValue& operand : operands) {
      const JsonValue* ids = first_present(operand, {"message_ids", "messageIds", "messages"});
      for (const JsonValue& entry : array_items(ids)) {
        std::string id = stringify_json_value_or(entry, "");
        if (!seen.insert(id).second) continue;
        if (const PlacedMessage* record = placed.last_with_id(id)) covered.push_back(record);
      }
    }
    if (covered.empty()) {
      for (const PlacedMessage& record : placed.records) covered.push_back(&record);
    }
    double left = NAN, right = NAN, top = NAN, bottom = NAN;
    for (const PlacedMessage* record : covered) {
      left = min_ignoring_nan(left, min_ignoring_nan(record->source_x, record->target_x));
      right = max_ignoring_nan(right, max_ignoring_nan(record->source_x, record->target_x));
      top = min_ignoring_nan(top, record->row_y);
      bottom = max_ignoring_nan(bottom, record->row_y);
    }
    const double x = left - 58.0;
    const double y = top - 34.0;
    const double r = right + 58.0;
    const double height = (bottom + 34.0) - y + 28.0 * static_cast<double>(n > 0 ? n - 1 : 0);
    SvgElement box = new_svg_element("g").with_svg_attribute(
        "class", "sequence-fragment sequence-fragment-" + common::unicode_lower(op));
    box.with_svg_child(new_svg_element("rect")
                           .with_svg_number_attribute("x", x)
                           .with_svg_number_attribute("y", y)
                           .with_svg_number_attribute("width", r - x)
                           .with_svg_number_attribute("height", height)
                           .with_svg_attribute("rx", "4")
                           .with_svg_style("fill", "none")
                           .with_svg_style("stroke", std::string(theme.stroke))
                           .with_svg_style("stroke-dasharray", "7,4"));
    box.with_svg_child(new_svg_element("path")
                           .with_svg_attribute("d", "M" + format_svg_number(x) + "," + format_svg_number(y + 24.0) +
                                                        " L" + format_svg_number(x + 72.0) + "," +
                                                        format_svg_number(y + 24.0) + " L" +
                                                        format_svg_number(x + 90.0) + "," + format_svg_number(y) +
                                                        " L" + format_svg_number(x) + "," + format_svg_number(y))
                           .with_svg_style("fill", std::string(theme.background))
                           .with_svg_style("stroke", std::string(theme.stroke)));
    box.with_svg_child(new_svg_element("text")
                           .with_svg_number_attribute("x", x + 10.0)
                           .with_svg_number_attribute("y", y + 16.0)
                           .with_svg_style("font-size", "10px")
                           .with_svg_style("font-weight", "700")
                           .with_svg_style("fill", std::string(theme.text))
                           .with_svg_text(op));
    for (std::size_t i = 0; i < n; ++i) {
      const double step = 28.0 * static_cast<double>(i);
      if (i >= 1) {
        box.with_svg_child(new_svg_element("line")
                               .with_svg_number_attribute("x1", x)
                               .with_svg_number_attribute("x2", r)
                               .with_svg_number_attribute("y1", y + 28.0 + step)
                               .with_svg_number_attribute("y2", y + 28.0 + step)
                               .with_svg_style("stroke", std::string(theme.stroke))
                               .with_svg_style("stroke-dasharray", "4,3"));
      }
      const JsonValue* guard_value = first_present(operands[i], {"guard", "condition"});
      const std::string guard = guard_value != nullptr ? stringify_json_value_or(*guard_value, "") : std::string();
      if (guard.empty()) continue;
      box.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "sequence-fragment-guard")
                             .with_svg_number_attribute("x", x + 12.0)
                             .with_svg_number_attribute("y", y + 44.0 + step)
                             .with_svg_style("font-size", "9px")
                             .with_svg_style("fill", std::string(theme.muted_text))
                             .with_svg_text("[" + truncate_text(guard, 28) + "]"));
    }
    group.with_svg_child(std::move(box));
  }
  return group;
}

bool positive_count(const JsonValue* value) {
  if (value == nullptr) return false;
  if (value->is_number()) return value->as_double() > 0.0;
  if (value->kind() == JsonValue::Kind::String) {
    const auto parsed = parse_decimal(value->as_string());
    return parsed && *parsed > 0.0;
  }
  return false;
}

// Doubles in the IEEE total order; the keys here are finite, so only the
// two zeros need the sign.
bool order_before(double a, double b) {
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

}  // namespace sequence_parts
}  // namespace

std::optional<double> message_order_value(const common::JsonValue& message) {
  using sequence_parts::LARGEST_ORDER;
  if (message.kind() != common::JsonValue::Kind::Object) return std::nullopt;
  const common::JsonValue* order = message.find("order");
  if (order == nullptr) return std::nullopt;
  std::optional<double> value;
  if (order->is_number()) {
    value = order->as_double();
  } else if (order->kind() == common::JsonValue::Kind::String) {
    value = sequence_parts::parse_decimal(order->as_string());
  }
  if (!value || !std::isfinite(*value) || std::fabs(*value) > LARGEST_ORDER) return std::nullopt;
  return value;
}

std::string message_label_text(const common::JsonValue& message) {
  if (message.kind() != common::JsonValue::Kind::Object) return {};
  std::string name = sequence_parts::first_text(message, {"name", "label"});
  const std::string_view payload = sequence_parts::string_or_empty(message.find("payloadName"));
  if (payload.empty()) return name;
  if (name.empty()) return std::string(payload);
  return name + " : " + std::string(payload);
}

double lifeline_column_width(std::span<const common::JsonValue> lifelines) {
  double width = 132.0;
  for (const common::JsonValue& lifeline : lifelines) {
    const std::string label = sequence_parts::first_text(lifeline, {"name", "label", "id"});
    const std::string_view type = sequence_parts::string_or_empty(
        lifeline.kind() == common::JsonValue::Kind::Object ? lifeline.find("typeName") : nullptr);
    const double a = label.empty() ? 24.0 : common::utf16_length(label) * 7.0 + 24.0;
    const double b = (common::utf16_length(type) + 2.0) * 6.0 + 24.0;
    width = std::ceil(std::max({width, a, b}));
  }
  return width;
}

SvgElement build_sequence_arrow_marker(const Theme& theme) {
  return new_svg_element("marker")
      .with_svg_attribute("id", "sequence-arrow-sync")
      .with_svg_attribute("viewBox", "0 -5 10 10")
      .with_svg_attribute("refX", "9")
      .with_svg_attribute("refY", "0")
      .with_svg_attribute("markerWidth", "8")
      .with_svg_attribute("markerHeight", "8")
      .with_svg_attribute("orient", "auto")
      .with_svg_child(new_svg_element("path")
                          .with_svg_attribute("d", "M0,-5L10,0L0,5")
                          .with_svg_style("fill", std::string(theme.edge_stroke)));
}

RenderedView render_sequence_view(const PreparedView& prepared, const Theme& theme, double viewport_width,
                                  double viewport_height) {
  using namespace sequence_parts;
  if (!std::isfinite(viewport_width)) viewport_width = 0.0;
  if (!std::isfinite(viewport_height)) viewport_height = 0.0;
  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  const JsonValue* record =
      prepared.meta.kind() == JsonValue::Kind::Object ? prepared.meta.find("sequenceDiagram") : nullptr;
  if (record != nullptr && record->kind() != JsonValue::Kind::Object) record = nullptr;
  auto member = [&](std::string_view key) { return array_items(record != nullptr ? record->find(key) : nullptr); };
  const std::span<const JsonValue> lifelines = member("lifelines");
  const std::span<const JsonValue> message_list = member("messages");
  const std::span<const JsonValue> activations = member("activations");
  const std::span<const JsonValue> fragments = member("fragments");
  const std::span<const JsonValue> limitations = array_items(
      prepared.meta.kind() == JsonValue::Kind::Object ? prepared.meta.find("projectionLimitations") : nullptr);

  // The messages in ascending order, equal orders in input order.
  std::vector<std::pair<double, const JsonValue*>> keyed;
  keyed.reserve(message_list.size());
  for (const JsonValue& message : message_list) keyed.emplace_back(message_order_value(message).value_or(0.0), &message);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return order_before(a.first, b.first); });
  std::vector<const JsonValue*> messages;
  messages.reserve(keyed.size());
  for (const auto& entry : keyed) messages.push_back(entry.second);

  // Lifelines by key: the first lifeline of each key.
  std::unordered_map<std::string, std::size_t> lifeline_by_key;
  lifeline_by_key.reserve(lifelines.size());
  for (std::size_t i = 0; i < lifelines.size(); ++i) lifeline_by_key.emplace(lifeline_key(lifelines[i]), i);
  auto lifeline_index = [&](const JsonValue& message,
                            std::initializer_list<std::string_view> keys) -> std::optional<std::size_t> {
    const JsonValue* value = first_present(message, keys);
    if (value == nullptr || lifelines.empty()) return std::nullopt;
    const auto found = lifeline_by_key.find(stringify_optional_json_value_or(value, ""));
    if (found == lifeline_by_key.end()) return std::nullopt;
    return found->second;
  };

  const double width = lifeline_column_width(lifelines);
  double pitch = width + 16.0;
  bool examined_all = true;
  for (const JsonValue* message : messages) {
    const std::string label = message_label_text(*message);
    const double label_width =
        label.empty() ? 28.0 : std::min<double>(common::utf16_length(label), 40.0) * 5.8 + 28.0;
    const auto source = lifeline_index(*message, {"source", "from", "sourceId"});
    const auto target = lifeline_index(*message, {"target", "to", "targetId"});
    if (!source || !target) {
      pitch = std::max(pitch, 176.0);
      examined_all = false;
      break;
    }
    const double span = *source == *target ? 1.0 : static_cast<double>(*source > *target ? *source - *target : *target - *source);
    pitch = max_ignoring_nan(pitch, label_width / span);
  }
  if (examined_all) pitch = std::ceil(pitch);

  std::vector<std::string> codes;
  std::unordered_set<std::string> code_set;
  for (const JsonValue& limitation : limitations) {
    const JsonValue* code = limitation.kind() == JsonValue::Kind::Object ? limitation.find("code") : nullptr;
    if (code == nullptr || code->kind() != JsonValue::Kind::String) continue;
    if (code_set.insert(code->as_string()).second) codes.push_back(code->as_string());
  }
  std::string codes_text;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) codes_text += ", ";
    codes_text += codes[i];
  }

  if (lifelines.empty() || messages.empty()) {
    std::string text;
    if (!limitations.empty()) {
      text = "Sequence projection incomplete: " + codes_text + ". Inspect the projection details.";
    } else if (record != nullptr && positive_count(record->find("sourceMessageCount"))) {
      text = "Source messages have no drawable endpoints or order. Inspect the projection details.";
    } else {
      text = "No sequence lifelines or messages in the selected scope";
    }
    root.with_svg_child(new_svg_element("text")
                            .with_svg_number_attribute("x", viewport_width * 0.5)
                            .with_svg_number_attribute("y", viewport_height * 0.5)
                            .with_svg_attribute("text-anchor", "middle")
                            .with_svg_style("fill", std::string(theme.muted_text))
                            .with_svg_text(std::move(text)));
    SvgBounds bounds{0.0, 0.0, viewport_width, viewport_height};
    FramedView framed = wrap_in_view_frame(std::move(root), prepared.title, bounds, theme);
    return {std::move(framed.element), framed.frame};
  }

  const double count = static_cast<double>(lifelines.size());
  const double spread = std::max(count - 1.0, 0.0) * pitch;
  const double centred = (viewport_width - (spread + width)) / 2.0;
  const double first_x = std::isfinite(centred) ? std::max(80.0, centred) : 80.0;
  const std::vector<std::pair<std::string, double>> positions = lifeline_key_positions(lifelines, 0, first_x, pitch);
  std::unordered_map<std::string_view, double> centre_by_key;
  centre_by_key.reserve(positions.size());
  for (const auto& [key, x] : positions) centre_by_key.emplace(key, x);
  auto centre_of = [&](const std::string& key) -> std::optional<double> {
    const auto found = centre_by_key.find(key);
    if (found == centre_by_key.end()) return std::nullopt;
    return found->second;
  };

  const double extent = message_order_value(*messages.back()).value_or(static_cast<double>(messages.size()));
  const double bottom = (std::max(extent, 1.0) - 1.0) * ROW_PITCH + FIRST_ROW_Y + 88.0;

  // Prepared nodes by first position of id, qualified name and label.
  std::unordered_map<std::string_view, std::size_t> node_by_id, node_by_name, node_by_label;
  for (std::size_t i = 0; i < prepared.nodes.size(); ++i) {
    const PreparedNode& node = prepared.nodes[i];
    node_by_id.emplace(node.id, i);
    node_by_label.emplace(node.label, i);
    if (const JsonValue* value = node.attributes.find("qualifiedName");
        value != nullptr && value->kind() == JsonValue::Kind::String) {
      node_by_name.emplace(value->as_string(), i);
    }
  }
  auto first_in = [](const std::unordered_map<std::string_view, std::size_t>& map, const std::string& key,
                     std::size_t& best) {
    const auto found = map.find(key);
    if (found != map.end()) best = std::min(best, found->second);
  };

  SvgElement lifeline_group = new_svg_element("g").with_svg_attribute("class", "sequence-lifelines");
  for (const JsonValue& lifeline : lifelines) {
    const std::string key = lifeline_key(lifeline);
    const double x = *centre_of(key);
    const std::string match_name = first_text(lifeline, {"name", "label"});
    std::size_t best = prepared.nodes.size();
    if (!key.empty()) {
      first_in(node_by_id, key, best);
      first_in(node_by_name, key, best);
    }
    if (!match_name.empty()) {
      first_in(node_by_label, match_name, best);
      first_in(node_by_name, match_name, best);
    }
    const bool matched = best < prepared.nodes.size();
    const JsonValue* label_value = first_present(lifeline, {"name", "label"});
    const std::string label = label_value != nullptr ? stringify_optional_json_value_or(label_value, key) : key;
    const std::string_view type_name =
        string_or_empty(lifeline.kind() == JsonValue::Kind::Object ? lifeline.find("typeName") : nullptr);
    SvgElement group = new_svg_element("g")
                           .with_svg_attribute("class", "sequence-lifeline")
                           .with_svg_attribute("data-node-id", matched ? prepared.nodes[best].id : key);
    if (matched) group.with_svg_style("cursor", "");
    group.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "node-background")
                             .with_svg_attribute("data-original-stroke", std::string(theme.stroke))
                             .with_svg_attribute("data-original-width", "1.5px")
                             .with_svg_number_attribute("x", x - width / 2.0)
                             .with_svg_attribute("y", "0")
                             .with_svg_number_attribute("width", width)
                             .with_svg_attribute("height", "38")
                             .with_svg_attribute("rx", "6")
                             .with_svg_style("fill", std::string(theme.surface))
                             .with_svg_style("stroke", std::string(theme.stroke))
                             .with_svg_style("stroke-width", "1.5px"));
    group.with_svg_child(new_svg_element("text")
                             .with_svg_number_attribute("x", x)
                             .with_svg_attribute("y", type_name.empty() ? "24" : "17")
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "11px")
                             .with_svg_style("fill", std::string(theme.text))
                             .with_svg_text(label));
    if (!type_name.empty()) {
      group.with_svg_child(new_svg_element("text")
                               .with_svg_number_attribute("x", x)
                               .with_svg_attribute("y", "31")
                               .with_svg_attribute("text-anchor", "middle")
                               .with_svg_style("font-size", "10px")
                               .with_svg_style("fill", std::string(theme.muted_text))
                               .with_svg_text(": " + std::string(type_name)));
    }
    group.with_svg_child(new_svg_element("line")
                             .with_svg_number_attribute("x1", x)
                             .with_svg_attribute("y1", "54")
                             .with_svg_number_attribute("x2", x)
                             .with_svg_number_attribute("y2", bottom)
                             .with_svg_style("stroke", std::string(theme.stroke))
                             .with_svg_style("stroke-dasharray", "6,4"));
    lifeline_group.with_svg_child(std::move(group));
  }
  root.with_svg_child(std::move(lifeline_group));

  PlacedMessages placed;
  std::vector<std::optional<std::size_t>> placed_index(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const JsonValue& message = *messages[i];
    const auto source = centre_of(first_text(message, {"source", "from"}));
    const auto target = centre_of(first_text(message, {"target", "to"}));
    if (!source || !target) continue;
    placed_index[i] = placed.records.size();
    placed.add({first_text(message, {"id", "name", "label"}), *source, *target, row_y_of(message)});
  }
  root.with_svg_child(draw_sequence_messages(messages, placed_index, placed, theme));

  SvgElement activation_group = new_svg_element("g").with_svg_attribute("class", "sequence-activations");
  for (const JsonValue& activation : activations) {
    const auto x = centre_of(first_text(activation, {"on_lifeline", "onLifeline", "lifeline", "on"}));
    if (!x) continue;
    const PlacedMessage* start = placed.last_with_id(first_text(activation, {"start_message", "startMessage", "start"}));
    const PlacedMessage* finish =
        placed.last_with_id(first_text(activation, {"finish_message", "finishMessage", "finish"}));
    const double top = start != nullptr ? start->row_y : 90.0;
    const double end = finish != nullptr ? finish->row_y : top + 44.0;
    activation_group.with_svg_child(new_svg_element("rect")
                                        .with_svg_attribute("class", "sequence-activation")
                                        .with_svg_number_attribute("x", *x - 7.0)
                                        .with_svg_number_attribute("y", top + 6.0)
                                        .with_svg_attribute("width", "14")
                                        .with_svg_number_attribute("height", max_ignoring_nan(end - top + 18.0, 34.0))
                                        .with_svg_attribute("rx", "3")
                                        .with_svg_style("fill", std::string(theme.surface))
                                        .with_svg_style("stroke", std::string(theme.stroke))
                                        .with_svg_style("stroke-width", "1px"));
  }
  root.with_svg_child(std::move(activation_group));
  insert_child_before_class(root, "sequence-messages", draw_sequence_fragments(fragments, placed, theme));

  const double left_edge = first_x - width / 2.0;
  SvgBounds bounds{std::max(left_edge - 16.0, std::min(left_edge, 0.0)), 0.0, spread + first_x + width / 2.0 + 16.0,
                   bottom + 24.0};
  if (!limitations.empty()) {
    std::string note = "Incomplete projection: " + codes_text;
    const double note_width = static_cast<double>(count_chars(note)) * 6.5 + 24.0;
    root.with_svg_child(new_svg_element("text")
                            .with_svg_attribute("class", "sequence-projection-limitations")
                            .with_svg_number_attribute("x", bounds.min_x + 8.0)
                            .with_svg_number_attribute("y", bottom + 40.0)
                            .with_svg_style("fill", std::string(theme.muted_text))
                            .with_svg_style("font-size", "11px")
                            .with_svg_text(std::move(note)));
    bounds.max_x = max_ignoring_nan(bounds.max_x, note_width);
    bounds.max_y += 36.0;
  }
  FramedView framed = wrap_in_view_frame(std::move(root), prepared.title, bounds, theme);
  return {std::move(framed.element), framed.frame};
}

std::string draw_sequence_view(const PreparedView& prepared, const Theme& theme, double width, double height) {
  return write_rendered_view(theme, prepared.title, render_sequence_view(prepared, theme, width, height),
                             build_sequence_arrow_marker(theme));
}

}  // namespace velmar::diagram
