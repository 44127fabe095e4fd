// Sides for the self-loop ports that were taken out of their node, and
// their return into the node's port list: the ports of each loop lie
// together and loops nest rather than cross.

#include <algorithm>
#include <array>
#include <variant>

#include "loops/self_loops.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::loops {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Each side's loop ports are gathered in three stretches, named in the clockwise order in which
// the rebuild writes them. A loop round a corner uses END of one side and START of the next, which
// brings its ports close to that corner.
enum Area : std::size_t { START = 0, MIDDLE = 1, END = 2 };
using TargetAreas = std::array<std::array<std::vector<LoopPortIndex>, 3>, 5>;

std::size_t ordinal(PortSide side) { return static_cast<std::size_t>(side); }

// The hidden ports of the list, reversed, appended to the area or put in
// front of it.
void add_ports_to_target_area(const SelfLoopHolder& holder, const std::vector<LoopPortIndex>& ports, PortSide side,
                              Area area, bool append, TargetAreas& areas) {
  std::vector<LoopPortIndex> hidden;
  // Ports that were not taken out are skipped, since they already have a place in the node's old
  // list and return through it.
  for (const LoopPortIndex port : ports) {
    if (holder.ports.at(port).hidden) hidden.push_back(port);
  }
  std::reverse(hidden.begin(), hidden.end());
  std::vector<LoopPortIndex>& target = areas[ordinal(side)][area];
  if (append) {
    target.insert(target.end(), hidden.begin(), hidden.end());
  } else {
    target.insert(target.begin(), hidden.begin(), hidden.end());
  }
}

// The lists exist only once compute_loop_group_sides has run for the loop; before that the
// optional is empty and this throws.
const std::array<std::vector<LoopPortIndex>, 5>& ports_per_side(const SelfHyperLoop& loop) {
  if (!loop.ports_per_side) throw InternalError("self loop without ports per side");
  return *loop.ports_per_side;
}

void add_loop_side_ports_to_target_area(const SelfLoopHolder& holder, LoopIndex loop, PortSide side, Area area,
                                        bool append, TargetAreas& areas) {
  add_ports_to_target_area(holder, ports_per_side(holder.hyper_loops.at(loop))[ordinal(side)], side, area, append,
                           areas);
}

// A port still attached to the node keeps the side it has; the distribution strategies may move
// hidden ports only.
void set_hidden_port_side(LGraph& graph, const SelfLoopPort& port, PortSide side) {
  if (port.hidden) graph.set_port_side(port.port, side);
}

}  // namespace

void assign_self_loop_port_sides(LGraph& graph, SelfLoopHolder& holder) {
  const SelfLoopDistributionStrategy strategy =
      graph.node(holder.node).properties.get(op::layered_edge_routing_self_loop_distribution);
  switch (strategy) {
    case SelfLoopDistributionStrategy::NORTH:
      for (const SelfHyperLoop& loop : holder.hyper_loops) {
        for (const LoopPortIndex port : loop.ports) set_hidden_port_side(graph, holder.ports.at(port), PortSide::NORTH);
      }
      return;
    // Each loop goes as a whole to the side that has received fewer hidden ports so far, with a
    // tie going to NORTH. Three loops of two hidden ports each land on NORTH, SOUTH and NORTH
    // again, with counts of 2 and 0, 2 and 2, then 4 and 2.
    case SelfLoopDistributionStrategy::NORTH_SOUTH: {
      std::int64_t north = 0;
      std::int64_t south = 0;
      for (const SelfHyperLoop& loop : holder.hyper_loops) {
        std::int64_t count = 0;
        for (const LoopPortIndex port : loop.ports) count += holder.ports.at(port).hidden ? 1 : 0;
        const PortSide side = north > south ? PortSide::SOUTH : PortSide::NORTH;
        (side == PortSide::SOUTH ? south : north) += count;
        for (const LoopPortIndex port : loop.ports) set_hidden_port_side(graph, holder.ports.at(port), side);
      }
      return;
    }
    // The loops are taken in descending order of port count and the k-th one gets pair k modulo 8:
    // the first four loops lie on a single side, the next four round a corner, and the ninth
    // starts over on NORTH. In a corner pair the first side comes before the second when walking
    // clockwise.
    case SelfLoopDistributionStrategy::EQUALLY: {
      static constexpr std::array<std::array<PortSide, 2>, 8> pairs{{
          {PortSide::NORTH, PortSide::NORTH},
          {PortSide::SOUTH, PortSide::SOUTH},
          {PortSide::EAST, PortSide::EAST},
          {PortSide::WEST, PortSide::WEST},
          {PortSide::WEST, PortSide::NORTH},
          {PortSide::NORTH, PortSide::EAST},
          {PortSide::SOUTH, PortSide::WEST},
          {PortSide::EAST, PortSide::SOUTH},
      }};
      std::vector<LoopIndex> order;
      for (std::size_t i = 0; i < holder.hyper_loops.size(); ++i) order.push_back(static_cast<LoopIndex>(i));
      java_sort(order, [&](LoopIndex a, LoopIndex b) {
        return three_way(holder.hyper_loops[b].ports.size(), holder.hyper_loops[a].ports.size());
      });
      for (std::size_t k = 0; k < order.size(); ++k) {
        SelfHyperLoop& loop = holder.hyper_loops[order[k]];
        const auto [first, second] = pairs[k % 8];
        if (first != second) {
          // Incoming minus outgoing edges, so ports that mainly send edges come first and go to
          // the corner's first side. The sizes are made signed before subtracting, because an
          // unsigned difference would wrap for a port with more outgoing edges. The sort reorders
          // the loop's own port list.
          const auto flow = [&](LoopPortIndex port) {
            const LPort& record = graph.port(holder.ports.at(port).port);
            return static_cast<std::int32_t>(record.incoming.size()) - static_cast<std::int32_t>(record.outgoing.size());
          };
          java_sort(loop.ports, [&](LoopPortIndex a, LoopPortIndex b) { return three_way(flow(a), flow(b)); });
        }
        // With an odd count the second side gets the extra port: three ports are split into one
        // and two, and a single port goes to the second side.
        const std::size_t half = loop.ports.size() / 2;
        for (std::size_t i = 0; i < loop.ports.size(); ++i) {
          set_hidden_port_side(graph, holder.ports.at(loop.ports[i]), i < half ? first : second);
        }
      }
      return;
    }
  }
}

// Goes from the port to its dummy node, then collects the sides of those dummy ports that
// originate from this port and carry an edge. A port without a dummy gives the empty set, which
// makes add_old stop in front of it whenever a dummy side is asked for.
EnumSet<PortSide> north_south_dummy_edge_sides(const LGraph& graph, LPortId port) {
  EnumSet<PortSide> sides;
  const std::optional<LNodeId> dummy = graph.port(port).properties.get_if_set(ip::port_dummy);
  if (!dummy) return sides;
  for (const LPortId other : graph.node(*dummy).ports) {
    const LPort& record = graph.port(other);
    const LPortId* origin = record.origin ? std::get_if<LPortId>(&*record.origin) : nullptr;
    if (origin == nullptr || *origin != port) continue;
    if (!record.incoming.empty() || !record.outgoing.empty()) sides.insert(record.side);
  }
  return sides;
}

// Every loop needs its type first. The order in which the types are handled decides the nesting:
// END areas grow at the front and START areas at the back, so what comes early lies next to the
// corner and what comes later encloses it. Corner loops end up inside three-sided ones, and loops
// on opposing sides outside both.
void restore_self_loop_ports(LGraph& graph, SelfLoopHolder& holder) {
  std::array<std::vector<LoopIndex>, 5> by_type;
  for (std::size_t i = 0; i < holder.hyper_loops.size(); ++i) {
    const std::optional<SelfLoopType> type = holder.hyper_loops[i].loop_type;
    if (!type) throw InternalError("self loop without loop type");
    by_type[static_cast<std::size_t>(*type)].push_back(static_cast<LoopIndex>(i));
  }
  const SelfLoopOrderingStrategy ordering =
      graph.node(holder.node).properties.get(op::layered_edge_routing_self_loop_ordering);
  TargetAreas areas;

  std::vector<LoopIndex> one_sided = by_type[static_cast<std::size_t>(SelfLoopType::ONE_SIDE)];
  // Later loops are put around earlier ones, so reversing the list turns the innermost loop into
  // the outermost. It is done on a copy, as the holder's loop indices must not change.
  if (ordering == SelfLoopOrderingStrategy::REVERSE_STACKED) std::reverse(one_sided.begin(), one_sided.end());
  for (const LoopIndex index : one_sided) {
    const SelfHyperLoop& loop = holder.hyper_loops[index];
    if (loop.ports.empty()) throw InternalError("one-sided self loop without ports");
    const PortSide side = graph.port(holder.ports.at(loop.ports.front()).port).side;
    std::vector<LoopPortIndex> sorted = loop.ports;
    java_sort(sorted, [&](LoopPortIndex a, LoopPortIndex b) {
      return three_way(holder.ports[a].net_flow(), holder.ports[b].net_flow());
    });
    const std::size_t n = sorted.size();
    // A sequenced loop is appended in one piece, so the loops lie next to each other. The other
    // orderings put one part of the ports in front of the area and the rest behind it, which wraps
    // the loop around those placed before.
    if (ordering == SelfLoopOrderingStrategy::SEQUENCED) {
      add_ports_to_target_area(holder, sorted, side, MIDDLE, true, areas);
      continue;
    }
    std::size_t split = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (holder.ports[sorted[i]].net_flow() >= 1) {
        split = i;
        break;
      }
    }
    // The split is the first port with a net flow of at least 1, but 0, n - 1 and n are replaced
    // by the middle. Flows of -1, -1, 1, 1 are split at 2; four ports with flow 0 find no such
    // port, start from 4 and also end at 2.
    if (split == 0 || split + 1 >= n) split = n / 2;
    add_ports_to_target_area(holder, {sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(split)}, side, MIDDLE,
                             false, areas);
    add_ports_to_target_area(holder, {sorted.begin() + static_cast<std::ptrdiff_t>(split), sorted.end()}, side, MIDDLE,
                             true, areas);
  }

  // Two sides, first and second by value (a corner of NORTH and WEST runs
  // from WEST to NORTH): the first side's ports end it, the second's open it.
  const auto two_sided = [&](LoopIndex index, bool corner) {
    const SelfHyperLoop& loop = holder.hyper_loops[index];
    if (loop.port_sides.size() < 2) throw InternalError("two-sided self loop with fewer than two sides");
    PortSide first = std::min(loop.port_sides[0], loop.port_sides[1]);
    PortSide second = std::max(loop.port_sides[0], loop.port_sides[1]);
    if (corner && first == PortSide::NORTH && second == PortSide::WEST) std::swap(first, second);
    // Front of END and back of START mirror each other. If loop A is placed before loop B on NORTH
    // and EAST, the ports read B, A on NORTH and A, B on EAST, so B encloses A.
    add_loop_side_ports_to_target_area(holder, index, first, END, false, areas);
    add_loop_side_ports_to_target_area(holder, index, second, START, true, areas);
  };
  for (const LoopIndex index : by_type[static_cast<std::size_t>(SelfLoopType::TWO_SIDES_CORNER)]) two_sided(index, true);

  for (const LoopIndex index : by_type[static_cast<std::size_t>(SelfLoopType::THREE_SIDES)]) {
    const SelfHyperLoop& loop = holder.hyper_loops[index];
    EnumSet<PortSide> present;
    for (const PortSide side : loop.port_sides) present.insert(side);
    // The three sides form a clockwise run that starts just after the missing side. The initial
    // values cover a missing NORTH; the branches handle the other three cases.
    PortSide first = PortSide::EAST, middle = PortSide::SOUTH, last = PortSide::WEST;
    if (!present.contains(PortSide::WEST)) {
      first = PortSide::NORTH, middle = PortSide::EAST, last = PortSide::SOUTH;
    } else if (!present.contains(PortSide::SOUTH)) {
      first = PortSide::WEST, middle = PortSide::NORTH, last = PortSide::EAST;
    } else if (!present.contains(PortSide::EAST)) {
      first = PortSide::SOUTH, middle = PortSide::WEST, last = PortSide::NORTH;
    }
    add_loop_side_ports_to_target_area(holder, index, first, END, false, areas);
    add_loop_side_ports_to_target_area(holder, index, middle, MIDDLE, true, areas);
    add_loop_side_ports_to_target_area(holder, index, last, START, true, areas);
  }

  for (const LoopIndex index : by_type[static_cast<std::size_t>(SelfLoopType::FOUR_SIDES)]) {
    for (const PortSide side : holder.hyper_loops[index].port_sides) {
      add_loop_side_ports_to_target_area(holder, index, side, MIDDLE, true, areas);
    }
  }

  for (const LoopIndex index : by_type[static_cast<std::size_t>(SelfLoopType::TWO_SIDES_OPPOSING)]) two_sided(index, false);

  // The rebuild: per side the areas around the ports that stayed, taken
  // one by one from the front of the old list while they match.
  LNode& node = graph.node(holder.node);
  // The old order has to be copied before the list is cleared, since the rebuild reads from it.
  // The cached port sides describe the former list and are given up with it.
  const std::vector<LPortId> old = node.ports;
  node.ports.clear();
  node.port_sides_cached = false;
  std::size_t cursor = 0;
  const auto add_area = [&](PortSide side, Area area) {
    for (const LoopPortIndex port : areas[ordinal(side)][area]) {
      SelfLoopPort& record = holder.ports[port];
      // A port that already has a node is passed over, so no port is entered twice, whatever areas
      // it appears in.
      if (graph.port(record.port).node) continue;
      graph.set_port_node(record.port, holder.node);
      record.hidden = false;
    }
  };
  // The cursor is shared by all calls, so each old port is placed once and in its old order. With
  // a dummy side given, the run also ends at the first port whose dummy has no edge to that side;
  // the next call without one picks up the remaining ports of the side.
  const auto add_old = [&](PortSide side, std::optional<PortSide> dummy_side) {
    while (cursor < old.size()) {
      const LPortId port = old[cursor];
      if (graph.port(port).side != side) return;
      if (dummy_side && !north_south_dummy_edge_sides(graph, port).contains(*dummy_side)) return;
      graph.node(holder.node).ports.push_back(port);
      ++cursor;
    }
  };
  add_area(PortSide::NORTH, START);
  // Walking clockwise, NORTH runs from left to right and SOUTH from right to left. The old ports
  // whose dummies lead to WEST on NORTH, or to EAST on SOUTH, therefore come first, and the loops
  // of the middle area stand between them and the rest.
  add_old(PortSide::NORTH, PortSide::WEST);
  add_area(PortSide::NORTH, MIDDLE);
  add_old(PortSide::NORTH, std::nullopt);
  add_area(PortSide::NORTH, END);
  add_area(PortSide::EAST, START);
  // The clockwise order runs down on EAST and up on WEST, so placing the middle area before the
  // old ports here and after them on WEST puts these loops above the old ports on both sides.
  add_area(PortSide::EAST, MIDDLE);
  add_old(PortSide::EAST, std::nullopt);
  add_area(PortSide::EAST, END);
  add_area(PortSide::SOUTH, START);
  add_old(PortSide::SOUTH, PortSide::EAST);
  add_area(PortSide::SOUTH, MIDDLE);
  add_old(PortSide::SOUTH, std::nullopt);
  add_area(PortSide::SOUTH, END);
  add_area(PortSide::WEST, START);
  add_old(PortSide::WEST, std::nullopt);
  add_area(PortSide::WEST, MIDDLE);
  add_area(PortSide::WEST, END);
  // Old ports out of the clockwise side order, and hidden ports no area
  // took, are appended rather than lost.
  for (; cursor < old.size(); ++cursor) graph.node(holder.node).ports.push_back(old[cursor]);
  for (SelfLoopPort& record : holder.ports) {
    if (record.hidden && !graph.port(record.port).node) graph.set_port_node(record.port, holder.node);
    record.hidden = false;
  }
  holder.ports_hidden = false;
}

}  // namespace velmar::lyrix::loops
