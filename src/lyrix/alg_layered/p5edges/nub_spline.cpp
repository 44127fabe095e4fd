#include "p5edges/nub_spline.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

namespace {

constexpr double knot_tolerance = 1e-6;

bool same_knot(double a, double b) { return std::abs(a - b) < knot_tolerance; }

// The pending lists are used only near their front, so each is a vector
// held back to front: taking the front and inserting a few places behind
// it move at most the degree's elements, and no block is allocated as
// the pending points go by.
template <typename T>
class FrontList {
 public:
  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    reversed_.assign(first, last);
    std::reverse(reversed_.begin(), reversed_.end());
  }
  void reserve(std::size_t count) { reversed_.reserve(count); }
  std::size_t size() const { return reversed_.size(); }
  bool empty() const { return reversed_.empty(); }
  T& at(std::size_t index) { return reversed_.at(reversed_.size() - 1 - index); }
  const T& at(std::size_t index) const { return reversed_.at(reversed_.size() - 1 - index); }
  T& front() { return reversed_.back(); }
  void pop_front() { reversed_.pop_back(); }
  // The value becomes the element at `index`, the ones from there on
  // moving one place back.
  void insert_at(std::size_t index, T value) {
    if (index > reversed_.size()) throw InternalError("knot insertion past the pending list");
    reversed_.insert(reversed_.end() - static_cast<std::ptrdiff_t>(index), std::move(value));
  }
  void move_to_end_of(std::vector<T>& list) {
    for (auto it = reversed_.rbegin(); it != reversed_.rend(); ++it) list.push_back(std::move(*it));
    reversed_.clear();
  }

 private:
  std::vector<T> reversed_;
};

// The knots and polar points during the conversion. An insertion at knot
// index k changes only the points from k - dimension + 1 on, and later
// insertions lie further right, so the points and knots left of that are
// final: they move to the done lists, and the insertions work near the
// front of the pending ones. Each insertion then costs the degree, not the
// length of the spline.
struct KnotInsertion {
  std::vector<double> done_knots;
  std::vector<PolarPoint> done_points;
  FrontList<double> knots;
  FrontList<PolarPoint> points;
  // The absolute index of the front of both pending lists.
  std::size_t base = 0;

  double knot(std::size_t index) const { return knots.at(index - base); }
  std::size_t knot_count() const { return base + knots.size(); }

  void settle_before(std::size_t index) {
    while (base < index && !knots.empty() && !points.empty()) {
      done_knots.push_back(knots.front());
      knots.pop_front();
      done_points.push_back(std::move(points.front()));
      points.pop_front();
      ++base;
    }
  }
};

// Inserts knot e once; the knot vector holds it `multiplicity` times,
// the last copy at `last`.
void insert_knot_once(KnotInsertion& state, std::uint32_t dimension, double e, std::size_t last,
                      std::size_t multiplicity) {
  const auto d = static_cast<std::ptrdiff_t>(dimension);
  const auto k = static_cast<std::ptrdiff_t>(last);
  const auto s = static_cast<std::ptrdiff_t>(multiplicity);
  if (k - d + 1 >= 0) state.settle_before(static_cast<std::size_t>(k - d + 1));
  const auto base = static_cast<std::ptrdiff_t>(state.base);
  state.knots.insert_at(static_cast<std::size_t>(k + 1 - base), e);
  // New point i is made of old points i - 1 and i. The last new one (i = k
  // - s + 1) is inserted; the others replace old points k - d + 2 to k - s
  // in place, right to left, so that each still finds the old point left
  // of it, and each keeps the window's room of the point it replaces.
  auto make = [&](std::ptrdiff_t i, PolarPoint& into) {
    const PolarPoint& a_point = state.points.at(static_cast<std::size_t>(i - 1 - base));
    const PolarPoint& b_point = state.points.at(static_cast<std::size_t>(i - base));
    const double a = a_point.window.front();
    const double b = b_point.window.back();
    const double x = ((e - a) * b_point.position.x + (b - e) * a_point.position.x) / (b - a);
    const double y = ((e - a) * b_point.position.y + (b - e) * a_point.position.y) / (b - a);
    into.window.assign(a_point.window.begin() + 1, a_point.window.end());
    auto place = into.window.begin();
    while (place != into.window.end() && !(*place - e > knot_tolerance)) ++place;
    into.window.insert(place, e);
    into.position.x = x;
    into.position.y = y;
  };
  PolarPoint inserted;
  inserted.window.reserve(static_cast<std::size_t>(d));
  make(k - s + 1, inserted);
  for (std::ptrdiff_t i = k - s; i >= k - d + 2; --i) {
    make(i, state.points.at(static_cast<std::size_t>(i - base)));
  }
  state.points.insert_at(static_cast<std::size_t>(k - s + 1 - base), std::move(inserted));
}

}  // namespace

void PolarWindow::throw_full() { throw InternalError("A polar point holds at most 8 knots."); }

NubSpline new_nub_spline(std::uint32_t dimension, std::vector<KVector> controls) {
  if (dimension == 0) throw InternalError("The dimension must be at least 1!");
  if (dimension > PolarWindow::capacity) throw InternalError("The dimension must be at most 8.");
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
  KnotInsertion state;
  // Each inner knot is inserted at most degree - 1 times: the done lists
  // take every knot and point at once.
  const std::size_t inner = knots.size() > 2 * std::size_t{dimension} ? knots.size() - 2 * std::size_t{dimension} : 0;
  state.done_knots.reserve(knots.size() + inner * (dimension - 1));
  state.done_points.reserve(polar_points.size() + inner * (dimension - 1));
  state.knots.reserve(knots.size() + dimension);
  state.points.reserve(polar_points.size() + dimension);
  state.knots.assign(knots.begin(), knots.end());
  state.points.assign(std::make_move_iterator(polar_points.begin()), std::make_move_iterator(polar_points.end()));
  std::size_t first = dimension;
  while (first < state.knot_count() && max_knot - state.knot(first) > knot_tolerance) {
    const double e = state.knot(first);
    std::size_t multiplicity = 1;
    while (first + multiplicity < state.knot_count() && same_knot(state.knot(first + multiplicity), e)) ++multiplicity;
    std::size_t count = multiplicity;
    while (count < dimension) {
      insert_knot_once(state, dimension, e, first + count - 1, count);
      ++count;
    }
    first += count;
  }
  knots = std::move(state.done_knots);
  state.knots.move_to_end_of(knots);
  polar_points = std::move(state.done_points);
  state.points.move_to_end_of(polar_points);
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
