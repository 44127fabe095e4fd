/*
 * Checks the spline side of the layered layout from its smallest parts up to whole layouts. The
 * first tests cover curve arithmetic alone, then segments are built between two hand-made layers,
 * ranked, routed and turned into bend points, and the last tests lay out JSON graphs and sample
 * the drawn curves. Two slow reference routines, one for Bezier conversion and one for gap
 * ranking, follow the definitions step by step and must give exactly the results of the library
 * calls. Random inputs come from seeded generators, so a failing case comes back on each run. The
 * routing steps pass their data on through graph and edge properties, which some tests set by hand
 * to enter the pipeline midway.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "p5edges/nub_spline.hpp"
#include "p5edges/splines.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/algorithms/bezier.hpp"
#include "velmar/lyrix/algorithms/segment_rectangle.hpp"
#include "velmar/lyrix/alg_layered/edge_routing.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using common::JsonValue;
using testing::LayeredFixture;

// Each row relies on two counts: knots = controls + dimension - 1, and Bezier points = dimension *
// (controls - dimension) + 1. For dimension 3 and 7 controls that is 9 knots and 3 * 4 + 1 = 13
// points. The row with 2 controls obeys them only after padding to 4.
TEST(NubSpline, KnotsAndBezierPointsFollowTheControlCount) {
  struct Case {
    std::uint32_t dimension;
    std::size_t controls;
    std::vector<double> knots;
    std::size_t bezier_points;
  };
  const std::vector<Case> cases = {
      {3, 4, {0, 0, 0, 1, 1, 1}, 4},
      {3, 5, {0, 0, 0, 0.5, 1, 1, 1}, 7},
      {3, 2, {0, 0, 0, 1, 1, 1}, 4},  // padded to P0, P0, P0, P1
      {3, 7, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}, 13},
      {1, 3, {0, 0.5, 1}, 3},
  };
  for (const Case& row : cases) {
    std::vector<KVector> controls;
    // A zigzag, so neighbouring controls differ in y as well as x and a point taken from the wrong
    // index shows up.
    for (std::size_t i = 0; i < row.controls; ++i) controls.push_back({10.0 * i, i % 2 == 0 ? 0.0 : 20.0});
    NubSpline spline = new_nub_spline(row.dimension, controls);
    // Compared before to_bezier, so the vector checked is the one the construction made.
    EXPECT_EQ(spline.knots, row.knots) << row.controls;
    spline.to_bezier();
    const std::vector<KVector> points = spline.control_points();
    ASSERT_EQ(points.size(), row.bezier_points) << row.controls;
    // Clamped: the curve starts and ends at the control polygon's ends.
    EXPECT_EQ(points.front().x, controls.front().x);
    EXPECT_EQ(points.back().x, controls.back().x);
    EXPECT_EQ(points.back().y, controls.back().y);
  }
  // Five points: the two segments share their joint, the middle of its
  // two neighbours (a C1 join).
  NubSpline five = new_nub_spline(3, {{0, 0}, {10, 20}, {20, 0}, {30, 20}, {40, 0}});
  // The knots are 0, 0, 0, 0.5, 1, 1, 1. Both spans are 0.5 long, which is why the joint is the
  // plain middle: p[2] is halfway between controls 1 and 2, (15, 10), p[4] is halfway between
  // controls 2 and 3, (25, 10), and p[3] comes out as (20, 10).
  five.to_bezier();
  const std::vector<KVector> p = five.control_points();
  EXPECT_DOUBLE_EQ(p[3].x, (p[2].x + p[4].x) / 2.0);
  EXPECT_DOUBLE_EQ(p[3].y, (p[2].y + p[4].y) / 2.0);
}

// The conversion written directly from its definition: each insertion
// rebuilds the whole point list.
std::vector<KVector> reference_bezier_points(NubSpline spline) {
  // The degree is kept signed because the index sums below subtract it. The spline parameter is
  // taken by value, so the caller's spline keeps its own knots and points.
  const auto d = static_cast<std::ptrdiff_t>(spline.dimension);
  // The first `dimension` knots are the clamped start and are already at full multiplicity, so the
  // walk begins behind them. It stops at the first knot within 1e-6 of max_knot, the clamped end.
  std::size_t first = spline.dimension;
  while (first < spline.knots.size() && spline.max_knot - spline.knots[first] > 1e-6) {
    const double e = spline.knots[first];
    // Counts how often the knot already occurs; only the copies lacking up to `dimension` are
    // inserted. At that multiplicity the curve passes through a control point there, which makes
    // it a joint of two Bezier pieces.
    std::size_t count = 1;
    while (first + count < spline.knots.size() && std::abs(spline.knots[first + count] - e) < 1e-6) ++count;
    for (; count < spline.dimension; ++count) {
      // k is the index of the last copy of e and m its present multiplicity. Both must be taken
      // before the insertion, since the point indices below refer to the old knot list.
      const auto k = static_cast<std::ptrdiff_t>(first + count - 1);
      const auto m = static_cast<std::ptrdiff_t>(count);
      spline.knots.insert(spline.knots.begin() + k + 1, e);
      // Points up to k - d + 1 are untouched by the insertion. Those between them and k - m + 1
      // are replaced by d - m blends, which makes the list longer by one. With d = 3, k = 3, m = 1
      // and five points: two kept, two blended, two kept, six in all.
      std::vector<PolarPoint> next(spline.polar_points.begin(), spline.polar_points.begin() + (k - d + 2));
      for (std::ptrdiff_t i = k - d + 2; i <= k - m + 1; ++i) {
        const PolarPoint& a = spline.polar_points[static_cast<std::size_t>(i - 1)];
        const PolarPoint& b = spline.polar_points[static_cast<std::size_t>(i)];
        // These outer knots enclose e strictly, as a's window starts before the first copy of e
        // and b's ends after the last one. So hi - lo is never zero in the division below.
        const double lo = a.window.front();
        const double hi = b.window.back();
        PolarPoint q;
        // Linear blend by where e lies between lo and hi. For e = 0.5, lo = 0 and hi = 1 both
        // neighbours weigh one half. The order of the operations counts as well, because the
        // callers compare the results with exact equality.
        q.position = {((e - lo) * b.position.x + (hi - e) * a.position.x) / (hi - lo),
                      ((e - lo) * b.position.y + (hi - e) * a.position.y) / (hi - lo)};
        // The new window is a's without its first knot plus e, so it keeps its length of
        // `dimension` knots.
        q.window.assign(a.window.begin() + 1, a.window.end());
        auto at = q.window.begin();
        while (at != q.window.end() && !(*at - e > 1e-6)) ++at;
        // e goes behind the entries that are equal to it within 1e-6, which keeps the window
        // sorted; later blends read its front and back as the outer knots.
        q.window.insert(at, e);
        next.push_back(q);
      }
      // The old point at k - m + 1 was the right neighbour of the last blend and is kept as it is,
      // so the copy starts at it and not behind it.
      next.insert(next.end(), spline.polar_points.begin() + (k - m + 1), spline.polar_points.end());
      spline.polar_points = std::move(next);
    }
    // Skips the whole group of equal knots. The inserted copies are part of it, because count rose
    // with each insertion.
    first += count;
  }
  return spline.control_points();
}

TEST(NubSpline, ConversionMatchesTheDefinitionOnLongSplines) {
  Lcg48Random random(3);
  // From a single inner knot (5 controls) up to 396 of them, so index slips that build up over
  // many insertions are caught too.
  for (const std::size_t count : {5u, 9u, 40u, 400u}) {
    std::vector<KVector> controls;
    for (std::size_t i = 0; i < count; ++i) controls.push_back({10.0 * i, static_cast<double>(random.next_int(100))});
    // Kept const and unconverted: the library converts a copy, and the reference has to start from
    // the same knots and points.
    const NubSpline spline = new_nub_spline(3, controls);
    NubSpline converted = spline;
    converted.to_bezier();
    const std::vector<KVector> want = reference_bezier_points(spline);
    const std::vector<KVector> got = converted.control_points();
    ASSERT_EQ(got.size(), want.size()) << count;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Exact equality, not nearness: the conversion must do the same floating-point steps as the
      // definition, so reordering its arithmetic can fail here though the curve looks the same.
      ASSERT_EQ(got[i].x, want[i].x) << count << " " << i;
      ASSERT_EQ(got[i].y, want[i].y) << count << " " << i;
    }
    // Cubic pieces share their ends: 400 controls give 397 pieces and 3 * 397 + 1 = 1192 points.
    EXPECT_EQ(got.size(), 3 * (count - 3) + 1) << count;
  }
}

// A point's knot window is held in place: degrees up to its room convert
// as the definition says, a higher degree is refused, not overrun.
TEST(NubSpline, DegreesUpToTheWindowsRoomConvertHigherAreRefused) {
  for (const std::uint32_t degree : {1u, 2u, 5u, 8u}) {
    std::vector<KVector> controls;
    // degree + 6 controls leave five inner knots at each degree. The ys run 0, 12, 4, 16, 8 and
    // repeat, uneven enough that swapped points would not cancel out.
    for (std::size_t i = 0; i < degree + 6; ++i) controls.push_back({7.0 * i, (i * 13) % 5 * 4.0});
    const NubSpline spline = new_nub_spline(degree, controls);
    NubSpline converted = spline;
    converted.to_bezier();
    const std::vector<KVector> want = reference_bezier_points(spline);
    const std::vector<KVector> got = converted.control_points();
    ASSERT_EQ(got.size(), want.size()) << degree;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, want[i].x) << degree << " " << i;
      EXPECT_EQ(got[i].y, want[i].y) << degree << " " << i;
    }
  }
  // Twelve controls are more than the ten a degree 9 spline needs, so the throw comes from the
  // degree and not from a lack of points.
  EXPECT_THROW(new_nub_spline(9, std::vector<KVector>(12, KVector{1, 2})), InternalError);
}

TEST(BezierPoints, QuadraticMidpointAndEdgeCases) {
  // Two points means parameters 1/2 and 1: the start is left out and the last point is the curve's
  // end. At 1/2 the weights are 1/4, 1/2, 1/4, so x = 5 + 5 = 10 and y = 20 / 2 = 10.
  const std::vector<KVector> points = approximate_bezier_points(2, {{0, 0}, {10, 20}, {20, 0}});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, 10.0);
  EXPECT_EQ(points[0].y, 10.0);
  EXPECT_EQ(points[1].x, 20.0);
  EXPECT_TRUE(approximate_bezier_points(0, {{1, 1}}).empty());
  // Without controls the asked number of points still comes back, each at the origin, so callers
  // can rely on the count.
  const std::vector<KVector> none = approximate_bezier_points(3, {});
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[2].x, 0.0);
  EXPECT_EQ(bezier_binomial(5, 2), 10.0);
  // Still an exact value at 20; the approximation checked below it is held to one percent only.
  EXPECT_EQ(bezier_binomial(20, 10), 184756.0);
  EXPECT_NEAR(bezier_binomial(24, 12) / 2704156.0, 1.0, 0.01);  // Stirling above 20
}

// Two nodes in two layers with one port each, at the given anchor ys.
struct TwoLayers {
  LayeredFixture f;
  LNodeId left;
  LNodeId right;
  LayerId left_layer;
  LayerId right_layer;
  // Builds the two layers in left to right order with one node in each. Both nodes stand at y = 0,
  // so a port's y in its node is also its y in the graph.
  TwoLayers() {
    left_layer = f.graph.add_layer(f.top);
    right_layer = f.graph.add_layer(f.top);
    left = add(left_layer, 0.0);
    right = add(right_layer, 0.0);
  }
  // Gives the layer the width of its single node by hand. The routing test counts on it: its graph
  // widths are 20 + gap + 20.
  LNodeId add(LayerId layer, double y) {
    const LNodeId node = f.graph.add_node(f.top);
    f.graph.node(node).size = {20.0, 200.0};
    f.graph.node(node).position.y = y;
    f.graph.set_node_layer(node, layer);
    f.graph.layer(layer).size.x = 20.0;
    return node;
  }
  // Ports on the EAST side sit on the node's right border at x = 20, those on other sides at x =
  // 0. The y is taken as given and not held to the node's height of 200; one routing case uses
  // 410.
  LPortId port_at(LNodeId node, PortSide side, double y) {
    const LPortId port = f.port(node, side);
    f.graph.port(port).position = {side == PortSide::EAST ? 20.0 : 0.0, y};
    return port;
  }
};

TEST(SplineSegments, GeometryOfSingleAndHyperedgeSegments) {
  TwoLayers g;
  const LPortId out = g.port_at(g.left, PortSide::EAST, 10.0);
  const LEdgeId edge = g.f.edge(out, g.port_at(g.right, PortSide::WEST, 50.0));
  // The sides say on which side of the gap the source and the target lie, in that order.
  const SplineSegment single = new_edge_segment(g.f.graph, edge, SplineSide::Left, SplineSide::Right);
  EXPECT_EQ(single.bounding_box.y, 10.0);
  EXPECT_EQ(single.bounding_box.height, 40.0);
  EXPECT_EQ(single.center_control_point_y, 30.0);
  // The claimed span is the box drawn in by 5 percent of its height at both ends: 40 * 0.05 = 2,
  // so 10..50 becomes 12..48. This keeps an edge's own ports outside its span.
  EXPECT_DOUBLE_EQ(single.hyper_edge_top_y_pos, 12.0);
  EXPECT_DOUBLE_EQ(single.hyper_edge_bottom_y_pos, 48.0);
  EXPECT_FALSE(single.is_straight);
  // A difference of 0.1 still counts as straight, so equality of the two ys is not required.
  const LEdgeId flat = g.f.edge(out, g.port_at(g.right, PortSide::WEST, 10.1));
  EXPECT_TRUE(new_edge_segment(g.f.graph, flat, SplineSide::Left, SplineSide::Right).is_straight);

  struct Case {
    double own;
    std::vector<double> others;
    double center, top, bottom;
  };
  // The centre lies between the shared port and the nearest of the others, and the claimed span is
  // that stretch less 5 percent at each end. For 40 against 100 and 140: centre (40 + 100) / 2 =
  // 70, inset 60 * 0.05 = 3, span 43..97. The second row is the case with the shared port at the
  // bottom: 140 against 100 gives 120 and 102..138.
  const std::vector<Case> cases = {{40.0, {100.0, 140.0}, 70.0, 43.0, 97.0}, {140.0, {40.0, 100.0}, 120.0, 102.0, 138.0}};
  for (const Case& row : cases) {
    TwoLayers h;
    const LPortId shared = h.port_at(h.left, PortSide::EAST, row.own);
    std::vector<HyperEdgeEntry> entries;
    for (const double y : row.others) {
      // Each entry holds the side of the edge's far end; the side of the shared port is passed
      // once, as the last argument of the call below.
      entries.push_back({h.f.edge(shared, h.port_at(h.right, PortSide::WEST, y)), SplineSide::Right});
    }
    const SplineSegment segment = new_hyperedge_segment(h.f.graph, shared, entries, SplineSide::Left);
    // The box covers all ports of the hyperedge, 40 to 140 in both rows, unlike the claimed span,
    // which ends near the closest port.
    EXPECT_EQ(segment.bounding_box.y, 40.0);
    EXPECT_EQ(segment.bounding_box.height, 100.0);
    EXPECT_EQ(segment.center_control_point_y, row.center);
    EXPECT_DOUBLE_EQ(segment.hyper_edge_top_y_pos, row.top);
    EXPECT_DOUBLE_EQ(segment.hyper_edge_bottom_y_pos, row.bottom);
    EXPECT_EQ(segment.edges.size(), 2u);
  }
  // A north port counts at its recorded y, and without one it is refused.
  TwoLayers n;
  const LPortId north = n.f.port(n.left, PortSide::NORTH);
  EXPECT_THROW(spline_port_y(n.f.graph, north), InternalError);
  // Once the property is set, its value is returned as the port's y.
  n.f.graph.port(north).properties.set(ip::splines_ns_port_y, 5.0);
  EXPECT_EQ(spline_port_y(n.f.graph, north), 5.0);
}

TEST(SplineSegments, EqualCountsGiveTwoZeroDependenciesAndTheSecondRanksFirst) {
  TwoLayers g;
  // Both spans are 14.5..95.5 while the ports lie at 10 and 100, so neither edge has a port inside
  // the other's span and both crossing counts are 0.
  const LEdgeId a = g.f.edge(g.port_at(g.left, PortSide::EAST, 10.0), g.port_at(g.right, PortSide::WEST, 100.0));
  const LEdgeId b = g.f.edge(g.port_at(g.left, PortSide::EAST, 100.0), g.port_at(g.right, PortSide::WEST, 10.0));
  SplineSegmentStore store;
  store.segments.push_back(new_edge_segment(g.f.graph, a, SplineSide::Left, SplineSide::Right));
  store.segments.push_back(new_edge_segment(g.f.graph, b, SplineSide::Left, SplineSide::Right));
  // Crossing spans, no port inside the other's claimed span: equal counts.
  LayeredRandom random(1);
  rank_gap_segments(g.f.graph, store, {0, 1}, random);
  // With two segments the marks run from 3 to 4. Neither has any weight, so both are taken as
  // sinks, the first one getting the higher mark. Of the two zero dependencies just the one from
  // segment 1 to segment 0 agrees with the marks, hence ranks 0 and 1.
  EXPECT_EQ(store.segments[0].mark, 4);
  EXPECT_EQ(store.segments[1].mark, 3);
  EXPECT_EQ(store.segments[1].rank, 0);
  EXPECT_EQ(store.segments[0].rank, 1);
}

// The gap ranking as first written: every pair of segments tested, one
// dependency record per direction kept in lists in the order made, the
// cycle breaking rescanning the unprocessed segments for the highest
// outflow, dependencies against the marks turned round or dropped, ranks
// walked over the lists.
struct ReferenceRanks {
  // Place in the order that breaks the cycles, from n + 1 to 2n for n segments. A dependency holds
  // as it stands if its target has the higher mark.
  std::vector<std::int32_t> mark;
  // Column within the gap, counted from 0 at the left.
  std::vector<std::int32_t> rank;
};

// Results are indexed by position in `segments`, not by store index. The generator is advanced by
// one draw for each cycle broken, which the caller compares with the library's use of it.
ReferenceRanks reference_gap_ranks(const LGraph& graph, const std::vector<SplineSegment>& segments,
                                   LayeredRandom& random) {
  struct Dep {
    std::size_t source, target;
    std::int32_t weight;
  };
  const std::size_t n = segments.size();
  // Height of the port's anchor in the graph. The port must belong to a node, since its node is
  // read without a test.
  const auto anchor_y = [&](LPortId id) {
    return graph.node(*graph.port(id).node).position.y + graph.port(id).position.y + graph.port(id).anchor.y;
  };
  // True on either bound within 1e-8 or strictly between them, whichever of the two bounds is the
  // larger. For 12..48, y = 12 counts as inside and y = 10 does not.
  const auto between = [](double y, double top, double bottom) {
    if (std::abs(top - y) < 1e-8 || std::abs(bottom - y) < 1e-8) return true;
    if (top - y > 1e-8) return y - bottom > 1e-8;
    return bottom - y > 1e-8;
  };
  // Ports of k inside l's span, those on the right counted plus and those on the left minus. The
  // sign tells which side of l would be the worse place for k.
  const auto crossings = [&](const SplineSegment& k, const SplineSegment& l) {
    std::int32_t count = 0;
    for (const LPortId p : k.right_ports) count += between(anchor_y(p), l.hyper_edge_top_y_pos, l.hyper_edge_bottom_y_pos);
    for (const LPortId p : k.left_ports) count -= between(anchor_y(p), l.hyper_edge_top_y_pos, l.hyper_edge_bottom_y_pos);
    return count;
  };
  std::vector<Dep> deps;
  std::vector<std::vector<std::size_t>> out(n), in(n);
  const auto add = [&](std::size_t from, std::size_t to, std::int32_t weight) {
    out[from].push_back(deps.size());
    in[to].push_back(deps.size());
    deps.push_back({from, to, weight});
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const SplineSegment& a = segments[i];
      const SplineSegment& b = segments[j];
      // Segments whose spans do not meet can share a column, so they get no dependency. Spans that
      // just touch go on to be compared.
      if (a.hyper_edge_top_y_pos > b.hyper_edge_bottom_y_pos || b.hyper_edge_top_y_pos > a.hyper_edge_bottom_y_pos) {
        continue;
      }
      // A positive d puts a to the left of b, a negative one b to the left of a. Take a from 10 to
      // 100 and b from 50 to 200: b's left port lies in a's span (-1) and a's right port in b's
      // (+1), so d = -1 - 1 = -2 and b goes left with weight 2, the two crossings saved.
      const std::int32_t d = crossings(b, a) - crossings(a, b);
      if (d > 0) {
        add(i, j, d);
      } else if (d < 0) {
        add(j, i, -d);
      } else {
        // With no preference both directions are recorded; the marks later keep exactly one, so
        // the pair still gets an order. The one from j to i has to come first, as the lists are
        // walked in the order of creation.
        add(j, i, 0);
        add(i, j, 0);
      }
    }
  }
  ReferenceRanks result;
  std::vector<std::int32_t>& mark = result.mark;
  mark.assign(n, 0);
  std::vector<std::int32_t> inw(n, 0), outw(n, 0);
  std::deque<std::size_t> sources, sinks;
  for (std::size_t k = 0; k < n; ++k) {
    // A negative mark means not yet processed; later tests rely on that sign alone.
    mark[k] = -static_cast<std::int32_t>(k) - 1;
    for (const std::size_t d : out[k]) outw[k] += deps[d].weight;
    for (const std::size_t d : in[k]) inw[k] += deps[d].weight;
    // A segment without any weight lands here and not among the sources, because the outflow is
    // tested first.
    if (outw[k] == 0) {
      sinks.push_back(k);
    } else if (inw[k] == 0) {
      sources.push_back(k);
    }
  }
  // Takes the weights of a processed segment off its unprocessed neighbours and queues those that
  // have become a source or a sink. Dependencies of weight 0 are passed over, as they would queue
  // a neighbour a second time. The tests on the other sum keep a segment that is already in one
  // queue out of the other.
  const auto update = [&](std::size_t k) {
    for (const std::size_t d : out[k]) {
      const std::size_t t = deps[d].target;
      if (deps[d].weight <= 0 || mark[t] >= 0) continue;
      inw[t] -= deps[d].weight;
      if (inw[t] <= 0 && outw[t] > 0) sources.push_back(t);
    }
    for (const std::size_t d : in[k]) {
      const std::size_t s = deps[d].source;
      if (deps[d].weight <= 0 || mark[s] >= 0) continue;
      outw[s] -= deps[d].weight;
      if (outw[s] <= 0 && inw[s] > 0) sinks.push_back(s);
    }
  };
  const auto count = static_cast<std::int32_t>(n);
  // Sinks take marks downward from n - 1, sources and drawn segments upward from n + 1. As each
  // segment is marked once, the lower marks cannot fall below 0 and be mistaken for unprocessed.
  std::int32_t next_right = count - 1;
  std::int32_t next_left = count + 1;
  std::size_t left = n;
  while (left > 0) {
    // Sinks are emptied before sources in each round. The order decides the marks, so the library
    // has to follow it too.
    while (!sinks.empty()) {
      const std::size_t k = sinks.front();
      sinks.pop_front();
      if (mark[k] < 0) --left;
      mark[k] = next_right--;
      update(k);
    }
    while (!sources.empty()) {
      const std::size_t k = sources.front();
      sources.pop_front();
      if (mark[k] < 0) --left;
      mark[k] = next_left++;
      update(k);
    }
    if (left == 0) break;
    std::int32_t best = std::numeric_limits<std::int32_t>::min();
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < n; ++k) {
      if (mark[k] >= 0) continue;
      // What is left over are cycles. The segment with the most outflow over inflow is put left
      // next, as this turns round little weight for what it keeps.
      const std::int32_t flow = outw[k] - inw[k];
      if (flow > best) candidates.clear();
      if (flow >= best) {
        best = flow;
        candidates.push_back(k);
      }
    }
    // The draw is made even for a single candidate, and candidates stand in index order. Skipping
    // the draw or gathering them otherwise would change the random numbers of all later steps.
    const std::size_t chosen = candidates[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(candidates.size())))];
    --left;
    mark[chosen] = next_left++;
    update(chosen);
  }
  // Lifts the sinks' marks above the others. With n = 4 and one sink, the sink's 3 becomes 8 while
  // the others hold 5, 6 and 7, so all marks are distinct and the sink comes last.
  for (std::int32_t& m : mark) {
    if (m < count) m += count + 1;
  }
  std::vector<std::vector<std::size_t>> after_out(n), after_in(n);
  for (const Dep& d : deps) {
    if (mark[d.target] > mark[d.source]) {
      after_out[d.source].push_back(d.target);
      after_in[d.target].push_back(d.source);
    } else if (d.weight > 0) {
      // A weighted dependency against the marks is turned round, so the pair stays apart in the
      // other order. One of weight 0 can be dropped, since its twin in the other direction agrees
      // with the marks.
      after_out[d.target].push_back(d.source);
      after_in[d.source].push_back(d.target);
    }
  }
  std::vector<std::int32_t>& rank = result.rank;
  rank.assign(n, 0);
  // Counts of neighbours still to be handled. A segment is queued when its count reaches 0, so
  // each is visited after all those it depends on.
  std::vector<std::size_t> pending_in(n), pending_out(n);
  std::deque<std::size_t> queue, rightward;
  for (std::size_t k = 0; k < n; ++k) {
    pending_in[k] = after_in[k].size();
    pending_out[k] = after_out[k].size();
    if (pending_in[k] == 0) queue.push_back(k);
    // Segments with nothing to their right and no port on the left have no reason to stay near the
    // left layer.
    if (pending_out[k] == 0 && segments[k].left_ports.empty()) rightward.push_back(k);
  }
  std::int32_t max_rank = -1;
  while (!queue.empty()) {
    const std::size_t k = queue.front();
    queue.pop_front();
    for (const std::size_t t : after_out[k]) {
      // The longest chain of predecessors decides the rank, so the maximum is taken over all of
      // them.
      rank[t] = std::max(rank[t], rank[k] + 1);
      max_rank = std::max(max_rank, rank[t]);
      if (--pending_in[t] == 0) queue.push_back(t);
    }
  }
  // No dependency at all: all segments remain in rank 0, and -1 must not be handed out as a rank
  // below.
  if (max_rank < 0) return result;
  // These move to the last column, next to the layer that holds their ports.
  for (const std::size_t k : rightward) rank[k] = max_rank;
  while (!rightward.empty()) {
    const std::size_t k = rightward.front();
    rightward.pop_front();
    for (const std::size_t s : after_in[k]) {
      if (!segments[s].left_ports.empty()) continue;
      rank[s] = std::min(rank[s], rank[k] - 1);
      if (--pending_out[s] == 0) rightward.push_back(s);
    }
  }
  return result;
}

TEST(SplineSegments, GapRanksMatchTheAllPairsDefinition) {
  // Gaps of up to 60 segments: edges across the gap both ways, back edges
  // on either side, hyperedges, ports on few distinct heights (equal
  // counts, ties in the drawing), so that cycles are broken by draws.
  Lcg48Random data(7);
  for (int round = 0; round < 150; ++round) {
    TwoLayers g;
    // Between 3 and 42 heights in steps of 5. With up to 60 segments on so few heights, equal
    // positions and equal counts are common.
    const std::int32_t heights = 3 + data.next_int(40);
    const auto y = [&] { return 5.0 * data.next_int(heights); };
    const auto port = [&](bool left_side) {
      return left_side ? g.port_at(g.left, PortSide::EAST, y()) : g.port_at(g.right, PortSide::WEST, y());
    };
    std::vector<SplineSegment> segments;
    const std::int32_t size = 1 + data.next_int(60);
    for (std::int32_t k = 0; k < size; ++k) {
      // Kind 0 is a hyperedge, 1 runs from right to left, 2 has both ends on the right, 3 both on
      // the left, and the other six run from left to right.
      const std::int32_t kind = data.next_int(10);
      if (kind == 0) {
        const LPortId shared = port(true);
        std::vector<HyperEdgeEntry> entries;
        // Two to four edges leave the same left port.
        for (std::int32_t e = 2 + data.next_int(3); e > 0; --e) {
          entries.push_back({g.f.edge(shared, port(false)), SplineSide::Right});
        }
        segments.push_back(new_hyperedge_segment(g.f.graph, shared, entries, SplineSide::Left));
        continue;
      }
      const bool source_left = kind != 1 && kind != 2;
      const bool target_left = kind == 1 || kind == 3;
      // C++ leaves open which of the two ports draws its height first. That may change the gaps
      // tried from compiler to compiler, but both rankings still see the same segments.
      const LEdgeId edge = g.f.edge(port(source_left), port(target_left));
      segments.push_back(new_edge_segment(g.f.graph, edge, source_left ? SplineSide::Left : SplineSide::Right,
                                          target_left ? SplineSide::Left : SplineSide::Right));
    }
    const std::int64_t seed = data.next_int(1000);
    LayeredRandom reference_random(seed);
    // Has to run before the segments are moved into the store below, where their port lists go
    // with them.
    const ReferenceRanks expected = reference_gap_ranks(g.f.graph, segments, reference_random);
    SplineSegmentStore store;
    store.segments.push_back(SplineSegment{});  // the gap need not start at 0
    std::vector<std::uint64_t> gap;
    for (SplineSegment& segment : segments) {
      // gap[k] is the store index of segment k, read before the push so that it names the slot
      // about to be filled. It turns the reference's positions into store indices in the checks.
      gap.push_back(store.segments.size());
      store.segments.push_back(std::move(segment));
    }
    LayeredRandom random(seed);
    rank_gap_segments(g.f.graph, store, gap, random);
    for (std::size_t k = 0; k < gap.size(); ++k) {
      ASSERT_EQ(store.segments[gap[k]].mark, expected.mark[k]) << "round " << round << " segment " << k;
      ASSERT_EQ(store.segments[gap[k]].rank, expected.rank[k]) << "round " << round << " segment " << k;
    }
    // Equal next draws show that both rankings used the generator alike, so whatever draws from it
    // afterwards is unaffected as well.
    EXPECT_EQ(random.next_int(1 << 30), reference_random.next_int(1 << 30)) << "round " << round;
  }
}

TEST(SplineRouting, GapWidthsFollowTheRanksWhateverHeightTheEdgesCross) {
  struct Case {
    double target_y;  // of the one edge; NaN: no edge
    double edge_node;
    double width;     // of the graph: 20 + gap + 20
    // In the fourth row 5 + 5 falls 10 short of the spacing of 20, and the expected 5 is half of
    // that.
    double x_delta;
  };
  const std::vector<Case> cases = {
      {NAN, 10.0, 60.0, 0.0},    // no edges: node-node spacing
      {10.1, 10.0, 60.0, 0.0},   // straight: no rank
      {60.0, 10.0, 60.0, 0.0},   // one rank: 10 + 10 = 20
      {60.0, 5.0, 60.0, 5.0},    // one rank, 5 + 5 widened to 20
      {410.0, 10.0, 60.0, 0.0},  // steep: still one rank, the curve bends within it
  };
  for (const Case& row : cases) {
    TwoLayers g;
    // Just the distance between edges and nodes is set; the node spacing of 20 that the widths
    // show is the default.
    g.f.graph.graph(g.f.top).properties.set(op::layered_spacing_edge_node_between_layers, row.edge_node);
    std::optional<LEdgeId> edge;
    if (!std::isnan(row.target_y)) {
      edge = g.f.edge(g.port_at(g.left, PortSide::EAST, 10.0), g.port_at(g.right, PortSide::WEST, row.target_y));
    }
    LayeredRandom random(1);
    ASSERT_TRUE(route_edges_splines(g.f.graph, g.f.top, random).has_value());
    EXPECT_EQ(g.f.graph.graph(g.f.top).size.x, row.width) << row.target_y;
    EXPECT_EQ(g.f.graph.node(g.left).position.x, 0.0);
    // Routing leaves the segments on the graph for the later bend point step, so they can be read
    // back here.
    const SplineSegmentStore store = g.f.graph.graph(g.f.top).properties.get(ip::splines_segment_store_rs);
    if (edge) {
      ASSERT_EQ(store.segments.size(), 1u);
      EXPECT_EQ(store.segments[0].x_delta, row.x_delta);
      // An edge that crosses a single gap has one segment, which is both its first and its last.
      EXPECT_TRUE(store.segments[0].initial_segment && store.segments[0].last_segment);
      EXPECT_EQ(g.f.graph.edge(*edge).properties.get(ip::splines_edge_chain), std::vector<LEdgeId>{*edge});
    }
  }
  LayeredFixture empty;
  LayeredRandom random(1);
  ASSERT_TRUE(route_edges_splines(empty.graph, empty.top, random).has_value());
  EXPECT_EQ(empty.graph.graph(empty.top).size.x, 0.0);
  // Without layers there is nothing to route and no store may be left behind.
  EXPECT_FALSE(empty.graph.graph(empty.top).properties.has(ip::splines_segment_store_rs));
}

TEST(FinalSplineBendpoints, ConservativeShapeOfOneEdgeAndItsHyperedgeVariant) {
  for (const bool hyperedge : {false, true}) {
    TwoLayers g;
    g.f.graph.graph(g.f.top).properties.set(op::layered_edge_routing_splines_mode, SplineRoutingMode::CONSERVATIVE_SOFT);
    const LEdgeId edge = g.f.edge(g.port_at(g.left, PortSide::EAST, 5.0), g.port_at(g.right, PortSide::WEST, 25.0));
    SplineSegmentStore store;
    SplineSegment segment = new_edge_segment(g.f.graph, edge, SplineSide::Left, SplineSide::Right);
    // The x extent is filled in by hand, as the gap is not routed in this test: 0 and 40 become
    // the x of the first and the last bend point.
    segment.bounding_box.x = 0.0;
    segment.bounding_box.width = 40.0;
    segment.rank = 2;
    if (hyperedge) {
      // A second edge from the same port makes it a hyperedge segment.
      const LEdgeId other = g.f.edge(*g.f.graph.edge(edge).source, g.port_at(g.right, PortSide::WEST, 45.0));
      // The second edge has to be added before the segment is copied into the store below. The
      // centre stays at 15, halfway between 5 and the nearer far port at 25.
      spline_segment_add_edge(g.f.graph, segment, other);
    }
    store.segments.push_back(segment);
    g.f.graph.graph(g.f.top).properties.set(ip::splines_segment_store_rs, store);
    g.f.graph.edge(edge).properties.set(ip::splines_route_start, std::vector<std::int32_t>{0});
    g.f.graph.edge(edge).properties.set(ip::splines_edge_chain, std::vector<LEdgeId>{});
    ASSERT_TRUE(final_spline_bendpoints_calculator::process(g.f.graph, g.f.top).has_value());
    std::vector<std::pair<double, double>> got;
    for (const KVector& p : g.f.graph.edge(edge).bend_points.points) got.emplace_back(p.x, p.y);
    // Level out of the port at y = 5, down along x = 30, then level into y = 25.
    std::vector<std::pair<double, double>> want = {{0, 5}, {30, 5}, {30, 25}, {40, 25}};
    // The hyperedge has one point more, at the segment's centre height of 15.
    if (hyperedge) want = {{0, 5}, {30, 5}, {30, 15}, {30, 25}, {40, 25}};
    EXPECT_EQ(got, want) << hyperedge;
    // The edge chain and the store are working data between the two routing steps and must be gone
    // after this one.
    EXPECT_FALSE(g.f.graph.edge(edge).properties.has(ip::splines_edge_chain));
    EXPECT_FALSE(g.f.graph.graph(g.f.top).properties.has(ip::splines_segment_store_rs));
  }
}

TEST(InvertedPorts, InputsOnTheEastSideAreCutAtDummiesOfTheirOwnLayer) {
  LayeredFixture f;
  const LayerId l0 = f.graph.add_layer(f.top);
  const LayerId l1 = f.graph.add_layer(f.top);
  const auto add = [&](LayerId layer, PortConstraints constraints) {
    const LNodeId node = f.graph.add_node(f.top);
    f.graph.set_node_layer(node, layer);
    f.graph.node(node).properties.set(op::port_constraints, constraints);
    return node;
  };
  const LNodeId a = add(l0, PortConstraints::FIXED_SIDE);
  const LNodeId b = add(l1, PortConstraints::FIXED_ORDER);
  // Added to the layer before any dummy, so it takes index 1 in l0 and e3's dummy index 2.
  const LNodeId free = add(l0, PortConstraints::FREE);
  // b's EAST port gets two edges from a; a's WEST port sends one to b.
  const LPortId b_east = f.port(b, PortSide::EAST);
  const LEdgeId e1 = f.edge(f.port(a, PortSide::EAST), b_east);
  const LEdgeId e2 = f.edge(f.port(a, PortSide::EAST), b_east);
  const LPortId a_west = f.port(a, PortSide::WEST);
  // The mirrored case: an output on the WEST side is cut in the source's layer, while inputs on
  // the EAST side are cut in the target's layer.
  const LEdgeId e3 = f.edge(a_west, f.port(b, PortSide::WEST));
  const LLabelId head = f.graph.add_label("h");
  f.graph.label(head).properties.set(op::edge_labels_placement, EdgeLabelPlacement::HEAD);
  f.graph.edge(e1).labels.push_back(head);
  f.graph.edge(e1).properties.set(op::junction_points, KVectorChain{{{1.0, 2.0}}});
  // A free node with an inverted input is left alone, and so is a self-loop.
  const LPortId free_east = f.port(free, PortSide::EAST);
  f.edge(f.port(a, PortSide::EAST), free_east);
  // Both ends are on b. A dummy for it would make l1 larger than the three nodes asserted below.
  f.edge(f.port(b, PortSide::EAST), f.port(b, PortSide::EAST));

  inverted_port_processor::process(f.graph, f.top);
  // l0: a, free, then e3's dummy; l1: b, then e1's and e2's dummies.
  ASSERT_EQ(f.graph.layer(l0).nodes.size(), 3u);
  ASSERT_EQ(f.graph.layer(l1).nodes.size(), 3u);
  const LNodeId d1 = f.graph.layer(l1).nodes[1];
  EXPECT_EQ(f.graph.node(d1).node_type, NodeType::LONG_EDGE);
  // The edge keeps its identity and its source and now ends at the dummy; a new piece leads from
  // there to b_east.
  EXPECT_EQ(f.graph.edge_target_node(e1), d1);
  EXPECT_EQ(f.graph.edge_target_node(e2), f.graph.layer(l1).nodes[2]);
  EXPECT_EQ(f.graph.edge_target_node(e3), f.graph.layer(l0).nodes[2]);
  ASSERT_EQ(f.graph.port(b_east).incoming.size(), 2u);  // the two new pieces, in order
  const LEdgeId piece = f.graph.port(b_east).incoming[0];
  // The pieces arrive at the port in the same order as their dummies stand in the layer.
  EXPECT_EQ(f.graph.edge_source_node(f.graph.port(b_east).incoming[1]), f.graph.layer(l1).nodes[2]);
  EXPECT_EQ(f.graph.edge_source_node(piece), d1);
  // A HEAD label belongs at the target end, so it moves to the new piece, which reaches the real
  // target. The label keeps e1 as its end_label_edge, so the edge it was given for can still be
  // found.
  EXPECT_EQ(f.graph.edge(piece).labels, std::vector<LLabelId>{head});
  EXPECT_TRUE(f.graph.edge(e1).labels.empty());
  EXPECT_EQ(f.graph.label(head).properties.get_if_set(ip::end_label_edge), std::optional<LEdgeId>(e1));
  // Junction points describe the drawing of the whole edge and are not copied to the piece.
  EXPECT_FALSE(f.graph.edge(piece).properties.has(op::junction_points));
  // The dummy records the real target port, b_east, beyond the new piece.
  EXPECT_EQ(f.graph.node(d1).properties.get_if_set(ip::long_edge_target), std::optional<LPortId>(b_east));
  EXPECT_EQ(f.graph.port(free_east).incoming.size(), 1u);
  EXPECT_EQ(f.graph.edge(e3).source, std::optional<LPortId>(a_west));
}

// A chain of `length` layers with one LONG_EDGE dummy each, and a second
// dummy of the same hyperedge beside the first.
TEST(HyperedgeDummyMerger, NeighboursOfOneHyperedgeMergeAndLongChainsStayOffTheStack) {
  LayeredFixture f;
  const LayerId first = f.graph.add_layer(f.top);
  const LayerId middle = f.graph.add_layer(f.top);
  const LayerId last = f.graph.add_layer(f.top);
  const LNodeId source = f.graph.add_node(f.top);
  f.graph.set_node_layer(source, first);
  const LPortId out = f.port(source, PortSide::EAST);
  std::vector<LNodeId> dummies;
  std::vector<LPortId> ends;
  for (int i = 0; i < 3; ++i) {
    const LNodeId dummy = f.graph.add_node(f.top);
    f.graph.node(dummy).node_type = NodeType::LONG_EDGE;
    f.graph.set_node_layer(dummy, middle);
    const LPortId in = f.port(dummy, PortSide::WEST);
    const LPortId on = f.port(dummy, PortSide::EAST);
    const LNodeId target = f.graph.add_node(f.top);
    f.graph.set_node_layer(target, last);
    const LPortId end = f.port(target, PortSide::WEST);
    // The first two dummies hang on one source port, the third gets a port of its own.
    f.edge(i < 2 ? out : f.port(source, PortSide::EAST), in);
    f.edge(on, end);
    // For the third dummy the value need only differ from `out`, so that it does not look like
    // part of the same hyperedge.
    f.graph.node(dummy).properties.set(ip::long_edge_source, i < 2 ? out : LPortId{9999});
    f.graph.node(dummy).properties.set(ip::long_edge_target, end);
    dummies.push_back(dummy);
    ends.push_back(end);
  }
  ASSERT_TRUE(hyperedge_dummy_merger::process(f.graph, f.top).has_value());
  // The first two share the source port and merge; the third is unrelated.
  EXPECT_EQ(f.graph.layer(middle).nodes, (std::vector<LNodeId>{dummies[0], dummies[2]}));
  // ports[1] is the dummy's EAST port, created after the WEST one. It now carries the outgoing
  // edge of the merged dummy as well.
  EXPECT_EQ(f.graph.port(f.graph.node(dummies[0]).ports[1]).outgoing.size(), 2u);
  EXPECT_TRUE(f.graph.node(dummies[0]).properties.has(ip::long_edge_source));
  // The merged dummy leads to two targets, so a single target port would be false for it; the
  // shared source still holds and stays.
  EXPECT_FALSE(f.graph.node(dummies[0]).properties.has(ip::long_edge_target));

  // One long edge across 100,000 layers: one component, marked without
  // recursion.
  LayeredFixture g;
  constexpr int length = 100000;
  std::optional<LPortId> previous;
  for (int i = 0; i < length; ++i) {
    const LayerId layer = g.graph.add_layer(g.top);
    const LNodeId node = g.graph.add_node(g.top);
    // Only the inner nodes are dummies. A dummy ties its WEST and EAST port together, which is
    // what joins the whole chain into one component.
    g.graph.node(node).node_type = i == 0 || i + 1 == length ? NodeType::NORMAL : NodeType::LONG_EDGE;
    g.graph.set_node_layer(node, layer);
    const LPortId in = g.port(node, PortSide::WEST);
    if (previous) g.edge(*previous, in);
    previous = g.port(node, PortSide::EAST);
  }
  // On a small stack one call per port of the chain would overflow, so finishing at all shows that
  // the marking does not recurse.
  testing::on_small_stack([&] { ASSERT_TRUE(hyperedge_dummy_merger::process(g.graph, g.top).has_value()); });
  // The first node's west port stands alone; the chain's ports share id 1.
  EXPECT_EQ(g.graph.port(LPortId{0}).id, 0);
  // Each node makes its WEST port first, so node i owns ports 2i and 2i + 1. The very last port
  // has no edge and is left out by p + 1. The odd step of 997 visits WEST and EAST ports in turn,
  // about 200 of them.
  for (std::size_t p = 1; p + 1 < g.graph.port_count(); p += 997) {
    EXPECT_EQ(g.graph.port(LPortId{static_cast<std::uint32_t>(p)}).id, 1) << p;
  }
}

// A connected graph of `n` nodes with fixed port sides on some nodes, so
// inverted ports and long edges occur.
std::string routed_graph(int n, std::int32_t seed, std::string_view options) {
  Lcg48Random random(seed);
  // `options` is pasted unchanged between the braces of layoutOptions, so it must be a list of
  // JSON members without a comma at either end.
  std::string text = R"({"id":"root","layoutOptions":{)" + std::string(options) + R"(},"children":[)";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    // Widths from 20 to 49 and heights from 15 to 39. The order of the draws is part of the graph:
    // another draw in between would change each graph made from a given seed.
    text += R"({"id":"n)" + std::to_string(i) + R"(","width":)" + std::to_string(20 + random.next_int(30)) +
            R"(,"height":)" + std::to_string(15 + random.next_int(25)) + "}";
  }
  text += R"(],"edges":[)";
  int edge = 0;
  auto add = [&](int a, int b) {
    if (edge > 0) text += ',';
    text += R"({"id":"e)" + std::to_string(edge++) + R"(","sources":["n)" + std::to_string(a) +
            R"("],"targets":["n)" + std::to_string(b) + R"("]})";
  };
  // Linking each node to an earlier one makes a tree of n - 1 edges, which keeps the graph
  // connected.
  for (int i = 1; i < n; ++i) add(random.next_int(i), i);
  // Up to n further edges in either direction bring cycles and parallel edges; a pair of equal
  // ends is skipped, so there are no self-loops.
  for (int i = 0; i < n; ++i) {
    const int a = random.next_int(n);
    const int b = random.next_int(n);
    if (a != b) add(a, b);
  }
  return text + "]}";
}

TEST(SplineRouting, PolylineAndSplineRunsGoEndToEndAndRepeat) {
  const LayoutService service = build_layout_service();
  struct Case {
    int nodes;
    std::int32_t seed;
    std::string_view options;
  };
  const std::vector<Case> cases = {
      {2, 1, R"("edgeRouting":"POLYLINE")"},
      {80, 2, R"("edgeRouting":"POLYLINE")"},
      {60, 3, R"("edgeRouting":"POLYLINE","direction":"DOWN")"},
      {2, 4, R"("edgeRouting":"SPLINES")"},
      {80, 5, R"("edgeRouting":"SPLINES")"},
      {60, 6, R"("edgeRouting":"SPLINES","layered.edgeRouting.splines.mode":"CONSERVATIVE")"},
      {60, 7, R"("edgeRouting":"SPLINES","direction":"DOWN","layered.nodePlacement.strategy":"NETWORK_SIMPLEX")"},
  };
  for (const Case& row : cases) {
    const std::string text = routed_graph(row.nodes, row.seed, row.options);
    const std::string context = std::to_string(row.nodes) + "/" + std::to_string(row.seed);
    auto first = layout_json_text(service, text);
    ASSERT_TRUE(first.has_value()) << context << ": " << first.error();
    const JsonValue& edges = *first->find("edges");
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const JsonValue* sections = edges.at(i).find("sections");
      // The size is tested first, because the next line reads section 0.
      ASSERT_TRUE(sections != nullptr && sections->size() == 1) << context;
      const JsonValue* bends = sections->at(0).find("bendPoints");
      // An edge without bends has no such member, which is allowed.
      if (bends == nullptr) continue;
      for (std::size_t b = 0; b < bends->size(); ++b) {
        EXPECT_TRUE(std::isfinite(bends->at(b).find("x")->as_double())) << context;
        EXPECT_TRUE(std::isfinite(bends->at(b).find("y")->as_double())) << context;
      }
    }
    auto second = layout_json_text(service, text);
    ASSERT_TRUE(second.has_value()) << context;
    // The same service lays out the same text twice, so state left over from the first run would
    // show up as a difference in the text.
    EXPECT_EQ(common::write_json_compact(*second), common::write_json_compact(*first)) << context;
  }
}


// The points of a laid-out edge's one section, its cubic pieces sampled.
std::vector<KVector> sampled_curve(const JsonValue& edge) {
  // The edge must have been laid out: section, start and end are read without tests. The points
  // stay in the frame of the node that holds the edge.
  const JsonValue& section = edge.find("sections")->at(0);
  const auto point = [](const JsonValue& p) { return KVector{p.find("x")->as_double(), p.find("y")->as_double()}; };
  std::vector<KVector> controls{point(*section.find("startPoint"))};
  if (const JsonValue* bends = section.find("bendPoints")) {
    for (std::size_t b = 0; b < bends->size(); ++b) controls.push_back(point(bends->at(b)));
  }
  controls.push_back(point(*section.find("endPoint")));
  // Cubic pieces that share their ends need 3k + 1 points. Any other count, such as the 2 of a
  // straight edge, comes back as the polyline it is. The count alone decides, as the routing style
  // is not known here.
  if ((controls.size() - 1) % 3 != 0) return controls;
  std::vector<KVector> line{controls.front()};
  for (std::size_t p = 0; p + 3 < controls.size(); p += 3) {
    // Starts at 1 because the piece's first point is already in the line. Seven controls thus give
    // 1 + 2 * 24 = 49 points.
    for (int k = 1; k <= 24; ++k) {
      const double t = k / 24.0;
      const double u = 1.0 - t;
      // The cubic Bernstein weights; they sum to 1 for each t, so the samples stay within the hull
      // of the four controls.
      const double w[4] = {u * u * u, 3.0 * u * u * t, 3.0 * u * t * t, t * t * t};
      KVector at;
      for (int c = 0; c < 4; ++c) {
        at.x += w[c] * controls[p + c].x;
        at.y += w[c] * controls[p + c].y;
      }
      line.push_back(at);
    }
  }
  return line;
}

TEST(SplineRouting, EdgesAtPortsAcrossTheFlowCurveAroundTheNodesOnTheirWay) {
  // a's north port joins c and d two layers on, past the tall b between
  // them: the curves rise from the port, run above a and keep out of b
  // (they were straight lines through b). Also drawn top-down, where the
  // port lies on a side across the flow as well.
  const LayoutService service = build_layout_service();
  for (const std::string direction : {"RIGHT", "DOWN"}) {
    // The side across the flow: NORTH for a drawing to the right, WEST for one going down.
    const std::string side = direction == "RIGHT" ? "NORTH" : "WEST";
    const std::string text = R"({"id":"root","layoutOptions":{"edgeRouting":"SPLINES","direction":")" + direction +
                             R"("},"children":[
        {"id":"a","width":30,"height":30,"layoutOptions":{"portConstraints":"FIXED_SIDE"},
         "ports":[{"id":"across","width":4,"height":4,"layoutOptions":{"port.side":")" + side + R"("}},
                  {"id":"along","width":4,"height":4,"layoutOptions":{"port.side":")" +
                             (direction == "RIGHT" ? "EAST" : "SOUTH") + R"("}}]},
        {"id":"b","width":)" + (direction == "RIGHT" ? "30" : "160") + R"(,"height":)" +
                             (direction == "RIGHT" ? "160" : "30") + R"(},
        {"id":"c","width":30,"height":30},{"id":"d","width":30,"height":30}],
      "edges":[{"id":"ab","sources":["along"],"targets":["b"]},{"id":"bc","sources":["b"],"targets":["c"]},
               {"id":"bd","sources":["b"],"targets":["d"]},{"id":"ac","sources":["across"],"targets":["c"]},
               {"id":"ad","sources":["across"],"targets":["d"]}]})";
    auto laid = layout_json_text(service, text);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    DlkRectangle b;
    const JsonValue& children = *laid->find("children");
    for (std::size_t i = 0; i < children.size(); ++i) {
      const JsonValue& child = children.at(i);
      if (child.find("id")->as_string() != "b") continue;
      // Drawn in by 1 on each side, so a curve that touches the border of b is not counted as
      // running through it.
      b = {child.find("x")->as_double() + 1.0, child.find("y")->as_double() + 1.0, child.find("width")->as_double() - 2.0,
           child.find("height")->as_double() - 2.0};
    }
    const JsonValue& edges = *laid->find("edges");
    // Counts the edges looked at; without it, missing ids would let the test pass with nothing
    // checked.
    int checked = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const std::string id = edges.at(i).find("id")->as_string();
      if (id != "ac" && id != "ad") continue;
      ++checked;
      const std::vector<KVector> line = sampled_curve(edges.at(i));
      // A straight edge comes back with just its two end points.
      ASSERT_GT(line.size(), 2u) << direction << " " << id << " is drawn straight";
      for (std::size_t p = 1; p < line.size(); ++p) {
        EXPECT_FALSE(segment_intersects_rect(b, line[p - 1], line[p])) << direction << " " << id << " runs through b";
      }
    }
    EXPECT_EQ(checked, 2);
  }
}


TEST(CommentProcessors, BoxesStayClearOfTheEdgesAtTheirNodesPortsUnderEveryRouter) {
  // a has edges at ports on its top and on its bottom side and a comment
  // box: whichever side the box goes to, it sits beside the port's edge,
  // not across it (it was centred over the port, the edge running through
  // it), and still next to a.
  const LayoutService service = build_layout_service();
  for (const std::string routing : {"ORTHOGONAL", "POLYLINE", "SPLINES"}) {
    const std::string text = R"({"id":"root","layoutOptions":{"edgeRouting":")" + routing + R"("},"children":[
        {"id":"a","width":40,"height":30,"layoutOptions":{"portConstraints":"FIXED_SIDE"},
         "ports":[{"id":"top","width":4,"height":4,"layoutOptions":{"port.side":"NORTH"}},
                  {"id":"bottom","width":4,"height":4,"layoutOptions":{"port.side":"SOUTH"}}]},
        {"id":"b","width":30,"height":30},{"id":"c","width":30,"height":30},{"id":"d","width":30,"height":30},
        {"id":"note","width":50,"height":16,"layoutOptions":{"commentBox":"true"}}],
      "edges":[{"id":"ta","sources":["d"],"targets":["a"]},{"id":"tb","sources":["top"],"targets":["b"]},
               {"id":"bc","sources":["bottom"],"targets":["c"]},{"id":"na","sources":["note"],"targets":["a"]}]})";
    auto laid = layout_json_text(service, text);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    std::map<std::string, DlkRectangle> boxes;
    const JsonValue& children = *laid->find("children");
    for (std::size_t i = 0; i < children.size(); ++i) {
      const JsonValue& child = children.at(i);
      boxes[child.find("id")->as_string()] = {child.find("x")->as_double(), child.find("y")->as_double(),
                                              child.find("width")->as_double(), child.find("height")->as_double()};
    }
    // References into a std::map stay valid when the next operator[] inserts. An absent id would
    // give an empty rectangle here, not an error.
    const DlkRectangle& a = boxes["a"];
    const DlkRectangle& note = boxes["note"];
    const DlkRectangle inner{note.x + 1.0, note.y + 1.0, note.width - 2.0, note.height - 2.0};
    const JsonValue& edges = *laid->find("edges");
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const std::string id = edges.at(i).find("id")->as_string();
      // The comment's own edge ends at the box, so meeting it is expected.
      if (id == "na") continue;
      const std::vector<KVector> line = sampled_curve(edges.at(i));
      for (std::size_t p = 1; p < line.size(); ++p) {
        EXPECT_FALSE(segment_intersects_rect(inner, line[p - 1], line[p])) << routing << " " << id << " runs through the box";
      }
    }
    const bool above = note.y + note.height <= a.y;
    const bool below = note.y >= a.y + a.height;
    EXPECT_TRUE(above || below) << routing;
    EXPECT_LT(above ? a.y - note.y - note.height : note.y - a.y - a.height, 30.0) << routing;
    // The larger of the gaps to the left and to the right, negative if the two overlap in x. With
    // a at 100..140 and the note at 145..195 the values are -95 and 5, so 5 counts.
    EXPECT_LT(std::max(a.x - note.x - note.width, note.x - a.x - a.width), 30.0) << routing;
  }
}


TEST(SplineRouting, EveryLevelOfOneRunIsDrawnWithCurves) {
  // Splines asked for at the top of a run that includes c's children: the
  // edges inside c and those between levels are curves too (inside c they
  // were orthogonal, and an edge between levels joined spline pieces with
  // orthogonal bends), each clear of the nodes it does not join.
  const LayoutService service = build_layout_service();
  for (const std::string direction : {"DOWN", "RIGHT"}) {
    const std::string text = R"({"id":"root","layoutOptions":{"edgeRouting":"SPLINES","hierarchyHandling":"INCLUDE_CHILDREN",
        "direction":")" + direction + R"("},
      "children":[{"id":"a","width":30,"height":30},{"id":"b","width":30,"height":30},
        {"id":"c","children":[{"id":"x","width":30,"height":30},{"id":"y","width":30,"height":30},
                              {"id":"z","width":120,"height":120},{"id":"w","width":30,"height":30}]}],
      "edges":[{"id":"ax","sources":["a"],"targets":["x"]},{"id":"xz","sources":["x"],"targets":["z"]},
               {"id":"zw","sources":["z"],"targets":["w"]},{"id":"xw","sources":["x"],"targets":["w"]},
               {"id":"ay","sources":["a"],"targets":["y"]},{"id":"yb","sources":["y"],"targets":["b"]},
               {"id":"ab","sources":["a"],"targets":["b"]},{"id":"wb","sources":["w"],"targets":["b"]}]})";
    auto laid = layout_json_text(service, text);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    std::map<std::string, DlkRectangle> boxes;
    // The edges of every level, each with the place of the node holding it
    // (its points are in that node's frame).
    std::vector<std::pair<const JsonValue*, KVector>> edges;
    // The lambda gets itself as its first argument in order to recurse. The written return type is
    // needed, since it cannot be deduced while the body is still calling itself.
    const auto collect = [&](auto&& self, const JsonValue& node, double x, double y) -> void {
      if (const JsonValue* own = node.find("edges")) {
        for (std::size_t i = 0; i < own->size(); ++i) edges.emplace_back(&own->at(i), KVector{x, y});
      }
      const JsonValue* children = node.find("children");
      for (std::size_t i = 0; children != nullptr && i < children->size(); ++i) {
        const JsonValue& child = children->at(i);
        // Children are placed relative to their parent, so the offsets are summed on the way down
        // and the boxes end up in the root's frame.
        const double cx = x + child.find("x")->as_double();
        const double cy = y + child.find("y")->as_double();
        boxes[child.find("id")->as_string()] = {cx, cy, child.find("width")->as_double(), child.find("height")->as_double()};
        self(self, child, cx, cy);
      }
    };
    collect(collect, *laid, 0.0, 0.0);
    // All eight edges of the text, whichever level each is stored at; a lost edge would otherwise
    // go unchecked.
    ASSERT_EQ(edges.size(), 8u);
    for (const auto& [at, frame] : edges) {
      const JsonValue& edge = *at;
      const std::string id = edge.find("id")->as_string();
      const JsonValue* bends = edge.find("sections")->at(0).find("bendPoints");
      const std::size_t points = 2 + (bends == nullptr ? 0 : bends->size());
      // Two points fail this as well, (2 - 1) % 3 = 1, so an edge without bends is not accepted
      // here.
      EXPECT_EQ((points - 1) % 3, 0u) << direction << " " << id << ": " << points << " points are no chain of curves";
      std::vector<KVector> line = sampled_curve(edge);
      // Brings the curve into the root's frame, the one the boxes are in.
      for (KVector& point : line) point = {point.x + frame.x, point.y + frame.y};
      for (const auto& [node, box] : boxes) {
        // The edge ids are made of the one-letter ids of their two ends, so \"xz\" leaves out x
        // and z. c is left out because the edges inside it and those crossing its border must meet
        // it.
        if (node == "c" || node == id.substr(0, 1) || node == id.substr(1, 1)) continue;
        const DlkRectangle inner{box.x + 1.0, box.y + 1.0, box.width - 2.0, box.height - 2.0};
        for (std::size_t p = 1; p < line.size(); ++p) {
          if (segment_intersects_rect(inner, line[p - 1], line[p])) {
            ADD_FAILURE() << direction << " " << id << " runs through " << node;
            // One report for each edge and node is enough; without the break each of the many
            // sampled pieces inside the box would add its own.
            break;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
