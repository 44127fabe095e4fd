/*
 * Applies a drawing stored in options: positions, minimum sizes and bend points are written onto
 * the children of one node and onto their labels, ports and edges, and the node is then sized
 * around them. Along the way one running extent, starting at (0, 0), collects the farthest right
 * and bottom reach. Junction points are computed once the edges are routed, and the final size
 * needs the complete extent, so the order of the passes matters.
 */
#include <vector>

#include "number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix {
namespace {

// Only ever grows the extent, so a reach left of or above the origin changes nothing: (40, 60)
// extended by (50, -5) becomes (50, 60).
void extend(KVector& extent, double x, double y) {
  extent.x = order::max_keep(extent.x, x);
  extent.y = order::max_keep(extent.y, y);
}

void extend(KVector& extent, KVector other) { extend(extent, other.x, other.y); }

// Positions a label from its stored position, when it has one.
void place_label(DlkGraph& graph, LabelId id) {
  DlkLabel& label = graph.label(id);
  if (const auto position = label.properties.get_if_set(option_property::position)) {
    label.x = position->x;
    label.y = position->y;
  }
}

// Whether the nodes of the first source and the first target share a
// parent (or both have none).
bool in_one_level(const DlkGraph& graph, EdgeId id) {
  // Only the first source and the first target decide; an edge lacking either end counts as not in
  // one level.
  const DlkEdge& edge = graph.edge(id);
  if (edge.sources.empty() || edge.targets.empty()) return false;
  return graph.node(graph.end_node(edge.sources.front())).parent ==
         graph.node(graph.end_node(edge.targets.front())).parent;
}

// Routes one edge from its stored bend points, places its labels and returns how far bend points
// and labels reach. An edge between levels returns (0, 0), which leaves the caller's running
// extent as it was. Start and end points of a section are not measured.
common::Result<KVector, LayoutError> fixed_process_edge(DlkGraph& graph, EdgeId id) {
  const bool same_level = in_one_level(graph, id);
  {
    const auto chain = graph.edge(id).properties.get_if_set(option_property::bend_points);
    // A route needs at least a start and an end; with fewer than two points the edge keeps the
    // sections it already has.
    if (chain && chain->points.size() >= 2) {
      const DlkEdge& edge = graph.edge(id);
      if (edge.sections.size() > 1) return LayoutError("FixedLayoutProvider: edge with multiple sections");
      const EdgeSectionId section = edge.sections.empty() ? graph.create_edge_section(id) : edge.sections.front();
      apply_vector_chain(graph, chain->points, section);
    }
  }
  KVector extent;
  if (same_level) {
    for (const EdgeSectionId section : graph.edge(id).sections) {
      for (const KVector& point : graph.section(section).bend_points) extend(extent, point);
    }
  }
  const std::vector<LabelId> labels = graph.edge(id).labels;
  for (const LabelId label_id : labels) {
    place_label(graph, label_id);
    if (same_level) {
      const DlkLabel& label = graph.label(label_id);
      extend(extent, label.x + label.width, label.y + label.height);
    }
  }
  return extent;
}

// The node of an edge's first source, if any.
std::optional<NodeId> first_source_node(const DlkGraph& graph, EdgeId id) {
  const DlkEdge& edge = graph.edge(id);
  if (edge.sources.empty()) return std::nullopt;
  return graph.end_node(edge.sources.front());
}

}  // namespace

LayoutStatus fixed_provider_layout(DlkGraph& graph, NodeId node) {
  const EdgeRouting routing = graph.node(node).properties.get(option_property::edge_routing_fixed);
  const std::vector<NodeId> children = graph.node(node).children;
  KVector extent;

  for (const NodeId child : children) {
    // Without a stored position the child keeps both its place and its size, because the minimum
    // size is applied only inside this branch.
    if (const auto position = graph.node(child).properties.get_if_set(option_property::position)) {
      DlkNode& record = graph.node(child);
      record.x = position->x;
      record.y = position->y;
      const auto constraints = record.properties.get_or_insert(option_property::node_size_constraints);
      if (constraints.contains(SizeConstraint::MINIMUM_SIZE)) {
        const KVector minimum = record.properties.get_or_insert(option_property::node_size_minimum);
        // Both figures must be positive: a minimum of 80 by 0 leaves the size alone.
        if (minimum.x > 0.0 && minimum.y > 0.0) resize_node(graph, child, minimum.x, minimum.y, true, true);
      }
    }
    // Read after the resize, so that the extent covers the child's new size.
    const KVector offset{graph.node(child).x, graph.node(child).y};
    extend(extent, offset.x + graph.node(child).width, offset.y + graph.node(child).height);

    const std::vector<LabelId> labels = graph.node(child).labels;
    for (const LabelId label_id : labels) {
      place_label(graph, label_id);
      const DlkLabel& label = graph.label(label_id);
      extend(extent, offset.x + label.x + label.width, offset.y + label.y + label.height);
    }

    const std::vector<PortId> ports = graph.node(child).ports;
    for (const PortId port_id : ports) {
      DlkPort& port = graph.port(port_id);
      if (const auto position = port.properties.get_if_set(option_property::position)) {
        port.x = position->x;
        port.y = position->y;
      }
      // Offsets add up from node to port to label: a child at x 100, its port at 30 and a port
      // label at 5 with width 20 reach 155.
      const KVector port_offset{offset.x + port.x, offset.y + port.y};
      extend(extent, port_offset.x + port.width, port_offset.y + port.height);
      const std::vector<LabelId> port_labels = port.labels;
      for (const LabelId label_id : port_labels) {
        place_label(graph, label_id);
        const DlkLabel& label = graph.label(label_id);
        extend(extent, port_offset.x + label.x + label.width, port_offset.y + label.y + label.height);
      }
    }

    for (const EdgeId edge : graph.all_outgoing_edges(child)) {
      auto edge_extent = fixed_process_edge(graph, edge);
      // A failed edge ends the whole layout; what was placed before it stays in the graph.
      if (!edge_extent) return std::move(edge_extent).error();
      extend(extent, *edge_extent);
    }
    for (const EdgeId edge : graph.all_incoming_edges(child)) {
      const std::optional<NodeId> source = first_source_node(graph, edge);
      // An edge whose first source is also a child of this node belongs to that child's outgoing
      // pass. Only edges from elsewhere, or without a source, are left to process here.
      if (source && graph.node(*source).parent == node) continue;
      auto edge_extent = fixed_process_edge(graph, edge);
      if (!edge_extent) return std::move(edge_extent).error();
      extend(extent, *edge_extent);
    }
  }

  if (routing == EdgeRouting::ORTHOGONAL) {
    for (const NodeId child : children) {
      for (const EdgeId edge : graph.all_outgoing_edges(child)) {
        // Junction points need exactly one section; other edges keep theirs.
        if (graph.edge(edge).sections.size() != 1) continue;
        KVectorChain junctions = edge_junction_points(graph, edge);
        if (junctions.points.empty()) {
          // Removing the option keeps junction points of an earlier run from lingering on the
          // edge.
          graph.edge(edge).properties.remove(option_property::junction_points);
        } else {
          graph.edge(edge).properties.set(option_property::junction_points, std::move(junctions));
        }
      }
    }
  }

  PropertyMap& options = graph.node(node).properties;
  if (!options.get(option_property::node_size_fixed_graph_size)) {
    // The extent counts from the node's origin and padding is added on both sides: a lone child at
    // (10, 20) sized 30 by 40 gives (40, 60), and with padding 5 all round the node becomes 50 by
    // 70.
    const Spacing padding = *options.get_or_insert(option_property::padding_fixed);
    resize_node(graph, node, padding.left + extent.x + padding.right, extent.y + padding.top + padding.bottom, true,
                true);
  }
  return {};
}

}  // namespace velmar::lyrix
