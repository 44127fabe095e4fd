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
#include "velmar/lyrix/algorithms/id_table.hpp"
#include "vertical_spacings.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// A run of nodes placed as one unit. Its id equals its index in segments_ and is also stored in
// the id of each of its nodes, so the three must change together.
struct LinearSegment {
  std::vector<LNodeId> nodes;
  std::int32_t id = 0;
  // Place of the segment's most recently scanned node within last_layer. Both stay -1 until
  // order_segments reaches the segment, which tells a new segment from one that continues from an
  // earlier layer.
  std::int32_t index_in_last_layer = -1;
  std::int32_t last_layer = -1;
  std::vector<std::uint32_t> successors;
  // Counts the entries for this segment in all successor lists, duplicates included. Two segments
  // adjacent in three layers add three entries and a count of three, so list and count must be
  // edited in pairs.
  std::int32_t incoming = 0;
};

// A segment's region during balancing: the segment it was merged into (or
// none), and its deflection and weight while it is a region's root. Kept
// apart from the segments so the merge passes read one small record per
// segment.
struct SegmentRegion {
  // Index of the region this one was merged into; the all-ones value marks a root and must match
  // no_region.
  std::uint32_t ref = 0xFFFFFFFFu;
  // Number of nodes that contributed a pull, summed when regions merge.
  std::int32_t weight = 0;
  double deflection = 0.0;
};
constexpr std::uint32_t no_region = 0xFFFFFFFFu;

// A node's height and vertical margins, beside its place in a layer.
struct RowExtent {
  double size;
  double margin_bottom;
  double margin_top;
};

// An edge pulling a segment node towards its other end.
struct Pull {
  // own and other are node record ids, used to look up y_. The offsets are copied from the ports
  // so that a round needs no access to the graph.
  std::uint32_t own;
  std::uint32_t other;
  std::uint8_t modes;
  double own_offset;
  double own_anchor;
  double other_offset;
  double other_anchor;
};

// A node of another type may start a segment but never extends one, so it stays alone in it.
bool chains_on(NodeType type) { return type == NodeType::LONG_EDGE || type == NodeType::NORTH_SOUTH_PORT; }

class LinearSegmentsPlacer {
 public:
  LinearSegmentsPlacer(LGraph& graph, LGraphId id) : graph_(graph), id_(id), spacing_(graph, id) {}

  // The steps depend on this order. priorities() resets the node ids that build_segments() tests,
  // order_segments() renumbers them by rank, initial_placement() relies on that rank, and
  // balance() and straighten() start from the positions left before them.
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
    // By record id over this nested graph's records only.
    input_prio_ = IdTable<std::int32_t>(0);
    output_prio_ = IdTable<std::int32_t>(0);
    straightness_ = IdTable<std::int32_t>(0);
    index_in_layer_ = IdTable<std::int32_t>(0);
    for (const LayerId layer : graph_.graph(id_).layers) {
      std::int32_t position = 0;
      for (const LNodeId node : graph_.layer(layer).nodes) {
        index_in_layer_.at(node.value) = position++;
        // -1 means that no segment owns the node yet; build_segments() and fill_linear_segment()
        // test for it.
        graph_.node(node).id = -1;
        // A side without edges keeps the smallest integer, so it never wins a maximum and never
        // blocks an edge in the priority tests of gather_pulls().
        std::int32_t in = std::numeric_limits<std::int32_t>::min();
        std::int32_t out = std::numeric_limits<std::int32_t>::min();
        for (const LPortId port : graph_.node(node).ports) {
          // The assignment inside the maximum also records the edge's own straightness, which
          // gather_pulls() reads later.
          for (const LEdgeId edge : graph_.port(port).incoming) {
            in = std::max(in, straightness_.at(edge.value) =
                                  graph_.edge(edge).properties.get(op::layered_priority_straightness));
          }
          for (const LEdgeId edge : graph_.port(port).outgoing) {
            out = std::max(out, straightness_.at(edge.value) =
                                    graph_.edge(edge).properties.get(op::layered_priority_straightness));
          }
        }
        input_prio_.at(node.value) = in;
        output_prio_.at(node.value) = out;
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
      // The test comes after the node was added, so an ordinary node ends up as a segment of one.
      if (!chains_on(graph_.node(node).node_type)) break;
      for (const LPortId port : graph_.node(node).ports) {
        for (const LEdgeId edge : graph_.port(port).outgoing) {
          const LNodeId target = graph_.edge_target_node(edge);
          // An edge within the layer cannot extend a segment, which would otherwise hold two nodes
          // of the same layer.
          if (graph_.node(target).layer == graph_.node(node).layer) continue;
          // A target that already has a segment is passed over. This keeps each node in one
          // segment and guarantees that the walk ends.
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
        // The node was already taken by a chain that started at an earlier node.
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
    // For each node, the smallest index_in_last_layer among the nodes after it whose segments were
    // last seen in the same layer as its own.
    std::vector<std::int32_t> later_smallest;
    for (const LayerId layer : graph_.graph(id_).layers) {
      const std::vector<LNodeId> nodes = graph_.layer(layer).nodes;
      if (nodes.empty()) continue;
      later_smallest.assign(nodes.size(), std::numeric_limits<std::int32_t>::max());
      // Going backwards, the minimum is read before the node's own index is added, so a node is
      // compared only with those after it.
      for (std::size_t k = nodes.size(); k-- > 0;) {
        const LinearSegment& s = segments_[segment_of(nodes[k])];
        if (s.last_layer >= 0) {
          later_smallest[k] = smallest[static_cast<std::size_t>(s.last_layer)];
          smallest[static_cast<std::size_t>(s.last_layer)] =
              std::min(smallest[static_cast<std::size_t>(s.last_layer)], s.index_in_last_layer);
        }
      }
      // Only the entries this layer touched are reset, which keeps the cost tied to its nodes and
      // not to the number of layers.
      for (const LNodeId node : nodes) {
        const LinearSegment& s = segments_[segment_of(node)];
        if (s.last_layer >= 0) smallest[static_cast<std::size_t>(s.last_layer)] = std::numeric_limits<std::int32_t>::max();
      }
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const LNodeId c = nodes[i];
        std::uint32_t s_index = segment_of(c);
        // A smaller value means that two segments swap order between the layers. With A at 0 and B
        // at 1 in one layer, then B at 0 and A at 1, B has 0 < 1 and is split. Otherwise A before
        // B and B before A would form a cycle.
        if (segments_[s_index].index_in_last_layer >= 0 &&
            later_smallest[i] < segments_[s_index].index_in_last_layer) {
          split_before(nodes, i, s_index);
          // The split moved this node into a new segment, so the index must be read again before
          // it is used below.
          s_index = segment_of(c);
        }
        if (i + 1 < nodes.size()) {
          // Neighbours in a layer become an ordering edge from the upper to the lower segment. If
          // the next node splits in its turn, split_before() takes this edge back.
          const std::uint32_t next = segment_of(nodes[i + 1]);
          segments_[s_index].successors.push_back(next);
          ++segments_[next].incoming;
        }
        // Recorded only after the split test, which needs the values from the earlier layer.
        segments_[s_index].last_layer = layer_index;
        segments_[s_index].index_in_last_layer = static_cast<std::int32_t>(i);
      }
      ++layer_index;
    }

    std::vector<std::uint32_t> ranked;
    ranked.reserve(segments_.size());
    std::deque<std::uint32_t> queue;
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
      // Topological sorting starts with the segments that nothing precedes; a segment joins the
      // queue once its last predecessor has been ranked.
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
    // Segments on a cycle never reach an incoming count of zero, so they are missing from the
    // ranking.
    if (ranked.size() != segments_.size()) throw InternalError("linear segments ordering graph has a cycle");
    std::vector<LinearSegment> by_rank;
    by_rank.reserve(segments_.size());
    for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
      // Moves each segment to its rank and renumbers its nodes to match, so that segment_of()
      // stays valid once the vector is replaced. The ordering edges use the old indices and are
      // dropped.
      LinearSegment segment = std::move(segments_[ranked[rank]]);
      segment.id = static_cast<std::int32_t>(rank);
      segment.successors.clear();
      segment.successors.shrink_to_fit();
      for (const LNodeId node : segment.nodes) graph_.node(node).id = static_cast<std::int32_t>(rank);
      by_rank.push_back(std::move(segment));
    }
    segments_ = std::move(by_rank);
  }

  // Cuts the segment at node i: that node and the ones behind it move to a new segment, and the
  // ordering edge from the node above is redirected to it.
  void split_before(const std::vector<LNodeId>& nodes, std::size_t i, std::uint32_t s_index) {
    const LNodeId c = nodes[i];
    std::optional<std::uint32_t> previous;
    if (i > 0) {
      previous = segment_of(nodes[i - 1]);
      // Undoes the edge added when the loop in order_segments() handled the node above. Just one
      // entry is removed, as edges from earlier layers still hold for the part that stays.
      --segments_[s_index].incoming;
      std::vector<std::uint32_t>& list = segments_[*previous].successors;
      const auto found = std::find(list.begin(), list.end(), s_index);
      if (found != list.end()) list.erase(found);
    }
    const auto n_index = static_cast<std::uint32_t>(segments_.size());
    // The new segment is added before references are taken, because growing the vector can move
    // its elements.
    segments_.emplace_back();
    LinearSegment& s = segments_[s_index];
    LinearSegment& n = segments_.back();
    n.id = static_cast<std::int32_t>(n_index);
    const auto from = std::find(s.nodes.begin(), s.nodes.end(), c);
    // The new segment keeps last_layer at -1 until the caller records the current layer, while the
    // old one keeps the layer it was last seen in.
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
    // The node placed last in each layer, needed for the spacing to the next one.
    IdTable<std::optional<LNodeId>> recent(std::nullopt);
    // Rank order means that the node above in a layer is already placed when its lower neighbour
    // comes up, so the layer's size.y can serve as the running bottom edge.
    for (LinearSegment& segment : segments_) {
      double top = 0.0;
      for (const LNodeId node : segment.nodes) {
        const std::optional<LayerId> layer = graph_.node(node).layer;
        if (!layer) throw InternalError("linear segment node without layer");
        const std::optional<LNodeId> last = recent.get(layer->value);
        const double spacing = last ? spacing_(*last, node) : edge_spacing;
        // The segment goes as high as its tightest layer allows. With bottoms at 30 and 50 and a
        // spacing of 10, the candidates are 40 and 60, and all its nodes start at 60.
        const double candidate = graph_.layer(*layer).size.y + spacing;
        if (!std::isnan(candidate)) top = std::max(top, candidate);
      }
      // A second loop is needed because top is final only after all the segment's layers were
      // seen. The nodes share the upper edge of their margins, so y differs where the top margins
      // differ.
      for (const LNodeId node : segment.nodes) {
        LNode& record = graph_.node(node);
        record.position.y = top + record.margin.top;
        graph_.layer(*record.layer).size.y = top + record.margin.top + record.size.y + record.margin.bottom;
        recent.at(record.layer->value) = node;
      }
    }
  }

  std::uint32_t region_of(std::uint32_t segment) {
    std::uint32_t root = segment;
    while (regions_[root].ref != no_region) root = regions_[root].ref;
    // Points each region on the way directly at the root. The root's own record is left alone,
    // since its deflection and weight apply to the whole region.
    while (regions_[segment].ref != no_region && regions_[segment].ref != root) {
      const std::uint32_t next = regions_[segment].ref;
      regions_[segment].ref = root;
      segment = next;
    }
    return root;
  }

  // FORWARD lets incoming edges pull, BACKWARD outgoing ones and RUBBER both. The values are shift
  // counts in mode_bit(), giving 1, 2 and 4.
  enum class Mode : std::uint8_t { FORWARD, BACKWARD, RUBBER };

  // Each segment node's pulls, gathered once for the balancing: the edges
  // to nodes of other segments, a port's outgoing edges before its
  // incoming ones, each with the modes whose priority test it passes and
  // the port offsets of both ends (positions change between rounds, the
  // offsets do not).
  void gather_pulls() {
    pulls_.clear();
    pull_start_.clear();
    for (std::uint32_t i = 0; i < segments_.size(); ++i) {
      for (const LNodeId node : segments_[i].nodes) {
        // One entry per node, in the order of the segments and their nodes. deflections() walks
        // the nodes in the same order with a running index, so the two loops must stay alike.
        pull_start_.push_back(static_cast<std::uint32_t>(pulls_.size()));
        const std::int32_t in_prio = input_prio_.get(node.value);
        const std::int32_t out_prio = output_prio_.get(node.value);
        const auto add = [&](LEdgeId edge, LPortId own, LPortId other_port, bool outgoing) {
          const LNodeId other = *graph_.port(other_port).node;
          // Both ends lie in this segment and move together, so the edge cannot pull it.
          if (graph_.node(other).id == static_cast<std::int32_t>(i)) return;
          const std::int32_t prio = straightness_.get(edge.value);
          const std::int32_t other_prio = std::max(input_prio_.get(other.value), output_prio_.get(other.value));
          std::uint8_t modes = 0;
          // An edge pulls only if nothing at the far end has a higher priority. An incoming edge
          // of priority 1 on a node with in_prio 1 and out_prio 3 passes for FORWARD, but fails
          // RUBBER because 1 < 3.
          if (prio >= other_prio) {
            if (!outgoing && prio >= in_prio) modes |= mode_bit(Mode::FORWARD);
            if (outgoing && prio >= out_prio) modes |= mode_bit(Mode::BACKWARD);
            if (prio >= std::max(in_prio, out_prio)) modes |= mode_bit(Mode::RUBBER);
          }
          if (modes == 0) return;
          const LPort& o = graph_.port(own);
          const LPort& p = graph_.port(other_port);
          pulls_.push_back({node.value, other.value, modes, o.position.y, o.anchor.y, p.position.y, p.anchor.y});
        };
        for (const LPortId port : graph_.node(node).ports) {
          for (const LEdgeId edge : graph_.port(port).outgoing) add(edge, port, *graph_.edge(edge).target, true);
          for (const LEdgeId edge : graph_.port(port).incoming) add(edge, port, *graph_.edge(edge).source, false);
        }
      }
    }
    // The closing entry lets the last node read its end as pull_start_[at + 1].
    pull_start_.push_back(static_cast<std::uint32_t>(pulls_.size()));
  }

  static std::uint8_t mode_bit(Mode mode) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(mode)); }

  // Starts a round: dissolves the old regions and gives each segment the mean pull of its
  // contributing nodes, dampened. If one node is pulled by 10 and 20 and another by 5, the means
  // 15 and 5 give 10, or 9 with a dampening of 0.9. Returns the sum of the absolute deflections.
  double deflections(Mode mode, double dampening) {
    const std::uint8_t bit = mode_bit(mode);
    double total = 0.0;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < segments_.size(); ++i) {
      SegmentRegion& region = regions_[i];
      region.ref = no_region;
      double sum = 0.0;
      std::int32_t contributing = 0;
      for (std::size_t n = segments_[i].nodes.size(); n > 0; --n, ++at) {
        double node_sum = 0.0;
        std::int32_t count = 0;
        for (std::uint32_t k = pull_start_[at]; k < pull_start_[at + 1]; ++k) {
          const Pull& pull = pulls_[k];
          // A pull that does not belong to the mode is left out of the count too, so it does not
          // water down the mean.
          if ((pull.modes & bit) == 0) continue;
          const double other_y = y_.get(pull.other) + pull.other_offset + pull.other_anchor;
          const double own_y = y_.get(pull.own) + pull.own_offset + pull.own_anchor;
          node_sum += other_y - own_y;
          ++count;
        }
        if (count > 0) {
          sum += node_sum / count;
          ++contributing;
        }
      }
      if (contributing > 0) {
        region.deflection = sum * dampening / contributing;
        region.weight = contributing;
      } else {
        region.deflection = 0.0;
        region.weight = 0;
      }
      // Taken before merging, so the total measures what the edges ask for and not what collisions
      // allow.
      total += std::abs(region.deflection);
    }
    return total;
  }

  // The neighbours of every layer, in layer order, as flat lists: each
  // node's segment and, for all but a layer's first node, the spacing to
  // the node above it. Built once; the merge passes then read no node.
  void gather_neighbours() {
    const std::vector<LayerId>& layers = graph_.graph(id_).layers;
    layer_start_.clear();
    row_node_.clear();
    row_segment_.clear();
    row_spacing_.clear();
    row_extent_.clear();
    for (const LayerId layer : layers) {
      layer_start_.push_back(static_cast<std::uint32_t>(row_node_.size()));
      const std::vector<LNodeId>& nodes = graph_.layer(layer).nodes;
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        row_node_.push_back(nodes[k]);
        row_segment_.push_back(segment_of(nodes[k]));
        // The 0.0 of a layer's first node is a filler that keeps the lists the same length;
        // merge_regions() starts reading at the second node.
        row_spacing_.push_back(k == 0 ? 0.0 : spacing_(nodes[k - 1], nodes[k]));
        const LNode& n = graph_.node(nodes[k]);
        row_extent_.push_back({n.size.y, n.margin.bottom, n.margin.top});
      }
    }
    // Closes the last layer's range. An empty layer shows up as two equal starts.
    layer_start_.push_back(static_cast<std::uint32_t>(row_node_.size()));
    row_bottom_.assign(row_node_.size(), 0.0);
    row_top_.assign(row_node_.size(), 0.0);
  }

  // Merges colliding regions until none collide. The nodes' extents are
  // read once per call (positions do not change during it); the passes
  // repeat until one merges nothing, since a merge can make an earlier
  // pair collide.
  void merge_regions() {
    // Overlaps up to this small share of the node spacing do not count as collisions; with a
    // spacing of 20 it is 0.002.
    const double tolerance = 0.0001 * graph_.graph(id_).properties.get(op::spacing_node_node_layered);
    for (std::size_t k = 0; k < row_node_.size(); ++k) {
      const double y = y_.get(row_node_[k].value);
      row_bottom_[k] = y + row_extent_[k].size + row_extent_[k].margin_bottom;
      row_top_[k] = y - row_extent_[k].margin_top;
    }
    bool merged = true;
    // This ends because each merge leaves one root fewer, so there can be at most one merge less
    // than there are segments.
    while (merged) {
      merged = false;
      for (std::size_t layer = 0; layer + 1 < layer_start_.size(); ++layer) {
        const std::uint32_t begin = layer_start_[layer];
        const std::uint32_t end = layer_start_[layer + 1];
        if (begin == end) continue;
        std::uint32_t upper_region = region_of(row_segment_[begin]);
        for (std::uint32_t k = begin + 1; k < end; ++k) {
          const std::uint32_t lower_region = region_of(row_segment_[k]);
          if (upper_region != lower_region) {
            SegmentRegion& ur = regions_[upper_region];
            SegmentRegion& lr = regions_[lower_region];
            // Compares where the two nodes would be after moving. A bottom of 50 moving by 10 with
            // a spacing of 10 reaches 70, which collides with a resting top at 65. With weights 1
            // and 3 the merged region then moves by 10 / 4 = 2.5.
            if (row_bottom_[k - 1] + ur.deflection + row_spacing_[k] > row_top_[k] + lr.deflection + tolerance) {
              const std::int32_t weight = ur.weight + lr.weight;
              // Two regions that pull nowhere stay put (the weighted mean
              // would be 0 / 0).
              lr.deflection = weight == 0 ? 0.0
                                          : (lr.deflection * lr.weight + ur.deflection * ur.weight) / weight;
              lr.weight = weight;
              // The lower region stays the root, so it can serve as the upper region of the next
              // pair without another lookup.
              ur.ref = lower_region;
              merged = true;
            }
          }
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
    // The gain below which a rubber round counts as settled: a thoroughness of 10 gives 2, and
    // higher values demand a smaller gain.
    const double threshold = 20.0 / static_cast<double>(thoroughness);
    // The first three rounds always swing between FORWARD and BACKWARD; from the fourth on, the
    // test below may switch to RUBBER.
    std::int32_t pendulum_budget = 4;
    std::int32_t final_budget = 3;
    Mode mode = Mode::FORWARD;
    double last_total = 2147483647.0;
    bool ready = false;
    regions_.assign(segments_.size(), SegmentRegion{});
    // The positions of the segments' nodes and of their edges' far ends,
    // the only ones read.
    y_ = IdTable<double>(0.0);
    const auto take = [&](LNodeId node) { y_.at(node.value) = graph_.node(node).position.y; };
    for (const LinearSegment& segment : segments_) {
      for (const LNodeId node : segment.nodes) {
        take(node);
        for (const LPortId port : graph_.node(node).ports) {
          for (const LEdgeId edge : graph_.port(port).outgoing) take(*graph_.port(*graph_.edge(edge).target).node);
          for (const LEdgeId edge : graph_.port(port).incoming) take(*graph_.port(*graph_.edge(edge).source).node);
        }
      }
    }
    // Both lists store segment indices or follow segment order, so they are built after the
    // ranking, which then no longer changes.
    gather_neighbours();
    gather_pulls();
    do {
      // Each round computes the deflections, merges what would collide, and only then moves nodes,
      // so both computations see the same positions.
      const double total = deflections(mode, dampening);
      merge_regions();
      for (std::uint32_t s = 0; s < segments_.size(); ++s) {
        // The root's deflection applies to every segment of the region, so merged segments keep
        // their distances.
        const double d = regions_[region_of(s)].deflection;
        if (d != 0.0) {
          for (const LNodeId node : segments_[s].nodes) y_.at(node.value) += d;
        }
      }
      if (mode == Mode::FORWARD || mode == Mode::BACKWARD) {
        --pendulum_budget;
        const Mode other = mode == Mode::FORWARD ? Mode::BACKWARD : Mode::FORWARD;
        if (pendulum_budget > 0) {
          mode = other;
          last_total = total;
        } else if (total < last_total || -pendulum_budget > thoroughness) {
          // Pendulum rounds stop when the total has dropped below that of the round before, or
          // when the budget is overdrawn by more than the thoroughness: with 7, that is round 12
          // at the latest.
          mode = Mode::RUBBER;
          // Keeps the first rubber round from being measured against a pendulum total.
          last_total = 2147483647.0;
        } else {
          mode = other;
          last_total = total;
        }
      } else {
        // A total that is not finite never settles: it counts as ready.
        ready = total >= last_total || last_total - total < threshold || !std::isfinite(total);
        last_total = total;
        // Only ready rounds use up this budget and a round that is not ready does not refill it,
        // so the loop ends at the third ready one, consecutive or not.
        if (ready) --final_budget;
      }
    } while (!(ready && final_budget <= 0));
    for (const LinearSegment& segment : segments_) {
      for (const LNodeId node : segment.nodes) graph_.node(node).position.y = y_.get(node.value);
    }
  }

  // Step 7.
  void straighten() {
    // Shifts whole segments to make one outside edge straight. Positions are read from the graph
    // each time, so a segment sees the moves of those handled before it.
    for (LinearSegment& segment : segments_) {
      double room_above = 2147483647.0;
      double room_below = 2147483647.0;
      for (const LNodeId node : segment.nodes) {
        const LNode& n = graph_.node(node);
        const std::vector<LNodeId>& layer = graph_.layer(*n.layer).nodes;
        // Still valid from priorities(), as no step in between reorders a layer.
        const std::int32_t index = index_in_layer_.get(node.value);
        // For the first node of a layer the room is the distance from its upper margin edge to y =
        // 0.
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
        // The segment moves as one, so the node with the least room limits it.
        room_above = std::min(room_above, above);
        room_below = std::min(room_below, below);
      }
      double best = 2147483647.0;
      bool found = false;
      const auto consider = [&](double d) {
        // Prefers the smallest shift that leaves room to spare. With 8 above and 12 below, shifts
        // of -10 and 6 give 6; a shift of exactly -8 is refused as well.
        if (std::abs(d) < std::abs(best) && std::abs(d) < (d < 0.0 ? room_above : room_below)) {
          best = d;
          found = true;
        }
      };
      // Only the incoming edges of the first node and the outgoing edges of the last are tried.
      for (const LPortId port : graph_.node(segment.nodes.front()).ports) {
        for (const LEdgeId edge : graph_.port(port).incoming) consider(anchor_y(*graph_.edge(edge).source) - anchor_y(port));
      }
      for (const LPortId port : graph_.node(segment.nodes.back()).ports) {
        for (const LEdgeId edge : graph_.port(port).outgoing) consider(anchor_y(*graph_.edge(edge).target) - anchor_y(port));
      }
      // An edge that is already straight offers a shift of 0, which no other can beat, so the
      // segment then stays where it is.
      if (found && best != 0.0) {
        for (const LNodeId node : segment.nodes) graph_.node(node).position.y += best;
      }
    }
  }

  LGraph& graph_;
  LGraphId id_;
  VerticalSpacings spacing_;
  // Indexed by the id stored in each node: in order of discovery at first, by rank after
  // order_segments().
  std::vector<LinearSegment> segments_;
  std::vector<SegmentRegion> regions_;
  // Start of each layer in the row_ lists, plus a closing entry.
  std::vector<std::uint32_t> layer_start_;
  std::vector<LNodeId> row_node_;
  std::vector<std::uint32_t> row_segment_;
  std::vector<double> row_spacing_;
  std::vector<RowExtent> row_extent_;
  std::vector<Pull> pulls_;
  std::vector<std::uint32_t> pull_start_;
  // Every node's y during the balancing, written back at its end.
  IdTable<double> y_;
  // Bottom and top edges including margins, without deflection, refreshed at the start of each
  // merge_regions() call.
  std::vector<double> row_bottom_;
  std::vector<double> row_top_;
  IdTable<std::int32_t> input_prio_;
  IdTable<std::int32_t> output_prio_;
  IdTable<std::int32_t> straightness_;
  IdTable<std::int32_t> index_in_layer_;
};

}  // namespace

// The placer lives only for this call. What remains is in the graph: node positions, layer
// heights, the two priority properties and the segment ranks in the node ids.
LayoutStatus place_nodes_linear_segments(LGraph& graph, LGraphId id) {
  LinearSegmentsPlacer(graph, id).run();
  return {};
}

}  // namespace velmar::lyrix
