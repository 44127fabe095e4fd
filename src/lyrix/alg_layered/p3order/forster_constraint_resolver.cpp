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

namespace {

std::int32_t resolver_layer_id(const LGraph& graph, LNodeId node) {
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer) throw InternalError("node without layer has no barycenter state");
  return graph.layer(*layer).id;
}

// The node's in-layer successors, read in place; where none are stored,
// the default is stored first, as reading them always did.
const std::vector<LNodeId>& successors_of(LGraph& graph, LNodeId node) {
  static const std::vector<LNodeId> none;
  PropertyMap& map = graph.node(node).properties;
  if (const std::vector<LNodeId>* stored = map.find_value(ip::in_layer_successor_constraint)) return *stored;
  map.get_or_insert(ip::in_layer_successor_constraint);
  const std::vector<LNodeId>* stored = map.find_value(ip::in_layer_successor_constraint);
  return stored != nullptr ? *stored : none;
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
  const LNode& record = graph.node(id);
  BarycenterState& state = states_.at(layer).emplace_back(BarycenterState{id});
  state.normal = record.node_type == NodeType::NORMAL ? 1 : 0;
  state.layer_key = PortLinks::layer_key(record.layer);
  if (const std::optional<LNodeId> unit = record.properties.get_if_set(ip::in_layer_layout_unit)) {
    layout_units_[unit->value].push_back(id);
  }
}

const BarycenterState& ForsterConstraintResolver::find_state(const LGraph& graph, LNodeId node) const {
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

std::span<const LNodeId> ForsterConstraintResolver::successors(LGraph& graph, LNodeId node) {
  SuccessorRange& range = successor_ranges_.at(node.value);
  if (!range.read) {
    const std::vector<LNodeId>& listed = successors_of(graph, node);
    range = SuccessorRange{static_cast<std::uint32_t>(successor_pool_.size()), static_cast<std::uint32_t>(listed.size()),
                           true};
    successor_pool_.insert(successor_pool_.end(), listed.begin(), listed.end());
  }
  return {successor_pool_.data() + range.start, range.count};
}

void ForsterConstraintResolver::process_constraints(LGraph& graph, std::vector<LNodeId>& nodes, bool only_normal,
                                                    std::size_t layer) {
  // Read from the node's state where the ordering has found it (it has
  // just been through the layer's), else from its record.
  auto is_normal = [&](LNodeId node) {
    const BarycenterState* const known = found_.get(node.value);
    if (known != nullptr && known->normal >= 0) return known->normal != 0;
    return graph.node(node).node_type == NodeType::NORMAL;
  };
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
    Unconstrained* slot = nullptr;
    if (layer < states_.size()) {
      unconstrained_.resize(states_.size());
      slot = &unconstrained_[layer][only_normal ? 1 : 0];
      if (slot->known && slot->size == seen.size && slot->sum == seen.sum && slot->mixed == seen.mixed) return;
    }
    for (const LNodeId node : nodes) {
      if (only_normal && !is_normal(node)) continue;
      if (!successors(graph, node).empty()) constrained = true;
    }
    if (!constrained) {
      if (slot != nullptr) *slot = seen;
      return;
    }
  }

  // The groups live in lists kept between calls (a pass runs per layer and
  // sweep step, thousands of times on small nested graphs): group g holds
  // the nodes linked from head_[g] through next_node_, must come before the
  // groups out_[g] lists when has_out_[g] (duplicates possible), and
  // gathers in_[g], the predecessors met in the current search, the most
  // recent last. A merge makes a new group; the merged ones leave the order.
  const std::size_t n = nodes.size();
  const auto reset_group = [&](std::size_t g) {
    if (g >= out_.size()) {
      out_.resize(g + 1);
      in_.resize(g + 1);
    }
    out_[g].clear();
    in_[g].clear();
  };
  has_out_.assign(n, 0);
  in_count_.assign(n, 0);
  head_.resize(n);
  tail_.resize(n);
  slot_node_.assign(nodes.begin(), nodes.end());
  next_node_.assign(n, none_);
  std::vector<std::size_t>& order = order_;
  order.clear();
  for (std::size_t i = 0; i < n; ++i) {
    reset_group(i);
    head_[i] = tail_[i] = static_cast<std::uint32_t>(i);
    group_of_.at(nodes[i].value) = static_cast<std::uint32_t>(i + 1);
    order.push_back(i);
  }
  auto find_group = [&](LNodeId node, const char* fault) -> std::size_t {
    const std::uint32_t found = group_of_.get(node.value);
    if (found == 0) throw InternalError(fault);
    return found - 1;
  };
  auto add_constraint = [&](std::size_t from, std::size_t to) {
    has_out_[from] = 1;
    out_[from].push_back(to);
    ++in_count_[to];
  };
  const auto first_node = [&](std::size_t g) { return slot_node_[head_[g]]; };
  // Constraints.
  std::optional<LNodeId> last_normal;
  for (const std::size_t g : order) {
    const LNodeId node = first_node(g);
    if (only_normal && !is_normal(node)) continue;
    for (const LNodeId successor : successors(graph, node)) {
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
  for (const LNodeId node : nodes) group_of_.at(node.value) = 0;

  auto barycenter_of = [&](std::size_t g) { return state(graph, first_node(g)).barycenter; };
  std::size_t groups = n;
  std::vector<std::size_t>& position = position_;
  std::vector<std::size_t>& active = active_;
  std::vector<std::size_t>& next = next_order_;
  // Each merge takes one group out of the order, so the passes end.
  while (true) {
    position.assign(groups, 0);
    for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    active.clear();
    std::size_t front = 0;
    for (const std::size_t g : order) {
      in_[g].clear();
      if (has_out_[g] && !out_[g].empty() && in_count_[g] == 0) active.push_back(g);
    }
    std::optional<std::pair<std::size_t, std::size_t>> violated;
    while (front < active.size() && !violated) {
      const std::size_t g = active[front++];
      const std::vector<std::size_t>& incoming = in_[g];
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
      if (!has_out_[g]) continue;
      for (const std::size_t s : out_[g]) {
        in_[s].push_back(g);
        if (static_cast<std::int64_t>(in_[s].size()) == in_count_[s]) active.push_back(s);
      }
    }
    if (!violated) break;

    const auto [first, second] = *violated;
    const std::size_t created = groups++;
    reset_group(created);
    has_out_.push_back(0);
    in_count_.push_back(0);
    const std::uint32_t merged_head = head_[first];
    const std::uint32_t merged_tail = tail_[second];
    head_.push_back(merged_head);
    tail_.push_back(merged_tail);
    std::vector<std::size_t>& merged = out_[created];
    // The first occurrence of `value` left out.
    const auto copy_without_first = [&](const std::vector<std::size_t>& list, std::size_t value) {
      merged.assign(list.begin(), list.end());
      const auto found = std::find(merged.begin(), merged.end(), value);
      if (found != merged.end()) merged.erase(found);
      has_out_[created] = 1;
    };
    if (!has_out_[first]) {
      if (has_out_[second]) copy_without_first(out_[second], first);
    } else {
      copy_without_first(out_[first], second);
      if (has_out_[second]) {
        for (const std::size_t c : out_[second]) {
          if (c == first) continue;
          if (std::find(merged.begin(), merged.end(), c) != merged.end()) {
            --in_count_[c];
          } else {
            merged.push_back(c);
          }
        }
      }
    }
    const std::optional<double> b1 = barycenter_of(first);
    const std::optional<double> b2 = barycenter_of(second);
    // The first group's nodes, then the second's.
    next_node_[tail_[first]] = head_[second];
    std::optional<double> mean;
    if (b1 && b2) {
      mean = (*b1 + *b2) * 0.5;
    } else if (b1) {
      mean = b1;
    } else if (b2) {
      mean = b2;
    }
    if (mean) {
      for (std::uint32_t at = head_[created]; at != none_; at = next_node_[at]) {
        state(graph, slot_node_[at]).barycenter = mean;
      }
    }

    next.clear();
    next.reserve(order.size());
    bool inserted = false;
    for (const std::size_t h : order) {
      if (h == first || h == second) continue;
      const std::optional<double> bh = barycenter_of(h);
      if (!inserted && bh && (!mean || *mean < *bh)) {
        next.push_back(created);
        inserted = true;
      }
      if (has_out_[h]) {
        std::vector<std::size_t>& out = out_[h];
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
          ++in_count_[created];
        }
      }
      next.push_back(h);
    }
    if (!inserted) next.push_back(created);
    order.swap(next);
  }

  nodes.clear();
  for (const std::size_t g : order) {
    const std::optional<double> barycenter = barycenter_of(g);
    for (std::uint32_t at = head_[g]; at != none_; at = next_node_[at]) {
      nodes.push_back(slot_node_[at]);
      state(graph, slot_node_[at]).barycenter = barycenter;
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
