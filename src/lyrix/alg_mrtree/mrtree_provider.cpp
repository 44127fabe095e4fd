/*
 * Lays out the children of one graph node as trees: it imports them into an arena, splits the
 * result into components, runs the phases on them one after another, packs them and writes the
 * result back to the graph. The phases share the arena and hand results on through fields of its
 * nodes, so their order matters.
 */
#include "velmar/lyrix/alg_mrtree/mrtree_provider.hpp"

#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

void layout_tree_component(TreeArena& arena, TreeGraph& component) {
  mrtree_treeify(arena, component);
  process_roots(arena, component);
  process_fan(arena, component);
  process_levels(arena, component);
  mrtree_order_nodes(arena, component);
  if (const std::optional<TreeNodeIndex> root = tree_root(arena, component)) {
    process_neighbours(arena, tree_children(arena, *root));
  }
  process_level_heights(arena, component);
  NodePlacer::process(arena, component);
  transform_grid_direction(arena, component);
  // Overwrites position from grid_x and grid_y, so work on the grid coordinates has to be finished
  // by here.
  NodePositionProcessor::process(arena, component);
  compact_tree(arena, component);
  LevelBandProcessor::process(arena, component);
  TreeBoundsProcessor::process(arena, component);
  restore_removed_edges(arena, component);
  TreeEdgeRouter::process(arena, component);
}

LayoutStatus mrtree_provider_layout(DlkGraph& graph, NodeId node) {
  if (graph.node(node).children.empty()) return {};
  // Runs before the import, because the import copies the children's positions and sizes into the
  // arena.
  if (!graph.node(node).properties.get(option_property::omit_node_micro_layout)) run_node_micro_layout(graph, node);
  ImportedTree imported = import_tree_graph(graph, node);
  TreeArena& arena = imported.arena;
  std::vector<TreeGraph> components = split_components(arena, std::move(imported.graph));
  for (TreeGraph& component : components) layout_tree_component(arena, component);
  const TreeGraph packed = pack_components(arena, std::move(components));
  apply_tree_layout(arena, packed, graph);
  return {};
}

std::unique_ptr<LayoutProvider> make_mrtree_provider() { return make_function_provider<&mrtree_provider_layout>(); }

}  // namespace velmar::lyrix
