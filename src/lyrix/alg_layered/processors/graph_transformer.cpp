/*
 * Turns a layered graph between its requested direction and a left-to-right form by mirroring and
 * transposing nodes, ports, edges, labels, paddings and the properties that name a side. process
 * picks the steps for the direction and runs them before layout, or takes them back afterwards in
 * reverse order. Undoing uses the same functions as doing, because a reflection applied twice
 * cancels out. Nodes, bends and edge labels lie in graph coordinates, which are short of the
 * absolute ones by the graph offset, while ports and node labels are relative to their node and
 * port labels to their port.
 */
#include <algorithm>
#include <utility>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::graph_transformer {

namespace ip = internal_property;
namespace op = option_property;

namespace {

using Placement = EnumSet<NodeLabelPlacement>;

// Swaps two members of a set: whichever is present becomes the other.
Placement mirror_placement(Placement set, NodeLabelPlacement low, NodeLabelPlacement high) {
  // A set with both members ends up with just high, and one with neither comes back unchanged.
  // Further members such as INSIDE are left alone: {INSIDE, H_LEFT} with the horizontal pair
  // becomes {INSIDE, H_RIGHT}.
  if (set.contains(low)) {
    set.erase(low);
    set.erase(high);
    set.insert(high);
  } else if (set.contains(high)) {
    set.erase(low);
    set.erase(high);
    set.insert(low);
  }
  return set;
}

// Builds the set for exchanged axes from scratch instead of editing it. {INSIDE, H_LEFT, V_CENTER}
// becomes {INSIDE, V_TOP, H_CENTER, H_PRIORITY}. Callers skip empty sets, since an empty one would
// come back holding OUTSIDE and H_PRIORITY.
Placement transpose_placement(Placement set) {
  using P = NodeLabelPlacement;
  constexpr std::pair<P, P> swaps[] = {{P::H_LEFT, P::V_TOP}, {P::H_CENTER, P::V_CENTER}, {P::H_RIGHT, P::V_BOTTOM}};
  Placement result;
  for (const auto& [h, v] : swaps) {
    if (set.contains(h)) result.insert(v);
    if (set.contains(v)) result.insert(h);
  }
  result.insert(set.contains(P::INSIDE) ? P::INSIDE : P::OUTSIDE);
  // The flag is toggled: once the axes are exchanged, a horizontal preference is a vertical one,
  // which is expressed by its absence. A second transposition restores it.
  if (!set.contains(P::H_PRIORITY)) result.insert(P::H_PRIORITY);
  return result;
}

// Swaps two values of one property. An unset property stays unset, because an empty optional
// equals neither value, so no default gets written into the map. Calls for disjoint pairs can
// follow one another without one undoing the other.
template <typename E>
void exchange(PropertyMap& map, const Property<E>& property, E a, E b) {
  const std::optional<E> value = map.get_if_set(property);
  if (value == a) {
    map.set(property, b);
  } else if (value == b) {
    map.set(property, a);
  }
}

// An unset placement stays unset. A set but empty one is still passed on, and the mirror functions
// return it as it is.
void map_placement(PropertyMap& map, Placement (*change)(Placement)) {
  const std::optional<Placement> placement = map.get_if_set(op::node_labels_placement);
  if (placement) map.set(op::node_labels_placement, change(*placement));
}

Placement mirror_h(Placement set) { return mirror_placement(set, NodeLabelPlacement::H_LEFT, NodeLabelPlacement::H_RIGHT); }
Placement mirror_v(Placement set) { return mirror_placement(set, NodeLabelPlacement::V_TOP, NodeLabelPlacement::V_BOTTOM); }

// Sides on the other axis and UNDEFINED pass through, so a mirror along x leaves NORTH and SOUTH
// alone.
PortSide mirror_side(PortSide side, bool horizontal) {
  if (horizontal) {
    if (side == PortSide::EAST) return PortSide::WEST;
    if (side == PortSide::WEST) return PortSide::EAST;
  } else {
    if (side == PortSide::NORTH) return PortSide::SOUTH;
    if (side == PortSide::SOUTH) return PortSide::NORTH;
  }
  return side;
}

// Reflection at the diagonal x = y: the top border turns into the left one and the right border
// into the bottom one. Applying it twice gives the first side back.
PortSide transpose_side(PortSide side) {
  switch (side) {
    case PortSide::NORTH: return PortSide::WEST;
    case PortSide::EAST: return PortSide::SOUTH;
    case PortSide::SOUTH: return PortSide::EAST;
    case PortSide::WEST: return PortSide::NORTH;
    case PortSide::UNDEFINED: break;
  }
  return side;
}

// A reflection reverses the order of ports round the node, and negated indices sort the other way:
// 1, 2, 3 become -1, -2, -3. The subtraction is unsigned to avoid signed overflow; the smallest
// 32-bit value maps to itself.
void negate_port_index(PropertyMap& map) {
  const std::optional<std::int32_t> index = map.get_if_set(op::port_index);
  if (index) map.set(op::port_index, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(*index)));
}

// Returns a reference, so the result can be assigned as well as read and mirror is written once
// for both axes.
double& axis(KVector& v, bool horizontal) { return horizontal ? v.x : v.y; }

// Mirror along x (horizontal) or y.
void mirror(LGraph& graph, LGraphId id, bool horizontal) {
  LayeredGraph& lgraph = graph.graph(id);
  const std::vector<LNodeId> nodes = graph.collect_graph_nodes(id);
  const double offset = axis(lgraph.offset, horizontal);
  // Fixed before anything moves, as each graph coordinate below is mirrored against it: a span of
  // width w at p lands at a - w - p. With size 100 and offset 10, a is 80, and a node at 5 with
  // width 20 goes to 55. With the offset added, 15 to 35 becomes 65 to 85, the mirror image within
  // 100.
  double a = 0.0;
  // Without a size to mirror within, the farthest node border including its margin is used. The
  // search starts at 0.0, so a graph lying wholly at negative coordinates does not give a negative
  // extent.
  if (axis(lgraph.size, horizontal) == 0.0) {
    for (const LNodeId n : nodes) {
      const LNode& node = graph.node(n);
      const double extent = horizontal ? node.position.x + node.size.x + node.margin.right
                                       : node.position.y + node.size.y + node.margin.bottom;
      a = std::max(a, extent);
    }
  } else {
    a = axis(lgraph.size, horizontal) - offset;
  }
  // In the size branch this is the second subtraction. The old and the new coordinate both lack
  // the offset, so it counts twice.
  a -= offset;

  for (const LNodeId n : nodes) {
    LNode& node = graph.node(n);
    const double width = axis(node.size, horizontal);
    axis(node.position, horizontal) = a - width - axis(node.position, horizontal);
    if (horizontal) {
      std::swap(node.padding.left, node.padding.right);
    } else {
      std::swap(node.padding.top, node.padding.bottom);
    }
    map_placement(node.properties, horizontal ? mirror_h : mirror_v);
    // A position held as a property follows the same formula, but just when set, so that no node
    // gains one it did not have.
    const std::optional<KVector> position = node.properties.get_if_set(op::position);
    if (position) {
      KVector moved = *position;
      axis(moved, horizontal) = a - width - axis(moved, horizontal);
      node.properties.set(op::position, moved);
    }
    if (horizontal) {
      exchange(node.properties, op::alignment, Alignment::LEFT, Alignment::RIGHT);
    } else {
      exchange(node.properties, op::alignment, Alignment::TOP, Alignment::BOTTOM);
    }
    // The loop walks a copy of the port list, so changing sides inside it cannot disturb the walk.
    // Port positions mirror within the node's width, not within a.
    for (const LPortId p : std::vector<LPortId>(node.ports)) {
      LPort& port = graph.port(p);
      const double port_width = axis(port.size, horizontal);
      axis(port.position, horizontal) = width - port_width - axis(port.position, horizontal);
      // The anchor is a point inside the port and has no extent of its own: anchor 2 in a port of
      // width 10 goes to 8.
      axis(port.anchor, horizontal) = port_width - axis(port.anchor, horizontal);
      graph.set_port_side(p, mirror_side(port.side, horizontal));
      negate_port_index(graph.port(p).properties);
      // Outgoing edges alone reach an edge once, at its source port. Visiting incoming ones too
      // would mirror it a second time and so back again.
      for (const LEdgeId e : graph.port(p).outgoing) {
        LEdge& edge = graph.edge(e);
        for (KVector& point : edge.bend_points.points) axis(point, horizontal) = a - axis(point, horizontal);
        const std::optional<KVectorChain> junctions = edge.properties.get_if_set(op::junction_points);
        if (junctions) {
          KVectorChain moved = *junctions;
          for (KVector& point : moved.points) axis(point, horizontal) = a - axis(point, horizontal);
          edge.properties.set(op::junction_points, std::move(moved));
        }
        // Unlike a bend, a label is stored by its corner, so its own size is taken off as well.
        for (const LLabelId l : edge.labels) {
          LLabel& label = graph.label(l);
          axis(label.position, horizontal) = a - axis(label.size, horizontal) - axis(label.position, horizontal);
        }
      }
      for (const LLabelId l : graph.port(p).labels) {
        LLabel& label = graph.label(l);
        axis(label.position, horizontal) = port_width - axis(label.size, horizontal) - axis(label.position, horizontal);
      }
    }
    LNode& same = graph.node(n);
    // External port dummies also store their side of the graph and their place among the layers.
    // Layers follow one another along x, so a horizontal mirror swaps first and last, while a
    // vertical one swaps top and bottom within a layer.
    if (same.node_type == NodeType::EXTERNAL_PORT) {
      const std::optional<PortSide> side = same.properties.get_if_set(ip::external_port_side);
      if (side) same.properties.set(ip::external_port_side, mirror_side(*side, horizontal));
      if (horizontal) {
        exchange(same.properties, op::layered_layering_layer_constraint, LayerConstraint::FIRST, LayerConstraint::LAST);
        exchange(same.properties, op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE,
                 LayerConstraint::LAST_SEPARATE);
      } else {
        exchange(same.properties, ip::in_layer_constraint, InLayerConstraint::TOP, InLayerConstraint::BOTTOM);
      }
    }
    for (const LLabelId l : same.labels) {
      LLabel& label = graph.label(l);
      map_placement(label.properties, horizontal ? mirror_h : mirror_v);
      axis(label.position, horizontal) = width - axis(label.size, horizontal) - axis(label.position, horizontal);
    }
  }

  LayeredGraph& after = graph.graph(id);
  // An empty value becomes a default spacing and is written back below, so the property is set
  // after the call in either case.
  Spacing padding = after.properties.get_or_insert(op::node_labels_padding).value_or(Spacing{});
  if (horizontal) {
    std::swap(after.padding.left, after.padding.right);
    std::swap(padding.left, padding.right);
  } else {
    std::swap(after.padding.top, after.padding.bottom);
    std::swap(padding.top, padding.bottom);
  }
  after.properties.set(op::node_labels_padding, padding);
}

void swap_vector(KVector& v) { std::swap(v.x, v.y); }

// Top <-> left, bottom <-> right.
void transpose_spacing(Spacing& s) {
  std::swap(s.top, s.left);
  std::swap(s.bottom, s.right);
}

}  // namespace

void mirror_x(LGraph& graph, LGraphId id) { mirror(graph, id, true); }
void mirror_y(LGraph& graph, LGraphId id) { mirror(graph, id, false); }

// Exchanges the axes by swapping components. Unlike mirror it needs neither extent nor offset,
// because (x, y) simply goes to (y, x); the graph's own offset, size and padding are swapped at
// the end.
void transpose(LGraph& graph, LGraphId id) {
  for (const LNodeId n : graph.collect_graph_nodes(id)) {
    LNode& node = graph.node(n);
    swap_vector(node.position);
    swap_vector(node.size);
    const std::optional<KVector> position = node.properties.get_if_set(op::position);
    if (position) {
      KVector moved = *position;
      swap_vector(moved);
      node.properties.set(op::position, moved);
    }
    transpose_spacing(node.padding);
    // The minimum is stored back in any case, so afterwards each visited node holds this property
    // explicitly.
    KVector minimum = node.properties.get(op::node_size_minimum);
    swap_vector(minimum);
    node.properties.set(op::node_size_minimum, minimum);
    exchange(node.properties, op::alignment, Alignment::LEFT, Alignment::TOP);
    exchange(node.properties, op::alignment, Alignment::RIGHT, Alignment::BOTTOM);
    const std::optional<Placement> placement = node.properties.get_if_set(op::node_labels_placement);
    if (placement && !placement->empty()) node.properties.set(op::node_labels_placement, transpose_placement(*placement));

    for (const LPortId p : std::vector<LPortId>(node.ports)) {
      LPort& port = graph.port(p);
      swap_vector(port.position);
      swap_vector(port.anchor);
      swap_vector(port.size);
      graph.set_port_side(p, transpose_side(port.side));
      negate_port_index(graph.port(p).properties);
      for (const LEdgeId e : graph.port(p).outgoing) {
        LEdge& edge = graph.edge(e);
        for (KVector& point : edge.bend_points.points) swap_vector(point);
        const std::optional<KVectorChain> junctions = edge.properties.get_if_set(op::junction_points);
        if (junctions) {
          KVectorChain moved = *junctions;
          for (KVector& point : moved.points) swap_vector(point);
          edge.properties.set(op::junction_points, std::move(moved));
        }
        for (const LLabelId l : edge.labels) {
          swap_vector(graph.label(l).position);
          swap_vector(graph.label(l).size);
        }
      }
      for (const LLabelId l : graph.port(p).labels) {
        swap_vector(graph.label(l).position);
        swap_vector(graph.label(l).size);
      }
    }

    LNode& same = graph.node(n);
    if (same.node_type == NodeType::EXTERNAL_PORT) {
      PropertyMap& map = same.properties;
      const std::optional<PortSide> side = map.get_if_set(ip::external_port_side);
      if (side) map.set(ip::external_port_side, transpose_side(*side));
      // A first or last layer becomes the top or bottom of its layer, and
      // back; the two constraints are set together, layer first.
      const auto constrain = [&map](LayerConstraint layer, InLayerConstraint in_layer) {
        map.set(op::layered_layering_layer_constraint, layer);
        map.set(ip::in_layer_constraint, in_layer);
      };
      // The layer constraint is looked at first, so where both are set it wins and the in-layer
      // one is overwritten. FIRST_SEPARATE becomes NONE with TOP, and the next transposition finds
      // TOP and restores FIRST_SEPARATE. Plain FIRST and LAST are not converted and stay unless
      // TOP or BOTTOM is set.
      const LayerConstraint constraint = map.get(op::layered_layering_layer_constraint);
      if (constraint == LayerConstraint::FIRST_SEPARATE) {
        constrain(LayerConstraint::NONE, InLayerConstraint::TOP);
      } else if (constraint == LayerConstraint::LAST_SEPARATE) {
        constrain(LayerConstraint::NONE, InLayerConstraint::BOTTOM);
      } else {
        const InLayerConstraint in_layer = map.get(ip::in_layer_constraint);
        if (in_layer == InLayerConstraint::TOP) {
          constrain(LayerConstraint::FIRST_SEPARATE, InLayerConstraint::NONE);
        } else if (in_layer == InLayerConstraint::BOTTOM) {
          constrain(LayerConstraint::LAST_SEPARATE, InLayerConstraint::NONE);
        }
      }
    }
    for (const LLabelId l : same.labels) {
      LLabel& label = graph.label(l);
      swap_vector(label.position);
      swap_vector(label.size);
      const std::optional<Placement> own = label.properties.get_if_set(op::node_labels_placement);
      if (own && !own->empty()) label.properties.set(op::node_labels_placement, transpose_placement(*own));
    }
  }

  LayeredGraph& lgraph = graph.graph(id);
  using S = EdgeLabelSideSelection;
  // The three pairs share no value, so at most one of these calls changes the property.
  exchange(lgraph.properties, op::layered_edge_labels_side_selection, S::ALWAYS_UP, S::ALWAYS_DOWN);
  exchange(lgraph.properties, op::layered_edge_labels_side_selection, S::DIRECTION_UP, S::DIRECTION_DOWN);
  exchange(lgraph.properties, op::layered_edge_labels_side_selection, S::SMART_UP, S::SMART_DOWN);
  swap_vector(lgraph.offset);
  swap_vector(lgraph.size);
  transpose_spacing(lgraph.padding);
  Spacing padding = lgraph.properties.get_or_insert(op::node_labels_padding).value_or(Spacing{});
  transpose_spacing(padding);
  lgraph.properties.set(op::node_labels_padding, padding);
}

void process(LGraph& graph, LGraphId id, bool preprocessor) {
  const PropertyMap& map = graph.graph(id).properties;
  const bool rotation = map.get(op::layered_direction_congruency) == DirectionCongruency::ROTATION;
  // Two steps the preprocessor takes in this order and the postprocessor
  // undoes in the other.
  using Step = void (*)(LGraph&, LGraphId);
  // Offsets aside, DOWN with rotation takes (x, y) by mirror_x to (-x, y) and by transpose to (y,
  // -x). Afterwards transpose gives (-x, y) and mirror_x gives (x, y) again; in the first order
  // the point would end up elsewhere.
  const auto in_turn = [&](Step first, Step second) {
    if (!preprocessor) std::swap(first, second);
    first(graph, id);
    second(graph, id);
  };
  switch (map.get(op::direction)) {
    case Direction::LEFT:
      // The two mirrors act on different axes and leave the graph's size and offset alone, so
      // their order does not matter and the same calls serve before and after layout.
      mirror_x(graph, id);
      if (rotation) mirror_y(graph, id);
      break;
    case Direction::DOWN:
      if (rotation) {
        in_turn(mirror_x, transpose);
      } else {
        // A single reflection undoes itself, so preprocessor makes no difference here.
        transpose(graph, id);
      }
      break;
    case Direction::UP:
      // Rotated: transpose, then mirror x; else mirror y, then transpose.
      in_turn(rotation ? transpose : mirror_y, rotation ? mirror_x : transpose);
      break;
    // These graphs already have the direction the layout works in, so nothing is turned.
    case Direction::RIGHT:
    case Direction::UNDEFINED: break;
  }
}

}  // namespace velmar::lyrix::graph_transformer
