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

// The unprocessed segments of the cycle breaking, by their places in the
// gap, ranked by outflow (out- minus in-weight): one ordered tree of
// (outflow, place) keys, so the segments of the highest outflow are its
// last keys in gap order, and a round finds them and draws one without a
// scan. A segment whose weights change, or that leaves, is only noted: the
// tree catches up at the next draw, once per segment however often its
// weights changed. The tree is made at the first draw, which most gaps
// never need.
class UnprocessedSegments {
 public:
  UnprocessedSegments(const std::vector<std::int32_t>& outweight, const std::vector<std::int32_t>& inweight)
      : outweight_(outweight), inweight_(inweight) {
    const std::size_t n = outweight.size();
    key_of_.resize(n);
    present_.assign(n, true);
    noted_.assign(n, false);
    count_ = n;
  }

  bool empty() const { return count_ == 0; }

  void remove(std::uint32_t local) {
    if (!present_[local]) return;
    present_[local] = false;
    --count_;
    note(local);
  }

  // The segment's weights changed: its key follows, while unprocessed.
  void reweigh(std::uint32_t local) {
    if (!present_[local]) return;
    note(local);
  }

  // One of the unprocessed segments of the highest outflow, drawn among
  // them in gap order.
  std::uint32_t draw(LayeredRandom& random) {
    if (!built_) {
      for (const std::uint32_t local : noted_list_) noted_[local] = false;
      noted_list_.clear();
      for (std::uint32_t local = 0; local < present_.size(); ++local) {
        if (!present_[local]) continue;
        key_of_[local] = key(outweight_[local] - inweight_[local], local);
        ranked_.insert(key_of_[local]);
      }
      built_ = true;
    }
    for (const std::uint32_t local : noted_list_) {
      noted_[local] = false;
      ranked_.erase(key_of_[local]);
      if (!present_[local]) continue;
      key_of_[local] = key(outweight_[local] - inweight_[local], local);
      ranked_.insert(key_of_[local]);
    }
    noted_list_.clear();
    const std::uint64_t last = *ranked_.rbegin();
    const std::size_t first = ranked_.order_of_key(last & ~std::uint64_t{0xFFFFFFFF});
    const auto count = static_cast<std::int32_t>(ranked_.size() - first);
    const std::size_t place = first + static_cast<std::size_t>(random.next_int(count));
    return static_cast<std::uint32_t>(*ranked_.find_by_order(place) & 0xFFFFFFFF);
  }

 private:
  static std::uint64_t key(std::int32_t outflow, std::uint32_t local) {
    const auto biased = static_cast<std::uint64_t>(static_cast<std::int64_t>(outflow) + 0x80000000LL);
    return (biased << 32) | static_cast<std::uint64_t>(local);
  }

  void note(std::uint32_t local) {
    if (!built_ || noted_[local]) return;
    noted_[local] = true;
    noted_list_.push_back(local);
  }

  const std::vector<std::int32_t>& outweight_;
  const std::vector<std::int32_t>& inweight_;
  std::size_t count_ = 0;
  bool built_ = false;
  std::vector<bool> noted_;
  std::vector<std::uint32_t> noted_list_;
  std::vector<std::uint64_t> key_of_;
  std::vector<bool> present_;
  __gnu_pbds::tree<std::uint64_t, __gnu_pbds::null_type, std::less<>, __gnu_pbds::rb_tree_tag,
                   __gnu_pbds::tree_order_statistics_node_update>
      ranked_;
};

// The overlap graph of a gap, by places in the gap: each segment's
// partners (the segments whose spans overlap its own) in ascending order,
// each with the signed weight of their dependency, positive when it runs
// from the segment to the partner, zero for the pair of weightless ones.
// A segment's outgoing dependencies, in the order they are made (the
// pairs' order: smaller place first, then the larger), are its partners
// of positive weight in ascending order, its incoming ones those of
// negative weight: the lists the cycle breaking walks, without a record
// per dependency.
struct OverlapGraph {
  struct Partner {
    std::uint32_t other;
    std::int32_t weight;
  };
  std::vector<std::size_t> first;  // n + 1 starts into `partners`
  std::vector<Partner> partners;

  std::size_t size() const { return first.size() - 1; }
  const Partner* begin(std::size_t k) const { return partners.data() + first[k]; }
  const Partner* end(std::size_t k) const { return partners.data() + first[k + 1]; }
};

// Greedy feedback-arc breaking over the weighted dependencies: sinks
// numbered from the right, sources from the left, and, while neither is
// left, a segment of the highest outflow drawn at random. The marks of
// the segments by place; every dependency then runs from the lower mark
// to the higher (a weighted one against the marks turned round, the
// weightless one against them dropped).
std::vector<std::int32_t> break_spline_cycles(const OverlapGraph& overlaps, LayeredRandom& random,
                                              std::vector<std::int32_t>& inweight,
                                              std::vector<std::int32_t>& outweight) {
  const std::size_t size = overlaps.size();
  const auto n = static_cast<std::int32_t>(size);
  std::vector<std::int32_t> mark(size);
  inweight.assign(size, 0);
  outweight.assign(size, 0);
  std::deque<std::uint32_t> sources;
  std::deque<std::uint32_t> sinks;
  for (std::uint32_t k = 0; k < size; ++k) {
    mark[k] = -static_cast<std::int32_t>(k) - 1;
    for (const OverlapGraph::Partner* p = overlaps.begin(k); p != overlaps.end(k); ++p) {
      if (p->weight > 0) outweight[k] += p->weight;
      if (p->weight < 0) inweight[k] -= p->weight;
    }
    if (outweight[k] == 0) {
      sinks.push_back(k);
    } else if (inweight[k] == 0) {
      sources.push_back(k);
    }
  }
  UnprocessedSegments unprocessed(outweight, inweight);
  const auto update_neighbours = [&](std::uint32_t k) {
    for (const OverlapGraph::Partner* p = overlaps.begin(k); p != overlaps.end(k); ++p) {
      if (p->weight <= 0 || mark[p->other] >= 0) continue;
      inweight[p->other] -= p->weight;
      unprocessed.reweigh(p->other);
      if (inweight[p->other] <= 0 && outweight[p->other] > 0) sources.push_back(p->other);
    }
    for (const OverlapGraph::Partner* p = overlaps.begin(k); p != overlaps.end(k); ++p) {
      if (p->weight >= 0 || mark[p->other] >= 0) continue;
      outweight[p->other] += p->weight;
      unprocessed.reweigh(p->other);
      if (outweight[p->other] <= 0 && inweight[p->other] > 0) sinks.push_back(p->other);
    }
  };
  std::int32_t next_right = n - 1;
  std::int32_t next_left = n + 1;
  while (!unprocessed.empty()) {
    while (!sinks.empty()) {
      const std::uint32_t k = sinks.front();
      sinks.pop_front();
      unprocessed.remove(k);
      mark[k] = next_right--;
      update_neighbours(k);
    }
    while (!sources.empty()) {
      const std::uint32_t k = sources.front();
      sources.pop_front();
      unprocessed.remove(k);
      mark[k] = next_left++;
      update_neighbours(k);
    }
    if (!unprocessed.empty()) {
      const std::uint32_t chosen = unprocessed.draw(random);
      unprocessed.remove(chosen);
      mark[chosen] = next_left++;
      update_neighbours(chosen);
    }
  }
  for (std::int32_t& m : mark) {
    if (m < n) m += n + 1;
  }
  return mark;
}

// Ranks over the dependencies as the marks direct them: the longest path
// from a segment without incoming ones, then the segments without left
// ports pulled right, towards the highest rank, as far as their
// dependencies allow. Neither walk depends on the order of the lists.
void number_spline_ranks(const OverlapGraph& overlaps, const std::vector<std::int32_t>& mark,
                         const std::vector<bool>& no_left_ports, std::vector<std::int32_t>& rank,
                         std::vector<std::int32_t>& inweight, std::vector<std::int32_t>& outweight) {
  const std::size_t size = overlaps.size();
  rank.assign(size, 0);
  std::vector<std::uint32_t> sources;
  std::vector<std::uint32_t> rightward;
  for (std::uint32_t k = 0; k < size; ++k) {
    std::int32_t later = 0;
    for (const OverlapGraph::Partner* p = overlaps.begin(k); p != overlaps.end(k); ++p) {
      later += mark[p->other] > mark[k] ? 1 : 0;
    }
    outweight[k] = later;
    inweight[k] = static_cast<std::int32_t>(overlaps.end(k) - overlaps.begin(k)) - later;
    if (inweight[k] == 0) sources.push_back(k);
    if (later == 0 && no_left_ports[k]) rightward.push_back(k);
  }
  std::int32_t max_rank = -1;
  for (std::size_t next = 0; next < sources.size(); ++next) {
    const std::uint32_t k = sources[next];
    for (const OverlapGraph::Partner* p = overlaps.begin(k); p != overlaps.end(k); ++p) {
      if (mark[p->other] < mark[k]) continue;
      rank[p->other] = std::max(rank[p->other], rank[k] + 1);
      max_rank = std::max(max_rank, rank[p->other]);
      if (--inweight[p->other] == 0) sources.push_back(p->other);
    }
  }
  if (max_rank < 0) return;
  for (const std::uint32_t k : rightward) rank[k] = max_rank;
  for (std::size_t next = 0; next < rightward.size(); ++next) {
    const std::uint32_t k = rightward[next];
    for (const OverlapGraph::Partner* p = overlaps.begin(k); p != overlaps.end(k); ++p) {
      if (mark[p->other] > mark[k] || !no_left_ports[p->other]) continue;
      rank[p->other] = std::min(rank[p->other], rank[k] - 1);
      if (--outweight[p->other] == 0) rightward.push_back(p->other);
    }
  }
}

}  // namespace

LNodeId spline_port_node(const LGraph& graph, LPortId port) {
  const std::optional<LNodeId> node = graph.port(port).node;
  if (!node) throw InternalError("port without node");
  return *node;
}

double spline_port_y(const LGraph& graph, LPortId port) {
  const PortSide side = graph.port(port).side;
  if (side == PortSide::NORTH || side == PortSide::SOUTH) {
    const std::optional<double> y = graph.port(port).properties.get_if_set(ip::splines_ns_port_y);
    if (y) return *y;
    // The dummy of a nested graph's port on its top or bottom side stands
    // in a layer of its own edges: the curve leaves at the port itself.
    if (graph.node(graph.port(port).node.value()).node_type != NodeType::EXTERNAL_PORT) {
      throw InternalError("SPLINE_NS_PORT_Y_COORD not set on north/south port");
    }
  }
  return graph.absolute_anchor(port).y;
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
  // The ends' y, as the edge's information just read them.
  const double s = segment.edge_information.back().second.start_y;
  const double t = segment.edge_information.back().second.end_y;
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

void rank_gap_segments(const LGraph& graph, SplineSegmentStore& store, const std::vector<std::uint64_t>& gap,
                       LayeredRandom& random) {
  // The pairs whose spans are apart are many and are told apart by two
  // numbers each, so each segment's span and the places of its ports'
  // anchor y are read into one small record first (the segment records
  // are large; the ranking below changes no span): the right ports' y of
  // segment k are ys[at] to ys[middle], its left ports' up to ys[end].
  struct Span {
    double top;
    double bottom;
    std::uint32_t at;
    std::uint32_t middle;
    std::uint32_t end;
  };
  const std::size_t n = gap.size();
  std::vector<Span> spans;
  spans.reserve(n);
  std::vector<double> ys;
  for (const std::uint64_t index : gap) {
    const SplineSegment& segment = store.segments.at(index);
    Span span{segment.hyper_edge_top_y_pos, segment.hyper_edge_bottom_y_pos, static_cast<std::uint32_t>(ys.size()), 0, 0};
    for (const LPortId port : segment.right_ports) ys.push_back(graph.absolute_anchor(port).y);
    span.middle = static_cast<std::uint32_t>(ys.size());
    for (const LPortId port : segment.left_ports) ys.push_back(graph.absolute_anchor(port).y);
    span.end = static_cast<std::uint32_t>(ys.size());
    spans.push_back(span);
  }
  // The crossings segment k makes with segment l in front of it: its right
  // ports inside l's span less its left ports there.
  auto crossings = [&](std::size_t k, std::size_t l) {
    const double top = spans[l].top;
    const double bottom = spans[l].bottom;
    const Span& own = spans[k];
    std::int32_t count = 0;
    for (std::uint32_t p = own.at; p < own.middle; ++p) count += y_between(ys[p], top, bottom) ? 1 : 0;
    for (std::uint32_t p = own.middle; p < own.end; ++p) count -= y_between(ys[p], top, bottom) ? 1 : 0;
    return count;
  };
  // Segments i and j overlap unless one's top lies below the other's
  // bottom. Overlapping pairs are few beside all pairs, so they are found
  // by a sweep over the spans' ends, in no particular order: a span is
  // paired with those open where it opens, spans opening before spans
  // closing at one y, as the ends count as inside. A span whose top lies
  // below its bottom is tested against every other; with a span not
  // finite every pair is tested. Each pair is found once, as (smaller
  // place, larger place).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  auto add_pair = [&](std::size_t a, std::size_t b) {
    found.emplace_back(static_cast<std::uint32_t>(std::min(a, b)), static_cast<std::uint32_t>(std::max(a, b)));
  };
  auto apart = [&](std::size_t i, std::size_t j) {
    return spans[i].top > spans[j].bottom || spans[j].top > spans[i].bottom;
  };
  bool finite = true;
  for (const Span& span : spans) {
    if (!std::isfinite(span.top) || !std::isfinite(span.bottom)) finite = false;
  }
  if (!finite) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (!apart(i, j)) add_pair(i, j);
      }
    }
  } else {
    // (y, closes, segment): at one y, openings first.
    std::vector<std::tuple<double, bool, std::uint32_t>> ends;
    ends.reserve(2 * n);
    std::vector<std::size_t> inverted;
    for (std::size_t k = 0; k < n; ++k) {
      if (spans[k].top > spans[k].bottom) {
        inverted.push_back(k);
        continue;
      }
      ends.emplace_back(spans[k].top, false, static_cast<std::uint32_t>(k));
      ends.emplace_back(spans[k].bottom, true, static_cast<std::uint32_t>(k));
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
        const bool j_inverted = spans[j].top > spans[j].bottom;
        if (j_inverted && j < k) continue;
        if (!apart(k, j)) add_pair(k, j);
      }
    }
  }
  // Each segment's partners in ascending order, the smaller ones first,
  // without sorting: the larger partners of each segment are filed by it
  // as found; walking those by ascending smaller place files every
  // segment's smaller partners in order; walking those by ascending
  // larger place files the larger partners in order, and gives each
  // pair's weight from its crossings both ways.
  OverlapGraph overlaps;
  overlaps.first.assign(n + 1, 0);
  std::vector<std::uint32_t> lower_count(n, 0);
  std::vector<std::size_t> above_first(n + 1, 0);
  for (const auto& [i, j] : found) {
    ++above_first[i + 1];
    ++lower_count[j];
  }
  for (std::size_t k = 0; k < n; ++k) {
    overlaps.first[k + 1] = overlaps.first[k] + lower_count[k] + (above_first[k + 1]);
    above_first[k + 1] += above_first[k];
  }
  std::vector<std::uint32_t> above(found.size());
  {
    std::vector<std::size_t> filled(above_first.begin(), above_first.end() - 1);
    for (const auto& [i, j] : found) above[filled[i]++] = j;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(found);
  overlaps.partners.resize(overlaps.first[n]);
  std::vector<std::size_t> filled(overlaps.first.begin(), overlaps.first.end() - 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::size_t a = above_first[i]; a < above_first[i + 1]; ++a) {
      overlaps.partners[filled[above[a]]++] = OverlapGraph::Partner{i, 0};
    }
  }
  std::vector<std::uint32_t>().swap(above);
  for (std::uint32_t j = 0; j < n; ++j) {
    OverlapGraph::Partner* const lower = overlaps.partners.data() + overlaps.first[j];
    for (std::uint32_t l = 0; l < lower_count[j]; ++l) {
      const std::uint32_t i = lower[l].other;
      // The dependency of i on j weighs what j crosses less what i does.
      const std::int32_t weight = crossings(j, i) - crossings(i, j);
      lower[l].weight = -weight;
      overlaps.partners[filled[i]++] = OverlapGraph::Partner{j, weight};
    }
  }
  std::vector<std::int32_t> inweight;
  std::vector<std::int32_t> outweight;
  const std::vector<std::int32_t> mark = break_spline_cycles(overlaps, random, inweight, outweight);
  std::vector<bool> no_left_ports(n);
  for (std::size_t k = 0; k < n; ++k) no_left_ports[k] = store.segments.at(gap[k]).left_ports.empty();
  std::vector<std::int32_t> rank;
  number_spline_ranks(overlaps, mark, no_left_ports, rank, inweight, outweight);
  for (std::size_t k = 0; k < n; ++k) {
    SplineSegment& segment = store.segments.at(gap[k]);
    segment.mark = mark[k];
    segment.inweight = inweight[k];
    segment.outweight = outweight[k];
    segment.rank = rank[k];
  }
}

}  // namespace velmar::lyrix
