#pragma once

// The force models: particles (nodes, edge labels, bend points) repel each
// other and edges pull their ends together, for a number of iterations.
// Each model gives, for a forcer u and a forcee v at centre distance
// `length` (and free distance `dist` between their extents), the factor by
// which the vector from u to v moves v.

#include <cstdint>
#include <limits>
#include <variant>

#include "force_graph.hpp"
#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix {

// Eades: springs of a fixed length between connected particles, inverse
// square repulsion between the others.
struct EadesModel {
  double spring_length = 80.0;
  double repulsion_factor = 5.0;
  std::int32_t iteration_count = 300;

  void init(const ForceElements& elements, const ForceGraph& component);
  bool should_continue(std::int64_t iteration) const { return iteration < iteration_count; }
  double scale(double length, double dist, std::int32_t connection, std::int32_t priority) const;
  void cool_down() {}
};

// Fruchterman and Reingold: attraction and repulsion around an optimal
// distance, weighed by a temperature that falls by one step per iteration.
struct FruchtermanReingoldModel {
  double temperature = 0.001;
  double cooling_step = 0.0;
  double optimal_distance = 0.0;

  void init(const ForceElements& elements, const ForceGraph& component);
  // A cooling step that is not a positive number (from an iteration count
  // of 0 or below) runs no iteration, as with the Eades model, rather
  // than one at an infinite temperature or forever at a rising one.
  bool should_continue(std::int64_t) const {
    return temperature > 0.0 && cooling_step > 0.0 && cooling_step <= std::numeric_limits<double>::max();
  }
  double scale(double length, double dist, std::int32_t connection, std::int32_t priority) const;
  void cool_down() { temperature = temperature - cooling_step; }
};

using ForceModel = std::variant<EadesModel, FruchtermanReingoldModel>;

// The model of the strategy, in its state at creation.
ForceModel make_force_model(ForceModelStrategy strategy);

// The generator of one force run: seeded with the seed, sign-extended; a
// seed of 0 takes the clock (nanoseconds since the Unix epoch, 0 before
// it), so such runs differ on purpose.
Lcg48Random force_random(std::int32_t seed);

// |delta| bound of one particle's move per iteration.
double force_displacement_bound(std::size_t nodes, std::size_t edges);

// One component's run: random start positions (unless interactive), the
// edges' bend points, then the model's iterations. The generator's state
// carries over to the next component.
void run_force_iterations(ForceModel& model, ForceElements& elements, ForceGraph& component, Lcg48Random& random);

}  // namespace velmar::lyrix
