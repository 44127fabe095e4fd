// The behaviour layouts of the layout entry: direction (given, or chosen
// by page fit for state-transition views), the layout that applies
// (nested, then the succession chain for action flows, then the flat
// graph), the pin marks and the pin pass of action-flow views, and the
// behaviour draw input; and the same for a prepared view held as JSON.

#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

namespace {

enum class Direction { Horizontal, Vertical, Automatic };

Direction read_direction(const BehaviorView& view) {
  std::string text = view.layout_direction.value_or(std::string());
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "horizontal") return Direction::Horizontal;
  if (text == "vertical") return Direction::Vertical;
  return Direction::Automatic;
}

// (largest x + width, largest y + height) over the positions.
std::pair<double, double> positions_extent(const BehaviorLayoutDraft& layout) {
  double width = 0.0;
  double height = 0.0;
  for (const auto& [id, box] : layout.positions.entries()) {
    width = std::fmax(width, box.x + box.width);
    height = std::fmax(height, box.y + box.height);
  }
  return {width, height};
}

LayoutResult<BehaviorDrawInput> layout_state_transition(BehaviorView view) {
  const BehaviorGraphInput input = whole_behavior_graph(view);
  const Direction direction = read_direction(view);
  BehaviorLayoutDraft chosen;
  bool horizontal = direction == Direction::Horizontal;
  if (direction != Direction::Automatic) {
    auto nested = layout_behavior_view(input, horizontal, true);
    if (!nested) return std::move(nested).error();
    if (*nested) {
      chosen = std::move(**nested);
    } else {
      auto flat = build_behavior_dlk_graph(input, horizontal, true);
      if (!flat) return std::move(flat).error();
      chosen = std::move(flat->layout);
    }
  } else {
    auto across = layout_behavior_view(input, true, true);
    if (!across) return std::move(across).error();
    auto down = layout_behavior_view(input, false, true);
    if (!down) return std::move(down).error();
    BehaviorLayoutDraft across_layout;
    BehaviorLayoutDraft down_layout;
    std::pair<double, double> across_extent;
    std::pair<double, double> down_extent;
    if (*across && *down) {
      across_extent = positions_extent(**across);
      down_extent = positions_extent(**down);
      across_layout = std::move(**across);
      down_layout = std::move(**down);
    } else {
      auto flat_across = build_behavior_dlk_graph(input, true, true);
      if (!flat_across) return std::move(flat_across).error();
      auto flat_down = build_behavior_dlk_graph(input, false, true);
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
  set_layout_direction(view, horizontal ? "horizontal" : "vertical");
  return BehaviorDrawInput{std::move(view), finished_behavior_layout(std::move(chosen))};
}

// The actions whose pins a vertical flow puts on their top and bottom:
// every node that holds no other.
void set_pins_top_and_bottom(BehaviorView& view) {
  std::unordered_set<std::string_view> container_ids;
  for (const BehaviorNode& node : view.nodes) {
    if (!node.container_id.empty()) container_ids.insert(node.container_id);
  }
  for (BehaviorNode& node : view.nodes) {
    if (!container_ids.contains(node.id)) node.pins_top_and_bottom = true;
  }
}

LayoutResult<BehaviorDrawInput> layout_action_flow(BehaviorView view) {
  const bool horizontal = read_direction(view) == Direction::Horizontal;
  if (!horizontal) set_pins_top_and_bottom(view);
  const BehaviorGraphInput input = whole_behavior_graph(view);
  BehaviorLayoutDraft layout;
  auto nested = layout_behavior_view(input, horizontal, false);
  if (!nested) return std::move(nested).error();
  if (*nested) {
    layout = std::move(**nested);
  } else if (auto chain = layout_succession_chain(input)) {
    layout = std::move(*chain);
  } else {
    auto flat = build_behavior_dlk_graph(input, horizontal, false);
    if (!flat) return std::move(flat).error();
    layout = std::move(flat->layout);
  }
  BehaviorLayoutResult result = finished_behavior_layout(std::move(layout));
  (void)route_parameter_pins(input, result, horizontal);
  return BehaviorDrawInput{std::move(view), std::move(result)};
}

}  // namespace

LayoutResult<BehaviorDrawInput> layout_behavior_draw_input(BehaviorView view, bool state_transition) {
  return state_transition ? layout_state_transition(std::move(view)) : layout_action_flow(std::move(view));
}

common::Result<DrawInput, DrawError> layout_behavior_record(PreparedViewRecord&& prepared) {
  const bool state_transition = prepared.kind == DiagramViewKind::StateTransitionView;
  // View data an editor sent is read by the lenient rules it was prepared
  // by (an attributes value that is no object is no attributes), so that
  // whatever its preparation keeps of the editor's graph is drawn.
  auto laid_out = layout_behavior_draw_input(behavior_view_of(std::move(prepared)), state_transition);
  if (!laid_out) return DrawError::layout(laid_out.error().message());
  return DrawInput(std::move(laid_out).value());
}

}  // namespace velmar::diagram
