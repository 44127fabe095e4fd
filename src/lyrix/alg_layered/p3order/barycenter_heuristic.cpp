// The barycenter heuristic: a free layer ordered by the average rank of
// the ports its nodes connect to in the fixed layer, with a small random
// shake, then repaired by the constraint resolver.

#include "p3order/barycenter.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

namespace {

constexpr float random_amount = 0.07f;

}  // namespace

BarycenterHeuristic::BarycenterHeuristic(const LGraph& graph, const NodeOrder& order, bool model_order)
    : resolver_(graph, order) {
  if (model_order) memo_.emplace();
}

void BarycenterHeuristic::set_first_layer_order(LGraph& graph, NodeOrder& order, BarycenterPortDistributor& ports,
                                                LayeredRandom& random, bool forward) {
  if (order.empty()) return;
  const std::size_t index = forward ? 0 : order.size() - 1;
  std::vector<LNodeId> nodes = order[index];
  order_layer(graph, nodes, ports, random, false, true, forward);
  order[index] = std::move(nodes);
}

void BarycenterHeuristic::minimize_crossings(LGraph& graph, NodeOrder& order, BarycenterPortDistributor& ports,
                                             LayeredRandom& random, std::size_t free_layer, bool forward,
                                             bool first_sweep) {
  const std::size_t first = forward ? 0 : order.size() - 1;
  if (free_layer != first) {
    const std::size_t fixed = forward ? free_layer - 1 : free_layer + 1;
    ports.calculate_port_ranks(graph, order.at(fixed), forward ? PortType::OUTPUT : PortType::INPUT);
  }
  const std::vector<LNodeId>& free = order.at(free_layer);
  if (free.empty()) throw InternalError("empty free layer");
  const bool pre_ordered = !first_sweep || graph.node(free.front()).node_type == NodeType::EXTERNAL_PORT;
  std::vector<LNodeId> nodes = free;
  order_layer(graph, nodes, ports, random, pre_ordered, false, forward);
  order[free_layer] = std::move(nodes);
}

void BarycenterHeuristic::order_layer(LGraph& graph, std::vector<LNodeId>& nodes, BarycenterPortDistributor& ports,
                                      LayeredRandom& random, bool pre_ordered, bool randomise, bool forward) {
  if (nodes.empty()) return;
  if (randomise) {
    for (const LNodeId node : nodes) {
      const double value = random.next_double();
      BarycenterState& state = resolver_.state(graph, node);
      state.barycenter = value;
      state.summed_weight = value;
      state.degree = 1;
    }
  } else {
    for (const LNodeId node : nodes) resolver_.state(graph, node).visited = false;
    for (const LNodeId node : nodes) calculate_barycenter(graph, node, ports, random, forward);
    auto fill = [&](LNodeId node, double value) {
      BarycenterState& state = resolver_.state(graph, node);
      state.barycenter = value;
      state.summed_weight = value;
      state.degree = 1;
    };
    if (pre_ordered) {
      // The nearest following barycenter that the layer had before filling.
      std::vector<std::optional<double>> following(nodes.size() + 1);
      for (std::size_t i = nodes.size(); i > 0; --i) {
        const std::optional<double>& own = resolver_.state(graph, nodes[i - 1]).barycenter;
        following[i - 1] = own ? own : following[i];
      }
      double last = -1.0;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::optional<double> own = resolver_.state(graph, nodes[i]).barycenter;
        if (own) {
          last = *own;
          continue;
        }
        const double next = following[i + 1] ? *following[i + 1] : last + 1.0;
        const double value = (last + next) / 2.0;
        fill(nodes[i], value);
        last = value;
      }
    } else {
      double max = 0.0;
      for (const LNodeId node : nodes) {
        const std::optional<double>& own = resolver_.state(graph, node).barycenter;
        if (own && *own > max) max = *own;
      }
      for (const LNodeId node : nodes) {
        if (resolver_.state(graph, node).barycenter) continue;
        const double f = static_cast<double>(random.next_float());
        fill(node, f * (max + 2.0) - 1.0);
      }
    }
  }
  if (nodes.size() < 2) return;
  if (memo_) {
    java_sort_barycenter(nodes, *memo_, graph, resolver_.states());
    return;
  }
  const BarycenterTable& table = resolver_.states();
  java_sort(nodes, [&](LNodeId a, LNodeId b) {
    if (barycenter_node_order(graph, table, a, b)) return -1;
    return barycenter_node_order(graph, table, b, a) ? 1 : 0;
  });
  if (resolver_.constraints_between_non_dummies()) resolver_.process_constraints(graph, nodes, true);
  resolver_.process_constraints(graph, nodes, false);
}

void BarycenterHeuristic::calculate_barycenter(const LGraph& graph, LNodeId start,
                                               const BarycenterPortDistributor& ports, LayeredRandom& random,
                                               bool forward) {
  // Entering a node: false when it was visited before (its values, final or
  // not, are added at once), else it is reset and gets a frame.
  auto enter = [&](LNodeId node) {
    BarycenterState& state = resolver_.state(graph, node);
    if (state.visited) return false;
    state.visited = true;
    state.degree = 0;
    state.summed_weight = 0.0;
    state.barycenter.reset();
    return true;
  };
  auto absorb = [&](LNodeId into, LNodeId from) {
    const BarycenterState& source = resolver_.state(graph, from);
    BarycenterState& target = resolver_.state(graph, into);
    target.degree += source.degree;
    target.summed_weight += source.summed_weight;
  };
  if (!enter(start)) return;
  stack_.clear();
  stack_.push_back(Frame{start});
  while (!stack_.empty()) {
    const std::size_t top = stack_.size() - 1;
    const LNodeId node = stack_[top].node;
    if (stack_[top].pending) {
      absorb(node, *stack_[top].pending);
      stack_[top].pending.reset();
    }
    const LNode& record = graph.node(node);
    std::optional<LNodeId> descend;
    while (!descend && stack_[top].port < record.ports.size()) {
      Frame& frame = stack_[top];
      const LPort& port = graph.port(record.ports[frame.port]);
      const auto& edges = forward ? port.incoming : port.outgoing;
      if (frame.edge >= edges.size()) {
        ++frame.port;
        frame.edge = 0;
        continue;
      }
      const LEdge& edge = graph.edge(edges[frame.edge++]);
      const std::optional<LPortId> connected = forward ? edge.source : edge.target;
      if (!connected) throw InternalError("edge without both end ports");
      const std::optional<LNodeId> neighbour = graph.port(*connected).node;
      if (!neighbour) throw InternalError("port without node");
      if (graph.node(*neighbour).layer == record.layer) {
        if (*neighbour == node) continue;
        if (enter(*neighbour)) {
          frame.pending = *neighbour;
          descend = *neighbour;
        } else {
          absorb(node, *neighbour);
        }
      } else {
        BarycenterState& state = resolver_.state(graph, node);
        state.summed_weight += static_cast<double>(ports.port_rank(graph, *connected));
        ++state.degree;
      }
    }
    if (!descend) {
      Frame& frame = stack_[top];
      if (!frame.associates_read) {
        frame.associates_read = true;
        frame.associates = record.properties.get_if_set(ip::barycenter_associates).value_or(std::vector<LNodeId>{});
      }
      while (!descend && frame.associate < frame.associates.size()) {
        const LNodeId associate = frame.associates[frame.associate++];
        if (graph.node(associate).layer != record.layer) continue;
        if (enter(associate)) {
          frame.pending = associate;
          descend = associate;
        } else {
          absorb(node, associate);
        }
      }
    }
    if (descend) {
      stack_.push_back(Frame{*descend});
      continue;
    }
    BarycenterState& state = resolver_.state(graph, node);
    if (state.degree > 0) {
      const float shake = random.next_float() * random_amount - random_amount / 2.0f;
      state.summed_weight += static_cast<double>(shake);
      state.barycenter = state.summed_weight / static_cast<double>(state.degree);
    }
    stack_.pop_back();
  }
}

}  // namespace velmar::lyrix
