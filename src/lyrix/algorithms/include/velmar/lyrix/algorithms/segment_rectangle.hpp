#pragma once

// Whether a line segment crosses a side of an axis-parallel rectangle.
// Crossings at a segment's or a side's end points (parameters within 1e-5
// of 0 or 1) and sides parallel to the segment do not count, and a segment
// with both ends strictly inside gives false.

#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix {

bool segment_intersects_rect(const DlkRectangle& rectangle, KVector from, KVector to);

}  // namespace velmar::lyrix
