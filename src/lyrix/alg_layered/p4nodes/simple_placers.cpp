// The SIMPLE and INTERACTIVE placers and the horizontal placement of one
// layer's nodes.

#include <cmath>
#include <limits>

#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "vertical_spacings.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

// Works in two passes: the first stores each layer's summed height and finds the tallest, the
// second stacks the nodes from half of what the layer lacks to that height, so the layers are
// centred on each other. With heights 100 and 60, the second layer starts at y 20.
LayoutStatus place_nodes_simple(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  const VerticalSpacings spacing(graph, id);
  double max_height = 0.0;
  for (const LayerId layer : layers) {
    double height = 0.0;
    const std::vector<LNodeId>& nodes = graph.layer(layer).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const LNode& node = graph.node(nodes[i]);
      // A gap belongs between two neighbours, so the first node has none. The second pass must add
      // the same terms as this one, or the stack would no longer fill the height it was centred
      // by.
      if (i > 0) height += spacing(nodes[i], nodes[i - 1]);
      height += node.margin.top + node.size.y + node.margin.bottom;
    }
    graph.layer(layer).size.y = height;
    // A NaN height stays out of the maximum, so the other layers are still centred against a real
    // number.
    if (!std::isnan(height)) max_height = std::max(max_height, height);
  }
  for (const LayerId layer : layers) {
    double position = (max_height - graph.layer(layer).size.y) * 0.5;
    const std::vector<LNodeId>& nodes = graph.layer(layer).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      LNode& node = graph.node(nodes[i]);
      if (i > 0) position += spacing(nodes[i], nodes[i - 1]);
      position += node.margin.top;
      // The position is the node's top edge without its margin, hence the top margin is added
      // before and the size and bottom margin after.
      node.position.y = position;
      position += node.size.y + node.margin.bottom;
    }
  }
  return {};
}

// Keeps the y the nodes already have and walks each layer in its stored order, moving a node down
// just far enough to clear its predecessor.
LayoutStatus place_nodes_interactive(LGraph& graph, LGraphId id) {
  const PropertyMap& options = graph.graph(id).properties;
  // The graph's own value of the option the pair selects, else its default.
  const auto spacing = [&options](NodeType a, NodeType b) {
    // Reads the graph's options alone; individual spacings of nodes play no part here, unlike in
    // get_vertical_spacing.
    return options.get_opt(vertical_spacing_option(a, b)).value_or(0.0);
  };
  for (const LayerId layer : graph.graph(id).layers) {
    // Minus infinity lets a first node of type NORMAL keep whatever y it has, even a negative one.
    double min_valid_y = -std::numeric_limits<double>::infinity();
    NodeType previous = NodeType::NORMAL;
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId id_of_node : nodes) {
      LNode& node = graph.node(id_of_node);
      const NodeType type = node.node_type;
      const double gap = spacing(type, previous);
      if (type != NodeType::NORMAL) {
        if (const auto original = node.properties.get_if_set(ip::original_dummy_node_position)) {
          node.position.y = *original;
        } else {
          // Without a recorded position the node goes right below its predecessor. The bound is
          // raised to 0 first, as it may still be minus infinity at the top of a layer.
          min_valid_y = std::max(min_valid_y, 0.0);
          node.position.y = min_valid_y + gap;
        }
      }
      // Holds for recorded positions too. If the predecessor ends at 50, with gap 10 and top
      // margin 5, a node at 40 moves to 65 and one at 80 stays.
      if (node.position.y < min_valid_y + gap + node.margin.top) {
        node.position.y = min_valid_y + gap + node.margin.top;
      }
      // The gap is left out, since it depends on the type of the node that follows.
      min_valid_y = node.position.y + node.size.y + node.margin.bottom;
      previous = type;
    }
  }
  return {};
}

// The layer's records lie scattered: both walks ask for them a few nodes
// ahead, the first for the node records, then, once a record is at hand,
// for its properties and port list, and the second for the ports.
void place_nodes_horizontally(LGraph& graph, LayerId layer, double x0) {
  // Both distances affect speed only; the positions come out the same with other values.
  constexpr std::size_t record_distance = 8;
  constexpr std::size_t ports_distance = 4;
  const std::vector<LNodeId>& nodes = graph.layer(layer).nodes;
  const auto record_ahead = [&](std::size_t i) {
    if (i >= nodes.size()) return;
    const LNode& node = graph.node(nodes[i]);
    __builtin_prefetch(&node.size);
    __builtin_prefetch(&node.properties);
    __builtin_prefetch(&node.margin.right);
  };
  double max_left = 0.0;
  double max_right = 0.0;
  // The loop below asks from index 8 onwards, so the first eight records are requested here.
  // Indexes past the end of a short layer are ignored.
  for (std::size_t i = 0; i < record_distance; ++i) record_ahead(i);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    record_ahead(i + record_distance);
    const LNode& node = graph.node(nodes[i]);
    node.properties.prefetch();
    if (!node.ports.empty()) __builtin_prefetch(node.ports.data());
    max_left = std::max(max_left, node.margin.left);
    max_right = std::max(max_right, node.margin.right);
  }
  const auto ports_ahead = [&](std::size_t i) {
    if (i >= nodes.size()) return;
    for (const LPortId port : graph.node(nodes[i]).ports) {
      const LPort& record = graph.port(port);
      __builtin_prefetch(&record.outgoing);
      __builtin_prefetch(&record.incoming);
    }
  };
  for (std::size_t i = 0; i < ports_distance; ++i) ports_ahead(i);
  // The layer's width must be set before this call; it is read here, not computed.
  const double width = graph.layer(layer).size.x;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ports_ahead(i + ports_distance);
    LNode& node = graph.node(nodes[i]);
    // The share of the free width that goes to the left of the node: 0 is flush left, 1 flush
    // right.
    double ratio = 0.5;
    switch (node.properties.get(op::alignment)) {
      case Alignment::LEFT: ratio = 0.0; break;
      case Alignment::RIGHT: ratio = 1.0; break;
      case Alignment::CENTER: ratio = 0.5; break;
      // With no fixed side, the ports decide. Ports are counted, not edges, and one with both
      // directions counts twice: one incoming and three outgoing give 0.75, a shift to the right.
      default: {
        std::size_t in = 0;
        std::size_t out = 0;
        for (const LPortId port : node.ports) {
          if (!graph.port(port).incoming.empty()) ++in;
          if (!graph.port(port).outgoing.empty()) ++out;
        }
        ratio = in + out == 0 ? 0.5 : static_cast<double>(out) / static_cast<double>(in + out);
        break;
      }
    }
    double x = (width - node.size.x) * ratio;
    // Blends in the layer's largest margin, from nothing at the centre to all of it at either
    // side, so flush nodes share one edge. Width 100, node 40, ratio 0.75 and right margin 10 give
    // 45 - 5 = 40.
    if (ratio > 0.5) {
      x -= max_right * 2.0 * (ratio - 0.5);
    } else if (ratio < 0.5) {
      x += max_left * 2.0 * (0.5 - ratio);
    }
    if (x < node.margin.left) x = node.margin.left;
    // Comes last, so the right margin wins when node and margins exceed the width; x may then fall
    // below the left margin.
    if (x > width - node.margin.right - node.size.x) x = width - node.margin.right - node.size.x;
    node.position.x = x0 + x;
  }
}

LayoutStatus place_nodes(NodePlacementStrategy strategy, LGraph& graph, LGraphId id) {
  switch (strategy) {
    case NodePlacementStrategy::SIMPLE: return place_nodes_simple(graph, id);
    case NodePlacementStrategy::INTERACTIVE: return place_nodes_interactive(graph, id);
    case NodePlacementStrategy::LINEAR_SEGMENTS: return place_nodes_linear_segments(graph, id);
    case NodePlacementStrategy::BRANDES_KOEPF: return place_nodes_brandes_koepf(graph, id);
    case NodePlacementStrategy::NETWORK_SIMPLEX: return place_nodes_network_simplex(graph, id);
  }
  // Reached when the value matches none of the cases.
  return place_nodes_brandes_koepf(graph, id);
}

}  // namespace velmar::lyrix
