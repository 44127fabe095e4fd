// LINEAR_SEGMENTS placement: the dummies of one long edge form a segment
// kept on one line, every other node a segment of its own; segments are
// ranked in an order that keeps every layer's order, packed as high as
// possible, balanced by pendulum and rubber iterations that merge
// colliding segments into regions moving together, and straightened.
//
// Every pass is linear in nodes and edges: segments are followed without
// recursion, the split test of the ordering graph looks at suffix minima
// per layer, and regions are found with path compression (only the root
// of a region is ever read, so compressing changes no result).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "vertical_spacings.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

struct LinearSegment {
  std::optional<std::uint32_t> ref_segment;
  std::vector<LNodeId> nodes;
  double deflection = 0.0;
  std::int32_t id = 0;
  std::int32_t index_in_last_layer = -1;
  std::int32_t last_layer = -1;
  std::int32_t weight = 0;
  std::vector<std::uint32_t> successors;
  std::int32_t incoming = 0;
};

bool chains_on(NodeType type) { return type == NodeType::LONG_EDGE || type == NodeType::NORTH_SOUTH_PORT; }

class LinearSegmentsPlacer {
 public:
  LinearSegmentsPlacer(LGraph& graph, LGraphId id) : graph_(graph), id_(id), spacing_(graph, id) {}

  void run() {
    const std::vector<LayerId>& layers = graph_.graph(id_).layers;
    if (layers.empty()) return;
    priorities();
    build_segments();
    order_segments();
    initial_placement();
    balance();
    straighten();
  }

 private:
  double anchor_y(LPortId port) const {
    const LPort& p = graph_.port(port);
    return graph_.node(*p.node).position.y + p.position.y + p.anchor.y;
  }

  // Step 1: each node's largest straightness over its incoming (outgoing)
  // edges, also stored on the node.
  void priorities() {
    input_prio_.assign(graph_.node_count(), 0);
    output_prio_.assign(graph_.node_count(), 0);
    straightness_.assign(graph_.edge_count(), 0);
    index_in_layer_.assign(graph_.node_count(), 0);
    for (const LayerId layer : graph_.graph(id_).layers) {
      std::int32_t position = 0;
      for (const LNodeId node : graph_.layer(layer).nodes) {
        index_in_layer_[node.value] = position++;
        graph_.node(node).id = -1;
        std::int32_t in = std::numeric_limits<std::int32_t>::min();
        std::int32_t out = std::numeric_limits<std::int32_t>::min();
        for (const LPortId port : graph_.node(node).ports) {
          for (const LEdgeId edge : graph_.port(port).incoming) {
            straightness_[edge.value] = graph_.edge(edge).properties.get(op::layered_priority_straightness);
            in = std::max(in, straightness_[edge.value]);
          }
          for (const LEdgeId edge : graph_.port(port).outgoing) {
            straightness_[edge.value] = graph_.edge(edge).properties.get(op::layered_priority_straightness);
            out = std::max(out, straightness_[edge.value]);
          }
        }
        input_prio_[node.value] = in;
        output_prio_[node.value] = out;
        graph_.node(node).properties.set(ip::linear_segments_input_prio, in);
        graph_.node(node).properties.set(ip::linear_segments_output_prio, out);
      }
    }
  }

  // Step 2, with the one chain a segment follows walked in a loop.
  void fill_linear_segment(LNodeId start, std::uint32_t segment) {
    std::optional<LNodeId> current = start;
    while (current) {
      const LNodeId node = *current;
      current.reset();
      graph_.node(node).id = static_cast<std::int32_t>(segment);
      segments_[segment].nodes.push_back(node);
      if (!chains_on(graph_.node(node).node_type)) break;
      for (const LPortId port : graph_.node(node).ports) {
        for (const LEdgeId edge : graph_.port(port).outgoing) {
          const LNodeId target = graph_.edge_target_node(edge);
          if (graph_.node(target).layer == graph_.node(node).layer) continue;
          if (!chains_on(graph_.node(target).node_type) || graph_.node(target).id >= 0) continue;
          current = target;
          break;
        }
        if (current) break;
      }
    }
  }

  void build_segments() {
    for (const LayerId layer : graph_.graph(id_).layers) {
      for (const LNodeId node : graph_.layer(layer).nodes) {
        if (graph_.node(node).id >= 0) continue;
        const auto index = static_cast<std::uint32_t>(segments_.size());
        segments_.emplace_back();
        segments_.back().id = static_cast<std::int32_t>(index);
        fill_linear_segment(node, index);
      }
    }
  }

  std::uint32_t segment_of(LNodeId node) const { return static_cast<std::uint32_t>(graph_.node(node).id); }

  // Steps 3 and 4: the ordering graph with its splits, then the ranks.
  void order_segments() {
    std::int32_t layer_index = 0;
    // Smallest index in the last layer, per last layer, among the later
    // nodes of the layer; entries touched are reset after each layer.
    std::vector<std::int32_t> smallest(graph_.graph(id_).layers.size() + 1, std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> later_smallest;
    for (const LayerId layer : graph_.graph(id_).layers) {
      const std::vector<LNodeId> nodes = graph_.layer(layer).nodes;
      if (nodes.empty()) continue;
      later_smallest.assign(nodes.size(), std::numeric_limits<std::int32_t>::max());
      for (std::size_t k = nodes.size(); k-- > 0;) {
        const LinearSegment& s = segments_[segment_of(nodes[k])];
        if (s.last_layer >= 0) {
          later_smallest[k] = smallest[static_cast<std::size_t>(s.last_layer)];
          smallest[static_cast<std::size_t>(s.last_layer)] =
              std::min(smallest[static_cast<std::size_t>(s.last_layer)], s.index_in_last_layer);
        }
      }
      for (const LNodeId node : nodes) {
        const LinearSegment& s = segments_[segment_of(node)];
        if (s.last_layer >= 0) smallest[static_cast<std::size_t>(s.last_layer)] = std::numeric_limits<std::int32_t>::max();
      }
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const LNodeId c = nodes[i];
        std::uint32_t s_index = segment_of(c);
        if (segments_[s_index].index_in_last_layer >= 0 &&
            later_smallest[i] < segments_[s_index].index_in_last_layer) {
          split_before(nodes, i, s_index);
          s_index = segment_of(c);
        }
        if (i + 1 < nodes.size()) {
          const std::uint32_t next = segment_of(nodes[i + 1]);
          segments_[s_index].successors.push_back(next);
          ++segments_[next].incoming;
        }
        segments_[s_index].last_layer = layer_index;
        segments_[s_index].index_in_last_layer = static_cast<std::int32_t>(i);
      }
      ++layer_index;
    }

    std::vector<std::uint32_t> ranked;
    ranked.reserve(segments_.size());
    std::deque<std::uint32_t> queue;
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
      if (segments_[s].incoming == 0) queue.push_back(s);
    }
    while (!queue.empty()) {
      const std::uint32_t s = queue.front();
      queue.pop_front();
      ranked.push_back(s);
      for (const std::uint32_t next : segments_[s].successors) {
        if (--segments_[next].incoming == 0) queue.push_back(next);
      }
    }
    if (ranked.size() != segments_.size()) throw InternalError("linear segments ordering graph has a cycle");
    std::vector<LinearSegment> by_rank;
    by_rank.reserve(segments_.size());
    for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
      LinearSegment segment = std::move(segments_[ranked[rank]]);
      segment.id = static_cast<std::int32_t>(rank);
      segment.successors.clear();
      segment.successors.shrink_to_fit();
      for (const LNodeId node : segment.nodes) graph_.node(node).id = static_cast<std::int32_t>(rank);
      by_rank.push_back(std::move(segment));
    }
    segments_ = std::move(by_rank);
  }

  void split_before(const std::vector<LNodeId>& nodes, std::size_t i, std::uint32_t s_index) {
    const LNodeId c = nodes[i];
    std::optional<std::uint32_t> previous;
    if (i > 0) {
      previous = segment_of(nodes[i - 1]);
      --segments_[s_index].incoming;
      std::vector<std::uint32_t>& list = segments_[*previous].successors;
      const auto found = std::find(list.begin(), list.end(), s_index);
      if (found != list.end()) list.erase(found);
    }
    const auto n_index = static_cast<std::uint32_t>(segments_.size());
    segments_.emplace_back();
    LinearSegment& s = segments_[s_index];
    LinearSegment& n = segments_.back();
    n.id = static_cast<std::int32_t>(n_index);
    const auto from = std::find(s.nodes.begin(), s.nodes.end(), c);
    n.nodes.assign(from, s.nodes.end());
    s.nodes.erase(from, s.nodes.end());
    for (const LNodeId moved : n.nodes) graph_.node(moved).id = static_cast<std::int32_t>(n_index);
    if (previous) {
      segments_[*previous].successors.push_back(n_index);
      n.incoming = 1;
    }
  }

  // Step 5.
  void initial_placement() {
    const double edge_spacing = graph_.graph(id_).properties.get(op::spacing_edge_edge);
    std::vector<std::optional<LNodeId>> recent(graph_.layer_count());
    for (LinearSegment& segment : segments_) {
      double top = 0.0;
      for (const LNodeId node : segment.nodes) {
        const std::optional<LayerId> layer = graph_.node(node).layer;
        if (!layer) throw InternalError("linear segment node without layer");
        const std::optional<LNodeId>& last = recent[layer->value];
        const double spacing = last ? spacing_(*last, node) : edge_spacing;
        const double candidate = graph_.layer(*layer).size.y + spacing;
        if (!std::isnan(candidate)) top = std::max(top, candidate);
      }
      for (const LNodeId node : segment.nodes) {
        LNode& record = graph_.node(node);
        record.position.y = top + record.margin.top;
        graph_.layer(*record.layer).size.y = top + record.margin.top + record.size.y + record.margin.bottom;
        recent[record.layer->value] = node;
      }
    }
  }

  std::uint32_t region_of(std::uint32_t segment) {
    std::uint32_t root = segment;
    while (segments_[root].ref_segment) root = *segments_[root].ref_segment;
    while (segments_[segment].ref_segment && *segments_[segment].ref_segment != root) {
      const std::uint32_t next = *segments_[segment].ref_segment;
      segments_[segment].ref_segment = root;
      segment = next;
    }
    return root;
  }

  enum class Mode : std::uint8_t { FORWARD, BACKWARD, RUBBER };

  double deflections(Mode mode, double dampening) {
    double total = 0.0;
    for (std::uint32_t i = 0; i < segments_.size(); ++i) {
      LinearSegment& segment = segments_[i];
      segment.ref_segment.reset();
      double sum = 0.0;
      std::int32_t contributing = 0;
      for (const LNodeId node : segment.nodes) {
        const std::int32_t min_prio = mode == Mode::FORWARD    ? input_prio_[node.value]
                                      : mode == Mode::BACKWARD ? output_prio_[node.value]
                                                               : std::max(input_prio_[node.value], output_prio_[node.value]);
        double node_sum = 0.0;
        std::int32_t count = 0;
        const auto pull = [&](LEdgeId edge, LPortId own, LPortId other_port) {
          const LNodeId other = *graph_.port(other_port).node;
          if (graph_.node(other).id == static_cast<std::int32_t>(i)) return;
          const std::int32_t prio = straightness_[edge.value];
          const std::int32_t other_prio = std::max(input_prio_[other.value], output_prio_[other.value]);
          if (prio >= min_prio && prio >= other_prio) {
            node_sum += anchor_y(other_port) - anchor_y(own);
            ++count;
          }
        };
        for (const LPortId port : graph_.node(node).ports) {
          if (mode != Mode::FORWARD) {
            for (const LEdgeId edge : graph_.port(port).outgoing) pull(edge, port, *graph_.edge(edge).target);
          }
          if (mode != Mode::BACKWARD) {
            for (const LEdgeId edge : graph_.port(port).incoming) pull(edge, port, *graph_.edge(edge).source);
          }
        }
        if (count > 0) {
          sum += node_sum / count;
          ++contributing;
        }
      }
      if (contributing > 0) {
        segment.deflection = sum * dampening / contributing;
        segment.weight = contributing;
      } else {
        segment.deflection = 0.0;
        segment.weight = 0;
      }
      total += std::abs(segment.deflection);
    }
    return total;
  }

  void merge_regions() {
    const double tolerance = 0.0001 * graph_.graph(id_).properties.get(op::spacing_node_node_layered);
    bool merged = true;
    while (merged) {
      merged = false;
      for (const LayerId layer : graph_.graph(id_).layers) {
        const std::vector<LNodeId>& nodes = graph_.layer(layer).nodes;
        if (nodes.empty()) continue;
        LNodeId upper = nodes.front();
        std::uint32_t upper_region = region_of(segment_of(upper));
        for (std::size_t k = 1; k < nodes.size(); ++k) {
          const LNodeId lower = nodes[k];
          const std::uint32_t lower_region = region_of(segment_of(lower));
          if (upper_region != lower_region) {
            const double spacing = spacing_(upper, lower);
            const LNode& u = graph_.node(upper);
            const LNode& l = graph_.node(lower);
            LinearSegment& ur = segments_[upper_region];
            LinearSegment& lr = segments_[lower_region];
            if (u.position.y + u.size.y + u.margin.bottom + ur.deflection + spacing >
                l.position.y - l.margin.top + lr.deflection + tolerance) {
              const std::int32_t weight = ur.weight + lr.weight;
              // Two regions that pull nowhere stay put (the weighted mean
              // would be 0 / 0).
              lr.deflection = weight == 0 ? 0.0
                                          : (lr.deflection * lr.weight + ur.deflection * ur.weight) / weight;
              lr.weight = weight;
              ur.ref_segment = lower_region;
              merged = true;
            }
          }
          upper = lower;
          upper_region = lower_region;
        }
      }
    }
  }

  // Step 6.
  void balance() {
    const PropertyMap& options = graph_.graph(id_).properties;
    const double dampening = options.get(op::layered_node_placement_linear_segments_deflection_dampening);
    const std::int32_t thoroughness = options.get(op::layered_thoroughness);
    const double threshold = 20.0 / static_cast<double>(thoroughness);
    std::int32_t pendulum_budget = 4;
    std::int32_t final_budget = 3;
    Mode mode = Mode::FORWARD;
    double last_total = 2147483647.0;
    bool ready = false;
    do {
      const double total = deflections(mode, dampening);
      merge_regions();
      for (std::uint32_t s = 0; s < segments_.size(); ++s) {
        const double d = segments_[region_of(s)].deflection;
        if (d != 0.0) {
          for (const LNodeId node : segments_[s].nodes) graph_.node(node).position.y += d;
        }
      }
      if (mode == Mode::FORWARD || mode == Mode::BACKWARD) {
        --pendulum_budget;
        const Mode other = mode == Mode::FORWARD ? Mode::BACKWARD : Mode::FORWARD;
        if (pendulum_budget > 0) {
          mode = other;
          last_total = total;
        } else if (total < last_total || -pendulum_budget > thoroughness) {
          mode = Mode::RUBBER;
          last_total = 2147483647.0;
        } else {
          mode = other;
          last_total = total;
        }
      } else {
        // A total that is not finite never settles: it counts as ready.
        ready = total >= last_total || last_total - total < threshold || !std::isfinite(total);
        last_total = total;
        if (ready) --final_budget;
      }
    } while (!(ready && final_budget <= 0));
  }

  // Step 7.
  void straighten() {
    for (LinearSegment& segment : segments_) {
      double room_above = 2147483647.0;
      double room_below = 2147483647.0;
      for (const LNodeId node : segment.nodes) {
        const LNode& n = graph_.node(node);
        const std::vector<LNodeId>& layer = graph_.layer(*n.layer).nodes;
        const std::int32_t index = index_in_layer_[node.value];
        double above = n.position.y - n.margin.top;
        if (index > 0) {
          const LNodeId p = layer[static_cast<std::size_t>(index - 1)];
          const LNode& pn = graph_.node(p);
          above -= pn.position.y + pn.size.y + pn.margin.bottom + spacing_(node, p);
        }
        double below = 2.0 * n.position.y;
        if (static_cast<std::size_t>(index) + 1 < layer.size()) {
          const LNodeId q = layer[static_cast<std::size_t>(index + 1)];
          const LNode& qn = graph_.node(q);
          below = (qn.position.y - qn.margin.top) -
                  (n.position.y + n.size.y + n.margin.bottom + spacing_(node, q));
        }
        room_above = std::min(room_above, above);
        room_below = std::min(room_below, below);
      }
      double best = 2147483647.0;
      bool found = false;
      const auto consider = [&](double d) {
        if (std::abs(d) < std::abs(best) && std::abs(d) < (d < 0.0 ? room_above : room_below)) {
          best = d;
          found = true;
        }
      };
      for (const LPortId port : graph_.node(segment.nodes.front()).ports) {
        for (const LEdgeId edge : graph_.port(port).incoming) consider(anchor_y(*graph_.edge(edge).source) - anchor_y(port));
      }
      for (const LPortId port : graph_.node(segment.nodes.back()).ports) {
        for (const LEdgeId edge : graph_.port(port).outgoing) consider(anchor_y(*graph_.edge(edge).target) - anchor_y(port));
      }
      if (found && best != 0.0) {
        for (const LNodeId node : segment.nodes) graph_.node(node).position.y += best;
      }
    }
  }

  LGraph& graph_;
  LGraphId id_;
  VerticalSpacings spacing_;
  std::vector<LinearSegment> segments_;
  std::vector<std::int32_t> input_prio_;
  std::vector<std::int32_t> output_prio_;
  std::vector<std::int32_t> straightness_;
  std::vector<std::int32_t> index_in_layer_;
};

}  // namespace

LayoutStatus place_nodes_linear_segments(LGraph& graph, LGraphId id) {
  LinearSegmentsPlacer(graph, id).run();
  return {};
}

}  // namespace velmar::lyrix
