// The partition preprocessor. An edge from a partitioned node S into a node
// T without a partition is turned when some node of a lower partition than
// S is reachable from T over outgoing edges. Searching from T for every
// such edge costs O(E·(V+E)); instead the smallest partition reachable from
// each node is computed once, over the strongly connected components in the
// order a depth-first search completes them, which decides the same edges
// in linear time.

#include <algorithm>
#include <limits>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::partition_preprocessor {

namespace op = option_property;

namespace {

constexpr std::int64_t no_partition = std::numeric_limits<std::int64_t>::max();

std::int32_t partition_of(const LGraph& graph, LNodeId node) {
  return graph.node(node).properties.get_if_set(op::partitioning_partition).value_or(0);
}

// The smallest partition of a partitioned node reachable from each node
// (itself included), by an iterative strongly-connected-component search.
class ReachablePartitions {
 public:
  ReachablePartitions(const LGraph& graph, const std::vector<LNodeId>& partitioned)
      : graph_(graph),
        own_(graph.node_count(), no_partition),
        value_(graph.node_count(), no_partition),
        index_(graph.node_count(), -1),
        low_(graph.node_count(), 0),
        on_stack_(graph.node_count(), false) {
    for (const LNodeId node : partitioned) own_[node.value] = partition_of(graph, node);
  }

  std::int64_t from(LNodeId node) {
    if (index_[node.value] < 0) search(node);
    return value_[node.value];
  }

 private:
  void search(LNodeId root) {
    struct Frame {
      LNodeId node;
      std::vector<LEdgeId> edges;
      std::size_t next = 0;
    };
    std::vector<Frame> frames;
    auto enter = [&](LNodeId node) {
      index_[node.value] = low_[node.value] = counter_++;
      value_[node.value] = own_[node.value];
      on_stack_[node.value] = true;
      stack_.push_back(node);
      frames.push_back({node, graph_.node_outgoing_edges(node)});
    };
    enter(root);
    while (!frames.empty()) {
      Frame& top = frames.back();
      const std::uint32_t v = top.node.value;
      if (top.next < top.edges.size()) {
        const LNodeId w = graph_.edge_target_node(top.edges[top.next++]);
        if (index_[w.value] < 0) {
          enter(w);
        } else {
          if (on_stack_[w.value]) low_[v] = std::min(low_[v], index_[w.value]);
          value_[v] = std::min(value_[v], value_[w.value]);
        }
        continue;
      }
      if (low_[v] == index_[v]) {
        std::int64_t smallest = no_partition;
        auto it = stack_.end();
        do {
          --it;
          smallest = std::min(smallest, value_[it->value]);
        } while (*it != top.node);
        for (auto member = it; member != stack_.end(); ++member) {
          value_[member->value] = smallest;
          on_stack_[member->value] = false;
        }
        stack_.erase(it, stack_.end());
      }
      const LNodeId done = top.node;
      frames.pop_back();
      if (!frames.empty()) {
        const std::uint32_t parent = frames.back().node.value;
        low_[parent] = std::min(low_[parent], low_[done.value]);
        value_[parent] = std::min(value_[parent], value_[done.value]);
      }
    }
  }

  const LGraph& graph_;
  std::vector<std::int64_t> own_;
  std::vector<std::int64_t> value_;
  std::vector<std::int32_t> index_;
  std::vector<std::int32_t> low_;
  std::vector<bool> on_stack_;
  std::vector<LNodeId> stack_;
  std::int32_t counter_ = 0;
};

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> partitioned = graph.nodes_with_partition(graph.graph(id).layerless_nodes);
  if (partitioned.empty()) return;
  ReachablePartitions reachable(graph, partitioned);

  std::vector<LEdgeId> to_reverse;
  for (const LNodeId source : partitioned) {
    const std::int32_t p = partition_of(graph, source);
    for (const LEdgeId e : graph.node_outgoing_edges(source)) {
      const LNodeId target = graph.edge_target_node(e);
      graph.edge_source_node(e);
      if (graph.node(target).properties.has(op::partitioning_partition)) {
        if (p > partition_of(graph, target)) to_reverse.push_back(e);
      } else if (reachable.from(target) < p) {
        to_reverse.push_back(e);
      }
    }
  }
  for (const LEdgeId e : to_reverse) {
    reverse_edge(graph, e, true);
    PropertyMap& map = graph.edge(e).properties;
    const std::optional<std::int32_t> priority = map.get_if_set(op::layered_priority_direction);
    map.set(op::layered_priority_direction, priority ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*priority) + 1000u) : 1000);
  }
}

}  // namespace velmar::lyrix::partition_preprocessor
