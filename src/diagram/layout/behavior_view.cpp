// The behaviour layouts of the layout entry: direction (given, or chosen
// by page fit for state-transition views), the layout that applies
// (nested, then the succession chain for action flows, then the flat
// graph), the pin marks and the pin pass of action-flow views, and the
// behaviour draw input.

#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

enum class Direction { Horizontal, Vertical, Automatic };

Direction read_direction(const JsonValue& prepared) {
  const JsonValue* meta = prepared.find("meta");
  std::string text = meta != nullptr ? member_text(*meta, "layoutDirection") : std::string();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "horizontal") return Direction::Horizontal;
  if (text == "vertical") return Direction::Vertical;
  return Direction::Automatic;
}

// (largest x + width, largest y + height) over the positions.
std::pair<double, double> positions_extent(const JsonValue& layout) {
  double width = 0.0;
  double height = 0.0;
  const JsonValue* positions = layout.find("positions");
  if (positions == nullptr || positions->kind() != JsonValue::Kind::Object) return {0.0, 0.0};
  for (std::size_t i = 0; i < positions->size(); ++i) {
    const LaidOutRect box = read_rect(positions->at(i));
    width = std::fmax(width, box.x + box.width);
    height = std::fmax(height, box.y + box.height);
  }
  return {width, height};
}

JsonValue draw_input(JsonValue prepared, JsonValue layout) {
  JsonValue out = JsonValue::object();
  out.append_member("prepared", std::move(prepared));
  out.append_member("behaviorLayout", std::move(layout));
  return out;
}

LayoutResult<JsonValue> layout_state_transition(const JsonValue& prepared) {
  const Direction direction = read_direction(prepared);
  JsonValue chosen;
  bool horizontal = direction == Direction::Horizontal;
  if (direction != Direction::Automatic) {
    auto nested = layout_behavior_view(prepared, horizontal, true);
    if (!nested) return std::move(nested).error();
    if (*nested) {
      chosen = std::move(**nested);
    } else {
      auto flat = build_behavior_dlk_graph(prepared, horizontal, true);
      if (!flat) return std::move(flat).error();
      chosen = std::move(flat->layout);
    }
  } else {
    auto across = layout_behavior_view(prepared, true, true);
    if (!across) return std::move(across).error();
    auto down = layout_behavior_view(prepared, false, true);
    if (!down) return std::move(down).error();
    JsonValue across_layout;
    JsonValue down_layout;
    std::pair<double, double> across_extent;
    std::pair<double, double> down_extent;
    if (*across && *down) {
      across_extent = positions_extent(**across);
      down_extent = positions_extent(**down);
      across_layout = std::move(**across);
      down_layout = std::move(**down);
    } else {
      auto flat_across = build_behavior_dlk_graph(prepared, true, true);
      if (!flat_across) return std::move(flat_across).error();
      auto flat_down = build_behavior_dlk_graph(prepared, false, true);
      if (!flat_down) return std::move(flat_down).error();
      across_extent = {flat_across->width, flat_across->height};
      down_extent = {flat_down->width, flat_down->height};
      across_layout = std::move(flat_across->layout);
      down_layout = std::move(flat_down->layout);
    }
    const bool vertical = page_fit_score(down_extent.first, down_extent.second) >
                          page_fit_score(across_extent.first, across_extent.second);
    horizontal = !vertical;
    chosen = vertical ? std::move(down_layout) : std::move(across_layout);
  }
  JsonValue copy = prepared;
  JsonValue direction_text = JsonValue::string(horizontal ? "horizontal" : "vertical");
  JsonValue* meta = copy.find("meta");
  if (meta == nullptr || meta->is_null()) {
    JsonValue fresh = JsonValue::object();
    fresh.append_member("layoutDirection", std::move(direction_text));
    copy.set("meta", std::move(fresh));
  } else if (meta->kind() == JsonValue::Kind::Object) {
    meta->set("layoutDirection", std::move(direction_text));
  }
  return draw_input(std::move(copy), std::move(chosen));
}

LayoutResult<JsonValue> layout_action_flow(const JsonValue& prepared) {
  const bool horizontal = read_direction(prepared) == Direction::Horizontal;
  JsonValue copy = prepared;
  if (!horizontal) {
    std::unordered_set<std::string> container_ids;
    JsonValue* nodes = copy.find("nodes");
    const std::size_t count = nodes != nullptr && nodes->kind() == JsonValue::Kind::Array ? nodes->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      const JsonValue* attributes = nodes->at(i).find("attributes");
      std::string container = attributes != nullptr ? member_text(*attributes, "containerId") : std::string();
      if (!container.empty()) container_ids.insert(std::move(container));
    }
    for (std::size_t i = 0; i < count; ++i) {
      JsonValue& node = nodes->at(i);
      JsonValue* attributes = node.find("attributes");
      if (container_ids.contains(member_text(node, "id"))) continue;
      if (attributes == nullptr || attributes->kind() != JsonValue::Kind::Object) continue;
      attributes->set("pinsTopAndBottom", JsonValue::boolean(true));
    }
  }
  JsonValue layout;
  auto nested = layout_behavior_view(copy, horizontal, false);
  if (!nested) return std::move(nested).error();
  if (*nested) {
    layout = std::move(**nested);
  } else if (auto chain = layout_succession_chain(copy)) {
    layout = std::move(*chain);
  } else {
    auto flat = build_behavior_dlk_graph(copy, horizontal, false);
    if (!flat) return std::move(flat).error();
    layout = std::move(flat->layout);
  }
  (void)route_parameter_pins(copy, layout, horizontal);
  return draw_input(std::move(copy), std::move(layout));
}

}  // namespace

LayoutResult<JsonValue> layout_behavior_prepared_view(const JsonValue& prepared, bool state_transition) {
  return state_transition ? layout_state_transition(prepared) : layout_action_flow(prepared);
}

common::Result<DrawInput, DrawError> interim_behavior_view_layout(PreparedViewRecord&& prepared) {
  const bool state_transition = prepared.kind == DiagramViewKind::StateTransitionView;
  return interim_draw_input(layout_behavior_prepared_view(interim_layout_json(std::move(prepared)), state_transition));
}

}  // namespace velmar::diagram
