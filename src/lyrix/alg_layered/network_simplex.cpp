#include "velmar/lyrix/alg_layered/network_simplex.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <set>
#include <string>
#include <utility>

#include "layering_flow.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {
namespace {

std::string node_text(NNodeId node) { return "NNodeId(" + std::to_string(node) + ")"; }

std::size_t connected_count(const SimplexNode& node) { return node.incoming.size() + node.outgoing.size(); }

// The i-th connected edge: incoming first, then outgoing.
NEdgeId connected_at(const SimplexNode& node, std::size_t i) {
  return i < node.incoming.size() ? node.incoming[i] : node.outgoing[i - node.incoming.size()];
}

void erase_first(SimplexEdgeList& list, NEdgeId edge) {
  NEdgeId* const found = std::find(list.begin(), list.end(), edge);
  if (found == list.end()) return;
  std::copy(found + 1, list.end(), found);
  list.pop_back();
}

// The run works on flat arrays indexed by the nodes' positions in the node
// list and the edges' positions in the edge list: each exchange walks the
// whole tree twice, and scattered per-node lists made those walks wait on
// memory.
class Solver {
 public:
  Solver(SimplexGraph& graph, const SimplexSettings& settings) : g_(graph), settings_(settings) {}

  void run() {
    g_.exchanges = 0;
    if (g_.nodes.empty()) return;
    for (const NNodeId node : g_.nodes) g_.node_arena[node].layer = 0;
    const bool removed = g_.nodes.size() >= 40;
    if (removed) remove_subtrees();
    initialise();
    // The flow's layers replace the topological ones, so the node lists and
    // the first layering are made only for the exchanges.
    if (edge_count_ == 0 || !solve_by_flow()) {
      prepare_exchanges();
      list_connected_edges();
      layer_topologically();
      if (edge_count_ != 0) {
        if (settings_.solve_by_flow && !settings_.recompute_every_exchange) balance_fan_ins();
        feasible_tree();
        improve();
      }
    }
    write_back();
    if (removed) reattach();
    normalise_and_balance();
  }

 private:
  struct NumberFrame {
    std::uint32_t node;
    std::uint32_t next;
  };
  // A stretch of the tour: its first and last token, unless empty.
  struct Stretch {
    std::uint32_t first;
    std::uint32_t last;
    bool empty;
  };
  struct CrossingEdge {
    std::int64_t key;
    std::uint32_t edge;
    std::uint32_t slot;
    bool operator>(const CrossingEdge& o) const { return key != o.key ? key > o.key : edge > o.edge; }
  };
  using Crossing = std::priority_queue<CrossingEdge, std::vector<CrossingEdge>, std::greater<>>;
  SimplexNode& node(NNodeId id) { return g_.node_arena.at(id); }
  SimplexEdge& edge(NEdgeId id) { return g_.edge_arena.at(id); }

  NNodeId other_end(NNodeId from, NEdgeId id) {
    const SimplexEdge& e = edge(id);
    if (e.source == from) return e.target;
    if (e.target == from) return e.source;
    throw InternalError("Node " + node_text(from) + " not part of edge " + std::to_string(e.id));
  }

  // Cuts off every pendant tree; the removed nodes leave the node list in
  // one pass that keeps the order of the rest.
  void remove_subtrees() {
    std::deque<NNodeId> queue;
    for (const NNodeId id : g_.nodes) {
      if (connected_count(node(id)) == 1) queue.push_back(id);
    }
    std::vector<bool> gone(g_.node_arena.size(), false);
    while (!queue.empty()) {
      const NNodeId id = queue.front();
      queue.pop_front();
      SimplexNode& v = node(id);
      if (connected_count(v) == 0) continue;
      const NEdgeId e = connected_at(v, 0);
      const NNodeId m = other_end(id, e);
      if (!v.outgoing.empty()) {
        erase_first(node(m).incoming, e);
      } else {
        erase_first(node(m).outgoing, e);
      }
      if (connected_count(node(m)) == 1) queue.push_back(m);
      subtrees_.emplace_back(id, e);
      gone[id] = true;
    }
    std::erase_if(g_.nodes, [&](NNodeId id) { return gone[id]; });
  }

  void initialise() {
    const std::size_t n = g_.nodes.size();
    // Each listed node's place, by node id: the edges below read their
    // ends' places from here, not from the node records, which they meet
    // in no order.
    std::vector<std::uint32_t> place(g_.node_arena.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
      SimplexNode& v = node(g_.nodes[i]);
      v.tree_node = false;
      v.internal_id = i;
      place[g_.nodes[i]] = static_cast<std::uint32_t>(i);
      if (v.incoming.empty()) sources_.push_back(static_cast<std::uint32_t>(i));
      for (const NEdgeId e : v.outgoing) edges_.push_back(e);
    }
    edge_count_ = edges_.size();
    source_.resize(edge_count_);
    target_.resize(edge_count_);
    delta_.resize(edge_count_);
    weight_.resize(edge_count_);
    tree_edge_.assign(edge_count_, 0);
    for (std::size_t k = 0; k < edge_count_; ++k) {
      SimplexEdge& e = edge(edges_[k]);
      e.internal_id = k;
      e.tree_edge = false;
      source_[k] = place[e.source];
      target_[k] = place[e.target];
      delta_[k] = e.delta;
      weight_[k] = e.weight;
    }
    layer_.assign(n, 0);
    tree_node_.assign(n, 0);
  }

  // What only the exchanges read: a run the flow solves never fills these.
  void prepare_exchanges() {
    const std::size_t n = g_.nodes.size();
    post_order_.assign(n, 0);
    lowest_post_order_.assign(n, 0);
    cut_values_.assign(edge_count_, 0.0);
    visited_.assign(edge_count_, 0);
    tree_edges_.clear();
    counter_ = 1;
  }

  // Connected edges per node: incoming, then outgoing, by edge position.
  void list_connected_edges() {
    const std::size_t n = g_.nodes.size();
    first_.assign(n + 1, 0);
    middle_.assign(n, 0);
    connected_.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const SimplexNode& v = node(g_.nodes[i]);
      first_[i] = static_cast<std::uint32_t>(connected_.size());
      for (const NEdgeId e : v.incoming) connected_.push_back(static_cast<std::uint32_t>(edge(e).internal_id));
      middle_[i] = static_cast<std::uint32_t>(connected_.size());
      for (const NEdgeId e : v.outgoing) connected_.push_back(static_cast<std::uint32_t>(edge(e).internal_id));
    }
    first_[n] = static_cast<std::uint32_t>(connected_.size());
    connected_node_.resize(connected_.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t c = first_[i]; c < first_[i + 1]; ++c) connected_node_[c] = i;
    }
  }

  // The optimum through the dual flow, when asked for, the weights are
  // whole units and it comes within the exchange limit; otherwise the
  // exchanges run.
  bool solve_by_flow() {
    if (!settings_.solve_by_flow || settings_.recompute_every_exchange || settings_.iteration_limit <= 0) return false;
    if (!scale_weights()) return false;
    std::vector<layering_flow::Arc> arcs(edge_count_);
    for (std::size_t k = 0; k < edge_count_; ++k) arcs[k] = {source_[k], target_[k], delta_[k], scaled_weight_[k]};
    std::optional<layering_flow::Solution> solved =
        layering_flow::solve(g_.nodes.size(), arcs, settings_.iteration_limit);
    if (!solved) return false;
    for (std::size_t i = 0; i < layer_.size(); ++i) {
      layer_[i] = solved->layers[i];
      tree_node_[i] = 1;
    }
    for (std::size_t k = 0; k < edge_count_; ++k) tree_edge_[k] = solved->tree_arc[k];
    g_.exchanges = solved->pivots;
    return true;
  }

  std::uint32_t other(std::uint32_t from, std::uint32_t k) const { return source_[k] == from ? target_[k] : source_[k]; }
  std::int64_t slack(std::uint32_t k) const { return layer_[target_[k]] - layer_[source_[k]] - delta_[k]; }

  void layer_topologically() {
    const std::size_t n = g_.nodes.size();
    std::vector<std::uint32_t> inputs(n);
    for (std::size_t i = 0; i < n; ++i) inputs[i] = middle_[i] - first_[i];
    std::deque<std::uint32_t> queue(sources_.begin(), sources_.end());
    while (!queue.empty()) {
      const std::uint32_t v = queue.front();
      queue.pop_front();
      for (std::uint32_t c = middle_[v]; c < first_[v + 1]; ++c) {
        const std::uint32_t k = connected_[c];
        const std::uint32_t t = target_[k];
        layer_[t] = std::max(layer_[t], layer_[v] + delta_[k]);
        if (--inputs[t] == 0) queue.push_back(t);
      }
    }
  }

  // A hub of a fan-in (a node on a quarter of the edges or more, as one
  // definition typing a layer of thousands of parts) starts where its
  // edges cost least. From the topological layers it sits at one end of
  // the layer and the exchanges move it about one node's width at a time,
  // each walking the layer: quadratic. Each hub edge that leaves a
  // two-edge dummy (no incoming edges, two outgoing ones: how placement
  // joins an edge's ends) costs, with the dummy as high as both its edges
  // let it, a convex broken line in the hub's layer; the hub goes to the
  // least point of their sum above what its other incoming edges ask, its
  // dummies follow and what its outgoing edges reach is pushed up as far
  // as they need. The layering stays feasible and the exchanges that
  // follow reach the same least weighted sum, in a few steps.
  void balance_fan_ins() {
    const std::size_t n = g_.nodes.size();
    for (std::uint32_t v = 0; v < n; ++v) {
      if (layering_flow::is_fan_in(first_[v + 1] - first_[v], edge_count_)) balance_hub(v);
    }
  }

  void balance_hub(std::uint32_t v) {
    // A bend of the cost: falling by `left` per unit before `at`, rising
    // by `right` after it.
    struct Bend {
      std::int64_t at;
      double left;
      double right;
      std::uint32_t dummy;
      std::uint32_t hub_edge;
      std::uint32_t far_edge;
    };
    std::vector<Bend> bends;
    double slope = 0.0;
    std::int64_t low = std::numeric_limits<std::int64_t>::min();
    for (std::uint32_t c = first_[v]; c < middle_[v]; ++c) {
      const std::uint32_t k = connected_[c];
      const std::uint32_t d = source_[k];
      const bool two_edge_dummy = first_[d] == middle_[d] && first_[d + 1] - middle_[d] == 2;
      const std::uint32_t far = two_edge_dummy ? connected_[middle_[d]] == k ? connected_[middle_[d] + 1]
                                                                             : connected_[middle_[d]]
                                               : no_edge;
      if (far != no_edge && target_[far] != v && weight_[k] > 0.0 && weight_[far] > 0.0) {
        bends.push_back({layer_[target_[far]] - delta_[far] + delta_[k], weight_[far], weight_[k], d, k, far});
      } else {
        low = std::max(low, layer_[d] + delta_[k]);
        slope += weight_[k];
      }
    }
    // What the hub's outgoing edges reach moves up with it where it must
    // (a node raised keeps every edge into it), so they bound nothing; their
    // weights count as the edges' own.
    for (std::uint32_t c = middle_[v]; c < first_[v + 1]; ++c) slope -= weight_[connected_[c]];
    if (bends.empty()) return;
    std::sort(bends.begin(), bends.end(), [](const Bend& a, const Bend& b) { return a.at < b.at; });
    // The least point: the first bend after which the cost no longer falls
    // (the lowest of equal optima); none when it falls without end.
    for (const Bend& bend : bends) slope -= bend.left;
    std::optional<std::int64_t> best;
    if (slope >= 0.0) best = low;
    for (std::size_t i = 0; !best && i < bends.size(); ++i) {
      slope += bends[i].left + bends[i].right;
      if (slope >= 0.0 && (i + 1 == bends.size() || bends[i + 1].at != bends[i].at)) best = bends[i].at;
    }
    if (!best || *best == std::numeric_limits<std::int64_t>::min()) return;
    const std::int64_t at = std::max(*best, low);
    layer_[v] = at;
    // The hub's layer after it (and what else its edges reach) pushed up as
    // far as the edges ask: the nodes the hub reaches, in topological order
    // (the graph is acyclic), each edge looked at twice.
    std::vector<std::uint32_t> reached{v};
    std::vector<std::uint32_t> waiting;
    reach_mark_.resize(layer_.size(), 0);
    reach_mark_[v] = 1;
    for (std::size_t i = 0; i < reached.size(); ++i) {
      for (std::uint32_t c = middle_[reached[i]]; c < first_[reached[i] + 1]; ++c) {
        const std::uint32_t t = target_[connected_[c]];
        if (reach_mark_[t] == 0) {
          reach_mark_[t] = 1;
          reached.push_back(t);
        }
        ++reach_mark_[t];
      }
    }
    waiting.push_back(v);
    while (!waiting.empty()) {
      const std::uint32_t u = waiting.back();
      waiting.pop_back();
      for (std::uint32_t c = middle_[u]; c < first_[u + 1]; ++c) {
        const std::uint32_t k = connected_[c];
        const std::uint32_t t = target_[k];
        layer_[t] = std::max(layer_[t], layer_[u] + delta_[k]);
        if (--reach_mark_[t] == 1) waiting.push_back(t);
      }
    }
    for (const std::uint32_t u : reached) reach_mark_[u] = 0;
    for (const Bend& bend : bends) {
      layer_[bend.dummy] = std::min(at - delta_[bend.hub_edge], layer_[target_[bend.far_edge]] - delta_[bend.far_edge]);
    }
  }

  // The tight tree grown from `root`, depth first in connected-edge order;
  // returns the number of nodes reached (a node reached again through a
  // tree edge counts again).
  std::size_t grow_tight_tree(std::uint32_t root) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // node, next connected slot
    tree_node_[root] = 1;
    std::size_t count = 1;
    stack.emplace_back(root, first_[root]);
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      if (next >= first_[v + 1]) {
        stack.pop_back();
        continue;
      }
      const std::uint32_t k = connected_[next++];
      if (visited_[k]) continue;
      visited_[k] = 1;
      const std::uint32_t w = other(v, k);
      if (tree_edge_[k]) {
        // Counted again through a tree edge.
      } else if (slack(k) == 0 && !tree_node_[w]) {
        tree_edge_[k] = 1;
        tree_edges_.push_back(k);
      } else {
        continue;
      }
      tree_node_[w] = 1;
      ++count;
      stack.emplace_back(w, first_[w]);
    }
    return count;
  }

  void feasible_tree() {
    if (!settings_.recompute_every_exchange) {
      feasible_tree_incrementally();
      return;
    }
    const std::size_t n = g_.nodes.size();
    while (true) {
      std::fill(visited_.begin(), visited_.end(), 0);
      if (grow_tight_tree(0) >= n) break;
      std::optional<std::uint32_t> best;
      std::int64_t best_slack = std::numeric_limits<std::int64_t>::max();
      for (std::uint32_t k = 0; k < edge_count_; ++k) {
        if (tree_node_[source_[k]] == tree_node_[target_[k]]) continue;
        const std::int64_t s = slack(k);
        if (!best || s < best_slack) {
          best = k;
          best_slack = s;
        }
      }
      if (!best) throw InternalError("no minimal slack edge found");
      const std::int64_t shift = tree_node_[target_[*best]] ? -best_slack : best_slack;
      for (std::size_t i = 0; i < n; ++i) {
        if (tree_node_[i]) layer_[i] += shift;
      }
    }
  }

  // The tight tree grown as grow_tight_tree's restarts grow it, without
  // walking the tree again after each shift. The tree is kept as an Euler
  // tour with each node's children in the order of its connected edges,
  // so the place where the walk from node 0 would meet an edge is known;
  // the edges with one end in the tree wait in two heaps (tree end at the
  // source, or at the target) by slack, less the shift their class has
  // taken since. A shift by the least slack makes the least edges of one
  // class tight; they are taken in the walk's order, and each that still
  // reaches a node outside the tree grows the tree from there as the walk
  // would.
  void feasible_tree_incrementally() {
    const std::size_t n = g_.nodes.size();
    start_tour(n);
    children_.assign(n, {});
    parent_edge_.assign(n, no_edge);
    tree_shift_ = 0;
    class_shift_[0] = class_shift_[1] = 0;
    for (Crossing& heap : crossing_) heap = Crossing{};
    std::size_t size = explore(0, no_edge, head_);
    relabel();
    while (size < n) {
      for (std::uint32_t c = 0; c < 2; ++c) {
        while (!crossing_[c].empty() && !crossing(crossing_[c].top().edge)) crossing_[c].pop();
      }
      std::optional<std::uint32_t> best_class;
      for (std::uint32_t c = 0; c < 2; ++c) {
        if (crossing_[c].empty()) continue;
        if (!best_class || std::pair(crossing_[c].top().key + class_shift_[c], crossing_[c].top().edge) <
                               std::pair(crossing_[*best_class].top().key + class_shift_[*best_class],
                                         crossing_[*best_class].top().edge)) {
          best_class = c;
        }
      }
      if (!best_class) throw InternalError("no minimal slack edge found");
      // Class 0 edges leave the tree, class 1 edges enter it.
      const std::uint32_t lowered = *best_class;
      const std::int64_t best_slack = crossing_[lowered].top().key + class_shift_[lowered];
      tree_shift_ += lowered == 1 ? -best_slack : best_slack;
      class_shift_[lowered] -= best_slack;
      class_shift_[1 - lowered] += best_slack;
      events_.clear();
      Crossing& heap = crossing_[lowered];
      while (!heap.empty()) {
        const CrossingEdge top = heap.top();
        if (crossing(top.edge) && top.key + class_shift_[lowered] != 0) break;
        heap.pop();
        if (crossing(top.edge)) events_.push_back(top);
      }
      std::vector<std::pair<std::uint64_t, CrossingEdge>>& order = ordered_events_;
      order.clear();
      for (const CrossingEdge& event : events_) order.emplace_back(label_[anchor(event)], event);
      std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.slot < b.second.slot;
      });
      for (const auto& [label, event] : order) {
        const std::uint32_t v = tree_end(event);
        const std::uint32_t w = other(v, event.edge);
        if (tree_node_[w]) continue;
        const std::uint32_t after = anchor(event);
        tree_edge_[event.edge] = 1;
        tree_edges_.push_back(event.edge);
        std::vector<std::pair<std::uint32_t, std::uint32_t>>& kids = children_[v];
        kids.insert(std::upper_bound(kids.begin(), kids.end(), std::pair(event.slot, w)), std::pair(event.slot, w));
        const std::size_t added = explore(w, event.edge, after);
        size += added;
        label_after(after, 2 * added);
      }
    }
    for (std::size_t i = 0; i < n; ++i) layer_[i] += tree_shift_;
  }

  bool crossing(std::uint32_t k) const { return tree_node_[source_[k]] != tree_node_[target_[k]]; }
  std::uint32_t tree_end(const CrossingEdge& e) const { return connected_node_[e.slot]; }

  // The token after which the walk meets the crossing edge: the leaving
  // token of the last child its tree end reached through an earlier edge,
  // else the tree end's entering token.
  std::uint32_t anchor(const CrossingEdge& e) const {
    const std::uint32_t v = tree_end(e);
    const auto& kids = children_[v];
    const auto after = std::lower_bound(kids.begin(), kids.end(), std::pair(e.slot, std::uint32_t{0}));
    return after == kids.begin() ? 2 * v : 2 * std::prev(after)->second + 1;
  }

  // A layer during the growth: tree nodes have yet to take the shift of
  // the tree since they joined.
  std::int64_t growing_layer(std::uint32_t v) const { return layer_[v] + (tree_node_[v] ? tree_shift_ : 0); }
  std::int64_t growing_slack(std::uint32_t k) const {
    return growing_layer(target_[k]) - growing_layer(source_[k]) - delta_[k];
  }

  // Joins `top` (reached through `up`) and what tight edges reach from it
  // outside the tree, depth first in connected-edge order, linking their
  // tokens after `after`; the edges found from the joined nodes to nodes
  // outside wait in the heaps. Returns the number of nodes joined.
  std::size_t explore(std::uint32_t top, std::uint32_t up, std::uint32_t after) {
    std::vector<NumberFrame>& stack = frames_;
    stack.clear();
    std::size_t joined = 0;
    const auto join = [&](std::uint32_t v, std::uint32_t edge) {
      tree_node_[v] = 1;
      layer_[v] -= tree_shift_;
      parent_edge_[v] = edge;
      link_after(after, 2 * v);
      after = 2 * v;
      stack.push_back({v, first_[v]});
      ++joined;
    };
    join(top, up);
    while (!stack.empty()) {
      NumberFrame& frame = stack.back();
      const std::uint32_t v = frame.node;
      bool descended = false;
      while (frame.next < first_[v + 1]) {
        const std::uint32_t slot = frame.next++;
        const std::uint32_t k = connected_[slot];
        if (k == parent_edge_[v]) continue;
        const std::uint32_t w = other(v, k);
        if (tree_node_[w]) continue;
        const std::int64_t s = growing_slack(k);
        if (s == 0) {
          tree_edge_[k] = 1;
          tree_edges_.push_back(k);
          children_[v].emplace_back(slot, w);
          join(w, k);
          descended = true;
          break;
        }
        const std::uint32_t c = source_[k] == v ? 0 : 1;
        crossing_[c].push({s - class_shift_[c], k, slot});
      }
      if (descended) continue;
      link_after(after, 2 * v + 1);
      after = 2 * v + 1;
      stack.pop_back();
    }
    return joined;
  }

  void number_tree_postorder(std::uint32_t root) {
    struct Frame {
      std::uint32_t node;
      std::uint32_t next;
      std::int32_t lowest;
    };
    std::vector<Frame> stack;
    stack.push_back({root, first_[root], std::numeric_limits<std::int32_t>::max()});
    while (!stack.empty()) {
      Frame& top = stack.back();
      bool descended = false;
      while (top.next < first_[top.node + 1]) {
        const std::uint32_t k = connected_[top.next++];
        if (!tree_edge_[k] || visited_[k]) continue;
        visited_[k] = 1;
        const std::uint32_t w = other(top.node, k);
        stack.push_back({w, first_[w], std::numeric_limits<std::int32_t>::max()});
        descended = true;
        break;
      }
      if (descended) continue;
      const std::uint32_t v = top.node;
      post_order_[v] = counter_;
      lowest_post_order_[v] = std::min(top.lowest, counter_);
      ++counter_;
      const std::int32_t returned = lowest_post_order_[v];
      stack.pop_back();
      if (!stack.empty()) stack.back().lowest = std::min(stack.back().lowest, returned);
    }
  }

  bool in_head(std::uint32_t v, std::uint32_t k) const {
    const std::uint32_t s = source_[k];
    const std::uint32_t t = target_[k];
    const std::int32_t pv = post_order_[v];
    const std::int32_t ps = post_order_[s];
    const std::int32_t pt = post_order_[t];
    if (lowest_post_order_[s] <= pv && pv <= ps && lowest_post_order_[t] <= pv && pv <= pt) return ps >= pt;
    return ps < pt;
  }

  void compute_cut_values() {
    const std::size_t n = g_.nodes.size();
    // Each node's pending tree edges as a count and the exclusive-or of
    // their positions: when one is left, the exclusive-or names it.
    pending_count_.assign(n, 0);
    pending_xor_.assign(n, 0);
    std::vector<std::uint32_t> leaves;
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t c = first_[i]; c < first_[i + 1]; ++c) {
        const std::uint32_t k = connected_[c];
        if (!tree_edge_[k]) continue;
        ++pending_count_[i];
        pending_xor_[i] ^= k;
      }
      if (pending_count_[i] == 1) leaves.push_back(i);
    }
    for (const std::uint32_t leaf : leaves) {
      std::uint32_t v = leaf;
      while (pending_count_[v] == 1) {
        const std::uint32_t t = pending_xor_[v];
        const std::uint32_t s = source_[t];
        const std::uint32_t g = target_[t];
        cut_values_[t] = cut_value_at(v, t, s, g, weight_, cut_values_);
        --pending_count_[s];
        pending_xor_[s] ^= t;
        --pending_count_[g];
        pending_xor_[g] ^= t;
        v = v == s ? g : s;
      }
    }
  }

  std::optional<std::uint32_t> leaving_edge() const {
    for (const std::uint32_t k : tree_edges_) {
      if (tree_edge_[k] && cut_values_[k] < -1e-10) return k;
    }
    return std::nullopt;
  }

  void improve() {
    if (!settings_.recompute_every_exchange && scale_weights()) {
      improve_incrementally();
    } else {
      improve_recomputing();
    }
  }

  // The plain method: every cut value and post-order number afresh after
  // each exchange, and every edge tried for the entering one. Kept for
  // weights that are not whole tenths (their sums in doubles round, and
  // which cut value counts as negative then depends on the order of the
  // sums) and as the reference the incremental method is checked against.
  void improve_recomputing() {
    std::fill(visited_.begin(), visited_.end(), 0);
    number_tree_postorder(0);
    compute_cut_values();
    std::int32_t iterations = 0;
    std::optional<std::uint32_t> leave = leaving_edge();
    while (leave && iterations < settings_.iteration_limit) {
      const std::uint32_t f = *leave;
      if (!tree_edge_[f]) throw InternalError("The input edge is not a tree edge.");
      std::optional<std::uint32_t> enter;
      std::int64_t best = std::numeric_limits<std::int64_t>::max();
      for (std::uint32_t k = 0; k < edge_count_; ++k) {
        if (!in_head(source_[k], f) || in_head(target_[k], f)) continue;
        const std::int64_t s = slack(k);
        if (!enter || s < best) {
          enter = k;
          best = s;
        }
      }
      if (!enter) throw InternalError("no entering edge found");
      exchange(f, *enter);
      leave = leaving_edge();
      ++iterations;
    }
    g_.exchanges = iterations;
  }

  void exchange(std::uint32_t leave, std::uint32_t enter) {
    if (!tree_edge_[leave]) throw InternalError("Given leave edge is no tree edge.");
    if (tree_edge_[enter]) throw InternalError("Given enter edge is a tree edge already.");
    tree_edge_[leave] = 0;
    tree_edges_.erase(std::find(tree_edges_.begin(), tree_edges_.end(), leave));
    tree_edge_[enter] = 1;
    tree_edges_.push_back(enter);
    std::int64_t delta = slack(enter);
    if (!in_head(target_[enter], leave)) delta = -delta;
    const std::size_t n = g_.nodes.size();
    std::vector<std::uint32_t> moved;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!in_head(i, leave)) moved.push_back(i);
    }
    for (const std::uint32_t i : moved) layer_[i] += delta;
    counter_ = 1;
    std::fill(visited_.begin(), visited_.end(), 0);
    number_tree_postorder(0);
    compute_cut_values();
  }

  // Weights as whole multiples of a unit (1, else 0.1), so cut values are
  // exact integers: false when a weight is no such multiple or the sums
  // could leave the range in which doubles count exactly. With whole
  // weights the recomputing method's doubles are exact too, so both take
  // the same exchanges; with tenths a cut value of exactly 0 can no longer
  // pass for a negative one by rounding.
  bool scale_weights() {
    constexpr double bound = 4503599627370496.0;  // 2^52
    const auto scaled = [&](double scale) {
      scaled_weight_.assign(edge_count_, 0);
      double total = 0.0;
      for (std::size_t k = 0; k < edge_count_; ++k) {
        const double w = weight_[k];
        if (!std::isfinite(w)) return false;
        const double units = std::round(w * scale);
        if (units / scale != w) return false;
        total += std::fabs(units);
        if (total > bound) return false;
        scaled_weight_[k] = static_cast<std::int64_t>(units);
      }
      return true;
    };
    return scaled(1.0) || scaled(10.0);
  }

  // The incremental method. The tree is kept as an Euler tour: a list of
  // two tokens per node (entering and leaving its subtree) whose labels
  // grow along the list, so a node lies below another when its entering
  // label falls between the other's two. Cut values are computed once, in
  // the tour's order; after each exchange only those on the entering
  // edge's cycle change (by the leaving edge's cut value). Removing the
  // leaving edge splits the tour into the lower end's subtree and the
  // rest; the smaller part is told by the subtree sizes (kept up to date
  // on the cycle and the rerooted path), and it alone is walked, searched
  // for the entering edge (among its nodes' non-tree edges, which each
  // node keeps listed apart), moved to its new layers and rerooted at the
  // entering edge's end (only the path to its old top is walked; the
  // labels of its tokens are written again, in the order the walk
  // recorded). The nodes are renumbered in tour order first, so the walks
  // mostly read memory in order. The leaving edge is the tree edge
  // of negative cut value that joined the tree first. Each choice is the
  // recomputing method's: the first such edge of its tree-edge list, the
  // entering edge of least slack and lowest position.
  void improve_incrementally() {
    const std::size_t n = g_.nodes.size();
    parent_edge_.assign(n, no_edge);
    cut_.assign(edge_count_, 0);
    stamp_.assign(edge_count_, 0);
    start_tour(n);
    root_ = 0;
    tour(0, no_edge, head_);
    const bool renumbered = renumber_by_tour();
    relabel();
    count_sizes();
    list_free_edges();
    token_at_.assign(2 * n + 2, 0);
    for (std::uint32_t token = next_[head_]; token != tail_; token = next_[token]) {
      const std::uint32_t v = token / 2;
      if ((token & 1u) != 0 && v != root_) cut_[parent_edge_[v]] = local_cut_value(v);
    }
    edge_of_stamp_.clear();
    negative_.clear();
    for (const std::uint32_t k : tree_edges_) {
      stamp_[k] = static_cast<std::uint32_t>(edge_of_stamp_.size());
      edge_of_stamp_.push_back(k);
      if (cut_[k] < 0) negative_.insert(stamp_[k]);
    }
    std::int32_t iterations = 0;
    while (!negative_.empty() && iterations < settings_.iteration_limit) {
      const std::uint32_t f = edge_of_stamp_[*negative_.begin()];
      std::uint32_t enter = no_edge;
      const bool lower_side = smaller_side(f, enter);
      exchange_incrementally(f, enter, lower_side);
      ++iterations;
    }
    g_.exchanges = iterations;
    if (renumbered) restore_numbers();
  }

  // Renumbers the nodes in the order the tour first enters them and tours
  // the tree again, so that a subtree's tokens, layers and connected edges
  // lie close together in memory: walking a side of a cut then mostly
  // reads memory in order. Every choice of the exchanges is decided by
  // edge positions, stamps and the tree's shape, never by node numbers,
  // so the exchanges stay the same. False when the tree does not span.
  bool renumber_by_tour() {
    const std::size_t n = g_.nodes.size();
    order_.clear();
    for (std::uint32_t token = next_[head_]; token != tail_; token = next_[token]) {
      if ((token & 1u) == 0) order_.push_back(token / 2);
    }
    if (order_.size() != n) return false;
    std::vector<std::uint32_t> renamed(n);
    for (std::uint32_t i = 0; i < n; ++i) renamed[order_[i]] = i;
    std::vector<std::uint32_t> first(n + 1);
    std::vector<std::uint32_t> middle(n);
    std::vector<std::uint32_t> connected;
    connected.reserve(connected_.size());
    std::vector<std::int64_t> layer(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t v = order_[i];
      first[i] = static_cast<std::uint32_t>(connected.size());
      connected.insert(connected.end(), connected_.begin() + first_[v], connected_.begin() + middle_[v]);
      middle[i] = static_cast<std::uint32_t>(connected.size());
      connected.insert(connected.end(), connected_.begin() + middle_[v], connected_.begin() + first_[v + 1]);
      layer[i] = layer_[v];
    }
    first[n] = static_cast<std::uint32_t>(connected.size());
    for (std::size_t k = 0; k < edge_count_; ++k) {
      source_[k] = renamed[source_[k]];
      target_[k] = renamed[target_[k]];
    }
    first_.swap(first);
    middle_.swap(middle);
    connected_.swap(connected);
    layer_.swap(layer);
    start_tour(n);
    tour(0, no_edge, head_);
    return true;
  }

  // The layers and edge ends under the nodes' own numbers again.
  void restore_numbers() {
    const std::size_t n = order_.size();
    std::vector<std::int64_t> layer(n);
    for (std::uint32_t i = 0; i < n; ++i) layer[order_[i]] = layer_[i];
    layer_.swap(layer);
    for (std::size_t k = 0; k < edge_count_; ++k) {
      source_[k] = order_[source_[k]];
      target_[k] = order_[target_[k]];
    }
  }

  // The cut value of tree edge `t` (from `s` to `g`) at its end `v`, from
  // the cut values of v's other tree edges and the weights of v's edges: in
  // doubles, or in the scaled integer weights of the incremental exchanges.
  template <typename Number>
  Number cut_value_at(std::uint32_t v, std::uint32_t t, std::uint32_t s, std::uint32_t g,
                      const std::vector<Number>& weight, const std::vector<Number>& cut) const {
    Number value = weight[t];
    for (std::uint32_t c = first_[v]; c < first_[v + 1]; ++c) {
      const std::uint32_t e = connected_[c];
      if (e == t) continue;
      if (tree_edge_[e]) {
        if (s == source_[e] || g == target_[e]) {
          value -= cut[e] - weight[e];
        } else {
          value += cut[e] - weight[e];
        }
      } else if (v == s) {
        value += v == source_[e] ? weight[e] : -weight[e];
      } else {
        value -= v == source_[e] ? weight[e] : -weight[e];
      }
    }
    return value;
  }

  // The cut value of the tree edge above `v`, from the cut values of the
  // tree edges below it and v's other edges.
  std::int64_t local_cut_value(std::uint32_t v) const {
    const std::uint32_t t = parent_edge_[v];
    return cut_value_at(v, t, source_[t], target_[t], scaled_weight_, cut_);
  }

  std::uint32_t parent(std::uint32_t v) const { return other(v, parent_edge_[v]); }

  bool below(std::uint32_t v, std::uint32_t top) const {
    const std::uint64_t at = label_[2 * v];
    return label_[2 * top] <= at && at <= label_[2 * top + 1];
  }

  // The tree below `top`, entered through `up` (no_edge for the root),
  // toured depth first and linked in after token `after`; records each
  // node's parent edge. Labels are left to the caller. The tokens are
  // chained one after the other and joined to the rest of the tour once,
  // at the end.
  void tour(std::uint32_t top, std::uint32_t up, std::uint32_t after) {
    std::vector<NumberFrame>& stack = frames_;
    stack.clear();
    const std::uint32_t before = next_[after];
    parent_edge_[top] = up;
    const auto link = [&](std::uint32_t token) {
      next_[after] = token;
      prev_[token] = after;
      after = token;
    };
    link(2 * top);
    stack.push_back({top, first_[top]});
    while (!stack.empty()) {
      NumberFrame& frame = stack.back();
      const std::uint32_t v = frame.node;
      const std::uint32_t up_edge = parent_edge_[v];
      const std::uint32_t end = first_[v + 1];
      std::uint32_t next = frame.next;
      std::uint32_t child = no_edge;
      while (next < end) {
        const std::uint32_t k = connected_[next++];
        if (tree_edge_[k] && k != up_edge) {
          child = k;
          break;
        }
      }
      frame.next = next;
      if (child != no_edge) {
        const std::uint32_t w = other(v, child);
        parent_edge_[w] = child;
        link(2 * w);
        stack.push_back({w, first_[w]});
        continue;
      }
      link(2 * v + 1);
      stack.pop_back();
    }
    next_[after] = before;
    prev_[before] = after;
  }

  // An empty tour for n nodes.
  void start_tour(std::size_t n) {
    next_.assign(2 * n + 2, 0);
    prev_.assign(2 * n + 2, 0);
    label_.assign(2 * n + 2, 0);
    head_ = static_cast<std::uint32_t>(2 * n);
    tail_ = head_ + 1;
    next_[head_] = tail_;
    prev_[tail_] = head_;
    label_[tail_] = std::numeric_limits<std::uint64_t>::max();
  }

  void link_after(std::uint32_t after, std::uint32_t token) {
    const std::uint32_t before = next_[after];
    next_[after] = token;
    prev_[token] = after;
    next_[token] = before;
    prev_[before] = token;
  }

  // Labels the whole tour afresh, evenly spread.
  void relabel() {
    std::uint64_t count = 0;
    for (std::uint32_t token = next_[head_]; token != tail_; token = next_[token]) ++count;
    const std::uint64_t step = std::numeric_limits<std::uint64_t>::max() / (count + 1);
    std::uint64_t at = 0;
    for (std::uint32_t token = next_[head_]; token != tail_; token = next_[token]) label_[token] = at += step;
  }

  // Labels the `count` tokens after `after`. They are spread over the gap
  // to the next labelled token while that leaves them no denser than a
  // sixteenth of the tour's mean spacing; otherwise over a window of
  // labelled tokens around them, widened (twice as many tokens each time)
  // until it is that sparse, or over the whole tour. A window of about a
  // tenth of the inserted tokens usually does, so labelling costs about as
  // much as the tokens inserted.
  void label_after(std::uint32_t after, std::size_t count) {
    std::uint32_t end = after;
    for (std::size_t i = 0; i <= count; ++i) end = next_[end];
    label_between(after, end, count);
  }

  // Widens the window (low, high) around `inside` tokens to be labelled,
  // doubling each time, until its labels leave room for them; false when
  // the window reached both ends of the tour and the whole tour was
  // labelled again instead.
  bool widen_label_window(std::uint32_t& low, std::uint32_t& high, std::size_t& inside) {
    const std::uint64_t mean = std::numeric_limits<std::uint64_t>::max() / (next_.size() + 1);
    const std::uint64_t sparse = std::max<std::uint64_t>(2, mean / 16);
    std::size_t widen = 1 + inside / 16;
    while ((label_[high] - label_[low]) / (inside + 1) < sparse) {
      if (low == head_ && high == tail_) {
        relabel();
        return false;
      }
      for (std::size_t i = 0; i < widen && low != head_; ++i, ++inside) low = prev_[low];
      for (std::size_t i = 0; i < widen && high != tail_; ++i, ++inside) high = next_[high];
      widen *= 2;
    }
    return true;
  }

  // Labels the `count` tokens between `after` and `end` as label_after
  // does, when the token after them is known.
  void label_between(std::uint32_t after, std::uint32_t end, std::size_t count) {
    std::uint32_t low = after;
    std::uint32_t high = end;
    std::size_t inside = count;
    if (!widen_label_window(low, high, inside)) return;
    const std::uint64_t step = (label_[high] - label_[low]) / (inside + 1);
    std::uint64_t at = label_[low];
    for (std::uint32_t token = next_[low]; token != high; token = next_[token]) label_[token] = at += step;
  }

  // Lists each node's non-tree edges apart from its tree edges, in a copy
  // of the connected-edge slots: a node's incoming ones lead its incoming
  // slots and its outgoing ones its outgoing slots, each with the edge's
  // far end. Only these can enter the tree; an exchange moves two edges
  // between the lists.
  void list_free_edges() {
    const std::size_t n = g_.nodes.size();
    free_.assign(connected_.size(), FreeEdge{0, 0});
    free_in_.assign(n, 0);
    free_out_.assign(n, 0);
    free_slot_in_.assign(edge_count_, 0);
    free_slot_out_.assign(edge_count_, 0);
    for (std::uint32_t k = 0; k < edge_count_; ++k) {
      if (!tree_edge_[k]) add_free_edge(k);
    }
  }

  void add_free_edge(std::uint32_t k) {
    const std::uint32_t s = source_[k];
    const std::uint32_t t = target_[k];
    const std::uint32_t in = first_[t] + free_in_[t]++;
    free_[in] = {k, s};
    free_slot_in_[k] = in;
    const std::uint32_t out = middle_[s] + free_out_[s]++;
    free_[out] = {k, t};
    free_slot_out_[k] = out;
  }

  void remove_free_edge(std::uint32_t k) {
    const std::uint32_t s = source_[k];
    const std::uint32_t t = target_[k];
    const std::uint32_t in = free_slot_in_[k];
    const std::uint32_t last_in = first_[t] + --free_in_[t];
    free_[in] = free_[last_in];
    free_slot_in_[free_[in].edge] = in;
    const std::uint32_t out = free_slot_out_[k];
    const std::uint32_t last_out = middle_[s] + --free_out_[s];
    free_[out] = free_[last_out];
    free_slot_out_[free_[out].edge] = out;
  }

  // Walks the smaller part left when tree edge `f` is taken out: its nodes
  // into side_nodes_, its tokens into side_tokens_; true when that is the
  // subtree of f's lower end. The subtree sizes tell which part is
  // smaller, so only that part is walked; the choice decides no exchange
  // (either part yields the same entering edge and the same layer
  // differences), so sizes matter for speed only. The same walk seeks the
  // entering edge into `enter`: least slack, then lowest position, among
  // the non-tree edges from f's head side to its tail side. An edge of a
  // walked node crosses when its far end's label falls inside the lower
  // end's subtree or outside it, as the walked part is the rest or that
  // subtree; the labels are those of the tree before the exchange.
  bool smaller_side(std::uint32_t f, std::uint32_t& enter) {
    const std::uint32_t child = parent_edge_[source_[f]] == f ? source_[f] : target_[f];
    const std::uint32_t inner_end = 2 * child + 1;
    const std::size_t inside = size_[child];
    const bool lower = inside <= size_[root_] - inside;
    const bool side_is_head = (child == target_[f]) == lower;
    const std::uint64_t low = label_[2 * child];
    const std::uint64_t high = label_[inner_end];
    side_nodes_.clear();
    side_tokens_.clear();
    std::uint32_t best = no_edge;
    std::int64_t best_slack = std::numeric_limits<std::int64_t>::max();
    const auto walk = [&](std::uint32_t from, std::uint32_t stop) {
      for (std::uint32_t token = from; token != stop; token = next_[token]) {
        token_at_[token] = static_cast<std::uint32_t>(side_tokens_.size());
        side_tokens_.push_back(token);
        if ((token & 1u) != 0) continue;
        const std::uint32_t x = token / 2;
        side_nodes_.push_back(x);
        // Edges out of x when the side is the head side, into x otherwise.
        const std::uint32_t begin = side_is_head ? middle_[x] : first_[x];
        const std::uint32_t end = begin + (side_is_head ? free_out_[x] : free_in_[x]);
        for (std::uint32_t c = begin; c < end; ++c) {
          const FreeEdge candidate = free_[c];
          const std::uint64_t at = label_[2 * candidate.far];
          if ((low <= at && at <= high) == lower) continue;
          const std::int64_t s = side_is_head ? layer_[candidate.far] - layer_[x] - delta_[candidate.edge]
                                              : layer_[x] - layer_[candidate.far] - delta_[candidate.edge];
          if (s < best_slack || (s == best_slack && candidate.edge < best)) {
            best = candidate.edge;
            best_slack = s;
          }
        }
      }
    };
    if (lower) {
      walk(2 * child, next_[inner_end]);
    } else {
      // The tokens before the subtree, then those after it.
      walk(next_[head_], 2 * child);
      walk(next_[inner_end], tail_);
    }
    if (best == no_edge) throw InternalError("no entering edge found");
    enter = best;
    return lower;
  }

  void set_cut(std::uint32_t k, std::int64_t value) {
    if ((cut_[k] < 0) != (value < 0)) {
      if (value < 0) {
        negative_.insert(stamp_[k]);
      } else {
        negative_.erase(stamp_[k]);
      }
    }
    cut_[k] = value;
  }

  void exchange_incrementally(std::uint32_t leave, std::uint32_t enter, bool lower_side) {
    const std::int64_t leaving_cut = cut_[leave];
    const std::uint32_t u = source_[enter];
    const std::uint32_t w = target_[enter];
    std::uint32_t top = u;
    while (!below(w, top)) top = parent(top);
    const std::uint32_t child = parent_edge_[source_[leave]] == leave ? source_[leave] : target_[leave];
    const bool source_inside = below(u, child) == lower_side;
    const std::uint32_t inner = source_inside ? u : w;
    const std::uint32_t outer = source_inside ? w : u;
    const std::uint32_t moved = static_cast<std::uint32_t>(side_nodes_.size());
    resize_around_cut(child, top, outer, lower_side);
    // The cycle's tree edges: one whose tail side holds the entering
    // edge's source gains the leaving cut value, the others lose it.
    for (std::uint32_t y = u; y != top; y = parent(y)) {
      const std::uint32_t t = parent_edge_[y];
      if (t != leave) set_cut(t, cut_[t] + (source_[t] == y ? leaving_cut : -leaving_cut));
    }
    for (std::uint32_t y = w; y != top; y = parent(y)) {
      const std::uint32_t t = parent_edge_[y];
      if (t != leave) set_cut(t, cut_[t] + (target_[t] == y ? leaving_cut : -leaving_cut));
    }
    // The tail side moves by minus the entering edge's slack, or the head
    // side by plus it, whichever is the smaller part: only differences of
    // layers count until they are normalised.
    const bool side_is_head = (child == target_[leave]) == lower_side;
    const std::int64_t shift = side_is_head ? slack(enter) : -slack(enter);
    for (const std::uint32_t v : side_nodes_) layer_[v] += shift;
    // The entering edge's end on the smaller part; the part is rerooted
    // there and hung below the other end.
    negative_.erase(stamp_[leave]);
    tree_edge_[leave] = 0;
    tree_edge_[enter] = 1;
    remove_free_edge(enter);
    add_free_edge(leave);
    stamp_[enter] = static_cast<std::uint32_t>(edge_of_stamp_.size());
    edge_of_stamp_.push_back(enter);
    cut_[enter] = 0;
    set_cut(enter, -leaving_cut);
    // Cut the subtree out of the tour; the moved part is the subtree, or
    // the rest, whose old root gives way to the subtree's top.
    next_[prev_[2 * child]] = next_[2 * child + 1];
    prev_[next_[2 * child + 1]] = prev_[2 * child];
    std::uint32_t moved_top = child;
    if (!lower_side) {
      moved_top = root_;
      next_[head_] = 2 * child;
      prev_[2 * child] = head_;
      next_[2 * child + 1] = tail_;
      prev_[tail_] = 2 * child + 1;
      parent_edge_[child] = no_edge;
      root_ = child;
    }
    reroot(moved_top, inner);
    // Sizes along the path that turned round: each node's subtree is now
    // the moved part less the old subtree of the next path node.
    for (std::size_t i = 0; i + 1 < path_.size(); ++i) size_[path_[i]] = moved - size_[path_[i + 1]];
    size_[inner] = moved;
    parent_edge_[inner] = enter;
    const std::uint32_t end = next_[2 * outer];
    next_[2 * outer] = 2 * inner;
    prev_[2 * inner] = 2 * outer;
    next_[2 * inner + 1] = end;
    prev_[end] = 2 * inner + 1;
    label_moved(2 * outer, end, inner);
  }

  // Labels the moved part, now linked in between `after` and `end`, as
  // label_between would: the window widens over the tokens around the
  // part only, so the part's own tokens are taken in their new order from
  // the walk's record (the rerooting's pieces, each a run of the record)
  // instead of by following the links again.
  void label_moved(std::uint32_t after, std::uint32_t end, std::uint32_t inner) {
    const std::size_t count = side_tokens_.size();
    std::uint32_t low = after;
    std::uint32_t high = end;
    std::size_t inside = count;
    if (!widen_label_window(low, high, inside)) return;
    const std::uint64_t step = (label_[high] - label_[low]) / (inside + 1);
    std::uint64_t at = label_[low];
    for (std::uint32_t token = low; token != after;) {
      token = next_[token];
      label_[token] = at += step;
    }
    label_[2 * inner] = at += step;
    for (const Stretch& piece : pieces_) {
      const std::uint32_t last = token_at_[piece.last];
      for (std::uint32_t i = token_at_[piece.first]; i <= last; ++i) label_[side_tokens_[i]] = at += step;
    }
    for (std::uint32_t token = end; token != high; token = next_[token]) label_[token] = at += step;
  }

  // The subtree sizes outside the moved part, before the tree changes:
  // when the lower end's subtree moves, the nodes between its old parent
  // and the cycle's top lose it and those from `outer` up to the top gain
  // it; when the rest moves, the lower end's old ancestors lose the
  // subtree and the nodes from `outer` up to the lower end (the new root)
  // gain the rest. Each walk stays on the cycle or on the path the
  // rerooting walks.
  void resize_around_cut(std::uint32_t child, std::uint32_t top, std::uint32_t outer, bool lower_side) {
    const std::uint32_t inside = size_[child];
    if (lower_side) {
      for (std::uint32_t y = parent(child); y != top; y = parent(y)) size_[y] -= inside;
      for (std::uint32_t y = outer; y != top; y = parent(y)) size_[y] += inside;
      return;
    }
    const std::uint32_t rest = size_[root_] - inside;
    for (std::uint32_t y = child; y != root_;) {
      y = parent(y);
      size_[y] -= inside;
    }
    for (std::uint32_t y = outer;; y = parent(y)) {
      size_[y] += rest;
      if (y == child) break;
    }
  }

  // Every node's subtree size, from the tour.
  void count_sizes() {
    size_.assign(g_.nodes.size(), 0);
    std::uint32_t entered = 0;
    for (std::uint32_t token = next_[head_]; token != tail_; token = next_[token]) {
      if ((token & 1u) == 0) {
        size_[token / 2] = entered++;
      } else {
        size_[token / 2] = entered - size_[token / 2];
      }
    }
  }

  // Turns the detached tour of the subtree below `top` (its tokens from 2
  // top to 2 top + 1) into a tour of the same tree rooted at `x`, one of
  // its nodes: the subtrees hanging off the path from top to x keep their
  // tokens and move as whole stretches, each path node's other children
  // coming before the path node it now has below it, so only the path is
  // walked. Parent edges along the path turn round; x's is left to the
  // caller. The order of children within the tour decides no exchange.
  void reroot(std::uint32_t top, std::uint32_t x) {
    std::vector<std::uint32_t>& path = path_;
    path.clear();
    for (std::uint32_t v = x; v != top; v = parent(v)) path.push_back(v);
    path.push_back(top);
    std::reverse(path.begin(), path.end());
    const std::size_t k = path.size() - 1;
    // The stretches before and after the next path node, for each path
    // node but x, read before any token is relinked.
    stretches_.clear();
    const auto stretch = [&](std::uint32_t from, std::uint32_t to) {
      // The tokens strictly between `from` and `to`.
      return from == prev_[to] ? Stretch{0, 0, true} : Stretch{next_[from], prev_[to], false};
    };
    for (std::size_t i = 0; i < k; ++i) {
      stretches_.push_back(stretch(2 * path[i], 2 * path[i + 1]));
      stretches_.push_back(stretch(2 * path[i + 1] + 1, 2 * path[i] + 1));
    }
    const Stretch below_x = stretch(2 * x, 2 * x + 1);
    std::uint32_t at = 2 * x;
    pieces_.clear();
    const auto append = [&](std::uint32_t first, std::uint32_t last) {
      pieces_.push_back({first, last, false});
      next_[at] = first;
      prev_[first] = at;
      at = last;
    };
    if (!below_x.empty) append(below_x.first, below_x.last);
    for (std::size_t i = k; i-- > 0;) {
      append(2 * path[i], 2 * path[i]);
      const Stretch& before = stretches_[2 * i];
      const Stretch& after = stretches_[2 * i + 1];
      if (!before.empty) append(before.first, before.last);
      if (!after.empty) append(after.first, after.last);
    }
    for (std::size_t i = 0; i <= k; ++i) append(2 * path[i] + 1, 2 * path[i] + 1);
    for (std::size_t i = 0; i < k; ++i) parent_edge_[path[i]] = parent_edge_[path[i + 1]];
  }

  // The results back into the graph's records.
  void write_back() {
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      SimplexNode& v = node(g_.nodes[i]);
      v.layer = layer_[i];
      v.tree_node = tree_node_[i] != 0;
    }
    for (std::size_t k = 0; k < edge_count_; ++k) edge(edges_[k]).tree_edge = tree_edge_[k] != 0;
  }

  void reattach() {
    while (!subtrees_.empty()) {
      const auto [v, e] = subtrees_.back();
      subtrees_.pop_back();
      const NNodeId m = other_end(v, e);
      if (edge(e).target == v) {
        node(m).outgoing.push_back(e);
        node(v).layer = node(m).layer + edge(e).delta;
      } else {
        node(m).incoming.push_back(e);
        node(v).layer = node(m).layer - edge(e).delta;
      }
      g_.nodes.push_back(v);
    }
  }

  void normalise_and_balance() {
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (const NNodeId id : g_.nodes) {
      lowest = std::min(lowest, node(id).layer);
      highest = std::max(highest, node(id).layer);
    }
    for (const NNodeId id : g_.nodes) node(id).layer -= lowest;
    // Only the balance counts the nodes per layer. Unbalanced runs (node
    // placement) have coordinates for layers, whose span follows the
    // nodes' sizes and spacings, not their number: a table over it took
    // gigabytes for a few tall nodes.
    if (!settings_.balance) return;
    std::vector<std::int64_t> filling(static_cast<std::size_t>(highest - lowest + 1), 0);
    for (const NNodeId id : g_.nodes) ++filling[static_cast<std::size_t>(node(id).layer)];
    if (settings_.previous_layering) {
      const auto& previous = *settings_.previous_layering;
      for (std::size_t i = 0; i < std::min(previous.size(), filling.size()); ++i) filling[i] += previous[i];
    }
    for (const NNodeId id : g_.nodes) {
      SimplexNode& v = node(id);
      if (v.incoming.size() != v.outgoing.size()) continue;
      std::int64_t min_in = std::numeric_limits<std::int32_t>::max();
      std::int64_t min_out = std::numeric_limits<std::int32_t>::max();
      for (std::size_t i = 0; i < connected_count(v); ++i) {
        const SimplexEdge& e = edge(connected_at(v, i));
        const std::int64_t span = node(e.target).layer - node(e.source).layer;
        if (e.target == id && span < min_in) {
          min_in = span;
        } else if (span < min_out) {
          min_out = span;
        }
      }
      if (min_in == std::numeric_limits<std::int32_t>::max()) min_in = -1;
      if (min_out == std::numeric_limits<std::int32_t>::max()) min_out = -1;
      std::int64_t best = v.layer;
      for (std::int64_t i = v.layer - min_in + 1; i < v.layer + min_out; ++i) {
        if (i < 0 || i >= static_cast<std::int64_t>(filling.size())) continue;
        if (filling[static_cast<std::size_t>(i)] < filling[static_cast<std::size_t>(best)]) best = i;
      }
      if (filling[static_cast<std::size_t>(best)] < filling[static_cast<std::size_t>(v.layer)]) {
        --filling[static_cast<std::size_t>(v.layer)];
        ++filling[static_cast<std::size_t>(best)];
        v.layer = best;
      }
    }
  }

  SimplexGraph& g_;
  const SimplexSettings& settings_;
  std::vector<std::uint32_t> sources_;
  std::vector<NEdgeId> edges_;
  std::size_t edge_count_ = 0;
  std::vector<std::uint32_t> source_;
  std::vector<std::uint32_t> target_;
  std::vector<std::int32_t> delta_;
  std::vector<double> weight_;
  std::vector<char> tree_edge_;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> middle_;
  std::vector<std::uint32_t> connected_;
  std::vector<std::int64_t> layer_;
  std::vector<char> tree_node_;
  std::vector<std::uint32_t> tree_edges_;
  std::vector<double> cut_values_;
  std::vector<char> visited_;
  std::vector<std::int32_t> post_order_;
  std::vector<std::int32_t> lowest_post_order_;
  std::vector<std::uint32_t> pending_count_;
  std::vector<std::uint32_t> pending_xor_;
  std::int32_t counter_ = 1;
  static constexpr std::uint32_t no_edge = 0xFFFFFFFFu;
  std::vector<std::int64_t> scaled_weight_;
  std::vector<std::int64_t> cut_;
  std::vector<std::uint32_t> parent_edge_;
  // The Euler tour: token 2v enters node v's subtree, 2v + 1 leaves it;
  // head_ and tail_ bound the list.
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> prev_;
  std::vector<std::uint64_t> label_;
  std::uint32_t head_ = 0;
  std::uint32_t tail_ = 0;
  std::uint32_t root_ = 0;
  std::vector<std::uint32_t> side_nodes_;
  std::vector<std::uint32_t> other_nodes_;
  std::vector<std::uint32_t> stamp_;
  std::vector<std::uint32_t> edge_of_stamp_;
  std::vector<NumberFrame> frames_;
  std::vector<std::uint32_t> path_;
  // Node numbers during the exchanges: the node renumbered i is order_[i].
  std::vector<std::uint32_t> order_;
  // Nodes in each node's subtree under the current root.
  std::vector<std::uint32_t> size_;
  // Each node's non-tree edges with their far ends: the incoming ones
  // from the node's first connected slot (free_in_ of them), the outgoing
  // ones from its middle slot (free_out_); each edge's two places.
  struct FreeEdge {
    std::uint32_t edge;
    std::uint32_t far;
  };
  std::vector<FreeEdge> free_;
  std::vector<std::uint32_t> free_in_;
  std::vector<std::uint32_t> free_out_;
  std::vector<std::uint32_t> free_slot_in_;
  std::vector<std::uint32_t> free_slot_out_;
  // The tokens of the side last walked, in tour order, and each one's
  // place in that record.
  std::vector<std::uint32_t> side_tokens_;
  std::vector<std::uint32_t> token_at_;
  // The runs of tokens the last rerooting appended after its new top, in
  // their new order.
  std::vector<Stretch> pieces_;
  std::vector<Stretch> stretches_;
  std::vector<std::uint32_t> connected_node_;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> children_;
  std::int64_t tree_shift_ = 0;
  std::int64_t class_shift_[2] = {0, 0};
  Crossing crossing_[2];
  std::vector<CrossingEdge> events_;
  std::vector<std::pair<std::uint64_t, CrossingEdge>> ordered_events_;
  std::set<std::uint32_t> negative_;
  std::vector<std::pair<NNodeId, NEdgeId>> subtrees_;
  // While a hub's reach is pushed up: one more than each reached node's
  // edges from reached nodes still to be taken.
  std::vector<std::uint32_t> reach_mark_;
};

}  // namespace

NNodeId add_network_simplex_node(SimplexGraph& graph) {
  const auto id = static_cast<NNodeId>(graph.node_arena.size());
  graph.node_arena.emplace_back();
  graph.nodes.push_back(id);
  return id;
}

NEdgeId add_network_simplex_edge(SimplexGraph& graph, NNodeId source, NNodeId target, double weight,
                                 std::int32_t delta) {
  if (source == target) throw InternalError("Network simplex does not support self-loops: " + node_text(source));
  const auto id = static_cast<NEdgeId>(graph.edge_arena.size());
  SimplexEdge edge;
  edge.weight = weight;
  edge.source = source;
  edge.target = target;
  edge.delta = delta;
  graph.edge_arena.push_back(edge);
  graph.node_arena.at(source).outgoing.push_back(id);
  graph.node_arena.at(target).incoming.push_back(id);
  return id;
}

std::vector<NEdgeId> concat_id_lists(const SimplexNode& node) {
  std::vector<NEdgeId> all;
  all.reserve(node.incoming.size() + node.outgoing.size());
  all.insert(all.end(), node.incoming.begin(), node.incoming.end());
  all.insert(all.end(), node.outgoing.begin(), node.outgoing.end());
  return all;
}

// The components are found by joining the ends of every edge between two
// listed nodes (union by size, paths halved) over flat arrays: one pass
// over the edges instead of a walk through every node's lists. A
// component's representative is its first node in list order, as a walk
// from each node not yet reached would find.
bool connect_network_simplex_components(SimplexGraph& graph) {
  constexpr std::uint32_t unlisted = 0xFFFFFFFFu;
  const std::size_t n = graph.nodes.size();
  std::vector<std::uint32_t> position(graph.node_arena.size(), unlisted);
  for (std::size_t i = 0; i < n; ++i) {
    graph.node_arena.at(graph.nodes[i]).internal_id = i;
    position.at(graph.nodes[i]) = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint32_t> parent(n);
  std::vector<std::uint32_t> size(n, 1);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
  const auto find = [&](std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (const SimplexEdge& e : graph.edge_arena) {
    const std::uint32_t a = position.at(e.source);
    const std::uint32_t b = position.at(e.target);
    if (a == unlisted || b == unlisted) continue;
    std::uint32_t x = find(a);
    std::uint32_t y = find(b);
    if (x == y) continue;
    if (size[x] < size[y]) std::swap(x, y);
    parent[y] = x;
    size[x] += size[y];
  }
  std::vector<NNodeId> representatives;
  std::vector<char> seen(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t root = find(i);
    if (seen[root] != 0) continue;
    seen[root] = 1;
    representatives.push_back(graph.nodes[i]);
  }
  if (representatives.size() < 2) return false;
  const NNodeId joint = add_network_simplex_node(graph);
  for (const NNodeId representative : representatives) add_network_simplex_edge(graph, joint, representative, 0.0, 0);
  return true;
}

void run_network_simplex(SimplexGraph& graph, const SimplexSettings& settings) {
  Solver(graph, settings).run();
}

}  // namespace velmar::lyrix
