/*
 * Groups connected ports into segments, links the segments by dependencies, splits them, and
 * orders them greedily so that cycles among the dependencies can be broken. Segments and
 * dependencies are named by their index in the store's two vectors. A dependency is recorded
 * twice, as ends in its own record and as an id in the lists of the segments it joins, and the two
 * end setters keep both in step. `detect_cycles` reads those lists, overwrites the marks and
 * weights of the listed segments and returns the dependencies that run backwards, which
 * `break_non_critical_cycles` then reverses or drops.
 */
#include "p5edges/hyper_edge_segment.hpp"

#include <algorithm>
#include <cmath>

namespace velmar::lyrix::orthogonal {

// Relies on both lists being ascending, so the fronts and backs are enough: incoming 10, 30 and
// outgoing 5, 20 give 5 to 30. With both lists empty the extent stays NaN. Nothing calls this on
// its own, so a change to either list must be followed by a call.
void HyperEdgeSegment::recompute_extent() {
  start = std::numeric_limits<double>::quiet_NaN();
  end = std::numeric_limits<double>::quiet_NaN();
  if (!incoming.empty()) {
    start = incoming.front();
    end = incoming.back();
  }
  if (!outgoing.empty()) {
    start = incoming.empty() ? outgoing.front() : std::min(start, outgoing.front());
    end = incoming.empty() ? outgoing.back() : std::max(end, outgoing.back());
  }
}

SegmentId HyperEdgeSegmentStore::add_segment() {
  // Growing the vector may move its elements, so a reference to a segment taken before this call
  // must not be used after it.
  segments.emplace_back();
  return static_cast<SegmentId>(segments.size() - 1);
}

namespace {

// Moves one end of the dependency (`End`) from its segment's list (`List`)
// to the new segment's.
template <auto End, auto List>
void set_dependency_end(HyperEdgeSegmentStore& store, DependencyId dependency, std::optional<SegmentId> segment) {
  // An end that is unset, before or after, simply has no list to update. Setting the segment
  // already there moves the id to the back of that segment's list.
  HyperEdgeSegmentDependency& record = store.dependencies.at(dependency);
  if (record.*End) {
    SegmentDependencies& list = store.segments.at(*(record.*End)).*List;
    erase(list, dependency);
  }
  record.*End = segment;
  if (segment) (store.segments.at(*segment).*List).push_back(dependency);
}

}  // namespace

void HyperEdgeSegmentStore::set_dependency_source(DependencyId dependency, std::optional<SegmentId> source) {
  set_dependency_end<&HyperEdgeSegmentDependency::source, &HyperEdgeSegment::outgoing_dependencies>(*this, dependency,
                                                                                                    source);
}

void HyperEdgeSegmentStore::set_dependency_target(DependencyId dependency, std::optional<SegmentId> target) {
  set_dependency_end<&HyperEdgeSegmentDependency::target, &HyperEdgeSegment::incoming_dependencies>(*this, dependency,
                                                                                                    target);
}

DependencyId HyperEdgeSegmentStore::add_regular_dependency(SegmentId source, SegmentId target, std::int32_t weight) {
  // The record starts without ends so that the setters below do the linking; ends written here
  // directly would make the setters erase ids from lists that do not hold them yet.
  dependencies.push_back({std::nullopt, std::nullopt, weight, DependencyType::REGULAR});
  const auto id = static_cast<DependencyId>(dependencies.size() - 1);
  set_dependency_source(id, source);
  set_dependency_target(id, target);
  return id;
}

DependencyId HyperEdgeSegmentStore::add_critical_dependency(SegmentId source, SegmentId target) {
  dependencies.push_back({std::nullopt, std::nullopt, 1, DependencyType::CRITICAL});
  const auto id = static_cast<DependencyId>(dependencies.size() - 1);
  set_dependency_source(id, source);
  set_dependency_target(id, target);
  return id;
}

// The record stays in the vector with both ends empty, so the ids of other dependencies remain
// valid. Code that walks the vector itself must expect such records.
void HyperEdgeSegmentStore::remove_dependency(DependencyId dependency) {
  set_dependency_source(dependency, std::nullopt);
  set_dependency_target(dependency, std::nullopt);
}

void HyperEdgeSegmentStore::reverse_dependency(DependencyId dependency) {
  // Both ends are copied first because the first setter overwrites the source that the second one
  // needs. Weight and type are kept.
  const std::optional<SegmentId> old_source = dependencies.at(dependency).source;
  const std::optional<SegmentId> old_target = dependencies.at(dependency).target;
  set_dependency_source(dependency, old_target);
  set_dependency_target(dependency, old_source);
}

namespace {

PortSide segment_source_side(RoutingDirection direction) {
  switch (direction) {
    case RoutingDirection::WestToEast: return PortSide::EAST;
    case RoutingDirection::NorthToSouth: return PortSide::SOUTH;
    case RoutingDirection::SouthToNorth: return PortSide::NORTH;
  }
  return PortSide::EAST;
}

// The coordinate along the segment is the sum of node, port and anchor offsets: y for west to
// east, x for the two vertical directions. The port must have a node.
double port_anchor_along(const LGraph& graph, LPortId id, RoutingDirection direction) {
  const LPort& port = graph.port(id);
  const LNode& node = graph.node(*port.node);
  if (direction == RoutingDirection::WestToEast) return node.position.y + port.position.y + port.anchor.y;
  return node.position.x + port.position.x + port.anchor.x;
}

// Keeps the list ascending; a value equal to the single-precision rounding
// of a stored one is not inserted again. The value goes before the first
// stored value whose rounding is not below it. Rounding keeps the order, so
// while the list holds no NaN that place is found by bisection; a NaN
// compares with nothing, so once one is involved the list is walked.
void insert_connection_coordinate(SegmentCoordinates& list, double value, bool& holds_nan) {
  const auto rounded = [](double stored) { return static_cast<double>(static_cast<float>(stored)); };
  if (std::isnan(value) || holds_nan) {
    // The flag stays set for the rest of the list's filling: with a NaN stored, the list is no
    // longer sorted in the sense bisection needs. A NaN value itself fails both tests below and
    // ends up at the back.
    holds_nan = true;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (rounded(*it) == value) return;
      if (rounded(*it) > value) {
        list.insert(it, value);
        return;
      }
    }
    list.push_back(value);
    return;
  }
  const auto at = std::lower_bound(list.begin(), list.end(), value,
                                   [&](double stored, double wanted) { return rounded(stored) < wanted; });
  if (at != list.end() && rounded(*at) == value) return;
  list.insert(at, value);
}

}  // namespace

void HyperEdgeSegmentStore::add_port_positions(const LGraph& graph, SegmentId segment, LPortId first,
                                               PortSegments& port_map, RoutingDirection direction) {
  // Ports on this side lead into the segment from the source layer; a port on any other side
  // counts as outgoing.
  const PortSide source_side = segment_source_side(direction);
  std::vector<WalkFrame>& stack = walk_stack;
  std::vector<LPortId>& pending = walk_pending;
  stack.clear();
  pending.clear();
  // A segment's lists are filled by this one call, so whether they hold a
  // NaN is known here.
  bool incoming_nan = false;
  bool outgoing_nan = false;
  auto visit = [&](LPortId id) {
    // The port is entered in the map before its neighbours are listed, which ends the walk on
    // connections that lead back to it.
    port_map.set(id, segment);
    HyperEdgeSegment& record = segments.at(segment);
    record.ports.push_back(id);
    const double coordinate = port_anchor_along(graph, id, direction);
    const LPort& port = graph.port(id);
    if (port.side == source_side) {
      insert_connection_coordinate(record.incoming, coordinate, incoming_nan);
    } else {
      insert_connection_coordinate(record.outgoing, coordinate, outgoing_nan);
    }
    record.recompute_extent();
    WalkFrame frame;
    frame.start = pending.size();
    frame.next = frame.start;
    for (const LEdgeId edge : port.incoming) pending.push_back(*graph.edge(edge).source);
    for (const LEdgeId edge : port.outgoing) pending.push_back(*graph.edge(edge).target);
    frame.end = pending.size();
    stack.push_back(frame);
  };
  // The first port is visited without a look at the map, so the caller must pass one that has no
  // segment yet.
  visit(first);
  while (!stack.empty()) {
    WalkFrame& top = stack.back();
    if (top.next == top.end) {
      // Frames above this one are gone by now, so what lies from its start on is its own ports.
      pending.resize(top.start);
      stack.pop_back();
      continue;
    }
    // The port is copied and the frame advanced before `visit`, which may move both vectors and
    // leave `top` dangling. The map is asked only now, not when the port was listed, since another
    // branch may have reached it in between.
    const LPortId next = pending[top.next++];
    if (!port_map.contains(next)) visit(next);
  }
}

// Leaves the original untouched and adds two trial segments, one with its incoming and one with
// its outgoing coordinates. No split position is included, so each extent covers just its own
// side, and neither gets ports or dependencies. Both stay in the store afterwards.
std::pair<SegmentId, SegmentId> HyperEdgeSegmentStore::simulate_split(SegmentId segment) {
  // Both segments are added before any reference is taken, as the second addition could move the
  // first.
  const SegmentId a = add_segment();
  const SegmentId b = add_segment();
  HyperEdgeSegment& first = segments[a];
  first.incoming = segments[segment].incoming;
  first.split_by = segments[segment].split_by;
  first.split_partner = b;
  first.recompute_extent();
  HyperEdgeSegment& second = segments[b];
  second.outgoing = segments[segment].outgoing;
  second.split_partner = a;
  second.recompute_extent();
  return {a, b};
}

// The original keeps its ports and incoming side, the new partner takes the outgoing side, and
// both meet at `position`. With incoming 10, outgoing 40 and position 25, the original then spans
// 10 to 25 and the partner 25 to 40.
SegmentId HyperEdgeSegmentStore::split_at(SegmentId segment, double position) {
  const SegmentId added = add_segment();
  HyperEdgeSegment& original = segments[segment];
  HyperEdgeSegment& partner = segments[added];
  original.split_partner = added;
  partner.split_partner = segment;
  partner.outgoing = std::move(original.outgoing);
  // A moved-from list need not be empty, so it is cleared before the new coordinate goes in.
  original.outgoing.clear();
  original.outgoing.push_back(position);
  partner.incoming.push_back(position);
  original.recompute_extent();
  partner.recompute_extent();
  // The old dependencies go, and the caller has to create new ones for both halves. Each removal
  // erases the id from the list being emptied, hence the repeated look at the front instead of an
  // iteration.
  while (!segments[segment].incoming_dependencies.empty()) {
    remove_dependency(segments[segment].incoming_dependencies.front());
  }
  while (!segments[segment].outgoing_dependencies.empty()) {
    remove_dependency(segments[segment].outgoing_dependencies.front());
  }
  return added;
}

namespace {

bool dependency_counts(const HyperEdgeSegmentDependency& dependency, bool critical_only) {
  return !critical_only || dependency.type == DependencyType::CRITICAL;
}

void update_neighbours(HyperEdgeSegmentStore& store, SegmentId id, SegmentQueue& sources, SegmentQueue& sinks,
                       bool critical_only) {
  // The unmarked segments at the far ends of the outgoing (incoming)
  // dependencies lose their weight; those left without any towards this
  // side become sources (sinks).
  const auto release = [&](bool outgoing) {
    // Dependencies with weight below 1 are passed over, as they cannot hold a segment back. A mark
    // of 0 or more means the far segment has its place already.
    const HyperEdgeSegment& own = store.segments[id];
    for (const DependencyId d : outgoing ? own.outgoing_dependencies : own.incoming_dependencies) {
      const HyperEdgeSegmentDependency& dependency = store.dependencies[d];
      if (!dependency_counts(dependency, critical_only) || dependency.weight < 1) continue;
      const SegmentId far = outgoing ? *dependency.target : *dependency.source;
      HyperEdgeSegment& other = store.segments.at(far);
      if (other.mark >= 0) continue;
      std::int32_t& weight = outgoing ? other.in_weight : other.out_weight;
      weight -= dependency.weight;
      if (dependency.type == DependencyType::CRITICAL) {
        (outgoing ? other.critical_in_weight : other.critical_out_weight) -= dependency.weight;
      }
      // The other side must still have weight, or the segment is in a queue already. One whose
      // outgoing weight fell to 0 first was queued as a sink, and must not be queued again when
      // its incoming weight follows.
      const std::int32_t other_side = outgoing ? other.out_weight : other.in_weight;
      if (weight <= 0 && other_side > 0) (outgoing ? sources : sinks).push_back(far);
    }
  };
  release(true);
  release(false);
}

}  // namespace

std::vector<DependencyId> detect_cycles(HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                                        bool critical_only, LayeredRandom& random) {
  const auto n = static_cast<std::int32_t>(segments.size());
  SegmentQueue& sources = store.sources;
  SegmentQueue& sinks = store.sinks;
  sources.clear();
  sinks.clear();
  // The undecided segments by their place in the list: the segment at
  // place i is marked -(i + 1) while undecided, so ascending marks are
  // descending places. `undecided` holds the places in that order, those
  // decided since dropped at the next walk over it.
  std::vector<std::uint8_t>& live = store.undecided_places;
  live.assign(segments.size(), 1);
  std::size_t live_count = segments.size();
  std::vector<std::int32_t>& undecided = store.undecided;
  undecided.clear();
  for (std::int32_t i = n; i > 0; --i) undecided.push_back(i - 1);
  std::int32_t index = 0;
  for (const SegmentId id : segments) {
    HyperEdgeSegment& segment = store.segments[id];
    segment.mark = -(index + 1);
    ++index;
    std::int32_t in = 0, critical_in = 0, out = 0, critical_out = 0;
    for (const DependencyId d : segment.incoming_dependencies) {
      const HyperEdgeSegmentDependency& dependency = store.dependencies[d];
      in += dependency.weight;
      if (dependency.type == DependencyType::CRITICAL) critical_in += dependency.weight;
    }
    for (const DependencyId d : segment.outgoing_dependencies) {
      const HyperEdgeSegmentDependency& dependency = store.dependencies[d];
      out += dependency.weight;
      if (dependency.type == DependencyType::CRITICAL) critical_out += dependency.weight;
    }
    // With `critical_only` the regular dependencies count for nothing here, matching the ones
    // `update_neighbours` skips.
    segment.in_weight = critical_only ? critical_in : in;
    segment.critical_in_weight = critical_in;
    segment.out_weight = critical_only ? critical_out : out;
    segment.critical_out_weight = critical_out;
    // The sink test comes first, so a segment without weight on either side is queued once, as a
    // sink.
    if (segment.out_weight == 0) {
      sinks.push_back(id);
    } else if (segment.in_weight == 0) {
      sources.push_back(id);
    }
  }
  auto remove_undecided = [&](SegmentId id) {
    // The place is read back from the mark (-3 gives place 2), so this must run before the segment
    // gets its final mark. The checks ignore a mark that does not belong to this list.
    const std::int32_t mark = store.segments[id].mark;
    if (mark >= 0 || mark < -n) return;
    const auto place = static_cast<std::size_t>(-mark - 1);
    if (live[place] != 0 && segments[place] == id) {
      live[place] = 0;
      --live_count;
    }
  };
  // Sinks are numbered down from n - 1 and sources up from n + 1. At most n sinks exist, so their
  // marks stay at 0 or above and cannot be taken for undecided ones.
  std::int32_t next_sink = n - 1;
  std::int32_t next_source = n + 1;
  std::vector<SegmentId>& candidates = store.candidates;
  candidates.clear();
  while (live_count > 0) {
    while (!sinks.empty()) {
      const SegmentId id = sinks.pop_front();
      remove_undecided(id);
      // The mark is set before the neighbours are updated, so a dependency of the segment on
      // itself is skipped there.
      store.segments[id].mark = next_sink--;
      update_neighbours(store, id, sources, sinks, critical_only);
    }
    while (!sources.empty()) {
      const SegmentId id = sources.pop_front();
      remove_undecided(id);
      store.segments[id].mark = next_source++;
      update_neighbours(store, id, sources, sinks, critical_only);
    }
    // Reached with both queues empty: segments still undecided block each other in a cycle.
    // Starting from the lowest value lets the first one looked at qualify, so there is a candidate
    // as long as one is undecided.
    std::int32_t max_outflow = std::numeric_limits<std::int32_t>::min();
    std::erase_if(undecided, [&](std::int32_t place) { return live[static_cast<std::size_t>(place)] == 0; });
    for (const std::int32_t place : undecided) {
      const SegmentId id = segments[static_cast<std::size_t>(place)];
      const HyperEdgeSegment& segment = store.segments[id];
      // A segment with critical dependencies going out and none coming in is taken at once,
      // without regard to outflow. Placed ahead of the other undecided segments, it turns no
      // critical dependency backwards.
      if (!critical_only && segment.critical_out_weight > 0 && segment.critical_in_weight <= 0) {
        candidates.clear();
        candidates.push_back(id);
        break;
      }
      const std::int32_t outflow = segment.out_weight - segment.in_weight;
      if (outflow > max_outflow) {
        candidates.clear();
        max_outflow = outflow;
      }
      if (outflow >= max_outflow) candidates.push_back(id);
    }
    if (!candidates.empty()) {
      const SegmentId chosen = candidates[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(candidates.size())))];
      remove_undecided(chosen);
      // The chosen segment is placed like a source, although undecided segments still point to it;
      // those dependencies are the ones that end up running backwards.
      store.segments[chosen].mark = next_source++;
      update_neighbours(store, chosen, sources, sinks, critical_only);
      candidates.clear();
    }
  }
  for (const SegmentId id : segments) {
    // Moves the sinks behind the sources, giving the marks n + 1 to 2n without gaps. For n = 3
    // with two sources (4, 5) and one sink (2), the sink becomes 6.
    if (store.segments[id].mark < n) store.segments[id].mark += n + 1;
  }
  std::vector<DependencyId> result;
  for (const SegmentId id : segments) {
    const HyperEdgeSegment& segment = store.segments[id];
    for (const DependencyId d : segment.outgoing_dependencies) {
      const HyperEdgeSegmentDependency& dependency = store.dependencies[d];
      if (!dependency_counts(dependency, critical_only)) continue;
      // Weight plays no part here, so a dependency of weight 0 is reported too if it runs
      // backwards.
      if (store.segments.at(*dependency.target).mark < segment.mark) result.push_back(d);
    }
  }
  return result;
}

// Example: A to B has weight 3 and B to A weight 1. A has outflow 2 against -2 for B and is placed
// first, so B to A runs backwards and is reversed, leaving two dependencies from A to B. Both
// types take part, so a critical dependency against the order would be reversed as well.
void break_non_critical_cycles(HyperEdgeSegmentStore& store, const std::vector<SegmentId>& segments,
                               LayeredRandom& random) {
  // The ids are gathered before anything changes, because reversing and removing edit the very
  // lists the search walks.
  const std::vector<DependencyId> cycle = detect_cycles(store, segments, false, random);
  for (const DependencyId d : cycle) {
    if (store.dependencies[d].weight != 0) {
      store.reverse_dependency(d);
    } else {
      store.remove_dependency(d);
    }
  }
}

}  // namespace velmar::lyrix::orthogonal
