/*
 * Finds out whether two boxes touch and how far one can travel along a vector before it meets the
 * other. rectangle_travel_distance breaks the question down to pairs of sides,
 * segment_hit_distance to the end points of one side, and Target::hit to a single point crossing a
 * segment. Infinity stands for no contact throughout, so a minimum over the partial results needs
 * no special case.
 */
#include "velmar/lyrix/alg_spore/contact.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix::spore {

namespace {

constexpr double no_contact = std::numeric_limits<double>::infinity();

// Zero when the vectors are parallel or one of them is zero, which is how the callers detect that
// case.
double cross(KVector u, KVector v) { return u.x * v.y - u.y * v.x; }
double length(KVector v) { return std::sqrt(v.x * v.x + v.y * v.y); }
KVector minus(KVector a, KVector b) { return {a.x - b.x, a.y - b.y}; }
bool unit_interval(double t) { return t >= 0.0 && t <= 1.0; }

// The tolerance is a square of 0.05 to each side of the end point, far coarser than the 1e-4 used
// for boxes.
bool near_point(KVector x, KVector end) { return std::abs(x.x - end.x) <= 0.05 && std::abs(x.y - end.y) <= 0.05; }

// The segment A whose end points the travel can meet.
struct Target {
  KVector a1;
  KVector a2;
  KVector along;

  // True near exactly one end; on a segment so short that both ends are near, it is false.
  bool end_touch(KVector x) const { return near_point(x, a1) != near_point(x, a2); }

  // The end point of A on the travel from `start` by `travel` (which runs
  // along A's line) that lies nearer its middle.
  std::optional<KVector> collinear_pick(KVector start, KVector travel, double half) const {
    const KVector centre{start.x + travel.x * 0.5, start.y + travel.y * 0.5};
    const double first = length(minus(a1, centre));
    const double second = length(minus(a2, centre));
    // An end point lies on the travel when it is at most half the travel's length from its middle.
    // If both are equally near, a2 is taken.
    if (first < second && first <= half) return a1;
    if (second <= half) return a2;
    return std::nullopt;
  }

  // Where the point, travelling by `movement`, meets A.
  std::optional<KVector> hit(KVector point, KVector movement) const {
    const double denominator = cross(along, movement);
    const KVector offset = minus(point, a1);
    const double on_line = offset.x * along.y - offset.y * along.x;
    if (denominator != 0.0) {
      // s is the position on A and t the part of the movement used up, and both must lie in 0 to
      // 1. For A from (0, 0) to (10, 0), the point (4, -6) and the movement (0, 12), s is 48 / 120
      // = 0.4 and t is 60 / 120 = 0.5, so the hit is (4, 0).
      const double s = cross(offset, movement) / denominator;
      const double t = on_line / denominator;
      if (unit_interval(s) && unit_interval(t)) return KVector{a1.x + s * along.x, a1.y + s * along.y};
      return std::nullopt;
    }
    // The movement is parallel to A, so the two can meet only if the point already lies on A's
    // line.
    if (on_line == 0.0) return collinear_pick(point, movement, length(movement) / 2.0);
    return std::nullopt;
  }
};

}  // namespace

// Moves segment B by `movement` and gives the distance that its end points travel until one meets
// A. End points of A that run into the middle of B are not seen here; the caller covers them with
// a second call, roles swapped and movement reversed.
double segment_hit_distance(KVector a1, KVector a2, KVector b1, KVector b2, KVector movement) {
  const Target target{a1, a2, minus(a2, a1)};
  const KVector span = minus(b2, b1);

  // Does A cross B moved by the whole vector, away from A's end points?
  bool crossing = false;
  {
    const double denominator = cross(target.along, span);
    const KVector w{b1.x + movement.x - a1.x, b1.y + movement.y - a1.y};
    const double numerator = target.along.y * w.x - target.along.x * w.y;
    if (denominator != 0.0) {
      const double s = cross(w, span) / denominator;
      const double t = numerator / denominator;
      if (unit_interval(s) && unit_interval(t)) {
        const KVector x{a1.x + s * target.along.x, a1.y + s * target.along.y};
        crossing = !near_point(x, a1) && !near_point(x, a2);
      }
    } else if (numerator == 0.0) {
      const KVector moved{b1.x + movement.x, b1.y + movement.y};
      if (const auto x = target.collinear_pick(moved, span, length(span) / 2.0)) {
        crossing = !near_point(*x, a1) && !near_point(*x, a2);
      }
    }
  }

  double best = no_contact;
  if (const auto first = target.hit(b1, movement)) {
    // A hit near one end of A counts only if B, moved all the way, crosses A away from its ends.
    // Otherwise B merely brushes the corner, and the result rests on its other end point.
    if (target.end_touch(*first) && !crossing) {
      const auto second = target.hit(b2, movement);
      return second ? length(minus(*second, b2)) : no_contact;
    }
    best = length(minus(*first, b1));
  }
  const auto second = target.hit(b2, movement);
  if (!second) return best;
  if (target.end_touch(*second) && !crossing) return best;
  const double distance = length(minus(*second, b2));
  return distance <= best ? distance : best;
}

namespace {

// a <= b within 1e-4; NaN is larger than every number and equal to itself.
bool fuzzy_at_most(double a, double b) {
  if (std::isnan(b)) return true;
  if (std::isnan(a)) return false;
  return std::abs(a - b) <= 1e-4 || a < b;
}

struct Side {
  KVector from;
  KVector to;
};

// Top, left, right and bottom, in this order and orientation.
void sides_of(const DlkRectangle& r, Side (&sides)[4]) {
  const KVector top_left{r.x, r.y};
  const KVector top_right{r.x + r.width, r.y};
  const KVector bottom_left{r.x, r.y + r.height};
  const KVector bottom_right{r.x + r.width, r.y + r.height};
  sides[0] = {top_left, top_right};
  sides[1] = {top_left, bottom_left};
  sides[2] = {bottom_right, top_right};
  sides[3] = {bottom_right, bottom_left};
}

}  // namespace

// Boxes that only share an edge, or lie up to 1e-4 apart, count as intersecting. A box ending at x
// 10 and one starting at 10.00005 intersect if they also do so on y.
bool rectangles_intersect(const DlkRectangle& r, const DlkRectangle& s) {
  if (!fuzzy_at_most(r.x, s.x + s.width) || !fuzzy_at_most(s.x, r.x + r.width)) return false;
  return fuzzy_at_most(r.y, s.y + s.height) && fuzzy_at_most(s.y, r.y + r.height);
}

double rectangle_travel_distance(const DlkRectangle& moving, const DlkRectangle& fixed, KVector direction) {
  Side own[4];
  Side other[4];
  sides_of(moving, own);
  sides_of(fixed, other);
  // The reversed vector lets corners of the fixed box travel onto the moving one. A wide box
  // coming down on a narrow one needs this, since none of its own corners meets the narrow box.
  const KVector back{-direction.x, -direction.y};
  double smallest = no_contact;
  for (const Side& a : own) {
    for (const Side& b : other) {
      smallest = order::min_keep(smallest, segment_hit_distance(b.from, b.to, a.from, a.to, direction));
      smallest = order::min_keep(smallest, segment_hit_distance(a.from, a.to, b.from, b.to, back));
    }
  }
  // `direction` is the full movement, not a unit vector: contacts beyond its length are not found,
  // and the result is then infinity.
  return smallest;
}

}  // namespace velmar::lyrix::spore
