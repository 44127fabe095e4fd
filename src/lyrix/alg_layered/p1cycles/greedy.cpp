/*
 * Ranks the nodes of a layerless list from left to right and turns the edges that run against that
 * ranking, which leaves no cycle but self-loops. Nodes with no out-weight left take ranks from the
 * right end, nodes with no in-weight left take them from the left, and when neither kind remains a
 * node of the largest out-flow goes left. Each ranked node lowers the weights of its unranked
 * neighbours, and that feeds the two queues. Edges turn only in a last pass, once all nodes have a
 * rank.
 */
#include <deque>
#include <limits>

#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;
using cycle_support::IndexedNodes;

namespace {

using cycle_support::wrap_add;
using cycle_support::wrap_sub;

// Weights and degrees are 32-bit quantities that wrap.
std::int32_t edge_weight(const LGraph& graph, LEdgeId edge) {
  // Priorities of 0 or less weigh 1, so such edges still count in the degrees; positive ones weigh
  // one more, so 1 gives 2 and 3 gives 4.
  const std::int32_t priority = graph.edge(edge).properties.get(op::layered_priority_direction);
  return priority > 0 ? wrap_add(priority, 1) : 1;
}

class GreedyRanking {
 public:
  GreedyRanking(LGraph& graph, LGraphId id, LayeredRandom& random, bool model_order)
      : graph_(graph), id_(id), random_(random), model_order_(model_order), list_(graph, id) {}

  void run() {
    const std::size_t n = list_.nodes.size();
    in_.assign(n, 0);
    out_.assign(n, 0);
    mark_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const LNodeId v = list_.nodes[i];
      for (const LPortId port : graph_.node(v).ports) {
        for (const LEdgeId e : graph_.port(port).incoming) {
          // Self-loops are left out: no ranking can make them run forward, and their weight would
          // keep the node from becoming a source or a sink.
          if (graph_.edge_source_node(e) != v) in_[i] = wrap_add(in_[i], edge_weight(graph_, e));
        }
        for (const LEdgeId e : graph_.port(port).outgoing) {
          if (graph_.edge_target_node(e) != v) out_[i] = wrap_add(out_[i], edge_weight(graph_, e));
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      // The out-weight is tested first, so a node without edges counts as a sink and enters one
      // queue only.
      if (out_[i] == 0) {
        sinks_.push_back(i);
      } else if (in_[i] == 0) {
        sources_.push_back(i);
      }
    }
    // Right ranks count down from -1 and left ranks up from 1; 0 stays free to mean unranked.
    std::int32_t next_right = -1;
    std::int32_t next_left = 1;
    std::size_t unranked = n;
    while (unranked > 0) {
      while (!sinks_.empty()) {
        const std::size_t s = sinks_.front();
        sinks_.pop_front();
        // A node enters a queue once; the guard keeps the count of unranked
        // nodes exact whatever the degrees.
        if (mark_[s] != 0) continue;
        mark_[s] = next_right--;
        update_neighbours(s);
        --unranked;
      }
      while (!sources_.empty()) {
        const std::size_t s = sources_.front();
        sources_.pop_front();
        if (mark_[s] != 0) continue;
        mark_[s] = next_left++;
        update_neighbours(s);
        --unranked;
      }
      if (unranked > 0) {
        // The unranked nodes of the largest out-flow, in list order.
        std::int32_t best = std::numeric_limits<std::int32_t>::min();
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < n; ++i) {
          if (mark_[i] != 0) continue;
          const std::int32_t flow = outflow(i);
          if (flow > best) {
            candidates.clear();
            best = flow;
          }
          // Also admits a flow equal to the start value of `best`, so the list handed to choose()
          // is never empty.
          if (flow >= best) candidates.push_back(i);
        }
        const std::size_t chosen = choose(candidates);
        mark_[chosen] = next_left++;
        update_neighbours(chosen);
        --unranked;
      }
    }
    // Lifts the negative marks above the positive ones, so the marks become 1 to n without
    // repeats. In a cycle a, b, c of weight 1 where a is chosen, a gets 1, c becomes a sink with
    // -1 and b a source with 2; the shift of 4 makes c 3, and only the edge from c to a runs
    // backwards.
    const auto shift = static_cast<std::int32_t>(n) + 1;
    for (std::int32_t& mark : mark_) {
      if (mark < 0) mark += shift;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const LNodeId v = list_.nodes[i];
      // Ports and edges are copied because reverse_edge changes these lists and can add ports. A
      // turned edge met again at its new source runs from a lower to a higher mark and stays.
      const std::vector<LPortId> ports = graph_.node(v).ports;
      for (const LPortId port : ports) {
        const LPortEdgeList outgoing = graph_.port(port).outgoing;
        for (const LEdgeId e : outgoing) {
          const std::optional<std::size_t> target = list_.index_of(graph_, graph_.edge_target_node(e));
          if (!target || mark_[i] <= mark_[*target]) continue;
          reverse_edge(graph_, e, true);
          graph_.graph(id_).properties.set(ip::cyclic, true);
        }
      }
    }
  }

 private:
  void update_neighbours(std::size_t index) {
    const LNodeId v = list_.nodes[index];
    // The port's incoming edges, then its outgoing ones, read in place: the
    // walk changes no edge list.
    const auto visit = [&](LPortId port, LEdgeId e) {
      const bool outgoing = graph_.edge(e).source == port;
      const LNodeId u = outgoing ? graph_.edge_target_node(e) : graph_.edge_source_node(e);
      if (u == v) return;
      const std::int32_t w = edge_weight(graph_, e);
      const std::optional<std::size_t> other = list_.index_of(graph_, u);
      if (!other || mark_[*other] != 0) return;
      if (outgoing) {
        in_[*other] = wrap_sub(in_[*other], w);
        // A neighbour whose out-weight is already used up has been queued before; the second test
        // keeps it from entering another queue. The sink branch mirrors this.
        if (in_[*other] <= 0 && out_[*other] > 0) sources_.push_back(*other);
      } else {
        out_[*other] = wrap_sub(out_[*other], w);
        if (out_[*other] <= 0 && in_[*other] > 0) sinks_.push_back(*other);
      }
    };
    for (const LPortId port : graph_.node(v).ports) {
      const LPort& record = graph_.port(port);
      for (const LEdgeId e : record.incoming) visit(port, e);
      for (const LEdgeId e : record.outgoing) visit(port, e);
    }
  }

  // Needs at least one candidate. Under model order the lowest key wins, the first in list order
  // on a tie; the random draw decides only when no candidate with a model order wins.
  std::size_t choose(const std::vector<std::size_t>& candidates) {
    if (model_order_) {
      const PropertyMap& map = graph_.graph(id_).properties;
      const std::int32_t offset = std::max(map.get_if_set(ip::model_order_maximum).value_or(0),
                                           static_cast<std::int32_t>(list_.nodes.size()));
      const std::int32_t groups = map.get_if_set(ip::model_order_groups_cb_number).value_or(0);
      const bool enforced = map.get(op::layered_consider_model_order_group_model_order_cb_group_order_strategy) ==
                            GroupOrderStrategy::ENFORCED;
      // Shared by the candidates of one choice and fresh for the next.
      ModelOrderCounters counters;
      std::optional<std::size_t> winner;
      std::int32_t best = std::numeric_limits<std::int32_t>::max();
      for (const std::size_t candidate : candidates) {
        const LNodeId node = list_.nodes[candidate];
        if (!graph_.node(node).properties.has(ip::model_order)) continue;
        const std::int32_t key =
            enforced ? compute_constraint_group_model_order(counters, graph_, node,
                                                            cycle_support::wrap_mul(groups, offset), offset)
                     : compute_constraint_model_order(counters, graph_, node, offset);
        if (key < best) {
          best = key;
          winner = candidate;
        }
      }
      if (winner) return *winner;
    }
    return candidates[static_cast<std::size_t>(random_.next_int(static_cast<std::int32_t>(candidates.size())))];
  }

  std::int32_t outflow(std::size_t i) const { return wrap_sub(out_[i], in_[i]); }

  LGraph& graph_;
  LGraphId id_;
  LayeredRandom& random_;
  bool model_order_;
  IndexedNodes list_;
  // Weight of the edges from (in_) and to (out_) nodes not yet ranked, by list index.
  std::vector<std::int32_t> in_;
  std::vector<std::int32_t> out_;
  // 0 until ranked, then positive from the left or negative from the right; 1 to n after the shift
  // in run().
  std::vector<std::int32_t> mark_;
  std::deque<std::size_t> sources_;
  std::deque<std::size_t> sinks_;
};

}  // namespace

LayoutStatus break_cycles_greedy(LGraph& graph, LGraphId id, LayeredRandom& random, bool model_order) {
  GreedyRanking(graph, id, random, model_order).run();
  return {};
}

}  // namespace velmar::lyrix
