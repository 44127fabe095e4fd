// The barycenter port distributor: port ranks for the barycenter
// heuristic, and the order of a node's ports by the barycenter of the
// ports they connect to.

#include <algorithm>
#include <bit>
#include <cmath>

#include "p3order/barycenter.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// The IEEE 754 total order of floats as signed integers.
std::int32_t float_total_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

}  // namespace

void BarycenterPortDistributor::init_at_layer_level(std::size_t layer, const NodeOrder& order) {
  if (layer >= layer_count_) throw InternalError("layer outside the port distributor's layers");
  for (const LNodeId node : order.at(layer)) positions_.at(node.value) = 0;
}

void BarycenterPortDistributor::init_after_traversal() {
  if (port_count_ < 0) throw InternalError("negative port count");
  port_ranks_.assign(static_cast<std::size_t>(port_count_), 0.0f);
  port_barycenters_.assign(static_cast<std::size_t>(port_count_), 0.0f);
  fixed_ranked_ = nullptr;
}

void BarycenterPortDistributor::fail_slot() { throw InternalError("port id outside the port ranks"); }

float BarycenterPortDistributor::port_barycenter(const LGraph& graph, LPortId port) const {
  return port_barycenters_[slot(graph, port)];
}

void BarycenterPortDistributor::rank_fixed_layer(const LGraph& graph, const std::vector<LNodeId>& nodes,
                                                 PortType type) {
  calculate_port_ranks(graph, nodes, type);
  fixed_ranked_ = &nodes;
  fixed_ranked_type_ = type;
}

void BarycenterPortDistributor::calculate_port_ranks(const LGraph& graph, const std::vector<LNodeId>& nodes,
                                                     PortType type) {
  if (type != PortType::INPUT && type != PortType::OUTPUT) throw InternalError("Port type is undefined");
  fixed_ranked_ = nullptr;
  const PortLinks* links = links_.get();
  auto has_incoming = [&](LPortId port) {
    return links ? links->first[port.value] != links->outgoing[port.value] : !graph.port(port).incoming.empty();
  };
  auto has_outgoing = [&](LPortId port) {
    return links ? links->outgoing[port.value] != links->last[port.value] : !graph.port(port).outgoing.empty();
  };
  auto side_of = [&](LPortId port) { return links ? links->sides[port.value] : graph.port(port).side; };
  const bool relative = mode_ == PortRankMode::NodeRelative;
  const PortLinks::NodeOnly* const only_of = links ? links->only.data() : nullptr;
  const PortLinks::Only PortLinks::NodeOnly::*const of_type =
      type == PortType::INPUT ? &PortLinks::NodeOnly::in : &PortLinks::NodeOnly::out;
  float sum = 0.0f;
  const std::size_t count = nodes.size();
  for (std::size_t k = 0; k < count; ++k) {
    const LNodeId node = nodes[k];
    // A node with at most one port of the type is ranked without its
    // record, by the same sums the loops below take for it (its entry is
    // not asked for ahead, as in the count's numbering).
    if (only_of != nullptr) {
      const PortLinks::Only& known = only_of[node.value].*of_type;
      const std::uint32_t only = known.port;
      if (only == PortLinks::none) {
        sum += relative ? 1.0f : 0.0f;
        continue;
      }
      if (only != PortLinks::many) {
        float rank = 0.0f;
        if (type == PortType::INPUT) {
          const float step = 1.0f / 2.0f;
          if (relative) {
            rank = known.side == PortSide::NORTH ? sum + 1.0f * step : sum + 1.0f - step;
          } else {
            rank = sum + 1.0f;
          }
        } else {
          rank = relative ? sum + 1.0f / 2.0f : sum + 1.0f;
        }
        port_ranks_[slot_of(known.id)] = rank;
        sum += 1.0f;
        continue;
      }
    }
    const std::vector<LPortId>& ports = graph.node(node).ports;
    if (type == PortType::INPUT) {
      std::int32_t inputs = 0;
      std::int32_t north = 0;
      for (const LPortId port : ports) {
        if (!has_incoming(port)) continue;
        ++inputs;
        if (side_of(port) == PortSide::NORTH) ++north;
      }
      if (mode_ == PortRankMode::NodeRelative) {
        const float step = 1.0f / static_cast<float>(inputs + 1);
        float north_rank = sum + static_cast<float>(north) * step;
        float rest_rank = sum + 1.0f - step;
        for (const LPortId port : ports) {
          if (!has_incoming(port)) continue;
          if (side_of(port) == PortSide::NORTH) {
            port_ranks_[slot(graph, port)] = north_rank;
            north_rank -= step;
          } else {
            port_ranks_[slot(graph, port)] = rest_rank;
            rest_rank -= step;
          }
        }
        sum += 1.0f;
      } else {
        float north_rank = sum + static_cast<float>(north);
        float rest_rank = sum + static_cast<float>(inputs);
        for (const LPortId port : ports) {
          if (!has_incoming(port)) continue;
          if (side_of(port) == PortSide::NORTH) {
            port_ranks_[slot(graph, port)] = north_rank;
            north_rank -= 1.0f;
          } else {
            port_ranks_[slot(graph, port)] = rest_rank;
            rest_rank -= 1.0f;
          }
        }
        sum += static_cast<float>(inputs);
      }
    } else {
      std::int32_t outputs = 0;
      for (const LPortId port : ports) {
        if (has_outgoing(port)) ++outputs;
      }
      if (mode_ == PortRankMode::NodeRelative) {
        const float step = 1.0f / static_cast<float>(outputs + 1);
        float rank = sum + step;
        for (const LPortId port : ports) {
          if (!has_outgoing(port)) continue;
          port_ranks_[slot(graph, port)] = rank;
          rank += step;
        }
        sum += 1.0f;
      } else {
        float rank = sum;
        for (const LPortId port : ports) {
          if (!has_outgoing(port)) continue;
          rank += 1.0f;
          port_ranks_[slot(graph, port)] = rank;
        }
        sum += static_cast<float>(outputs);
      }
    }
  }
}

void BarycenterPortDistributor::compute_port_barycenters(const LGraph& graph, LNodeId node,
                                                         const std::vector<LPortId>& ports) {
  in_layer_ports_.clear();
  min_barycenter_ = 0.0f;
  max_barycenter_ = 0.0f;
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer) throw InternalError("node without layer in the port distributor");
  const auto layer_size = static_cast<std::int32_t>(graph.layer(*layer).nodes.size());
  auto node_of = [&](std::optional<LPortId> port) -> LNodeId {
    if (!port) throw InternalError("edge without both end ports");
    const std::optional<LNodeId> owner = graph.port(*port).node;
    if (!owner) throw InternalError("port without node");
    return *owner;
  };
  for (const LPortId port : ports) {
    const LPort& record = graph.port(port);
    const PortSide port_side = links_ ? links_->sides[port.value] : record.side;
    float value = 0.0f;
    if (port_side == PortSide::NORTH || port_side == PortSide::SOUTH) {
      const NorthSouthPort& known = north_south_port(graph, port);
      if (known.dummy == NorthSouthPort::none) continue;
      const LNodeId dummy(known.dummy);
      const bool input = known.input;
      const bool output = known.output;
      const float far = static_cast<float>(2 * layer_size + 1);
      if (input && output) {
        value = record.side == PortSide::NORTH ? 0.0f : far / 2.0f;
      } else if (input) {
        const auto position = static_cast<float>(position_of(graph, dummy));
        value = record.side == PortSide::NORTH ? -position : far - position;
      } else if (output) {
        value = static_cast<float>(position_of(graph, dummy) + 1);
      }
    } else {
      bool in_layer = false;
      if (links_) {
        const std::uint32_t own = PortLinks::layer_key(layer);
        for (const PortLinks::Far& far : links_->outgoing_of(port)) {
          if (far.layer == own) {
            in_layer = true;
            break;
          }
          value += port_ranks_[slot_of(far.id)];
        }
        if (!in_layer) {
          for (const PortLinks::Far& far : links_->incoming_of(port)) {
            if (far.layer == own) {
              in_layer = true;
              break;
            }
            value -= port_ranks_[slot_of(far.id)];
          }
        }
      } else {
        for (const LEdgeId edge : record.outgoing) {
          const LPortId target = *graph.edge(edge).target;
          if (graph.node(node_of(target)).layer == layer) {
            in_layer = true;
            break;
          }
          value += port_ranks_[slot(graph, target)];
        }
        if (!in_layer) {
          for (const LEdgeId edge : record.incoming) {
            const std::optional<LPortId> source = graph.edge(edge).source;
            if (graph.node(node_of(source)).layer == layer) {
              in_layer = true;
              break;
            }
            value -= port_ranks_[slot(graph, *source)];
          }
        }
      }
      if (in_layer) {
        in_layer_ports_.push_back(port);
        continue;
      }
    }
    const std::size_t degree = links_ ? links_->far_of(port).size() : record.incoming.size() + record.outgoing.size();
    if (degree > 0) {
      const float barycenter = value / static_cast<float>(degree);
      port_barycenters_[slot(graph, port)] = barycenter;
      if (barycenter < min_barycenter_) min_barycenter_ = barycenter;
      if (barycenter > max_barycenter_) max_barycenter_ = barycenter;
    } else if (port_side == PortSide::NORTH || port_side == PortSide::SOUTH) {
      port_barycenters_[slot(graph, port)] = value;
    }
  }
  if (in_layer_ports_.empty()) return;
  const auto own = static_cast<float>(position_of(graph, node) + 1);
  const auto beyond = static_cast<float>(layer_size + 1);
  for (const LPortId port : in_layer_ports_) {
    float sum = 0.0f;
    std::int32_t count = 0;
    const LPort& record = graph.port(port);
    auto visit = [&](LEdgeId edge) {
      const LEdge& link = graph.edge(edge);
      if (!link.source || !link.target) throw InternalError("edge without both end ports");
      const LPortId far = *link.source == port ? *link.target : *link.source;
      const LNodeId far_node = node_of(far);
      if (graph.node(far_node).layer != layer) return;
      sum += static_cast<float>(position_of(graph, far_node) + 1);
      ++count;
    };
    for (const LEdgeId edge : record.incoming) visit(edge);
    for (const LEdgeId edge : record.outgoing) visit(edge);
    const float average = sum / static_cast<float>(count);
    float& barycenter = port_barycenters_[slot(graph, port)];
    if (record.side == PortSide::EAST) {
      barycenter = average < own ? min_barycenter_ - average : max_barycenter_ + (beyond - average);
    } else if (record.side == PortSide::WEST) {
      barycenter = average < own ? max_barycenter_ + average : min_barycenter_ - (beyond - average);
    }
  }
}

const BarycenterPortDistributor::NorthSouthPort& BarycenterPortDistributor::north_south_port(const LGraph& graph,
                                                                                              LPortId port) {
  NorthSouthPort& known = north_south_ports_.at(port.value);
  if (known.read) return known;
  known.read = true;
  const std::optional<LNodeId> dummy = graph.port(port).properties.get_if_set(ip::port_dummy);
  if (!dummy) return known;
  known.dummy = dummy->value;
  for (const LPortId dummy_port : graph.node(*dummy).ports) {
    const std::optional<Origin>& origin = graph.port(dummy_port).origin;
    if (!origin || *origin != Origin(port)) continue;
    if (!graph.port(dummy_port).outgoing.empty()) {
      known.output = true;
    } else if (!graph.port(dummy_port).incoming.empty()) {
      known.input = true;
    }
  }
  return known;
}

bool BarycenterPortDistributor::port_order_fixed(const LGraph& graph, LNodeId node) {
  std::uint8_t& known = order_fixed_.at(node.value);
  if (known == left_alone) return false;
  if (known == 0) {
    const PortConstraints constraints = graph.node(node).properties.get(op::port_constraints);
    const bool fixed = constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
                       constraints == PortConstraints::FIXED_POS;
    known = fixed ? 1 : 2;
  }
  return known == 1;
}

void BarycenterPortDistributor::recache_port_sides(LGraph& graph, LNodeId node) const {
  if (!links_) {
    graph.cache_port_sides(node);
    return;
  }
  const std::vector<LPortId>& ports = graph.node(node).ports;
  graph.cache_port_sides(node, LGraph::port_side_ranges(ports.size(), [&](std::size_t i) {
                           return links_->sides[ports[i].value];
                         }));
}

void BarycenterPortDistributor::distribute_unsettled_ports(LGraph& graph, LNodeId node, PortSide side) {
  if (port_order_fixed(graph, node)) return;
  std::vector<LPortId>& all = graph.node(node).ports;
  // The copy's tables by port, held here: the loops below append to lists
  // whose growth calls out, after which members would be read again.
  const PortSide* const sides = links_ ? links_->sides.data() : nullptr;
  const std::int32_t* const ids = links_ ? links_->ids.data() : nullptr;
  const float* const barycenters = port_barycenters_.data();
  const std::size_t slots = port_barycenters_.size();
  auto side_of = [&](LPortId port) { return sides != nullptr ? sides[port.value] : graph.port(port).side; };
  // Ports listed in strictly ascending side order (one per side, as a long
  // edge's dummy has) are already where the sort would put them, whatever
  // their barycenters: the sort compares barycenters only within a side,
  // and a port's barycenter is read by no other node's sort. Their
  // barycenters are neither computed nor sorted by.
  bool one_per_side = true;
  for (std::size_t i = 1; i < all.size() && one_per_side; ++i) {
    one_per_side = static_cast<int>(side_of(all[i - 1])) < static_cast<int>(side_of(all[i]));
  }
  if (one_per_side) {
    if (graph.node(node).port_sides_cached) recache_port_sides(graph, node);
    if (!graph.node(node).nested_graph) order_fixed_.at(node.value) = left_alone;
    return;
  }
  // The ports of the swept side, then of SOUTH and NORTH, in lists kept for
  // every call and taken in one pass. A side without ports has no
  // barycenters to compute.
  side_ports_.clear();
  south_ports_.clear();
  north_ports_.clear();
  for (const LPortId port : all) {
    const PortSide port_side = side_of(port);
    if (port_side == side) side_ports_.push_back(port);
    if (port_side == PortSide::SOUTH) south_ports_.push_back(port);
    if (port_side == PortSide::NORTH) north_ports_.push_back(port);
  }
  for (const std::vector<LPortId>* listed : {&side_ports_, &south_ports_, &north_ports_}) {
    if (!listed->empty()) compute_port_barycenters(graph, node, *listed);
  }
  // Fewer than two ports keep their order; their side ranges are taken
  // again all the same, as after a sort.
  if (all.size() < 2) {
    if (graph.node(node).port_sides_cached) recache_port_sides(graph, node);
    return;
  }
  // The sort's order is a strict weak one (by side, then a zero
  // barycenter first, then barycenters by the total order of floats), so
  // every stable sort gives the same list: each port takes one key of that
  // order, read once, and the keys are sorted by insertion (a node has a
  // handful of ports) or, for a long list, by the library's stable sort.
  std::vector<KeyedPort>& keyed = keyed_ports_;
  keyed.clear();
  for (const LPortId port : all) {
    const std::int32_t id = ids != nullptr ? ids[port.value] : graph.port(port).id;
    if (id < 0 || static_cast<std::size_t>(id) >= slots) fail_slot();
    const float barycenter = barycenters[id];
    const std::uint64_t rank =
        barycenter == 0.0f
            ? 0
            : (std::uint64_t{1} << 32) | (static_cast<std::uint32_t>(float_total_key(barycenter)) ^ 0x80000000u);
    keyed.push_back({(static_cast<std::uint64_t>(side_of(port)) << 33) | rank, port});
  }
  const auto before = [](const KeyedPort& a, const KeyedPort& b) { return a.key < b.key; };
  if (keyed.size() <= 32) {
    for (std::size_t i = 1; i < keyed.size(); ++i) {
      const KeyedPort moving = keyed[i];
      std::size_t j = i;
      for (; j > 0 && before(moving, keyed[j - 1]); --j) keyed[j] = keyed[j - 1];
      keyed[j] = moving;
    }
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), before);
  }
  std::vector<LPortId>& sorted = sorted_ports_;
  sorted.clear();
  for (const KeyedPort& entry : keyed) sorted.push_back(entry.port);
  if (!std::equal(sorted.begin(), sorted.end(), all.begin())) {
    std::copy(sorted.begin(), sorted.end(), all.begin());
    ++reorders_;
  }
  // The sort groups the ports by side, so side ranges taken from a list
  // that was not grouped so are taken again.
  if (graph.node(node).port_sides_cached) recache_port_sides(graph, node);
}

bool BarycenterPortDistributor::distribute_ports_while_sweeping(LGraph& graph, const NodeOrder& order,
                                                                std::size_t layer, bool forward) {
  const std::vector<LNodeId>& free = order.at(layer);
  for (std::size_t i = 0; i < free.size(); ++i) record_position(graph, free[i], static_cast<std::int32_t>(i));
  const PortSide side = forward ? PortSide::WEST : PortSide::EAST;
  const std::size_t first = forward ? 0 : order.size() - 1;
  if (layer == first) {
    for (const LNodeId node : free) distribute_ports(graph, node, side);
    return false;
  }
  const std::vector<LNodeId>& fixed = order.at(forward ? layer - 1 : layer + 1);
  const PortType fixed_type = forward ? PortType::OUTPUT : PortType::INPUT;
  if (fixed_ranked_ != &fixed || fixed_ranked_type_ != fixed_type) calculate_port_ranks(graph, fixed, fixed_type);
  for (const LNodeId node : free) distribute_ports(graph, node, side);
  // The free layer's ranks on the fixed side are read only by the
  // distribution of the fixed layer's ports that follows (every later step
  // ranks the layers it reads again), so they are taken only once a node
  // of the fixed layer is to be distributed.
  const PortType free_type = forward ? PortType::INPUT : PortType::OUTPUT;
  bool ranked = false;
  const PortSide opposite = forward ? PortSide::EAST : PortSide::WEST;
  for (const LNodeId node : fixed) {
    // A node whose ports are fixed or left alone is passed over without
    // its record.
    if ((order_fixed_.get(node.value) & 1) != 0) continue;
    if (graph.node(node).nested_graph) continue;
    if (!ranked) {
      calculate_port_ranks(graph, free, free_type);
      ranked = true;
    }
    distribute_ports(graph, node, opposite);
  }
  return false;
}

}  // namespace velmar::lyrix
