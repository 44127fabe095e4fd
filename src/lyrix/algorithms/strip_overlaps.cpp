/*
 * Stacks rectangles along one direction so that those sharing cross-axis space do not collide.
 * Rectangles are added first and turned into a common frame, where strip.x runs across the
 * direction and strip.y along it. Removal then sweeps over strip.x to list overlapping pairs,
 * gives each rectangle the lowest free strip.y beside its placed neighbours, and maps that back to
 * the real axis.
 */
#include "velmar/lyrix/algorithms/strip_overlaps.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix {

std::size_t StripOverlapRemover::add_rectangle(const DlkRectangle& rectangle) {
  StripRectangle added;
  added.rectangle = rectangle;
  if (direction_ == StripDirection::UP || direction_ == StripDirection::DOWN) {
    added.strip = rectangle;
  } else {
    // The axes swap here: x 10, y 40, width 30, height 20 becomes strip x 40, width 20, height 30.
    // The strip's y is a placeholder until removal computes it.
    added.strip = DlkRectangle{rectangle.y, 0.0, rectangle.height, rectangle.width};
  }
  rectangles_.push_back(std::move(added));
  return rectangles_.size() - 1;
}

double StripOverlapRemover::remove_strip_overlaps() {
  std::vector<std::size_t> order(rectangles_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return order::total_less(rectangles_[a].strip.x, rectangles_[b].strip.x);
  });
  auto end_of = [this](std::size_t index) { return rectangles_[index].strip.x + rectangles_[index].strip.width; };

  // Active rectangles by cross-axis end; equal ends keep their insertion
  // order, so a rectangle sharing another's end still counts for later ones.
  std::vector<std::size_t> active;
  for (const std::size_t r : order) {
    const double start = rectangles_[r].strip.x;
    // Active rectangles are sorted by end, so the expired ones form a prefix. The test is strict:
    // a rectangle ending at 10 still overlaps one starting at 10.
    std::size_t expired = 0;
    while (expired < active.size() && start > end_of(active[expired])) ++expired;
    active.erase(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(expired));
    for (const std::size_t other : active) {
      rectangles_[other].overlaps.push_back(r);
      rectangles_[r].overlaps.push_back(other);
    }
    const double end = end_of(r);
    const auto at = std::find_if(active.begin(), active.end(),
                                 [&](std::size_t other) { return order::total_less(end, end_of(other)); });
    active.insert(at, r);
  }

  std::vector<char> placed(rectangles_.size(), 0);
  double size = 0.0;
  for (const std::size_t r : order) {
    std::vector<std::size_t>& overlaps = rectangles_[r].overlaps;
    std::stable_sort(overlaps.begin(), overlaps.end(), [this](std::size_t a, std::size_t b) {
      return order::total_less(rectangles_[a].strip.y, rectangles_[b].strip.y);
    });
    const double height = rectangles_[r].strip.height;
    double y = 0.0;
    // Neighbours come in order of their top, so y only ever moves forward. With gap 5 and height
    // 10, a neighbour from 0 to 20 pushes y to 25; one starting at 40 then leaves it there, since
    // 25 + 10 + 5 just reaches 40.
    for (const std::size_t other : overlaps) {
      // An unplaced neighbour has no computed y yet; it will avoid this rectangle when its own
      // turn comes.
      if (!placed[other]) continue;
      const double top = rectangles_[other].strip.y;
      const double bottom = top + rectangles_[other].strip.height + gap_;
      if (y < bottom && y + height + gap_ > top) y = bottom;
    }
    rectangles_[r].strip.y = y;
    placed[r] = 1;
    const double reach = y + height;
    if (!std::isnan(reach)) size = std::max(size, reach);
  }

  for (StripRectangle& entry : rectangles_) {
    switch (direction_) {
      case StripDirection::DOWN: entry.rectangle.y = start_ + entry.strip.y; break;
      // The stack grows towards smaller coordinates, while y names the near edge, so the height is
      // subtracted too: start 100, height 10 and strip y 25 give 65.
      case StripDirection::UP: entry.rectangle.y = start_ - entry.strip.height - entry.strip.y; break;
      case StripDirection::RIGHT: entry.rectangle.x = start_ + entry.strip.y; break;
      case StripDirection::LEFT: entry.rectangle.x = start_ - entry.strip.height - entry.strip.y; break;
    }
  }
  return size;
}

}  // namespace velmar::lyrix
