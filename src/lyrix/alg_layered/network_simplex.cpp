#include "velmar/lyrix/alg_layered/network_simplex.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {
namespace {

std::string node_text(NNodeId node) { return "NNodeId(" + std::to_string(node) + ")"; }

std::size_t connected_count(const SimplexNode& node) { return node.incoming.size() + node.outgoing.size(); }

// The i-th connected edge: incoming first, then outgoing.
NEdgeId connected_at(const SimplexNode& node, std::size_t i) {
  return i < node.incoming.size() ? node.incoming[i] : node.outgoing[i - node.incoming.size()];
}

void erase_first(std::vector<NEdgeId>& list, NEdgeId edge) {
  const auto found = std::find(list.begin(), list.end(), edge);
  if (found != list.end()) list.erase(found);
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
    layer_topologically();
    if (edge_count_ != 0) {
      feasible_tree();
      improve();
    }
    write_back();
    if (removed) reattach();
    normalise_and_balance();
  }

 private:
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
    for (std::size_t i = 0; i < n; ++i) {
      SimplexNode& v = node(g_.nodes[i]);
      v.tree_node = false;
      v.internal_id = i;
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
      source_[k] = static_cast<std::uint32_t>(node(e.source).internal_id);
      target_[k] = static_cast<std::uint32_t>(node(e.target).internal_id);
      delta_[k] = e.delta;
      weight_[k] = e.weight;
    }
    // Connected edges per node: incoming, then outgoing, by edge position.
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
    layer_.assign(n, 0);
    tree_node_.assign(n, 0);
    post_order_.assign(n, 0);
    lowest_post_order_.assign(n, 0);
    cut_values_.assign(edge_count_, 0.0);
    visited_.assign(edge_count_, 0);
    tree_edges_.clear();
    counter_ = 1;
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
    std::fill(visited_.begin(), visited_.end(), 0);
    number_tree_postorder(0);
    compute_cut_values();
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
        double value = weight_[t];
        for (std::uint32_t c = first_[v]; c < first_[v + 1]; ++c) {
          const std::uint32_t e = connected_[c];
          if (e == t) continue;
          if (tree_edge_[e]) {
            if (s == source_[e] || g == target_[e]) {
              value -= cut_values_[e] - weight_[e];
            } else {
              value += cut_values_[e] - weight_[e];
            }
          } else if (v == s) {
            value += v == source_[e] ? weight_[e] : -weight_[e];
          } else {
            value -= v == source_[e] ? weight_[e] : -weight_[e];
          }
        }
        cut_values_[t] = value;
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
    std::vector<std::int64_t> filling(static_cast<std::size_t>(highest - lowest + 1), 0);
    for (const NNodeId id : g_.nodes) {
      node(id).layer -= lowest;
      ++filling[static_cast<std::size_t>(node(id).layer)];
    }
    if (settings_.previous_layering) {
      const auto& previous = *settings_.previous_layering;
      for (std::size_t i = 0; i < std::min(previous.size(), filling.size()); ++i) filling[i] += previous[i];
    }
    if (!settings_.balance) return;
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
  std::vector<std::pair<NNodeId, NEdgeId>> subtrees_;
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

bool connect_network_simplex_components(SimplexGraph& graph) {
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) graph.node_arena.at(graph.nodes[i]).internal_id = i;
  std::vector<bool> marked(graph.nodes.size(), false);
  std::vector<NNodeId> representatives;
  std::vector<NNodeId> stack;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    if (marked[i]) continue;
    representatives.push_back(graph.nodes[i]);
    marked[i] = true;
    stack.push_back(graph.nodes[i]);
    while (!stack.empty()) {
      const NNodeId v = stack.back();
      stack.pop_back();
      const SimplexNode& current = graph.node_arena.at(v);
      for (std::size_t k = 0; k < connected_count(current); ++k) {
        const SimplexEdge& e = graph.edge_arena.at(connected_at(current, k));
        const NNodeId w = e.source == v ? e.target : e.source;
        const std::size_t index = graph.node_arena.at(w).internal_id;
        if (index < marked.size() && !marked[index] && graph.nodes[index] == w) {
          marked[index] = true;
          stack.push_back(w);
        }
      }
    }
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
