// The network-simplex compaction of the layered compaction: one network
// node per group, the constraints as edges of their distance, heavy edges
// that pull the ends of each layered edge together and the pieces of one
// edge onto one line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "compaction/layered_compaction.hpp"
#include "velmar/lyrix/alg_layered/network_simplex.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::compaction {

namespace {

// Saturating, NaN to 0.
std::int32_t saturated_delta(double value) {
  // This test must come first: NaN fails both comparisons below, and casting it to an integer is
  // undefined behaviour.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Whether every node of the network can be ordered so that each edge runs
// forward (Kahn's algorithm).
bool network_is_acyclic(const SimplexGraph& network) {
  // Holds the number of incoming edges not yet passed. Parallel edges are counted one by one and
  // taken off one by one, so a pair of edges between two nodes causes no miscount.
  std::vector<std::size_t> pending(network.node_arena.size());
  std::deque<NNodeId> ready;
  for (const NNodeId node : network.nodes) {
    pending[node] = network.node_arena[node].incoming.size();
    if (pending[node] == 0) ready.push_back(node);
  }
  std::size_t ordered = 0;
  while (!ready.empty()) {
    const NNodeId node = ready.front();
    ready.pop_front();
    ++ordered;
    for (const NEdgeId edge : network.node_arena[node].outgoing) {
      const NNodeId target = network.edge_arena[edge].target;
      if (--pending[target] == 0) ready.push_back(target);
    }
  }
  // Nodes on a cycle, and nodes behind one, keep a pending count above 0 and are not ordered, so
  // the totals differ exactly when a cycle exists.
  return ordered == network.nodes.size();
}

}  // namespace

// The layer that the simplex gives a group's network node becomes the x of the group's origin, and
// each box then lands at that layer plus its offset. Layers are whole numbers, so distances are
// rounded up before they enter the network.
void network_simplex_compaction(OneDimensionalCompactor& compactor, LGraph& graph,
                                const CompactionTransformer& transformer, const LayeredCompactionSpacings& spacings) {
  CGraph& cgraph = compactor.graph;
  SimplexGraph network;
  for (std::size_t g = 0; g < cgraph.groups.size(); ++g) {
    // Group g and network node g share one index, which group_of relies on. Tie nodes and the root
    // must therefore be added after this loop.
    cgraph.groups[g].id = static_cast<std::int32_t>(g);
    (void)add_network_simplex_node(network);
  }
  const auto group_of = [&](std::size_t node) -> NNodeId {
    const std::optional<std::size_t> group = cgraph.nodes.at(node).group;
    if (!group) throw InternalError("CNode without group");
    return static_cast<NNodeId>(*group);
  };
  const std::vector<VerticalEdgeSegment>& segments = transformer.segments();
  const auto anchor_port = [&](const CNode& node) -> std::optional<LPortId> {
    if (node.origin != OriginKind::segment) return std::nullopt;
    return segments.at(node.origin_index).port;
  };

  // The constraints; two pieces of one edge are tied to a node of their
  // own instead, which pulls them onto one line.
  for (std::size_t f = 0; f < cgraph.nodes.size(); ++f) {
    const NNodeId from = group_of(f);
    for (const std::size_t u : cgraph.nodes[f].constraints) {
      const NNodeId to = group_of(u);
      // An edge from a network node to itself would count as a cycle and send the whole drawing to
      // the fallback pass.
      if (from == to) continue;
      CNode& first = cgraph.nodes[f];
      CNode& second = cgraph.nodes.at(u);
      const double spacing = spacings.horizontal(cgraph, f, u);
      // The distance between the two group origins at which the boxes keep their spacing. With
      // spacing 10, first offset 0, width 30.5 and second offset 5 it is 35.5, rounded up to 36;
      // rounding down would let the boxes come closer than the spacing.
      const double delta = std::ceil(spacing + first.offset.x + first.hitbox.width - second.offset.x);
      if (spacings.segments_share_edge(cgraph, f, u)) {
        // The tie precedes both groups. When both its edges are at their shortest, the origins
        // differ by g and the two pieces share one x. With offsets 0 and 3.4, g is 4: `from` sits
        // at tie + 4 and `to` at tie.
        const NNodeId tie = add_network_simplex_node(network);
        const double diff = second.offset.x - first.offset.x;
        const double whole = std::ceil(diff);
        // The part lost to rounding, here 0.6, goes into the offset of a piece that has a port:
        // the second offset 3.4 becomes 4, or the first becomes -0.6. The port moves by the same
        // amount, so it stays in line with its piece.
        const double fraction = whole - diff;
        if (const std::optional<LPortId> port = anchor_port(first)) {
          first.offset.x -= fraction;
          graph.port(*port).position.x -= fraction;
        } else if (const std::optional<LPortId> other = anchor_port(second)) {
          second.offset.x += fraction;
          graph.port(*other).position.x += fraction;
        }
        const std::int32_t g = saturated_delta(whole);
        (void)add_network_simplex_edge(network, tie, from, 1.0, std::max(g, 0));
        (void)add_network_simplex_edge(network, tie, to, 1.0, std::max(-g, 0));
        continue;
      }
      // Slack between a node and a vertical piece costs twice as much as slack between two boxes
      // of the same kind. A negative distance is raised to 0, so the target group's origin does
      // not end up left of the source group's.
      const bool mixed = (first.origin == OriginKind::node && second.origin == OriginKind::segment) ||
                         (first.origin == OriginKind::segment && second.origin == OriginKind::node);
      (void)add_network_simplex_edge(network, from, to, mixed ? 2.0 : 1.0, std::max(saturated_delta(delta), 0));
    }
  }

  // The pieces of each edge, in CNode order, looked up by edge.
  std::vector<std::pair<std::uint32_t, std::size_t>> edge_pieces;
  // A merged piece is entered once under each edge it stands for, so a lookup by any of those
  // edges finds it.
  for (std::size_t i = 0; i < cgraph.nodes.size(); ++i) {
    if (cgraph.nodes[i].origin != OriginKind::segment) continue;
    for (const LEdgeId edge : segments.at(cgraph.nodes[i].origin_index).edges) edge_pieces.emplace_back(edge.value, i);
  }
  // The binary search in pieces_of needs this order by edge value. An edge without vertical pieces
  // yields an empty range.
  java_sort(edge_pieces, [](const auto& a, const auto& b) { return a.first < b.first ? -1 : (a.first > b.first ? 1 : 0); });
  const auto pieces_of = [&](LEdgeId edge) {
    const auto low = std::lower_bound(edge_pieces.begin(), edge_pieces.end(), edge.value,
                                      [](const auto& entry, std::uint32_t value) { return entry.first < value; });
    auto high = low;
    while (high != edge_pieces.end() && high->first == edge.value) ++high;
    return std::make_pair(low, high);
  };

  // Each edge pulls its ends together; an edge that leaves a node westward
  // keeps its pieces left of the node, one that enters eastward right.
  for (std::size_t k = 0; k < cgraph.nodes.size(); ++k) {
    const CNode& own = cgraph.nodes[k];
    if (own.origin != OriginKind::node) continue;
    const NNodeId from = group_of(k);
    for (const LPortId port : graph.node(LNodeId(own.origin_index)).ports) {
      for (const LEdgeId edge : graph.port(port).outgoing) {
        const LEdge& record = graph.edge(edge);
        if (!record.source || !record.target) throw InternalError("edge without source or target port");
        const LPort& p = graph.port(*record.source);
        const LPort& q = graph.port(*record.target);
        if (!p.node || !q.node) throw InternalError("port without node");
        if (*p.node == *q.node) continue;
        const auto vertical_side = [](PortSide side) { return side == PortSide::NORTH || side == PortSide::SOUTH; };
        // An edge with both ends on NORTH or SOUTH sides adds no pull between its nodes and no
        // side condition for its pieces.
        if (vertical_side(p.side) && vertical_side(q.side)) continue;
        const std::optional<std::size_t> target = transformer.cnode_of(*q.node);
        if (!target) continue;
        const NNodeId to = group_of(*target);
        // Length 0 and weight 100 make a long edge far costlier than slack in the constraints,
        // whose weights are 1 or 2. The edge also keeps the target group's origin from lying left
        // of the source group's.
        if (to != from) (void)add_network_simplex_edge(network, from, to, 100.0, 0);
        const auto [low, high] = pieces_of(edge);
        // The piece must already lie left of the node, judged by the positions before this pass,
        // since hitboxes are rewritten only at the end. A piece in the node's own group is
        // skipped, as its edge would be a loop.
        if (p.side == PortSide::WEST && p.incoming.empty()) {
          for (auto it = low; it != high; ++it) {
            const NNodeId piece = group_of(it->second);
            if (own.hitbox.x > cgraph.nodes[it->second].hitbox.x && piece != from) {
              (void)add_network_simplex_edge(network, piece, from, 100.0, 1);
            }
          }
        }
        if (q.side == PortSide::EAST && !q.incoming.empty() && q.outgoing.empty()) {
          for (auto it = low; it != high; ++it) {
            const NNodeId piece = group_of(it->second);
            if (cgraph.nodes[it->second].hitbox.x > own.hitbox.x && piece != from) {
              (void)add_network_simplex_edge(network, from, piece, 100.0, 1);
            }
          }
        }
      }
    }
  }

  // Pulling the ends of edges together can close a cycle with the
  // constraints in a drawing whose edges run backwards; the constraints
  // alone then decide, by the longest-path pass.
  if (!network_is_acyclic(network)) {
    // This pass relies on the groups' predecessor counts, which run_compaction has reset and the
    // code above leaves alone.
    longest_path_compaction(compactor);
    return;
  }
  std::vector<NNodeId> sources;
  for (const NNodeId node : network.nodes) {
    if (network.node_arena[node].incoming.empty()) sources.push_back(node);
  }
  // In an acyclic network every node is reached from some source, so linking all the sources to
  // one root makes the network connected. Weight 0 keeps these edges from pulling on the result.
  if (sources.size() >= 2) {
    const NNodeId root = add_network_simplex_node(network);
    for (const NNodeId source : sources) (void)add_network_simplex_edge(network, root, source, 0.0, 1);
  }
  SimplexSettings settings;
  settings.iteration_limit = std::numeric_limits<std::int32_t>::max();
  settings.balance = false;
  run_network_simplex(network, settings);
  for (std::size_t i = 0; i < cgraph.nodes.size(); ++i) {
    CNode& node = cgraph.nodes[i];
    // With layer 36 and offset 5 the box lands at 41. All members of a group add their offsets to
    // the same layer, so the group moves as one body.
    node.hitbox.x = static_cast<double>(network.node_arena.at(group_of(i)).layer) + node.offset.x;
  }
}

}  // namespace velmar::lyrix::compaction
