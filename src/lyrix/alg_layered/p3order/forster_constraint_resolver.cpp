// Forster's constraint resolution: after a layer is sorted by barycenter,
// groups of nodes whose order violates an in-layer successor constraint or
// a layout unit are merged, their barycenter the mean of both, and the
// search starts again until no constraint is violated.

#include <algorithm>

#include "p3order/barycenter.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

struct ForsterConstraintResolver::Group {
  std::vector<LNodeId> nodes;
  // Groups that must come after this one; duplicates are possible.
  std::optional<std::vector<std::size_t>> outgoing;
  // Predecessors recorded in the current search, the most recent last.
  std::vector<std::size_t> incoming;
  std::int32_t incoming_count = 0;
};

namespace {

std::int32_t resolver_layer_id(const LGraph& graph, LNodeId node) {
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer) throw InternalError("node without layer has no barycenter state");
  return graph.layer(*layer).id;
}

}  // namespace

ForsterConstraintResolver::ForsterConstraintResolver(const LGraph& graph, const NodeOrder& order)
    : states_(order.size()) {
  if (!order.empty() && !order.front().empty()) {
    const LGraphId holder = graph.graph_of_node(order.front().front());
    between_non_dummies_ = graph.graph(holder).properties.get(ip::in_layer_successor_constraint_between_non_dummies);
  }
}

void ForsterConstraintResolver::init_at_layer_level(std::size_t layer, const NodeOrder& order) {
  std::vector<BarycenterState>& list = states_.at(layer);
  for (const std::uint32_t node : found_nodes_) found_.at(node) = nullptr;
  found_nodes_.clear();
  list.clear();
  list.reserve(order.at(layer).size());
}

void ForsterConstraintResolver::init_at_node_level(const LGraph& graph, std::size_t layer, std::size_t node,
                                                   const NodeOrder& order) {
  const LNodeId id = order.at(layer).at(node);
  states_.at(layer).push_back(BarycenterState{id});
  if (const std::optional<LNodeId> unit = graph.node(id).properties.get_if_set(ip::in_layer_layout_unit)) {
    layout_units_[unit->value].push_back(id);
  }
}

BarycenterState& ForsterConstraintResolver::state(const LGraph& graph, LNodeId node) {
  return const_cast<BarycenterState&>(std::as_const(*this).state(graph, node));
}

const BarycenterState& ForsterConstraintResolver::state(const LGraph& graph, LNodeId node) const {
  if (const BarycenterState* const known = found_.get(node.value)) return *known;
  const BarycenterState& state = barycenter_state_of(graph, states_, node);
  found_.at(node.value) = const_cast<BarycenterState*>(&state);
  found_nodes_.push_back(node.value);
  return state;
}

const std::vector<LNodeId>& ForsterConstraintResolver::unit_members(LNodeId unit) const {
  static const std::vector<LNodeId> none;
  const auto found = layout_units_.find(unit.value);
  return found == layout_units_.end() ? none : found->second;
}

std::optional<double> ForsterConstraintResolver::group_barycenter(const LGraph& graph, const Group& group) const {
  return state(graph, group.nodes.front()).barycenter;
}

void ForsterConstraintResolver::process_constraints(LGraph& graph, std::vector<LNodeId>& nodes, bool only_normal) {
  auto is_normal = [&](LNodeId node) { return graph.node(node).node_type == NodeType::NORMAL; };
  // Without a constraint no group is merged and the order stays: the usual
  // case, which then costs one look at each node's successor list (stored
  // empty where absent, as the full pass stores it).
  bool constrained = !only_normal && !layout_units_.empty();
  if (!constrained) {
    if (nodes.empty()) return;
    // The list is always a reordering of the layer's nodes; its size and
    // two order-free sums of the ids (plain and scrambled) guard that.
    Unconstrained seen{nodes.size(), 0, 0, true};
    for (const LNodeId node : nodes) {
      seen.sum += node.value;
      std::uint64_t x = static_cast<std::uint64_t>(node.value) + 0x9e3779b97f4a7c15ULL;
      x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
      x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
      seen.mixed += x ^ (x >> 31);
    }
    const std::int32_t layer = resolver_layer_id(graph, nodes.front());
    Unconstrained* slot = nullptr;
    if (layer >= 0 && static_cast<std::size_t>(layer) < states_.size()) {
      unconstrained_.resize(states_.size());
      slot = &unconstrained_[static_cast<std::size_t>(layer)][only_normal ? 1 : 0];
      if (slot->known && slot->size == seen.size && slot->sum == seen.sum && slot->mixed == seen.mixed) return;
    }
    for (const LNodeId node : nodes) {
      if (only_normal && !is_normal(node)) continue;
      if (!graph.node(node).properties.get_or_insert(ip::in_layer_successor_constraint).empty()) constrained = true;
    }
    if (!constrained) {
      if (slot != nullptr) *slot = seen;
      return;
    }
  }

  std::vector<Group> groups;
  groups.reserve(nodes.size() + 1);
  std::unordered_map<std::uint32_t, std::size_t> group_of;
  group_of.reserve(nodes.size());
  std::vector<std::size_t> order;
  order.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    groups.push_back(Group{{nodes[i]}});
    group_of.emplace(nodes[i].value, i);
    order.push_back(i);
  }
  auto find_group = [&](LNodeId node, const char* fault) {
    const auto found = group_of.find(node.value);
    if (found == group_of.end()) throw InternalError(fault);
    return found->second;
  };
  auto add_constraint = [&](std::size_t from, std::size_t to) {
    if (!groups[from].outgoing) groups[from].outgoing.emplace();
    groups[from].outgoing->push_back(to);
    ++groups[to].incoming_count;
  };
  // Constraints.
  std::optional<LNodeId> last_normal;
  for (const std::size_t g : order) {
    const LNodeId node = groups[g].nodes.front();
    if (only_normal && !is_normal(node)) continue;
    const std::vector<LNodeId> successors = graph.node(node).properties.get_or_insert(ip::in_layer_successor_constraint);
    for (const LNodeId successor : successors) {
      if (only_normal && !is_normal(successor)) continue;
      add_constraint(g, find_group(successor, "in-layer successor constraint to node outside the layer"));
    }
    if (!only_normal && is_normal(node)) {
      if (last_normal) {
        for (const LNodeId a : unit_members(*last_normal)) {
          for (const LNodeId b : unit_members(node)) {
            add_constraint(find_group(a, "layout unit node outside layer"), find_group(b, "layout unit node outside layer"));
          }
        }
      }
      last_normal = node;
    }
  }

  auto barycenter_of = [&](std::size_t g) { return group_barycenter(graph, groups[g]); };
  // Each merge takes one group out of the order, so the passes end.
  while (true) {
    std::vector<std::size_t> position(groups.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    std::vector<std::size_t> active;
    std::size_t front = 0;
    for (const std::size_t g : order) {
      groups[g].incoming.clear();
      if (groups[g].outgoing && !groups[g].outgoing->empty() && groups[g].incoming_count == 0) active.push_back(g);
    }
    std::optional<std::pair<std::size_t, std::size_t>> violated;
    while (front < active.size() && !violated) {
      const std::size_t g = active[front++];
      const std::vector<std::size_t>& incoming = groups[g].incoming;
      for (auto it = incoming.rbegin(); it != incoming.rend(); ++it) {
        const std::optional<double> bp = barycenter_of(*it);
        const std::optional<double> bg = barycenter_of(g);
        if (!bp || !bg) throw InternalError("constraint group without barycenter");
        const bool broken = static_cast<float>(*bp) != static_cast<float>(*bg) ? *bp > *bg : position[*it] > position[g];
        if (broken) {
          violated.emplace(*it, g);
          break;
        }
      }
      if (violated) break;
      if (!groups[g].outgoing) continue;
      for (const std::size_t s : *groups[g].outgoing) {
        groups[s].incoming.push_back(g);
        if (static_cast<std::int64_t>(groups[s].incoming.size()) == groups[s].incoming_count) active.push_back(s);
      }
    }
    if (!violated) break;

    const auto [first, second] = *violated;
    Group merged;
    merged.nodes = groups[first].nodes;
    merged.nodes.insert(merged.nodes.end(), groups[second].nodes.begin(), groups[second].nodes.end());
    auto without_first = [](const std::vector<std::size_t>& list, std::size_t value) {
      std::vector<std::size_t> copy = list;
      const auto found = std::find(copy.begin(), copy.end(), value);
      if (found != copy.end()) copy.erase(found);
      return copy;
    };
    if (!groups[first].outgoing) {
      if (groups[second].outgoing) merged.outgoing = without_first(*groups[second].outgoing, first);
    } else {
      merged.outgoing = without_first(*groups[first].outgoing, second);
      if (groups[second].outgoing) {
        for (const std::size_t c : *groups[second].outgoing) {
          if (c == first) continue;
          if (std::find(merged.outgoing->begin(), merged.outgoing->end(), c) != merged.outgoing->end()) {
            --groups[c].incoming_count;
          } else {
            merged.outgoing->push_back(c);
          }
        }
      }
    }
    const std::optional<double> b1 = barycenter_of(first);
    const std::optional<double> b2 = barycenter_of(second);
    std::optional<double> mean;
    if (b1 && b2) {
      mean = (*b1 + *b2) * 0.5;
    } else if (b1) {
      mean = b1;
    } else if (b2) {
      mean = b2;
    }
    if (mean) {
      for (const LNodeId node : merged.nodes) state(graph, node).barycenter = mean;
    }
    const std::size_t created = groups.size();
    groups.push_back(std::move(merged));

    std::vector<std::size_t> next;
    next.reserve(order.size());
    bool inserted = false;
    for (const std::size_t h : order) {
      if (h == first || h == second) continue;
      const std::optional<double> bh = barycenter_of(h);
      if (!inserted && bh && (!mean || *mean < *bh)) {
        next.push_back(created);
        inserted = true;
      }
      if (groups[h].outgoing) {
        std::vector<std::size_t>& out = *groups[h].outgoing;
        bool found = false;
        for (const std::size_t retired : {first, second}) {
          const auto at = std::find(out.begin(), out.end(), retired);
          if (at != out.end()) {
            out.erase(at);
            found = true;
          }
        }
        if (found) {
          out.push_back(created);
          ++groups[created].incoming_count;
        }
      }
      next.push_back(h);
    }
    if (!inserted) next.push_back(created);
    order = std::move(next);
  }

  nodes.clear();
  for (const std::size_t g : order) {
    const std::optional<double> barycenter = barycenter_of(g);
    for (const LNodeId node : groups[g].nodes) {
      nodes.push_back(node);
      state(graph, node).barycenter = barycenter;
    }
  }
}

const BarycenterState& barycenter_state_of(const LGraph& graph, const BarycenterTable& table, LNodeId node) {
  const std::int32_t layer = resolver_layer_id(graph, node);
  const std::int32_t id = graph.node(node).id;
  if (layer < 0 || static_cast<std::size_t>(layer) >= table.size() || id < 0 ||
      static_cast<std::size_t>(id) >= table[static_cast<std::size_t>(layer)].size()) {
    throw InternalError("node outside the barycenter table");
  }
  return table[static_cast<std::size_t>(layer)][static_cast<std::size_t>(id)];
}

bool barycenter_node_order(const LGraph& graph, const BarycenterTable& table, LNodeId a, LNodeId b) {
  const std::optional<double>& x = barycenter_state_of(graph, table, a).barycenter;
  const std::optional<double>& y = barycenter_state_of(graph, table, b).barycenter;
  if (!x) return false;
  if (!y) return true;
  return order::total_less(*x, *y);
}

}  // namespace velmar::lyrix
