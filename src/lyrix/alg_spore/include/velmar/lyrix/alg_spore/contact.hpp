#pragma once

// Contact geometry of the SPOrE compaction: how far a segment or a
// rectangle can travel along a vector before it meets another, and whether
// two rectangles intersect with a tolerance of 1e-4 (touching counts).

#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix::spore {

// How far segment B (b1, b2) can travel along `movement` before one of its
// end points meets segment A (a1, a2); +infinity when none does within the
// whole movement. A meeting at one of A's end points (within 0.05) counts
// only when B crosses A as well, so B may slide past A's corner.
double segment_hit_distance(KVector a1, KVector a2, KVector b1, KVector b2, KVector movement);

// Every side of one within the other's extent, with 1e-4 of tolerance; a
// NaN coordinate counts as larger than every number.
bool rectangles_intersect(const DlkRectangle& r, const DlkRectangle& s);

// How far `moving` can travel along `direction` before a side of it meets a
// side of `fixed`: the smallest segment distance over all pairs of sides,
// each pair measured both ways; +infinity when they never meet.
double rectangle_travel_distance(const DlkRectangle& moving, const DlkRectangle& fixed, KVector direction);

}  // namespace velmar::lyrix::spore
