#pragma once

// Clamped non-uniform B-splines over a uniform knot vector, held in polar
// (blossom) form, and their conversion to piecewise Bezier form by knot
// insertion.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"

namespace velmar::lyrix {

// The blossom's arguments of a polar point, ascending, one per degree,
// held in place: a spline has a window per point and the conversion makes
// one per inserted knot, so none of them allocates.
class PolarWindow {
 public:
  static constexpr std::size_t capacity = 8;

  PolarWindow() = default;
  PolarWindow(std::initializer_list<double> values) { assign(values.begin(), values.end()); }

  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    size_ = 0;
    for (; first != last; ++first) push_back(*first);
  }
  void push_back(double value) {
    if (size_ == capacity) throw_full();
    values_[size_++] = value;
  }
  double* insert(const double* at, double value) {
    if (size_ == capacity) throw_full();
    double* place = values_.data() + (at - values_.data());
    std::copy_backward(place, end(), end() + 1);
    *place = value;
    ++size_;
    return place;
  }
  void reserve(std::size_t) {}

  double* begin() { return values_.data(); }
  double* end() { return values_.data() + size_; }
  const double* begin() const { return values_.data(); }
  const double* end() const { return values_.data() + size_; }
  double front() const { return values_[0]; }
  double back() const { return values_[size_ - 1]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double operator[](std::size_t index) const { return values_[index]; }

 private:
  [[noreturn]] static void throw_full();

  std::array<double, capacity> values_{};
  std::size_t size_ = 0;
};

struct PolarPoint {
  PolarWindow window;
  KVector position;
};

struct NubSpline {
  std::vector<double> knots;
  std::vector<PolarPoint> polar_points;
  std::uint32_t dimension = 1;
  double min_knot = 0.0;
  double max_knot = 1.0;
  bool clamped = true;
  bool bezier = false;

  // Brings every inner knot to a multiplicity of the degree; afterwards
  // the polar points' positions are the Bezier control points, segments
  // of degree + 1 points sharing their ends.
  void to_bezier();
  std::vector<KVector> control_points() const;
};

// The spline of the given degree (1 to PolarWindow::capacity) over the
// control points (fewer than degree + 1 are padded by copies of the first
// at the front).
NubSpline new_nub_spline(std::uint32_t dimension, std::vector<KVector> controls);

}  // namespace velmar::lyrix
