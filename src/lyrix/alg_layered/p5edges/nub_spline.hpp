#pragma once

// Clamped non-uniform B-splines over a uniform knot vector, held in polar
// (blossom) form, and their conversion to piecewise Bezier form by knot
// insertion.

#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"

namespace velmar::lyrix {

struct PolarPoint {
  // The blossom's arguments, ascending, one per degree.
  std::vector<double> window;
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

// The spline of the given degree over the control points (fewer than
// degree + 1 are padded by copies of the first at the front).
NubSpline new_nub_spline(std::uint32_t dimension, std::vector<KVector> controls);

}  // namespace velmar::lyrix
