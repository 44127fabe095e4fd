#pragma once

// Stress majorization: places the nodes of one component so that the
// straight distance of every two nodes approaches their distance in the
// graph, each edge counting with a desired length. Only node centres move.

#include <cstdint>
#include <vector>

#include "force_graph.hpp"
#include "velmar/lyrix/graph/enums.hpp"

namespace velmar::lyrix {

// The state of one component; one value serves all components of a run and
// is filled again by `prepare_stress`. Rows and columns are the nodes'
// indices within the component. The weight of a pair, 1 / d², is computed
// where it is used rather than kept as a second matrix.
struct StressMajorization {
  std::size_t node_count = 0;
  // n × n graph distances, row by row.
  std::vector<double> distances;
  StressDimension dimension = StressDimension::XY;
  std::int32_t iteration_limit = 2147483647;
  double epsilon = 0.001;
  double desired_edge_length = 100.0;

  double distance(std::size_t i, std::size_t j) const { return distances[i * node_count + j]; }
};

// Reads the component's options and computes the distances (nothing for
// fewer than two nodes).
void prepare_stress(StressMajorization& state, const ForceElements& elements, const ForceGraph& component);

// Sweeps until the stress improves by less than epsilon (relative), the
// iteration limit is reached or the stress is not a number.
void run_stress_majorization(StressMajorization& state, ForceElements& elements, const ForceGraph& component);

// The stress of the current positions.
double total_stress(const StressMajorization& state, const ForceElements& elements, const ForceGraph& component);

}  // namespace velmar::lyrix
