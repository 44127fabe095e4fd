// The strongly-connected-component breakers. Each pass searches the whole
// layerless list with Tarjan's algorithm and, in every component of two or
// more nodes, turns the edges that enter its earliest node or leave its
// latest node (by model-order key). The turned node is then a source or a
// sink of its former component, so every pass takes at least one node per
// component out of every cycle: the passes end after at most as many as
// there are nodes.
//
// The search reads successor lists built once from the ports (per port in
// port order, its outgoing edges; self-loops leave a node's low link as it
// is, so they are left out) and rebuilt only for the ends of the edges a
// pass turns. The `tarjan.*` properties are written once, from the last
// search.

#include <algorithm>

#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;
using cycle_support::IndexedNodes;

void TarjanState::reset(std::size_t n) {
  // The default mark has to read as unvisited, index -1, because the searches test for that value.
  // `frames` is left alone here; strong_connect clears it.
  marks.assign(n, TarjanMark{});
  stack.clear();
  components.clear();
  next_index = 0;
}

// All lists share one array, in which each node owns a stretch of `room_` entries. A list that
// fits overwrites its stretch; a longer one moves to the end and leaves the old stretch unused.
// With 10 entries stored, a node with room 2 that gets 3 targets moves to start 10 and the array
// grows to 13; a later list of 1 stays at start 10 and keeps room 3. Growing can move the array,
// so pointers into it do not outlast a call.
void SuccessorLists::assign(std::uint32_t node, const std::vector<std::uint32_t>& targets) {
  const auto length = static_cast<std::uint32_t>(targets.size());
  if (length > room_[node]) {
    start_[node] = static_cast<std::uint32_t>(targets_.size());
    room_[node] = length;
    targets_.resize(targets_.size() + length);
  }
  std::copy(targets.begin(), targets.end(), targets_.begin() + start_[node]);
  length_[node] = length;
}

// Tarjan's search from one unvisited node on an explicit stack; each frame holds a node and the
// position of its next successor. With edges 0 to 1, 1 to 2, 2 to 0 and 2 to 3, the nodes get
// indices 0 to 3. Node 2 sees 0 on the stack and lowers its lowlink to 0, node 3 is dropped as a
// single, and the 0 passes back through 1 to the root, which yields the component 2, 1, 0.
void strong_connect(TarjanState& state, const SuccessorLists& successors, std::uint32_t start) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& frames = state.frames;
  frames.clear();
  auto enter = [&](std::uint32_t v) {
    state.marks[v] = TarjanMark{state.next_index, state.next_index, true};
    state.next_index = cycle_support::wrap_add(state.next_index, 1);
    state.stack.push_back(v);
    frames.emplace_back(v, 0);
  };
  enter(start);
  while (!frames.empty()) {
    // These names refer into `frames`, which enter() can reallocate; `next` therefore advances
    // first, and neither is used after a descent.
    auto& [v, next] = frames.back();
    const std::uint32_t* target = successors.begin(v) + next;
    if (target != successors.end(v)) {
      ++next;
      const TarjanMark& w = state.marks[*target];
      if (w.index == -1) {
        enter(*target);
      } else if (w.on_stack) {
        state.marks[v].lowlink = std::min(state.marks[v].lowlink, w.index);
      }
      continue;
    }
    // Copied because `v` refers to the frame that is about to go.
    const std::uint32_t done = v;
    frames.pop_back();
    TarjanMark& mark = state.marks[done];
    // A root takes its component off the stack; a single node is dropped.
    if (mark.lowlink == mark.index) {
      if (state.stack.back() == done) {
        state.stack.pop_back();
        mark.on_stack = false;
      } else {
        // Nodes come off in reverse order of entry, the root last. break_cycles_scc hands out its
        // counters and settles ties in this order.
        std::vector<std::uint32_t>& component = state.components.emplace_back();
        while (true) {
          const std::uint32_t popped = state.stack.back();
          state.stack.pop_back();
          state.marks[popped].on_stack = false;
          component.push_back(popped);
          if (popped == done) break;
        }
      }
    }
    // Stands for the return from a recursive call. A child that closed its own component changes
    // nothing, since its lowlink is above the parent's index.
    if (!frames.empty()) {
      TarjanMark& parent = state.marks[frames.back().first];
      parent.lowlink = std::min(parent.lowlink, mark.lowlink);
    }
  }
}

namespace {

// The targets of v's outgoing edges inside the list, self-loops left out.
std::vector<std::uint32_t> scc_successors(const LGraph& graph, const IndexedNodes& list, LNodeId v) {
  // Parallel edges give repeated entries, which cost the search a step but do not alter its
  // result.
  std::vector<std::uint32_t> targets;
  for (const LPortId port : graph.node(v).ports) {
    for (const LEdgeId e : graph.port(port).outgoing) {
      const LNodeId t = graph.edge_target_node(e);
      if (t == v) continue;
      const std::optional<std::size_t> index = list.index_of(graph, t);
      if (index) targets.push_back(static_cast<std::uint32_t>(*index));
    }
  }
  return targets;
}

// Indices run on from one start to the next, and the components of all starts gather in `state`.
void search_all(TarjanState& state, const SuccessorLists& successors) {
  state.reset(successors.size());
  for (std::uint32_t v = 0; v < successors.size(); ++v) {
    if (state.marks[v].index == -1) strong_connect(state, successors, v);
    state.stack.clear();
  }
}

void write_tarjan_properties(LGraph& graph, const IndexedNodes& list, const TarjanState& state) {
  for (std::size_t i = 0; i < list.nodes.size(); ++i) {
    PropertyMap& map = graph.node(list.nodes[i]).properties;
    // False for every node after a complete search, as each one has left the stack by then.
    map.set(ip::tarjan_onstack, state.marks[i].on_stack);
    map.set(ip::tarjan_lowlink, state.marks[i].lowlink);
    map.set(ip::tarjan_id, state.marks[i].index);
  }
}

}  // namespace

// Returns only components of two or more nodes, but writes the `tarjan.*` properties of every node
// in the list.
std::vector<std::vector<LNodeId>> strongly_connected_components(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  SuccessorLists successors(list.nodes.size());
  for (std::uint32_t i = 0; i < list.nodes.size(); ++i) successors.assign(i, scc_successors(graph, list, list.nodes[i]));
  TarjanState state;
  search_all(state, successors);
  write_tarjan_properties(graph, list, state);
  std::vector<std::vector<LNodeId>> components;
  for (const std::vector<std::uint32_t>& component : state.components) {
    std::vector<LNodeId>& nodes = components.emplace_back();
    for (const std::uint32_t v : component) nodes.push_back(list.nodes[v]);
  }
  return components;
}

// Repeats search, choice and turning until no component is left. In each component either the
// edges into the node of lowest key or those out of the node of highest key turn. Keys are
// prepared once, as a pass changes edges and layer ids but none of the properties the keys read.
LayoutStatus break_cycles_scc(LGraph& graph, LGraphId id, int mode) {
  using cycle_support::wrap_add;
  using cycle_support::wrap_mul;
  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();
  const PropertyMap& graph_map = graph.graph(id).properties;
  // At least the node count, even where the stored maximum is unset or smaller.
  const std::int32_t offset =
      std::max(graph_map.get_if_set(ip::model_order_maximum).value_or(0), static_cast<std::int32_t>(n));
  const std::int32_t groups = graph_map.get_if_set(ip::model_order_groups_cb_number).value_or(0);
  const std::int32_t big_offset = wrap_mul(offset, groups);
  const std::optional<std::int32_t> preferred_source =
      graph_map.get_if_set(op::layered_consider_model_order_group_model_order_cb_preferred_source_id);
  const std::optional<std::int32_t> preferred_target =
      graph_map.get_if_set(op::layered_consider_model_order_group_model_order_cb_preferred_target_id);

  SuccessorLists successors(n);
  for (std::uint32_t i = 0; i < n; ++i) successors.assign(i, scc_successors(graph, list, list.nodes[i]));
  // The component of each node in the current pass, plus one; 0 for none.
  std::vector<std::size_t> component_of(n, 0);
  // Each node's key with both counters at 0, and which counter it takes:
  // the keys do not change from pass to pass.
  const bool enforced =
      graph_map.get(op::layered_consider_model_order_group_model_order_cb_group_order_strategy) ==
      GroupOrderStrategy::ENFORCED;
  std::vector<std::int32_t> key_base(n);
  std::vector<LayerConstraint> constraint(n);
  for (std::size_t i = 0; i < n; ++i) {
    // New for each node, so a separate node gets the base of the first of its kind, such as -20
    // for FIRST_SEPARATE with unit 10. The passes add the running count.
    ModelOrderCounters fresh;
    const LNodeId node = list.nodes[i];
    key_base[i] = enforced ? compute_constraint_group_model_order(fresh, graph, node, big_offset, offset)
                           : compute_constraint_model_order(fresh, graph, node, offset);
    constraint[i] = graph.node(node).properties.get(op::layered_layering_layer_constraint);
  }
  TarjanState state;
  std::vector<LEdgeId> to_reverse;
  for (std::size_t pass = 0;; ++pass) {
    search_all(state, successors);
    // Tested right after a search, so on either exit `state` describes the graph as it now stands.
    if (state.components.empty() || pass >= n) break;
    to_reverse.clear();
    for (std::size_t c = 0; c < state.components.size(); ++c) {
      const std::vector<std::uint32_t>& component = state.components[c];
      // Has to be set before edges are collected, because in_component reads it.
      for (const std::uint32_t v : component) component_of[v] = c + 1;
      ModelOrderCounters counters;
      std::uint32_t minimum = component[0];
      std::uint32_t maximum = component[0];
      std::int32_t min_key = 0;
      std::int32_t max_key = 0;
      for (std::size_t k = 0; k < component.size(); ++k) {
        const std::uint32_t v = component[k];
        std::int32_t key = key_base[v];
        // Gives the same key as calling the key function with counters shared by the component:
        // its second FIRST_SEPARATE node gets -19 where the first got -20, before model orders are
        // added.
        if (constraint[v] == LayerConstraint::FIRST_SEPARATE) {
          key = wrap_add(key, counters.first_separate);
          counters.first_separate = wrap_add(counters.first_separate, 1);
        } else if (constraint[v] == LayerConstraint::LAST_SEPARATE) {
          key = wrap_add(key, counters.last_separate);
          counters.last_separate = wrap_add(counters.last_separate, 1);
        }
        // Strict comparisons keep the first node on a tie. If all keys are equal, component[0] is
        // both minimum and maximum.
        if (k == 0 || key < min_key) {
          min_key = key;
          minimum = component[k];
        }
        if (k == 0 || key > max_key) {
          max_key = key;
          maximum = component[k];
        }
      }
      const LNodeId min_node = list.nodes[minimum];
      const LNodeId max_node = list.nodes[maximum];
      auto in_component = [&](LNodeId node) {
        const std::optional<std::size_t> index = list.index_of(graph, node);
        return index && component_of[*index] == c + 1;
      };
      auto collect_incoming = [&] {
        for (const LPortId port : graph.node(min_node).ports) {
          for (const LEdgeId e : graph.port(port).incoming) {
            if (in_component(graph.edge_source_node(e))) to_reverse.push_back(e);
          }
        }
      };
      auto collect_outgoing = [&] {
        for (const LEdgeId e : graph.node_outgoing_edges(max_node)) {
          if (in_component(graph.edge_target_node(e))) to_reverse.push_back(e);
        }
      };
      auto group_of = [&](LNodeId node) {
        return graph.node(node).properties.get(op::layered_consider_model_order_group_model_order_cycle_breaking_id);
      };
      // The preferred source is tested before the preferred target; an unset preference never
      // matches.
      if (mode == 2 && preferred_source && *preferred_source == group_of(min_node)) {
        collect_incoming();
      } else if (mode == 2 && preferred_target && *preferred_target == group_of(max_node)) {
        // These counts take in edges beyond the component, though only edges inside it turn. Equal
        // counts turn the outgoing ones.
        collect_outgoing();
      } else if (graph.node_outgoing_edges(max_node).size() < graph.node_incoming_edges(min_node).size()) {
        collect_incoming();
      } else {
        collect_outgoing();
      }
    }
    std::vector<std::uint32_t> touched;
    // Turning waits until every component has made its choice, so the edge lists walked and
    // counted above do not change underneath.
    for (const LEdgeId e : to_reverse) {
      // Read before the turn, which swaps the ends: `target` is the node the edge entered until
      // now.
      const LNodeId source = graph.edge_source_node(e);
      const LNodeId target = graph.edge_target_node(e);
      reverse_edge(graph, e, false);
      PropertyMap& map = graph.node(target).properties;
      // Goes up once per turned edge, so a node that loses three incoming edges gains 3.
      map.set(op::layered_layering_layer_id, wrap_add(map.get(op::layered_layering_layer_id), 1));
      graph.graph(id).properties.set(ip::cyclic, true);
      for (const LNodeId end : {source, target}) {
        const std::optional<std::size_t> index = list.index_of(graph, end);
        if (index) touched.push_back(static_cast<std::uint32_t>(*index));
      }
    }
    // A node can be an end of several turned edges; without repeats its list is rebuilt once.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    // Outgoing edges changed at both ends. From old lists the next search would find the same
    // components again.
    for (const std::uint32_t v : touched) successors.assign(v, scc_successors(graph, list, list.nodes[v]));
    // Clears just the entries this pass set, so stale numbers cannot match a component of the next
    // pass.
    for (const std::vector<std::uint32_t>& component : state.components) {
      for (const std::uint32_t v : component) component_of[v] = 0;
    }
  }
  write_tarjan_properties(graph, list, state);
  return {};
}

}  // namespace velmar::lyrix
