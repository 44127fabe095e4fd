/*
 * Finishes one laid-out graph and passes its size on to the node that contains it. The nodes first
 * leave their layers for the layerless list, which the later steps walk. If a minimum size is
 * asked for, the graph grows to it, the content shifts by its alignment and the external port
 * dummies follow the borders. For a nested graph, the dummies' positions and sides are then
 * written to the ports they stand for, and the parent node is resized to the graph's outer size.
 */
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::hierarchical_node_resizer {

namespace op = option_property;
namespace ip = internal_property;

void process(LGraph& graph, LGraphId id) {
  {
    // Layers and nodes are walked over copies, so the loops do not depend on what set_node_layer
    // does to the stored lists.
    const std::vector<LayerId> layers = graph.graph(id).layers;
    for (const LayerId layer : layers) {
      const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
      for (const LNodeId node : nodes) {
        graph.set_node_layer(node, std::nullopt);
        graph.node(node).graph = id;
        graph.graph(id).layerless_nodes.push_back(node);
      }
    }
    graph.graph(id).layers.clear();
  }
  LayeredGraph& record = graph.graph(id);
  const double outer_width = record.size.x + record.padding.left + record.padding.right;
  const double outer_height = record.size.y + record.padding.top + record.padding.bottom;
  double new_width = outer_width;
  double new_height = outer_height;
  const auto constraints = record.properties.get_or_insert(op::node_size_constraints);
  const auto size_options = record.properties.get_or_insert(op::node_size_options);
  const auto alignment = record.properties.get_or_insert(op::content_alignment);
  if (constraints.contains(SizeConstraint::MINIMUM_SIZE)) {
    KVector minimum = record.properties.get_or_insert(op::node_size_minimum);
    if (size_options.contains(SizeOptions::DEFAULT_MINIMUM_SIZE)) {
      // The negated comparison lets NaN take the default too, along with zero and negative values.
      if (!(minimum.x > 0.0)) minimum.x = 20.0;
      if (!(minimum.y > 0.0)) minimum.y = 20.0;
    }
    new_width = std::max(outer_width, minimum.x);
    new_height = std::max(outer_height, minimum.y);
    if (new_width > outer_width) {
      // With an outer width of 100 and a minimum of 140, centring moves the content by 20 and
      // right alignment by 40; with neither, the extra space stays on the right.
      if (alignment.contains(ContentAlignment::H_CENTER)) {
        record.offset.x += (new_width - outer_width) / 2.0;
      } else if (alignment.contains(ContentAlignment::H_RIGHT)) {
        record.offset.x += new_width - outer_width;
      }
    }
    if (new_height > outer_height) {
      if (alignment.contains(ContentAlignment::V_CENTER)) {
        record.offset.y += (new_height - outer_height) / 2.0;
      } else if (alignment.contains(ContentAlignment::V_BOTTOM)) {
        record.offset.y += new_height - outer_height;
      }
    }
  }
  const bool external = record.properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS);
  if ((new_width > outer_width || new_height > outer_height) && external) {
    for (const LNodeId node : record.layerless_nodes) {
      LNode& dummy = graph.node(node);
      if (dummy.node_type != NodeType::EXTERNAL_PORT) continue;
      // Growth moves the east and south borders alone, so dummies on the west and north sides keep
      // their coordinates.
      const PortSide side = dummy.properties.get(ip::external_port_side);
      if (side == PortSide::EAST) dummy.position.x += new_width - outer_width;
      if (side == PortSide::SOUTH) dummy.position.y += new_height - outer_height;
    }
  }
  // The stored size leaves out the padding: an outer width of 140 with 10 on either side is kept
  // as 120.
  record.size = {new_width - record.padding.left - record.padding.right,
                 new_height - record.padding.top - record.padding.bottom};
  if (!record.parent_node) return;
  const LNodeId parent = *record.parent_node;
  const std::vector<LNodeId> nodes = record.layerless_nodes;
  for (const LNodeId node : nodes) {
    const std::optional<Origin>& origin = graph.node(node).origin;
    if (!origin) continue;
    const LPortId* port = std::get_if<LPortId>(&*origin);
    // Nodes whose origin is not a layered port are skipped, which leaves the dummies that stand
    // for a port of the parent node.
    if (port == nullptr) continue;
    const KVector position = graph.external_port_position(id, node, graph.port(*port).size.x, graph.port(*port).size.y);
    graph.port(*port).position = position;
    graph.set_port_side(*port, graph.node(node).properties.get(ip::external_port_side));
  }
  const LayeredGraph& after = graph.graph(id);
  const bool has_external = after.properties.get_if_set(ip::graph_properties)
                                .value_or(EnumSet<GraphProperties>{})
                                .contains(GraphProperties::EXTERNAL_PORTS);
  const double width = after.size.x + after.padding.left + after.padding.right;
  const double height = after.size.y + after.padding.top + after.padding.bottom;
  if (has_external) {
    // The positions just written have to hold from here on, so the parent gets fixed ports, and
    // the graph around it is flagged to match.
    graph.node(parent).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
    PropertyMap& holder = graph.graph(graph.graph_of_node(parent)).properties;
    auto flags = holder.get_or_insert(ip::graph_properties);
    flags.insert(GraphProperties::NON_FREE_PORTS);
    holder.set(ip::graph_properties, flags);
  }
  graph.resize_node(parent, width, height, !has_external, true);
}

}  // namespace velmar::lyrix::hierarchical_node_resizer
