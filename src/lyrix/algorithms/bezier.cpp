/*
 * Evaluates a Bezier curve as a weighted sum of its control points. For each parameter t,
 * approximate_bezier_points multiplies a coefficient from bezier_binomial by two powers from
 * integer_power and adds the scaled control to the point.
 */
#include "velmar/lyrix/algorithms/bezier.hpp"

#include <array>
#include <cmath>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

namespace {

// Stops at 20! because 21! no longer fits a signed 64-bit integer.
constexpr std::array<std::int64_t, 21> factorials = [] {
  std::array<std::int64_t, 21> table{};
  table[0] = 1;
  for (std::size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * static_cast<std::int64_t>(i);
  return table;
}();

// m! for m above 20: m^m / e^m * sqrt(2 pi m), the power in single precision.
double stirling_factorial(std::int32_t m) {
  const auto power = static_cast<double>(std::pow(static_cast<float>(m), static_cast<float>(m)));
  return power / std::pow(2.718281828459045, static_cast<double>(m)) *
         std::sqrt(6.283185307179586 * static_cast<double>(m));
}

double factorial_value(std::int32_t m) {
  if (m <= 20) return static_cast<double>(factorials[static_cast<std::size_t>(m)]);
  return stirling_factorial(m);
}

// x^n by repeated squaring.
double integer_power(double x, std::int32_t n) {
  double result = 1.0;
  double base = x;
  while (n > 0) {
    // Each set bit of n contributes one square: n = 5 (binary 101) multiplies x by x^4.
    if ((n & 1) != 0) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

}  // namespace

// Counts the ways to choose j out of k, so j must not exceed k; the loop below keeps to that.
double bezier_binomial(std::int32_t k, std::int32_t j) {
  if (k < 0 || j < 0) throw InternalError("k and n must be positive");
  if (k == 0 || j == 0 || k == j) return 1.0;
  if (k <= 20) {
    // The integer division leaves no remainder: for k = 5 and j = 2 it is 120 / (2 * 6) = 10.
    return static_cast<double>(factorials[static_cast<std::size_t>(k)] /
                               (factorials[static_cast<std::size_t>(j)] * factorials[static_cast<std::size_t>(k - j)]));
  }
  return factorial_value(k) / (factorial_value(j) * factorial_value(k - j));
}

std::vector<KVector> approximate_bezier_points(std::int32_t n, const std::vector<KVector>& controls) {
  std::vector<KVector> points;
  if (n < 1) return points;
  points.reserve(static_cast<std::size_t>(n));
  // The curve's degree; -1 without controls, which skips the inner loop.
  const auto k = static_cast<std::int32_t>(controls.size()) - 1;
  const double step = 1.0 / static_cast<double>(n);
  double t = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    t += step;
    KVector point;
    for (std::int32_t j = 0; j <= k; ++j) {
      // With three controls and t = 0.5 the weights are 0.25, 0.5 and 0.25.
      const double factor = bezier_binomial(k, j) * integer_power(1.0 - t, k - j) * integer_power(t, j);
      point.x += factor * controls[static_cast<std::size_t>(j)].x;
      point.y += factor * controls[static_cast<std::size_t>(j)].y;
    }
    points.push_back(point);
  }
  return points;
}

}  // namespace velmar::lyrix
