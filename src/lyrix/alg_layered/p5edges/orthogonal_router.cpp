/*
 * Sets the x coordinates of the layers from left to right and routes the edges in the gaps between
 * them. One sweep alternates two steps: it places the layer left of the gap at the x reached so
 * far, then has the shared generator route that gap, and the slot count it returns decides how far
 * x moves on. The x after the last gap becomes the graph's width.
 */
#include <optional>
#include <vector>

#include "p5edges/hyper_edge_segment.hpp"
#include "velmar/lyrix/alg_layered/edge_routing.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// A side of a gap is external when no layer lies there, or when its layer
// holds only external port dummies of the west or east side.
bool is_external_side(const LGraph& graph, const std::vector<LNodeId>& nodes) {
  // An empty layer falls through the loop and counts as external.
  for (const LNodeId id : nodes) {
    const LNode& node = graph.node(id);
    if (node.node_type != NodeType::EXTERNAL_PORT) return false;
    const PortSide side = node.properties.get(ip::external_port_side);
    if (side != PortSide::WEST && side != PortSide::EAST) return false;
  }
  return true;
}

// The running x is kept in single precision: each sum is taken in double
// and rounded back.
float advance(float x, double by) { return static_cast<float>(static_cast<double>(x) + by); }

}  // namespace

LayoutStatus route_edges_orthogonal(LGraph& graph, LGraphId id, LayeredRandom& random) {
  const PropertyMap& map = graph.graph(id).properties;
  const double node_node = map.get(op::layered_spacing_node_node_between_layers);
  const double edge_edge = map.get(op::layered_spacing_edge_edge_between_layers);
  const double edge_node = map.get(op::layered_spacing_edge_node_between_layers);
  orthogonal::OrthogonalRoutingGenerator generator(orthogonal::RoutingDirection::WestToEast, edge_edge);

  const std::vector<LayerId> layers = graph.graph(id).layers;
  float x = 0.0F;
  std::optional<LayerId> left_layer;
  std::vector<LNodeId> left_nodes;
  std::int32_t left_index = -1;
  // There is one more gap than layers: before the first, between neighbours and after the last.
  // With no layers the single pass routes nothing and the width stays 0.
  for (std::size_t k = 0; k <= layers.size(); ++k) {
    std::optional<LayerId> right_layer;
    std::vector<LNodeId> right_nodes;
    if (k < layers.size()) {
      right_layer = layers[k];
      right_nodes = graph.layer(layers[k]).nodes;
    }
    if (left_layer) {
      place_nodes_horizontally(graph, *left_layer, static_cast<double>(x));
      x = advance(x, graph.layer(*left_layer).size.x);
    }
    const double start = left_layer ? static_cast<double>(x) + edge_node : static_cast<double>(x);
    const std::int32_t slots = generator.route_edges(graph, left_layer ? &left_nodes : nullptr, left_index,
                                                     right_layer ? &right_nodes : nullptr, start, random);
    const bool left_external = !left_layer || is_external_side(graph, left_nodes);
    const bool right_external = !right_layer || is_external_side(graph, right_nodes);
    const bool external = left_external || right_external;
    if (slots > 0) {
      // The lines span slots - 1 spacings, plus a distance to each layer present: 3 slots with
      // both spacings at 10 between two layers take 20 + 10 + 10 = 40. Next to an external side
      // the gap may stay narrower than node_node.
      double increment = (slots - 1) * edge_edge;
      if (left_layer) increment += edge_node;
      if (right_layer) increment += edge_node;
      if (increment < node_node && !external) increment = node_node;
      x = advance(x, increment);
    } else if (!external) {
      // A gap without slots takes the plain node spacing, or nothing beside an external side.
      x = advance(x, node_node);
    }
    left_layer = right_layer;
    left_nodes = std::move(right_nodes);
    left_index = static_cast<std::int32_t>(k);
  }
  graph.graph(id).size.x = static_cast<double>(x);
  return {};
}

}  // namespace velmar::lyrix
