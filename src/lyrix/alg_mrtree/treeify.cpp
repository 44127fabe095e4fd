#include <deque>
#include <unordered_set>

#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// Visit marks: not reached, reached, and the start of an earlier search
// that no edge has hung below another node yet.
enum class Mark : unsigned char { Unvisited, Visited, EarlierStart };

// What a search does with an edge into `target`: set aside when the target
// was reached already, keep it (hanging an earlier search's tree below
// this one) when it was an earlier start, else follow it.
bool keeps_edge(std::vector<Mark>& marks, std::size_t target, bool& follow) {
  follow = false;
  switch (marks[target]) {
    case Mark::Visited: return false;
    case Mark::EarlierStart: marks[target] = Mark::Visited; return true;
    case Mark::Unvisited: follow = true; return true;
  }
  return true;
}

}  // namespace

void mrtree_treeify(TreeArena& arena, TreeGraph& graph) {
  const std::size_t n = graph.nodes.size();
  for (std::size_t i = 0; i < n; ++i) arena.node(graph.nodes[i]).id = static_cast<std::int32_t>(i);
  std::vector<Mark> marks(n, Mark::Unvisited);
  std::vector<TreeEdgeIndex> eliminated;
  const bool breadth_first = graph.properties.get(option_property::mrtree_search_order) == TreeifyingOrder::BFS;
  auto mark_of = [&](TreeNodeIndex node) { return static_cast<std::size_t>(arena.node(node).id); };

  struct Frame {
    TreeNodeIndex node;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  std::deque<TreeNodeIndex> queue;
  // Sets the edge aside, or answers whether the walk goes on to its target
  // (marked visited).
  const auto walks_on = [&](TreeEdgeIndex edge) {
    const TreeNodeIndex target = arena.edge(edge).target;
    bool follow = false;
    if (!keeps_edge(marks, mark_of(target), follow)) {
      eliminated.push_back(edge);
      return false;
    }
    if (follow) marks[mark_of(target)] = Mark::Visited;
    return follow;
  };
  for (const TreeNodeIndex start : graph.nodes) {
    if (marks[mark_of(start)] != Mark::Unvisited) continue;
    if (breadth_first) {
      // A node is marked when it is queued, so it is queued and handled
      // once and an edge into a queued node is set aside like one into a
      // handled node.
      marks[mark_of(start)] = Mark::Visited;
      queue.push_back(start);
      while (!queue.empty()) {
        const TreeNodeIndex node = queue.front();
        queue.pop_front();
        for (const TreeEdgeIndex edge : arena.node(node).outgoing_edges) {
          if (walks_on(edge)) queue.push_back(arena.edge(edge).target);
        }
      }
    } else {
      marks[mark_of(start)] = Mark::Visited;
      stack.push_back(Frame{start});
      while (!stack.empty()) {
        Frame& top = stack.back();
        const std::vector<TreeEdgeIndex>& outgoing = arena.node(top.node).outgoing_edges;
        if (top.next == outgoing.size()) {
          stack.pop_back();
          continue;
        }
        const TreeEdgeIndex edge = outgoing[top.next++];
        if (walks_on(edge)) stack.push_back(Frame{arena.edge(edge).target});
      }
    }
    marks[mark_of(start)] = Mark::EarlierStart;
  }

  // Each edge is listed once by each of its ends, so dropping the marked
  // edges from the lists of their ends removes exactly their occurrences;
  // each end's list is filtered once.
  if (!eliminated.empty()) {
    const std::unordered_set<TreeEdgeIndex> dropped(eliminated.begin(), eliminated.end());
    std::unordered_set<TreeNodeIndex> ends;
    for (const TreeEdgeIndex edge : eliminated) {
      ends.insert(arena.edge(edge).source);
      ends.insert(arena.edge(edge).target);
    }
    for (const TreeNodeIndex end : ends) {
      TreeNode& node = arena.node(end);
      std::erase_if(node.outgoing_edges, [&](TreeEdgeIndex edge) { return dropped.contains(edge); });
      std::erase_if(node.incoming_edges, [&](TreeEdgeIndex edge) { return dropped.contains(edge); });
    }
  }
  graph.removed_edges = std::move(eliminated);
}

}  // namespace velmar::lyrix
