/*
 * Settles where edges attach to nodes in the layered graph: which port an edge end gets, which
 * side the port lies on, how far it sits from the border, and which dummy node stands for a port
 * of the parent node. Everything is read from and written to the passed `LGraph` and its property
 * maps; nothing is kept between calls. `create_port` either shares a collector port or makes a new
 * one and derives its side from geometry or direction. `initialize_port` completes a port whose
 * node, position and size are already in place, since side, offset, ratio and anchor are computed
 * from them.
 */
#include "velmar/lyrix/layered_import/lgraph_util.hpp"

#include <cmath>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::lgraph_util {
namespace {

namespace op = option_property;
namespace ip = internal_property;

// True for each constraint that pins at least the side, so callers must keep the given side;
// UNDEFINED counts as FREE.
bool side_fixed(PortConstraints constraints) {
  return constraints != PortConstraints::UNDEFINED && constraints != PortConstraints::FREE;
}

// Outputs leave along the direction and inputs arrive from the opposite side: for DOWN an output
// is SOUTH and an input NORTH. UNDEFINED shares the default branch with RIGHT.
PortSide side_for_type(Direction direction, PortType type) {
  const bool output = type == PortType::OUTPUT;
  switch (direction) {
    case Direction::LEFT: return output ? PortSide::WEST : PortSide::EAST;
    case Direction::DOWN: return output ? PortSide::SOUTH : PortSide::NORTH;
    case Direction::UP: return output ? PortSide::NORTH : PortSide::SOUTH;
    default: return output ? PortSide::EAST : PortSide::WEST;
  }
}

bool vertical(Direction direction) { return direction == Direction::DOWN || direction == Direction::UP; }

// Expects `low <= high`, which `create_port` guarantees by rejecting negative node sizes first. A
// NaN coordinate stays NaN instead of being moved to a border.
double clamp_keep_nan(double value, double low, double high) {
  if (std::isnan(value)) return value;
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

// Never returns UNDEFINED, so callers can pick sides from the result without a further fallback.
// An aspect ratio of exactly 1.0 gives RIGHT.
Direction effective_direction(const LGraph& graph, LGraphId id) {
  const PropertyMap& options = graph.graph(id).properties;
  const Direction direction = options.get(op::direction);
  if (direction != Direction::UNDEFINED) return direction;
  return options.get(op::aspect_ratio_layered) >= 1.0 ? Direction::RIGHT : Direction::DOWN;
}

// The flag property on the port marks it as the collector, so later calls find it again. For an
// existing collector `side` is ignored: the first call decides where it sits.
LPortId provide_collector_port(LGraph& graph, LNodeId node, PortType type, PortSide side) {
  if (type == PortType::UNDEFINED) throw InternalError("collector port type must be INPUT or OUTPUT");
  const auto& flag = type == PortType::INPUT ? ip::input_collect : ip::output_collect;
  for (const LPortId port : graph.node(node).ports) {
    if (graph.port(port).properties.get(flag)) return port;
  }
  const LPortId port = graph.add_port();
  graph.port(port).properties.set(flag, true);
  graph.set_port_node(port, node);
  graph.set_port_side(port, side);
  const KVector size = graph.node(node).size;
  // The port goes to the middle of its side, using the node size at this moment; a 40 by 20 node
  // gets its EAST collector at (40, 10). A later resize does not move it here.
  KVector& position = graph.port(port).position;
  switch (side) {
    case PortSide::NORTH: position = {size.x / 2.0, 0.0}; break;
    case PortSide::EAST: position = {size.x, size.y / 2.0}; break;
    case PortSide::SOUTH: position = {size.x / 2.0, size.y}; break;
    case PortSide::WEST: position = {0.0, size.y / 2.0}; break;
    default: break;
  }
  return port;
}

LPortId create_port(LGraph& graph, LNodeId node, std::optional<KVector> end_point, PortType type, LGraphId in_graph) {
  const Direction direction = effective_direction(graph, in_graph);
  const bool merge = graph.graph(in_graph).properties.get(op::layered_merge_edges) ||
                     graph.node(node).properties.get(op::hypernode);
  // Sharing a port is allowed only while the node leaves sides open. This path ignores `end_point`
  // and skips the graph flag below, as `side_for_type` yields only sides along the direction.
  if (merge && !side_fixed(graph.node(node).properties.get(op::port_constraints))) {
    return provide_collector_port(graph, node, type, side_for_type(direction, type));
  }
  const LPortId port = graph.add_port();
  graph.set_port_node(port, node);
  if (end_point) {
    const LNode& owner = graph.node(node);
    // A negative size would turn the clamp range around, so it is refused; a size of zero is
    // accepted and clamps the coordinate to 0.
    if (owner.size.x < 0.0 || owner.size.y < 0.0) {
      throw LayoutError("The highx must be bigger then lowx and the highy must be bigger then lowy");
    }
    // The end point is made relative to the node, then clamped. With a node at (10, 10) sized 40
    // by 20, the end point (55, 15) becomes (45, 5) and then (40, 5).
    KVector position{end_point->x - owner.position.x, end_point->y - owner.position.y};
    position.x = clamp_keep_nan(position.x, 0.0, owner.size.x);
    position.y = clamp_keep_nan(position.y, 0.0, owner.size.y);
    graph.port(port).position = position;
    // Node and position have to be set before this call, because `calc_port_side` reads both
    // through the port.
    graph.set_port_side(port, calc_port_side(graph, port, direction));
  } else {
    graph.set_port_side(port, side_for_type(direction, type));
  }
  const PortSide side = graph.port(port).side;
  const bool north_south = side == PortSide::NORTH || side == PortSide::SOUTH;
  const bool east_west = side == PortSide::EAST || side == PortSide::WEST;
  // The flag means "across the direction", not literally north or south: with DOWN it is an EAST
  // or WEST port that sets it.
  if ((north_south && !vertical(direction)) || (east_west && vertical(direction))) {
    PropertyMap& options = graph.graph(in_graph).properties;
    // `auto` takes a copy of the flag set, so the insertion reaches the graph only through the
    // `set` that follows.
    auto flags = options.get_or_insert(ip::graph_properties);
    flags.insert(GraphProperties::NORTH_SOUTH_PORTS);
    options.set(ip::graph_properties, flags);
  }
  return port;
}

// First looks for a port sticking out along the direction, then falls back to which of the four
// triangles cut by the node's diagonals holds the port's centre.
PortSide calc_port_side(const LGraph& graph, LPortId port_id, Direction direction) {
  const LPort& port = graph.port(port_id);
  if (!port.node) throw InternalError("port without node");
  const KVector size = graph.node(*port.node).size;
  const double x = port.position.x;
  const double y = port.position.y;
  const double w = port.size.x;
  const double h = port.size.y;
  if (size.x <= 0.0 && size.y <= 0.0) return PortSide::UNDEFINED;
  if (direction == Direction::RIGHT || direction == Direction::LEFT) {
    // Overhang beats the centre test, even for a port near a corner. WEST and NORTH are tested
    // first, so a port that sticks out at both ends gets one of those.
    if (x < 0.0) return PortSide::WEST;
    if (size.x < x + w) return PortSide::EAST;
  } else if (vertical(direction)) {
    if (y < 0.0) return PortSide::NORTH;
    if (size.y < y + h) return PortSide::SOUTH;
  }
  // The centre is scaled to 0..1 within the node, making the diagonals `cx + cy = 1` and `cx =
  // cy`. A zero-size port at (50, 0) on a 100 by 50 node gives 0.5 and 0, hence NORTH. Points on a
  // diagonal go to WEST or EAST, never to NORTH or SOUTH.
  const double cx = (x + w / 2.0) / size.x;
  const double cy = (y + h / 2.0) / size.y;
  if (cx + cy <= 1.0 && cx - cy <= 0.0) return PortSide::WEST;
  if (cx + cy >= 1.0 && cx - cy >= 0.0) return PortSide::EAST;
  return cy < 0.5 ? PortSide::NORTH : PortSide::SOUTH;
}

// The gap between border and port, positive outside and negative where the port reaches into the
// node. A WEST port of width 10 gives 2 at x = -12 and -6 at x = -4. An undefined side gives 0.
double calc_port_offset(const LGraph& graph, LPortId port_id, PortSide side) {
  const LPort& port = graph.port(port_id);
  if (!port.node) throw InternalError("port without node");
  const KVector size = graph.node(*port.node).size;
  switch (side) {
    case PortSide::NORTH: return -(port.position.y + port.size.y);
    case PortSide::EAST: return port.position.x - size.x;
    case PortSide::SOUTH: return port.position.y - size.y;
    case PortSide::WEST: return -(port.position.x + port.size.x);
    default: return 0.0;
  }
}

void initialize_port(LGraph& graph, LPortId port_id, PortConstraints constraints, Direction direction,
                     std::optional<KVector> anchor) {
  // A side is derived only when the constraints demand one and none is set. The offset is stored
  // in the same step, so a port that already has a side gets no offset here.
  if (side_fixed(constraints) && graph.port(port_id).side == PortSide::UNDEFINED) {
    graph.set_port_side(port_id, calc_port_side(graph, port_id, direction));
    const LPort& port = graph.port(port_id);
    // A position of exactly (0, 0) yields no offset, and an offset already present is kept.
    const bool at_origin = port.position.x == 0.0 && port.position.y == 0.0;
    if (port.side != PortSide::UNDEFINED && !port.properties.has(op::port_border_offset_layered) && !at_origin) {
      const double offset = calc_port_offset(graph, port_id, port.side);
      graph.port(port_id).properties.set(op::port_border_offset_layered, offset);
    }
  }
  // Needs the side from the step above to choose the axis: x = 30 on a NORTH side 120 wide gives
  // 0.25. An undefined side or a non-positive extent gives 0.
  if (constraints == PortConstraints::FIXED_RATIO) {
    const LPort& port = graph.port(port_id);
    if (!port.node) throw InternalError("port without node");
    const KVector size = graph.node(*port.node).size;
    double ratio = 0.0;
    if (port.side == PortSide::NORTH || port.side == PortSide::SOUTH) {
      ratio = size.x > 0.0 ? port.position.x / size.x : 0.0;
    } else if (port.side == PortSide::EAST || port.side == PortSide::WEST) {
      ratio = size.y > 0.0 ? port.position.y / size.y : 0.0;
    }
    graph.port(port_id).properties.set(ip::port_ratio_or_position, ratio);
  }
  LPort& port = graph.port(port_id);
  const double w = port.size.x;
  const double h = port.size.y;
  if (anchor) {
    port.anchor = *anchor;
    // Lets later readers tell a supplied anchor from one computed in the branches below.
    port.explicitly_supplied_anchor = true;
  } else if (side_fixed(constraints) && port.side != PortSide::UNDEFINED) {
    // The anchor moves to the middle of the port's outer edge, where edges meet it. NORTH and WEST
    // write one coordinate only and leave the other as it was.
    switch (port.side) {
      case PortSide::NORTH: port.anchor.x = w / 2.0; break;
      case PortSide::EAST: port.anchor = {w, h / 2.0}; break;
      case PortSide::SOUTH: port.anchor = {w / 2.0, h}; break;
      case PortSide::WEST: port.anchor.y = h / 2.0; break;
      default: break;
    }
  } else {
    // With a free or unknown side no outer edge can be chosen, so the centre of the port is used.
    port.anchor = {w / 2.0, h / 2.0};
  }
}

// The parent's port becomes a node whose single port faces inward, opposite to the parent side.
// The layer or in-layer constraint holds that node at the matching edge of the graph.
// `constraints` steers only the side and the stored ratio or position.
LNodeId create_external_port_dummy(LGraph& graph, PropertyMap& holder, PortConstraints constraints, PortSide side,
                                   std::int32_t net_flow, std::optional<KVector> node_size,
                                   std::optional<KVector> position, KVector size, Direction direction,
                                   LGraphId in_graph) {
  const LNodeId dummy = graph.add_node(in_graph);
  PropertyMap& options = graph.node(dummy).properties;
  graph.node(dummy).node_type = NodeType::EXTERNAL_PORT;
  options.set(ip::external_port_size, size);
  // Set whatever `constraints` says, since the position of the dummy's one port is computed below.
  options.set(op::port_constraints, PortConstraints::FIXED_POS);
  const double border = holder.get_if_set(op::port_border_offset_layered).value_or(0.0);
  options.set(op::port_border_offset_layered, border);
  const LPortId port = graph.add_port();
  graph.set_port_node(port, dummy);

  PortSide final_side = side;
  if (!side_fixed(constraints)) {
    // A net flow of 0 counts as outgoing, so with RIGHT such a port lands on EAST.
    const bool forward = net_flow >= 0;
    switch (direction) {
      case Direction::RIGHT: final_side = forward ? PortSide::EAST : PortSide::WEST; break;
      case Direction::LEFT: final_side = forward ? PortSide::WEST : PortSide::EAST; break;
      case Direction::DOWN: final_side = forward ? PortSide::SOUTH : PortSide::NORTH; break;
      case Direction::UP: final_side = forward ? PortSide::NORTH : PortSide::SOUTH; break;
      default: final_side = PortSide::UNDEFINED; break;
    }
    // The derived side is written back to the external port itself, so that port and dummy agree;
    // a side that was already fixed is not written.
    holder.set(op::port_side, final_side);
  }
  KVector anchor{size.x / 2.0, size.y / 2.0};
  bool explicit_anchor = false;
  if (holder.has(op::port_anchor)) {
    const auto stored = holder.get_if_set(op::port_anchor);
    // The key is present but holds no vector; this is reported instead of falling back to the
    // centre.
    if (!stored) throw InternalError("external port anchor is not a vector");
    anchor = *stored;
    explicit_anchor = true;
  }
  LNode& record = graph.node(dummy);
  KVector port_position = anchor;
  switch (final_side) {
    case PortSide::WEST:
      // A WEST port feeds edges into the graph, so its dummy sits alone in the first layer and
      // allows only outgoing edges; EAST below mirrors this.
      options.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
      options.set(ip::edge_constraint, EdgeConstraint::OUTGOING_ONLY);
      record.size.y = size.y;
      // A negative offset means the port reaches into the parent, and the dummy takes that depth
      // as its width: -6 gives 6. Zero or positive offsets leave the width alone.
      if (border < 0.0) record.size.x = -border;
      graph.set_port_side(port, PortSide::EAST);
      // Shifts the anchor from the port's own coordinates to ones measured from its inner edge.
      // For width 10 the default gives x = 0, and a supplied anchor x of 2 gives -8.
      port_position = {(explicit_anchor ? anchor.x : size.x) - size.x, anchor.y};
      break;
    case PortSide::EAST:
      options.set(op::layered_layering_layer_constraint, LayerConstraint::LAST_SEPARATE);
      options.set(ip::edge_constraint, EdgeConstraint::INCOMING_ONLY);
      record.size.y = size.y;
      if (border < 0.0) record.size.x = -border;
      graph.set_port_side(port, PortSide::WEST);
      port_position = {explicit_anchor ? anchor.x : 0.0, anchor.y};
      break;
    case PortSide::NORTH:
      // NORTH and SOUTH dummies are bound to the top or bottom within a layer, not to a particular
      // layer, and their edges get no direction constraint.
      options.set(ip::in_layer_constraint, InLayerConstraint::TOP);
      record.size.x = size.x;
      if (border < 0.0) record.size.y = -border;
      graph.set_port_side(port, PortSide::SOUTH);
      port_position = {anchor.x, (explicit_anchor ? anchor.y : size.y) - size.y};
      break;
    case PortSide::SOUTH:
      options.set(ip::in_layer_constraint, InLayerConstraint::BOTTOM);
      record.size.x = size.x;
      if (border < 0.0) record.size.y = -border;
      graph.set_port_side(port, PortSide::NORTH);
      port_position = {anchor.x, explicit_anchor ? anchor.y : 0.0};
      break;
    default: break;
  }
  graph.port(port).position = port_position;
  options.set(op::port_anchor, port_position);

  if (constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
      constraints == PortConstraints::FIXED_POS) {
    double value = 0.0;
    // FIXED_ORDER without an index falls through to the coordinate branch and orders by position
    // instead.
    if (constraints == PortConstraints::FIXED_ORDER && holder.has(op::port_index)) {
      const auto index = holder.get_if_set(op::port_index);
      if (!index) throw InternalError("external port index is not an integer");
      // The sign turns indices that run clockwise around the node into values that rise left to
      // right or top to bottom: on SOUTH, indices 3 and 4 become -3 and -4, so 4 comes first.
      if (final_side == PortSide::NORTH || final_side == PortSide::EAST) value = *index;
      if (final_side == PortSide::SOUTH || final_side == PortSide::WEST) value = -*index;
    } else {
      const bool along_x = final_side == PortSide::NORTH || final_side == PortSide::SOUTH;
      const bool along_y = final_side == PortSide::EAST || final_side == PortSide::WEST;
      // A needed position, or a positive node dimension for a ratio, that is
      // missing gives 0.
      if (position && (along_x || along_y)) {
        // The coordinate along the side is used as it is for FIXED_POS and FIXED_ORDER.
        // FIXED_RATIO divides it by the node's extent, so 30 on a width of 120 becomes 0.25.
        value = along_x ? position->x : position->y;
        if (constraints == PortConstraints::FIXED_RATIO) {
          const double extent = node_size ? (along_x ? node_size->x : node_size->y) : 0.0;
          value = extent > 0.0 ? value / extent : 0.0;
        }
      }
    }
    options.set(ip::port_ratio_or_position, value);
  }
  // Records the side on the parent node, which cannot be read from the dummy's own port because
  // that one faces the other way.
  options.set(ip::external_port_side, final_side);
  return dummy;
}

}  // namespace velmar::lyrix::lgraph_util
