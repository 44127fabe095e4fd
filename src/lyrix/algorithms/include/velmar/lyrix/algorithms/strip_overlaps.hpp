#pragma once

// Overlap removal of rectangles (labels) side by side along a line: each
// is pushed away from the line into a strip, as little as needed to clear
// the rectangles it shares cross-axis room with, keeping `gap` between
// two. Only one coordinate changes (y for UP and DOWN, x for LEFT and
// RIGHT); sizes stay.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix {

// The direction in which rectangles are pushed away from the start.
enum class StripDirection : std::uint8_t { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3 };

struct StripRectangle {
  // Rectangles sharing cross-axis room with this one, filled by the removal.
  std::vector<std::size_t> overlaps;
  // The caller's rectangle; the removal writes its result here.
  DlkRectangle rectangle;
  // The rectangle in strip coordinates: the strip grows towards larger y,
  // the cross axis is x.
  DlkRectangle strip;
};

class StripOverlapRemover {
 public:
  StripOverlapRemover(double gap, double start, StripDirection direction)
      : gap_(gap), start_(start), direction_(direction) {}

  // Appends the rectangle; returns its index.
  std::size_t add_rectangle(const DlkRectangle& rectangle);

  const std::vector<StripRectangle>& rectangles() const { return rectangles_; }
  const DlkRectangle& rectangle(std::size_t index) const { return rectangles_.at(index).rectangle; }

  // Places every rectangle; returns the strip's depth (0 for none).
  double remove_strip_overlaps();

 private:
  std::vector<StripRectangle> rectangles_;
  double gap_;
  double start_;
  StripDirection direction_;
};

}  // namespace velmar::lyrix
