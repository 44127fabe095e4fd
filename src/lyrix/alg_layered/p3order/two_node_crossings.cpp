// The counts the greedy switch asks for two neighbouring nodes of a free
// layer: their between-layer edge crossings and the crossings their north
// and south port dummies cause.

#include <algorithm>

#include "p3order/crossing_counters.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

// ---- BetweenLayerEdgeTwoNodeCrossingsCounter ------------------------------

BetweenLayerEdgeTwoNodeCrossingsCounter::BetweenLayerEdgeTwoNodeCrossingsCounter(const LGraph& graph,
                                                                                 const NodeOrder& order,
                                                                                 std::size_t free_layer) {
  // The constructor numbers the neighbouring layers' ports from top to bottom. These positions are
  // taken once, so the neighbouring layers must keep their order while the counter is in use.
  if (free_layer >= order.size()) throw InternalError("free layer outside the node order");
  free_layer_ = order[free_layer];
  free_index_.reserve(free_layer_.size());
  // This is the slot of a node's edge lists, not its current place, so it stays valid when the
  // caller swaps nodes.
  for (std::size_t i = 0; i < free_layer_.size(); ++i) free_index_.emplace(free_layer_[i].value, i);
  if (free_layer > 0) {
    // Numbering runs on across nodes: two nodes with 2 and 1 east ports get 0, 1 and 2.
    std::int32_t next = 0;
    for (const LNodeId node : order[free_layer - 1]) {
      for (const LPortId port : graph.ports_on_side_view(node, PortSide::EAST)) neighbour_positions_[port.value] = next++;
    }
  }
  if (free_layer + 1 < order.size()) {
    // Starts at 0 again, which is harmless because positions are compared only within one side.
    // West ports are listed bottom to top, hence the reverse walk.
    std::int32_t next = 0;
    for (const LNodeId node : order[free_layer + 1]) {
      std::vector<LPortId> west = graph.ports_on_side(node, PortSide::WEST);
      for (auto it = west.rbegin(); it != west.rend(); ++it) neighbour_positions_[it->value] = next++;
    }
  }
}

std::size_t BetweenLayerEdgeTwoNodeCrossingsCounter::index_of(LNodeId node) const {
  const auto found = free_index_.find(node.value);
  if (found == free_index_.end()) throw InternalError("node outside the free layer");
  return found->second;
}

// Gives each free-layer node a list of the positions its edges reach on one side, in ascending
// order.
void BetweenLayerEdgeTwoNodeCrossingsCounter::build(const LGraph& graph, PortSide side,
                                                    std::vector<Adjacencies>& lists) {
  lists.assign(free_layer_.size(), Adjacencies{});
  for (std::size_t i = 0; i < free_layer_.size(); ++i) {
    Adjacencies& list = lists[i];
    std::vector<LPortId> ports = graph.ports_on_side(free_layer_[i], side);
    if (side == PortSide::WEST) std::reverse(ports.begin(), ports.end());
    for (const LPortId port : ports) {
      const auto& edges = side == PortSide::WEST ? graph.port(port).incoming : graph.port(port).outgoing;
      for (const LEdgeId edge : edges) {
        const LNodeId source = graph.edge_source_node(edge);
        const LNodeId target = graph.edge_target_node(edge);
        // Self-loops and in-layer edges end at no port of the neighbouring layer, so they would
        // have no position to look up.
        if (source == target) continue;
        if (graph.node(source).layer == graph.node(target).layer) continue;
        const LPortId adjacent = side == PortSide::WEST ? *graph.edge(edge).source : *graph.edge(edge).target;
        const auto found = neighbour_positions_.find(adjacent.value);
        if (found == neighbour_positions_.end()) throw InternalError("adjacent port must be in a neighbouring layer");
        // Consecutive edges to the same port share an entry: positions 2, 2, 5 become 2 with
        // cardinality 2 and 5 with cardinality 1, while `size` still counts 3 edges.
        if (!list.entries.empty() && list.entries.back().position == found->second) {
          ++list.entries.back().cardinality;
          ++list.entries.back().remaining;
        } else {
          list.entries.push_back(Entry{found->second, 1, 1});
        }
        ++list.size;
        ++list.remaining_size;
      }
    }
    // `count` walks two lists in step, which works only on ascending positions.
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.position < b.position; });
  }
}

// The lists are kept between counts, so each count must rewind them. Only the first entry is
// refilled here; `consume` refills the others as it reaches them.
void BetweenLayerEdgeTwoNodeCrossingsCounter::reset_list(Adjacencies& list) {
  list.cursor = 0;
  list.remaining_size = list.size;
  if (!list.entries.empty()) list.entries.front().remaining = list.entries.front().cardinality;
}

// Takes one edge off the list, which must not be used up. An entry of cardinality 2 needs two
// calls before the cursor moves on.
void BetweenLayerEdgeTwoNodeCrossingsCounter::consume(Adjacencies& list) {
  Entry& entry = list.entries[list.cursor];
  if (entry.remaining == 1) {
    ++list.cursor;
    if (list.cursor < list.entries.size()) list.entries[list.cursor].remaining = list.entries[list.cursor].cardinality;
  } else {
    --entry.remaining;
  }
  --list.remaining_size;
}

// Finds the crossings for both orders in one walk: `upper_first_` for upper above lower,
// `lower_first_` for the reverse. Upper positions {1, 3} and lower {2} add 1 to each, since 3
// crosses 2 in the first order and 1 crosses 2 in the second.
void BetweenLayerEdgeTwoNodeCrossingsCounter::count(const LGraph& graph, LNodeId upper, LNodeId lower, PortSide side,
                                                    std::vector<Adjacencies>& lists) {
  // A side's lists are built for the whole layer at the first request and then reused, so later
  // changes to the edges are not seen.
  bool& built = side == PortSide::EAST ? east_built_ : west_built_;
  if (!built) {
    build(graph, side, lists);
    built = true;
  }
  Adjacencies& u = lists[index_of(upper)];
  Adjacencies& l = lists[index_of(lower)];
  reset_list(u);
  reset_list(l);
  if (u.size == 0 || l.size == 0) return;
  while (u.remaining_size > 0 && l.remaining_size > 0) {
    const Entry& a = u.entries[u.cursor];
    const Entry& b = l.entries[l.cursor];
    // All edges left in the upper list end below this lower edge, so each crosses it while upper
    // comes first.
    if (a.position > b.position) {
      upper_first_ += u.remaining_size;
      consume(l);
    } else if (a.position < b.position) {
      lower_first_ += l.remaining_size;
      consume(u);
    } else {
      // Edges meeting in the same port do not cross, so the current entry is left out. With {2, 4}
      // against {2, 5}, the tie at 2 adds 1 to each sum: 4 crosses the lower 2, and 5 crosses the
      // upper 2 once the order is reversed.
      upper_first_ += u.remaining_size - a.remaining;
      lower_first_ += l.remaining_size - b.remaining;
      consume(u);
      consume(l);
    }
  }
}

// Adds to the same sums as the western count, so calling both gives the pair's total and repeating
// a call counts its crossings again.
void BetweenLayerEdgeTwoNodeCrossingsCounter::count_eastern_edge_crossings(const LGraph& graph, LNodeId upper,
                                                                           LNodeId lower) {
  count(graph, upper, lower, PortSide::EAST, east_);
}

void BetweenLayerEdgeTwoNodeCrossingsCounter::count_western_edge_crossings(const LGraph& graph, LNodeId upper,
                                                                           LNodeId lower) {
  count(graph, upper, lower, PortSide::WEST, west_);
}

bool node_has_edges_on_side(const LGraph& graph, LNodeId node, PortSide side) {
  for (const LPortId port : graph.ports_on_side_view(node, side)) {
    const LPort& record = graph.port(port);
    // A port with a port dummy counts as connected even when no edge is attached to the port
    // itself.
    if (record.properties.get_if_set(ip::port_dummy) || !record.incoming.empty() || !record.outgoing.empty()) {
      return true;
    }
  }
  return false;
}

// ---- North/south port dummies ---------------------------------------------

LPortId origin_port_of_dummy(const LGraph& graph, LNodeId dummy) {
  // The dummy's first port stands for the whole dummy.
  const std::vector<LPortId>& ports = graph.node(dummy).ports;
  if (ports.empty()) throw InternalError("north/south port dummy without ports");
  const std::optional<Origin>& origin = graph.port(ports.front()).origin;
  // An unset origin and an origin of another kind both give null and throw below.
  const LPortId* port = origin ? std::get_if<LPortId>(&*origin) : nullptr;
  if (port == nullptr) {
    throw InternalError("expected LPort origin on north/south port dummy, got " + optional_origin_text(origin));
  }
  return *port;
}

// Counts ports, not edges: a port with a dummy adds one however many edges it has.
std::uint32_t count_side_ports_with_dummy(const LGraph& graph, LNodeId node, PortSide side) {
  std::uint32_t count = 0;
  for (const LPortId port : graph.ports_on_side_view(node, side)) {
    if (graph.port(port).properties.get_if_set(ip::port_dummy)) ++count;
  }
  return count;
}

// Both sides are numbered left to right, so the south ports, listed right to left, are reversed.
// Numbers start at 0 for every node and side, so they can be compared only between ports of one
// side of one node.
NorthSouthCrossingsCounter::NorthSouthCrossingsCounter(const LGraph& graph, const std::vector<LNodeId>& layer) {
  for (const LNodeId node : layer) {
    std::vector<LPortId> south = graph.ports_on_side(node, PortSide::SOUTH);
    std::reverse(south.begin(), south.end());
    for (std::size_t i = 0; i < south.size(); ++i) positions_[south[i].value] = static_cast<std::int32_t>(i);
    const std::vector<LPortId> north = graph.ports_on_side(node, PortSide::NORTH);
    for (std::size_t i = 0; i < north.size(); ++i) positions_[north[i].value] = static_cast<std::int32_t>(i);
  }
}

std::int32_t NorthSouthCrossingsCounter::position_of(LPortId port) const {
  const auto found = positions_.find(port.value);
  if (found == positions_.end()) throw InternalError("origin port must have a position");
  return found->second;
}

// The results are set anew on each call, and pairs of types not handled below leave both at 0.
void NorthSouthCrossingsCounter::count_crossings(const LGraph& graph, LNodeId upper, LNodeId lower) {
  upper_lower_ = 0;
  lower_upper_ = 0;
  const NodeType a = graph.node(upper).node_type;
  const NodeType b = graph.node(lower).node_type;
  using T = NodeType;
  if (a == T::NORTH_SOUTH_PORT && b == T::NORTH_SOUTH_PORT) {
    // Only dummies of the same node are weighed against each other.
    if (graph.node(upper).origin != graph.node(lower).origin) return;
    // North dummies lie above their node, so the upper one is further away; for south dummies it
    // is the lower one. Either way `upper_lower_` remains the count for the current order.
    if (graph.port(origin_port_of_dummy(graph, upper)).side == PortSide::NORTH) {
      count_two_dummies(graph, upper, lower);
    } else {
      count_two_dummies(graph, lower, upper);
    }
  } else if (a == T::NORTH_SOUTH_PORT && b == T::LONG_EDGE) {
    // A north dummy above the long edge must cross it to reach its node below; swapping the two
    // removes that crossing. For a south dummy it is the other way round.
    if (graph.port(origin_port_of_dummy(graph, upper)).side == PortSide::NORTH) {
      upper_lower_ = 1;
    } else {
      lower_upper_ = 1;
    }
  } else if (a == T::LONG_EDGE && b == T::NORTH_SOUTH_PORT) {
    if (graph.port(origin_port_of_dummy(graph, lower)).side == PortSide::NORTH) {
      lower_upper_ = 1;
    } else {
      upper_lower_ = 1;
    }
  } else if (a == T::NORMAL && b == T::LONG_EDGE) {
    // With the node above the long edge, each south port with a dummy leads down across it. Once
    // swapped, the north ports do so instead.
    upper_lower_ = static_cast<std::int32_t>(count_side_ports_with_dummy(graph, upper, PortSide::SOUTH));
    lower_upper_ = static_cast<std::int32_t>(count_side_ports_with_dummy(graph, upper, PortSide::NORTH));
  } else if (a == T::LONG_EDGE && b == T::NORMAL) {
    upper_lower_ = static_cast<std::int32_t>(count_side_ports_with_dummy(graph, lower, PortSide::NORTH));
    lower_upper_ = static_cast<std::int32_t>(count_side_ports_with_dummy(graph, lower, PortSide::SOUTH));
  }
}

// The line from the further dummy to its port passes the closer dummy, so it crosses the edges
// leaving the closer one towards that line.
void NorthSouthCrossingsCounter::count_two_dummies(const LGraph& graph, LNodeId further, LNodeId closer) {
  const std::int32_t pf = position_of(origin_port_of_dummy(graph, further));
  const std::int32_t pc = position_of(origin_port_of_dummy(graph, closer));
  // Takes the edges at the first port of the side, or 0 if the side has none.
  auto first_degree = [&](LNodeId node, PortSide side) -> std::int32_t {
    const std::vector<LPortId> ports = graph.ports_on_side(node, side);
    if (ports.empty()) return 0;
    const LPort& port = graph.port(ports.front());
    return static_cast<std::int32_t>(port.incoming.size() + port.outgoing.size());
  };
  // With the closer port at 0 and the further at 2, the further line runs to the right and meets
  // the closer dummy's eastern edges. After a swap, the closer port's line meets the other dummy's
  // western edges.
  if (pc < pf) {
    upper_lower_ = first_degree(closer, PortSide::EAST);
    lower_upper_ = first_degree(further, PortSide::WEST);
  } else {
    upper_lower_ = first_degree(closer, PortSide::WEST);
    lower_upper_ = first_degree(further, PortSide::EAST);
  }
}

}  // namespace velmar::lyrix
