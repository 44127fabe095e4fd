/*
 * Routes the edges of one gap between two layers as orthogonal lines: ports are gathered into
 * segments, segments get slots, and slots become bend points and junction points. The entry point,
 * route_edges, first derives the critical threshold on which the conflict counts rest. Slots
 * normally come from a dependency graph, whose critical cycles are resolved by splitting segments;
 * a channel with too many interacting pairs gets them from a sorted sequence instead. Segment
 * store, id list and port map are members reused from call to call, so they are cleared before a
 * gap is read in.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "p5edges/hyper_edge_segment.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::orthogonal {

namespace op = option_property;

namespace {

// The critical threshold is this share of the smallest difference between neighbouring
// coordinates: a difference of 5 gives 0.2 * 5 = 1.
constexpr double critical_conflict_factor = 0.2;
// A crossing outweighs up to 15 conflicts and ties with 16 of them.
constexpr std::int32_t crossing_penalty = 16;
constexpr std::int32_t conflict_penalty = 1;
constexpr int critical_count = -1;

PortSide generator_source_side(RoutingDirection direction) {
  switch (direction) {
    case RoutingDirection::WestToEast: return PortSide::EAST;
    case RoutingDirection::NorthToSouth: return PortSide::SOUTH;
    case RoutingDirection::SouthToNorth: return PortSide::NORTH;
  }
  return PortSide::EAST;
}

PortSide generator_target_side(RoutingDirection direction) {
  switch (direction) {
    case RoutingDirection::WestToEast: return PortSide::WEST;
    case RoutingDirection::NorthToSouth: return PortSide::NORTH;
    case RoutingDirection::SouthToNorth: return PortSide::SOUTH;
  }
  return PortSide::WEST;
}

// Only ports with outgoing edges on the side facing the gap start a segment. The port map is
// shared by the calls for both layers, and a port it already holds is passed over, because it
// belongs to a segment by then.
void create_hyper_edge_segments(const LGraph& graph, const std::vector<LNodeId>& nodes, PortSide side,
                                RoutingDirection direction, HyperEdgeSegmentStore& store,
                                std::vector<SegmentId>& list, PortSegments& port_map) {
  for (const LNodeId node : nodes) {
    for (const LPortId port : graph.node(node).ports) {
      const LPort& record = graph.port(port);
      if (record.outgoing.empty() || record.side != side || port_map.contains(port)) continue;
      const SegmentId segment = store.add_segment();
      list.push_back(segment);
      store.add_port_positions(graph, segment, port, port_map, direction);
    }
  }
}

// The smallest difference between neighbouring distinct values (identical
// bit patterns count as one), or the largest finite double. Sorts the list.
double minimum_difference(std::vector<double>& values) {
  std::sort(values.begin(), values.end(), [](double a, double b) { return order::total_less(a, b); });
  // Only equal bit patterns merge, so 0.0 and -0.0 stay two values with a difference of 0. A list
  // with fewer than two distinct values keeps the largest double, which leaves the decision to the
  // other list in route_edges.
  values.erase(std::unique(values.begin(), values.end(),
                           [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }),
               values.end());
  double smallest = std::numeric_limits<double>::max();
  for (std::size_t i = 1; i < values.size(); ++i) smallest = order::min_keep(smallest, values[i] - values[i - 1]);
  return smallest;
}

// The conflicts between two ascending lists, or `critical_count` when two
// values lie within the critical threshold of each other.
int count_conflicts(std::span<const double> first, std::span<const double> second, double conflict,
                    double critical) {
  if (first.empty() || second.empty()) return 0;
  std::size_t i = 0;
  std::size_t j = 0;
  int conflicts = 0;
  // Both lists are walked together, the smaller value moving on. The walk ends when the list
  // holding the smaller value has no next: {10, 20} against {12, 40}, with a conflict distance of
  // 5 and a critical one of 1, compares 10 with 12, 20 with 12 and 20 with 40, and returns 1.
  while (true) {
    const double p = first[i];
    const double q = second[j];
    // Both bounds are strict, so with a critical threshold of 0 not even equal values are
    // critical.
    if (q - critical < p && p < q + critical) return critical_count;
    if (q - conflict < p && p < q + conflict) ++conflicts;
    if (p <= q && i + 1 < first.size()) {
      ++i;
    } else if (q <= p && j + 1 < second.size()) {
      ++j;
    } else {
      break;
    }
  }
  return conflicts;
}

// Both ends are included. The list must ascend, as the count stops at the first value beyond the
// end.
std::int32_t count_in_range(std::span<const double> list, double start, double end) {
  std::int32_t count = 0;
  for (const double value : list) {
    if (value > end) break;
    if (value >= start) ++count;
  }
  return count;
}

// Crossings when `left` takes the lower slot and `right` the higher one.
std::int32_t ordered_crossings(const HyperEdgeSegment& left, const HyperEdgeSegment& right) {
  // A line out of the left segment has to pass the right one's slot, and a line into the right
  // segment has to pass the left one's; each crosses where its coordinate falls within the other's
  // extent.
  return count_in_range(left.outgoing, right.start, right.end) + count_in_range(right.incoming, left.start, left.end);
}

struct AreaRating {
  std::int32_t dependencies = 0;
  std::int32_t crossings = 0;
};

// Follows create_dependency_if_necessary, but on crossings alone: unequal counts mean one
// dependency and the smaller count, equal ones above 0 mean two opposite dependencies, and two
// zeros add nothing. With 3 against 1 crossings the rating gains 1 dependency and 1 crossing.
void rate_both_orderings(const HyperEdgeSegmentStore& store, AreaRating& rating, SegmentId s1, SegmentId s2) {
  const std::int32_t c12 = ordered_crossings(store.segments[s1], store.segments[s2]);
  const std::int32_t c21 = ordered_crossings(store.segments[s2], store.segments[s1]);
  if (c12 == c21) {
    if (c12 > 0) {
      rating.dependencies += 2;
      rating.crossings += c12;
    }
  } else {
    rating.dependencies += 1;
    rating.crossings += std::min(c12, c21);
  }
}

// Tries a split at the middle of the area on the two simulated halves, overwriting the joining
// line of the area tried before. Segments tied to the split one by dependencies are rated against
// both halves. split_by must be set beforehand.
AreaRating rate_area(HyperEdgeSegmentStore& store, SegmentId segment, SegmentId first_half, SegmentId second_half,
                     double area_start, double area_end) {
  const double centre = (area_start + area_end) / 2.0;
  SegmentCoordinates& first_out = store.segments[first_half].outgoing;
  first_out.clear();
  first_out.push_back(centre);
  SegmentCoordinates& second_in = store.segments[second_half].incoming;
  second_in.clear();
  second_in.push_back(centre);
  AreaRating rating;
  for (const DependencyId d : store.segments[segment].incoming_dependencies) {
    const SegmentId other = *store.dependencies[d].source;
    rate_both_orderings(store, rating, first_half, other);
    rate_both_orderings(store, rating, second_half, other);
  }
  for (const DependencyId d : store.segments[segment].outgoing_dependencies) {
    const SegmentId other = *store.dependencies[d].target;
    rate_both_orderings(store, rating, first_half, other);
    rate_both_orderings(store, rating, second_half, other);
  }
  const SegmentId cause = *store.segments[segment].split_by;
  // The cause will lie between the two halves, as split_segments orders them, so its two
  // dependencies are certain and only the crossings of that one order count.
  rating.dependencies += 2;
  rating.crossings += ordered_crossings(store.segments[first_half], store.segments[cause]) +
                      ordered_crossings(store.segments[cause], store.segments[second_half]);
  return rating;
}

// The segments that may depend on another (not straight, with a
// coordinate), by ascending start (ties by index), when the sweep over
// them can stand for the nested loops over every pair: two segments apart
// by at least `reach` along the layers have no conflict and no crossing
// (every coordinate of a segment lies within its extent), and a straight
// segment has none either, so `create_dependency_if_necessary` adds
// nothing for such a pair. Empty when a coordinate or the reach is not
// finite, or a list is not ascending: then every pair is to be visited.
std::optional<std::vector<std::size_t>> sweep_order(const HyperEdgeSegmentStore& store,
                                                    const std::vector<SegmentId>& segments, double reach) {
  const std::size_t count = segments.size();
  const auto ascending_finite = [](std::span<const double> list) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (!std::isfinite(list[k]) || (k > 0 && !(list[k - 1] < list[k]))) return false;
    }
    return true;
  };
  if (count < 3 || !std::isfinite(reach) || reach < 0.0) return std::nullopt;
  std::vector<std::size_t> by_start;
  by_start.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const HyperEdgeSegment& segment = store.segments[segments[i]];
    if (!ascending_finite(segment.incoming) || !ascending_finite(segment.outgoing)) return std::nullopt;
    if (segment.incoming.empty() && segment.outgoing.empty()) continue;
    if (segment.is_straight()) continue;
    by_start.push_back(i);
  }
  std::stable_sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
    return store.segments[segments[a]].start < store.segments[segments[b]].start;
  });
  return by_start;
}

// The far bound along the layers up to which a segment ending at `end`
// may meet another: the reach, widened by a little more than the rounding
// of the sums, so that no pair near the bound is lost.
double reach_limit(double end, double reach) { return end + reach + 1e-9 * (1.0 + std::abs(end) + reach); }

// The pairs the sweep of `for_each_interacting_pair` visits, counted by
// bisection over the sorted starts without visiting them.
std::size_t count_interacting_pairs(const HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                                    const std::vector<std::size_t>& by_start, double reach) {
  std::vector<double> starts;
  starts.reserve(by_start.size());
  for (const std::size_t i : by_start) starts.push_back(store.segments[segments[i]].start);
  std::size_t pairs = 0;
  // Searching from x + 1 counts each pair once, at its earlier start. Extents 0-10, 5-30 and 20-25
  // with a reach of 2 give 1 + 1 + 0 = 2 pairs.
  for (std::size_t x = 0; x < by_start.size(); ++x) {
    const double limit = reach_limit(store.segments[segments[by_start[x]]].end, reach);
    const auto past = std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(x) + 1, starts.end(), limit);
    pairs += static_cast<std::size_t>(past - starts.begin()) - x - 1;
  }
  return pairs;
}

// Calls `visit` (i, j) for the pairs i < j of `segments`, in the order of
// the nested loops over i and then j, that may depend on each other (see
// `sweep_order`), in time proportional to the pairs whose extents come
// within `reach`.
template <typename Visit>
void for_each_interacting_pair(const HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                               const std::optional<std::vector<std::size_t>>& order, double reach, Visit&& visit) {
  const std::size_t count = segments.size();
  if (!order) {
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t j = i + 1; j < count; ++j) visit(i, j);
    }
    return;
  }
  const std::vector<std::size_t>& by_start = *order;
  // The pairs within reach, counted and then filed per i (the smaller
  // index) in one array, each i's partners then sorted: the visits follow
  // the nested loops.
  const auto sweep = [&](auto&& emit) {
    for (std::size_t x = 0; x < by_start.size(); ++x) {
      const std::size_t a = by_start[x];
      const double limit = reach_limit(store.segments[segments[a]].end, reach);
      for (std::size_t y = x + 1; y < by_start.size(); ++y) {
        const std::size_t b = by_start[y];
        if (store.segments[segments[b]].start > limit) break;
        if (a < b) {
          emit(a, b);
        } else {
          emit(b, a);
        }
      }
    }
  };
  // After the running sum, first[i] is where the partners of i begin and first[i + 1] where they
  // end: the pairs (0, 2), (0, 1) and (1, 2) among three segments give {0, 2, 3, 3}.
  std::vector<std::size_t> first(count + 1, 0);
  sweep([&](std::size_t i, std::size_t) { ++first[i + 1]; });
  for (std::size_t i = 0; i < count; ++i) first[i + 1] += first[i];
  std::vector<std::size_t> partners(first[count]);
  std::vector<std::size_t> filled(first.begin(), first.end() - 1);
  sweep([&](std::size_t i, std::size_t j) { partners[filled[i]++] = j; });
  for (std::size_t i = 0; i < count; ++i) {
    const auto begin = partners.begin() + static_cast<std::ptrdiff_t>(first[i]);
    const auto end = partners.begin() + static_cast<std::ptrdiff_t>(first[i + 1]);
    std::sort(begin, end);
    for (auto j = begin; j != end; ++j) visit(i, *j);
  }
}

// Maxima over ranges of points with "raise to at least" updates over
// ranges, both in logarithmic time.
class RangeMaximum {
 public:
  // At least one point is kept, or size_ - 1 would wrap round. Nodes are numbered from 1, with
  // children 2 * at and 2 * at + 1, for which four entries per point leave room. -1 stands for
  // nothing raised, so that one more than it is slot 0.
  explicit RangeMaximum(std::size_t size) : size_(std::max<std::size_t>(size, 1)), top_(4 * size_, -1), raised_(4 * size_, -1) {}
  std::int32_t maximum(std::size_t first, std::size_t last) const { return maximum(1, 0, size_ - 1, first, last); }
  void raise(std::size_t first, std::size_t last, std::int32_t value) { raise(1, 0, size_ - 1, first, last, value); }

 private:
  // Both ends of a range are included. A raise over a whole node is not handed down to its
  // children, so a query that goes deeper has to take in raised_ of each node it passes; top_
  // there could bring in raises outside the query.
  std::int32_t maximum(std::size_t at, std::size_t low, std::size_t high, std::size_t first, std::size_t last) const {
    if (last < low || high < first) return -1;
    if (first <= low && high <= last) return top_[at];
    const std::size_t middle = low + (high - low) / 2;
    return std::max({raised_[at], maximum(2 * at, low, middle, first, last),
                     maximum(2 * at + 1, middle + 1, high, first, last)});
  }
  void raise(std::size_t at, std::size_t low, std::size_t high, std::size_t first, std::size_t last,
             std::int32_t value) {
    if (last < low || high < first) return;
    // Set before the test for full cover, so that a node learns of a raise over just a part of it:
    // on 4 fresh points, raising point 0 to 5 gives the root a top_ of 5, while a query of point 1
    // still finds -1.
    top_[at] = std::max(top_[at], value);
    if (first <= low && high <= last) {
      raised_[at] = std::max(raised_[at], value);
      return;
    }
    const std::size_t middle = low + (high - low) / 2;
    raise(2 * at, low, middle, first, last, value);
    raise(2 * at + 1, middle + 1, high, first, last, value);
  }

  // Must stay declared before the two vectors, whose sizes are computed from it.
  std::size_t size_;
  std::vector<std::int32_t> top_;     // the largest value raised anywhere below a node
  std::vector<std::int32_t> raised_;  // the largest value raised over a node's whole range
};

// A stretch along the layers where the line joining two split halves can run at the critical
// threshold's distance from its neighbours. split_segments keeps its list of areas ascending.
struct FreeArea {
  double start;
  double end;
  double size() const { return end - start; }
};

}  // namespace

// Turns the costs between pairs into a graph whose dependencies point to the higher slot. The
// given order holds positions in segments as they are on entry, so it is used up before
// split_segments appends to that list.
void OrthogonalRoutingGenerator::assign_slots_by_dependencies(HyperEdgeSegmentStore& store,
                                                              std::vector<SegmentId>& segments,
                                                              const std::optional<std::vector<std::size_t>>& order,
                                                              double reach, LayeredRandom& random) const {
  int critical = 0;
  for_each_interacting_pair(store, segments, order, reach, [&](std::size_t i, std::size_t j) {
    critical += create_dependency_if_necessary(store, segments[i], segments[j]);
  });
  // With fewer than two critical dependencies there can be no cycle of them, so the search is
  // skipped.
  if (critical >= 2) {
    const std::vector<DependencyId> cycle = detect_cycles(store, segments, true, random);
    split_segments(store, cycle, segments);
  }
  // Must come before the slots: the in_weight of a segment on a cycle would not reach 0, and it
  // would never enter the queue below.
  break_non_critical_cycles(store, segments, random);

  // Slots: longest path from the sources; then segments that only end at
  // the target side are pushed as far right as their successors allow.
  SegmentQueue& sources = store.sources;
  SegmentQueue& rightward = store.sinks;
  sources.clear();
  rightward.clear();
  for (const SegmentId id : segments) {
    HyperEdgeSegment& segment = store.segments[id];
    segment.in_weight = static_cast<std::int32_t>(segment.incoming_dependencies.size());
    segment.out_weight = static_cast<std::int32_t>(segment.outgoing_dependencies.size());
    if (segment.in_weight == 0) sources.push_back(id);
    if (segment.out_weight == 0 && segment.incoming.empty()) rightward.push_back(id);
  }
  std::int32_t max_slot = -1;
  while (!sources.empty()) {
    const SegmentId id = sources.pop_front();
    for (const DependencyId d : store.segments[id].outgoing_dependencies) {
      const SegmentId target = *store.dependencies[d].target;
      HyperEdgeSegment& t = store.segments[target];
      // A target is queued only once its last open predecessor is done, so its slot is final for
      // this pass by then: from predecessors in slots 0 and 2 it gets max(1, 3) = 3.
      t.routing_slot = std::max(t.routing_slot, store.segments[id].routing_slot + 1);
      max_slot = std::max(max_slot, t.routing_slot);
      if (--t.in_weight == 0) sources.push_back(target);
    }
  }
  // Without dependencies max_slot is still -1, and the segments keep the slots they had.
  if (max_slot >= 0) {
    // These have no line from the source side and nothing that must lie beyond them, so the last
    // slot is open to them.
    for (const SegmentId id : rightward) store.segments[id].routing_slot = max_slot;
    while (!rightward.empty()) {
      const SegmentId id = rightward.pop_front();
      for (const DependencyId d : store.segments[id].incoming_dependencies) {
        const SegmentId source = *store.dependencies[d].source;
        HyperEdgeSegment& s = store.segments[source];
        if (!s.incoming.empty()) continue;
        s.routing_slot = std::min(s.routing_slot, store.segments[id].routing_slot - 1);
        if (--s.out_weight == 0) rightward.push_back(source);
      }
    }
  }

}

// The price of giving left the lower slot: 2 crossings and 3 conflicts make 16 * 2 + 3 = 35. The
// bisection needs ascending lists, which sweep_order has checked before the dense assignment runs.
std::int64_t OrthogonalRoutingGenerator::cost_on_the_left(const HyperEdgeSegment& left,
                                                          const HyperEdgeSegment& right) const {
  const int conflicts = count_conflicts(left.outgoing, right.incoming, conflict_threshold_, critical_threshold_);
  // Lines that would run on one another: worse than any number of crossings.
  if (conflicts == critical_count) return std::numeric_limits<std::int32_t>::max();
  const auto within = [](std::span<const double> list, double start, double end) {
    return static_cast<std::int64_t>(std::upper_bound(list.begin(), list.end(), end) -
                                     std::lower_bound(list.begin(), list.end(), start));
  };
  const std::int64_t crossings = within(left.outgoing, right.start, right.end) + within(right.incoming, left.start, left.end);
  return crossing_penalty * crossings + conflict_penalty * conflicts;
}

// Needs an order made by sweep_order. Segments left out of it, straight or without coordinates,
// keep the slot they had. No dependency is built here and no random number is drawn.
void OrthogonalRoutingGenerator::assign_dense_channel_slots(HyperEdgeSegmentStore& store,
                                                            const std::vector<SegmentId>& segments,
                                                            const std::vector<std::size_t>& by_start,
                                                            double reach) const {
  const auto at = [&](std::size_t i) -> HyperEdgeSegment& { return store.segments[segments[i]]; };
  // Segments that only leave the source side come first (they gain
  // nothing from lying further right), those that only reach the target
  // side last. A segment that runs towards higher coordinates (its
  // targets' centre beyond its sources') crosses nothing of one that runs
  // the same way, starts further on and ends further on, when it takes
  // the later slot: those go by descending start, and by mirror image the
  // segments running towards lower coordinates by ascending end.
  std::vector<std::size_t> leading;
  std::vector<std::size_t> onward;
  std::vector<std::size_t> backward;
  std::vector<std::size_t> trailing;
  for (const std::size_t i : by_start) {
    const HyperEdgeSegment& segment = at(i);
    // No segment in by_start has both lists empty, so one that reaches the last two cases has a
    // front and a back in each list.
    if (segment.incoming.empty()) {
      trailing.push_back(i);
    } else if (segment.outgoing.empty()) {
      leading.push_back(i);
    } else if (segment.outgoing.front() + segment.outgoing.back() >= segment.incoming.front() + segment.incoming.back()) {
      // Comparing the sums of the outer coordinates compares the centres without halving them:
      // lines in at 10 and 20 and out at 30 and 40 give 70 against 30, so the segment runs onward.
      // Equal centres count as onward too.
      onward.push_back(i);
    } else {
      backward.push_back(i);
    }
  }
  std::stable_sort(onward.begin(), onward.end(), [&](std::size_t a, std::size_t b) {
    if (at(a).start != at(b).start) return at(a).start > at(b).start;
    return at(a).end > at(b).end;
  });
  std::stable_sort(backward.begin(), backward.end(), [&](std::size_t a, std::size_t b) {
    if (at(a).end != at(b).end) return at(a).end < at(b).end;
    return at(a).start < at(b).start;
  });
  const auto meet = [&](std::size_t a, std::size_t b) {
    return at(b).start <= reach_limit(at(a).end, reach) && at(a).start <= reach_limit(at(b).end, reach);
  };
  // The two runs merged: of two heads that meet, the one that costs less
  // on the left goes first (the dependency rule's choice for that pair).
  std::vector<std::size_t> sequence = std::move(leading);
  sequence.reserve(by_start.size());
  std::size_t o = 0;
  std::size_t k = 0;
  while (o < onward.size() && k < backward.size()) {
    const std::size_t a = onward[o];
    const std::size_t b = backward[k];
    // The onward head also goes first when the two do not meet, as no cost then depends on their
    // order, and when both orders cost the same.
    if (!meet(a, b) || cost_on_the_left(at(a), at(b)) <= cost_on_the_left(at(b), at(a))) {
      sequence.push_back(a);
      ++o;
    } else {
      sequence.push_back(b);
      ++k;
    }
  }
  sequence.insert(sequence.end(), onward.begin() + static_cast<std::ptrdiff_t>(o), onward.end());
  sequence.insert(sequence.end(), backward.begin() + static_cast<std::ptrdiff_t>(k), backward.end());
  sequence.insert(sequence.end(), trailing.begin(), trailing.end());

  // Each segment in that order takes the slot after the highest slot of
  // the segments before it that it must not share one with: those whose
  // extents overlap its own, and those with a line in (an incoming
  // coordinate) within reach of a line out of it, or the other way round,
  // which would run on one another in one slot. Segments apart by less
  // than the reach but without such lines share slots, as the dependency
  // graph lets them.
  std::vector<double> points;
  for (const std::size_t i : sequence) {
    const HyperEdgeSegment& segment = at(i);
    points.push_back(segment.start);
    points.push_back(segment.end);
    for (const SegmentCoordinates* list : {&segment.incoming, &segment.outgoing}) {
      for (const double value : *list) {
        // The values looked up below are entered here by the same expressions, so that point()
        // finds each one exactly and not the next larger one.
        points.push_back(value - reach);
        points.push_back(value);
        points.push_back(value + reach);
      }
    }
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const auto point = [&](double value) {
    return static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), value) - points.begin());
  };
  RangeMaximum extents(points.size());
  RangeMaximum lines_in(points.size());
  RangeMaximum lines_out(points.size());
  for (const std::size_t i : sequence) {
    HyperEdgeSegment& segment = at(i);
    const std::size_t first = point(segment.start);
    const std::size_t last = point(segment.end);
    // This is -1 when nothing placed so far overlaps, which leads to slot 0. Extents 10-30, 20-40
    // and 50-60 in this sequence, with no lines within reach of each other, get the slots 0, 1 and
    // 0.
    std::int32_t below = extents.maximum(first, last);
    for (const double value : segment.incoming) {
      below = std::max(below, lines_out.maximum(point(value - reach), point(value + reach)));
    }
    for (const double value : segment.outgoing) {
      below = std::max(below, lines_in.maximum(point(value - reach), point(value + reach)));
    }
    const std::int32_t slot = below + 1;
    segment.routing_slot = slot;
    // Entered only after the segment's own slot is found, or it would meet itself. Lines are
    // entered at their bare coordinate, since the queries already span the reach.
    extents.raise(first, last, slot);
    for (const double value : segment.incoming) lines_in.raise(point(value), point(value), slot);
    for (const double value : segment.outgoing) lines_out.raise(point(value), point(value), slot);
  }
}

KVector OrthogonalRoutingGenerator::make_point(double along_layers, double along_segment) const {
  if (direction_ == RoutingDirection::WestToEast) return {along_layers, along_segment};
  return {along_segment, along_layers};
}

// Returns the number of critical dependencies added; regular ones do not count. The figures ending
// in 1 are for first in the lower slot, those ending in 2 for second in it.
int OrthogonalRoutingGenerator::create_dependency_if_necessary(HyperEdgeSegmentStore& store, SegmentId first,
                                                               SegmentId second) const {
  const HyperEdgeSegment& a = store.segments[first];
  const HyperEdgeSegment& b = store.segments[second];
  if (a.is_straight() || b.is_straight()) return 0;
  const int conflicts1 = count_conflicts(a.outgoing, b.incoming, conflict_threshold_, critical_threshold_);
  const int conflicts2 = count_conflicts(b.outgoing, a.incoming, conflict_threshold_, critical_threshold_);
  if (conflicts1 == critical_count || conflicts2 == critical_count) {
    int created = 0;
    if (conflicts1 == critical_count) {
      // With first on the left, lines would lie on one another, so second has to go left instead.
      // When both orders are critical, the two opposite dependencies form a cycle, which is left
      // to split_segments.
      store.add_critical_dependency(second, first);
      ++created;
    }
    if (conflicts2 == critical_count) {
      store.add_critical_dependency(first, second);
      ++created;
    }
    return created;
  }
  const std::int32_t crossings1 = count_in_range(a.outgoing, b.start, b.end) + count_in_range(b.incoming, a.start, a.end);
  const std::int32_t crossings2 = count_in_range(b.outgoing, a.start, a.end) + count_in_range(a.incoming, b.start, b.end);
  const std::int32_t value1 = crossing_penalty * crossings1 + conflict_penalty * conflicts1;
  const std::int32_t value2 = crossing_penalty * crossings2 + conflict_penalty * conflicts2;
  // The cheaper order wins, and the weight is what reversing it would add: 1 crossing and 2
  // conflicts against a single conflict is 18 to 1, so second goes before first with weight 17.
  if (value1 < value2) {
    store.add_regular_dependency(first, second, value2 - value1);
  } else if (value1 > value2) {
    store.add_regular_dependency(second, first, value1 - value2);
  } else if (value1 > 0) {
    // Equal costs above 0 speak against a shared slot but favour neither order, so both directions
    // are added with weight 0 and the breaking of cycles decides. Two costs of 0 add nothing, and
    // the segments may share a slot.
    store.add_regular_dependency(first, second, 0);
    store.add_regular_dependency(second, first, 0);
  }
  return 0;
}

// Splits at most one segment per given dependency and sets its halves on either side of the
// segment it clashed with.
void OrthogonalRoutingGenerator::split_segments(HyperEdgeSegmentStore& store,
                                                const std::vector<DependencyId>& dependencies,
                                                std::vector<SegmentId>& segments) const {
  if (dependencies.empty()) return;
  const double threshold = critical_threshold_;
  std::vector<double> coordinates;
  for (const SegmentId id : segments) {
    const auto& list = store.segments[id].incoming;
    coordinates.insert(coordinates.end(), list.begin(), list.end());
  }
  for (const SegmentId id : segments) {
    const auto& list = store.segments[id].outgoing;
    coordinates.insert(coordinates.end(), list.begin(), list.end());
  }
  java_sort(coordinates, [](double a, double b) { return order::total_compare(a, b); });
  std::vector<FreeArea> areas;
  for (std::size_t i = 1; i < coordinates.size(); ++i) {
    const double a = coordinates[i - 1];
    const double b = coordinates[i];
    // The area keeps the threshold from both neighbours: with a threshold of 1, coordinates 10 and
    // 20 leave 11-19. A difference of exactly twice the threshold leaves a single point.
    if (b - a >= 2.0 * threshold) areas.push_back({a + threshold, b - threshold});
  }

  std::vector<SegmentId> to_split;
  auto listed = [&](SegmentId id) { return std::find(to_split.begin(), to_split.end(), id) != to_split.end(); };
  for (const DependencyId d : dependencies) {
    const SegmentId source = store.dependencies.at(d).source.value();
    const SegmentId target = store.dependencies.at(d).target.value();
    // Splitting either end already deals with this dependency, and no segment is listed twice.
    if (listed(source) || listed(target)) continue;
    SegmentId split = source;
    SegmentId cause = target;
    const auto coordinate_count = [&](SegmentId id) {
      return store.segments[id].incoming.size() + store.segments[id].outgoing.size();
    };
    // The source is split unless it has more than two coordinates and the target has not: 3
    // against 2 splits the target, 3 against 4 the source.
    if (coordinate_count(source) > 2 && coordinate_count(target) <= 2) {
      split = target;
      cause = source;
    }
    to_split.push_back(split);
    // Read again by rate_area, by the dependencies added after the split, and by
    // calculate_bend_points to choose the half that writes the bends.
    store.segments[split].split_by = cause;
  }
  // Shorter segments choose first, since each split uses up part of the area it takes.
  java_sort(to_split, [&](SegmentId a, SegmentId b) {
    return order::total_compare(store.segments[a].length(), store.segments[b].length());
  });

  for (const SegmentId segment : to_split) {
    const double seg_start = store.segments[segment].start;
    const double seg_end = store.segments[segment].end;
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      if (areas[i].start > seg_end) break;
      if (areas[i].end >= seg_start) {
        if (!first) first = i;
        last = i;
      }
    }
    // Stands when no free area touches the segment, which is then split at its middle.
    double position = (seg_start + seg_end) / 2.0;
    if (first) {
      std::size_t best = *first;
      // A single candidate needs no rating, so halves are simulated only when there is a choice.
      // Fewest crossings win, then fewest dependencies, then the larger area; a full tie keeps the
      // earlier area.
      if (*first < *last) {
        const auto [half_a, half_b] = store.simulate_split(segment);
        AreaRating best_rating = rate_area(store, segment, half_a, half_b, areas[best].start, areas[best].end);
        for (std::size_t i = *first + 1; i <= *last; ++i) {
          const AreaRating rating = rate_area(store, segment, half_a, half_b, areas[i].start, areas[i].end);
          if (rating.crossings < best_rating.crossings ||
              (rating.crossings == best_rating.crossings && rating.dependencies < best_rating.dependencies) ||
              (rating.crossings == best_rating.crossings && rating.dependencies == best_rating.dependencies &&
               areas[i].size() > areas[best].size())) {
            best = i;
            best_rating = rating;
          }
        }
      }
      const FreeArea used = areas[best];
      position = (used.start + used.end) / 2.0;
      areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(best));
      // What remains on either side of the new line, at the threshold's distance from it, is
      // offered to later splits: area 11-19 with a threshold of 1 is split at 15 and leaves 11-14
      // and 16-19. Inserting both at the old index keeps the list ascending.
      if (used.size() / 2.0 >= threshold) {
        std::size_t at = best;
        if (used.start <= position - threshold) {
          areas.insert(areas.begin() + static_cast<std::ptrdiff_t>(at), FreeArea{used.start, position - threshold});
          ++at;
        }
        if (position + threshold <= used.end) {
          areas.insert(areas.begin() + static_cast<std::ptrdiff_t>(at), FreeArea{position + threshold, used.end});
        }
      }
    }
    const SegmentId partner = store.split_at(segment, position);
    segments.push_back(partner);
    const SegmentId cause = *store.segments[segment].split_by;
    // Together these put the cause in a slot between the two halves.
    store.add_critical_dependency(segment, cause);
    store.add_critical_dependency(cause, partner);
    // The other segments are weighed against both halves. The cause is left out, as its order was
    // just fixed.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const SegmentId other = segments[i];
      if (other == cause || other == segment || other == partner) continue;
      create_dependency_if_necessary(store, other, segment);
      create_dependency_if_necessary(store, other, partner);
    }
  }
}

// Marks a point once per gap: the set of points already made is shared by all edges routed in one
// call, so the first edge to reach a point carries the junction.
void OrthogonalRoutingGenerator::add_junction_point_if_necessary(LGraph& graph, LEdgeId edge,
                                                                 const HyperEdgeSegment& segment, KVector point) {
  // NaN is not equal to itself and so is unfit as a key; such a point is neither looked up nor
  // stored.
  const bool comparable = !std::isnan(point.x) && !std::isnan(point.y);
  // +0.0 and -0.0 are one point.
  const std::pair<double, double> key{point.x + 0.0, point.y + 0.0};
  if (comparable && created_junction_points_.contains(key)) return;
  const double q = direction_ == RoutingDirection::WestToEast ? point.y : point.x;
  // Strictly inside the extent, the segment runs on past the point. At an end it takes a line on
  // both sides: a segment 10-30 with lines in at 10 and out at 10 and 30 has a junction at 10 and
  // a plain bend at 30.
  bool junction = segment.start < q && q < segment.end;
  if (!junction && !segment.incoming.empty() && !segment.outgoing.empty()) {
    const auto near = [q](double value) { return std::abs(value - q) < straight_tolerance; };
    junction = (near(segment.incoming.front()) && near(segment.outgoing.front())) ||
               (near(segment.incoming.back()) && near(segment.outgoing.back()));
  }
  if (!junction) return;
  PropertyMap& properties = graph.edge(edge).properties;
  KVectorChain points = properties.get_if_set(op::junction_points).value_or(KVectorChain{});
  points.points.push_back(point);
  properties.set(op::junction_points, std::move(points));
  if (comparable) created_junction_points_.insert(key);
}

// Only outgoing edges are walked, so an edge is met at its source port and gets its points in
// order from source to target.
void OrthogonalRoutingGenerator::calculate_bend_points(LGraph& graph, HyperEdgeSegmentStore& store, SegmentId id,
                                                       double start_position) {
  // Of a split pair only the half carrying split_by goes on, and it writes the path through both
  // halves.
  if (store.segments[id].split_partner && !store.segments[id].split_by) return;
  // Northward the slots count down: start 100, spacing 10 and slot 2 give 80, against 120 in the
  // other directions.
  const double sign = direction_ == RoutingDirection::SouthToNorth ? -1.0 : 1.0;
  const auto along = [&](LPortId port) {
    const LPort& record = graph.port(port);
    const LNode& node = graph.node(*record.node);
    return direction_ == RoutingDirection::WestToEast ? node.position.y + record.position.y + record.anchor.y
                                                      : node.position.x + record.position.x + record.anchor.x;
  };
  // Only bend points and junction points are written below: no port list
  // or edge list changes, so both are read in place.
  const SegmentPorts& ports = store.segments[id].ports;
  for (const LPortId port : ports) {
    const double a = along(port);
    for (const LEdgeId edge : graph.port(port).outgoing) {
      const LPortId target = graph.edge(edge).target.value();
      if (graph.port(target).node == graph.port(port).node) continue;
      const double b = along(target);
      const double difference = std::abs(a - b);
      // Written as a negated comparison, so that a NaN difference is skipped along with edges
      // straight enough to need no bends.
      if (!(difference > straight_tolerance)) continue;
      SegmentId current = id;
      double c = start_position + store.segments[id].routing_slot * edge_spacing_ * sign;
      KVector point = make_point(c, a);
      // Two bend points, or four through a split: room for them at once.
      std::vector<KVector>& bends = graph.edge(edge).bend_points.points;
      bends.reserve(bends.size() + (store.segments[id].split_partner ? 4 : 2));
      graph.edge(edge).bend_points.points.push_back(point);
      add_junction_point_if_necessary(graph, edge, store.segments[id], point);
      if (const std::optional<SegmentId> partner = store.segments[id].split_partner) {
        const SegmentCoordinates& partner_in = store.segments[*partner].incoming;
        if (partner_in.empty()) throw InternalError("split segment without its line in");
        // The coordinate of the line joining the halves. The path runs along this segment from a
        // to h, crosses at h to the partner's slot, and follows the partner from h to b.
        const double h = partner_in.front();
        point = make_point(c, h);
        graph.edge(edge).bend_points.points.push_back(point);
        add_junction_point_if_necessary(graph, edge, store.segments[id], point);
        c = start_position + store.segments[*partner].routing_slot * edge_spacing_ * sign;
        point = make_point(c, h);
        graph.edge(edge).bend_points.points.push_back(point);
        add_junction_point_if_necessary(graph, edge, store.segments[*partner], point);
        current = *partner;
      }
      point = make_point(c, b);
      graph.edge(edge).bend_points.points.push_back(point);
      add_junction_point_if_necessary(graph, edge, store.segments[current], point);
    }
  }
}

// Returns how many slots the gap needs, 0 when no segment has to bend. A null node list stands for
// a side without a layer and adds no segments. The bends themselves are written into the graph's
// edges.
std::int32_t OrthogonalRoutingGenerator::route_edges(LGraph& graph, const std::vector<LNodeId>* source_nodes,
                                                     std::int32_t /*source_index*/,
                                                     const std::vector<LNodeId>* target_nodes, double start_position,
                                                     LayeredRandom& random) {
  HyperEdgeSegmentStore& store = store_;
  store.segments.clear();
  store.dependencies.clear();
  std::vector<SegmentId>& segments = segment_ids_;
  segments.clear();
  PortSegments& port_map = port_segments_;
  port_map.clear();
  if (source_nodes) {
    create_hyper_edge_segments(graph, *source_nodes, generator_source_side(direction_), direction_, store, segments,
                               port_map);
  }
  if (target_nodes) {
    create_hyper_edge_segments(graph, *target_nodes, generator_target_side(direction_), direction_, store, segments,
                               port_map);
  }

  std::vector<double>& incoming = incoming_scratch_;
  std::vector<double>& outgoing = outgoing_scratch_;
  incoming.clear();
  outgoing.clear();
  for (const SegmentId id : segments) {
    incoming.insert(incoming.end(), store.segments[id].incoming.begin(), store.segments[id].incoming.end());
    outgoing.insert(outgoing.end(), store.segments[id].outgoing.begin(), store.segments[id].outgoing.end());
  }
  // Taken anew for each gap, before any pair is weighed. Incoming 10, 20, 35 and outgoing 12, 17
  // have smallest differences of 10 and 5, which gives 0.2 * 5 = 1.
  critical_threshold_ =
      critical_conflict_factor * std::min(minimum_difference(incoming), minimum_difference(outgoing));

  const double reach = std::max(conflict_threshold_, critical_threshold_);
  const std::optional<std::vector<std::size_t>> order = sweep_order(store, segments, reach);
  // The pairs are counted without being visited, so a dense channel is spared the building of its
  // dependencies. Without an order the dependency graph is used however many pairs there are.
  if (order && count_interacting_pairs(store, segments, *order, reach) > dense_pair_limit_) {
    assign_dense_channel_slots(store, segments, *order, reach);
  } else {
    assign_slots_by_dependencies(store, segments, order, reach, random);
  }

  std::int32_t slots_used = -1;
  for (const SegmentId id : segments) {
    const HyperEdgeSegment& segment = store.segments[id];
    // Straight segments get no bends and do not widen the gap, whatever slot they hold.
    if (std::abs(segment.start - segment.end) < straight_tolerance) continue;
    slots_used = std::max(slots_used, segment.routing_slot);
    calculate_bend_points(graph, store, id, start_position);
  }
  // Emptied so that the next gap starts with no points taken.
  created_junction_points_.clear();
  return slots_used + 1;
}

}  // namespace velmar::lyrix::orthogonal
