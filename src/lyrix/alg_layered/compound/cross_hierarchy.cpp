/*
 * Answers where graphs, segments and points lie in the nesting. HierarchyDepths is filled once
 * from the parent links and then serves the segment order, which compares depths below a reference
 * graph. The reference graph search and the coordinate change follow the parent links in the graph
 * directly, with a step limit that turns a cycle into an InternalError. The depths are a snapshot,
 * so they hold only while the nesting stays unchanged.
 */
#include "compound/compound.hpp"

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::compound {

namespace {

constexpr const char* kNotAncestor = "graph is not an ancestor in the hierarchy";

// Zero steps return the graph itself; running out of parents early is an error.
LGraphId walk_up(const HierarchyDepths& depths, LGraphId graph, std::uint32_t steps) {
  for (std::uint32_t i = 0; i < steps; ++i) {
    const auto parent = depths.parent_graph(graph);
    if (!parent) throw InternalError(kNotAncestor);
    graph = *parent;
  }
  return graph;
}

// A dummy whose origin is a port yields that port. Any other end, including a dummy with another
// kind of origin, is returned as it is.
LPortId actual_end(const LGraph& graph, std::optional<LPortId> end) {
  if (!end) throw InternalError("cross-hierarchy segment without end port");
  const auto owner = graph.port(*end).node;
  if (!owner) throw InternalError("cross-hierarchy segment port without node");
  const LNode& node = graph.node(*owner);
  if (node.node_type == NodeType::EXTERNAL_PORT && node.origin) {
    if (const LPortId* represented = std::get_if<LPortId>(&*node.origin)) return *represented;
  }
  return *end;
}

}  // namespace

HierarchyDepths::HierarchyDepths(const LGraph& graph)
    : depth_(graph.graph_count(), 0), parent_graph_(graph.graph_count()) {
  const std::size_t count = graph.graph_count();
  // All parent links are filled in first, since the depth pass below follows them in any order.
  for (std::uint32_t g = 0; g < count; ++g) {
    if (const auto parent = graph.graph(LGraphId(g)).parent_node) parent_graph_[g] = graph.graph_of_node(*parent);
  }
  // Each graph's depth from the first graph up its chain whose depth is
  // known; a chain longer than the store is a cycle.
  std::vector<char> known(count, 0);
  std::vector<std::uint32_t> chain;
  // If graph 0 lies in 1 and 1 lies in the root 2, the chain is 0, 1, 2. Read backwards from depth
  // 0, it gives 2 depth 0, 1 depth 1 and 0 depth 2. Graphs 1 and 2 are then known and skipped, so
  // each graph's depth is set once.
  for (std::uint32_t g = 0; g < count; ++g) {
    if (known[g]) continue;
    chain.clear();
    std::uint32_t current = g;
    while (!known[current]) {
      chain.push_back(current);
      if (chain.size() > count) throw InternalError("nested graphs form a cycle");
      const auto parent = parent_graph_[current];
      if (!parent) break;
      current = parent->value;
    }
    // A chain that ends at a graph without parent starts at that root.
    std::uint32_t depth = known[current] ? depth_[current] + 1 : 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      depth_[*it] = depth++;
      known[*it] = 1;
    }
  }
}

std::uint32_t HierarchyDepths::depth_below(LGraphId graph, LGraphId reference) const {
  const std::uint32_t own = depth(graph);
  const std::uint32_t above = depth(reference);
  // The depth test comes first because the subtraction is unsigned and would wrap for a graph
  // above the reference.
  if (own < above || walk_up(*this, graph, own - above) != reference) throw InternalError(kNotAncestor);
  return own - above;
}

// Makes the same climb as depth_below but answers false instead of throwing; a graph counts as
// lying below itself.
bool HierarchyDepths::lies_below(LGraphId graph, LGraphId ancestor) const {
  const std::uint32_t own = depth(graph);
  const std::uint32_t above = depth(ancestor);
  if (own < above) return false;
  for (std::uint32_t i = 0; i < own - above; ++i) {
    const auto parent = parent_graph(graph);
    if (!parent) return false;
    graph = *parent;
  }
  return graph == ancestor;
}

int compare_segments(const HierarchyDepths& depths, const CrossHierarchyEdge& a, const CrossHierarchyEdge& b,
                     LGraphId reference) {
  // A mixed pair is settled by type alone, so depths are looked up only for segments of the same
  // type. An edge that climbs from depth 2 and descends again sorts as OUTPUT 2, OUTPUT 1, INPUT
  // 1, INPUT 2, which is the route from source to target.
  if (a.port_type == PortType::OUTPUT && b.port_type == PortType::INPUT) return -1;
  if (a.port_type == PortType::INPUT && b.port_type == PortType::OUTPUT) return 1;
  const std::uint32_t da = depths.depth_below(a.graph, reference);
  const std::uint32_t db = depths.depth_below(b.graph, reference);
  // Compares instead of subtracting, since the depths are unsigned.
  const auto order = [](std::uint32_t x, std::uint32_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  return a.port_type == PortType::OUTPUT ? order(db, da) : order(da, db);
}

std::vector<CrossHierarchyEdge> sorted_segments(const HierarchyDepths& depths,
                                                const std::vector<CrossHierarchyEdge>& segments, LGraphId reference) {
  std::vector<CrossHierarchyEdge> sorted = segments;
  java_sort(sorted, [&](const CrossHierarchyEdge& a, const CrossHierarchyEdge& b) {
    return compare_segments(depths, a, b, reference);
  });
  return sorted;
}

LPortId actual_source(const LGraph& graph, const CrossHierarchyEdge& segment) {
  return actual_end(graph, graph.edge(segment.edge).source);
}

LPortId actual_target(const LGraph& graph, const CrossHierarchyEdge& segment) {
  return actual_end(graph, graph.edge(segment.edge).target);
}

// Climbs from the target's graph and looks for the source node among the parent nodes. If it is
// met, the target lies inside it and the source's nested graph is the answer, however deep the
// target sits.
LGraphId reference_graph(const LGraph& graph, LPortId source, LPortId target) {
  const auto source_node = graph.port(source).node;
  const auto target_node = graph.port(target).node;
  if (!source_node || !target_node) throw InternalError("cross-hierarchy end port without node");
  LGraphId current = graph.graph_of_node(*target_node);
  for (std::size_t steps = 0;; ++steps) {
    if (steps > graph.graph_count()) throw InternalError("nested graphs form a cycle");
    const auto parent = graph.graph(current).parent_node;
    if (!parent) break;
    if (*parent == *source_node) {
      const auto nested = graph.node(*source_node).nested_graph;
      if (!nested) throw InternalError("target inside a source node without nested graph");
      return *nested;
    }
    current = graph.graph_of_node(*parent);
  }
  // The top was reached without meeting the source node, so the edge runs beside or out of it; an
  // edge from a node to itself also ends here.
  return graph.graph_of_node(*source_node);
}

// Goes up from the first graph to the outermost one, adding each level's shift, then subtracts the
// shifts on the chain of the second. Both graphs must share the same outermost graph, or the
// result mixes two frames.
KVector change_coord_system(const LGraph& graph, KVector point, LGraphId from, LGraphId to) {
  if (from == to) return point;
  const std::size_t bound = graph.graph_count();
  LGraphId current = from;
  for (std::size_t steps = 0;; ++steps) {
    if (steps > bound) throw InternalError("nested graphs form a cycle");
    const LayeredGraph& level = graph.graph(current);
    // With offset (5, 5), left and top padding 10 and the parent node at (100, 50), the point (1,
    // 2) becomes (116, 67) in the parent graph's frame.
    point.x += level.offset.x;
    point.y += level.offset.y;
    // The outermost graph adds its offset but no padding or node position, as it has no parent
    // node.
    if (!level.parent_node) break;
    point.x += level.padding.left;
    point.y += level.padding.top;
    const KVector position = graph.node(*level.parent_node).position;
    point.x += position.x;
    point.y += position.y;
    current = graph.graph_of_node(*level.parent_node);
  }
  current = to;
  // Mirrors the loop above term by term, so shifts of levels common to both chains cancel out. The
  // order of subtraction does not matter, because every step is a plain translation.
  for (std::size_t steps = 0;; ++steps) {
    if (steps > bound) throw InternalError("nested graphs form a cycle");
    const LayeredGraph& level = graph.graph(current);
    point.x -= level.offset.x;
    point.y -= level.offset.y;
    if (!level.parent_node) break;
    point.x -= level.padding.left;
    point.y -= level.padding.top;
    const KVector position = graph.node(*level.parent_node).position;
    point.x -= position.x;
    point.y -= position.y;
    current = graph.graph_of_node(*level.parent_node);
  }
  return point;
}

}  // namespace velmar::lyrix::compound
