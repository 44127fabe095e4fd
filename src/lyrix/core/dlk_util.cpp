/*
 * Adjusts and queries the geometry of nodes, ports, labels and edges in the layout graph. Resizing
 * by constraints works out a size from the ports and passes it to the plain resize, which applies
 * the minimum, carries ports and labels along and clears the constraints. Port sides are computed
 * on demand and stored, so later calls reuse them. Junction points come from walking an edge's
 * route from each end port beside the routes of the other edges there. Since positions are
 * relative to an owner, moving content touches direct children only, and coordinate conversion
 * climbs the parent chain.
 */
#include "velmar/lyrix/core/dlk_util.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;

namespace {

KVector effective_minimum_size(DlkNode& node) {
  const EnumSet<SizeConstraint> constraints = node.properties.get_or_insert(op::node_size_constraints);
  // Without the MINIMUM_SIZE constraint the minimum is zero in both directions, even if a minimum
  // size is stored.
  if (!constraints.contains(SizeConstraint::MINIMUM_SIZE)) return KVector{};
  KVector minimum = node.properties.get_or_insert(op::node_size_minimum);
  if (node.properties.get_or_insert(op::node_size_options).contains(SizeOptions::DEFAULT_MINIMUM_SIZE)) {
    // The default of 20 fills in each direction separately: a stored minimum of (0, 35) becomes
    // (20, 35).
    if (minimum.x <= 0.0) minimum.x = 20.0;
    if (minimum.y <= 0.0) minimum.y = 20.0;
  }
  return minimum;
}

// The requested size unless the minimum is larger; NaN takes the minimum.
double at_least(double requested, double minimum) {
  if (std::isnan(requested)) return minimum;
  return requested < minimum ? minimum : requested;
}

Direction layout_direction(const DlkGraph& graph, NodeId node) {
  const DlkNode& record = graph.node(node);
  // A node is arranged by its parent's layout, so the parent's direction counts; the root has no
  // parent and uses its own.
  const DlkNode& owner = record.parent ? graph.node(*record.parent) : record;
  return owner.properties.get(op::direction);
}

// The stored side of the port, computed and stored when undefined.
PortSide port_side_or_computed(DlkGraph& graph, PortId port, Direction direction) {
  PortSide side = graph.port(port).properties.get(op::port_side);
  // A node without size yields UNDEFINED again, and a later call then repeats the computation.
  if (side == PortSide::UNDEFINED) {
    side = calc_port_side(graph, port, direction);
    graph.port(port).properties.set(op::port_side, side);
  }
  return side;
}

// Java's signum: the sign of a number, zero and NaN being their own.
double signum(double value) {
  if (value > 0.0) return 1.0;
  if (value < 0.0) return -1.0;
  return value;
}

// The route of another edge at the same port, with the shift that puts its first point on the
// first point of the edge being examined.
struct OtherChain {
  std::vector<KVector> points;
  KVector offset;
};

// Walks the edge's route point by point and drops each other route once it parts from this one,
// recording where that happens. Needs at least one section on the edge. Other routes that part at
// the same place add that point once each, so the result can hold duplicates.
void junction_points_at_port(const DlkGraph& graph, EdgeId edge, PortId port, bool source_end, KVectorChain& out) {
  const DlkEdge& record = graph.edge(edge);
  std::vector<KVector> own = graph.section_point_chain(record.sections.front());
  // At the target end both routes are reversed, so that the walk starts from the target in either
  // case.
  if (!source_end) std::reverse(own.begin(), own.end());

  const DlkPort& at = graph.port(port);
  std::vector<OtherChain> others;
  auto collect = [&](const EdgeIdList& edges) {
    for (const EdgeId other : edges) {
      if (other == edge) continue;
      const DlkEdge& other_record = graph.edge(other);
      if (other_record.sections.empty()) continue;
      std::vector<KVector> points = graph.section_point_chain(other_record.sections.front());
      if (!source_end) std::reverse(points.begin(), points.end());
      const KVector offset{own.front().x - points.front().x, own.front().y - points.front().y};
      others.push_back(OtherChain{std::move(points), offset});
    }
  };
  collect(at.outgoing_edges);
  collect(at.incoming_edges);

  KVector v = own.front();
  // The walk can stop early: once no other route runs along, no further junction can arise.
  for (std::size_t i = 1; i < own.size() && !others.empty(); ++i) {
    const KVector w = own[i];
    const double dx = w.x - v.x;
    const double dy = w.y - v.y;
    const double sx = signum(dx);
    const double sy = signum(dy);
    std::vector<OtherChain> kept;
    for (OtherChain& other : others) {
      // The other route has ended while still shared, so it is dropped without a junction.
      if (i >= other.points.size()) continue;
      const KVector p{other.points[i].x + other.offset.x, other.points[i].y + other.offset.y};
      // The shared part is recognised by exact equality after the shift, without a tolerance.
      if (p.x == w.x && p.y == w.y) {
        kept.push_back(std::move(other));
        continue;
      }
      const KVector q{p.x - v.x, p.y - v.y};
      // The cross products and signs test whether both segments leave v in the same direction. If
      // this edge's segment is the shorter one, it turns off at w while the other runs on: own
      // points (0,0), (10,0), (10,5) beside (0,0), (20,0) give a junction at (10,0).
      if (dy * q.x == dx * q.y && signum(q.x) == sx && signum(q.y) == sy &&
          (std::abs(dx) < std::abs(q.x) || std::abs(dy) < std::abs(q.y))) {
        out.points.push_back(w);
      } else if (i >= 2) {
        out.points.push_back(v);
      }
    }
    others = std::move(kept);
    v = w;
  }
}

}  // namespace

ResizeRatios resize_node(DlkGraph& graph, NodeId id, double width, double height, bool move_ports, bool move_labels) {
  DlkNode& node = graph.node(id);
  // The minimum has to be read before the constraints are emptied at the end.
  const KVector minimum = effective_minimum_size(node);
  const double old_width = node.width;
  const double old_height = node.height;
  const double new_width = at_least(width, minimum.x);
  const double new_height = at_least(height, minimum.y);
  const ResizeRatios ratios{new_width / old_width, new_height / old_height};
  const double width_difference = new_width - old_width;
  const double height_difference = new_height - old_height;

  // Ports are handled before the new size is stored, because a side that is still undefined is
  // computed against the old border.
  if (move_ports) {
    const Direction direction = layout_direction(graph, id);
    const bool fixed = graph.node(id).properties.get(op::port_constraints) == PortConstraints::FIXED_POS;
    for (const PortId port_id : graph.node(id).ports) {
      const PortSide side = port_side_or_computed(graph, port_id, direction);
      DlkPort& port = graph.port(port_id);
      switch (side) {
        case PortSide::NORTH:
          if (!fixed) port.x *= ratios.width;
          break;
        case PortSide::EAST:
          // The shift keeps the port's distance to the moved border, even with fixed positions.
          // Going from width 100 to 200 takes an east port from x 100 to 200, while a north port
          // at x 30 is scaled to 60 unless fixed.
          port.x += width_difference;
          if (!fixed) port.y *= ratios.height;
          break;
        case PortSide::SOUTH:
          if (!fixed) port.x *= ratios.width;
          port.y += height_difference;
          break;
        case PortSide::WEST:
          if (!fixed) port.y *= ratios.height;
          break;
        case PortSide::UNDEFINED:
          break;
      }
    }
  }

  DlkNode& resized = graph.node(id);
  resized.width = new_width;
  resized.height = new_height;

  if (move_labels) {
    // Labels are sorted by the node's diagonals, using their centre as a fraction of the old size.
    // Those towards the left or top stay, since the origin does not move.
    for (const LabelId label_id : resized.labels) {
      DlkLabel& label = graph.label(label_id);
      const double centre_x = label.x + label.width / 2.0;
      const double centre_y = label.y + label.height / 2.0;
      const double wp = centre_x / old_width;
      const double hp = centre_y / old_height;
      if (wp + hp >= 1.0) {
        // On the right the label follows the border fully and the height in proportion. Growing
        // from 100 by 100 to 200 by 150, a label centred at (90, 50) moves by 100 in x and by 50 *
        // 0.5 = 25 in y.
        if (wp - hp > 0.0 && centre_y >= 0.0) {
          label.x += width_difference;
          label.y += height_difference * hp;
        } else if (wp - hp < 0.0 && centre_x >= 0.0) {
          label.x += width_difference * wp;
          label.y += height_difference;
        }
      }
    }
  }

  graph.node(id).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{});
  return ratios;
}

std::optional<ResizeRatios> resize_node_by_constraints(DlkGraph& graph, NodeId id) {
  const EnumSet<SizeConstraint> constraints = graph.node(id).properties.get_or_insert(op::node_size_constraints);
  // A resize leaves the constraints empty, so a second call ends here unless they have been set
  // again.
  if (constraints.empty()) return std::nullopt;
  // Without the PORTS constraint both stay zero, and the resize raises them to the effective
  // minimum.
  double width = 0.0;
  double height = 0.0;
  if (constraints.contains(SizeConstraint::PORTS)) {
    const bool fixed = graph.node(id).properties.get(op::port_constraints) == PortConstraints::FIXED_POS;
    const Direction direction = layout_direction(graph, id);
    double north = 2.0;
    double east = 2.0;
    double south = 2.0;
    double west = 2.0;
    for (const PortId port_id : graph.node(id).ports) {
      const PortSide side = port_side_or_computed(graph, port_id, direction);
      const DlkPort& port = graph.port(port_id);
      if (fixed) {
        // Fixed ports cannot be rearranged, so the side must reach the far end of the furthest
        // one.
        switch (side) {
          case PortSide::NORTH: north = std::max(north, port.x + port.width); break;
          case PortSide::SOUTH: south = std::max(south, port.x + port.width); break;
          case PortSide::EAST: east = std::max(east, port.y + port.height); break;
          case PortSide::WEST: west = std::max(west, port.y + port.height); break;
          case PortSide::UNDEFINED: break;
        }
      } else {
        switch (side) {
          // Movable ports are counted side by side with a space of 2 before, between and after
          // them: three ports of width 5 need 2 + 3 * 7 = 23.
          case PortSide::NORTH: north += port.width + 2.0; break;
          case PortSide::SOUTH: south += port.width + 2.0; break;
          case PortSide::EAST: east += port.height + 2.0; break;
          case PortSide::WEST: west += port.height + 2.0; break;
          case PortSide::UNDEFINED: break;
        }
      }
    }
    // Opposite sides share one length, so the more demanding of the two decides.
    width = std::max(north, south);
    height = std::max(east, west);
  }
  return resize_node(graph, id, width, height, true, true);
}

PortSide calc_port_side(const DlkGraph& graph, PortId port_id, Direction direction) {
  const DlkPort& port = graph.port(port_id);
  const DlkNode& node = graph.node(port.parent);
  if (node.width <= 0.0 && node.height <= 0.0) return PortSide::UNDEFINED;
  // A port sticking out along the layout direction is assigned to that border at once, even if the
  // diagonals would place it elsewhere.
  if (direction == Direction::LEFT || direction == Direction::RIGHT) {
    if (port.x < 0.0) return PortSide::WEST;
    if (node.width < port.x + port.width) return PortSide::EAST;
  } else if (direction == Direction::UP || direction == Direction::DOWN) {
    if (port.y < 0.0) return PortSide::NORTH;
    if (node.height < port.y + port.height) return PortSide::SOUTH;
  }
  // The node's diagonals cut it into four triangles, and the port's centre picks one. In a 100 by
  // 100 node a centre at (10, 30) gives 0.1 and 0.3: the sum is below 1 and the difference
  // negative, hence WEST. The exact middle also counts as WEST, as that test comes first.
  const double wp = (port.x + port.width / 2.0) / node.width;
  const double hp = (port.y + port.height / 2.0) / node.height;
  if (wp + hp <= 1.0 && wp - hp <= 0.0) return PortSide::WEST;
  if (wp + hp >= 1.0 && wp - hp >= 0.0) return PortSide::EAST;
  return hp < 0.5 ? PortSide::NORTH : PortSide::SOUTH;
}

double port_border_offset(const DlkGraph& graph, PortId port_id, PortSide side) {
  const DlkPort& port = graph.port(port_id);
  const DlkNode& node = graph.node(port.parent);
  switch (side) {
    // A port of height 8 touches the top border from outside at y -8, giving 0; at y -10 the
    // result is 2.
    case PortSide::NORTH: return -(port.y + port.height);
    case PortSide::EAST: return port.x - node.width;
    case PortSide::SOUTH: return port.y - node.height;
    case PortSide::WEST: return -(port.x + port.width);
    case PortSide::UNDEFINED: break;
  }
  return 0.0;
}

void translate_contents(DlkGraph& graph, NodeId id, double dx, double dy) {
  // Deeper descendants follow by themselves, because their positions are relative to these
  // children.
  for (const NodeId child : graph.node(id).children) {
    graph.node(child).x += dx;
    graph.node(child).y += dy;
  }
  for (const EdgeId edge : graph.node(id).contained_edges) translate_edge(graph, edge, dx, dy);
}

void translate_edge(DlkGraph& graph, EdgeId id, double dx, double dy) {
  auto shift = [dx, dy](KVector& point) {
    point.x += dx;
    point.y += dy;
  };
  for (const EdgeSectionId section_id : graph.edge(id).sections) {
    DlkEdgeSection& section = graph.section(section_id);
    shift(section.start_point);
    for (KVector& point : section.bend_points) shift(point);
    shift(section.end_point);
  }
  for (const LabelId label_id : graph.edge(id).labels) {
    graph.label(label_id).x += dx;
    graph.label(label_id).y += dy;
  }
  PropertyMap& properties = graph.edge(id).properties;
  KVectorChain junctions = properties.get_or_insert(op::junction_points).value_or(KVectorChain{});
  for (KVector& point : junctions.points) shift(point);
  // The moved copy has to be written back. This leaves the property set even if the edge had no
  // junction points before.
  properties.set(op::junction_points, std::move(junctions));
}

void apply_vector_chain(DlkGraph& graph, const std::vector<KVector>& points, EdgeSectionId id) {
  DlkEdgeSection& section = graph.section(id);
  // The check guards the range below, which drops the first and last point; with exactly two
  // points the bend points end up empty.
  if (points.size() < 2) throw InternalError("The vector chain must contain at least a source and a target point.");
  section.start_point = points.front();
  section.end_point = points.back();
  section.bend_points.assign(points.begin() + 1, points.end() - 1);
}

KVectorChain edge_junction_points(const DlkGraph& graph, EdgeId id) {
  const DlkEdge& edge = graph.edge(id);
  if (edge.sections.size() != 1) throw InternalError("The edge needs to have exactly one edge section.");
  KVectorChain out;
  // Only the first source and the first target are examined, and an end attached directly to a
  // node instead of a port adds nothing.
  if (!edge.sources.empty()) {
    if (const auto* port = std::get_if<PortId>(&edge.sources.front())) junction_points_at_port(graph, id, *port, true, out);
  }
  if (!edge.targets.empty()) {
    if (const auto* port = std::get_if<PortId>(&edge.targets.front())) junction_points_at_port(graph, id, *port, false, out);
  }
  return out;
}

void apply_scale_factor(DlkGraph& graph, NodeId id) {
  const double factor = graph.node(id).properties.get(op::scale_factor);
  // The factor itself stays stored, so each further call scales again: width 100 with factor 0.5
  // becomes 50, then 25.
  if (factor == 1.0) return;
  DlkNode& node = graph.node(id);
  node.width *= factor;
  node.height *= factor;
  auto scale_label = [&graph, factor](LabelId label_id) {
    DlkLabel& label = graph.label(label_id);
    label.x *= factor;
    label.y *= factor;
    label.width *= factor;
    label.height *= factor;
  };
  for (const LabelId label : node.labels) scale_label(label);
  for (const PortId port_id : node.ports) {
    DlkPort& port = graph.port(port_id);
    port.x *= factor;
    port.y *= factor;
    port.width *= factor;
    port.height *= factor;
    if (const auto anchor = port.properties.get_if_set(op::port_anchor)) {
      port.properties.set(op::port_anchor, KVector{anchor->x * factor, anchor->y * factor});
    }
    for (const LabelId label : port.labels) scale_label(label);
  }
}

bool is_self_loop(const DlkGraph& graph, EdgeId id) {
  const DlkEdge& edge = graph.edge(id);
  std::optional<NodeId> only;
  for (const EdgeEnd& end : edge.sources) {
    const NodeId node = graph.end_node(end);
    if (!only) only = node;
    else if (*only != node) return false;
  }
  for (const EdgeEnd& end : edge.targets) {
    const NodeId node = graph.end_node(end);
    if (!only) only = node;
    else if (*only != node) return false;
  }
  // An edge without ends never names a node and is not a self loop.
  return only.has_value();
}

KVector to_absolute(const DlkGraph& graph, KVector point, std::optional<NodeId> node) {
  // Each step moves the point into the coordinates of the next owner up. With a node at (10,20)
  // inside a parent at (100,50) under a root at (0,0), the point (1,1) becomes (111,71). No node
  // leaves the point unchanged.
  while (node) {
    point.x += graph.node(*node).x;
    point.y += graph.node(*node).y;
    node = graph.node(*node).parent;
  }
  return point;
}

KVector to_relative(const DlkGraph& graph, KVector point, NodeId id) {
  std::optional<NodeId> node = id;
  while (node) {
    point.x -= graph.node(*node).x;
    point.y -= graph.node(*node).y;
    node = graph.node(*node).parent;
  }
  return point;
}

int compare_polar_angle(DlkGraph& graph, double rotation, double vertical, NodeId a, NodeId b) {
  constexpr double full_turn = 6.283185307179586;
  auto angle = [&](NodeId id) {
    const KVector position = graph.node(id).properties.get_or_insert(op::position);
    double value = std::atan2(position.y + vertical, position.x);
    // atan2 returns negative angles for the half with negative y; adding a turn brings them into
    // the range from zero to a full turn.
    if (value < 0.0) value += full_turn;
    value += rotation;
    // At most one turn is taken off after the rotation: 4.712 rotated by 3 gives 7.712 and wraps
    // to about 1.429.
    if (value > full_turn) value -= full_turn;
    return value;
  };
  const double first = angle(a);
  const double second = angle(b);
  // The plain equality also catches equal infinities, whose difference would be NaN.
  if (first == second || std::abs(first - second) <= 1e-10 || (std::isnan(first) && std::isnan(second))) return 0;
  if (std::isnan(first)) return 1;
  if (std::isnan(second)) return -1;
  return first < second ? -1 : 1;
}

}  // namespace velmar::lyrix
