/*
 * Gives the edges of a placed tree their bend points, either straight from middle to middle or, in
 * the overlap-avoiding mode, around the nodes. There, special edges are built up in steps: out of
 * the source, past the levels between, into the target. Each step adds to the points that earlier
 * ones left, so their order is fixed. The steps read the level bands and drawing bounds stored by
 * the two processors here, which therefore have to be current. Edges left with at most one bend
 * point are drawn straight.
 */
#include <cmath>
#include <map>
#include <unordered_set>

#include "tree_support.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// Per direction: the main coordinate of a point or node is the one along a
// tree level (x when the levels are stacked vertically), its main extent
// the node's size along it.
struct RouteAxes {
  // True when the levels are stacked along y, as for DOWN; the main coordinate is then x.
  bool vertical;
  double main(KVector point) const { return vertical ? point.x : point.y; }
  double main(const TreeNode& node) const { return main(node.position); }
  double extent(const TreeNode& node) const { return vertical ? node.size.x : node.size.y; }
  double end(const TreeNode& node) const { return main(node) + extent(node); }
};

RouteAxes axes_of(Direction direction) { return RouteAxes{!mrtree_detail::is_horizontal(direction)}; }

KVector centre_of(const TreeNode& node) {
  return {node.position.x + node.size.x * 0.5, node.position.y + node.size.y * 0.5};
}

// Moves `point` towards `towards` to where the line leaves a box of the
// half size around `point`.
KVector clip_towards(KVector point, KVector towards, KVector half) {
  const double dx = std::abs(towards.x - point.x);
  const double dy = std::abs(towards.y - point.y);
  // The fraction of the way at which the line crosses the box side. It stays 1 when `towards` is
  // not beyond that side, which also avoids dividing by zero.
  const double fx = half.x < dx ? half.x / dx : 1.0;
  const double fy = half.y < dy ? half.y / dy : 1.0;
  // The side crossed first decides. From (0, 0) towards (100, 50) with half sizes of 20 the
  // fractions are 0.2 and 0.4, which gives (20, 10). If `towards` lies inside the box, it is
  // returned itself.
  const double f = fy != fy ? fx : (fx < fy ? fx : fy);
  return {point.x + (towards.x - point.x) * f, point.y + (towards.y - point.y) * f};
}

// Compensated sum, with the plain sum taken when the compensated one is
// not a number while the plain one is infinite.
double compensated_sum(const std::vector<double>& values) {
  double sum = 0.0;
  double compensation = 0.0;
  double plain = 0.0;
  for (const double value : values) {
    plain += value;
    // What the previous addition rounded off is carried into this value.
    const double corrected = value - compensation;
    const double next = sum + corrected;
    compensation = (next - sum) - corrected;
    sum = next;
  }
  const double total = sum + compensation;
  // An infinite value turns the compensation into infinity minus infinity, which is not a number,
  // while the plain sum stays infinite.
  if (total != total && std::isinf(plain)) return plain;
  return total;
}

}  // namespace

void LevelBandProcessor::process(TreeArena& arena, TreeGraph& graph) {
  const bool horizontal = mrtree_detail::is_horizontal(graph.properties.get(option_property::direction));
  const std::vector<std::pair<double, double>> bands = level_bands(arena, graph, horizontal);
  for (const TreeNodeIndex index : graph.nodes) {
    TreeNode& node = arena.node(index);
    const std::int32_t level = tree_level(node);
    // A negative level has no band and would become a huge index; such a node keeps the band
    // values it had.
    if (level < 0) continue;
    node.level_start = bands[static_cast<std::size_t>(level)].first;
    node.level_end = bands[static_cast<std::size_t>(level)].second;
  }
}

// An empty graph yields an inverted box, with the upper left at plus infinity and the lower right
// at minus infinity.
void TreeBoundsProcessor::process(const TreeArena& arena, TreeGraph& graph) {
  const double inf = std::numeric_limits<double>::infinity();
  KVector upper_left{inf, inf};
  KVector lower_right{-inf, -inf};
  for (const TreeNodeIndex index : graph.nodes) {
    const TreeNode& node = arena.node(index);
    mrtree_detail::extend_box(upper_left, lower_right, node);
  }
  graph.bounds_upper_left = upper_left;
  graph.bounds_lower_right = lower_right;
}

// Computes the two bend points with which edge `index` of `count` crosses the level at this gap.
// At least one of left and right must be set.
std::pair<KVector, KVector> GapRoute::points_of(const TreeArena& arena, std::size_t index, std::size_t count) const {
  const RouteAxes axes = axes_of(direction);
  const double o = static_cast<double>(index + 1) * spacing;
  double m = 0.0;
  if (left && right) {
    // Between two nodes the edges share the gap evenly. With the left node ending at 100, the
    // right one starting at 160 and three edges, they pass at 115, 130 and 145.
    const double r = static_cast<double>(index + 1) / static_cast<double>(count + 1);
    m = (1.0 - r) * axes.end(arena.node(*left)) + r * axes.main(arena.node(*right));
  } else if (left) {
    // Outside the outermost node the count does not matter: edges run one, two, three spacings
    // away from it.
    m = o + axes.end(arena.node(*left));
  } else {
    m = axes.main(arena.node(*right)) - o;
  }
  // Both neighbours belong to the same level, so either one supplies the band.
  const TreeNode& band = arena.node(left ? *left : *right);
  const double low = band.level_start;
  const double high = band.level_end;
  switch (direction) {
    // The first point lies where the edge reaches the band. LEFT and UP run towards smaller
    // coordinates and therefore begin at the high end.
    case Direction::RIGHT: return {{low - spacing, m}, {high + spacing, m}};
    case Direction::LEFT: return {{high + spacing, m}, {low - spacing, m}};
    case Direction::UP: return {{m, high + spacing}, {m, low - spacing}};
    default: return {{m, low - spacing}, {m, high + spacing}};
  }
}

// Rewrites the points of all edges in the gap, because an edge added later changes both the count
// and the indices of those behind it.
void GapRoute::update_points(TreeArena& arena) {
  if (items.empty() || (!left && !right)) return;
  if (!left) passes_before = true;
  if (!right) passes_after = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto [first, second] = points_of(arena, i, items.size());
    std::vector<KVector>& points = arena.edge(items[i].first).bend_points;
    // The stored number is the position of the pair in the edge's bend points. It holds as long as
    // nothing is inserted in front of the pair, so this must run before source ends are added
    // late.
    points.at(items[i].second) = first;
    points.at(items[i].second + 1) = second;
  }
}

// Adds both end points around the bend points already there. A second call on the same edge would
// add another pair, so callers have to guard against repeats.
void route_middle_to_middle(TreeArena& arena, TreeEdgeIndex index) {
  TreeEdge& edge = arena.edge(index);
  const TreeNode& source = arena.node(edge.source);
  const TreeNode& target = arena.node(edge.target);
  std::vector<KVector>& points = edge.bend_points;
  // Both centres go in before either is clipped, since each end aims at its neighbour, which may
  // be the other centre.
  points.insert(points.begin(), centre_of(source));
  points.push_back(centre_of(target));
  points.front() = clip_towards(points[0], points[1], {source.size.x * 0.5, source.size.y * 0.5});
  // Without bend points the neighbour is the source end just clipped. For 20 by 20 nodes centred
  // at (0, 0) and (100, 0) the ends become (10, 0) and (90, 0).
  points.back() = clip_towards(points.back(), points[points.size() - 2], {target.size.x * 0.5, target.size.y * 0.5});
}

namespace {

// What every step of the special-edge routing reads: the spacings, the
// direction with its axes and the graph's special edge lists.
struct SpecialEdgeRouting {
  TreeArena& arena;
  TreeGraph& graph;
  // The spacing between edges and nodes, 0 when the option is unset; tau is the edge end texture
  // length, with the same default.
  double s;
  double tau;
  Direction dir;
  RouteAxes axes;
  KVector along;
  SpecialEdgeLists lists;
  // Edges whose source end was left out (from a node compaction moved to
  // another level): they start at their source's border after all.
  std::vector<TreeEdgeIndex> source_end_missing;

  // The signed distance from source to target along the layout direction, measured between node
  // positions, not centres. It is negative for an edge that runs back.
  double projected(const TreeEdge& edge) const {
    const KVector from = arena.node(edge.source).position;
    const KVector to = arena.node(edge.target).position;
    return (to.x - from.x) * along.x + (to.y - from.y) * along.y;
  }

  // The special edges that leave (enter) the node in the slot, in their
  // order along its border.
  std::vector<TreeEdgeIndex> border_order(std::size_t slot, bool leaving) const {
    // Sorts a copy, so the lists keep their own order, which also decides ties. The slot is the
    // node's place in graph.nodes.
    std::vector<TreeEdgeIndex> edges = leaving ? lists.outgoing[slot] : lists.incoming[slot];
    std::stable_sort(edges.begin(), edges.end(), [&](TreeEdgeIndex a, TreeEdgeIndex b) {
      if (leaving) return axes.vertical ? tree_edge_order_start_x(arena, a, b) : tree_edge_order_start_y(arena, a, b);
      return axes.vertical ? tree_edge_order_end_x(arena, a, b) : tree_edge_order_end_y(arena, a, b);
    });
    return edges;
  }

  void leave_sources();
  void pass_levels();
  void enter_targets();
  void close_missing_source_ends();
};

// Every special edge leaves its source across its level band.
void SpecialEdgeRouting::leave_sources() {
  for (std::size_t slot = 0; slot < graph.nodes.size(); ++slot) {
    const TreeNode& n = arena.node(graph.nodes[slot]);
    if (is_super_root(n)) continue;
    const std::vector<TreeEdgeIndex> edges = border_order(slot, true);
    const std::size_t k = edges.size();
    for (std::size_t j = 1; j <= k; ++j) {
      TreeEdge& edge = arena.edge(edges[j - 1]);
      if (n.level_moved) {
        const double d = projected(edge);
        // An edge running forward from a moved node gets no start yet; close_missing_source_ends
        // adds it last. A distance that is not a number counts as forward, while backward edges
        // are handled as usual.
        if (d > 0.0 || d != d) {
          source_end_missing.push_back(edges[j - 1]);
          continue;
        }
      }
      // The edges divide the side evenly: three edges on a width of 40 leave at 10, 20 and 30, a
      // single one at the middle.
      const double f = k == 1 ? 0.5 : static_cast<double>(j) / static_cast<double>(k + 1);
      const double x = n.position.x;
      const double y = n.position.y;
      const double w = n.size.x;
      const double h = n.size.y;
      KVector first;
      KVector second;
      switch (dir) {
        case Direction::RIGHT:
          first = {x + w, y + f * h};
          second = {n.level_end + s, y + f * h};
          break;
        case Direction::LEFT:
          first = {x, y + f * h};
          // The second point lies at the band's start or s before the node, whichever is smaller.
          // With the band starting at 100 and s 10, a node at 105 gives 95 and one at 130 gives
          // 100.
          second = {mrtree_detail::min_ignoring_nan(n.level_start, x - s), y + f * h};
          break;
        case Direction::UP:
          first = {x + f * w, y};
          second = {x + f * w, mrtree_detail::min_ignoring_nan(y - s, n.level_start)};
          break;
        default:
          first = {x + f * w, y + h};
          second = {x + f * w, n.level_end + s};
          break;
      }
      edge.bend_points.insert(edge.bend_points.begin(), {first, second});
    }
  }
}

// The nodes of each level along it, the mean centre and the outer bounds
// of the drawing: fixed while the edges pass the levels, so measured once.
struct TreeLevelMeasure {
  std::vector<std::vector<TreeNodeIndex>> level_nodes;
  double mean = 0.0;
  double outer_high = -std::numeric_limits<double>::infinity();
  double outer_low = std::numeric_limits<double>::infinity();
  // Taken from the stored graph bounds, unlike the outer values, which are measured from the nodes
  // here.
  double low_bound = 0.0;
  double high_bound = 0.0;
};

TreeLevelMeasure measure_tree_levels(const TreeArena& arena, const TreeGraph& graph, RouteAxes axes,
                                     std::int32_t max_level) {
  TreeLevelMeasure measure;
  measure.level_nodes.resize(static_cast<std::size_t>(max_level) + 1);
  std::vector<double> centres;
  centres.reserve(graph.nodes.size());
  for (const TreeNodeIndex index : graph.nodes) {
    const TreeNode& node = arena.node(index);
    const std::int32_t level = tree_level(node);
    // A node with a negative level joins no level list, but it still counts in the mean and the
    // outer values.
    if (level >= 0) measure.level_nodes[static_cast<std::size_t>(level)].push_back(index);
    centres.push_back(axes.main(node) + axes.extent(node) / 2.0);
    measure.outer_high = mrtree_detail::max_keep(measure.outer_high, axes.main(node) + axes.extent(node));
    measure.outer_low = mrtree_detail::min_keep(measure.outer_low, axes.main(node));
  }
  for (auto& nodes : measure.level_nodes) {
    // pass_skipped_levels searches these lists by bisection and takes neighbours by index, so they
    // have to be sorted.
    std::stable_sort(nodes.begin(), nodes.end(), [&](TreeNodeIndex a, TreeNodeIndex b) {
      return mrtree_detail::total_less(axes.main(arena.node(a)), axes.main(arena.node(b)));
    });
  }
  // Needs at least one node; pass_levels throws on an empty graph before calling this.
  measure.mean = compensated_sum(centres) / static_cast<double>(graph.nodes.size());
  measure.low_bound = axes.main(graph.bounds_upper_left);
  measure.high_bound = axes.main(graph.bounds_lower_right);
  return measure;
}

// The routes of the edges passing levels: the gaps between a level's
// nodes that edges pass, with the counts of edges routed around the near
// and far side of the drawing and of back edges per level.
struct LevelPassing {
  TreeLevelMeasure measure;
  // Running counts of back edges by the source's level, and below by the target's. In the default
  // direction they give each such edge its own line beside the level.
  std::vector<std::int32_t> up_from;
  std::vector<std::int32_t> up_into;
  std::uint32_t near_count = 0;
  std::uint32_t far_count = 0;
  std::vector<GapRoute> gaps;
  // Maps a gap's number and level to its place in `gaps`. An index stays valid when that vector
  // grows, where a pointer would not.
  std::map<std::pair<std::size_t, std::int32_t>, std::size_t> gap_of;
};

// An edge skipping levels passes each level with nodes through the gap its
// straight line crosses.
void pass_skipped_levels(SpecialEdgeRouting& run, LevelPassing& passing, TreeEdgeIndex index) {
  const RouteAxes axes = run.axes;
  TreeArena& arena = run.arena;
  TreeEdge& edge = arena.edge(index);
  const TreeNode& from = arena.node(edge.source);
  const TreeNode& to = arena.node(edge.target);
  const std::int32_t a = tree_level(from);
  const std::int32_t b = tree_level(to);
  const std::int64_t span = static_cast<std::int64_t>(b) - a;
  for (std::int32_t v = a + 1; v < b; ++v) {
    const std::vector<TreeNodeIndex>& nodes = passing.measure.level_nodes[static_cast<std::size_t>(v)];
    // A level without nodes has no gap to pass.
    if (nodes.empty()) continue;
    // The share of the way from source to target level. An edge from level 1 to level 4 passes
    // levels 2 and 3 at one third and two thirds; between main coordinates 0 and 90 it crosses
    // them at 30 and 60.
    const double r = static_cast<double>(v - a) / static_cast<double>(span);
    const double cross = r * axes.main(to) + (1.0 - r) * axes.main(from);
    const auto above = std::partition_point(nodes.begin(), nodes.end(), [&](TreeNodeIndex node) {
      return !(axes.main(arena.node(node)) > cross);
    });
    // The number of nodes that do not start beyond the crossing. With starts at 0, 40 and 80 and a
    // crossing at 60 this is 2, so the edge passes between the second and the third node.
    const auto g = static_cast<std::size_t>(above - nodes.begin());
    const double prev = edge.bend_points.empty() ? axes.main(from) : axes.main(edge.bend_points.back());
    const TreeNode& first = arena.node(nodes.front());
    const TreeNode& last = arena.node(nodes.back());
    // No bend is needed where the edge is already past the last node and its target lies there
    // too: the last node ends at 200, the previous point is at 220 and the target at 250.
    const bool beyond_last = axes.main(to) > axes.end(last) && g + 1 >= nodes.size() && prev > axes.end(last);
    const bool before_first = g == 0 && axes.end(first) > prev && axes.end(first) > axes.main(to);
    if (beyond_last || before_first) continue;
    // Two placeholders reserve the places that the gap refers to by the index p.
    edge.bend_points.push_back({});
    edge.bend_points.push_back({});
    const std::size_t p = edge.bend_points.size() - 2;
    const auto key = std::make_pair(g, v);
    auto found = passing.gap_of.find(key);
    if (found == passing.gap_of.end()) {
      GapRoute route;
      if (g > 0) route.left = nodes[g - 1];
      if (g < nodes.size()) route.right = nodes[g];
      route.spacing = run.s;
      route.direction = run.dir;
      route.passes_before = !route.left;
      route.passes_after = !route.right;
      found = passing.gap_of.emplace(key, passing.gaps.size()).first;
      passing.gaps.push_back(std::move(route));
    }
    // The edge joins its gap in the order of the targets; only its own
    // points are needed now (the next level reads them), the others'
    // are rewritten once all edges are in.
    GapRoute& route = passing.gaps[found->second];
    const double target_key = axes.main(to);
    // An edge with an equal target coordinate goes behind those already in the gap.
    const auto place = std::upper_bound(route.items.begin(), route.items.end(), target_key,
                                        [&](double key_value, const std::pair<TreeEdgeIndex, std::size_t>& item) {
                                          return mrtree_detail::total_less(
                                              key_value, axes.main(arena.node(arena.edge(item.first).target)));
                                        });
    const auto at = static_cast<std::size_t>(place - route.items.begin());
    route.items.insert(place, {index, p});
    const auto [p0, p1] = route.points_of(arena, at, route.items.size());
    edge.bend_points[p] = p0;
    edge.bend_points[p + 1] = p1;
    // An edge outside the drawing's border takes up a track there, so back edges routed afterwards
    // on this side start one spacing further out.
    if (route.passes_before && passing.measure.low_bound >= axes.main(arena.node(*route.right))) {
      ++passing.near_count;
    }
    if (route.passes_after && passing.measure.high_bound <= axes.end(arena.node(*route.left))) {
      ++passing.far_count;
    }
  }
}

// An edge back to an earlier level runs around the near or far side of the
// drawing, whichever its source lies on.
void route_back_edge(SpecialEdgeRouting& run, LevelPassing& passing, TreeEdgeIndex index) {
  const RouteAxes axes = run.axes;
  const double s = run.s;
  const double tau = run.tau;
  TreeEdge& edge = run.arena.edge(index);
  const TreeNode& from = run.arena.node(edge.source);
  const TreeNode& to = run.arena.node(edge.target);
  const std::int32_t a = tree_level(from);
  const std::int32_t b = tree_level(to);
  // Counting before use makes the first back edge 1, so it already keeps one spacing.
  const std::int32_t cf = ++passing.up_from[static_cast<std::size_t>(a)];
  const std::int32_t ct = ++passing.up_into[static_cast<std::size_t>(b)];
  double t = 0.0;
  // A source centred exactly on the mean goes to the near side.
  if (axes.main(from) + axes.extent(from) / 2.0 > passing.measure.mean) {
    ++passing.far_count;
    // With an outer bound of 300, s 10 and one edge already on this side, the new track lies at
    // 320.
    t = passing.measure.outer_high + static_cast<double>(passing.far_count) * s;
  } else {
    ++passing.near_count;
    t = passing.measure.outer_low - static_cast<double>(passing.near_count) * s;
  }
  const double sx = from.position.x;
  const double sy = from.position.y;
  const double sw = from.size.x;
  const double sh = from.size.y;
  const double tx = to.position.x;
  const double ty = to.position.y;
  const double tw = to.size.x;
  const double th = to.size.y;
  std::vector<KVector>& points = edge.bend_points;
  // The track t is a y coordinate for RIGHT and LEFT and an x coordinate otherwise. The points
  // follow those added by leave_sources, and enter_targets appends the final ones.
  switch (run.dir) {
    case Direction::RIGHT:
      points.insert(points.end(), {{from.level_end + s, sy + sh / 2.0},
                                   {sx + sw + s, t},
                                   {tx - s - tau, t},
                                   {tx - s - tau, ty + th / 2.0},
                                   {tx, ty + th / 2.0}});
      break;
    case Direction::LEFT:
      points.insert(points.end(), {{from.level_start - s, t},
                                   {tx + tw + s + tau, t},
                                   {tx + tw + s + tau, ty + th / 2.0},
                                   {tx + tw, ty + th / 2.0}});
      break;
    case Direction::UP:
      points.insert(points.end(), {{t, from.level_start - s},
                                   {t, ty + th + s + tau},
                                   {tx + tw / 2.0, ty + th + s + tau},
                                   {tx + tw / 2.0, ty + th + s}});
      break;
    default: {
      // Each back edge from this level turns on its own line: with the band ending at 100 and s
      // 10, the third turns at 130.
      const double out = from.level_end + cf * s;
      // The point that leave_sources put s behind the band moves to that line, so the edge turns
      // onto it without a slant.
      if (!points.empty()) points.back().y = out;
      points.insert(points.end(), {{t, out}, {t, ty - ct * s - tau}});
      break;
    }
  }
}

// The levels an edge skips, edges within a level and edges back to an
// earlier level.
void SpecialEdgeRouting::pass_levels() {
  if (graph.nodes.empty()) throw InternalError("avoidOverlapSpecialEdges: empty graph");
  std::int32_t max_level = 0;
  for (const TreeNodeIndex index : graph.nodes) max_level = std::max(max_level, tree_level(arena.node(index)));
  LevelPassing passing;
  passing.up_from.assign(static_cast<std::size_t>(max_level) + 1, 0);
  passing.up_into.assign(static_cast<std::size_t>(max_level) + 1, 0);
  passing.measure = measure_tree_levels(arena, graph, axes, max_level);

  std::unordered_set<TreeEdgeIndex> met;
  met.reserve(graph.edges.size());
  for (const TreeEdgeIndex index : graph.edges) {
    // An edge may be listed twice, and a second visit would add its points again.
    if (!met.insert(index).second) continue;
    // A parallel edge gets no route of its own here: it is drawn straight.
    if (!lists.kept.contains(index)) continue;
    const TreeEdge& edge = arena.edge(index);
    const std::int64_t span =
        static_cast<std::int64_t>(tree_level(arena.node(edge.target))) - tree_level(arena.node(edge.source));
    // A span of 1 has no level in between, so the points at its source and target are enough.
    if (span >= 2) {
      pass_skipped_levels(*this, passing, index);
    } else if (span == 0) {
      route_middle_to_middle(arena, index);
    } else if (span < 0) {
      route_back_edge(*this, passing, index);
    }
  }
  // Waits until the edges are in their gaps, as the final indices and counts are known only now.
  for (GapRoute& route : passing.gaps) route.update_points(arena);
}

// Every special edge enters its target across its level band.
void SpecialEdgeRouting::enter_targets() {
  const double half = tau * 0.5;
  const double q = tau / 5.3;
  for (std::size_t slot = 0; slot < graph.nodes.size(); ++slot) {
    const TreeNode& n = arena.node(graph.nodes[slot]);
    if (is_super_root(n)) continue;
    const std::vector<TreeEdgeIndex> edges = border_order(slot, false);
    const std::size_t k = edges.size();
    const double x = n.position.x;
    const double y = n.position.y;
    const double w = n.size.x;
    const double h = n.size.y;
    const double low = n.level_start;
    const double high = n.level_end;
    const double cx = x + w / 2.0;
    const double cy = y + h / 2.0;
    for (std::size_t j = 1; j <= k; ++j) {
      TreeEdge& edge = arena.edge(edges[j - 1]);
      const double f = k == 1 ? 0.5 : static_cast<double>(j) / static_cast<double>(k + 1);
      const bool has_bend = !edge.bend_points.empty();
      // Without a bend point the edge comes from its source.
      const KVector last = has_bend ? edge.bend_points.back() : arena.node(edge.source).position;
      const double lx = last.x;
      const double ly = last.y;
      const bool along_x = dir == Direction::RIGHT || dir == Direction::LEFT;
      // Compares the offset along the level with a fortieth of the distance across it, so the
      // limit of 50 means an offset above 1.25 times the distance. An offset of 130 over 100 gives
      // 52 and is steep, 120 gives 48 and is not. A zero distance gives infinity, or not a number
      // if the offset is zero too, which is not steep.
      const double ratio = along_x ? std::abs(ly - cy) / (std::abs(lx - cx) / 40.0)
                                   : std::abs(lx - cx) / (std::abs(ly - cy) / 40.0);
      const bool steep = has_bend && tau > 0.0 && ratio > 50.0;
      // The kink lies on the side the edge comes from.
      const double kink = (along_x ? ly < cy : lx < cx) ? -half : half;
      std::vector<KVector>& points = edge.bend_points;
      switch (dir) {
        case Direction::RIGHT:
          // The node stands back from the start of its band by more than tau, so the edge first
          // bends in front of the band and then runs straight to the node. With low 100, tau 10
          // and x 130, 120 is beyond 100 and the bend goes to 100 - s.
          if (x - tau > low) {
            points.push_back({low - s, y + f * h});
          } else if (steep) {
            points.push_back({x - q, (y + f * h) + kink});
          }
          points.push_back({x, y + f * h});
          break;
        // LEFT and UP mirror this: the edge arrives from the high end of the band and meets the
        // far border of the node.
        case Direction::LEFT:
          if (high > tau + x + w) {
            points.push_back({high + s, y + f * h});
          } else if (steep) {
            points.push_back({x + w + q, (y + f * h) + kink});
          }
          points.push_back({x + w, y + f * h});
          break;
        case Direction::UP:
          if (high > tau + y + h) {
            points.push_back({x + f * w, high + s});
          } else if (steep) {
            points.push_back({(x + f * w) + kink, y + h + q});
          }
          points.push_back({x + f * w, y + h});
          break;
        default: {
          const double d = projected(edge);
          // An edge running back first moves along the level at the height of its last point until
          // it is above its entry, then drops straight onto the border.
          if (d <= 0.0) {
            points.push_back({x + f * w, ly});
          } else if (y - tau > low) {
            points.push_back({x + f * w, low - s});
          } else if (steep) {
            points.push_back({(x + f * w) + kink, y - q});
          }
          points.push_back({x + f * w, y});
          break;
        }
      }
    }
  }
}

void SpecialEdgeRouting::close_missing_source_ends() {
  for (const TreeEdgeIndex index : source_end_missing) {
    TreeEdge& edge = arena.edge(index);
    // With fewer than two points the edge is left to TreeEdgeRouter::process, which draws it
    // straight.
    if (edge.bend_points.size() < 2) continue;
    const TreeNode& source = arena.node(edge.source);
    // The start aims at the first bend point, which is why this step runs after the others have
    // added theirs.
    const KVector start = clip_towards(centre_of(source), edge.bend_points.front(),
                                       {source.size.x * 0.5, source.size.y * 0.5});
    edge.bend_points.insert(edge.bend_points.begin(), start);
  }
}

}  // namespace

void avoid_overlap_special_edges(TreeArena& arena, TreeGraph& graph) {
  namespace op = option_property;
  const double s = graph.properties.get_opt(op::spacing_edge_node_mrtree).value_or(0.0);
  const double tau = graph.properties.get_opt(op::mrtree_edge_end_texture_length).value_or(0.0);
  const Direction dir = graph.properties.get(op::direction);
  if (!tree_root(arena, graph)) throw InternalError("TreeUtil.getRoot: no root in graph");
  SpecialEdgeRouting run{arena, graph, s, tau, dir, axes_of(dir), mrtree_detail::direction_vector(dir),
                         special_edge_lists(arena, graph), {}};
  // Source points are inserted at the front, level and target points at the back. pass_levels
  // reads the last source point and enter_targets the last point of a level, so neither can run
  // earlier.
  run.leave_sources();
  run.pass_levels();
  run.enter_targets();
  run.close_missing_source_ends();
}

void TreeEdgeRouter::process(TreeArena& arena, TreeGraph& graph) {
  switch (graph.properties.get(option_property::mrtree_edge_routing_mode)) {
    case EdgeRoutingMode::AVOID_OVERLAP:
      avoid_overlap_special_edges(arena, graph);
      for (const TreeEdgeIndex edge : graph.edges) {
        // A straight edge has at least two points afterwards, so a repeated entry in the list is
        // skipped.
        if (arena.edge(edge).bend_points.size() <= 1) route_middle_to_middle(arena, edge);
      }
      return;
    case EdgeRoutingMode::MIDDLE_TO_MIDDLE: {
      std::unordered_set<TreeEdgeIndex> routed;
      routed.reserve(graph.edges.size());
      for (const TreeEdgeIndex edge : graph.edges) {
        // The set takes the place of a size check here, because existing bend points are kept and
        // do not show whether the ends were added.
        if (routed.insert(edge).second) route_middle_to_middle(arena, edge);
      }
      return;
    }
    // Bend points stay as they are in this mode.
    case EdgeRoutingMode::NONE: return;
  }
}

}  // namespace velmar::lyrix
