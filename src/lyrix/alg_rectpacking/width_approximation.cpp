/*
 * Finds the target width for a rectangle packing, either by a greedy trial placement or from a
 * width set as an option. The greedy way places the rectangles one by one: for each it builds four
 * candidate drawings, narrows them with three filters whose order depends on the optimization
 * goal, and settles a remaining pair with a tie rule. The chosen place is written to the graph at
 * once, because the candidates for the next rectangle are computed from the positions of those
 * already placed. The width of the last drawing becomes the target width.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "packing_options.hpp"
#include "velmar/lyrix/alg_rectpacking/packing_phases.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::rectpacking {

namespace op = option_property;
namespace ip = internal_property;

namespace {

// Keeps the candidates whose value equals the best (by `better`); a value
// that is not a number is never the best and matches nothing.
std::vector<DrawingData> keep_best(std::vector<DrawingData> candidates,
                                   const std::function<double(const DrawingData&)>& value, bool smallest) {
  // The first pass finds the best value, the second collects its ties in their original order. The
  // exact comparison works because the same function computes both values from the same candidate,
  // so `value` must give the same result each time. When every value is NaN the result is empty,
  // which the caller has to handle.
  std::optional<double> best;
  for (const DrawingData& candidate : candidates) {
    const double v = value(candidate);
    if (std::isnan(v)) continue;
    if (!best || (smallest ? v < *best : v > *best)) best = v;
  }
  std::vector<DrawingData> kept;
  if (!best) return kept;
  for (const DrawingData& candidate : candidates) {
    if (value(candidate) == *best) kept.push_back(candidate);
  }
  return kept;
}

DrawingData drawing_with_place(double desired, double width, double height, PlacementOption option, double x,
                               double y) {
  DrawingData drawing = DrawingData::of(desired, width, height, option);
  drawing.next_x = x;
  drawing.next_y = y;
  return drawing;
}

// Two candidates left, in option order.
const DrawingData& pick_of_two(const DrawingData& a, const DrawingData& b, const DlkNode& last, const DlkNode& r) {
  using P = PlacementOption;
  // Between two places on the same side, the one beside the whole drawing wins over the one beside
  // the last rectangle.
  if (a.placement == P::RightOfLast && b.placement == P::RightOfDrawing) return b;
  if (a.placement == P::BelowLast && b.placement == P::BelowDrawing) return b;
  // Compares the boxes around the last rectangle and the new one, and takes the smaller; a tie
  // goes to the right. With no spacing, a last rectangle of 40 by 20 and a new one of 30 by 10,
  // below gives 30 * 40 = 1200 and right gives 70 * 20 = 1400, so below is taken.
  if (a.placement == P::RightOfLast && b.placement == P::BelowLast) {
    const double below = (b.next_y + r.height - last.y) *
                         (std::max(last.x + last.width, b.next_x + r.width) - std::min(last.x, b.next_x));
    const double right = (a.next_x + r.width - last.x) *
                         (std::max(last.y + last.height, a.next_y + r.height) - std::min(last.y, a.next_y));
    return below >= right ? a : b;
  }
  // The remaining pairs go to the earlier option, which relies on the filters having kept the
  // option order.
  return a;
}

}  // namespace

// Keeps the candidates with the smallest area. The padding is added first, since candidate sizes
// do not include it.
std::vector<DrawingData> filter_by_area(std::vector<DrawingData> candidates, const Spacing& padding) {
  return keep_best(
      std::move(candidates),
      [&padding](const DrawingData& c) {
        return (c.width + padding.left + padding.right) * (c.height + padding.top + padding.bottom);
      },
      true);
}

// Keeps the candidates whose padded width to height ratio is nearest the desired one; being too
// wide and too high count alike.
std::vector<DrawingData> filter_by_aspect_ratio(std::vector<DrawingData> candidates, double desired_aspect_ratio,
                                                const Spacing& padding) {
  return keep_best(
      std::move(candidates),
      [&](const DrawingData& c) {
        return std::abs((c.width + padding.left + padding.right) / (c.height + padding.top + padding.bottom) -
                        desired_aspect_ratio);
      },
      true);
}

// Keeps the candidates that could be drawn largest in an area as wide as the desired ratio and 1
// high. For a ratio of 2 and a padded size of 100 by 40, the scale is min(0.02, 0.025) = 0.02, so
// the width is what limits it.
std::vector<DrawingData> filter_by_scale(std::vector<DrawingData> candidates, const Spacing& padding) {
  return keep_best(
      std::move(candidates),
      [&padding](const DrawingData& c) {
        return std::min(c.desired_aspect_ratio / (c.width + padding.left + padding.right),
                        1.0 / (c.height + padding.top + padding.bottom));
      },
      false);
}

// Builds the drawing that results from putting the rectangle next to the last one, without moving
// anything in the graph. The accessors swap the axes, so one computation serves both directions.
// The returned size is the old one, enlarged where the rectangle sticks out.
DrawingData placement_candidate_after_last(const GreedySettings& settings, DlkGraph& graph, PlacementOption option,
                                           NodeId rectangle, NodeId last, double width, double height,
                                           const std::vector<NodeId>& placed) {
  const DlkNode& l = graph.node(last);
  const DlkNode& r = graph.node(rectangle);
  const double s = settings.spacing;
  // Right of the last rectangle (moving along x), or below it (along y);
  // with the shift, clear of every placed rectangle reaching past that
  // place on the other axis.
  const bool right = option == PlacementOption::RightOfLast;
  const auto along = [right](const DlkNode& n) { return right ? n.x : n.y; };
  const auto along_size = [right](const DlkNode& n) { return right ? n.width : n.height; };
  const auto across = [right](const DlkNode& n) { return right ? n.y : n.x; };
  const auto across_size = [right](const DlkNode& n) { return right ? n.height : n.width; };
  const double next = along(l) + along_size(l) + s;
  // Without the shift, the rectangle lines up with the last one's top or left edge and the other
  // placed rectangles are not looked at.
  double side = across(l);
  if (settings.last_place_shift) {
    std::optional<double> farthest;
    for (const NodeId id : placed) {
      const DlkNode& p = graph.node(id);
      const double reach = across(p) + across_size(p);
      // With spacing 5 and a last rectangle ending at 40, `next` is 45. A placed one ending at 60
      // gives 65 and is in the way; if it reaches 30 on the other axis, `side` becomes 35. The
      // last rectangle itself gives 45, and the strict comparison leaves it out.
      if (next < along(p) + along_size(p) + s && (!farthest || reach > *farthest)) farthest = reach;
    }
    // With nothing in the way, the rectangle goes right up to the drawing's top or left edge.
    side = farthest ? s + *farthest : 0.0;
  }
  const double x = right ? next : side;
  const double y = right ? side : next;
  return drawing_with_place(settings.desired_aspect_ratio, std::max(width, x + r.width), std::max(height, y + r.height),
                            option, x, y);
}

DrawingData approximate_bounding_box(const GreedySettings& settings, DlkGraph& graph,
                                     const std::vector<NodeId>& rectangles) {
  const double s = settings.spacing;
  const double dar = settings.desired_aspect_ratio;
  // `at` throws on an empty list, so callers must pass at least one rectangle. The first one is
  // fixed at the origin and its size is the starting drawing.
  const NodeId first = rectangles.at(0);
  graph.node(first).x = 0.0;
  graph.node(first).y = 0.0;
  NodeId last = first;
  std::vector<NodeId> placed{first};
  DrawingData current = DrawingData::of(dar, graph.node(first).width, graph.node(first).height, PlacementOption::Whole);
  for (std::size_t i = 1; i < rectangles.size(); ++i) {
    const NodeId rectangle = rectangles[i];
    const DlkNode& r = graph.node(rectangle);
    const double w = current.width;
    const double h = current.height;
    std::vector<DrawingData> candidates;
    candidates.push_back(
        placement_candidate_after_last(settings, graph, PlacementOption::RightOfLast, rectangle, last, w, h, placed));
    candidates.push_back(
        placement_candidate_after_last(settings, graph, PlacementOption::BelowLast, rectangle, last, w, h, placed));
    // The last two candidates go beside the whole drawing, at its top or left edge. A drawing of
    // 100 by 50 with spacing 5 and a rectangle of 20 by 60 gives 125 by 60 on the right and 100 by
    // 115 below.
    candidates.push_back(drawing_with_place(dar, s + w + r.width, std::max(h, r.height), PlacementOption::RightOfDrawing,
                                            s + w, 0.0));
    candidates.push_back(drawing_with_place(dar, std::max(w, r.width), s + h + r.height, PlacementOption::BelowDrawing,
                                            0.0, s + h));
    // Copied before filtering, because the filters take the list over and may return it empty.
    const DrawingData first_candidate = candidates[0];
    auto by_area = [&](std::vector<DrawingData> c) { return filter_by_area(std::move(c), settings.padding); };
    auto by_ratio = [&](std::vector<DrawingData> c) {
      return filter_by_aspect_ratio(std::move(c), dar, settings.padding);
    };
    auto by_scale = [&](std::vector<DrawingData> c) { return filter_by_scale(std::move(c), settings.padding); };
    std::vector<std::function<std::vector<DrawingData>(std::vector<DrawingData>)>> filters;
    // The goal's own measure filters first; the other two only decide between candidates that are
    // equal under it.
    switch (settings.goal) {
      case OptimizationGoal::ASPECT_RATIO_DRIVEN:
        filters = {by_ratio, by_area, by_scale};
        break;
      case OptimizationGoal::MAX_SCALE_DRIVEN:
        filters = {by_scale, by_area, by_ratio};
        break;
      case OptimizationGoal::AREA_DRIVEN:
        filters = {by_area, by_scale, by_ratio};
        break;
    }
    for (const auto& filter : filters) {
      // Filtering stops once a single candidate is left, or none when all values were NaN.
      if (candidates.size() >= 2) candidates = filter(std::move(candidates));
    }
    // Exactly one or two are expected; otherwise the first survivor, in
    // option order, or candidate 0 when none survived.
    const DrawingData chosen = candidates.empty()       ? first_candidate
                               : candidates.size() == 2 ? pick_of_two(candidates[0], candidates[1], graph.node(last), r)
                                                        : candidates[0];
    // The place must be in the graph before the next round, where this rectangle is both the last
    // one and one of the placed ones.
    DlkNode& moved = graph.node(rectangle);
    moved.x = chosen.next_x;
    moved.y = chosen.next_y;
    current = chosen;
    last = rectangle;
    placed.push_back(rectangle);
  }
  current.placement = PlacementOption::Whole;
  return current;
}

void approximate_width_greedy(DlkGraph& graph, NodeId node) {
  PropertyMap& options = graph.node(node).properties;
  GreedySettings settings;
  settings.desired_aspect_ratio = number_or_zero(options, op::aspect_ratio_rectpacking);
  settings.padding = spacing_or_zero(options, op::padding_rectpacking);
  settings.goal = options.get(op::rectpacking_width_approximation_optimization_goal);
  settings.last_place_shift = options.get(op::rectpacking_width_approximation_last_place_shift);
  settings.spacing = number_or_zero(options, op::spacing_node_node_rectpacking);
  // The trial moves the children themselves, and their trial positions remain in the graph
  // afterwards; of the resulting drawing, only the width is stored.
  const std::vector<NodeId> children = graph.node(node).children;
  for (const NodeId child : children) {
    graph.node(child).x = 0.0;
    graph.node(child).y = 0.0;
  }
  // The check for children also guards the trial placement, which needs a first rectangle. A node
  // without children gets a target width of 0.
  const double width = children.empty() ? 0.0 : approximate_bounding_box(settings, graph, children).width;
  graph.node(node).properties.set(ip::target_width, width);
}

LayoutStatus approximate_width_target(DlkGraph& graph, NodeId node) {
  PropertyMap& options = graph.node(node).properties;
  if (!options.has(op::rectpacking_width_approximation_target_width)) {
    return LayoutError("A target width has to be set if the TargetWidthWidthApproximator should be used.");
  }
  // The fallback of -1 applies when the option is present but yields no value.
  options.set(ip::target_width, options.get_if_set(op::rectpacking_width_approximation_target_width).value_or(-1.0));
  return {};
}

}  // namespace velmar::lyrix::rectpacking
