#include "p5edges/nub_spline.hpp"

#include <cmath>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

namespace {

constexpr double knot_tolerance = 1e-6;

bool same_knot(double a, double b) { return std::abs(a - b) < knot_tolerance; }

// Inserts knot e once; the knot vector holds it `multiplicity` times,
// the last copy at `last`.
void insert_knot_once(NubSpline& spline, double e, std::size_t last, std::size_t multiplicity) {
  const auto d = static_cast<std::ptrdiff_t>(spline.dimension);
  const auto k = static_cast<std::ptrdiff_t>(last);
  const auto s = static_cast<std::ptrdiff_t>(multiplicity);
  spline.knots.insert(spline.knots.begin() + k + 1, e);
  std::vector<PolarPoint> created;
  created.reserve(static_cast<std::size_t>(d - s));
  for (std::ptrdiff_t i = k - d + 2; i <= k - s + 1; ++i) {
    const PolarPoint& a_point = spline.polar_points.at(static_cast<std::size_t>(i - 1));
    const PolarPoint& b_point = spline.polar_points.at(static_cast<std::size_t>(i));
    const double a = a_point.window.front();
    const double b = b_point.window.back();
    PolarPoint point;
    point.position.x = ((e - a) * b_point.position.x + (b - e) * a_point.position.x) / (b - a);
    point.position.y = ((e - a) * b_point.position.y + (b - e) * a_point.position.y) / (b - a);
    point.window.assign(a_point.window.begin() + 1, a_point.window.end());
    auto place = point.window.begin();
    while (place != point.window.end() && !(*place - e > knot_tolerance)) ++place;
    point.window.insert(place, e);
    created.push_back(std::move(point));
  }
  std::vector<PolarPoint> points;
  points.reserve(spline.polar_points.size() + 1);
  for (std::ptrdiff_t i = 0; i <= k - d + 1; ++i) points.push_back(std::move(spline.polar_points[static_cast<std::size_t>(i)]));
  for (PolarPoint& point : created) points.push_back(std::move(point));
  for (auto i = static_cast<std::size_t>(k - s + 1); i < spline.polar_points.size(); ++i) {
    points.push_back(std::move(spline.polar_points[i]));
  }
  spline.polar_points = std::move(points);
}

}  // namespace

NubSpline new_nub_spline(std::uint32_t dimension, std::vector<KVector> controls) {
  if (dimension == 0) throw InternalError("The dimension must be at least 1!");
  if (controls.empty()) throw InternalError("At (least dimension + 1) control points are necessary!");
  if (controls.size() < dimension + 1) {
    controls.insert(controls.begin(), dimension + 1 - controls.size(), controls.front());
  }
  NubSpline spline;
  spline.dimension = dimension;
  const std::size_t n = controls.size();
  spline.knots.assign(dimension, 0.0);
  const std::size_t inner = n - dimension;
  if (inner >= 2) {
    for (std::size_t k = 1; k < inner; ++k) spline.knots.push_back(static_cast<double>(k) / static_cast<double>(inner));
  }
  spline.knots.insert(spline.knots.end(), dimension, 1.0);
  if (spline.knots.size() < 2 * static_cast<std::size_t>(dimension)) {
    throw InternalError("The knot vector must have at least two time the dimension elements.");
  }
  spline.polar_points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    PolarPoint point;
    point.window.assign(spline.knots.begin() + static_cast<std::ptrdiff_t>(i),
                        spline.knots.begin() + static_cast<std::ptrdiff_t>(i + dimension));
    point.position = controls[i];
    spline.polar_points.push_back(std::move(point));
  }
  return spline;
}

void NubSpline::to_bezier() {
  std::size_t first = dimension;
  while (first < knots.size() && max_knot - knots[first] > knot_tolerance) {
    const double e = knots[first];
    std::size_t multiplicity = 1;
    while (first + multiplicity < knots.size() && same_knot(knots[first + multiplicity], e)) ++multiplicity;
    std::size_t count = multiplicity;
    while (count < dimension) {
      insert_knot_once(*this, e, first + count - 1, count);
      ++count;
    }
    first += count;
  }
  bezier = true;
  clamped = true;
}

std::vector<KVector> NubSpline::control_points() const {
  std::vector<KVector> points;
  points.reserve(polar_points.size());
  for (const PolarPoint& point : polar_points) points.push_back(point.position);
  return points;
}

}  // namespace velmar::lyrix
