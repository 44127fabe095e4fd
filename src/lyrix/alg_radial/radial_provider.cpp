/*
 * Runs the radial steps in a fixed order on one graph, changed in place: each step starts from the
 * node positions the one before left. The tree is built once and shared, while settings reach the
 * steps through the container's properties.
 */
#include "velmar/lyrix/alg_radial/radial_provider.hpp"

#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

LayoutStatus radial_provider_layout(DlkGraph& graph, NodeId node) {
  namespace op = option_property;
  // The tree is checked before anything changes: a graph that is not a
  // tree is refused with its sizes and positions as they were.
  auto built = RadialTree::build(graph, node);
  if (!built) return std::move(built).error();
  const RadialTree& tree = *built;
  if (!graph.node(node).properties.get(op::omit_node_micro_layout)) run_node_micro_layout(graph, node);

  PropertyMap& options = graph.node(node).properties;
  double radius = options.get(op::radial_radius);
  if (radius == 0.0) radius = graph.max_descendant_diagonal(node);
  // Stored back because placement and level separation read the radius from these properties; a
  // later run then finds the derived value instead of 0.
  options.set(op::radial_radius, radius);

  place_radial_nodes(graph, node, tree);
  remove_radial_overlaps(graph, node, tree);
  if (graph.node(node).properties.get(op::radial_compactor) != RadialCompactionStrategy::NONE) {
    compact_radial(graph, node, tree);
  }
  separate_radial_levels(graph, tree);
  // Must precede the sizing: the turn is about the origin, where placement centred the root, and
  // sizing shifts the children away from it.
  if (graph.node(node).properties.get(op::radial_rotate)) rotate_radial(graph, node, tree);
  radial_calculate_graph_size(graph, node, tree.root());
  radial_route_edges(graph, tree.root());
  if (graph.node(node).properties.get(op::radial_rotation_outgoing_edge_angles)) {
    radial_outgoing_edge_angles(graph, tree.root());
  }
  return {};
}

std::unique_ptr<LayoutProvider> make_radial_provider() { return make_function_provider<&radial_provider_layout>(); }

}  // namespace velmar::lyrix
