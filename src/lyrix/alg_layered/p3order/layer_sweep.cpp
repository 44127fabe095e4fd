// The layer sweep: per graph of the hierarchy a holder of its node order,
// counter, heuristic and port distributor; sweeps layer by layer forward
// and backward, descending into nested graphs that are swept with their
// parent; the best order found is written back.

#include "p3order/layer_sweep.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "p3order/barycenter.hpp"
#include "p3order/greedy_switch.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

struct GraphInfoHolder {
  LGraphId graph;
  std::optional<std::size_t> parent_holder;
  NodeOrder order;
  std::int32_t port_count = 0;
  std::vector<LGraphId> child_graphs;
  // Per layer, whether a node of it holds a nested graph: the layers keep
  // their nodes (only their order changes), so a layer without one has
  // nothing to descend into.
  std::vector<bool> nests;
  AllCrossingsCounter counter;
  std::optional<SweepCopy> currently_best;
  std::optional<SweepCopy> best;
  std::optional<BarycenterHeuristic> barycenter;
  std::optional<GreedySwitchHeuristic> greedy;
  std::optional<BarycenterPortDistributor> barycenter_ports;
  std::optional<GreedyPortDistributor> greedy_ports;
  std::optional<LNodeId> parent_node;
  LayeredRandom own_random{1};
  bool bottom_up = false;
  bool has_external_ports = false;
  bool has_parent = false;
  CrossMinType kind = CrossMinType::Barycenter;
  // Raised whenever a step changes the order of a layer or the port order
  // of a node of this graph: two equal versions mean the same orders.
  std::uint64_t version = 0;
  // The last count of this graph's own crossings (nested graphs counted
  // with it not included) and the version it counted. A count reads the
  // port positions that earlier counts left where it has not numbered
  // them yet, and numbers every position it leaves, in the same way for
  // the same orders; so once the orders have been counted twice in a row,
  // the positions are those a count of them leaves, and every further
  // count of the same orders finds the same number and leaves the same
  // positions: it is taken from here instead (`settled`).
  struct OwnCount {
    std::uint64_t version = 0;
    std::int32_t crossings = 0;
    bool known = false;
    bool settled = false;
  };
  OwnCount last_count;
  // The count of this nested graph's own crossings taken as its sweep ends,
  // while its records are at hand, for the count of the hierarchy that
  // follows the sweep: nothing changes this graph's orders or its
  // counter's positions in between, so that count would find the same
  // number and leave the same positions (see `count_own_crossings`).
  struct EarlyCount {
    std::uint64_t version = 0;
    std::int32_t crossings = 0;
    bool pending = false;
  };
  EarlyCount early_count;
#ifndef NDEBUG
  // What the early count started from, so that a checked build counts
  // again when the count is taken and compares.
  std::vector<std::int32_t> early_positions;
  OwnCount early_last_count;
#endif
  // The version `currently_best` was saved at, while it is a save of the
  // orders as they stood then.
  std::optional<std::uint64_t> currently_best_version;

  explicit GraphInfoHolder(std::size_t layers) : counter(layers) {}
};

using CountResult = common::Result<std::int32_t, LayoutError>;

class LayerSweep {
 public:
  LayerSweep(LGraph& graph, LayeredRandom& random, CrossMinType kind) : graph_(graph), random_(random), kind_(kind) {}

  LayoutStatus run(LGraphId start);

 private:
  void build_holder(LGraphId id, std::size_t index, bool start);
  // Whether the graphs swept here hold a good part of the store, which
  // holds every connected component of the run: only then are tables by
  // record sized to the store, so that many small components do not build
  // one each.
  bool sweeps_most_of_the_store() const;
  // Hands the counters and distributors one compact copy of the ports as
  // the holders numbered them.
  void share_port_links();
  // Gives the holders' barycenter states and port distributors lists by
  // node shared among them (see `NodeEntries`).
  void share_node_entries();
  GraphInfoHolder& holder(std::size_t index) { return holders_[index]; }
  std::optional<std::size_t> holder_of(LGraphId id) const {
    if (id.value >= holder_of_graph_.size() || holder_of_graph_[id.value] < 0) return std::nullopt;
    return static_cast<std::size_t>(holder_of_graph_[id.value]);
  }
  bool first_or_second_try(std::size_t h) const {
    const PropertyMap& map = graph_.graph(holders_[h].graph).properties;
    return map.get(ip::first_try_with_initial_order) || map.get(ip::second_try_with_initial_order);
  }

  LayoutStatus randomised_tries(std::size_t h);
  CountResult one_counted_try(std::size_t h);
  CountResult sweep_until_no_improvement(std::size_t h);
  SweepStep sweep_reducing_crossings(std::size_t h, LayeredRandom& random, bool forward, bool first_sweep);
  SweepStep sweep_in_hierarchical_nodes(const std::vector<LNodeId>& nodes, bool forward, bool first_sweep);
  SweepStep set_first_layer_order(std::size_t h, LayeredRandom& random, bool forward);
  SweepStep minimize_layer(std::size_t h, LayeredRandom& random, std::size_t layer, bool forward, bool first_sweep);
  bool distribute_ports(std::size_t h, std::size_t layer, bool forward);
  // With a limit (the count to beat), the count may stop at the limit
  // and answer a value at least as large.
  std::int32_t count_current_crossings(std::size_t h,
                                       std::int32_t limit = std::numeric_limits<std::int32_t>::max());
  // The holder's own crossings, taken from its last count where that is
  // provably what a count would find (see `GraphInfoHolder::OwnCount`).
  std::int32_t count_own_crossings(std::size_t h, std::int32_t limit);
#ifndef NDEBUG
  // Counts the holder again from where its early count started and throws
  // unless it finds the same number and leaves the same state.
  void check_early_count(std::size_t h);
#endif
  // Raises the holder's version when the layer's order is no longer the
  // one kept in `layer_before_`; always under the greedy heuristics, whose
  // changes to port orders are not followed.
  void note_layer_change(std::size_t h, std::size_t layer);
  void keep_layer(std::size_t h, std::size_t layer) { layer_before_ = holders_[h].order[layer]; }
  void set_currently_best_node_orders();
  void save_all_node_orders_of_changed_graphs();
  void record_changed(std::size_t h) {
    if (std::find(changed_.begin(), changed_.end(), h) == changed_.end()) changed_.push_back(h);
  }
  // The holder and the nested holders swept with it, as their orders stand.
  std::vector<std::pair<std::size_t, SweepCopy>> snapshot_swept_with(std::size_t h);
  void sort_ports_by_dummy_positions_in_last_layer(const NodeOrder& order, LNodeId parent, bool rightmost);
  // Whether the node is an external port dummy standing for one of its
  // parent's ports on the given side. The dummies of north and south ports
  // sit inside the layers among regular nodes, so a first or last layer
  // led by one of them is no layer of west or east port dummies.
  bool stands_for_port_on(LNodeId node, PortSide side) const;

  LGraph& graph_;
  LayeredRandom& random_;
  CrossMinType kind_;
  std::vector<GraphInfoHolder> holders_;
  std::vector<std::int32_t> holder_of_graph_;
  // By node arena index: the holder of the graph nested in the node, -1
  // for none. The sweeps walk whole layers looking for those nodes; this
  // answers without each node's record.
  std::vector<std::int32_t> holder_of_node_;
  std::vector<LNodeId> nesting_nodes_;
  // By node arena index, 1 for a node whose port order no step of the
  // sweep changes (see `build_holder`): the saved orders leave its list out.
  std::vector<std::uint8_t> fixed_ports_;
  std::vector<std::size_t> sweep_on_;
  std::vector<std::size_t> changed_;
  // Set while a sweep runs that a count of the whole hierarchy follows
  // before anything else changes its orders (the barycenter tries): the
  // nested graphs are then counted as their sweeps end (see
  // `GraphInfoHolder::early_count`).
  bool count_follows_ = false;
  // The holder whose orders (and those swept with it) are still the ones
  // its last count numbered the ports by; none after any change.
  std::optional<std::size_t> counted_;
  std::int64_t seed_ = 0;
  // A layer's order before a step, to see whether the step changed it.
  std::vector<LNodeId> layer_before_;
  // By port id, whether a parent's port has connections inside its nested
  // graph and its dummy there, read from the port's properties once (they
  // do not change while the sweep runs): 0 while not read, then one of the
  // values below, or the dummy's id plus `first_dummy`.
  static constexpr std::uint32_t no_inside_connections = 1;
  static constexpr std::uint32_t no_port_dummy = 2;
  static constexpr std::uint32_t first_dummy = 3;
  std::uint32_t inside_dummy(LPortId port) {
    std::uint32_t& known = inside_dummies_.at(port.value);
    if (known == 0) {
      const PropertyMap& properties = graph_.port(port).properties;
      if (!properties.get(ip::inside_connections)) {
        known = no_inside_connections;
      } else {
        const std::optional<LNodeId> dummy = properties.get_if_set(ip::port_dummy);
        known = dummy ? dummy->value + first_dummy : no_port_dummy;
      }
    }
    return known;
  }
  IdTable<std::uint32_t> inside_dummies_{0};
  // The port copy the holders share, if there is one (see `share_port_links`).
  PortLinksRef links_;
  // The lists by node the holders share (see `share_node_entries`).
  std::vector<std::int32_t> shared_positions_;
  std::vector<std::uint8_t> shared_order_fixed_;
  std::vector<BarycenterState*> shared_states_;
  // Scratch lists of the nested sweeps, kept with their room.
  std::vector<LNodeId> dummies_;
  std::vector<LPortId> sorted_ports_;
};

void LayerSweep::build_holder(LGraphId id, std::size_t index, bool start) {
  NodeOrder order = graph_.layer_node_lists(graph_.graph(id).layers);
  GraphInfoHolder& h = holders_.emplace_back(order.size());
  h.graph = id;
  h.kind = kind_;
  h.parent_node = graph_.graph(id).parent_node;
  h.has_parent = h.parent_node.has_value();
  if (h.parent_node) h.parent_holder = holder_of(graph_.graph_of_node(*h.parent_node));
  PropertyMap& options = graph_.graph(id).properties;
  h.has_external_ports = options.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS);
  h.own_random = LayeredRandom::for_layout_seed(options.get(op::random_seed_layered));

  PortDistributor ports = create_port_distributor(kind_, h.has_parent ? h.own_random : random_, order.size());
  if (auto* barycenter = std::get_if<BarycenterPortDistributor>(&ports)) {
    h.barycenter_ports.emplace(std::move(*barycenter));
  } else {
    h.greedy_ports.emplace(std::move(std::get<GreedyPortDistributor>(ports)));
  }
  if (kind_ == CrossMinType::Barycenter) {
    h.barycenter.emplace(graph_, order, options.get(op::layered_crossing_minimization_force_node_model_order));
  } else {
    h.greedy.emplace(kind_);
  }

  LayerSweepTypeDecider decider;
  std::int32_t running = 0;
  h.nests.assign(order.size(), false);
  for (std::size_t l = 0; l < order.size(); ++l) {
    decider.init_layer(graph_, l, order);
    if (h.barycenter_ports) h.barycenter_ports->init_at_layer_level(l, order);
    if (h.barycenter) {
      h.barycenter->resolver().init_at_layer_level(l, order);
    } else {
      h.greedy->init_at_layer_level(graph_, l, order);
    }
    for (std::size_t n = 0; n < order[l].size(); ++n) {
      const LNodeId node = order[l][n];
      LNode& record = graph_.node(node);
      if (record.nested_graph) {
        h.child_graphs.push_back(*record.nested_graph);
        nesting_nodes_.push_back(node);
        h.nests[l] = true;
      }
      if (record.node_type == NodeType::NORTH_SOUTH_PORT) h.counter.mark_north_south_ports(l);
      record.id = static_cast<std::int32_t>(n);
      if (h.barycenter_ports) h.barycenter_ports->record_position(graph_, node, static_cast<std::int32_t>(n));
      if (h.barycenter) h.barycenter->resolver().init_at_node_level(graph_, l, n, order);
      // Ports one per side in side order stay so under the barycenter port
      // distribution, and only a nested graph's sweep reorders the ports of
      // its parent; the greedy heuristics may switch any two.
      bool fixed_ports = kind_ == CrossMinType::Barycenter && !record.nested_graph;
      std::optional<PortSide> last_side;
      for (const LPortId port_id : graph_.node(node).ports) {
        LPort& port = graph_.port(port_id);
        if (last_side && static_cast<int>(*last_side) >= static_cast<int>(port.side)) fixed_ports = false;
        last_side = port.side;
        port.id = running++;
        ++h.port_count;
        h.counter.count_port();
        if (h.barycenter_ports) h.barycenter_ports->count_port();
        if (h.greedy_ports) h.greedy_ports->count_port();
        if (h.greedy) h.greedy->count_port();
        if (port.incoming.size() + port.outgoing.size() > 1) {
          if (port.side == PortSide::EAST) {
            h.counter.mark_hyperedges_east_of(l);
          } else if (port.side == PortSide::WEST && l > 0) {
            h.counter.mark_hyperedges_east_of(l - 1);
          }
        }
      }
      if (fixed_ports) {
        if (fixed_ports_.size() <= node.value) fixed_ports_.resize(std::max<std::size_t>(graph_.node_count(), node.value + 1), 0);
        fixed_ports_[node.value] = 1;
      }
    }
  }
  h.counter.init_after_traversal();
  if (h.barycenter_ports) h.barycenter_ports->init_after_traversal();
  if (h.greedy_ports) h.greedy_ports->init_after_traversal();
  if (h.greedy) h.greedy->init_after_traversal();
  // The start graph is always minimised on its own.
  h.bottom_up = start || decider.use_bottom_up(graph_, id, h.has_parent, h.parent_node, kind_ != CrossMinType::Barycenter,
                                               order);
  if (h.greedy) h.greedy->set_graph_flags(h.has_parent, h.bottom_up);
  h.order = std::move(order);
  holder_of_graph_.resize(std::max<std::size_t>(holder_of_graph_.size(), id.value + 1), -1);
  holder_of_graph_[id.value] = static_cast<std::int32_t>(index);
}

bool LayerSweep::sweeps_most_of_the_store() const {
  std::size_t ports = 0;
  std::size_t nodes = 0;
  for (const GraphInfoHolder& h : holders_) {
    ports += static_cast<std::size_t>(h.port_count);
    for (const std::vector<LNodeId>& layer : h.order) nodes += layer.size();
  }
  return 4 * ports >= graph_.port_count() && 4 * nodes >= graph_.node_count();
}

void LayerSweep::share_port_links() {
  // The copy covers the whole store.
  if (!sweeps_most_of_the_store()) return;
  std::size_t ports = 0;
  for (const GraphInfoHolder& h : holders_) ports += static_cast<std::size_t>(h.port_count);
  // The ports graph by graph, each layer by layer, as the sweeps read them.
  std::vector<LPortId> order;
  order.reserve(ports);
  for (const GraphInfoHolder& h : holders_) {
    for (const std::vector<LNodeId>& layer : h.order) {
      for (const LNodeId node : layer) {
        const std::vector<LPortId>& listed = graph_.node(node).ports;
        order.insert(order.end(), listed.begin(), listed.end());
      }
    }
  }
  const PortLinksRef links = build_port_links(graph_, order);
  if (!links) return;
  links_ = links;
  for (GraphInfoHolder& h : holders_) {
    h.counter.use_port_links(links);
    if (h.barycenter_ports) h.barycenter_ports->use_port_links(links);
  }
}

void LayerSweep::share_node_entries() {
  if (kind_ != CrossMinType::Barycenter || holders_.size() < 2 || !sweeps_most_of_the_store()) return;
  const std::size_t nodes = graph_.node_count();
  shared_positions_.assign(nodes, 0);
  shared_order_fixed_.assign(nodes, 0);
  shared_states_.assign(nodes, nullptr);
  for (GraphInfoHolder& h : holders_) {
    if (h.barycenter_ports) h.barycenter_ports->share_node_entries(shared_positions_, shared_order_fixed_);
    if (h.barycenter) h.barycenter->resolver().share_found_states(shared_states_);
  }
}

std::int32_t LayerSweep::count_current_crossings(std::size_t h, std::int32_t limit) {
  // The limit is passed on only where no nested graph is counted with this
  // one, so that every nested counter counts in full as before.
  bool nested_counted = false;
  for (const LGraphId child : holders_[h].child_graphs) {
    const std::optional<std::size_t> nested = holder_of(child);
    if (nested && !holders_[*nested].bottom_up) nested_counted = true;
  }
  std::int64_t total = count_own_crossings(h, nested_counted ? std::numeric_limits<std::int32_t>::max() : limit);
  // Nesting is at most 63 graphs deep, so this may recurse.
  for (const LGraphId child : holders_[h].child_graphs) {
    const std::optional<std::size_t> nested = holder_of(child);
    if (nested && !holders_[*nested].bottom_up) total += count_current_crossings(*nested);
  }
  return clamp_count(total);
}

std::int32_t LayerSweep::count_own_crossings(std::size_t h, std::int32_t limit) {
  GraphInfoHolder& holder = holders_[h];
  if (holder.early_count.pending) {
    holder.early_count.pending = false;
    // The orders as they were counted: this is that count.
    if (holder.early_count.version == holder.version) {
#ifndef NDEBUG
      check_early_count(h);
#endif
      return holder.early_count.crossings;
    }
  }
  GraphInfoHolder::OwnCount& last = holder.last_count;
  const bool same_orders = last.known && last.version == holder.version;
  if (same_orders && last.settled) return last.crossings;
  const std::int32_t crossings = holder.counter.count_all_crossings(graph_, holder.order, limit);
  if (limit != std::numeric_limits<std::int32_t>::max()) {
    // A count with a limit may stop part way and leave positions of
    // earlier orders behind.
    last.known = false;
    return crossings;
  }
  last = {holder.version, crossings, true, same_orders};
  return crossings;
}

#ifndef NDEBUG
void LayerSweep::check_early_count(std::size_t h) {
  GraphInfoHolder& holder = holders_[h];
  const std::vector<std::int32_t> left = holder.counter.positions();
  const GraphInfoHolder::OwnCount last = holder.last_count;
  holder.counter.set_positions(holder.early_positions);
  holder.last_count = holder.early_last_count;
  const std::int32_t now = count_own_crossings(h, std::numeric_limits<std::int32_t>::max());
  const GraphInfoHolder::OwnCount& counted = holder.last_count;
  if (now != holder.early_count.crossings || holder.counter.positions() != left || counted.version != last.version ||
      counted.crossings != last.crossings || counted.known != last.known || counted.settled != last.settled) {
    throw InternalError("a nested graph's count taken as its sweep ended differs from its count now");
  }
}
#endif

void LayerSweep::note_layer_change(std::size_t h, std::size_t layer) {
  GraphInfoHolder& holder = holders_[h];
  if (!holder.barycenter || !holder.barycenter_ports || holder.order[layer] != layer_before_) ++holder.version;
}

void LayerSweep::set_currently_best_node_orders() {
  for (const std::size_t h : changed_) {
    GraphInfoHolder& holder = holders_[h];
    std::optional<SweepCopy>& saved = holder.currently_best;
    // A graph whose orders did not change since they were saved keeps the save.
    if (saved && holder.currently_best_version == holder.version) continue;
    // Lists the port distribution leaves alone are the graph's own too.
    const std::vector<std::uint8_t>* left_alone = shared_order_fixed_.empty() ? nullptr : &shared_order_fixed_;
    if (saved) {
      saved->assign(graph_, holder.order, &fixed_ports_, left_alone);
    } else {
      saved.emplace(graph_, holder.order, &fixed_ports_, left_alone);
    }
    holder.currently_best_version = holder.version;
  }
}

void LayerSweep::save_all_node_orders_of_changed_graphs() {
  for (const std::size_t h : changed_) {
    if (!holders_[h].currently_best) throw InternalError("currently best node order must have been saved");
    holders_[h].best = holders_[h].currently_best;
  }
}

std::vector<std::pair<std::size_t, SweepCopy>> LayerSweep::snapshot_swept_with(std::size_t h) {
  std::vector<std::pair<std::size_t, SweepCopy>> copies;
  std::vector<std::size_t> pending{h};
  while (!pending.empty()) {
    const std::size_t current = pending.back();
    pending.pop_back();
    copies.emplace_back(current, SweepCopy(graph_, holders_[current].order));
    for (const LGraphId child : holders_[current].child_graphs) {
      const std::optional<std::size_t> nested = holder_of(child);
      if (nested && !holders_[*nested].bottom_up) pending.push_back(*nested);
    }
  }
  return copies;
}

SweepStep LayerSweep::set_first_layer_order(std::size_t h, LayeredRandom& random, bool forward) {
  counted_.reset();
  GraphInfoHolder& holder = holders_[h];
  // Nothing to order (and no version to raise) without layers.
  const bool layered = !holder.order.empty();
  const std::size_t first = forward || !layered ? 0 : holder.order.size() - 1;
  if (layered) keep_layer(h, first);
  if (holder.barycenter) {
    if (!holder.barycenter_ports) throw InternalError("barycenter heuristic requires an AbstractBarycenterPortDistributor");
    holder.barycenter->set_first_layer_order(graph_, holder.order, *holder.barycenter_ports, random, forward);
    if (layered) note_layer_change(h, first);
    return false;
  }
  SweepStep step = holder.greedy->set_first_layer_order(graph_, holder.order, forward);
  if (layered) note_layer_change(h, first);
  return step;
}

SweepStep LayerSweep::minimize_layer(std::size_t h, LayeredRandom& random, std::size_t layer, bool forward,
                                     bool first_sweep) {
  GraphInfoHolder& holder = holders_[h];
  keep_layer(h, layer);
  if (holder.barycenter) {
    if (!holder.barycenter_ports) throw InternalError("barycenter heuristic requires an AbstractBarycenterPortDistributor");
    holder.barycenter->minimize_crossings(graph_, holder.order, *holder.barycenter_ports, random, layer, forward,
                                          first_sweep);
    note_layer_change(h, layer);
    return false;
  }
  SweepStep step = holder.greedy->minimize_crossings(graph_, holder.order, layer, forward);
  note_layer_change(h, layer);
  return step;
}

bool LayerSweep::distribute_ports(std::size_t h, std::size_t layer, bool forward) {
  GraphInfoHolder& holder = holders_[h];
  if (holder.barycenter_ports) {
    const std::uint64_t before = holder.barycenter_ports->reorders();
    const bool improved = holder.barycenter_ports->distribute_ports_while_sweeping(graph_, holder.order, layer, forward);
    if (holder.barycenter_ports->reorders() != before) ++holder.version;
    return improved;
  }
  ++holder.version;
  return holder.greedy_ports->distribute_ports_while_sweeping(graph_, holder.order, layer, forward);
}

SweepStep LayerSweep::sweep_reducing_crossings(std::size_t h, LayeredRandom& random, bool forward, bool first_sweep) {
  counted_.reset();
  const std::size_t n = holders_[h].order.size();
  const std::size_t first = forward ? 0 : n - 1;
  // A layer without nested graphs is not walked for them (the walk would
  // find none and change nothing).
  const auto descend = [&](std::size_t layer) -> SweepStep {
    if (!holders_[h].nests[layer]) return false;
    // The nested sweeps change only their own graphs' orders (and their
    // parents' port orders), never this layer's list.
    return sweep_in_hierarchical_nodes(holders_[h].order[layer], forward, first_sweep);
  };
  // The tries' flags change only between sweeps, so they are read once.
  const bool free_first_sweep = first_sweep && !first_or_second_try(h);
  bool improved = distribute_ports(h, first, forward);
  SweepStep nested = descend(first);
  if (!nested) return std::move(nested).error();
  improved = nested.value() || improved;
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t i = forward ? k : n - 1 - k;
    SweepStep minimized = minimize_layer(h, random, i, forward, free_first_sweep);
    if (!minimized) return std::move(minimized).error();
    const bool distributed = distribute_ports(h, i, forward);
    SweepStep descended = descend(i);
    if (!descended) return std::move(descended).error();
    improved = minimized.value() || distributed || descended.value() || improved;
  }
  record_changed(h);
  return improved;
}

SweepStep LayerSweep::sweep_in_hierarchical_nodes(const std::vector<LNodeId>& nodes, bool forward, bool first_sweep) {
  bool improved = false;
  for (const LNodeId node : nodes) {
    const std::int32_t found = node.value < holder_of_node_.size() ? holder_of_node_[node.value] : -1;
    if (found < 0) continue;
    const auto nested = static_cast<std::size_t>(found);
    if (holders_[nested].bottom_up) continue;
    // A nested graph without layers has nothing to sweep.
    if (holders_[nested].order.empty()) continue;
    NodeOrder& order = holders_[nested].order;
    const std::size_t start = forward ? 0 : order.size() - 1;
    if (order[start].empty()) throw InternalError("empty layer in a node order");
    const PortSide side = forward ? PortSide::WEST : PortSide::EAST;
    if (stands_for_port_on(order[start].front(), side)) {
      const std::span<const LPortId> ports = linked_ports_on_side(graph_, links_.get(), node, side);
      std::vector<LNodeId>& dummies = dummies_;
      dummies.clear();
      for (std::size_t k = 0; k < ports.size(); ++k) {
        const LPortId port = ports[forward ? ports.size() - 1 - k : k];
        const std::uint32_t known = inside_dummy(port);
        if (known == no_inside_connections) continue;
        if (known == no_port_dummy) throw InternalError("hierarchical port without port dummy");
        dummies.push_back(LNodeId(known - first_dummy));
      }
      if (dummies.size() < order[start].size()) {
        throw InternalError("Expected " + std::to_string(order[start].size()) + " hierarchical ports, but found only " +
                            std::to_string(dummies.size()) + ".");
      }
      if (dummies.size() > order[start].size()) {
        throw InternalError("Expected " + std::to_string(order[start].size()) + " hierarchical ports, but found " +
                            std::to_string(dummies.size()) + ".");
      }
      if (order[start] != dummies) {
        order[start].assign(dummies.begin(), dummies.end());
        ++holders_[nested].version;
      }
    } else {
      SweepStep first = set_first_layer_order(nested, holders_[nested].own_random, forward);
      if (!first) return std::move(first).error();
    }
    SweepStep swept = sweep_reducing_crossings(nested, holders_[nested].own_random, forward, first_sweep);
    if (!swept) return std::move(swept).error();
    improved = swept.value() || improved;
    const std::optional<LNodeId> parent = holders_[nested].parent_node;
    if (!parent) throw InternalError("nested graph without parent node");
    sort_ports_by_dummy_positions_in_last_layer(holders_[nested].order, *parent, forward);
    if (count_follows_) {
#ifndef NDEBUG
      holders_[nested].early_positions = holders_[nested].counter.positions();
      holders_[nested].early_last_count = holders_[nested].last_count;
#endif
      // Counted in full, as the count of the hierarchy counts every nested graph.
      const std::int32_t crossings = count_own_crossings(nested, std::numeric_limits<std::int32_t>::max());
      holders_[nested].early_count = {holders_[nested].version, crossings, true};
    }
  }
  return improved;
}

bool LayerSweep::stands_for_port_on(LNodeId node, PortSide side) const {
  const LNode& dummy = graph_.node(node);
  if (dummy.node_type != NodeType::EXTERNAL_PORT) return false;
  // A dummy without a port origin is left to the callers, which report it.
  const LPortId* origin = dummy.origin ? std::get_if<LPortId>(&*dummy.origin) : nullptr;
  if (origin == nullptr) return true;
  return graph_.port(*origin).side == side;
}

void LayerSweep::sort_ports_by_dummy_positions_in_last_layer(const NodeOrder& order, LNodeId parent, bool rightmost) {
  counted_.reset();
  if (order.empty()) return;
  const std::vector<LNodeId>& layer = rightmost ? order.back() : order.front();
  if (layer.empty()) return;
  std::size_t j = rightmost ? 0 : layer.size() - 1;
  const PortSide side = rightmost ? PortSide::EAST : PortSide::WEST;
  if (!stands_for_port_on(layer[j], side)) return;
  std::vector<LPortId>& ports = sorted_ports_;
  ports = graph_.node(parent).ports;
  for (LPortId& port : ports) {
    const PortSide port_side = links_ ? links_->sides[port.value] : graph_.port(port).side;
    if (port_side != side || inside_dummy(port) == no_inside_connections) continue;
    if (j >= layer.size()) throw InternalError("more hierarchical ports than external port dummies");
    const std::optional<Origin>& origin = graph_.node(layer[j]).origin;
    const LPortId* origin_port = origin ? std::get_if<LPortId>(&*origin) : nullptr;
    if (origin_port == nullptr) {
      throw InternalError("expected LPort origin on external port dummy, got " + optional_origin_text(origin));
    }
    port = *origin_port;
    if (rightmost) {
      ++j;
    } else {
      // Past the top the index wraps and the next port, if any, fails the
      // check above.
      j = j == 0 ? layer.size() : j - 1;
    }
  }
  std::vector<LPortId>& listed = graph_.node(parent).ports;
  if (listed == ports) return;
  listed.assign(ports.begin(), ports.end());
  if (const std::optional<std::size_t> owner = holder_of(graph_.graph_of_node(parent))) ++holders_[*owner].version;
}

CountResult LayerSweep::one_counted_try(std::size_t h) {
  bool forward = random_.next_bool();
  PropertyMap& options = graph_.graph(holders_[h].graph).properties;
  const bool first_try = options.get(ip::first_try_with_initial_order);
  const bool second_try = options.get(ip::second_try_with_initial_order);
  // Only the first try with the initial order reads the count before the
  // sweep. Where the orders are still those the last count numbered, that
  // count would number every port as it stands already, so it is left out.
  if (first_try || counted_ != h) {
    const std::int32_t before = count_current_crossings(h);
    counted_ = h;
    if (before == 0 && first_try) return 0;
  }
  const bool ordered = options.get(op::layered_consider_model_order_strategy) != OrderingStrategy::NONE;
  if ((first_try || second_try) && ordered) {
    forward = first_try;
  } else {
    SweepStep first = set_first_layer_order(h, random_, forward);
    if (!first) return std::move(first).error();
  }
  // Each sweep here is followed by the count of the hierarchy.
  count_follows_ = kind_ == CrossMinType::Barycenter;
  SweepStep swept = sweep_reducing_crossings(h, random_, forward, true);
  count_follows_ = false;
  if (!swept) return std::move(swept).error();
  if (options.get(ip::second_try_with_initial_order)) options.set(ip::second_try_with_initial_order, false);
  if (options.get(ip::first_try_with_initial_order)) {
    options.set(ip::first_try_with_initial_order, false);
    options.set(ip::second_try_with_initial_order, true);
  }
  std::int32_t crossings = count_current_crossings(h);
  counted_ = h;
  while (true) {
    set_currently_best_node_orders();
    if (crossings == 0) return 0;
    forward = !forward;
    count_follows_ = kind_ == CrossMinType::Barycenter;
    SweepStep again = sweep_reducing_crossings(h, random_, forward, false);
    count_follows_ = false;
    if (!again) return std::move(again).error();
    // Only whether the sweep crossed less is asked of this count.
    const std::int32_t after = count_current_crossings(h, crossings);
    counted_ = h;
    if (after >= crossings) return crossings;
    crossings = after;
  }
}

CountResult LayerSweep::sweep_until_no_improvement(std::size_t h) {
  // Every pass that improves lowers the count, so the passes end; the
  // bound only guards against counters that disagree.
  std::int64_t nodes = 0;
  for (const std::vector<LNodeId>& layer : holders_[h].order) nodes += static_cast<std::int64_t>(layer.size());
  const std::int64_t bound = static_cast<std::int64_t>(count_current_crossings(h)) + nodes + 1;
  bool forward = random_.next_bool();
  for (std::int64_t pass = 0; pass < bound; ++pass) {
    SweepStep first = set_first_layer_order(h, random_, forward);
    if (!first) return std::move(first).error();
    SweepStep swept = sweep_reducing_crossings(h, random_, forward, false);
    if (!swept) return std::move(swept).error();
    forward = !forward;
    if (!first.value() && !swept.value()) break;
  }
  set_currently_best_node_orders();
  return count_current_crossings(h);
}

LayoutStatus LayerSweep::randomised_tries(std::size_t h) {
  random_ = LayeredRandom(seed_);
  changed_.clear();
  PropertyMap& options = graph_.graph(holders_[h].graph).properties;
  if (options.get(op::layered_consider_model_order_strategy) != OrderingStrategy::NONE) {
    options.set(ip::first_try_with_initial_order, true);
  }
  const std::optional<double> influence = options.get_if_set(op::layered_consider_model_order_crossing_counter_node_influence);
  // Counted as doubles when the node influence is set: the same counts,
  // with a larger start.
  double best = influence && *influence != 0.0 ? std::numeric_limits<double>::max()
                                               : static_cast<double>(std::numeric_limits<std::int32_t>::max());
  const std::int32_t tries = options.get(op::layered_thoroughness);
  for (std::int32_t t = 0; t < tries; ++t) {
    CountResult crossings = one_counted_try(h);
    if (!crossings) return std::move(crossings).error();
    const auto found = static_cast<double>(crossings.value());
    if (found < best) {
      save_all_node_orders_of_changed_graphs();
      best = found;
      if (best == 0.0) break;
    }
  }
  return {};
}

LayoutStatus LayerSweep::run(LGraphId start) {
  seed_ = random_.next_long();
  std::vector<LGraphId> queue{start};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    build_holder(queue[i], i, i == 0);
    const GraphInfoHolder& built = holders_.back();
    queue.insert(queue.end(), built.child_graphs.begin(), built.child_graphs.end());
    if (built.bottom_up) sweep_on_.insert(sweep_on_.begin(), i);
  }
  holder_of_node_.assign(graph_.node_count(), -1);
  for (const LNodeId node : nesting_nodes_) {
    const std::optional<std::size_t> found = holder_of(*graph_.node(node).nested_graph);
    if (!found) throw InternalError("nested graph without crossing minimisation state");
    holder_of_node_[node.value] = static_cast<std::int32_t>(*found);
  }
  share_port_links();
  share_node_entries();

  for (const std::size_t h : sweep_on_) {
    if (holders_[h].order.empty()) continue;
    if (kind_ == CrossMinType::Barycenter) {
      LayoutStatus tried = randomised_tries(h);
      if (!tried) return tried;
    } else {
      // A greedy run keeps the orders it started from when its result
      // would cross more: the one-sided switch minimises each layer against
      // one neighbour only and can raise the total.
      const std::int32_t before = count_current_crossings(h);
      counted_ = h;
      std::vector<std::pair<std::size_t, SweepCopy>> initial = snapshot_swept_with(h);
      CountResult after = kind_ == CrossMinType::TwoSidedGreedySwitch ? sweep_until_no_improvement(h) : one_counted_try(h);
      if (!after) return std::move(after).error();
      counted_.reset();
      std::vector<std::size_t> swept;
      for (auto& [index, copy] : initial) {
        swept.push_back(index);
        if (after.value() > before) {
          holders_[index].currently_best = std::move(copy);
          holders_[index].currently_best_version.reset();
        }
      }
      // The graphs take the order they keep, so that a later graph's save of
      // the changed graphs saves that order again, not the last sweep's.
      for (const std::size_t index : swept) {
        const std::optional<SweepCopy>& kept = holders_[index].currently_best;
        if (!kept) continue;
        holders_[index].order = kept->nodes;
        ++holders_[index].version;
        for (std::size_t i = 0; i < kept->nodes.size(); ++i) {
          for (std::size_t j = 0; j < kept->nodes[i].size(); ++j) {
            LNode& node = graph_.node(kept->nodes[i][j]);
            if (kept->same_ports(node.ports, i, j)) continue;
            const std::span<const LPortId> saved = kept->ports(i, j);
            node.ports.assign(saved.begin(), saved.end());
            if (node.port_sides_cached) graph_.cache_port_sides(kept->nodes[i][j]);
          }
        }
      }
    }
    GraphInfoHolder& done = holders_[h];
    if (done.has_parent && done.has_external_ports) {
      const std::optional<SweepCopy>& saved = kind_ == CrossMinType::Barycenter ? done.best : done.currently_best;
      if (saved && done.parent_node) {
        sort_ports_by_dummy_positions_in_last_layer(saved->nodes, *done.parent_node, true);
        sort_ports_by_dummy_positions_in_last_layer(saved->nodes, *done.parent_node, false);
        graph_.node(*done.parent_node).properties.set(op::port_constraints, PortConstraints::FIXED_ORDER);
      }
    }
  }

  for (GraphInfoHolder& h : holders_) {
    const std::optional<SweepCopy>& saved = kind_ == CrossMinType::Barycenter ? h.best : h.currently_best;
    if (saved) saved->transfer_to_graph(graph_, h.graph, true);
  }
  return {};
}

}  // namespace

std::int64_t count_layer_crossings(LGraph& graph, LGraphId id) {
  NodeOrder order;
  for (const LayerId layer : graph.graph(id).layers) {
    if (!graph.layer(layer).nodes.empty()) order.push_back(graph.layer(layer).nodes);
  }
  AllCrossingsCounter counter(order.size());
  std::int32_t running = 0;
  for (std::size_t l = 0; l < order.size(); ++l) {
    for (std::size_t n = 0; n < order[l].size(); ++n) {
      LNode& node = graph.node(order[l][n]);
      node.id = static_cast<std::int32_t>(n);
      if (node.node_type == NodeType::NORTH_SOUTH_PORT) counter.mark_north_south_ports(l);
      for (const LPortId port_id : node.ports) {
        LPort& port = graph.port(port_id);
        port.id = running++;
        counter.count_port();
        if (port.incoming.size() + port.outgoing.size() > 1) {
          if (port.side == PortSide::EAST) {
            counter.mark_hyperedges_east_of(l);
          } else if (port.side == PortSide::WEST && l > 0) {
            counter.mark_hyperedges_east_of(l - 1);
          }
        }
      }
    }
  }
  counter.init_after_traversal();
  return counter.count_all_crossings(graph, order);
}

LayoutStatus minimize_crossings_layer_sweep(LGraph& graph, LGraphId id, LayeredRandom& random, CrossMinType kind) {
  const LayeredGraph& lgraph = graph.graph(id);
  bool empty = true;
  for (const LayerId layer : lgraph.layers) {
    if (!graph.layer(layer).nodes.empty()) empty = false;
  }
  const bool single = lgraph.layers.size() == 1 && graph.layer(lgraph.layers.front()).nodes.size() == 1;
  if (empty) return {};
  if (single && lgraph.properties.get(op::hierarchy_handling) != HierarchyHandling::INCLUDE_CHILDREN) return {};
  if (kind == CrossMinType::Median) {
    return LayoutError("TODO: cross minimizer " + std::string(cross_min_type_name(kind)) + " not ported yet");
  }
  LayerSweep sweep(graph, random, kind);
  return sweep.run(id);
}

}  // namespace velmar::lyrix
