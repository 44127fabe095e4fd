#pragma once

// The run configuration of one layered graph: a few options normalised,
// then the step list of the five phases and the intermediate processors
// that the chosen strategies and the graph's properties call for.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"

namespace velmar::lyrix {

// Six sets of processors: before phases 1 to 5, and after phase 5. A set
// holds a processor once and is read in ascending processor order.
class ProcessorSlots {
 public:
  static constexpr std::size_t before_p1 = 0;
  static constexpr std::size_t before_p2 = 1;
  static constexpr std::size_t before_p3 = 2;
  static constexpr std::size_t before_p4 = 3;
  static constexpr std::size_t before_p5 = 4;
  static constexpr std::size_t after_p5 = 5;

  void add(std::size_t slot, IntermediateProcessorKind kind) { slots_.at(slot).set(static_cast<std::size_t>(kind)); }
  bool contains(std::size_t slot, IntermediateProcessorKind kind) const {
    return slots_.at(slot).test(static_cast<std::size_t>(kind));
  }
  // The processors of one slot, ascending.
  std::vector<IntermediateProcessorKind> slot(std::size_t index) const;
  // Slot-by-slot union; returns the receiver for chaining.
  ProcessorSlots& merge(const ProcessorSlots& other);
  friend bool operator==(const ProcessorSlots&, const ProcessorSlots&) = default;

 private:
  std::array<std::bitset<intermediate_processor_count>, 6> slots_{};
};

// The name the merge's callers know the slots by.
using ProcessorConfiguration = ProcessorSlots;

// A step: kind 0 is an intermediate processor (value its number), kinds 1
// to 5 the phases (value the strategy read for that phase).
struct LayeredStep {
  std::uint8_t kind = 0;
  std::uint8_t value = 0;
  friend bool operator==(const LayeredStep&, const LayeredStep&) = default;
};

using LayeredSteps = std::vector<LayeredStep>;

// Normalises the edge spacing (a value below 2 or NaN becomes 2), the
// direction, the straight-edge preference and the nodes' original port
// constraints, then builds the step list. MEDIAN_LAYER_SWEEP fails with
// "TODO: crossing minimization strategy MEDIAN_LAYER_SWEEP is not ported
// yet" after the normalisation.
common::Result<LayeredSteps, LayoutError> configure_layered_run(LGraph& graph, LGraphId id);

// The contributions, each into the configuration given.
void cycle_breaking_processor_config(CycleBreakingStrategy strategy, ProcessorSlots& slots);
void layering_processor_configuration(LayeringStrategy strategy, ProcessorSlots& slots);
LayoutStatus configure_crossing_minimization_processors(CrossingMinimizationStrategy strategy, LGraph& graph,
                                                        LGraphId id, ProcessorSlots& slots);
void node_placement_processor_config(const LGraph& graph, LGraphId id, ProcessorSlots& slots);
void edge_routing_processor_config(EdgeRouting routing, const LGraph& graph, LGraphId id, ProcessorSlots& slots);
ProcessorSlots general_processor_config(const LGraph& graph, LGraphId id);
bool greedy_switch_wanted(const LGraph& graph, LGraphId id);
// Stores every node's port constraints as `originalPortConstraints`, also
// in the graphs nested in them.
void snapshot_port_constraints(LGraph& graph, LGraphId id);

}  // namespace velmar::lyrix
