// Crossings between two neighbouring layers where edges that meet at a
// port, directly or through further shared ports, count as one hyperedge.
//
// The ports of the right layer are numbered first, then each left port as
// its edges are read, so that every edge's two ends are known slots: the
// hyperedges are the classes of a union-find over those slots (and over
// far ends outside the right layer, which join hyperedges but give no
// position), each class keeping the least and greatest position it holds
// on either side. A count reads each port and edge of the pair once and
// costs n log n in the pair's hyperedges; its tables are kept between
// counts. (Collecting each hyperedge's ports in a list of its own and
// moving one list into the other on a merge cost the square of a chain's
// length where each new port joins a long hyperedge.)

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>

#include "p3order/crossing_counters.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

namespace {

using Corner = HyperedgeCrossingsCounter::Corner;

// A node's only port with edges of one direction, as the port copy
// notes it: none at all, or that port's scratch id and far ends.
struct OnlyPort {
  bool none = false;
  std::int32_t id = 0;
  std::span<const PortLinks::Far> ends;
};

// The far ends of a port's edges as the port copy holds them.
struct LinkEnds {
  const PortLinks& links;
  // The node's only port with incoming (or outgoing) edges, when it has
  // at most one: what the count needs of the node, in one cache line.
  std::optional<OnlyPort> only(LNodeId node, bool incoming) const {
    const PortLinks::Only& one = links.only_of(node, incoming);
    if (one.port == PortLinks::none) return OnlyPort{true};
    if (one.port == PortLinks::many) return std::nullopt;
    return OnlyPort{false, one.id, one.ends(links)};
  }
  std::int32_t id(const LGraph&, LPortId port) const { return links.ids[port.value]; }
  PortSide side(const LGraph&, LPortId port) const { return links.sides[port.value]; }
  // Whether an edge ending at the port comes from another layer than
  // `layer` (the port's own).
  bool has_input_across(const LGraph&, LPortId port, std::uint32_t layer) const {
    for (const PortLinks::Far& far : links.incoming_of(port)) {
      if (far.layer != layer) return true;
    }
    return false;
  }
  // Calls `visit(far scratch id, far layer)` for each edge
  // leaving the port into another layer, in the port's order.
  template <typename Visit>
  void outgoing_across(const LGraph&, LPortId port, std::uint32_t layer, Visit&& visit) const {
    for (const PortLinks::Far& far : links.outgoing_of(port)) {
      if (far.layer != layer) visit(far.id, far.layer);
    }
  }
};

// The same read from the records.
struct RecordEnds {
  std::optional<OnlyPort> only(LNodeId, bool) const { return std::nullopt; }
  static std::uint32_t layer_of(const LGraph& graph, LNodeId node) { return PortLinks::layer_key(graph.node(node).layer); }
  std::int32_t id(const LGraph& graph, LPortId port) const { return graph.port(port).id; }
  PortSide side(const LGraph& graph, LPortId port) const { return graph.port(port).side; }
  bool has_input_across(const LGraph& graph, LPortId port, std::uint32_t layer) const {
    for (const LEdgeId edge : graph.port(port).incoming) {
      if (layer_of(graph, graph.edge_source_node(edge)) != layer) return true;
    }
    return false;
  }
  template <typename Visit>
  void outgoing_across(const LGraph& graph, LPortId port, std::uint32_t layer, Visit&& visit) const {
    for (const LEdgeId edge : graph.port(port).outgoing) {
      const std::uint32_t far_layer = layer_of(graph, graph.edge_target_node(edge));
      if (far_layer == layer) continue;
      const std::optional<LPortId> far = graph.edge(edge).target;
      if (!far) throw InternalError("edge without both end ports");
      visit(graph.port(*far).id, far_layer);
    }
  }
};

// Opening and closing corners of each hyperedge's span on one side, swept
// in order: a closing corner crosses every span still open.
std::int64_t sweep_corners(std::vector<Corner>& corners) {
  std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.other_end != b.other_end) return a.other_end < b.other_end;
    if (a.hyperedge != b.hyperedge) return a.hyperedge < b.hyperedge;
    return !a.closing && b.closing;
  });
  std::int64_t open = 0;
  std::int64_t crossings = 0;
  for (const Corner& corner : corners) {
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

std::uint32_t HyperedgeCrossingsCounter::find(std::uint32_t slot) {
  std::uint32_t root = slot;
  while (classes_[root].parent != root) root = classes_[root].parent;
  while (classes_[slot].parent != root) {
    const std::uint32_t next = classes_[slot].parent;
    classes_[slot].parent = root;
    slot = next;
  }
  return root;
}

void HyperedgeCrossingsCounter::join(std::uint32_t a, std::uint32_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return;
  if (classes_[a].size < classes_[b].size) std::swap(a, b);
  Class& kept = classes_[a];
  const Class& joined = classes_[b];
  kept.span.left_min = std::min(kept.span.left_min, joined.span.left_min);
  kept.span.left_max = std::max(kept.span.left_max, joined.span.left_max);
  kept.span.right_min = std::min(kept.span.right_min, joined.span.right_min);
  kept.span.right_max = std::max(kept.span.right_max, joined.span.right_max);
  kept.size += joined.size;
  classes_[b].parent = a;
}

std::int32_t HyperedgeCrossingsCounter::count(const LGraph& graph, std::vector<std::int32_t>& positions,
                                              const std::vector<LNodeId>& left, const std::vector<LNodeId>& right) {
  if (links_) return count_with(graph, positions, left, right, LinkEnds{*links_});
  return count_with(graph, positions, left, right, RecordEnds{});
}

template <typename Ends>
std::int32_t HyperedgeCrossingsCounter::count_with(const LGraph& graph, std::vector<std::int32_t>& positions,
                                                   const std::vector<LNodeId>& left, const std::vector<LNodeId>& right,
                                                   const Ends& ends) {
  if (left.empty() || right.empty()) throw InternalError("hyperedge crossings of an empty layer");
  auto slot = [&](std::int32_t id) -> std::int32_t& {
    if (id < 0 || static_cast<std::size_t>(id) >= positions.size()) throw InternalError("port id outside the port positions");
    return positions[static_cast<std::size_t>(id)];
  };
  // The nodes of one list share its layer.
  const std::uint32_t left_layer = PortLinks::layer_key(graph.node(left.front()).layer);
  const std::uint32_t right_layer = PortLinks::layer_key(graph.node(right.front()).layer);
  constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();

  // The right layer's ports with an edge from another layer: per node its
  // NORTH ports first, in reverse stored order, then the others, reversed
  // as well. Slot s of the classes is the port at position s.
  std::int32_t target_count = 0;
  for (const LNodeId node : right) {
    // One port with incoming edges takes the next position if an edge
    // comes from another layer, whatever its side.
    if (const std::optional<OnlyPort> one = ends.only(node, true)) {
      if (!one->none && std::any_of(one->ends.begin(), one->ends.end(),
                                    [&](const PortLinks::Far& far) { return far.layer != right_layer; })) {
        slot(one->id) = target_count++;
      }
      continue;
    }
    const std::vector<LPortId>& ports = graph.node(node).ports;
    std::int32_t north_inputs = 0;
    for (const LPortId port : ports) {
      if (ends.side(graph, port) != PortSide::NORTH) break;
      if (ends.has_input_across(graph, port, right_layer)) ++north_inputs;
    }
    std::int32_t other_inputs = 0;
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
      if (!ends.has_input_across(graph, *it, right_layer)) continue;
      if (ends.side(graph, *it) == PortSide::NORTH) {
        slot(ends.id(graph, *it)) = target_count++;
      } else {
        slot(ends.id(graph, *it)) = target_count + north_inputs + other_inputs;
        ++other_inputs;
      }
    }
    target_count += other_inputs;
  }
  classes_.resize(static_cast<std::size_t>(target_count));
  for (std::int32_t s = 0; s < target_count; ++s) {
    classes_[static_cast<std::size_t>(s)] = Class{static_cast<std::uint32_t>(s), 1, Span{high, low, s, s}};
  }

  // The left layer's ports with an edge to another layer, top-down, each a
  // class joined with the far ends of its edges. A far end outside the
  // right layer joins what meets at it but has no position; it gets a
  // class of its own, found again by its scratch id.
  lefts_.clear();
  foreign_.clear();
  std::int32_t source_count = 0;
  auto take_port = [&](std::int32_t port_id) {
    std::uint32_t own = 0;
    bool numbered = false;
    return [&, port_id, own, numbered](std::int32_t far_id, std::uint32_t far_layer) mutable {
      if (!numbered) {
        numbered = true;
        const std::int32_t position = source_count++;
        slot(port_id) = position;
        own = static_cast<std::uint32_t>(classes_.size());
        classes_.push_back(Class{own, 1, Span{position, position, high, low}});
        lefts_.push_back(own);
      }
      std::uint32_t far = 0;
      if (far_layer == right_layer) {
        const std::int32_t position = slot(far_id);
        if (position < 0 || position >= target_count) throw InternalError("hyperedge end outside its layer");
        far = static_cast<std::uint32_t>(position);
      } else {
        const auto [found, added] = foreign_.try_emplace(far_id, static_cast<std::uint32_t>(classes_.size()));
        if (added) classes_.push_back(Class{found->second, 1, Span{high, low, high, low}});
        far = found->second;
      }
      join(own, far);
    };
  };
  for (const LNodeId node : left) {
    if (const std::optional<OnlyPort> one = ends.only(node, false)) {
      if (one->none) continue;
      auto visit = take_port(one->id);
      for (const PortLinks::Far& far : one->ends) {
        if (far.layer != left_layer) visit(far.id, far.layer);
      }
      continue;
    }
    for (const LPortId port : graph.node(node).ports) {
      ends.outgoing_across(graph, port, left_layer, take_port(ends.id(graph, port)));
    }
  }

  // Each hyperedge once, at its least left position (each left port is in
  // one hyperedge, so no two share it): in that order, as the count takes
  // them. A hyperedge without a right-layer port spans from the layer's
  // end to its start there.
  by_left_.assign(static_cast<std::size_t>(source_count), none);
  for (const std::uint32_t own : lefts_) {
    const std::uint32_t root = find(own);
    by_left_[static_cast<std::size_t>(classes_[root].span.left_min)] = root;
  }
  spans_.clear();
  for (const std::uint32_t root : by_left_) {
    if (root == none) continue;
    const Span& c = classes_[root].span;
    spans_.push_back(c.right_min == high ? Span{c.left_min, c.left_max, target_count, 0} : c);
  }

  // The straight parts: pairs whose right ends come in the other order.
  tree_.assign(static_cast<std::size_t>(target_count) + 2, 0);
  std::int64_t crossings = 0;
  std::int64_t inserted = 0;
  for (const Span& span : spans_) {
    std::int64_t at_most = 0;
    for (std::size_t j = static_cast<std::size_t>(span.right_min) + 1; j > 0; j &= j - 1) at_most += tree_[j];
    crossings += inserted - at_most;
    for (std::size_t j = static_cast<std::size_t>(span.right_min) + 1; j < tree_.size(); j += j & (~j + 1)) ++tree_[j];
    ++inserted;
  }

  corners_.clear();
  for (std::uint32_t h = 0; h < spans_.size(); ++h) {
    corners_.push_back({spans_[h].left_min, spans_[h].left_max, h, false});
    corners_.push_back({spans_[h].left_max, spans_[h].left_min, h, true});
  }
  crossings += sweep_corners(corners_);
  corners_.clear();
  for (std::uint32_t h = 0; h < spans_.size(); ++h) {
    corners_.push_back({spans_[h].right_min, spans_[h].right_max, h, false});
    corners_.push_back({spans_[h].right_max, spans_[h].right_min, h, true});
  }
  crossings += sweep_corners(corners_);
  return clamp_count(crossings);
}

std::int32_t count_hyperedge_crossings(const LGraph& graph, std::vector<std::int32_t>& positions,
                                       const std::vector<LNodeId>& left, const std::vector<LNodeId>& right) {
  HyperedgeCrossingsCounter counter;
  return counter.count(graph, positions, left, right);
}

}  // namespace velmar::lyrix
