/*
 * Computes the box around a laid-out behavior diagram, tests a straight segment against lists of
 * rectangles, and turns points into SVG path data. The three public functions share no state. The
 * extent walk feeds corners and edge points to one local builder, and the obstacle test clips the
 * segment against one box after another until one is hit.
 */
#include "velmar/diagram/route/route_helpers.hpp"

#include <algorithm>
#include <cmath>

#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {

namespace {

class ExtentBuilder {
 public:
  void include(double x, double y) {
    // The first point replaces the stored extent outright, so a layout lying wholly beyond (100,
    // 100) is not stretched to cover the default extent. With no points at all, that default is
    // the result.
    if (!any_) {
      extent_ = {x, y, x, y};
      any_ = true;
      return;
    }
    extent_.min_x = std::fmin(extent_.min_x, x);
    extent_.min_y = std::fmin(extent_.min_y, y);
    extent_.max_x = std::fmax(extent_.max_x, x);
    extent_.max_y = std::fmax(extent_.max_y, y);
  }
  LayoutExtent result() const { return extent_; }

 private:
  bool any_ = false;
  LayoutExtent extent_;
};

// Narrows the fraction range [enter, exit] of the segment to the part inside the box on both axes.
// From (0, 5) to (10, 5) with a box at (4, 0) sized 2 by 10, x gives 0.4 to 0.6 and y changes
// nothing, so they cross.
bool crosses(const Point& a, const Point& b, const LaidOutRect& box) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  double enter = 0.0;
  double exit = 1.0;
  const auto clip = [&](double start, double delta, double low, double size) {
    // Parallel to this axis there is no delta to divide by. The strict comparisons keep a segment
    // running along the border from counting.
    if (delta == 0) return low < start && start < low + size;
    const double ta = (low - start) / delta;
    const double tb = (low + size - start) / delta;
    enter = std::max(enter, std::min(ta, tb));
    exit = std::min(exit, std::max(ta, tb));
    return true;
  };
  if (!clip(a.x, dx, box.x, box.width)) return false;
  if (!clip(a.y, dy, box.y, box.height)) return false;
  // Strict as well: a segment that stops on the border it was heading for has enter and exit both
  // 1 and does not count.
  return enter < exit;
}

}  // namespace

LayoutExtent behavior_layout_extent(const BehaviorLayoutResult& layout) {
  ExtentBuilder extent;
  for (const auto& [id, rect] : layout.positions) {
    extent.include(rect.x, rect.y);
    extent.include(rect.x + rect.width, rect.y + rect.height);
  }
  for (const auto& [id, sections] : layout.edge_sections_by_id) {
    for (const EdgeSection& section : sections) {
      if (section.start_point) extent.include(section.start_point->x, section.start_point->y);
      for (const Point& bend : section.bend_points) extent.include(bend.x, bend.y);
      if (section.end_point) extent.include(section.end_point->x, section.end_point->y);
    }
  }
  for (const auto& [id, labels] : layout.edge_labels_by_id) {
    for (const DlkLabelBox& label : labels) {
      extent.include(label.x, label.y);
      extent.include(label.x + label.width, label.y + label.height);
    }
  }
  return extent.result();
}

bool segment_crosses_obstacles(const Point& from, const Point& to, const std::vector<LaidOutRect>& first,
                               const std::vector<LaidOutRect>& second) {
  for (const auto* list : {&first, &second}) {
    for (const LaidOutRect& box : *list) {
      if (crosses(from, to, box)) return true;
    }
  }
  return false;
}

std::string polyline_path_data(const std::vector<Point>& points) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    out += i == 0 ? 'M' : 'L';
    append_svg_number(out, points[i].x);
    out += ',';
    append_svg_number(out, points[i].y);
  }
  return out;
}

}  // namespace velmar::diagram
