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

class Solver {
 public:
  Solver(SimplexGraph& graph, const SimplexSettings& settings) : g_(graph), settings_(settings) {}

  void run() {
    if (g_.nodes.empty()) return;
    for (const NNodeId node : g_.nodes) g_.node_arena[node].layer = 0;
    const bool removed = g_.nodes.size() >= 40;
    if (removed) remove_subtrees();
    initialise();
    layer_topologically();
    if (!edges_.empty()) {
      feasible_tree();
      improve();
    }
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

  std::int64_t slack(NEdgeId id) {
    const SimplexEdge& e = edge(id);
    return node(e.target).layer - node(e.source).layer - e.delta;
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
    sources_.clear();
    edges_.clear();
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      SimplexNode& v = node(g_.nodes[i]);
      v.tree_node = false;
      v.internal_id = i;
      if (v.incoming.empty()) sources_.push_back(g_.nodes[i]);
      for (const NEdgeId e : v.outgoing) edges_.push_back(e);
    }
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      SimplexEdge& e = edge(edges_[i]);
      e.internal_id = i;
      e.tree_edge = false;
    }
    post_order_.assign(g_.nodes.size(), 0);
    lowest_post_order_.assign(g_.nodes.size(), 0);
    cut_values_.assign(edges_.size(), 0.0);
    visited_.assign(edges_.size(), false);
    tree_edges_.clear();
    counter_ = 1;
  }

  void layer_topologically() {
    std::vector<std::size_t> inputs(g_.nodes.size());
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) inputs[i] = node(g_.nodes[i]).incoming.size();
    std::deque<NNodeId> queue(sources_.begin(), sources_.end());
    while (!queue.empty()) {
      const NNodeId id = queue.front();
      queue.pop_front();
      const std::int64_t layer = node(id).layer;
      for (const NEdgeId e : node(id).outgoing) {
        SimplexNode& target = node(edge(e).target);
        target.layer = std::max(target.layer, layer + edge(e).delta);
        std::size_t& left = inputs[target.internal_id];
        if (--left == 0) queue.push_back(edge(e).target);
      }
    }
  }

  // The tight tree grown from `root`, depth first in connected-edge order;
  // returns the number of nodes reached.
  std::size_t grow_tight_tree(NNodeId root) {
    struct Frame {
      NNodeId node;
      std::size_t next;
    };
    std::vector<Frame> stack;
    node(root).tree_node = true;
    std::size_t count = 1;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      SimplexNode& v = node(top.node);
      if (top.next >= connected_count(v)) {
        stack.pop_back();
        continue;
      }
      const NEdgeId e = connected_at(v, top.next++);
      if (visited_[edge(e).internal_id]) continue;
      visited_[edge(e).internal_id] = true;
      const NNodeId w = other_end(top.node, e);
      if (edge(e).tree_edge) {
        // Counted again through a tree edge, as the recursive form does.
      } else if (slack(e) == 0 && !node(w).tree_node) {
        edge(e).tree_edge = true;
        tree_edges_.push_back(e);
      } else {
        continue;
      }
      node(w).tree_node = true;
      ++count;
      stack.push_back({w, 0});
    }
    return count;
  }

  void feasible_tree() {
    while (true) {
      std::fill(visited_.begin(), visited_.end(), false);
      if (grow_tight_tree(g_.nodes.front()) >= g_.nodes.size()) break;
      std::optional<NEdgeId> best;
      std::int64_t best_slack = std::numeric_limits<std::int64_t>::max();
      for (const NEdgeId e : edges_) {
        const bool source_in = node(edge(e).source).tree_node;
        const bool target_in = node(edge(e).target).tree_node;
        if (source_in == target_in) continue;
        const std::int64_t s = slack(e);
        if (!best || s < best_slack) {
          best = e;
          best_slack = s;
        }
      }
      if (!best) throw InternalError("no minimal slack edge found");
      const std::int64_t shift = node(edge(*best).target).tree_node ? -best_slack : best_slack;
      for (const NNodeId id : g_.nodes) {
        if (node(id).tree_node) node(id).layer += shift;
      }
    }
    std::fill(visited_.begin(), visited_.end(), false);
    number_tree_postorder(g_.nodes.front());
    compute_cut_values();
  }

  void number_tree_postorder(NNodeId root) {
    struct Frame {
      NNodeId node;
      std::size_t next;
      std::int32_t lowest;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0, std::numeric_limits<std::int32_t>::max()});
    std::int32_t returned = 0;
    bool has_returned = false;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (has_returned) {
        top.lowest = std::min(top.lowest, returned);
        has_returned = false;
      }
      SimplexNode& v = node(top.node);
      bool descended = false;
      while (top.next < connected_count(v)) {
        const NEdgeId e = connected_at(v, top.next++);
        if (!edge(e).tree_edge || visited_[edge(e).internal_id]) continue;
        visited_[edge(e).internal_id] = true;
        stack.push_back({other_end(top.node, e), 0, std::numeric_limits<std::int32_t>::max()});
        descended = true;
        break;
      }
      if (descended) continue;
      const std::size_t index = v.internal_id;
      post_order_[index] = counter_;
      lowest_post_order_[index] = std::min(top.lowest, counter_);
      ++counter_;
      returned = lowest_post_order_[index];
      has_returned = true;
      stack.pop_back();
    }
  }

  bool in_head(NNodeId v, NEdgeId e) {
    const std::size_t s = node(edge(e).source).internal_id;
    const std::size_t t = node(edge(e).target).internal_id;
    const std::int32_t pv = post_order_[node(v).internal_id];
    const std::int32_t ps = post_order_[s];
    const std::int32_t pt = post_order_[t];
    if (lowest_post_order_[s] <= pv && pv <= ps && lowest_post_order_[t] <= pv && pv <= pt) return ps >= pt;
    return ps < pt;
  }

  double& cut(NEdgeId e) { return cut_values_[edge(e).internal_id]; }

  void compute_cut_values() {
    std::vector<NNodeId> leaves;
    for (const NNodeId id : g_.nodes) {
      SimplexNode& v = node(id);
      v.pending.clear();
      for (std::size_t i = 0; i < connected_count(v); ++i) {
        const NEdgeId e = connected_at(v, i);
        if (edge(e).tree_edge) v.pending.push_back(e);
      }
      if (v.pending.size() == 1) leaves.push_back(id);
    }
    for (const NNodeId leaf : leaves) {
      NNodeId v = leaf;
      while (node(v).pending.size() == 1) {
        const NEdgeId t = node(v).pending.front();
        const NNodeId s = edge(t).source;
        const NNodeId g = edge(t).target;
        double value = edge(t).weight;
        const SimplexNode& current = node(v);
        for (std::size_t i = 0; i < connected_count(current); ++i) {
          const NEdgeId e = connected_at(current, i);
          if (e == t) continue;
          const SimplexEdge& other = edge(e);
          if (other.tree_edge) {
            if (s == other.source || g == other.target) {
              value -= cut(e) - other.weight;
            } else {
              value += cut(e) - other.weight;
            }
          } else if (v == s) {
            value += v == other.source ? other.weight : -other.weight;
          } else {
            value -= v == other.source ? other.weight : -other.weight;
          }
        }
        cut(t) = value;
        erase_first(node(s).pending, t);
        erase_first(node(g).pending, t);
        v = v == s ? g : s;
      }
    }
  }

  std::optional<NEdgeId> leaving_edge() {
    for (const NEdgeId e : tree_edges_) {
      if (edge(e).tree_edge && cut(e) < -1e-10) return e;
    }
    return std::nullopt;
  }

  void improve() {
    std::int32_t iterations = 0;
    std::optional<NEdgeId> leave = leaving_edge();
    while (leave && iterations < settings_.iteration_limit) {
      const NEdgeId f = *leave;
      if (!edge(f).tree_edge) throw InternalError("The input edge is not a tree edge.");
      std::optional<NEdgeId> enter;
      std::int64_t best = std::numeric_limits<std::int64_t>::max();
      for (const NEdgeId e : edges_) {
        if (!in_head(edge(e).source, f) || in_head(edge(e).target, f)) continue;
        const std::int64_t s = slack(e);
        if (!enter || s < best) {
          enter = e;
          best = s;
        }
      }
      if (!enter) throw InternalError("no entering edge found");
      exchange(f, *enter);
      leave = leaving_edge();
      ++iterations;
    }
  }

  void exchange(NEdgeId leave, NEdgeId enter) {
    if (!edge(leave).tree_edge) throw InternalError("Given leave edge is no tree edge.");
    if (edge(enter).tree_edge) throw InternalError("Given enter edge is a tree edge already.");
    edge(leave).tree_edge = false;
    erase_first(tree_edges_, leave);
    edge(enter).tree_edge = true;
    tree_edges_.push_back(enter);
    std::int64_t delta = slack(enter);
    if (!in_head(edge(enter).target, leave)) delta = -delta;
    std::vector<NNodeId> moved;
    for (const NNodeId id : g_.nodes) {
      if (!in_head(id, leave)) moved.push_back(id);
    }
    for (const NNodeId id : moved) node(id).layer += delta;
    counter_ = 1;
    std::fill(visited_.begin(), visited_.end(), false);
    number_tree_postorder(g_.nodes.front());
    compute_cut_values();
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
  std::vector<NNodeId> sources_;
  std::vector<NEdgeId> edges_;
  std::vector<NEdgeId> tree_edges_;
  std::vector<double> cut_values_;
  std::vector<bool> visited_;
  std::vector<std::int32_t> post_order_;
  std::vector<std::int32_t> lowest_post_order_;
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
