// The processors that place external port dummies: the interactive
// positioner before phase 1 and the hierarchical port position processor
// before edge routing.

#include <algorithm>
#include <limits>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace interactive_external_port_positioner {

namespace {

// The zero defaults matter: they are the extent used when the graph has no NORMAL node.
struct Bounds {
  double min_x = 0.0;
  double max_x = 0.0;
  double min_y = 0.0;
  double max_y = 0.0;
};

// The NORMAL nodes' extent with their margins, widened by 10; without a
// NORMAL node the extent is the origin, so the dummies stay near it.
Bounds normal_bounds(const LGraph& graph, const std::vector<LNodeId>& nodes) {
  // Starting from inverted infinities lets the first NORMAL node set all four limits. One node at
  // x 20, 30 wide with margins of 5, gives 15 to 55, and 5 to 65 after widening.
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds b{inf, -inf, inf, -inf};
  bool any = false;
  for (const LNodeId id : nodes) {
    const LNode& node = graph.node(id);
    if (node.node_type != NodeType::NORMAL) continue;
    any = true;
    b.min_x = std::min(b.min_x, node.position.x - node.margin.left);
    b.max_x = std::max(b.max_x, node.position.x + node.size.x + node.margin.right);
    b.min_y = std::min(b.min_y, node.position.y - node.margin.top);
    b.max_y = std::max(b.max_y, node.position.y + node.size.y + node.margin.bottom);
  }
  // Without this reset the infinities would survive the widening and end up as dummy coordinates.
  if (!any) b = Bounds{};
  b.min_x -= 10.0;
  b.min_y -= 10.0;
  b.max_x += 10.0;
  b.max_y += 10.0;
  return b;
}

// The enum value is used directly as an index, so the names must stay in the order of NodeType and
// a new type needs an entry here.
std::string_view node_type_name(NodeType type) {
  constexpr std::string_view names[] = {"NORMAL", "LONG_EDGE", "EXTERNAL_PORT", "NORTH_SOUTH_PORT",
                                        "LABEL", "BREAKING_POINT", "PLACEHOLDER", "NONSHIFTING_PLACEHOLDER"};
  return names[static_cast<std::size_t>(type)];
}

double vertical_centre(const LGraph& graph, LNodeId node) {
  return graph.node(node).position.y + graph.node(node).size.y / 2.0;
}

}  // namespace

// A graph without external ports is left untouched. An error ends the pass at once, and dummies
// handled before it keep their new positions.
LayoutStatus process(LGraph& graph, LGraphId id) {
  if (!graph.graph(id).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS)) {
    return {};
  }
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  const Bounds b = normal_bounds(graph, nodes);
  for (const LNodeId id_node : nodes) {
    LNode& node = graph.node(id_node);
    if (node.node_type == NodeType::NORMAL) continue;
    // Beside NORMAL nodes, which keep their positions, only external port dummies are handled; any
    // other type ends the pass with an error.
    if (node.node_type != NodeType::EXTERNAL_PORT) {
      return LayoutError("The node type " + std::string(node_type_name(node.node_type)) +
                         " is not supported by the InteractiveExternalPortPositioner");
    }
    const LayerConstraint constraint = node.properties.get(op::layered_layering_layer_constraint);
    const std::vector<LEdgeId> edges = graph.node_connected_edges(id_node);
    // A dummy in the last layer goes to the right border and takes its height from the source of
    // its first edge. Without edges its y stays as it was.
    if (constraint == LayerConstraint::LAST_SEPARATE) {
      node.position.x = b.max_x;
      if (!edges.empty()) node.position.y = vertical_centre(graph, graph.edge_source_node(edges.front()));
    } else if (constraint == LayerConstraint::FIRST_SEPARATE) {
      node.position.x = b.min_x;
      if (!edges.empty()) node.position.y = vertical_centre(graph, graph.edge_target_node(edges.front()));
    } else {
      const InLayerConstraint in_layer = node.properties.get(ip::in_layer_constraint);
      // A dummy with neither a separate layer nor a TOP or BOTTOM constraint keeps its position.
      if (in_layer != InLayerConstraint::TOP && in_layer != InLayerConstraint::BOTTOM) continue;
      node.position.y = in_layer == InLayerConstraint::TOP ? b.min_y : b.max_y;
      if (node.ports.empty()) continue;
      const LPort& port = graph.port(node.ports.front());
      // Outgoing edges ask for a minimum and incoming ones for a maximum, so a port with both has
      // no single x. Only the node's first port is examined.
      if (!port.incoming.empty() && !port.outgoing.empty()) {
        return LayoutError("Interactive layout does not support NORTH/SOUTH ports with incoming _and_ outgoing edges.");
      }
      // After the check above at most one of the two loops runs. The value stays empty when the
      // port has no edges, and the dummy then keeps its x.
      std::optional<double> x;
      // The smallest left border counts, margin included: targets at 50 and 80 with left margins
      // of 5 give 45.
      for (const LEdgeId e : port.outgoing) {
        const LNode& target = graph.node(graph.edge_target_node(e));
        const double value = target.position.x - target.margin.left;
        x = x ? std::min(*x, value) : value;
      }
      // The largest right border counts: a source at 20, 30 wide with a right margin of 5, gives
      // 55.
      for (const LEdgeId e : port.incoming) {
        const LNode& source = graph.node(graph.edge_source_node(e));
        const double value = source.position.x + source.size.x + source.margin.right;
        x = x ? std::max(*x, value) : value;
      }
      if (x) graph.node(id_node).position.x = *x + 10.0;
    }
  }
  return {};
}

}  // namespace interactive_external_port_positioner

namespace hierarchical_port_position_processor {

namespace {

void fix_external_port_coordinates(LGraph& graph, LayerId layer, LGraphId id) {
  const LayeredGraph& lgraph = graph.graph(id);
  const PortConstraints constraints = lgraph.properties.get(op::port_constraints);
  if (constraints != PortConstraints::FIXED_RATIO && constraints != PortConstraints::FIXED_POS) return;
  // The ratio refers to the full height including padding, so a size of 180 with padding of 10
  // above and below counts as 200.
  const double height = lgraph.size.y + lgraph.padding.top + lgraph.padding.bottom;
  for (const LNodeId id_node : graph.layer(layer).nodes) {
    LNode& node = graph.node(id_node);
    if (node.node_type != NodeType::EXTERNAL_PORT) continue;
    const PortSide side = node.properties.get(ip::external_port_side);
    // The stored value is used as a height along the left or right border, so dummies on other
    // sides are skipped.
    if (side != PortSide::EAST && side != PortSide::WEST) continue;
    const double ratio = node.properties.get_if_set(ip::port_ratio_or_position).value_or(0.0);
    const double anchor = node.properties.get_or_insert(op::port_anchor).y;
    // Taking off the anchor puts the anchor point, not the top of the dummy, at the wanted height.
    // Ratio 0.5 of 200 with an anchor of 4 gives 96; with FIXED_POS the stored value is used
    // unscaled.
    node.position.y = constraints == PortConstraints::FIXED_RATIO ? ratio * height - anchor : ratio - anchor;
    // The y above is measured with the padding included, so padding and offset are taken off to
    // match the coordinates of the other nodes.
    graph.subtract_graph_padding_and_offset(id_node, false, true);
  }
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  if (layers.empty()) return;
  fix_external_port_coordinates(graph, layers.front(), id);
  // With a single layer front and back are the same, and the size test keeps it from being handled
  // twice.
  if (layers.size() > 1) fix_external_port_coordinates(graph, layers.back(), id);
}

}  // namespace hierarchical_port_position_processor

}  // namespace velmar::lyrix
