// Spline segment records, their geometry, and the order of a gap's
// segments: dependencies between overlapping segments, a greedy
// feedback-arc breaking of their cycles and a topological numbering.

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <tuple>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include "p5edges/splines.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

namespace {

KVector spline_anchor(const LGraph& graph, LPortId id) {
  const LPort& port = graph.port(id);
  if (!port.node) throw InternalError("port without node");
  const LNode& node = graph.node(*port.node);
  return {node.position.x + port.position.x + port.anchor.x, node.position.y + port.position.y + port.anchor.y};
}

LPortId edge_end(const LGraph& graph, LEdgeId edge, bool source) {
  const std::optional<LPortId> port = source ? graph.edge(edge).source : graph.edge(edge).target;
  if (!port) throw InternalError(source ? "edge without source port" : "edge without target port");
  return *port;
}

bool normal_spline_end(const LGraph& graph, LPortId port) {
  const NodeType type = graph.node(graph.port(port).node.value()).node_type;
  return type == NodeType::NORMAL || type == NodeType::BREAKING_POINT;
}

void add_unique(std::vector<LPortId>& ports, LPortId port) {
  if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
}

constexpr double near_weight = 0.09999999999999998;  // 1 - 0.9 in double precision

bool y_between(double y, double top, double bottom) {
  if (std::abs(top - y) < 1e-8 || std::abs(bottom - y) < 1e-8) return true;
  if (top - y > 1e-8) return y - bottom > 1e-8;
  return bottom - y > 1e-8;
}

// The unprocessed segments of the cycle breaking, in list order, ranked
// by outflow (out- minus in-weight): one ordered tree of (outflow, place)
// keys, so the segments of the highest outflow are its last keys in list
// order, and a round finds them and draws one without a scan. A segment
// whose weights change, or that leaves, is only noted: the tree catches up
// at the next draw, once per segment however often its weights changed.
// The tree is made at the first draw, which most gaps never need.
class UnprocessedSegments {
 public:
  UnprocessedSegments(const SplineSegmentStore& store, const std::vector<std::uint64_t>& gap)
      : store_(store), gap_(gap) {
    base_ = gap.empty() ? 0 : *std::min_element(gap.begin(), gap.end());
    const std::uint64_t top = gap.empty() ? 0 : *std::max_element(gap.begin(), gap.end());
    local_of_.assign(gap.empty() ? 0 : top - base_ + 1, none);
    key_of_.resize(gap.size());
    present_.assign(gap.size(), true);
    noted_.assign(gap.size(), false);
    count_ = gap.size();
    for (std::size_t i = 0; i < gap.size(); ++i) local_of_[gap[i] - base_] = i;
  }

  bool empty() const { return count_ == 0; }

  void remove(std::uint64_t index) {
    const std::size_t local = local_index(index);
    if (local == none || !present_[local]) return;
    present_[local] = false;
    --count_;
    note(local);
  }

  // The segment's weights changed: its key follows, while unprocessed.
  void reweigh(std::uint64_t index) {
    const std::size_t local = local_index(index);
    if (local == none || !present_[local]) return;
    note(local);
  }

  // One of the unprocessed segments of the highest outflow, drawn among
  // them in list order.
  std::uint64_t draw(LayeredRandom& random) {
    if (!built_) {
      for (const std::size_t local : noted_list_) noted_[local] = false;
      noted_list_.clear();
      for (std::size_t local = 0; local < gap_.size(); ++local) {
        if (!present_[local]) continue;
        const SplineSegment& segment = store_.segments.at(gap_[local]);
        key_of_[local] = key(segment.outweight - segment.inweight, local);
        ranked_.insert(key_of_[local]);
      }
      built_ = true;
    }
    for (const std::size_t local : noted_list_) {
      noted_[local] = false;
      ranked_.erase(key_of_[local]);
      if (!present_[local]) continue;
      const SplineSegment& segment = store_.segments.at(gap_[local]);
      key_of_[local] = key(segment.outweight - segment.inweight, local);
      ranked_.insert(key_of_[local]);
    }
    noted_list_.clear();
    const std::uint64_t last = *ranked_.rbegin();
    const std::size_t first = ranked_.order_of_key(last & ~std::uint64_t{0xFFFFFFFF});
    const auto count = static_cast<std::int32_t>(ranked_.size() - first);
    const std::size_t place = first + static_cast<std::size_t>(random.next_int(count));
    return gap_[static_cast<std::size_t>(*ranked_.find_by_order(place) & 0xFFFFFFFF)];
  }

 private:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  static std::uint64_t key(std::int32_t outflow, std::size_t local) {
    const auto biased = static_cast<std::uint64_t>(static_cast<std::int64_t>(outflow) + 0x80000000LL);
    return (biased << 32) | static_cast<std::uint64_t>(local);
  }

  std::size_t local_index(std::uint64_t index) const {
    if (index < base_ || index - base_ >= local_of_.size()) return none;
    return local_of_[index - base_];
  }

  void note(std::size_t local) {
    if (!built_ || noted_[local]) return;
    noted_[local] = true;
    noted_list_.push_back(local);
  }

  const SplineSegmentStore& store_;
  const std::vector<std::uint64_t>& gap_;
  std::uint64_t base_ = 0;
  std::size_t count_ = 0;
  bool built_ = false;
  std::vector<bool> noted_;
  std::vector<std::size_t> noted_list_;
  std::vector<std::size_t> local_of_;
  std::vector<std::uint64_t> key_of_;
  std::vector<bool> present_;
  __gnu_pbds::tree<std::uint64_t, __gnu_pbds::null_type, std::less<>, __gnu_pbds::rb_tree_tag,
                   __gnu_pbds::tree_order_statistics_node_update>
      ranked_;
};

void update_spline_neighbours(SplineSegmentStore& store, std::uint64_t index, std::deque<std::uint64_t>& sources,
                              std::deque<std::uint64_t>& sinks, UnprocessedSegments& unprocessed) {
  const SplineSegment& segment = store.segments.at(index);
  for (const std::uint64_t d : segment.outgoing) {
    const Dependency& dependency = store.deps.at(d);
    SplineSegment& target = store.segments.at(dependency.target);
    if (dependency.weight <= 0 || target.mark >= 0) continue;
    target.inweight -= dependency.weight;
    unprocessed.reweigh(dependency.target);
    if (target.inweight <= 0 && target.outweight > 0) sources.push_back(dependency.target);
  }
  for (const std::uint64_t d : segment.incoming) {
    const Dependency& dependency = store.deps.at(d);
    SplineSegment& source = store.segments.at(dependency.source);
    if (dependency.weight <= 0 || source.mark >= 0) continue;
    source.outweight -= dependency.weight;
    unprocessed.reweigh(dependency.source);
    if (source.outweight <= 0 && source.inweight > 0) sinks.push_back(dependency.source);
  }
}

void break_spline_cycles(SplineSegmentStore& store, const std::vector<std::uint64_t>& gap, LayeredRandom& random) {
  const auto n = static_cast<std::int32_t>(gap.size());
  std::deque<std::uint64_t> sources;
  std::deque<std::uint64_t> sinks;
  std::int32_t mark = -1;
  for (const std::uint64_t index : gap) {
    SplineSegment& segment = store.segments.at(index);
    segment.mark = mark--;
    segment.outweight = 0;
    segment.inweight = 0;
    for (const std::uint64_t d : segment.outgoing) segment.outweight += store.deps.at(d).weight;
    for (const std::uint64_t d : segment.incoming) segment.inweight += store.deps.at(d).weight;
    if (segment.outweight == 0) {
      sinks.push_back(index);
    } else if (segment.inweight == 0) {
      sources.push_back(index);
    }
  }
  UnprocessedSegments unprocessed(store, gap);
  std::int32_t next_right = n - 1;
  std::int32_t next_left = n + 1;
  while (!unprocessed.empty()) {
    while (!sinks.empty()) {
      const std::uint64_t index = sinks.front();
      sinks.pop_front();
      unprocessed.remove(index);
      store.segments.at(index).mark = next_right--;
      update_spline_neighbours(store, index, sources, sinks, unprocessed);
    }
    while (!sources.empty()) {
      const std::uint64_t index = sources.front();
      sources.pop_front();
      unprocessed.remove(index);
      store.segments.at(index).mark = next_left++;
      update_spline_neighbours(store, index, sources, sinks, unprocessed);
    }
    if (!unprocessed.empty()) {
      const std::uint64_t chosen = unprocessed.draw(random);
      unprocessed.remove(chosen);
      store.segments.at(chosen).mark = next_left++;
      update_spline_neighbours(store, chosen, sources, sinks, unprocessed);
    }
  }
  for (const std::uint64_t index : gap) {
    SplineSegment& segment = store.segments.at(index);
    if (segment.mark < n) segment.mark += n + 1;
  }
  // Each dependency against the marks turns round, or goes when it weighs
  // nothing. A turned one never turns again, so each list keeps its other
  // entries in order and takes the turned ones at its end, in the order
  // they turn (the gap's order, then each segment's list order): one pass
  // over the lists instead of an erase per turn.
  std::vector<std::uint64_t> turned;
  for (const std::uint64_t index : gap) {
    const SplineSegment& segment = store.segments.at(index);
    for (const std::uint64_t d : segment.outgoing) {
      if (store.segments.at(store.deps.at(d).target).mark < segment.mark) turned.push_back(d);
    }
  }
  if (turned.empty()) return;
  // The turned dependencies are flagged over the span of their numbers
  // (the gap's own dependencies, made together).
  const auto [low, high] = std::minmax_element(turned.begin(), turned.end());
  const std::uint64_t first_turned = *low;
  std::vector<bool> flagged(*high - first_turned + 1, false);
  for (const std::uint64_t d : turned) flagged[d - first_turned] = true;
  const auto is_turned = [&](std::uint64_t d) {
    return d >= first_turned && d - first_turned < flagged.size() && flagged[d - first_turned];
  };
  // The segments at either end of a turned dependency, each once: the
  // gap's own flagged over the gap's span, any other sorted out.
  const std::uint64_t gap_base = *std::min_element(gap.begin(), gap.end());
  std::vector<bool> touched(*std::max_element(gap.begin(), gap.end()) - gap_base + 1, false);
  std::vector<std::uint64_t> ends;
  std::vector<std::uint64_t> outside;
  const auto touch = [&](std::uint64_t index) {
    if (index < gap_base || index - gap_base >= touched.size()) {
      outside.push_back(index);
    } else if (!touched[index - gap_base]) {
      touched[index - gap_base] = true;
      ends.push_back(index);
    }
  };
  for (const std::uint64_t d : turned) {
    touch(store.deps.at(d).source);
    touch(store.deps.at(d).target);
  }
  std::sort(outside.begin(), outside.end());
  outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
  ends.insert(ends.end(), outside.begin(), outside.end());
  for (const std::uint64_t index : ends) {
    SplineSegment& segment = store.segments.at(index);
    segment.outgoing.erase(std::remove_if(segment.outgoing.begin(), segment.outgoing.end(), is_turned),
                           segment.outgoing.end());
    segment.incoming.erase(std::remove_if(segment.incoming.begin(), segment.incoming.end(), is_turned),
                           segment.incoming.end());
  }
  for (const std::uint64_t d : turned) {
    Dependency& dependency = store.deps.at(d);
    if (dependency.weight <= 0) continue;
    const std::uint64_t source = dependency.source;
    const std::uint64_t target = dependency.target;
    dependency.source = target;
    dependency.target = source;
    store.segments.at(target).outgoing.push_back(d);
    store.segments.at(source).incoming.push_back(d);
  }
}

void number_spline_ranks(SplineSegmentStore& store, const std::vector<std::uint64_t>& gap) {
  std::deque<std::uint64_t> sources;
  std::deque<std::uint64_t> rightward;
  for (const std::uint64_t index : gap) {
    SplineSegment& segment = store.segments.at(index);
    segment.rank = 0;
    segment.inweight = static_cast<std::int32_t>(segment.incoming.size());
    segment.outweight = static_cast<std::int32_t>(segment.outgoing.size());
    if (segment.inweight == 0) sources.push_back(index);
    if (segment.outweight == 0 && segment.left_ports.empty()) rightward.push_back(index);
  }
  std::int32_t max_rank = -1;
  while (!sources.empty()) {
    const std::uint64_t index = sources.front();
    sources.pop_front();
    const std::int32_t rank = store.segments.at(index).rank;
    for (const std::uint64_t d : store.segments.at(index).outgoing) {
      SplineSegment& target = store.segments.at(store.deps.at(d).target);
      target.rank = std::max(target.rank, rank + 1);
      max_rank = std::max(max_rank, target.rank);
      if (--target.inweight == 0) sources.push_back(store.deps.at(d).target);
    }
  }
  if (max_rank < 0) return;
  for (const std::uint64_t index : rightward) store.segments.at(index).rank = max_rank;
  while (!rightward.empty()) {
    const std::uint64_t index = rightward.front();
    rightward.pop_front();
    const std::int32_t rank = store.segments.at(index).rank;
    for (const std::uint64_t d : store.segments.at(index).incoming) {
      const std::uint64_t source_index = store.deps.at(d).source;
      SplineSegment& source = store.segments.at(source_index);
      if (!source.left_ports.empty()) continue;
      source.rank = std::min(source.rank, rank - 1);
      if (--source.outweight == 0) rightward.push_back(source_index);
    }
  }
}

}  // namespace

double spline_port_y(const LGraph& graph, LPortId port) {
  const PortSide side = graph.port(port).side;
  if (side == PortSide::NORTH || side == PortSide::SOUTH) {
    const std::optional<double> y = graph.port(port).properties.get_if_set(ip::splines_ns_port_y);
    if (!y) throw InternalError("SPLINE_NS_PORT_Y_COORD not set on north/south port");
    return *y;
  }
  return spline_anchor(graph, port).y;
}

void spline_segment_add_edge(const LGraph& graph, SplineSegment& segment, LEdgeId edge) {
  if (std::find(segment.edges.begin(), segment.edges.end(), edge) == segment.edges.end()) segment.edges.push_back(edge);
  const LPortId source = edge_end(graph, edge, true);
  const LPortId target = edge_end(graph, edge, false);
  EdgeInformation information;
  information.start_y = spline_port_y(graph, source);
  information.end_y = spline_port_y(graph, target);
  information.normal_source_node = normal_spline_end(graph, source);
  information.normal_target_node = normal_spline_end(graph, target);
  information.inverted_left = graph.port(source).side == PortSide::WEST;
  information.inverted_right = graph.port(target).side == PortSide::EAST;
  segment.edge_information.emplace_back(edge, information);
}

SplineSegment new_edge_segment(const LGraph& graph, LEdgeId edge, SplineSide source_side, SplineSide target_side) {
  SplineSegment segment;
  const LPortId source = edge_end(graph, edge, true);
  const LPortId target = edge_end(graph, edge, false);
  (source_side == SplineSide::Left ? segment.left_ports : segment.right_ports).push_back(source);
  add_unique(target_side == SplineSide::Left ? segment.left_ports : segment.right_ports, target);
  spline_segment_add_edge(graph, segment, edge);
  const double s = spline_port_y(graph, source);
  const double t = spline_port_y(graph, target);
  const double lo = std::min(s, t);
  const double hi = std::max(s, t);
  segment.bounding_box.y = lo;
  segment.bounding_box.height = hi - lo;
  segment.center_control_point_y = (s + t) * 0.5;
  segment.hyper_edge_top_y_pos = lo * 0.9 + segment.center_control_point_y * near_weight;
  segment.hyper_edge_bottom_y_pos = hi * 0.9 + segment.center_control_point_y * near_weight;
  segment.is_straight = std::abs(s - t) < 0.2;
  return segment;
}

SplineSegment new_hyperedge_segment(const LGraph& graph, LPortId port, const std::vector<HyperEdgeEntry>& entries,
                                    SplineSide side) {
  SplineSegment segment;
  (side == SplineSide::Right ? segment.right_ports : segment.left_ports).push_back(port);
  double closest = std::numeric_limits<double>::infinity();
  double farthest = -std::numeric_limits<double>::infinity();
  for (const HyperEdgeEntry& entry : entries) {
    const LPortId source = edge_end(graph, entry.edge, true);
    const LPortId other = source == port ? edge_end(graph, entry.edge, false) : source;
    add_unique(entry.other_side == SplineSide::Left ? segment.left_ports : segment.right_ports, other);
    const double y = spline_port_y(graph, other);
    if (y < closest) closest = y;
    if (y > farthest) farthest = y;
  }
  const double h = spline_port_y(graph, port);
  segment.bounding_box.y = std::min(h, closest);
  segment.bounding_box.height = std::max(h, farthest) - segment.bounding_box.y;
  double top = 0.0;
  double bottom = 0.0;
  if (h < closest) {
    segment.center_control_point_y = (closest + h) * 0.5;
    top = h * 0.9 + segment.center_control_point_y * near_weight;
    bottom = closest * 0.9 + segment.center_control_point_y * near_weight;
  } else {
    segment.center_control_point_y = (farthest + h) * 0.5;
    top = farthest * 0.9 + segment.center_control_point_y * near_weight;
    bottom = h * 0.9 + segment.center_control_point_y * near_weight;
  }
  segment.hyper_edge_top_y_pos = top;
  segment.hyper_edge_bottom_y_pos = bottom;
  for (const HyperEdgeEntry& entry : entries) spline_segment_add_edge(graph, segment, entry.edge);
  return segment;
}

void add_spline_dependency(SplineSegmentStore& store, std::uint64_t source, std::uint64_t target, std::int32_t weight) {
  SplineSegment& from = store.segments.at(source);
  store.segments.at(target);
  const auto index = static_cast<std::uint64_t>(store.deps.size());
  store.deps.push_back(Dependency{source, target, weight});
  from.outgoing.push_back(index);
  store.segments.at(target).incoming.push_back(index);
}

void rank_gap_segments(const LGraph& graph, SplineSegmentStore& store, const std::vector<std::uint64_t>& gap,
                       LayeredRandom& random) {
  // The pairs whose spans are apart are many and are told apart by two
  // numbers each, so the spans are read into one list first (the segment
  // records are large; the ranking below changes no span).
  std::vector<std::pair<double, double>> spans;
  spans.reserve(gap.size());
  for (const std::uint64_t index : gap) {
    const SplineSegment& segment = store.segments.at(index);
    spans.emplace_back(segment.hyper_edge_top_y_pos, segment.hyper_edge_bottom_y_pos);
  }
  // Likewise the anchors' y of each segment's right and left ports, which
  // every overlapping pair reads: those of segment k are ys[at[k]] to
  // ys[at[k + 1]], its right ports' first, up to ys[middle[k]].
  std::vector<double> ys;
  std::vector<std::size_t> at;
  std::vector<std::size_t> middle;
  at.reserve(gap.size() + 1);
  middle.reserve(gap.size());
  for (const std::uint64_t index : gap) {
    const SplineSegment& segment = store.segments.at(index);
    at.push_back(ys.size());
    for (const LPortId port : segment.right_ports) ys.push_back(spline_anchor(graph, port).y);
    middle.push_back(ys.size());
    for (const LPortId port : segment.left_ports) ys.push_back(spline_anchor(graph, port).y);
  }
  at.push_back(ys.size());
  // The crossings segment k makes with segment l in front of it: its right
  // ports inside l's span less its left ports there.
  auto crossings = [&](std::size_t k, std::size_t l) {
    const double top = spans[l].first;
    const double bottom = spans[l].second;
    std::int32_t count = 0;
    for (std::size_t p = at[k]; p < middle[k]; ++p) count += y_between(ys[p], top, bottom) ? 1 : 0;
    for (std::size_t p = middle[k]; p < at[k + 1]; ++p) count -= y_between(ys[p], top, bottom) ? 1 : 0;
    return count;
  };
  // Segments i and j overlap unless one's top lies below the other's
  // bottom; the pairs are taken i ascending, then j ascending (the
  // dependencies' order decides the cycle breaking). Overlapping pairs are
  // few beside all pairs, so they are found by a sweep over the spans'
  // ends and then put in that order: a span is paired with those open
  // where it opens, spans opening before spans closing at one y, as the
  // ends count as inside. A span whose top lies below its bottom is tested
  // against every other; with a span not finite every pair is tested.
  const std::size_t n = gap.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  auto apart = [&](std::size_t i, std::size_t j) {
    return spans[i].first > spans[j].second || spans[j].first > spans[i].second;
  };
  bool finite = true;
  for (const auto& [top, bottom] : spans) {
    if (!std::isfinite(top) || !std::isfinite(bottom)) finite = false;
  }
  if (!finite) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (!apart(i, j)) pairs.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      }
    }
  } else {
    // The pairs are counted per smaller index first, then filed in one
    // array by it, each index's partners sorted after: the order of sorting
    // all pairs, without sorting them all.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    auto add_pair = [&](std::size_t a, std::size_t b) {
      found.emplace_back(static_cast<std::uint32_t>(std::min(a, b)), static_cast<std::uint32_t>(std::max(a, b)));
    };
    // (y, closes, segment): at one y, openings first.
    std::vector<std::tuple<double, bool, std::uint32_t>> ends;
    ends.reserve(2 * n);
    std::vector<std::size_t> inverted;
    for (std::size_t k = 0; k < n; ++k) {
      if (spans[k].first > spans[k].second) {
        inverted.push_back(k);
        continue;
      }
      ends.emplace_back(spans[k].first, false, static_cast<std::uint32_t>(k));
      ends.emplace_back(spans[k].second, true, static_cast<std::uint32_t>(k));
    }
    std::sort(ends.begin(), ends.end());
    std::vector<std::uint32_t> open;
    std::vector<std::size_t> open_at(n, 0);
    for (const auto& [y, closes, k] : ends) {
      if (closes) {
        const std::size_t at_k = open_at[k];
        open[at_k] = open.back();
        open_at[open[at_k]] = at_k;
        open.pop_back();
        continue;
      }
      for (const std::uint32_t other : open) add_pair(k, other);
      open_at[k] = open.size();
      open.push_back(k);
    }
    for (const std::size_t k : inverted) {
      for (std::size_t j = 0; j < n; ++j) {
        if (j == k) continue;
        const bool j_inverted = spans[j].first > spans[j].second;
        if (j_inverted && j < k) continue;
        if (!apart(k, j)) add_pair(k, j);
      }
    }
    std::vector<std::size_t> first(n + 1, 0);
    for (const auto& [i, j] : found) ++first[i + 1];
    for (std::size_t i = 0; i < n; ++i) first[i + 1] += first[i];
    pairs.resize(found.size());
    std::vector<std::size_t> filled(first.begin(), first.end() - 1);
    for (const auto& pair : found) pairs[filled[pair.first]++] = pair;
    for (std::size_t i = 0; i < n; ++i) {
      std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(first[i]), pairs.begin() + static_cast<std::ptrdiff_t>(first[i + 1]));
    }
  }
  // Each pair's crossings both ways, then the dependencies they make in
  // pair order; the lists are sized first, so each grows once.
  std::vector<std::int32_t> difference(pairs.size());
  std::vector<std::uint32_t> outgoing_count(n, 0);
  std::vector<std::uint32_t> incoming_count(n, 0);
  std::size_t dependency_count = 0;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [i, j] = pairs[p];
    const std::int32_t cs = crossings(i, j);
    const std::int32_t ct = crossings(j, i);
    difference[p] = ct - cs;
    if (cs <= ct) {
      ++outgoing_count[i];
      ++incoming_count[j];
      ++dependency_count;
    }
    if (cs >= ct) {
      ++outgoing_count[j];
      ++incoming_count[i];
      ++dependency_count;
    }
  }
  // The store holds every gap's dependencies: it grows at least twofold.
  const std::size_t needed = store.deps.size() + dependency_count;
  if (needed > store.deps.capacity()) store.deps.reserve(std::max(needed, 2 * store.deps.capacity()));
  for (std::size_t k = 0; k < n; ++k) {
    SplineSegment& segment = store.segments.at(gap[k]);
    segment.outgoing.reserve(segment.outgoing.size() + outgoing_count[k]);
    segment.incoming.reserve(segment.incoming.size() + incoming_count[k]);
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [i, j] = pairs[p];
    const std::int32_t d = difference[p];
    if (d > 0) {
      add_spline_dependency(store, gap[i], gap[j], d);
    } else if (d < 0) {
      add_spline_dependency(store, gap[j], gap[i], -d);
    } else {
      add_spline_dependency(store, gap[j], gap[i], 0);
      add_spline_dependency(store, gap[i], gap[j], 0);
    }
  }
  break_spline_cycles(store, gap, random);
  number_spline_ranks(store, gap);
}

}  // namespace velmar::lyrix
