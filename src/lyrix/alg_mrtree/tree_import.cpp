/*
 * Carries data between the input graph and the tree arena. The import turns the children of a node
 * into tree nodes and the edges among them into tree edges, remembering where each came from in
 * origin. After the layout, apply_tree_layout follows these origins back to write positions,
 * properties and edge sections, and sizes the parent to fit. Records without an origin are not
 * written back.
 */
#include <unordered_map>

#include "tree_support.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

ImportedTree import_tree_graph(const DlkGraph& graph, NodeId node) {
  ImportedTree imported;
  TreeArena& arena = imported.arena;
  TreeGraph& tree = imported.graph;
  copy_properties(tree.properties, graph.node(node).properties);
  tree.origin = node;

  const std::vector<NodeId>& children = graph.node(node).children;
  arena.nodes.reserve(children.size() + 1);
  tree.nodes.reserve(children.size());
  std::unordered_map<std::uint32_t, TreeNodeIndex> tree_node_of;
  tree_node_of.reserve(children.size());
  // Nodes come first in a loop of their own, because an edge may lead to a child further down the
  // list.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const DlkNode& child = graph.node(children[i]);
    std::string label = child.labels.empty() ? std::string() : graph.label(child.labels.front()).text;
    const TreeNodeIndex index = arena.add_node(static_cast<std::int32_t>(i), std::move(label));
    TreeNode& record = arena.node(index);
    copy_properties(record.properties, child.properties);
    record.origin = children[i];
    // The centre, whereas apply_tree_layout expects the upper-left corner that
    // NodePositionProcessor leaves behind.
    record.position = {child.x + child.width / 2.0, child.y + child.height / 2.0};
    // A NaN size fails the comparison and becomes 1 as well.
    record.size = {child.width > 1.0 ? child.width : 1.0, child.height > 1.0 ? child.height : 1.0};
    tree.nodes.push_back(index);
    tree_node_of.emplace(children[i].value, index);
  }

  for (const NodeId child : children) {
    const TreeNodeIndex source = tree_node_of.at(child.value);
    for (const EdgeId edge_id : graph.all_outgoing_edges(child)) {
      const DlkEdge& edge = graph.edge(edge_id);
      // Across hierarchy levels, a self loop, or no target to lead to.
      if (graph.edge_crosses_hierarchy(edge_id) || is_self_loop(graph, edge_id) || edge.targets.empty()) continue;
      // Just the first target of an edge is followed. If it is not among the children, the edge is
      // left out.
      const auto target = tree_node_of.find(graph.end_node(edge.targets.front()).value);
      if (target == tree_node_of.end()) continue;
      const TreeEdgeIndex index = arena.add_edge(source, target->second);
      TreeEdge& record = arena.edge(index);
      record.origin = edge_id;
      copy_properties(record.properties, edge.properties);
      // Edges are appended in input order, which thereby becomes the first order of the children.
      arena.node(source).outgoing_edges.push_back(index);
      arena.node(target->second).incoming_edges.push_back(index);
      tree.edges.push_back(index);
    }
  }
  return imported;
}

void apply_tree_layout(const TreeArena& arena, const TreeGraph& tree, DlkGraph& graph) {
  namespace op = option_property;
  if (!tree.origin) throw InternalError("t-graph without origin");
  const NodeId origin = *tree.origin;

  // The box the nodes take: upper-left corners and their far corners.
  KVector lowest{2147483647.0, 2147483647.0};
  KVector highest{-2147483648.0, -2147483648.0};
  for (const TreeNodeIndex index : tree.nodes) {
    const TreeNode& node = arena.node(index);
    mrtree_detail::extend_box(lowest, highest, node);
  }
  const Spacing padding = graph.node(origin).properties.get_or_insert(op::padding_mrtree).value_or(Spacing{});

  for (const TreeNodeIndex index : tree.nodes) {
    const TreeNode& node = arena.node(index);
    // Nodes without an origin have already counted towards the box above; they just have nothing
    // to write to.
    if (!node.origin) continue;
    DlkNode& target = graph.node(*node.origin);
    target.x = node.position.x;
    target.y = node.position.y;
    const PropertyMap copy = node.properties;
    copy_properties(target.properties, copy);
  }

  const bool keep_sections = tree.properties.get(op::mrtree_edge_routing_mode) == EdgeRoutingMode::NONE;
  // Guards against an edge listed more than once in the graph, so that its section is built a
  // single time.
  std::vector<char> written(arena.edges.size(), 0);
  for (const TreeEdgeIndex index : tree.edges) {
    if (written[index]) continue;
    written[index] = 1;
    const TreeEdge& edge = arena.edge(index);
    // Nothing routed, or too little to make a section of: the input's
    // sections stay.
    if (!edge.origin || keep_sections || edge.bend_points.size() < 2) continue;
    // Fetched before the list is cleared. The edge keeps this one section, which then takes the
    // whole chain of bend points.
    const EdgeSectionId section = graph.first_edge_section(*edge.origin, true);
    EdgeSectionList& sections = graph.edge(*edge.origin).sections;
    sections.clear();
    sections.push_back(section);
    apply_vector_chain(graph, edge.bend_points, section);
  }

  // The box plus padding: nodes spanning 0 to 100 with 12 on either side give a width of 124, and
  // the child area set below is 100 again.
  const double width = (highest.x - lowest.x) + padding.left + padding.right;
  const double height = (highest.y - lowest.y) + padding.top + padding.bottom;
  PropertyMap& options = graph.node(origin).properties;
  if (!options.get(op::node_size_fixed_graph_size)) resize_node(graph, origin, width, height, false, false);
  PropertyMap& after = graph.node(origin).properties;
  // Set even when the node has a fixed size and was not resized, so it describes the space the
  // children take.
  after.set(op::child_area_width, width - (padding.left + padding.right));
  after.set(op::child_area_height, height - (padding.top + padding.bottom));
}

}  // namespace velmar::lyrix
