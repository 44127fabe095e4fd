// LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR: every layer's width and height
// after node placement, the graph's height, and the offset that brings the
// topmost node's margin to the graph's top.

#include <cmath>
#include <limits>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;

namespace layer_size_and_graph_height_calculator {

void process(LGraph& graph, LGraphId id) {
  double top_most = std::numeric_limits<double>::infinity();
  double bottom_most = -std::numeric_limits<double>::infinity();
  bool seen = false;
  for (const LayerId layer_id : graph.graph(id).layers) {
    Layer& layer = graph.layer(layer_id);
    // Reset before the empty check, so a layer without nodes ends up with size zero and has no say
    // in the graph's height.
    layer.size = {0.0, 0.0};
    if (layer.nodes.empty()) continue;
    double width = 0.0;
    for (const LNodeId node_id : layer.nodes) {
      const LNode& node = graph.node(node_id);
      const double candidate = node.size.x + node.margin.left + node.margin.right;
      if (!std::isnan(candidate)) width = std::max(width, candidate);
    }
    // Only the first and last node are read for the vertical extent, so the node list must already
    // run from top to bottom with final y positions.
    const LNode& first = graph.node(layer.nodes.front());
    double top = first.position.y - first.margin.top;
    if (first.node_type == NodeType::EXTERNAL_PORT) {
      // An external port at the top or bottom end also counts the graph's surrounding port
      // spacing, zero when the option yields no value.
      top -= graph.graph(id).properties.get_or_insert(op::spacing_ports_surrounding).value_or(Spacing{}).top;
    }
    const LNode& last = graph.node(layer.nodes.back());
    double bottom = last.position.y + last.size.y + last.margin.bottom;
    if (last.node_type == NodeType::EXTERNAL_PORT) {
      bottom += graph.graph(id).properties.get_or_insert(op::spacing_ports_surrounding).value_or(Spacing{}).bottom;
    }
    graph.layer(layer_id).size = {width, bottom - top};
    if (!std::isnan(top)) top_most = std::min(top_most, top);
    if (!std::isnan(bottom)) bottom_most = std::max(bottom_most, bottom);
    // Set even when top or bottom is NaN; it records only that some layer has nodes.
    seen = true;
  }
  LayeredGraph& lgraph = graph.graph(id);
  if (seen) {
    lgraph.size.y = bottom_most - top_most;
    // Subtracted from the offset already there, not assigned: with top_most -15 and bottom_most 85
    // the height is 100 and offset.y grows by 15.
    lgraph.offset.y -= top_most;
  } else {
    lgraph.size.y = 0.0;
  }
}

}  // namespace layer_size_and_graph_height_calculator

}  // namespace velmar::lyrix
