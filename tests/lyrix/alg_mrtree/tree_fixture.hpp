#pragma once

// Tree graphs built by hand for the steps of the tree layout, and the
// steps up to placement run in the provider's order.

#include <string>
#include <utility>
#include <vector>

#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::testing {

struct TreeFixture {
  TreeArena arena;
  TreeGraph graph;

  TreeNodeIndex node(double width = 10, double height = 10, std::string label = {}) {
    const TreeNodeIndex index = arena.add_node(static_cast<std::int32_t>(graph.nodes.size()), std::move(label));
    arena.node(index).size = {width, height};
    graph.nodes.push_back(index);
    return index;
  }
  TreeEdgeIndex edge(TreeNodeIndex source, TreeNodeIndex target) {
    const TreeEdgeIndex index = arena.add_edge(source, target);
    arena.node(source).outgoing_edges.push_back(index);
    arena.node(target).incoming_edges.push_back(index);
    graph.edges.push_back(index);
    return index;
  }
  TreeNode& operator[](TreeNodeIndex index) { return arena.node(index); }
  std::vector<TreeNodeIndex> children(TreeNodeIndex index) const { return tree_children(arena, index); }
  PropertyMap& options() { return graph.properties; }

  // Roots, fan, levels, ordering, neighbours and level heights: what node
  // placement needs.
  void prepare() {
    mrtree_treeify(arena, graph);
    process_roots(arena, graph);
    process_fan(arena, graph);
    process_levels(arena, graph);
    mrtree_order_nodes(arena, graph);
    if (const auto root = tree_root(arena, graph)) process_neighbours(arena, tree_children(arena, *root));
    process_level_heights(arena, graph);
  }
  // Then placement and positions (upper-left corners).
  void place() {
    prepare();
    NodePlacer::process(arena, graph);
    transform_grid_direction(arena, graph);
    NodePositionProcessor::process(arena, graph);
  }
  // Then the bands, bounds and routes.
  void route() {
    place();
    compact_tree(arena, graph);
    LevelBandProcessor::process(arena, graph);
    TreeBoundsProcessor::process(arena, graph);
    restore_removed_edges(arena, graph);
    TreeEdgeRouter::process(arena, graph);
  }
};

}  // namespace velmar::lyrix::testing
