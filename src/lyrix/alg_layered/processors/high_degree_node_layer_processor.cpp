/*
 * Takes trees of low-degree nodes that hang off high-degree nodes and spreads them over new layers
 * directly before and after the high-degree node's layer. process walks the layers, collects tree
 * roots on both sides of a node and lets high_degree_tree_height decide whether a root heads a
 * fitting tree and how high it is. The greatest height on a side sets the number of new layers
 * there, shared by the trees of that layer's nodes. move_tree_to_layers then fills them by level.
 * Measuring comes before inserting, and layers without nodes are dropped at the end.
 */
#include <algorithm>
#include <limits>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;

namespace high_degree_node_layer_processor {

namespace {

std::size_t degree(const LGraph& graph, LNodeId node) {
  std::size_t count = 0;
  for (const LPortId port : graph.node(node).ports) {
    // A self-loop counts twice, once as incoming and once as outgoing.
    count += graph.port(port).incoming.size() + graph.port(port).outgoing.size();
  }
  return count;
}

LNodeId far_node(const LGraph& graph, LEdgeId edge, LNodeId from) {
  const LNodeId source = graph.edge_source_node(edge);
  // For a self-loop the source equals `from`, so the target, which is `from` again, comes back.
  return source == from ? graph.edge_target_node(edge) : source;
}

std::vector<LEdgeId> edges_towards(const LGraph& graph, LNodeId node, bool outgoing) {
  return outgoing ? graph.node_outgoing_edges(node) : graph.node_incoming_edges(node);
}

bool self_loop(const LGraph& graph, LEdgeId edge) {
  return graph.edge_source_node(edge) == graph.edge_target_node(edge);
}

}  // namespace

// Returns the height counted in nodes, so a lone root gives 1, or -1 if the walk finds no fitting
// tree. process passes opposite flags: for a tree before the high-degree node, parents lie along
// outgoing edges and children along incoming ones.
std::int32_t high_degree_tree_height(const LGraph& graph, std::int32_t threshold, std::int32_t tree_height,
                                     LNodeId root, bool parent_outgoing, bool child_outgoing) {
  // Depth first on an explicit stack: a node of the tree needs a degree
  // below the threshold and a single parent, and the tree may be at most
  // `tree_height` high. A walk deeper than the store has nodes runs in a
  // cycle, which no tree holds.
  const auto limit = static_cast<std::int64_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(tree_height, 0)), graph.node_count() + 1));
  // `next` is the index of the child edge to follow next, `tallest` the greatest height among the
  // children finished so far.
  struct Frame {
    LNodeId node;
    std::vector<LEdgeId> children;
    std::size_t next = 0;
    std::int32_t tallest = 0;
  };
  const auto valid = [&](LNodeId node) {
    if (static_cast<std::int64_t>(degree(graph, node)) >= threshold) return false;
    const std::vector<LEdgeId> parents = edges_towards(graph, node, parent_outgoing);
    // Parallel edges to one parent are allowed, since far nodes are compared and edges are not
    // counted. A node without parent edges passes too.
    for (const LEdgeId edge : parents) {
      if (far_node(graph, edge, node) != far_node(graph, parents.front(), node)) return false;
    }
    return true;
  };
  if (!valid(root)) return -1;
  std::vector<Frame> stack;
  stack.push_back({root, edges_towards(graph, root, child_outgoing)});
  std::int32_t result = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      // `next` moves on before the push below, which may reallocate the stack and leave `top`
      // dangling; hence the `continue` right after it.
      const LNodeId child = far_node(graph, top.children[top.next++], top.node);
      if (static_cast<std::int64_t>(stack.size()) >= limit || !valid(child)) return -1;
      stack.push_back({child, edges_towards(graph, child, child_outgoing)});
      continue;
    }
    // A leaf has height 1. For a root with one child that has one leaf, the heights come out as 1,
    // 2 and 3.
    const std::int32_t height = top.tallest + 1;
    stack.pop_back();
    if (stack.empty()) {
      result = height;
    } else {
      if (height > tree_height - 1) return -1;
      stack.back().tallest = std::max(stack.back().tallest, height);
    }
  }
  return result;
}

// `layers` is ordered by distance from the high-degree node: index 0 takes the root, index 1 its
// children. Parallel edges bring a child up twice, both times with the same level and so the same
// layer.
void move_tree_to_layers(LGraph& graph, LNodeId root, bool child_outgoing, const std::vector<LayerId>& layers) {
  std::vector<std::pair<LNodeId, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    if (level >= layers.size()) continue;
    graph.set_node_layer(node, layers[level]);
    const std::vector<LEdgeId> children = edges_towards(graph, node, child_outgoing);
    // Children in order: pushed in reverse so the first is placed first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.emplace_back(far_node(graph, *it, node), level + 1);
    }
  }
}

void process(LGraph& graph, LGraphId id) {
  // A threshold of 0, also the fallback, moves no tree: each node then passes as high-degree
  // below, but no root has a degree under 0.
  const std::int32_t threshold = graph.graph(id).properties.get_opt(op::layered_high_degree_nodes_threshold).value_or(0);
  std::int32_t tree_height = graph.graph(id).properties.get_opt(op::layered_high_degree_nodes_tree_height).value_or(0);
  // 0 stands for no height limit; the walk is then bounded by the node count.
  if (tree_height == 0) tree_height = std::numeric_limits<std::int32_t>::max();
  struct Record {
    std::vector<LNodeId> in_roots;
    std::vector<LNodeId> out_roots;
    std::int32_t in_height = 0;
    std::int32_t out_height = 0;
  };
  // The size is read anew in each round because the body inserts layers.
  for (std::size_t index = 0; index < graph.graph(id).layers.size(); ++index) {
    const LayerId layer = graph.graph(id).layers[index];
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    std::vector<Record> records;
    for (const LNodeId node : nodes) {
      if (static_cast<std::int64_t>(degree(graph, node)) < threshold) continue;
      Record record;
      // The roots of the trees hanging off the node on one side: a root's
      // edges towards the node all lead to the node.
      const auto collect_roots = [&](bool incoming, std::vector<LNodeId>& roots, std::int32_t& roots_height) {
        for (const LEdgeId edge : incoming ? graph.node_incoming_edges(node) : graph.node_outgoing_edges(node)) {
          if (self_loop(graph, edge)) continue;
          const LNodeId root = incoming ? graph.edge_source_node(edge) : graph.edge_target_node(edge);
          const std::vector<LEdgeId> back = incoming ? graph.node_outgoing_edges(root) : graph.node_incoming_edges(root);
          bool single = true;
          // `back` holds at least the edge that led to the root, so front() is valid. A root with
          // a second neighbour on this side is skipped, and the node's other roots are still
          // tried.
          for (const LEdgeId e : back) single = single && far_node(graph, e, root) == far_node(graph, back.front(), root);
          if (!single) continue;
          const std::int32_t height = high_degree_tree_height(graph, threshold, tree_height, root, incoming, !incoming);
          if (height < 0) continue;
          roots.push_back(root);
          roots_height = std::max(roots_height, height);
        }
      };
      collect_roots(true, record.in_roots, record.in_height);
      collect_roots(false, record.out_roots, record.out_height);
      records.push_back(std::move(record));
    }
    std::int32_t in_height = 0;
    std::int32_t out_height = 0;
    for (const Record& record : records) {
      in_height = std::max(in_height, record.in_height);
      out_height = std::max(out_height, record.out_height);
    }
    // New layers are appended by the store; each is moved to its place.
    const auto new_layer_at = [&](std::size_t position) {
      const LayerId created = graph.add_layer(id);
      std::vector<LayerId>& list = graph.graph(id).layers;
      list.pop_back();
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), created);
      return created;
    };
    std::vector<LayerId> before;
    for (std::int32_t i = 0; i < in_height; ++i) {
      // Each new layer goes directly before the current one, after the
      // ones made before it: the nearest is the last made.
      before.insert(before.begin(), new_layer_at(index));
      // Keeps `index` on the current layer, which the insertion pushed one place on. With the
      // current layer at 2 and new layers A and then B, the list reads A, B, current from position
      // 2, `index` ends at 4 and `before` is B, A.
      ++index;
    }
    for (const Record& record : records) {
      for (const LNodeId root : record.in_roots) move_tree_to_layers(graph, root, false, before);
    }
    std::vector<LayerId> after;
    for (std::int32_t i = 0; i < out_height; ++i) {
      // These run outwards: with the current layer at 4, the new ones land at 5, 6 and so on.
      after.push_back(new_layer_at(index + 1 + static_cast<std::size_t>(i)));
    }
    for (const Record& record : records) {
      for (const LNodeId root : record.out_roots) move_tree_to_layers(graph, root, true, after);
    }
    // Steps over the layers just added, so the loop goes on with the next old layer.
    index += static_cast<std::size_t>(out_height);
  }
  std::vector<LayerId>& list = graph.graph(id).layers;
  // Moving trees away can empty old layers. Erasing waits until the walk is over, since it would
  // shift the positions `index` relies on.
  std::erase_if(list, [&](LayerId layer) { return graph.layer(layer).nodes.empty(); });
}

}  // namespace high_degree_node_layer_processor

}  // namespace velmar::lyrix
