// NETWORK_SIMPLEX placement: the placement as an integer optimisation on
// an auxiliary graph solved by the shared network simplex. Every layered
// edge becomes two auxiliary edges leaving a dummy, so its cost is its
// weight times the vertical distance of its ends; separation edges keep
// neighbours apart; flexible nodes get a top and a bottom node with their
// ports chained between. With straight edges favoured, chains of edges
// through nodes of one input and one output are weighted up and two-edge
// paths straightened afterwards.
//
// Auxiliary nodes and edges are created in a fixed order (layers, nodes,
// ports, edges in list order): the solver's ties depend on it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmar/lyrix/alg_layered/network_simplex.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/algorithms/id_table.hpp"
#include "vertical_spacings.hpp"
#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// The ceiling of x as an i32, saturating; NaN gives 0.
std::int32_t ceil_i32(double x) { return saturating_i32(std::ceil(x)); }

std::int32_t saturate_i32(std::int64_t x) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

bool is_integer(double x) { return std::floor(x) == x; }

enum class ChainClass : std::uint8_t { END, INNER, VISITED };

struct NodeRep {
  LNodeId node;
  NNodeId top = 0;
  NNodeId bottom = 0;
  bool flexible = false;
  bool set = false;
};

struct EdgeRep {
  NEdgeId first = 0;
  NEdgeId second = 0;
};

class NetworkSimplexPlacer {
 public:
  NetworkSimplexPlacer(LGraph& graph, LGraphId id, bool recompute_every_exchange = false)
      : graph_(graph), id_(id), spacing_(graph, id) {
    settings_.recompute_every_exchange = recompute_every_exchange;
    settings_.solve_by_flow = !recompute_every_exchange;
  }

  void run() {
    if (graph_.graph(id_).layers.empty()) return;
    favour_ = graph_.graph(id_).properties.get_if_set(op::layered_node_placement_favor_straight_edges).value_or(false);
    default_flexibility_ = graph_.graph(id_)
                               .properties.get_if_set(op::layered_node_placement_network_simplex_node_flexibility_default)
                               .value_or(NodeFlexibility::NONE);
    number_and_build_nodes();
    build_edges();
    north_south_edges();
    in_layer_edges();
    if (favour_) prepare_straight_edges();
    connect_network_simplex_components(aux_);
    const std::optional<std::int32_t> thoroughness = graph_.graph(id_).properties.get_opt(op::layered_thoroughness);
    settings_.iteration_limit =
        thoroughness ? saturate_i32(static_cast<std::int64_t>(*thoroughness) * static_cast<std::int64_t>(aux_.nodes.size())) : 0;
    run_network_simplex(aux_, settings_);
    exchanges_ = aux_.exchanges;
    objective_ = 0.0;
    for (const SimplexEdge& e : aux_.edge_arena) objective_ += e.weight * static_cast<double>(layer(e.target) - layer(e.source));
    if (!space_permits_.empty()) space_permits_pass();
    if (favour_) correct_two_paths();
    apply();
  }

  std::int64_t exchanges() const { return exchanges_; }
  double objective() const { return objective_; }
  std::int32_t limit() const { return settings_.iteration_limit; }

 private:
  std::int64_t layer(NNodeId n) const { return aux_.node_arena[n].layer; }
  double layer_f(NNodeId n) const { return static_cast<double>(aux_.node_arena[n].layer); }

  // The node's own flexibility, else its graph's default (this graph's
  // read once at the start of the run).
  NodeFlexibility flexibility_of(LNodeId node, const LNode& record) const {
    const PropertyMap& map = record.properties;
    if (map.has(op::layered_node_placement_network_simplex_node_flexibility)) {
      return map.get_if_set(op::layered_node_placement_network_simplex_node_flexibility).value_or(NodeFlexibility::NONE);
    }
    const LGraphId holder = graph_.graph_of_node(node);
    if (holder == id_) return default_flexibility_;
    return graph_.graph(holder)
        .properties.get_if_set(op::layered_node_placement_network_simplex_node_flexibility_default)
        .value_or(NodeFlexibility::NONE);
  }

  bool is_flexible(LNodeId id, NodeFlexibility f) {
    const LNode& node = graph_.node(id);
    if (f == NodeFlexibility::NONE || node.node_type != NodeType::NORMAL || node.ports.size() < 2 ||
        node.properties.get(op::port_constraints) == PortConstraints::FIXED_POS) {
      return false;
    }
    if (f == NodeFlexibility::NODE_SIZE || f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS) return true;
    const double p = get_individual_or_inherited_spacing(graph_, id, op::spacing_port_port).value_or(0.0);
    const Spacing surrounding =
        graph_.node(id).properties.get_or_insert(op::spacing_ports_surrounding).value_or(Spacing{});
    const auto count = [&](PortSide side) {
      return static_cast<double>(graph_.ports_on_side_view(id, side).size());
    };
    const double height = graph_.node(id).size.y;
    if ((count(PortSide::WEST) - 1) * p + surrounding.top + surrounding.bottom > height) return false;
    if ((count(PortSide::EAST) - 1) * p + surrounding.top + surrounding.bottom > height) return false;
    return true;
  }

  // Step 1, first half: numbers the nodes layer by layer, then reads what
  // the later steps need of each node record (its facts, its spacing
  // kind, a copy of its port list and the ranges of its sides there). The records
  // are read in the order they are stored wherever this graph's nodes
  // fill most of the ids they span: in layer order they lay far apart and
  // each read, with its options' entries, waited on memory alone.
  void number_nodes() {
    const std::vector<LayerId>& layers = graph_.graph(id_).layers;
    std::uint32_t number = 0;
    std::uint32_t lowest = none;
    std::uint32_t highest = 0;
    bool repeated = false;
    layer_first_.clear();
    for (const LayerId layer : layers) {
      layer_first_.push_back(number);
      std::int32_t index = 0;
      for (const LNodeId node : graph_.layer(layer).nodes) {
        std::uint32_t& slot = numbers_.at(node.value);
        repeated = repeated || slot != none;
        slot = number++;
        nodes_.push_back(node);
        facts_.push_back({0.0, 0.0, 0.0, layer, index++, NodeType::NORMAL, NodeFlexibility::NONE, false});
        lowest = std::min(lowest, node.value);
        highest = std::max(highest, node.value);
      }
    }
    records_.resize(number);
    kinds_.resize(number);
    repeated_ = repeated;
    if (!repeated && number > 0 && dense(lowest, highest, number)) {
      lowest_node_ = lowest;
      highest_node_ = highest;
      nodes_in_store_order_ = true;
    }
    for_each_number_in_store_order([&](std::uint32_t at) { read_node(at); });
  }

  // Whether ids from lowest to highest are few enough beside the count
  // of records among them to be walked one by one.
  static bool dense(std::uint32_t lowest, std::uint32_t highest, std::size_t count) {
    return static_cast<std::uint64_t>(highest - lowest) < 4 * static_cast<std::uint64_t>(count);
  }

  // Calls `visit` with every node number, in the order of the node
  // records in the store where number_nodes found them dense, else by
  // number. Only for steps whose result does not depend on the order.
  template <typename Visit>
  void for_each_number_in_store_order(Visit visit) const {
    if (nodes_in_store_order_) {
      for (std::uint32_t id = lowest_node_; id <= highest_node_; ++id) {
        const std::uint32_t at = numbers_.get(id);
        if (at != none) visit(at);
      }
    } else {
      for (std::uint32_t at = 0; at < nodes_.size(); ++at) visit(at);
    }
  }

  void read_node(std::uint32_t number) {
    const LNodeId node = nodes_[number];
    LNode& record = graph_.node(node);
    record.id = static_cast<std::int32_t>(number);
    kinds_[number] = spacing_.learn(node, VerticalSpacings::classify(graph_, id_, record));
    const NodeFlexibility flexibility =
        record.node_type == NodeType::LONG_EDGE ? NodeFlexibility::NONE : flexibility_of(node, record);
    const bool flexible = is_flexible(node, flexibility);
    NodeFacts& facts = facts_[number];
    facts = {record.size.y, record.margin.top, record.margin.bottom, record.layer.value_or(facts.layer), facts.index_in_layer,
             record.node_type, flexibility, flexible};
    NodeRecord& read = records_[number];
    read.first_port = static_cast<std::uint32_t>(port_ids_.size());
    read.port_count = static_cast<std::uint32_t>(record.ports.size());
    port_ids_.insert(port_ids_.end(), record.ports.begin(), record.ports.end());
    read.layer = layer_key(record.layer);
    for (const PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
      const std::span<const LPortId> view = graph_.ports_on_side_view(node, side);
      const auto from = static_cast<std::uint32_t>(view.data() - record.ports.data());
      read.sides[side_slot(side)] = {from, from + static_cast<std::uint32_t>(view.size())};
    }
  }

  // Step 1, second half, and step 2, node by node in layer order: rounds
  // the port positions, keeps what the later steps read of each port and
  // edge end, and makes the node's auxiliary nodes and the separation
  // from the node before it.
  void number_and_build_nodes() {
    number_nodes();
    connected_.clear();
    connected_first_.assign(1, 0);
    ports_.clear();
    ports_first_.assign(1, 0);
    edge_reps_.clear();
    ends_.clear();
    std::uint32_t number = 0;
    const auto count = static_cast<std::uint32_t>(nodes_.size());
    for (std::uint32_t j = 0; j < count && j < 2; ++j) prefetch_ports(j);
    for (const LayerId layer : graph_.graph(id_).layers) {
      const std::size_t size = graph_.layer(layer).nodes.size();
      for (std::size_t k = 0; k < size; ++k) {
        if (number + 2 < count) prefetch_ports(number + 2);
        const LNodeId node = nodes_[number];
        const NodeRecord& record = records_[number];
        const bool flexible = facts_[number].flexible;
        const std::uint32_t layer_value = record.layer;
        const auto first_port = static_cast<std::uint32_t>(ports_.size());
        for (const LPortId port_id : ports_of(record)) {
          LPort& port = graph_.port(port_id);
          if (flexible && !is_integer(port.anchor.y)) port.anchor.y = std::floor(port.anchor.y + 0.5);
          const double sum = port.anchor.y + port.position.y;
          if (!is_integer(sum)) port.position.y -= sum - std::floor(sum + 0.5);
          const auto entry = static_cast<std::uint32_t>(ports_.size());
          ports_.push_back({port_id, port.side, static_cast<std::uint32_t>(connected_.size()),
                            port.anchor.y + (flexible ? 0.0 : port.position.y)});
          const auto note = [&](LEdgeId edge, bool outgoing) {
            const std::uint32_t slot = slot_of(edge);
            connected_.push_back({edge, slot, outgoing});
            ends_[slot].set_end(outgoing, node.value, layer_value, number, entry);
          };
          for (const LEdgeId edge : port.incoming) note(edge, false);
          for (const LEdgeId edge : port.outgoing) note(edge, true);
        }
        connected_first_.push_back(static_cast<std::uint32_t>(connected_.size()));
        ports_first_.push_back(static_cast<std::uint32_t>(ports_.size()));
        // Where the node's ports of each side lie in its port list.
        std::array<std::pair<std::uint32_t, std::uint32_t>, 4> sides;
        for (std::size_t side = 0; side < sides.size(); ++side) {
          sides[side] = {first_port + record.sides[side].first, first_port + record.sides[side].second};
        }
        sides_.push_back(sides);
        build_node(number, k == 0 ? none : number - 1);
        ++number;
      }
    }
    // The end of the last port's edges.
    ports_.push_back({LPortId(0), PortSide::UNDEFINED, static_cast<std::uint32_t>(connected_.size()), 0.0});
  }

  // The port records of a node, asked of the memory two nodes ahead: on a
  // large graph they lie far apart and each read waited alone.
  template <typename Record>
  static void prefetch_lines(const Record& record) {
    const auto* at = reinterpret_cast<const char*>(&record);
    for (std::size_t line = 0; line < sizeof(Record); line += 64) __builtin_prefetch(at + line);
  }
  void prefetch_ports(std::uint32_t number) const {
    for (const LPortId port : ports_of(records_[number])) prefetch_lines(graph_.port(port));
  }

  static constexpr std::uint32_t none = 0xFFFFFFFFu;
  static std::size_t side_slot(PortSide side) {
    switch (side) {
      case PortSide::NORTH: return 0;
      case PortSide::EAST: return 1;
      case PortSide::SOUTH: return 2;
      default: return 3;
    }
  }
  std::pair<std::uint32_t, std::uint32_t> side_range(std::uint32_t number, PortSide side) const {
    return sides_[number][side_slot(side)];
  }

  bool in_layers(LNodeId node) const { return numbers_.get(node.value) != none; }

  std::size_t number_of(LNodeId node) const {
    const std::uint32_t number = numbers_.get(node.value);
    if (number == none) throw InternalError("network simplex placement: node outside the graph's layers");
    return number;
  }

  const NodeRep& rep_of(LNodeId node) const {
    const NodeRep& rep = reps_[number_of(node)];
    if (!rep.set) throw InternalError("network simplex placement: node without representative");
    return rep;
  }

  const NodeRep& rep_at(std::uint32_t number) const {
    const NodeRep& rep = reps_[number];
    if (!rep.set) throw InternalError("network simplex placement: node without representative");
    return rep;
  }

  // The number of `node`, expected to be `beside` (its place in the
  // layers, the next or the one before a known node's): numbering by
  // layers makes it so where no node stands in the layers twice, else it
  // is looked up.
  std::uint32_t number_beside(std::uint32_t beside, LNodeId node) const {
    return !repeated_ && beside < nodes_.size() && nodes_[beside] == node ? beside
                                                                           : static_cast<std::uint32_t>(number_of(node));
  }

  // An auxiliary node standing for the node of that number.
  NNodeId add_origin_node(std::uint32_t number) {
    const NNodeId n = add_network_simplex_node(aux_);
    origin_.resize(aux_.node_arena.size(), none);
    origin_[n] = number;
    return n;
  }

  // The auxiliary node of a port entry (none: an entry of no node here).
  NNodeId aux_of_entry(std::uint32_t entry) const {
    if (entry == none || ports_[entry].aux == none) {
      throw InternalError("network simplex placement: port without auxiliary node");
    }
    return ports_[entry].aux;
  }

  // The port entries of a flexible node's side, in order, chained from
  // its top to its bottom.
  void chain_flexible_ports(const std::vector<std::uint32_t>& entries, const NodeRep& rep) {
    if (entries.empty()) return;
    const double p = get_individual_or_inherited_spacing(graph_, rep.node, op::spacing_port_port).value_or(0.0);
    const std::optional<Spacing> surrounding =
        get_individual_or_inherited_spacing_record(graph_, rep.node, op::spacing_ports_surrounding);
    std::vector<NNodeId> chain;
    for (const std::uint32_t entry : entries) {
      chain.push_back(add_network_simplex_node(aux_));
      ports_[entry].aux = chain.back();
    }
    const auto height = [&](std::uint32_t entry) { return graph_.port(ports_[entry].port).size.y; };
    add_network_simplex_edge(aux_, rep.top, chain.front(), 0.0, surrounding ? ceil_i32(surrounding->top) : 0);
    for (std::size_t i = 1; i < chain.size(); ++i) {
      add_network_simplex_edge(aux_, chain[i - 1], chain[i], 0.0, ceil_i32(height(entries[i - 1]) + p));
    }
    add_network_simplex_edge(aux_, chain.back(), rep.bottom, 0.0,
                             ceil_i32((surrounding ? surrounding->bottom : 0.0) + height(entries.back())));
  }

  // Step 2 for one node, with the number of the node before it in its
  // layer (none for the first).
  void build_node(std::uint32_t number, std::uint32_t previous) {
    const LNodeId node = nodes_[number];
    const NodeFacts& facts = facts_[number];
    NodeRep rep;
    rep.node = node;
    rep.set = true;
    if (facts.flexible) {
      rep.flexible = true;
      rep.top = add_origin_node(number);
      rep.bottom = add_origin_node(number);
      const NodeFlexibility f = facts.flexibility;
      const NEdgeId frame = add_network_simplex_edge(aux_, rep.top, rep.bottom,
                                                     f == NodeFlexibility::NODE_SIZE ? 1.0 : 10000.0,
                                                     ceil_i32(facts.height));
      if (f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS) space_permits_.push_back(frame);
      const auto entries = [&](PortSide side) {
        const auto [from, to] = side_range(number, side);
        std::vector<std::uint32_t> list;
        for (std::uint32_t p = from; p < to; ++p) list.push_back(p);
        return list;
      };
      std::vector<std::uint32_t> west = entries(PortSide::WEST);
      std::reverse(west.begin(), west.end());
      chain_flexible_ports(west, rep);
      chain_flexible_ports(entries(PortSide::EAST), rep);
    } else {
      rep.top = add_origin_node(number);
      rep.bottom = rep.top;
      for (std::uint32_t p = ports_first_[number]; p < ports_first_[number + 1]; ++p) {
        const PortSide side = ports_[p].side;
        if (side == PortSide::EAST || side == PortSide::WEST) ports_[p].aux = rep.top;
      }
    }
    reps_.push_back(rep);
    if (previous != none) {
      const NodeRep& before = reps_[previous];
      const NodeFacts& prev = facts_[previous];
      const double s = spacing_.between(nodes_[previous], kinds_[previous], node, kinds_[number]);
      add_network_simplex_edge(aux_, before.bottom, rep.top, 0.0,
                               ceil_i32(prev.margin_bottom + s + facts.margin_top + (before.flexible ? 0.0 : prev.height)));
    }
  }

  static double base_weight(NodeType source, NodeType target) {
    const bool a = source == NodeType::NORMAL;
    const bool b = target == NodeType::NORMAL;
    if (a && b) return 4.0;
    if (a || b) return 8.0;
    return 32.0;
  }

  // Each edge's straightness factor by slot, read from the edge records
  // in the order they are stored wherever the edges met fill most of the
  // ids they span: in the order of the nodes' ports they lay far apart
  // and each read, with its options' entries, waited on memory alone.
  void read_edge_factors() {
    factors_.resize(ends_.size());
    const auto read = [&](std::uint32_t slot) {
      const std::optional<std::int32_t> straightness =
          graph_.edge(LEdgeId(ends_[slot].edge)).properties.get_opt(op::layered_priority_straightness);
      factors_[slot] = straightness && *straightness >= 2 ? static_cast<double>(*straightness) : 1.0;
    };
    if (!ends_.empty() && dense(lowest_edge_, highest_edge_, ends_.size())) {
      for (std::uint32_t id = lowest_edge_; id <= highest_edge_; ++id) {
        const std::uint32_t slot = slots_.get(id);
        if (slot != none) read(slot);
      }
    } else {
      for (std::uint32_t slot = 0; slot < ends_.size(); ++slot) read(slot);
    }
  }

  // Step 3.
  void build_edges() {
    read_edge_factors();
    for (std::uint32_t number = 0; number < nodes_.size(); ++number) {
      for (std::uint32_t i = connected_first_[number]; i < connected_first_[number + 1]; ++i) {
        if (!connected_[i].outgoing) continue;
        const EdgeEnds& at = ends_at(connected_[i].slot);
        if (at.source == at.target || at.in_layer()) continue;
        const NNodeId dummy = add_network_simplex_node(aux_);
        // An end outside these layers is a broken invariant, reported as
        // the node's.
        if (at.target_number == none) (void)rep_of(LNodeId(at.target));
        const PortEntry& sp = ports_[at.source_port];
        const PortEntry& tp = ports_[at.target_port];
        const std::int32_t ai = ceil_i32(sp.y);
        const std::int32_t bi = ceil_i32(tp.y);
        const double weight =
            base_weight(facts_[at.source_number].type, facts_[at.target_number].type) * factors_[connected_[i].slot];
        const std::int64_t difference = static_cast<std::int64_t>(bi) - ai;
        const NEdgeId first = add_network_simplex_edge(aux_, dummy, aux_of_entry(at.source_port), weight,
                                                       saturate_i32(std::max<std::int64_t>(difference, 0)));
        const NEdgeId second = add_network_simplex_edge(aux_, dummy, aux_of_entry(at.target_port), weight,
                                                        saturate_i32(std::max<std::int64_t>(-difference, 0)));
        edge_reps_[connected_[i].slot] = EdgeRep{first, second};
      }
    }
  }

  // Step 4.
  void north_south_edges() {
    for (std::uint32_t number = 0; number < nodes_.size(); ++number) {
      const NodeRep& rep = reps_[number];
      // A compound node's port names the dummy of its nested graph, which
      // this placement does not hold: only dummies of these layers count.
      const auto [south_from, south_to] = side_range(number, PortSide::SOUTH);
      for (std::uint32_t p = south_from; p < south_to; ++p) {
        if (const auto dummy = graph_.port(ports_[p].port).properties.get_if_set(ip::port_dummy);
            dummy && in_layers(*dummy)) {
          add_network_simplex_edge(aux_, rep.bottom, rep_of(*dummy).top, 0.1, 0);
        }
      }
      const auto [north_from, north_to] = side_range(number, PortSide::NORTH);
      for (std::uint32_t p = north_from; p < north_to; ++p) {
        if (const auto dummy = graph_.port(ports_[p].port).properties.get_if_set(ip::port_dummy);
            dummy && in_layers(*dummy)) {
          add_network_simplex_edge(aux_, rep_of(*dummy).bottom, rep.top, 0.1, 0);
        }
      }
    }
  }

  // Step 5.
  void in_layer_edges() {
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      const LNodeId node = nodes_[i];
      const std::uint32_t number = number_beside(i, node);
      if (facts_[number].type != NodeType::NORMAL) continue;
      for_each_connected_slot_of(number, [&](std::uint32_t slot) {
        const EdgeEnds& at = ends_at(slot);
        if (!at.in_layer()) return;
        const bool from_target = facts_[end_number(at, false)].type != NodeType::NORMAL;
        const std::uint32_t q_number = end_number(at, from_target);
        const std::uint32_t other = end_number(at, !from_target);
        const NNodeId qa = aux_of_entry(from_target ? at.target_port : at.source_port);
        const NNodeId ot = rep_at(other).top;
        if (facts_[q_number].index_in_layer < facts_[other].index_in_layer) {
          add_network_simplex_edge(aux_, qa, ot, 4.0, 0);
        } else {
          add_network_simplex_edge(aux_, ot, qa, 4.0, 0);
        }
      });
    }
  }

  // Step 8.
  void space_permits_pass() {
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (const SimplexNode& n : aux_.node_arena) {
      low = std::min(low, n.layer);
      high = std::max(high, n.layer);
    }
    const NNodeId s = add_network_simplex_node(aux_);
    const NNodeId t = add_network_simplex_node(aux_);
    add_network_simplex_edge(aux_, s, t, 20000.0, saturate_i32(high - low));
    for (const NodeRep& rep : reps_) {
      if (!rep.set) throw InternalError("network simplex placement: node without representative");
      const LNode& node = graph_.node(rep.node);
      if (node.node_type != NodeType::NORMAL || node.ports.size() < 2) continue;
      add_network_simplex_edge(aux_, s, rep.bottom, 0.0, saturate_i32(layer(rep.bottom) - low));
      add_network_simplex_edge(aux_, rep.top, t, 0.0, saturate_i32((high - low) - layer(rep.top)));
    }
    for (const NEdgeId edge : space_permits_) aux_.edge_arena[edge].weight = 1.0;
    run_network_simplex(aux_, settings_);
    exchanges_ += aux_.exchanges;
  }

  // Step 10, node by node in the order of the records (each node's
  // records alone are written).
  void apply() {
    for_each_number_in_store_order([&](std::uint32_t number) { apply_node(number); });
  }

  void apply_node(std::uint32_t number) {
    const NodeRep& rep = reps_[number];
    if (!rep.set) throw InternalError("network simplex placement: node without representative");
    const LNodeId id = rep.node;
    LNode& node = graph_.node(id);
    node.position.y = layer_f(rep.top);
    const double growth = layer_f(rep.bottom) - layer_f(rep.top) - node.size.y;
    if (!facts_[number].flexible) return;
    const NodeFlexibility f = facts_[number].flexibility;
    const bool grows = f == NodeFlexibility::NODE_SIZE || f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS;
    if (grows) graph_.node(id).size.y += growth;
    for (std::uint32_t p = ports_first_[number]; p < ports_first_[number + 1]; ++p) {
      const PortSide side = ports_[p].side;
      if (side == PortSide::EAST || side == PortSide::WEST) {
        graph_.port(ports_[p].port).position.y = layer_f(aux_of_entry(p)) - layer_f(rep.top);
      }
    }
    const EnumSet<NodeLabelPlacement> placement = graph_.node(id).properties.get_or_insert(op::node_labels_placement);
    for (const LLabelId label : graph_.node(id).labels) {
      if (placement.contains(NodeLabelPlacement::V_BOTTOM)) {
        graph_.label(label).position.y += growth;
      } else if (placement.contains(NodeLabelPlacement::V_CENTER)) {
        graph_.label(label).position.y += growth * 0.5;
      }
    }
    if (grows) {
      for (const LPortId port : graph_.node(id).ports) {
        if (graph_.port(port).side == PortSide::SOUTH) graph_.port(port).position.y += growth;
      }
    }
  }

  // The edges at a node's ports, port by port, each port's incoming edges
  // before its outgoing ones (the order of LGraph::node_connected_edges),
  // from the list step 1 made while it read every port: on a large graph
  // each pass over the port records waits on memory.
  // The edges' slots are visited, not their ids: each lookup of a slot
  // by id read a page of the table by id, scattered on a large graph.
  template <typename Visit>
  void for_each_connected_slot_of(std::uint32_t number, Visit visit) const {
    for (std::uint32_t i = connected_first_[number]; i < connected_first_[number + 1]; ++i) visit(connected_[i].slot);
  }

  template <typename Accept>
  std::optional<std::uint32_t> first_connected_slot(std::uint32_t number, Accept accept) const {
    for (std::uint32_t i = connected_first_[number]; i < connected_first_[number + 1]; ++i) {
      if (accept(connected_[i].slot)) return connected_[i].slot;
    }
    return std::nullopt;
  }

  // Straight-edge preference: the preparation before solving.
  bool skipped_at(std::uint32_t slot) {
    const EdgeEnds& at = ends_at(slot);
    return at.source == at.target || at.in_layer();
  }

  void prepare_straight_edges() {
    classes_.assign(nodes_.size(), ChainClass::INNER);
    for (std::size_t number = 0; number < nodes_.size(); ++number) {
      std::size_t in = 0;
      std::size_t out = 0;
      for (std::uint32_t i = connected_first_[number]; i < connected_first_[number + 1]; ++i) {
        const EdgeEnds& at = ends_at(connected_[i].slot);
        if (at.source == at.target) continue;
        ++(connected_[i].outgoing ? out : in);
      }
      classes_[number] = in > 1 || out > 1 || in + out == 1 ? ChainClass::END : ChainClass::INNER;
    }
    std::fill(crossed_.begin(), crossed_.end(), 0);
    const std::vector<LayerId>& layers = graph_.graph(id_).layers;
    for (std::size_t k = 0; k + 1 < layers.size(); ++k) {
      const std::optional<LayerId> upper = layers[k];
      const std::optional<LayerId> lower = layers[k + 1];
      std::vector<std::uint32_t>& s = leaving_;
      s.clear();
      const std::vector<LNodeId>& upper_nodes = graph_.layer(layers[k]).nodes;
      for (std::size_t j = 0; j < upper_nodes.size(); ++j) {
        const std::uint32_t number = number_beside(layer_first_[k] + static_cast<std::uint32_t>(j), upper_nodes[j]);
        const auto [from, to] = side_range(number, PortSide::EAST);
        for (std::uint32_t p = from; p < to; ++p) {
          for (std::uint32_t i = ports_[p].first_edge; i < ports_[p + 1].first_edge; ++i) {
            if (!connected_[i].outgoing) continue;
            const EdgeEnds& at = ends_at(connected_[i].slot);
            if (at.source == at.target || at.in_layer()) continue;
            if (at.target_layer == layer_key(lower)) s.push_back(connected_[i].slot);
          }
        }
      }
      const std::vector<LNodeId>& lower_nodes = graph_.layer(layers[k + 1]).nodes;
      mark_crossed_edges(s, [&](auto take) {
        for (std::size_t j = lower_nodes.size(); j-- > 0;) {
          const std::uint32_t number =
              number_beside(layer_first_[k + 1] + static_cast<std::uint32_t>(j), lower_nodes[j]);
          const auto [from, to] = side_range(number, PortSide::WEST);
          for (std::uint32_t p = from; p < to; ++p) {
            for (std::uint32_t i = ports_[p].first_edge; i < ports_[p + 1].first_edge; ++i) {
              if (connected_[i].outgoing) continue;
              const EdgeEnds& at = ends_at(connected_[i].slot);
              if (at.source == at.target || at.in_layer()) continue;
              if (at.source_layer != layer_key(upper)) continue;
              take(connected_[i].slot);
            }
          }
        }
      });
    }
    // The chains of two edges or more, one after the other in one list
    // (`chain_starts_` says where each begins): most chains are single
    // edges, and a list of their own for each was an allocation per edge.
    chain_slots_.clear();
    chain_starts_.assign(1, 0);
    for (std::size_t number = 0; number < nodes_.size(); ++number) {
      if (classes_[number] != ChainClass::END) continue;
      const LNodeId node = nodes_[number];
      for_each_connected_slot_of(number_beside(static_cast<std::uint32_t>(number), node), [&](std::uint32_t slot) {
        if (skipped_at(slot)) return;
        const auto begin = static_cast<std::uint32_t>(chain_slots_.size());
        collect_edge_chain(slot, node, chain_slots_);
        if (chain_slots_.size() - begin >= 2) {
          chain_starts_.push_back(static_cast<std::uint32_t>(chain_slots_.size()));
        } else {
          chain_slots_.resize(begin);
        }
      });
    }
    for (std::size_t c = 0; c + 1 < chain_starts_.size(); ++c) {
      const std::span<std::uint32_t> chain(chain_slots_.data() + chain_starts_[c], chain_starts_[c + 1] - chain_starts_[c]);
      if (chain.size() == 2) {
        if (ends_at(chain[0]).target != ends_at(chain[1]).source) std::swap(chain[0], chain[1]);
        const std::uint32_t middle = end_number(ends_at(chain[0]), true);
        if (!facts_[middle].flexible) two_paths_.push_back({chain[0], chain[1]});
        continue;
      }
      const auto refuses = [&](std::uint32_t number) {
        const NodeFacts& facts = facts_[number];
        if (facts.type == NodeType::LONG_EDGE) return true;
        const NodeFlexibility f = facts.flexibility;
        return f == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS || f == NodeFlexibility::NODE_SIZE;
      };
      bool dropped = refuses(end_number(ends_at(chain.front()), false));
      for (const std::uint32_t slot : chain) dropped = dropped || refuses(end_number(ends_at(slot), true));
      if (dropped) continue;
      for (std::size_t i = 0; i < chain.size(); ++i) {
        const double floor_weight = i == 0 || i + 1 == chain.size() ? 16.0 : 64.0;
        const EdgeRep rep = edge_rep_at(chain[i]);
        for (const NEdgeId e : {rep.first, rep.second}) {
          aux_.edge_arena[e].weight = std::max(aux_.edge_arena[e].weight, floor_weight);
        }
      }
    }
  }

  // The edges between two layers that cross another: `s` holds the slots
  // of those leaving the upper layer in its order, and `arrivals` calls `take` with
  // those reaching the lower layer from its far end back. An arriving edge
  // crosses every edge still listed after it (each is then marked once
  // and stays listed) and leaves the list; one that is first in the list
  // or absent from it crosses every listed edge but the first, and stays.
  // The list is linked over its first order, and all listed edges past
  // the lowest place marked so far are known to be marked: each edge is
  // walked at most once, where one scan from the back per arriving edge
  // took the square of the layer's edges.
  template <typename Arrivals>
  void mark_crossed_edges(const std::vector<std::uint32_t>& s, Arrivals arrivals) {
    const auto count = static_cast<std::uint32_t>(s.size());
    std::vector<std::uint32_t> next(count);
    std::vector<std::uint32_t> previous(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      next[i] = i + 1;
      previous[i] = i == 0 ? count : i - 1;
      place_[s[i]] = i + 1;
    }
    std::uint32_t first = count == 0 ? count : 0;
    std::uint32_t last = count == 0 ? count : count - 1;
    std::uint32_t listed = count;
    std::uint32_t marked_from = count;
    const auto mark_after = [&](std::uint32_t x) {
      for (std::uint32_t y = next[x]; y < marked_from; y = next[y]) crossed_[s[y]] = 1;
      marked_from = std::min(marked_from, x + 1);
    };
    arrivals([&](std::uint32_t slot) {
      const std::uint32_t at = place_[slot];
      if (at != 0 && at - 1 != first) {
        const std::uint32_t q = at - 1;
        if (q != last) {
          crossed_[slot] = 1;
          mark_after(q);
        }
        next[previous[q]] = next[q];
        if (next[q] < count) {
          previous[next[q]] = previous[q];
        } else {
          last = previous[q];
        }
        place_[slot] = 0;
        --listed;
      } else if (listed > 1) {
        crossed_[slot] = 1;
        mark_after(first);
      }
    });
    for (const std::uint32_t slot : s) place_[slot] = 0;
  }

  // An edge's end nodes and their layers, read from the records once: the
  // steps above ask for them about ten times per edge, and on a large
  // graph each read of an edge, its ports and their nodes waits on memory.
  static constexpr std::uint32_t no_layer = 0xFFFFFFFFu;
  static std::uint32_t layer_key(const std::optional<LayerId>& layer) { return layer ? layer->value : no_layer; }
  // Step 1 fills the ends at the nodes of these layers, with their node
  // numbers and port entries; an end elsewhere is read when first asked
  // for (its number and port entry are none).
  struct EdgeEnds {
    std::uint32_t source = no_layer;
    std::uint32_t target = 0;
    std::uint32_t source_layer = no_layer;
    std::uint32_t target_layer = no_layer;
    std::uint32_t source_number = none;
    std::uint32_t target_number = none;
    std::uint32_t source_port = none;
    std::uint32_t target_port = none;
    std::uint32_t edge = 0;
    // Bit 0: the source end is known, bit 1: the target end.
    std::uint8_t known = 0;
    void set_end(bool source_end, std::uint32_t node, std::uint32_t layer, std::uint32_t number, std::uint32_t port) {
      if (source_end) {
        source = node;
        source_layer = layer;
        source_number = number;
        source_port = port;
        known |= 1;
      } else {
        target = node;
        target_layer = layer;
        target_number = number;
        target_port = port;
        known |= 2;
      }
    }
    // Both ends in one layer (two without a layer count as one); a
    // self-loop never is.
    bool in_layer() const { return source != target && source_layer == target_layer; }
  };
  // Each edge met gets the next slot of the tables by edge below: step 1
  // meets them node by node, so an edge's entries lie near those of its
  // neighbours' edges, where tables by edge id scattered them.
  std::uint32_t slot_of(LEdgeId edge) {
    std::uint32_t& slot = slots_.at(edge.value);
    if (slot == none) {
      if (ends_.empty() || edge.value < lowest_edge_) lowest_edge_ = edge.value;
      if (ends_.empty() || edge.value > highest_edge_) highest_edge_ = edge.value;
      slot = static_cast<std::uint32_t>(ends_.size());
      ends_.emplace_back();
      ends_.back().edge = edge.value;
      edge_reps_.emplace_back();
      crossed_.push_back(0);
      place_.push_back(0);
    }
    return slot;
  }
  const EdgeEnds& ends_at(std::uint32_t slot) {
    EdgeEnds& at = ends_[slot];
    if (at.known != 3) {
      const LEdgeId edge(at.edge);
      if ((at.known & 1) == 0) {
        const LNodeId source = graph_.edge_source_node(edge);
        at.source = source.value;
        at.source_layer = layer_key(graph_.node(source).layer);
      }
      if ((at.known & 2) == 0) {
        const LNodeId target = graph_.edge_target_node(edge);
        at.target = target.value;
        at.target_layer = layer_key(graph_.node(target).layer);
      }
      at.known = 3;
    }
    return at;
  }

  // The number of an edge's target (or source) end: as step 1 noted it
  // where it met that end, else looked up (an end outside these layers
  // is a broken invariant).
  std::uint32_t end_number(const EdgeEnds& at, bool target) const {
    const std::uint32_t noted = target ? at.target_number : at.source_number;
    if (noted != none && !repeated_) return noted;
    return static_cast<std::uint32_t>(number_of(LNodeId(target ? at.target : at.source)));
  }

  EdgeRep edge_rep_at(std::uint32_t slot) {
    const std::optional<EdgeRep> rep = edge_reps_[slot];
    if (!rep) throw InternalError("network simplex placement: chain edge without representative");
    return *rep;
  }

  // Appends to `chain` the slots of a chain of edges from `start`,
  // leaving `from_node`.
  void collect_edge_chain(std::uint32_t start, LNodeId from_node, std::vector<std::uint32_t>& chain) {
    std::uint32_t slot = start;
    LNodeId from = from_node;
    while (true) {
      const EdgeEnds& at = ends_at(slot);
      const bool forward = LNodeId(at.source) == from;
      const LNodeId next = forward ? LNodeId(at.target) : LNodeId(at.source);
      chain.push_back(slot);
      const std::uint32_t number = end_number(at, forward);
      if (classes_[number] != ChainClass::INNER || crossed_[slot] != 0) break;
      classes_[number] = ChainClass::VISITED;
      const std::optional<std::uint32_t> continued =
          first_connected_slot(number, [&](std::uint32_t candidate) { return candidate != slot && !skipped_at(candidate); });
      if (!continued) break;
      from = next;
      slot = *continued;
    }
  }

  // Straight-edge preference: the correction after solving.
  std::int64_t offset_difference(const EdgeRep& rep) const {
    const SimplexEdge& f = aux_.edge_arena[rep.first];
    const SimplexEdge& s = aux_.edge_arena[rep.second];
    return (layer(f.target) - f.delta) - (layer(s.target) - s.delta);
  }

  double slack(NEdgeId id) const {
    const SimplexEdge& e = aux_.edge_arena[id];
    return static_cast<double>(std::llabs(layer(e.target) - layer(e.source)) - e.delta);
  }

  bool straighten_two_path(const std::pair<std::uint32_t, std::uint32_t>& path, bool deferrable) {
    const EdgeRep r0 = edge_rep_at(path.first);
    const EdgeRep r1 = edge_rep_at(path.second);
    const std::int64_t d0 = offset_difference(r0);
    const std::int64_t d1 = offset_difference(r1);
    if (d0 == 0 && d1 == 0) return false;
    const NNodeId middle_aux = aux_.edge_arena[r0.second].target;
    if (middle_aux >= origin_.size() || origin_[middle_aux] == none) return false;
    const std::uint32_t number = origin_[middle_aux];
    const LNodeId m = nodes_[number];
    const NodeRep& rep = rep_at(number);
    const std::vector<LNodeId>& layer_nodes = graph_.layer(facts_[number].layer).nodes;
    const NodeFacts& mn = facts_[number];
    const auto index = static_cast<std::size_t>(mn.index_in_layer);
    const double infinity = std::numeric_limits<double>::infinity();
    double above = infinity;
    if (index > 0) {
      const LNodeId u = layer_nodes[index - 1];
      const std::uint32_t at = number_beside(number - 1, u);
      const NodeFacts& un = facts_[at];
      above = layer_f(rep.top) - mn.margin_top - (layer_f(rep_at(at).top) + un.height + un.margin_bottom) -
              std::ceil(spacing_.between(u, kinds_[at], m, kinds_[number]));
    }
    double below = infinity;
    if (index + 1 < layer_nodes.size()) {
      const LNodeId v = layer_nodes[index + 1];
      const std::uint32_t at = number_beside(number + 1, v);
      const NodeFacts& vn = facts_[at];
      below = layer_f(rep_at(at).top) - vn.margin_top - (layer_f(rep.top) + mn.height + mn.margin_bottom) -
              std::ceil(spacing_.between(v, kinds_[at], m, kinds_[number]));
    }
    if (deferrable && (above == below || std::abs(above - below) <= 1e-5)) return true;
    double shift = 0.0;
    if (!((d0 > 0 && d1 < 0) || (d0 < 0 && d1 > 0))) {
      const SimplexEdge& f0 = aux_.edge_arena[r0.first];
      const SimplexEdge& s0 = aux_.edge_arena[r0.second];
      const SimplexEdge& f1 = aux_.edge_arena[r1.first];
      const SimplexEdge& s1 = aux_.edge_arena[r1.second];
      const std::int64_t p = layer(f0.target) + s0.delta;
      const std::int64_t q = layer(s1.target) + f1.delta;
      if (p > q) {
        if (above - slack(r1.first) > 0.0) {
          shift = -slack(r1.first);
        } else if (below > slack(r0.first)) {
          shift = slack(r0.first);
        }
      } else if (p < q) {
        if (above - slack(r0.second) > 0.0) {
          shift = -slack(r0.second);
        } else if (below > slack(r1.second)) {
          shift = slack(r1.second);
        }
      }
    }
    const auto moved = static_cast<std::int64_t>(shift);
    aux_.node_arena[rep.top].layer += moved;
    if (rep.flexible) aux_.node_arena[rep.bottom].layer += moved;
    return false;
  }

  void correct_two_paths() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> deferred;
    for (const auto& path : two_paths_) {
      if (straighten_two_path(path, true)) deferred.push_back(path);
    }
    for (std::size_t i = deferred.size(); i-- > 0;) straighten_two_path(deferred[i], false);
  }

  LGraph& graph_;
  LGraphId id_;
  VerticalSpacings spacing_;
  SimplexGraph aux_;
  SimplexSettings settings_;
  std::int64_t exchanges_ = 0;
  double objective_ = 0.0;
  std::vector<LNodeId> nodes_;
  // Each node's edges in the order of its ports, incoming before outgoing
  // at each port, from connected_first_ by node number.
  struct ConnectedEdge {
    LEdgeId edge;
    std::uint32_t slot;
    bool outgoing;
  };
  std::vector<ConnectedEdge> connected_;
  std::vector<std::uint32_t> connected_first_;
  // Each node's ports in order, from ports_first_ by node number, with
  // their sides and where their edges start in connected_; one more entry
  // closes the last port's edges. With straight edges favoured, the
  // ranges of each node's east and west ports among them.
  struct PortEntry {
    LPortId port;
    PortSide side;
    std::uint32_t first_edge;
    // The port's offset on its node as an edge's end there counts it (the
    // anchor alone on a flexible node).
    double y;
    // Its auxiliary node: the node's own, or its place in a flexible
    // node's chain (none for north and south ports of others).
    NNodeId aux = none;
  };
  std::vector<PortEntry> ports_;
  std::vector<std::uint32_t> ports_first_;
  std::vector<std::array<std::pair<std::uint32_t, std::uint32_t>, 4>> sides_;
  // The slots of the edges leaving one layer, while its crossings are
  // marked.
  std::vector<std::uint32_t> leaving_;
  bool favour_ = false;
  NodeFlexibility default_flexibility_ = NodeFlexibility::NONE;
  // By node number: what the steps read of each node after step 1.
  struct NodeFacts {
    double height;
    double margin_top;
    double margin_bottom;
    LayerId layer;
    std::int32_t index_in_layer;
    NodeType type;
    // Not read for long-edge dummies (none).
    NodeFlexibility flexibility;
    bool flexible;
  };
  std::vector<NodeFacts> facts_;
  // By node number: what step 1 read of the node's record for its second
  // half (the port list does not change while the placer runs).
  struct NodeRecord {
    // The node's port list, copied to port_ids_.
    std::uint32_t first_port = 0;
    std::uint32_t port_count = 0;
    std::uint32_t layer = no_layer;
    // The ranges of the node's ports of each side in its port list.
    std::array<std::pair<std::uint32_t, std::uint32_t>, 4> sides{};
  };
  std::vector<NodeRecord> records_;
  // By layer's place in the graph: the number of its first node.
  std::vector<std::uint32_t> layer_first_;
  // Whether a node stands in the layers twice (its number is its last
  // place).
  bool repeated_ = false;
  // The span of the node ids, where they are walked in the store's order.
  bool nodes_in_store_order_ = false;
  std::uint32_t lowest_node_ = 0;
  std::uint32_t highest_node_ = 0;
  std::vector<LPortId> port_ids_;
  std::span<const LPortId> ports_of(const NodeRecord& record) const {
    return {port_ids_.data() + record.first_port, record.port_count};
  }
  // By node id: the node's number, none outside these layers.
  IdTable<std::uint32_t> numbers_{none};
  std::vector<NodeRep> reps_;
  // By edge and port id, over the ids of this graph's records only.
  // By edge slot.
  std::vector<std::optional<EdgeRep>> edge_reps_;
  // By auxiliary node: the number of the node it stands for, none for
  // the others.
  std::vector<std::uint32_t> origin_;
  // By node number: its kind for the spacings between neighbours.
  std::vector<std::uint8_t> kinds_;
  std::vector<NEdgeId> space_permits_;
  std::vector<ChainClass> classes_;
  std::vector<std::uint8_t> crossed_;
  std::vector<EdgeEnds> ends_;
  // By edge id: the edge's slot, none before it is met.
  IdTable<std::uint32_t> slots_{none};
  // The span of the ids of the edges met.
  std::uint32_t lowest_edge_ = 0;
  std::uint32_t highest_edge_ = 0;
  // By edge slot: the weight factor of its straightness priority.
  std::vector<double> factors_;
  // By edge slot: one more than the edge's place in the list of edges
  // leaving a layer, while it is listed.
  std::vector<std::uint32_t> place_;
  // The chains of edges through nodes of one input and one output that
  // straight edges weigh up, while they are found.
  std::vector<std::uint32_t> chain_slots_;
  std::vector<std::uint32_t> chain_starts_;
  // By edge slot: the two-edge paths to straighten.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> two_paths_;
};

}  // namespace

LayoutStatus place_nodes_network_simplex(LGraph& graph, LGraphId id) {
  NetworkSimplexPlacer(graph, id).run();
  return {};
}

NetworkSimplexPlacementFigures place_nodes_network_simplex_measured(LGraph& graph, LGraphId id,
                                                                    bool recompute_every_exchange) {
  NetworkSimplexPlacer placer(graph, id, recompute_every_exchange);
  placer.run();
  return {placer.exchanges(), placer.limit(), placer.objective()};
}

}  // namespace velmar::lyrix
