// Routing the self loops around their node: each loop's extent (where its
// route begins and ends walking the border clockwise, and the sides it
// runs along), its label block's place, its lane on every side, and the
// bend points of its edges in the graph's routing style. Coordinates are
// relative to the node's top-left corner; the node's margins grow to hold
// the loops and their labels.

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>

#include "loops/self_loops.hpp"
#include "p5edges/hyper_edge_segment.hpp"
#include "p5edges/nub_spline.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::loops {

namespace op = option_property;

namespace {

// The order is the one walked by clockwise_side. UNDEFINED is left out on purpose, although the
// arrays indexed by side_ordinal have room for it: no lanes or slots are kept for it.
constexpr std::array<PortSide, 4> kClockwiseSides{PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST};

std::size_t side_ordinal(PortSide side) { return static_cast<std::size_t>(side); }

// Makes a port's id its position in the node's list. The extents, the penalties and the activity
// table all read these numbers, so this must be repeated after the list has changed or after the
// ids have been used as marks, as build_node_self_loops does.
void renumber_ports(LGraph& graph, LNodeId node) {
  std::int32_t index = 0;
  for (const LPortId port : graph.node(node).ports) graph.port(port).id = index++;
}

std::int32_t port_number(const LGraph& graph, const SelfLoopHolder& holder, LoopPortIndex port) {
  return graph.port(holder.ports.at(port).port).id;
}

PortSide port_side(const LGraph& graph, const SelfLoopHolder& holder, LoopPortIndex port) {
  return graph.port(holder.ports.at(port).port).side;
}

const std::vector<LoopPortIndex>& side_ports(const SelfHyperLoop& loop, PortSide side) {
  if (!loop.ports_per_side) throw InternalError("self loop without ports per side");
  return (*loop.ports_per_side)[side_ordinal(side)];
}

// The loop's port on the side with the smallest number (the first of
// equals), or with the largest (the last of equals).
LoopPortIndex extreme_port_on_side(const LGraph& graph, const SelfLoopHolder& holder, const SelfHyperLoop& loop,
                                   PortSide side, bool rightmost) {
  const std::vector<LoopPortIndex>& ports = side_ports(loop, side);
  if (ports.empty()) throw InternalError("self loop without port on the side");
  LoopPortIndex best = ports.front();
  for (const LoopPortIndex port : ports) {
    const auto number = port_number(graph, holder, port);
    const auto best_number = port_number(graph, holder, best);
    if (rightmost ? number >= best_number : number < best_number) best = port;
  }
  return best;
}

LoopPortIndex leftmost_port_on_side(const LGraph& graph, const SelfLoopHolder& holder, const SelfHyperLoop& loop,
                                    PortSide side) {
  return extreme_port_on_side(graph, holder, loop, side, false);
}

LoopPortIndex rightmost_port_on_side(const LGraph& graph, const SelfLoopHolder& holder, const SelfHyperLoop& loop,
                                     PortSide side) {
  return extreme_port_on_side(graph, holder, loop, side, true);
}

// Prefix sums of the port penalties: 3 for a port with other edges, 1 for
// one without.
std::vector<std::int32_t> penalty_sums(const LGraph& graph, LNodeId node) {
  // For ports with edges, without edges, with and with edges again the sums are 3, 4, 7 and 10,
  // which lets the penalty of any stretch be read off with one subtraction.
  std::vector<std::int32_t> sums;
  std::int32_t total = 0;
  for (const LPortId port : graph.node(node).ports) {
    const LPort& record = graph.port(port);
    total += record.incoming.empty() && record.outgoing.empty() ? 1 : 3;
    sums.push_back(total);
  }
  return sums;
}

// The penalty of the ports strictly between a and b walking clockwise from
// a; for a = b that of all other ports.
std::int32_t port_penalty_between(const LGraph& graph, const SelfLoopHolder& holder,
                                  const std::vector<std::int32_t>& sums, LoopPortIndex a, LoopPortIndex b) {
  if (sums.empty()) return 0;
  const std::int32_t last = static_cast<std::int32_t>(sums.size()) - 1;
  const std::int32_t s = port_number(graph, holder, a);
  const std::int32_t number_b = port_number(graph, holder, b);
  // Both end ports are left out: the sum at a is subtracted and the stretch stops one before b,
  // which for port 0 is the last port. With sums 3, 4, 7, 10, going from 1 to 3 costs 7 - 4 = 3.
  const std::int32_t e = number_b == 0 ? last : number_b - 1;
  const auto at = [&](std::int32_t i) { return sums.at(static_cast<std::size_t>(i)); };
  if (e >= s) return at(e) - at(s);
  // The stretch passes the end of the list, so the tail after a and the head before b are added.
  // With sums 3, 4, 7, 10, going from 3 to 1 costs 10 + 3 - 10 = 3, and from 1 round to itself 10
  // + 3 - 4 = 9.
  return at(last) + at(e) - at(s);
}

// A single inline label makes the whole block inline, since the block is placed as one unit.
bool block_inline(const LGraph& graph, const SelfHyperLoopLabels& block) {
  for (const LLabelId label : block.labels) {
    if (graph.label(label).properties.get(op::edge_labels_inline)) return true;
  }
  return false;
}

// Called where the block is to stand beside the line. Removing the mark matters later:
// route_self_loops reads it again to choose the gap and to decide whether corners are shifted.
void clear_inline(LGraph& graph, const SelfHyperLoopLabels& block) {
  for (const LLabelId label : block.labels) graph.label(label).properties.remove(op::edge_labels_inline);
}

// CENTER needs no port. With any other alignment a port must be given, or
// set_label_block_coordinates throws.
void set_block(SelfHyperLoopLabels& block, PortSide side, SelfLoopLabelAlignment alignment,
               std::optional<LoopPortIndex> port) {
  block.side = side;
  block.alignment = alignment;
  block.aligned_port = port;
}

// Loops that lie side by side on NORTH or SOUTH: the outer ones' labels
// reach outwards, the middle one's is centred.
void place_sequenced_labels(LGraph& graph, SelfLoopHolder& holder, std::vector<LoopIndex> loops, PortSide side) {
  renumber_ports(graph, holder.node);
  const auto left_number = [&](LoopIndex loop) {
    return port_number(graph, holder, holder.hyper_loops[loop].leftmost_port.value());
  };
  // Sorts the loops from left to right as drawn. Port numbers grow to the right on NORTH but to
  // the left on SOUTH, hence the swapped comparison.
  java_sort(loops, [&](LoopIndex a, LoopIndex b) {
    return side == PortSide::NORTH ? three_way(left_number(a), left_number(b)) : three_way(left_number(b), left_number(a));
  });
  std::size_t i = 0;
  std::size_t j = loops.size();
  const bool north = side == PortSide::NORTH;
  // Works from both ends towards the middle. Of four loops the first two get RIGHT and the last
  // two LEFT; of five, the third is left over and is centred below. The chosen port is the loop's
  // inner end as seen from the outside, so the block begins there and reaches away from the
  // middle.
  while (i + 1 < j) {
    SelfHyperLoop& left = holder.hyper_loops[loops[i]];
    SelfHyperLoop& right = holder.hyper_loops[loops[j - 1]];
    set_block(*left.labels, side, SelfLoopLabelAlignment::RIGHT, north ? left.rightmost_port : left.leftmost_port);
    set_block(*right.labels, side, SelfLoopLabelAlignment::LEFT, north ? right.leftmost_port : right.rightmost_port);
    ++i;
    --j;
  }
  if (i + 1 == j) set_block(*holder.hyper_loops[loops[i]].labels, side, SelfLoopLabelAlignment::CENTER, std::nullopt);
}

KVector anchor_point(const LGraph& graph, LPortId id) {
  const LPort& port = graph.port(id);
  return {port.position.x + port.anchor.x, port.position.y + port.anchor.y};
}

// Lane positions per side; a lane beyond the counted ones (a side the
// loop has no lane on) continues the spacing with no label room.
struct Lanes {
  std::array<std::vector<double>, 5> positions;
  double edge_edge = 0.0;

  // A negative slot is read as lane 0. Missing lanes are added on demand and stay in the list,
  // which is why the method is not const. With one NORTH lane at -10 and a spacing of 5, slot 2
  // adds -15 and -20 and returns -20.
  double at(PortSide side, std::int32_t slot) {
    std::vector<double>& list = positions[side_ordinal(side)];
    if (slot < 0) slot = 0;
    if (list.empty()) throw InternalError("self loop lane on a side without a first lane");
    while (list.size() <= static_cast<std::size_t>(slot)) {
      const bool outwards_negative = side == PortSide::NORTH || side == PortSide::WEST;
      list.push_back(list.back() + (outwards_negative ? -edge_edge : edge_edge));
    }
    return list[static_cast<std::size_t>(slot)];
  }
};

// The point where an edge, leaving its port at a right angle to the border, meets its lane: the
// anchor fixes the coordinate along the side and the lane the other one.
KVector lane_point(const LGraph& graph, const SelfLoopHolder& holder, const SelfHyperLoop& loop, LoopPortIndex port,
                   Lanes& lanes) {
  const PortSide side = port_side(graph, holder, port);
  const KVector anchor = anchor_point(graph, holder.ports.at(port).port);
  const std::int32_t slot = loop.routing_slots[side_ordinal(side)];
  switch (side) {
    case PortSide::NORTH:
    case PortSide::SOUTH: return {anchor.x, lanes.at(side, slot)};
    case PortSide::EAST:
    case PortSide::WEST: return {lanes.at(side, slot), anchor.y};
    default: throw InternalError("self loop port without side");
  }
}

// The outward direction of each side as an angle. Since y grows downwards, NORTH is three quarters
// of a turn, where the sine is -1, and SOUTH a quarter.
double side_angle(PortSide side) {
  switch (side) {
    case PortSide::NORTH: return 3.0 * std::numbers::pi / 2.0;
    case PortSide::EAST: return 0.0;
    case PortSide::SOUTH: return std::numbers::pi / 2.0;
    case PortSide::WEST: return std::numbers::pi;
    default: throw InternalError("self loop port without side");
  }
}

double sign_of(double value) { return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0); }

// Each corner cut by a chamfer of at most 10 on both of its legs.
std::vector<KVector> polyline_points(const std::vector<KVector>& points, KVector source, KVector target) {
  std::vector<KVector> extended;
  extended.push_back(source);
  extended.insert(extended.end(), points.begin(), points.end());
  extended.push_back(target);
  std::vector<KVector> bends;
  // Differences of up to 0.01 count as zero, so rounding noise does not give a straight leg a
  // second direction and push the bend off the line.
  const auto flat = [](double value) { return std::abs(value) <= 0.01 ? 0.0 : value; };
  for (std::size_t i = 1; i + 1 < extended.size(); ++i) {
    const KVector c = extended[i];
    const KVector u{flat(extended[i - 1].x - c.x), flat(extended[i - 1].y - c.y)};
    const KVector w{flat(extended[i + 1].x - c.x), flat(extended[i + 1].y - c.y)};
    // On a leg parallel to an axis one component is zero, so the sum is its signed length. Taking
    // at most half of it keeps the cuts at both ends of a leg from overlapping. Legs of 30 and 12
    // give a cut of min(10, 15, 6) = 6; a leg of length zero gives 0, and both bends fall on the
    // corner.
    const double d = std::min({10.0, std::abs(u.x + u.y) / 2.0, std::abs(w.x + w.y) / 2.0});
    bends.push_back({c.x + d * sign_of(u.x), c.y + d * sign_of(u.y)});
    bends.push_back({c.x + d * sign_of(w.x), c.y + d * sign_of(w.y)});
  }
  return bends;
}

}  // namespace

// Needs the loop types and the final port order of the node. It leaves the ports numbered by
// position, and assign_self_loop_routing_slots uses these numbers without renewing them.
void compute_self_loop_extents(LGraph& graph, SelfLoopHolder& holder) {
  renumber_ports(graph, holder.node);
  std::optional<std::vector<std::int32_t>> sums;
  // The sums are built at the first request, since only loops on opposing sides and on four sides
  // compare penalties.
  const auto penalty = [&](LoopPortIndex a, LoopPortIndex b) {
    if (!sums) sums = penalty_sums(graph, holder.node);
    return port_penalty_between(graph, holder, *sums, a, b);
  };
  for (SelfHyperLoop& loop : holder.hyper_loops) {
    // The ports must be in clockwise order before the search for the widest gap in the four-sided
    // case, which treats neighbours in this list as neighbours on the border.
    java_sort(loop.ports, [&](LoopPortIndex a, LoopPortIndex b) {
      return three_way(port_number(graph, holder, a), port_number(graph, holder, b));
    });
  }
  for (SelfHyperLoop& loop : holder.hyper_loops) {
    if (!loop.loop_type) throw InternalError("self loop without loop type");
    switch (*loop.loop_type) {
      case SelfLoopType::ONE_SIDE: {
        const PortSide side = port_side(graph, holder, loop.ports.at(0));
        loop.leftmost_port = leftmost_port_on_side(graph, holder, loop, side);
        loop.rightmost_port = rightmost_port_on_side(graph, holder, loop, side);
        break;
      }
      case SelfLoopType::TWO_SIDES_CORNER: {
        if (loop.port_sides.size() < 2) throw InternalError("corner self loop with fewer than two sides");
        PortSide first = std::min(loop.port_sides[0], loop.port_sides[1]);
        PortSide second = std::max(loop.port_sides[0], loop.port_sides[1]);
        // By value NORTH comes before WEST, but walking clockwise the corner runs from WEST to
        // NORTH. Without the swap the route would go round three corners instead of one.
        if (first == PortSide::NORTH && second == PortSide::WEST) std::swap(first, second);
        loop.leftmost_port = leftmost_port_on_side(graph, holder, loop, first);
        loop.rightmost_port = rightmost_port_on_side(graph, holder, loop, second);
        break;
      }
      // There are two ways round the node, from the first side to the second or from the second
      // back to the first. The one passing the cheaper ports wins. If one way passes two ports
      // with edges, costing 6, and the other a single port without, costing 1, the second is
      // taken; a tie keeps the way that starts at the side found first.
      case SelfLoopType::TWO_SIDES_OPPOSING: {
        const PortSide d = loop.port_sides.at(0);
        const PortSide f = loop.port_sides.at(1);
        const LoopPortIndex a_left = leftmost_port_on_side(graph, holder, loop, d);
        const LoopPortIndex a_right = rightmost_port_on_side(graph, holder, loop, f);
        const LoopPortIndex b_left = leftmost_port_on_side(graph, holder, loop, f);
        const LoopPortIndex b_right = rightmost_port_on_side(graph, holder, loop, d);
        const bool take_b = penalty(b_left, b_right) < penalty(a_left, a_right);
        loop.leftmost_port = take_b ? b_left : a_left;
        loop.rightmost_port = take_b ? b_right : a_right;
        break;
      }
      case SelfLoopType::THREE_SIDES: {
        EnumSet<PortSide> present;
        for (const PortSide side : loop.port_sides) present.insert(side);
        // The route starts on the side after the missing one and ends on the side before it, so it
        // never enters the missing side. The initial values stand for a missing NORTH.
        PortSide left = PortSide::EAST, right = PortSide::WEST;
        if (!present.contains(PortSide::WEST)) {
          left = PortSide::NORTH, right = PortSide::SOUTH;
        } else if (!present.contains(PortSide::SOUTH)) {
          left = PortSide::WEST, right = PortSide::EAST;
        } else if (!present.contains(PortSide::EAST)) {
          left = PortSide::SOUTH, right = PortSide::NORTH;
        }
        loop.leftmost_port = leftmost_port_on_side(graph, holder, loop, left);
        loop.rightmost_port = rightmost_port_on_side(graph, holder, loop, right);
        break;
      }
      case SelfLoopType::FOUR_SIDES: {
        const std::size_t n = loop.ports.size();
        std::size_t best_first = n - 1;
        std::size_t best_second = 0;
        // The search starts with the gap from the last port round to the first, and a later gap
        // must be strictly larger to replace it. The route then covers everything but this gap: if
        // the costs after ports 0, 1, 2 and 3 are 3, 9, 0 and 3, it begins at port 2 and ends at
        // port 1.
        std::int32_t best = penalty(loop.ports[n - 1], loop.ports[0]);
        for (std::size_t i = 0; i + 1 < n; ++i) {
          const std::int32_t rating = penalty(loop.ports[i], loop.ports[i + 1]);
          if (rating > best) {
            best = rating;
            best_first = i;
            best_second = i + 1;
          }
        }
        loop.leftmost_port = loop.ports[best_second];
        loop.rightmost_port = loop.ports[best_first];
        break;
      }
    }
    const PortSide start = port_side(graph, holder, *loop.leftmost_port);
    const PortSide end = port_side(graph, holder, *loop.rightmost_port);
    if (*loop.loop_type == SelfLoopType::FOUR_SIDES && start == end) {
      // The widest gap lies inside one side: the route leaves it free and
      // runs around all four sides.
      for (const PortSide side : kClockwiseSides) loop.route_sides.insert(side);
      continue;
    }
    PortSide side = start;
    loop.route_sides.insert(side);
    // Collects the sides clockwise from start to end. A loop on one side stops at once with that
    // side alone, while a corner from WEST to NORTH adds both without touching the others.
    while (side != end) {
      side = clockwise_side(side);
      loop.route_sides.insert(side);
    }
  }
}

// Chooses side, alignment and reference port of each label block from the extents, which must be
// known. The coordinate across the lanes stays open here, as it depends on the lane that
// route_self_loops uses.
void place_self_loop_labels(LGraph& graph, SelfLoopHolder& holder) {
  const SelfLoopOrderingStrategy ordering =
      graph.node(holder.node).properties.get(op::layered_edge_routing_self_loop_ordering);
  std::vector<LoopIndex> north_loops;
  std::vector<LoopIndex> south_loops;
  for (std::size_t index = 0; index < holder.hyper_loops.size(); ++index) {
    SelfHyperLoop& loop = holder.hyper_loops[index];
    if (!loop.labels) continue;
    SelfHyperLoopLabels& block = *loop.labels;
    if (!loop.loop_type) throw InternalError("self loop without loop type");
    const LoopPortIndex leftmost = loop.leftmost_port.value();
    const LoopPortIndex rightmost = loop.rightmost_port.value();
    const PortSide left_side = port_side(graph, holder, leftmost);
    const PortSide right_side = port_side(graph, holder, rightmost);
    switch (*loop.loop_type) {
      case SelfLoopType::ONE_SIDE:
        if (left_side == PortSide::NORTH || left_side == PortSide::SOUTH) {
          // Loops in sequence are held back, because the alignment of one depends on how many
          // labelled loops lie to its left and right; place_sequenced_labels settles them together
          // after the loop.
          if (ordering == SelfLoopOrderingStrategy::SEQUENCED) {
            (left_side == PortSide::NORTH ? north_loops : south_loops).push_back(static_cast<LoopIndex>(index));
          } else {
            clear_inline(graph, block);
            set_block(block, left_side, SelfLoopLabelAlignment::CENTER, std::nullopt);
          }
        } else if (left_side == PortSide::EAST || left_side == PortSide::WEST) {
          clear_inline(graph, block);
          const double left_y = graph.port(holder.ports[leftmost].port).position.y;
          const double right_y = graph.port(holder.ports[rightmost].port).position.y;
          // Aligns the block with the upper of the two end ports. Which one that is depends on the
          // side, as the clockwise order runs down on EAST and up on WEST, so the y positions are
          // compared.
          set_block(block, left_side, SelfLoopLabelAlignment::TOP, right_y < left_y ? rightmost : leftmost);
        } else {
          throw InternalError("one-sided self loop without side");
        }
        break;
      case SelfLoopType::TWO_SIDES_CORNER:
        clear_inline(graph, block);
        // The label goes to the horizontal part of the loop, begins at the loop's end port there
        // and reaches towards the corner. From NORTH to EAST that is LEFT at the leftmost port, so
        // the block extends to the right; from WEST to NORTH it is RIGHT at the rightmost port,
        // extending to the left.
        if (left_side == PortSide::NORTH) {
          set_block(block, PortSide::NORTH, SelfLoopLabelAlignment::LEFT, leftmost);
        } else if (right_side == PortSide::NORTH) {
          set_block(block, PortSide::NORTH, SelfLoopLabelAlignment::RIGHT, rightmost);
        } else if (left_side == PortSide::SOUTH) {
          set_block(block, PortSide::SOUTH, SelfLoopLabelAlignment::RIGHT, leftmost);
        } else {
          set_block(block, PortSide::SOUTH, SelfLoopLabelAlignment::LEFT, rightmost);
        }
        break;
      case SelfLoopType::FOUR_SIDES:
        clear_inline(graph, block);
        // A route that starts on NORTH may have its gap there, so the label moves to SOUTH;
        // otherwise NORTH is used.
        set_block(block, left_side == PortSide::NORTH ? PortSide::SOUTH : PortSide::NORTH, SelfLoopLabelAlignment::CENTER,
                  std::nullopt);
        break;
      case SelfLoopType::TWO_SIDES_OPPOSING:
      case SelfLoopType::THREE_SIDES: {
        const bool inline_block = block_inline(graph, block);
        const EnumSet<PortSide> sides = loop.route_sides;
        const bool north = sides.contains(PortSide::NORTH);
        const bool south = sides.contains(PortSide::SOUTH);
        const bool east = sides.contains(PortSide::EAST);
        const bool west = sides.contains(PortSide::WEST);
        // The route leads from SOUTH over WEST to NORTH. An inline block goes on the vertical
        // stretch in between, while a normal one sits on NORTH, ending at the rightmost port and
        // reaching left towards the corner. The next branch mirrors this for EAST.
        if (north && south && west && !east) {
          if (inline_block) {
            set_block(block, PortSide::WEST, SelfLoopLabelAlignment::CENTER, std::nullopt);
          } else {
            set_block(block, PortSide::NORTH, SelfLoopLabelAlignment::RIGHT, rightmost);
          }
        } else if (north && south && !west) {
          if (inline_block) {
            set_block(block, PortSide::EAST, SelfLoopLabelAlignment::CENTER, std::nullopt);
          } else {
            set_block(block, PortSide::NORTH, SelfLoopLabelAlignment::LEFT, leftmost);
          }
        } else if (north && !south) {
          set_block(block, PortSide::NORTH, SelfLoopLabelAlignment::CENTER, std::nullopt);
        } else if (!north) {
          set_block(block, PortSide::SOUTH, SelfLoopLabelAlignment::CENTER, std::nullopt);
        } else {
          // Every side: no rule applies; the block is centred on NORTH.
          set_block(block, PortSide::NORTH, SelfLoopLabelAlignment::CENTER, std::nullopt);
        }
        break;
      }
    }
  }
  if (!north_loops.empty()) place_sequenced_labels(graph, holder, north_loops, PortSide::NORTH);
  if (!south_loops.empty()) place_sequenced_labels(graph, holder, south_loops, PortSide::SOUTH);
  // Has to come last: the blocks of sequenced loops get their alignment just above, and a block
  // without one is an error there.
  set_label_block_coordinates(graph, holder);
}

// Fixes one coordinate per block, x for CENTER, LEFT and RIGHT and y for TOP. The lane supplies
// the coordinate across the side later, in route_self_loops.
void set_label_block_coordinates(LGraph& graph, SelfLoopHolder& holder) {
  const double node_width = graph.node(holder.node).size.x;
  for (SelfHyperLoop& loop : holder.hyper_loops) {
    if (!loop.labels) continue;
    SelfHyperLoopLabels& block = *loop.labels;
    if (!block.alignment) throw InternalError("self loop label block without alignment");
    if (*block.alignment == SelfLoopLabelAlignment::CENTER) {
      // A block of width 40 on a node of width 100 starts at 30. One wider than the node gets a
      // negative x and sticks out equally on both sides.
      block.position.x = (node_width - block.size.x) / 2.0;
      continue;
    }
    if (!block.aligned_port) throw InternalError("self loop label block without aligned port");
    const LPort& port = graph.port(holder.ports.at(*block.aligned_port).port);
    switch (*block.alignment) {
      case SelfLoopLabelAlignment::LEFT: block.position.x = port.position.x + port.anchor.x; break;
      // Here the block ends at the port's anchor: with the anchor at 60 and a width of 40 it
      // starts at 20.
      case SelfLoopLabelAlignment::RIGHT: block.position.x = port.position.x + port.anchor.x - block.size.x; break;
      case SelfLoopLabelAlignment::TOP: block.position.y = port.position.y + port.anchor.y; break;
      default: break;
    }
  }
}

// Relies on the port numbers and extents of compute_self_loop_extents and on the label positions.
// It orders the loops from inside to outside by dependencies, takes the longest chain as a first
// slot, and then lowers the slots side by side where there is room.
void assign_self_loop_routing_slots(LGraph& graph, SelfLoopHolder& holder, LayeredRandom& random) {
  std::vector<SelfHyperLoop>& loops = holder.hyper_loops;
  // Label ids and their overlaps.
  std::vector<LoopIndex> labelled;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (!loops[i].labels) continue;
    // The id is the block's row and column in the overlap table, so it must be renewed on each
    // call to match the loops that carry labels now.
    loops[i].labels->id = static_cast<std::int32_t>(labelled.size());
    labelled.push_back(static_cast<LoopIndex>(i));
  }
  const std::size_t m = labelled.size();
  std::vector<char> overlaps(m * m, 0);
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = a; b < m; ++b) {
      const SelfHyperLoopLabels& x = *loops[labelled[a]].labels;
      const SelfHyperLoopLabels& y = *loops[labelled[b]].labels;
      // Blocks can collide only in x here, so just those on the same horizontal side are compared.
      // Touching intervals count as overlapping: blocks from 0 to 20 and from 20 to 50 must not
      // share a lane.
      const bool overlap = x.side == y.side && x.side != PortSide::EAST && x.side != PortSide::WEST &&
                           x.position.x <= y.position.x + y.size.x && y.position.x <= x.position.x + x.size.x;
      overlaps[a * m + b] = overlaps[b * m + a] = overlap ? 1 : 0;
    }
  }
  const auto blocks_overlap = [&](const SelfHyperLoop& a, const SelfHyperLoop& b) {
    return a.labels && b.labels &&
           overlaps[static_cast<std::size_t>(a.labels->id) * m + static_cast<std::size_t>(b.labels->id)] != 0;
  };

  orthogonal::HyperEdgeSegmentStore store;
  std::vector<orthogonal::SegmentId> segments;
  for (std::size_t i = 0; i < loops.size(); ++i) segments.push_back(store.add_segment());

  // Activity: the ports each loop's route passes, from its leftmost to its
  // rightmost port clockwise.
  const std::size_t n = graph.node(holder.node).ports.size();
  std::vector<std::vector<char>> active(loops.size(), std::vector<char>(n, 0));
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (!loops[i].leftmost_port || !loops[i].rightmost_port) throw InternalError("self loop without extent");
    if (n == 0) continue;
    const auto a = static_cast<std::size_t>(port_number(graph, holder, *loops[i].leftmost_port));
    const auto b = static_cast<std::size_t>(port_number(graph, holder, *loops[i].rightmost_port));
    std::size_t at = a % n;
    active[i][at] = 1;
    // Walks clockwise and wraps at the end of the list: with six ports, an extent from 4 to 1
    // marks 4, 5, 0 and 1. The step count bounds the walk to one round.
    for (std::size_t steps = 0; at != b % n && steps < n; ++steps) {
      at = (at + 1) % n;
      active[i][at] = 1;
    }
  }
  // Counts the ports of the first loop that lie within the stretch of the second. Each of them
  // would cross the second loop's line if the first loop ran farther out.
  const auto crossings = [&](std::size_t inner, std::size_t outer) {
    std::int32_t count = 0;
    for (const LoopPortIndex port : loops[inner].ports) {
      const std::int32_t number = port_number(graph, holder, port);
      if (number >= 0 && static_cast<std::size_t>(number) < n && active[outer][static_cast<std::size_t>(number)] != 0) {
        ++count;
      }
    }
    return count;
  };
  for (std::size_t i = 0; i < loops.size(); ++i) {
    for (std::size_t j = i + 1; j < loops.size(); ++j) {
      const std::int32_t ci = crossings(i, j);
      const std::int32_t cj = crossings(j, i);
      // The source of a dependency ends up farther out, and the loop with fewer ports under the
      // other is chosen for that. If j is nested in i with two ports, ci is 0 and cj is 2, so i
      // goes outside with weight 2.
      if (ci < cj) {
        store.add_regular_dependency(segments[i], segments[j], cj - ci);
      } else if (cj < ci) {
        store.add_regular_dependency(segments[j], segments[i], ci - cj);
      } else if (ci > 0 || blocks_overlap(loops[i], loops[j])) {
        store.add_regular_dependency(segments[i], segments[j], 0);
        store.add_regular_dependency(segments[j], segments[i], 0);
      }
    }
  }
  // Must precede the numbering: segments on a cycle would wait for each other, their out_weight
  // would never reach 0 and they would not enter the queue.
  orthogonal::break_non_critical_cycles(store, segments, random);

  // Slots: the length of the longest chain of loops running inside.
  std::deque<orthogonal::SegmentId> queue;
  for (const orthogonal::SegmentId id : segments) {
    orthogonal::HyperEdgeSegment& segment = store.segments[id];
    // Counts the inner loops whose slot is not yet settled. A segment enters the queue when the
    // count drops to 0, so its slot is final when it is passed on.
    segment.out_weight = static_cast<std::int32_t>(segment.outgoing_dependencies.size());
    segment.routing_slot = 0;
    if (segment.out_weight == 0) queue.push_back(id);
  }
  while (!queue.empty()) {
    const orthogonal::SegmentId id = queue.front();
    queue.pop_front();
    const std::int32_t slot = store.segments[id].routing_slot;
    const orthogonal::SegmentDependencies incoming = store.segments[id].incoming_dependencies;
    for (const orthogonal::DependencyId d : incoming) {
      const std::optional<orthogonal::SegmentId> source = store.dependencies[d].source;
      if (!source) throw InternalError("self loop dependency without source");
      orthogonal::HyperEdgeSegment& outer = store.segments[*source];
      // The largest value wins over the different inner loops. If A lies outside B and C, and B
      // outside C, then C gets 0, B 1 and A 2, although A also depends on C directly.
      outer.routing_slot = std::max(outer.routing_slot, slot + 1);
      if (--outer.out_weight == 0) queue.push_back(*source);
    }
  }
  for (std::size_t i = 0; i < loops.size(); ++i) {
    for (const PortSide side : kClockwiseSides) {
      if (!loops[i].route_sides.contains(side)) continue;
      const std::int32_t slot = store.segments[segments[i]].routing_slot;
      loops[i].routing_slots[side_ordinal(side)] = slot;
      holder.routing_slot_counts[side_ordinal(side)] = std::max(holder.routing_slot_counts[side_ordinal(side)], slot + 1);
    }
  }

  // Compaction: each loop drops to the lowest lane free along its stretch.
  std::vector<std::int32_t> occupancy(n, 0);
  // The first slots hold for a loop on all its sides, though its rivals may lie on just one of
  // them. Each side is therefore packed on its own, and a loop may end up with different slots on
  // different sides.
  for (const PortSide side : kClockwiseSides) {
    const std::size_t s = side_ordinal(side);
    std::vector<LoopIndex> on_side;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (loops[i].route_sides.contains(side)) on_side.push_back(static_cast<LoopIndex>(i));
    }
    // Inner loops are placed first. A loop farther out then finds their lanes occupied along a
    // shared stretch and lands above them, which keeps the order found before.
    java_sort(on_side, [&](LoopIndex a, LoopIndex b) { return three_way(loops[a].routing_slots[s], loops[b].routing_slots[s]); });
    std::optional<std::size_t> lowest;
    std::optional<std::size_t> highest;
    const std::vector<LPortId>& node_ports = graph.node(holder.node).ports;
    for (std::size_t p = 0; p < node_ports.size(); ++p) {
      if (graph.port(node_ports[p]).side != side) continue;
      if (!lowest) lowest = p;
      highest = p;
    }
    // Without ports on the side there is nothing to tell where a loop's stretch begins or ends, so
    // no lane is shared and the loops get 0, 1, 2 and so on in their sorted order.
    if (!lowest) {
      for (std::size_t k = 0; k < on_side.size(); ++k) {
        loops[on_side[k]].routing_slots[s] = static_cast<std::int32_t>(k);
        holder.routing_slot_counts[s] = std::max(holder.routing_slot_counts[s], static_cast<std::int32_t>(k + 1));
      }
      continue;
    }
    // The value -1 marks a block not yet placed on this side. It never equals a candidate lane, as
    // those start at 0, so unplaced blocks, including the loop's own, do not hold back a lane.
    std::vector<std::int32_t> label_slots(m, -1);
    for (const LoopIndex index : on_side) {
      SelfHyperLoop& loop = loops[index];
      // Occupancy holds the first free lane above each port, and a loop needs the highest value
      // along its stretch. A loop over ports 2 and 3 gets lane 0, one enclosing it from 1 to 4
      // gets lane 1, and one over 6 and 7 gets lane 0 again.
      std::int32_t g = 0;
      for (std::size_t p = *lowest; p <= *highest; ++p) {
        if (active[index][p] != 0) g = std::max(g, occupancy[p]);
      }
      if (loop.labels) {
        // Colliding blocks need different lanes even if their loops share no port. With lanes 0
        // and 1 taken by such blocks, a loop that could use 0 moves on to 2.
        std::vector<std::int32_t> taken;
        for (std::size_t other = 0; other < m; ++other) {
          if (overlaps[static_cast<std::size_t>(loop.labels->id) * m + other] != 0) taken.push_back(label_slots[other]);
        }
        while (std::find(taken.begin(), taken.end(), g) != taken.end()) ++g;
      }
      loop.routing_slots[s] = g;
      holder.routing_slot_counts[s] = std::max(holder.routing_slot_counts[s], g + 1);
      for (std::size_t p = *lowest; p <= *highest; ++p) {
        if (active[index][p] != 0) occupancy[p] = g + 1;
      }
      if (loop.labels) label_slots[static_cast<std::size_t>(loop.labels->id)] = g;
    }
  }
}

// Runs after the slots are assigned. It turns slots into coordinates, writes the bend points of
// the edges, places the blocks beside their lanes, and stores the enlarged margin last.
void route_self_loops(LGraph& graph, SelfLoopHolder& holder, SelfLoopRoutingStyle style) {
  const LNodeId node = holder.node;
  const double edge_edge = get_individual_or_inherited_spacing(graph, node, op::spacing_edge_edge).value_or(0.0);
  const double edge_label = get_individual_or_inherited_spacing(graph, node, op::spacing_edge_label_layered).value_or(0.0);
  const double node_self_loop = get_individual_or_inherited_spacing(graph, node, op::spacing_node_self_loop).value_or(0.0);
  const KVector size = graph.node(node).size;
  // A working copy. The lanes start outside the margin as it was on entry, and the growth caused
  // by bends and labels must not move lanes that are already in use.
  Spacing margin = graph.node(node).margin;

  // Lane extents and positions.
  std::array<std::vector<double>, 5> extents;
  for (const PortSide side : kClockwiseSides) {
    extents[side_ordinal(side)].assign(static_cast<std::size_t>(std::max(0, holder.routing_slot_counts[side_ordinal(side)])), 0.0);
  }
  for (const SelfHyperLoop& loop : holder.hyper_loops) {
    if (!loop.labels) continue;
    const PortSide side = loop.labels->side;
    // Only blocks above or below the node widen the distance between lanes. The room a lane needs
    // is the height of its tallest block, and a height that is not a number is ignored.
    if (side != PortSide::NORTH && side != PortSide::SOUTH) continue;
    std::vector<double>& list = extents[side_ordinal(side)];
    const auto slot = static_cast<std::size_t>(std::max(0, loop.routing_slots[side_ordinal(side)]));
    if (slot >= list.size()) list.resize(slot + 1, 0.0);
    const double height = loop.labels->size.y;
    if (!std::isnan(height)) list[slot] = std::max(list[slot], height);
  }
  Lanes lanes;
  lanes.edge_edge = edge_edge;
  for (const PortSide side : kClockwiseSides) {
    std::vector<double>& list = lanes.positions[side_ordinal(side)];
    const std::vector<double>& extent = extents[side_ordinal(side)];
    // The position of lane 0, measured from the node's top-left corner, so it is negative on NORTH
    // and WEST. For a node of height 40 with margins of 5 and a self-loop distance of 10, the
    // first lane lies at -15 on NORTH and at 55 on SOUTH.
    double p = 0.0;
    switch (side) {
      case PortSide::NORTH: p = -margin.top - node_self_loop; break;
      case PortSide::SOUTH: p = margin.bottom + size.y + node_self_loop; break;
      case PortSide::EAST: p = margin.right + size.x + node_self_loop; break;
      default: p = -margin.left - node_self_loop; break;
    }
    const bool negative = side == PortSide::NORTH || side == PortSide::WEST;
    list.push_back(p);
    // The next lane lies beyond the labels of this one. From 55 on SOUTH, with a label height of
    // 12, a label distance of 3 and an edge distance of 10, it is at 80. Lane 0 exists even on a
    // side with no counted slots, which Lanes::at needs as a base to extend from.
    for (std::size_t k = 0; k + 1 < std::max<std::size_t>(extent.size(), 1); ++k) {
      const double g = extent[k] > 0.0 ? extent[k] + edge_label : extent[k];
      p = negative ? p - g - edge_edge : p + g + edge_edge;
      list.push_back(p);
    }
  }

  // Widens the margin so that it covers the point and never narrows it. A point at y -15 asks for
  // a top margin of at least 15, and a coordinate that is not a number changes nothing.
  const auto grow = [&](double x, double y) {
    if (!std::isnan(y)) margin.top = std::max(margin.top, -y);
    if (!std::isnan(y)) margin.bottom = std::max(margin.bottom, y - size.y);
    if (!std::isnan(x)) margin.left = std::max(margin.left, -x);
    if (!std::isnan(x)) margin.right = std::max(margin.right, x - size.x);
  };

  for (const SelfHyperLoop& loop : holder.hyper_loops) {
    for (const LoopEdgeIndex edge_index : loop.edges) {
      const SelfLoopEdge& edge = holder.edges.at(edge_index);
      const PortSide source_side = port_side(graph, holder, edge.source);
      const PortSide target_side = port_side(graph, holder, edge.target);
      std::vector<KVector> points{lane_point(graph, holder, loop, edge.source, lanes)};
      bool clockwise = true;
      if (source_side != target_side) {
        // Between neighbouring sides the edge takes the corner they share. Between opposite sides
        // both ways have the same number of corners, so it follows the sides the loop's route
        // covers.
        if (target_side == clockwise_side(source_side)) {
          clockwise = true;
        } else if (target_side == counter_clockwise_side(source_side)) {
          clockwise = false;
        } else {
          clockwise = loop.route_sides.contains(clockwise_side(source_side));
        }
        bool edge_inline = false;
        for (const LLabelId label : graph.edge(edge.edge).labels) {
          edge_inline = edge_inline || graph.label(label).properties.get(op::edge_labels_inline);
        }
        const PortSide block_side = loop.labels ? loop.labels->side : PortSide::UNDEFINED;
        // For an inline label the line has to pass through the block's middle. The block starts
        // right at the lane, so corners on its side are moved outwards by half its size.
        const bool shift = edge_inline && block_side != PortSide::UNDEFINED;
        PortSide side = source_side;
        while (side != target_side) {
          const PortSide next = clockwise ? clockwise_side(side) : counter_clockwise_side(side);
          // A corner takes its x from the lane of the vertical side and its y from that of the
          // horizontal one, whichever comes first in walking order. From NORTH to EAST, x is the
          // EAST lane and y the NORTH lane.
          const bool vertical_first = side == PortSide::EAST || side == PortSide::WEST;
          const PortSide v = vertical_first ? side : next;
          const PortSide h = vertical_first ? next : side;
          KVector corner{lanes.at(v, loop.routing_slots[side_ordinal(v)]), lanes.at(h, loop.routing_slots[side_ordinal(h)])};
          if (shift && (block_side == v || block_side == h)) {
            const KVector block = loop.labels->size;
            switch (block_side) {
              case PortSide::NORTH: corner.y -= block.y / 2.0; break;
              case PortSide::SOUTH: corner.y += block.y / 2.0; break;
              case PortSide::EAST: corner.x += block.x / 2.0; break;
              case PortSide::WEST: corner.x -= block.x / 2.0; break;
              default: break;
            }
          }
          points.push_back(corner);
          side = next;
        }
      }
      points.push_back(lane_point(graph, holder, loop, edge.target, lanes));
      const KVector source_anchor = anchor_point(graph, holder.ports.at(edge.source).port);
      const KVector target_anchor = anchor_point(graph, holder.ports.at(edge.target).port);
      std::vector<KVector> bends;
      switch (style) {
        case SelfLoopRoutingStyle::ORTHOGONAL: bends = points; break;
        case SelfLoopRoutingStyle::POLYLINE: bends = polyline_points(points, source_anchor, target_anchor); break;
        case SelfLoopRoutingStyle::SPLINES: {
          // The control points run from anchor to anchor. Between two neighbouring route points an
          // extra one is put at their middle, pushed outwards by the label distance to round the
          // curve: (10, -15) and (30, -15) on NORTH with a distance of 3 give about (20, -18).
          std::vector<KVector> controls{source_anchor, points.front()};
          PortSide current = source_side;
          for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            const KVector a = points[k];
            const KVector b = points[k + 1];
            const double angle = side_angle(current);
            controls.push_back({(a.x + b.x) / 2.0 + edge_label * std::cos(angle), (a.y + b.y) / 2.0 + edge_label * std::sin(angle)});
            // Each inner route point is a corner, so the side whose direction is used for the next
            // push changes with it. The last point is added after the loop and must not be entered
            // here too.
            if (k + 2 < points.size()) {
              controls.push_back(b);
              current = clockwise ? clockwise_side(current) : counter_clockwise_side(current);
            }
          }
          controls.push_back(points.back());
          controls.push_back(target_anchor);
          NubSpline spline = new_nub_spline(3, std::move(controls));
          if (!spline.bezier) spline.to_bezier();
          const std::vector<KVector> bezier = spline.control_points();
          // The first control point is not taken as a bend. The check for an empty list is needed
          // because stepping past the beginning of an empty vector is undefined.
          if (!bezier.empty()) bends.assign(bezier.begin() + 1, bezier.end());
          break;
        }
      }
      // The margin is widened before the bends are moved into the edge, since the vector must not
      // be read after that.
      for (const KVector& point : bends) grow(point.x, point.y);
      graph.edge(edge.edge).bend_points.points = std::move(bends);
    }
  }

  for (SelfHyperLoop& loop : holder.hyper_loops) {
    if (!loop.labels) continue;
    SelfHyperLoopLabels& block = *loop.labels;
    // An inline block touches its lane, any other keeps the label distance to it.
    const double gap = block_inline(graph, block) ? 0.0 : edge_label;
    const PortSide side = block.side;
    if (side == PortSide::UNDEFINED) continue;
    const double q = lanes.at(side, loop.routing_slots[side_ordinal(side)]);
    switch (side) {
      // The block's far edge is computed from its near one: with the lane at -15, a gap of 3 and a
      // height of 12, its top is at -30. EAST and SOUTH need no size, as the block begins on the
      // near side there.
      case PortSide::NORTH: block.position.y = q - gap - block.size.y; break;
      case PortSide::EAST: block.position.x = q + gap; break;
      case PortSide::SOUTH: block.position.y = q + gap; break;
      case PortSide::WEST: block.position.x = q - gap - block.size.x; break;
      default: break;
    }
    const KVector at = block.position;
    if (!std::isnan(at.y)) margin.top = std::max(margin.top, -at.y);
    if (!std::isnan(at.x)) margin.left = std::max(margin.left, -at.x);
    // All four edges of the block count for the margin, also along the side, because a block wider
    // than the node or aligned with an outer port can reach past the corners.
    const double right = at.x + block.size.x - size.x;
    const double bottom = at.y + block.size.y - size.y;
    if (!std::isnan(right)) margin.right = std::max(margin.right, right);
    if (!std::isnan(bottom)) margin.bottom = std::max(margin.bottom, bottom);
  }
  graph.node(node).margin = margin;
}

}  // namespace velmar::lyrix::loops
