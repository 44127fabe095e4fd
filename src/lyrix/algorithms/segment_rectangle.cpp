/*
 * Tests a segment against the four sides of a rectangle, solving for the crossing point of the two
 * lines each time and stopping at the first side that is crossed.
 */
#include "velmar/lyrix/algorithms/segment_rectangle.hpp"

#include <cmath>

namespace velmar::lyrix {

namespace {

double cross_product(KVector u, KVector v) { return u.x * v.y - u.y * v.x; }

bool strictly_inside(const DlkRectangle& r, KVector p) {
  return r.x < p.x && p.x < r.x + r.width && r.y < p.y && p.y < r.y + r.height;
}

// Parameters within 1e-5 of a segment's ends do not count.
bool inner_parameter(double t) { return t > 1e-5 && 1.0 - t > 1e-5; }

// Solves p + t * along = a + s * side by cross products. From (-5, 5) to (5, 5) against the side
// (0, 0) to (0, 10), the denominator is 100 and t = s = 50 / 100 = 0.5.
bool crosses_side(KVector p, KVector q, KVector a, KVector b) {
  const KVector along{q.x - p.x, q.y - p.y};
  const KVector side{b.x - a.x, b.y - a.y};
  const double denominator = cross_product(along, side);
  // The negated comparison also turns away a NaN denominator.
  if (!(std::abs(denominator) > 1e-5)) return false;
  const KVector start{a.x - p.x, a.y - p.y};
  const double t = cross_product(start, side) / denominator;
  const double s = cross_product(start, along) / denominator;
  return inner_parameter(s) && inner_parameter(t);
}

}  // namespace

bool segment_intersects_rect(const DlkRectangle& r, KVector from, KVector to) {
  if (strictly_inside(r, from) && strictly_inside(r, to)) return false;
  const KVector top_left{r.x, r.y};
  const KVector top_right{r.x + r.width, r.y};
  const KVector bottom_right{r.x + r.width, r.y + r.height};
  const KVector bottom_left{r.x, r.y + r.height};
  return crosses_side(from, to, top_left, top_right) || crosses_side(from, to, top_right, bottom_right) ||
         crosses_side(from, to, bottom_right, bottom_left) || crosses_side(from, to, bottom_left, top_left);
}

}  // namespace velmar::lyrix
