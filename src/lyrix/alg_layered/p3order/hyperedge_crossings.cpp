// Crossings between two neighbouring layers where edges that meet at a
// port, directly or through further shared ports, count as one hyperedge.

#include <algorithm>

#include "p3order/crossing_counters.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

namespace {

struct Hyperedge {
  std::vector<LPortId> ports;
  std::int32_t left_min = 0;
  std::int32_t left_max = 0;
  std::int32_t right_min = 0;
  std::int32_t right_max = 0;
  bool live = true;
};

struct HyperedgeCorner {
  std::int32_t position = 0;
  std::int32_t other_end = 0;
  std::uint32_t hyperedge = 0;
  bool closing = false;
};

std::int64_t sweep_hyperedge_corners(std::vector<HyperedgeCorner>& corners) {
  std::sort(corners.begin(), corners.end(), [](const HyperedgeCorner& a, const HyperedgeCorner& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.other_end != b.other_end) return a.other_end < b.other_end;
    if (a.hyperedge != b.hyperedge) return a.hyperedge < b.hyperedge;
    return !a.closing && b.closing;
  });
  std::int64_t open = 0;
  std::int64_t crossings = 0;
  for (const HyperedgeCorner& corner : corners) {
    if (!corner.closing) {
      ++open;
    } else {
      --open;
      crossings += open;
    }
  }
  return crossings;
}

}  // namespace

std::int32_t count_hyperedge_crossings(const LGraph& graph, std::vector<std::int32_t>& positions,
                                       const std::vector<LNodeId>& left, const std::vector<LNodeId>& right) {
  if (left.empty() || right.empty()) throw InternalError("hyperedge crossings of an empty layer");
  auto slot = [&](LPortId port) -> std::int32_t& {
    const std::int32_t id = graph.port(port).id;
    if (id < 0 || static_cast<std::size_t>(id) >= positions.size()) throw InternalError("port id outside the port positions");
    return positions[static_cast<std::size_t>(id)];
  };
  auto layer_of = [&](LPortId port) -> std::optional<LayerId> {
    const std::optional<LNodeId> node = graph.port(port).node;
    if (!node) throw InternalError("port without node");
    return graph.node(*node).layer;
  };
  auto crosses_layers = [&](LEdgeId edge) {
    return graph.node(graph.edge_source_node(edge)).layer != graph.node(graph.edge_target_node(edge)).layer;
  };

  std::int32_t source_count = 0;
  for (const LNodeId node : left) {
    for (const LPortId port : graph.node(node).ports) {
      const auto& outgoing = graph.port(port).outgoing;
      if (std::any_of(outgoing.begin(), outgoing.end(), crosses_layers)) slot(port) = source_count++;
    }
  }
  std::int32_t target_count = 0;
  for (const LNodeId node : right) {
    const std::vector<LPortId>& ports = graph.node(node).ports;
    auto has_input = [&](LPortId port) {
      const auto& incoming = graph.port(port).incoming;
      return std::any_of(incoming.begin(), incoming.end(), crosses_layers);
    };
    std::int32_t north_inputs = 0;
    for (const LPortId port : ports) {
      if (graph.port(port).side != PortSide::NORTH) break;
      if (has_input(port)) ++north_inputs;
    }
    std::int32_t other_inputs = 0;
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
      if (!has_input(*it)) continue;
      if (graph.port(*it).side == PortSide::NORTH) {
        slot(*it) = target_count++;
      } else {
        slot(*it) = target_count + north_inputs + other_inputs;
        ++other_inputs;
      }
    }
    target_count += other_inputs;
  }

  // Hyperedges by creation number; a port's hyperedge is looked up only.
  std::vector<Hyperedge> hyperedges;
  std::unordered_map<std::uint32_t, std::uint32_t> hyperedge_of;
  for (const LNodeId node : left) {
    for (const LPortId source : graph.node(node).ports) {
      for (const LEdgeId edge : graph.port(source).outgoing) {
        if (!crosses_layers(edge)) continue;
        const LPortId target = *graph.edge(edge).target;
        const auto s = hyperedge_of.find(source.value);
        const auto t = hyperedge_of.find(target.value);
        if (s == hyperedge_of.end() && t == hyperedge_of.end()) {
          const auto created = static_cast<std::uint32_t>(hyperedges.size());
          hyperedges.push_back(Hyperedge{{source, target}});
          hyperedge_of[source.value] = created;
          hyperedge_of[target.value] = created;
        } else if (s == hyperedge_of.end()) {
          hyperedges[t->second].ports.push_back(source);
          hyperedge_of[source.value] = t->second;
        } else if (t == hyperedge_of.end()) {
          hyperedges[s->second].ports.push_back(target);
          hyperedge_of[target.value] = s->second;
        } else if (s->second != t->second) {
          const std::uint32_t survivor = s->second;
          const std::uint32_t absorbed = t->second;
          std::vector<LPortId> moved = std::move(hyperedges[absorbed].ports);
          for (const LPortId port : moved) hyperedge_of[port.value] = survivor;
          auto& ports = hyperedges[survivor].ports;
          ports.insert(ports.end(), moved.begin(), moved.end());
          hyperedges[absorbed].live = false;
        }
      }
    }
  }

  const std::optional<LayerId> left_layer = graph.node(left.front()).layer;
  const std::optional<LayerId> right_layer = graph.node(right.front()).layer;
  std::vector<std::uint32_t> live;
  for (std::uint32_t h = 0; h < hyperedges.size(); ++h) {
    Hyperedge& hyperedge = hyperedges[h];
    if (!hyperedge.live) continue;
    live.push_back(h);
    hyperedge.left_min = source_count;
    hyperedge.right_min = target_count;
    for (const LPortId port : hyperedge.ports) {
      const std::int32_t p = slot(port);
      const std::optional<LayerId> layer = layer_of(port);
      if (layer == left_layer) {
        hyperedge.left_min = std::min(hyperedge.left_min, p);
        hyperedge.left_max = std::max(hyperedge.left_max, p);
      } else if (layer == right_layer) {
        hyperedge.right_min = std::min(hyperedge.right_min, p);
        hyperedge.right_max = std::max(hyperedge.right_max, p);
      }
    }
  }
  std::sort(live.begin(), live.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Hyperedge& x = hyperedges[a];
    const Hyperedge& y = hyperedges[b];
    if (x.left_min != y.left_min) return x.left_min < y.left_min;
    if (x.right_min != y.right_min) return x.right_min < y.right_min;
    return a < b;
  });

  // The straight parts: inversions of the right ends, ranked densely.
  std::vector<std::int32_t> south;
  south.reserve(live.size());
  for (const std::uint32_t h : live) south.push_back(hyperedges[h].right_min);
  std::vector<std::int32_t> slots(static_cast<std::size_t>(target_count) + 1, 0);
  std::vector<bool> marked(slots.size(), false);
  for (const std::int32_t value : south) {
    if (value < 0 || static_cast<std::size_t>(value) >= slots.size()) throw InternalError("hyperedge end outside its layer");
    marked[static_cast<std::size_t>(value)] = true;
  }
  std::int32_t delta = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (marked[i]) {
      slots[i] = delta;
    } else {
      --delta;
    }
  }
  std::int32_t q = 0;
  for (std::int32_t& value : south) {
    value += slots[static_cast<std::size_t>(value)];
    q = std::max(q, value + 1);
  }
  std::size_t first_leaf = 1;
  while (first_leaf < static_cast<std::size_t>(q)) first_leaf *= 2;
  std::vector<std::int64_t> tree(2 * first_leaf - 1, 0);
  std::int64_t crossings = 0;
  for (const std::int32_t value : south) {
    std::size_t index = static_cast<std::size_t>(value) + first_leaf - 1;
    ++tree[index];
    while (index != 0) {
      if (index % 2 == 1) crossings += tree[index + 1];
      index = (index - 1) / 2;
      ++tree[index];
    }
  }

  std::vector<HyperedgeCorner> corners;
  corners.reserve(2 * live.size());
  for (const std::uint32_t h : live) {
    corners.push_back({hyperedges[h].left_min, hyperedges[h].left_max, h, false});
    corners.push_back({hyperedges[h].left_max, hyperedges[h].left_min, h, true});
  }
  crossings += sweep_hyperedge_corners(corners);
  corners.clear();
  for (const std::uint32_t h : live) {
    corners.push_back({hyperedges[h].right_min, hyperedges[h].right_max, h, false});
    corners.push_back({hyperedges[h].right_max, hyperedges[h].right_min, h, true});
  }
  crossings += sweep_hyperedge_corners(corners);
  return clamp_count(crossings);
}

}  // namespace velmar::lyrix
