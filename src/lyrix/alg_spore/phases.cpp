/*
 * Runs the two layouts from import to written positions and holds the tree steps between. Both
 * gather candidate edges from a triangulation of the base centres, pick a spanning tree over them
 * and convert it from points to vertex indices. Compaction does this once and pulls the nodes
 * together; overlap removal repeats it, growing the tree until a round needs no push, a scan finds
 * no overlap or the limit is reached. The model carries the edges and the tree from step to step,
 * so edges must exist before the tree is built, and the tree before it is taken out.
 */
#include <string_view>
#include <utility>

#include "velmar/lyrix/alg_spore/spore_phases.hpp"
#include "velmar/lyrix/algorithms/triangulation.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::spore {

namespace op = option_property;

namespace {

constexpr std::string_view underlying_algorithm = "rer.areruvu.dur.underlyingLayoutAlgorithm";

// Handed back as a status rather than thrown; both layouts test for the property first, before
// they change the graph.
LayoutStatus refuse_underlying_algorithm() {
  return LayoutError(std::string(underlying_algorithm) + " is not supported by this port");
}

// Moves the tree out and leaves the model without one, so that the walk can read the tree while it
// changes the model's vertices. The layouts put it back afterwards.
SporeTree take_tree(SporeGraph& model) {
  if (!model.tree) throw InternalError("tree");
  SporeTree tree = std::move(*model.tree);
  model.tree.reset();
  return tree;
}

}  // namespace

void add_triangulation_edges(SporeGraph& model) {
  std::vector<KVector> points;
  points.reserve(model.vertices.size());
  for (const SporeNode& node : model.vertices) points.push_back(node.base_center);
  JavaHashSet<PointPair> triangulation = delaunay_triangulation(points);
  if (!model.t_edges) {
    model.t_edges = std::move(triangulation);
    return;
  }
  for (const PointPair& pair : triangulation) model.t_edges->insert(pair);
}

PointTree spore_spanning_tree(const SporeImporter& importer, const SporeGraph& model) {
  // The root may be unset, after a fixed choice without a match for instance; vertex 0 then
  // serves. An empty model makes the checked access below throw, so callers need at least one
  // vertex.
  const std::size_t root = model.preferred_root.value_or(0);
  const KVector root_point = model.vertices.at(root).base_center;
  if (!model.t_edges) throw InternalError("tEdges");
  const PairCost cost = [&importer, &model](const PointPair& pair) {
    return spanning_tree_cost(importer, model, pair);
  };
  // Strategies other than the maximum one build the minimum tree.
  return model.tree_construction == TreeConstructionStrategy::MAXIMUM_SPANNING_TREE
             ? build_max_spanning_tree(*model.t_edges, root_point, cost)
             : build_min_spanning_tree(*model.t_edges, root_point, cost);
}

PointMap point_map_of(const std::vector<SporeNode>& nodes) {
  PointMap map;
  map.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) map.insert_or_assign(PointKey::of(nodes[i].base_center), i);
  return map;
}

void convert_point_tree(const PointTree& points, std::size_t point_node, SporeTree& tree, std::size_t spore_node,
                        const PointMap& point_map) {
  // One level of the walk: the node in the point tree, its counterpart in the spore tree, and the
  // next child to visit.
  struct Frame {
    std::size_t point;
    std::size_t spore;
    std::size_t next;
  };
  std::vector<Frame> stack{{point_node, spore_node, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<std::size_t>& children = points.nodes.at(top.point).children;
    if (top.next == children.size()) {
      stack.pop_back();
      continue;
    }
    // Advancing `next` here lets the walk resume at the following child once this subtree is done.
    const std::size_t child = children[top.next++];
    const auto found = point_map.find(PointKey::of(points.nodes.at(child).point));
    if (found == point_map.end()) throw InternalError("no entry found for key");
    const std::size_t added = tree.nodes.size();
    // Read before the push onto the stack below, which may move the frames and leave `top`
    // dangling.
    const std::size_t parent = top.spore;
    tree.nodes.push_back(SporeTreeNode{{}, found->second});
    // Reached by index, since the push just before may have moved the nodes. For a root with
    // children A and B, and C below A, the list becomes root, A, C, B with the indices 0 to 3.
    tree.nodes[parent].children.push_back(added);
    stack.push_back({child, added, 0});
  }
}

void build_spore_tree(const SporeImporter& importer, SporeGraph& model) {
  const PointTree points = spore_spanning_tree(importer, model);
  const PointMap point_map = point_map_of(model.vertices);
  const auto root = point_map.find(PointKey::of(points.nodes.at(points.root).point));
  if (root == point_map.end()) throw InternalError("no entry found for key");
  SporeTree tree;
  // The root goes in first and so gets index 0, which is the default of the tree's `root` and the
  // parent index passed to the conversion.
  tree.nodes.push_back(SporeTreeNode{{}, root->second});
  convert_point_tree(points, points.root, tree, 0, point_map);
  model.tree = std::move(tree);
}

// Base centres stay fixed during the walk, so the difference between a node's `center` and its
// `base_center` is its displacement in this round. A parent is finished before its children are
// taken from the stack, because they read its final place.
void grow_tree_at(const SporeTree& tree, std::size_t start, std::vector<SporeNode>& nodes, bool& overlapped) {
  std::vector<std::size_t> stack{start};
  while (!stack.empty()) {
    const std::size_t current = stack.back();
    stack.pop_back();
    const SporeNode& p = nodes[tree.nodes[current].node];
    const std::vector<std::size_t>& children = tree.nodes[current].children;
    for (const std::size_t child : children) {
      SporeNode& q = nodes[tree.nodes[child].node];
      // Carried along with the parent's whole displacement.
      const KVector carried{p.center.x - p.base_center.x, p.center.y - p.base_center.y};
      q.center.x += carried.x;
      q.center.y += carried.y;
      q.rect.x += carried.x;
      q.rect.y += carried.y;
      // Then pushed out along the line from the parent's base centre.
      const double t = overlap_scale(p.rect, q.rect);
      if (t > 1.0) overlapped = true;
      // The original offset between the base centres is scaled from the parent's new centre. With
      // base centres at 5 and 11, an unmoved parent and boxes 10 wide at equal height, t is 1.67
      // and the child lands at 15, where the boxes touch. A t of 1 keeps the original offset.
      const KVector placed{p.center.x + t * (q.base_center.x - p.base_center.x),
                           p.center.y + t * (q.base_center.y - p.base_center.y)};
      // The rectangle moves by the same step as the centre, so this has to come before `center` is
      // overwritten.
      q.rect.x += placed.x - q.center.x;
      q.rect.y += placed.y - q.center.y;
      q.center = placed;
    }
    // Children in their order: the first is taken from the stack first. A
    // child's work reads only its parent, so this order is the one of a
    // depth-first walk.
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(*child);
  }
}

LayoutStatus spore_compaction_layout(DlkGraph& graph, NodeId parent) {
  if (graph.node(parent).properties.has_property(underlying_algorithm)) return refuse_underlying_algorithm();
  SporeImport imported = import_spore_graph(graph, parent);
  SporeGraph& model = imported.graph;
  // A single child has nothing to move towards; it skips the tree but is still placed, and the
  // parent is still sized.
  if (model.vertices.size() >= 2) {
    add_triangulation_edges(model);
    build_spore_tree(imported.importer, model);
    SporeTree tree = take_tree(model);
    compact_spore_tree(tree, tree.root, tree.root, model.vertices, model.orthogonal_compaction);
    model.tree = std::move(tree);
  }
  apply_spore_positions(imported.importer, graph, model);
  return {};
}

LayoutStatus spore_overlap_layout(DlkGraph& graph, NodeId parent) {
  if (graph.node(parent).properties.has_property(underlying_algorithm)) return refuse_underlying_algorithm();
  {
    PropertyMap& options = graph.node(parent).properties;
    // Written to the parent's properties before the import, which reads them from there; values
    // set earlier are replaced.
    options.set(op::processing_order_root_selection, RootSelection::CENTER_NODE);
    options.set(op::processing_order_spanning_tree_cost_function, SpanningTreeCostFunction::INVERTED_OVERLAP);
    options.set(op::processing_order_tree_construction, TreeConstructionStrategy::MINIMUM_SPANNING_TREE);
  }
  std::int32_t limit = 0;
  {
    const PropertyMap& options = graph.node(parent).properties;
    // A value of another type leaves the limit at 0. No round runs then, yet the children are
    // still imported and written back.
    if (!options.has(op::overlap_removal_max_iterations) || options.get_i32_if_set(op::overlap_removal_max_iterations)) {
      limit = options.get_i32_opt(op::overlap_removal_max_iterations).value_or(0);
    }
  }
  SporeImport imported = import_spore_graph(graph, parent);
  SporeImporter& importer = imported.importer;
  SporeGraph& model = imported.graph;

  // Kept from one iteration to the next, so each scan fills the table that
  // the iterations before have grown.
  JavaHashSet<PointPair> overlaps;
  bool go_on = true;
  for (std::int32_t iteration = 0; iteration < limit && go_on && !model.vertices.empty(); ++iteration) {
    if (graph.node(parent).properties.get(op::overlap_removal_run_scanline)) {
      overlaps.clear();
      spore_scanline_overlaps(model.vertices, overlaps);
      // No overlaps left, so the rectangles stay as the previous round placed them.
      if (overlaps.empty()) break;
      // The overlapping pairs become candidate edges first and the triangulation joins them, so a
      // pair the triangulation does not connect can still enter the tree.
      model.t_edges = std::move(overlaps);
      overlaps = JavaHashSet<PointPair>();
    }
    add_triangulation_edges(model);
    build_spore_tree(importer, model);
    SporeTree tree = take_tree(model);
    // The growth only ever sets this flag, so it must be cleared first for the result to describe
    // this round alone.
    model.overlaps_existed = false;
    grow_tree_at(tree, tree.root, model.vertices, model.overlaps_existed);
    model.tree = std::move(tree);
    // Taken back before the update, which drops the model's edges.
    if (model.t_edges) overlaps = std::move(*model.t_edges);
    // Makes the new rectangle centres the base centres, from which the next scan, triangulation
    // and costs start.
    update_spore_graph(importer, model);
    go_on = model.overlaps_existed;
  }
  apply_spore_positions(importer, graph, model);
  return {};
}

std::unique_ptr<LayoutProvider> make_spore_compaction_provider() {
  return make_function_provider<&spore_compaction_layout>();
}
std::unique_ptr<LayoutProvider> make_spore_overlap_provider() {
  return make_function_provider<&spore_overlap_layout>();
}

}  // namespace velmar::lyrix::spore
