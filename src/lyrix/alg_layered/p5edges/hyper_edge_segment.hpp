#pragma once

// The working records of orthogonal routing in one channel (the gap
// between two layers): hyperedge segments, the dependencies that order
// them, the cycle detector and the splitter that makes those dependencies
// acyclic, and the routing generator that numbers the slots and writes the
// bend points. Private to the layered module.

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/lyrix/algorithms/id_table.hpp"
#include "velmar/lyrix/graph/inline_list.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::orthogonal {

using SegmentId = std::uint32_t;
using DependencyId = std::uint32_t;

// Routing direction: west to east (vertical segments, y along them), north
// to south and south to north (horizontal segments, x along them).
enum class RoutingDirection : std::uint8_t { WestToEast = 0, NorthToSouth = 1, SouthToNorth = 2 };

inline constexpr double straight_tolerance = 0.001;

// A segment's lists. Most segments join a few ports, with one or two lines
// in and out and a few dependencies, so they are held in place: a channel's
// segments then cost no allocation of their own.
using SegmentPorts = InlineList<LPortId, 4>;
using SegmentCoordinates = InlineList<double, 2>;
using SegmentDependencies = InlineList<DependencyId, 4>;

struct HyperEdgeSegment {
  std::optional<SegmentId> split_partner;
  std::optional<SegmentId> split_by;
  SegmentPorts ports;
  SegmentCoordinates incoming;  // ascending, no repeats
  SegmentCoordinates outgoing;  // ascending, no repeats
  SegmentDependencies outgoing_dependencies;
  SegmentDependencies incoming_dependencies;
  double start = std::numeric_limits<double>::quiet_NaN();
  double end = std::numeric_limits<double>::quiet_NaN();
  std::int32_t mark = 0;
  std::int32_t routing_slot = 0;
  std::int32_t out_weight = 0;
  std::int32_t critical_out_weight = 0;
  std::int32_t in_weight = 0;
  std::int32_t critical_in_weight = 0;

  bool is_straight() const { return std::abs(start - end) < straight_tolerance; }
  double length() const { return end - start; }
  void recompute_extent();
};

enum class DependencyType : std::uint8_t { REGULAR = 0, CRITICAL = 1 };

struct HyperEdgeSegmentDependency {
  std::optional<SegmentId> source;
  std::optional<SegmentId> target;
  std::int32_t weight = 0;
  DependencyType type = DependencyType::REGULAR;
};

// The segment each port of a routing call was put in, by the port's arena
// index. Kept by the generator from one call to the next: a call empties
// only the ports it holds.
class PortSegments {
 public:
  static constexpr SegmentId none = std::numeric_limits<SegmentId>::max();
  // Every port without a segment again; the table costs what the ports
  // of the routed graph span, not the whole store.
  void clear() {
    for (const std::uint32_t port : held_) of_.at(port) = none;
    held_.clear();
  }
  bool contains(LPortId port) const { return of_.get(port.value) != none; }
  void set(LPortId port, SegmentId segment) {
    SegmentId& entry = of_.at(port.value);
    if (entry == none) held_.push_back(port.value);
    entry = segment;
  }

 private:
  IdTable<SegmentId> of_{none};
  std::vector<std::uint32_t> held_;
};

// Segments first in, first out, in one list read from its head (what was
// read stays until the list is cleared): the walks over a channel's
// dependencies queue a segment as the dependencies reaching it release it.
class SegmentQueue {
 public:
  bool empty() const { return head_ == items_.size(); }
  void push_back(SegmentId id) { items_.push_back(id); }
  SegmentId pop_front() { return items_[head_++]; }
  void clear() {
    items_.clear();
    head_ = 0;
  }
  std::vector<SegmentId>::const_iterator begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  std::vector<SegmentId>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<SegmentId> items_;
  std::size_t head_ = 0;
};

// Both arenas of one routing call; nothing is removed from either while
// it runs (a generator empties its store at the start of the next).
struct HyperEdgeSegmentStore {
  std::vector<HyperEdgeSegment> segments;
  std::vector<HyperEdgeSegmentDependency> dependencies;
  // The walk of `add_port_positions`, kept between calls so a segment of
  // two ports allocates no walk of its own: a frame's connected ports are
  // walk_pending[start] to walk_pending[end], the next to look at
  // walk_pending[next]; the frames above it list theirs after them, so a
  // frame's ports are dropped when it is.
  struct WalkFrame {
    std::size_t start = 0;
    std::size_t next = 0;
    std::size_t end = 0;
  };
  std::vector<WalkFrame> walk_stack;
  std::vector<LPortId> walk_pending;
  // The lists of `detect_cycles` and of the slot walks, kept with their
  // room from one call to the next.
  SegmentQueue sources;
  SegmentQueue sinks;
  std::vector<std::uint8_t> undecided_places;
  std::vector<std::int32_t> undecided;
  std::vector<SegmentId> candidates;

  SegmentId add_segment();
  void set_dependency_source(DependencyId dependency, std::optional<SegmentId> source);
  void set_dependency_target(DependencyId dependency, std::optional<SegmentId> target);
  DependencyId add_regular_dependency(SegmentId source, SegmentId target, std::int32_t weight);
  DependencyId add_critical_dependency(SegmentId source, SegmentId target);
  void remove_dependency(DependencyId dependency);
  void reverse_dependency(DependencyId dependency);

  // Adds a port and everything connected to it (on an explicit stack, in
  // the order a depth-first walk of the connections reaches them).
  void add_port_positions(const LGraph& graph, SegmentId segment, LPortId port,
                          PortSegments& port_map, RoutingDirection direction);
  std::pair<SegmentId, SegmentId> simulate_split(SegmentId segment);
  SegmentId split_at(SegmentId segment, double position);
};

// The linear order of the listed segments; returns the dependencies that
// run against it.
std::vector<DependencyId> detect_cycles(HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                                        bool critical_only, LayeredRandom& random);
void break_non_critical_cycles(HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                               LayeredRandom& random);

class OrthogonalRoutingGenerator {
 public:
  OrthogonalRoutingGenerator(RoutingDirection direction, double edge_spacing)
      : direction_(direction), edge_spacing_(edge_spacing), conflict_threshold_(edge_spacing * 0.5) {}

  // Routes the edges from the source nodes' ports to the target nodes'
  // ports; returns the number of routing slots used.
  std::int32_t route_edges(LGraph& graph, const std::vector<LNodeId>* source_nodes, std::int32_t source_index,
                           const std::vector<LNodeId>* target_nodes, double start_position, LayeredRandom& random);

  // The dependency rule for two segments; returns how many critical
  // dependencies it created.
  int create_dependency_if_necessary(HyperEdgeSegmentStore& store, SegmentId first, SegmentId second) const;
  void split_segments(HyperEdgeSegmentStore& store, const std::vector<DependencyId>& dependencies,
                      std::vector<SegmentId>& segments) const;
  void calculate_bend_points(LGraph& graph, HyperEdgeSegmentStore& store, SegmentId segment, double start_position);
  double critical_threshold() const { return critical_threshold_; }
  void set_critical_threshold(double value) { critical_threshold_ = value; }
  // Above this many pairs of segments within reach of each other in one
  // channel, the slots are given by one sweep in a fixed order instead of
  // by the dependency graph between every such pair (which grows with the
  // square of a fan-in's edges). Below it the result is the dependency
  // graph's, bit for bit.
  static constexpr std::size_t default_dense_pair_limit = std::size_t{1} << 20;
  void set_dense_pair_limit(std::size_t pairs) { dense_pair_limit_ = pairs; }

 private:
  void add_junction_point_if_necessary(LGraph& graph, LEdgeId edge, const HyperEdgeSegment& segment, KVector point);
  KVector make_point(double along_layers, double along_segment) const;
  // The slots from the dependencies between the segments within reach of
  // each other (`order` as the sweep gives it, or none to try every pair),
  // with cycles broken and critical ones split.
  void assign_slots_by_dependencies(HyperEdgeSegmentStore& store, std::vector<SegmentId>& segments,
                                    const std::optional<std::vector<std::size_t>>& order, double reach,
                                    LayeredRandom& random) const;
  // The slots of a channel too dense for the dependency graph, in time
  // n log n: one order by the dependency rule's preferences, then each
  // segment one slot past those before it that it meets.
  void assign_dense_channel_slots(HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                                  const std::vector<std::size_t>& by_start, double reach) const;
  // What placing `left` in the lower slot costs against `right`: 16 per
  // crossing and 1 per conflict, or the most for a critical conflict.
  std::int64_t cost_on_the_left(const HyperEdgeSegment& left, const HyperEdgeSegment& right) const;

  RoutingDirection direction_;
  double edge_spacing_;
  double conflict_threshold_;
  double critical_threshold_ = 0.0;
  std::size_t dense_pair_limit_ = default_dense_pair_limit;
  // Points already made junction points in this call, by exact value
  // (+0 and -0 alike; a point with NaN is never kept).
  std::set<std::pair<double, double>> created_junction_points_;
  PortSegments port_segments_;
  // The records of one call, kept with their room for the next (a graph's
  // channels are routed one after another by one generator).
  HyperEdgeSegmentStore store_;
  std::vector<SegmentId> segment_ids_;
  std::vector<double> incoming_scratch_;
  std::vector<double> outgoing_scratch_;
};

}  // namespace velmar::lyrix::orthogonal
