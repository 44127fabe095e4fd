#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "radial_support.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

bool radial_nodes_overlap(double spacing, const DlkGraph& graph, NodeId a, NodeId b) {
  const DlkNode& first = graph.node(a);
  const DlkNode& second = graph.node(b);
  const double a_left = first.x - spacing / 2.0;
  const double a_top = first.y - spacing / 2.0;
  const double a_right = a_left + (first.width + spacing);
  const double a_bottom = a_top + (first.height + spacing);
  const double b_left = second.x - spacing / 2.0;
  const double b_top = second.y - spacing / 2.0;
  const double b_right = b_left + (second.width + spacing);
  const double b_bottom = b_top + (second.height + spacing);
  return a_left < b_right && b_left < a_right && a_top < b_bottom && b_top < a_bottom && a_left != b_left &&
         a_top != b_top;
}

void move_radially(double step, NodeId root, DlkGraph& graph, const std::vector<NodeId>& nodes, bool inward) {
  const KVector from = radial_detail::centre(graph.node(root));
  for (const NodeId id : nodes) {
    DlkNode& node = graph.node(id);
    const KVector centre = radial_detail::centre(node);
    const KVector d{centre.x - from.x, centre.y - from.y};
    const double length = radial_detail::length(d);
    // On the root's centre there is no direction to move in.
    if (length == 0.0) continue;
    const double sign = inward ? -1.0 : 1.0;
    radial_detail::set_centre(node, {centre.x + sign * ((step * d.x) / length),
                                     centre.y + sign * ((step * d.y) / length)});
  }
}

namespace {

// Moves beyond which two consecutive nodes of a level no longer count as
// something moving outward can separate: they lie on one ray from the
// root's centre, or so nearly on one that they would part only this far
// out (a drawing of millions of units).
constexpr double kOutwardMoveLimit = 1.0e6;

// Whether moving both nodes outward step by step can part them within the
// limit. Two points on rays an angle apart, both at least r from the
// centre, lie at least r sin(angle) apart (r for angles of a right angle
// and more); at the distance of the grown boxes' half diagonals summed
// they no longer overlap.
bool parts_moving_outward(double spacing, const DlkGraph& graph, KVector from, NodeId a, NodeId b) {
  const DlkNode& first = graph.node(a);
  const DlkNode& second = graph.node(b);
  const KVector ca = radial_detail::centre(first);
  const KVector cb = radial_detail::centre(second);
  const KVector da{ca.x - from.x, ca.y - from.y};
  const KVector db{cb.x - from.x, cb.y - from.y};
  const double la = radial_detail::length(da);
  const double lb = radial_detail::length(db);
  // A node on the root's centre stays; the other moves away from it.
  if (la == 0.0 || lb == 0.0) return la != 0.0 || lb != 0.0;
  const double dot = da.x * db.x + da.y * db.y;
  const double cross = std::abs(da.x * db.y - da.y * db.x);
  const double sine = dot <= 0.0 ? 1.0 : cross / (la * lb);
  const double apart = std::hypot((first.width + second.width) / 2.0 + spacing,
                                  (first.height + second.height) / 2.0 + spacing);
  const double needed = apart / sine - (la < lb ? la : lb);
  return needed <= kOutwardMoveLimit;
}

// The open range of outward moves k (each node's centre k units further
// along its ray) over which the grown boxes of a and b overlap, as the
// centres move in straight lines: on each axis the centres' distance
// p + k q stays below the half sizes summed, m, over one open range of k.
// Empty when lo >= hi.
std::pair<double, double> overlapping_moves(double spacing, const DlkGraph& graph, KVector from, NodeId a,
                                            NodeId b) {
  const DlkNode& first = graph.node(a);
  const DlkNode& second = graph.node(b);
  const KVector ca = radial_detail::centre(first);
  const KVector cb = radial_detail::centre(second);
  const auto unit = [&](KVector c) {
    const KVector d{c.x - from.x, c.y - from.y};
    const double l = radial_detail::length(d);
    return l == 0.0 ? KVector{0.0, 0.0} : KVector{d.x / l, d.y / l};
  };
  const KVector ua = unit(ca);
  const KVector ub = unit(cb);
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  const auto axis = [&](double p, double q, double m) {
    if (q == 0.0) {
      if (!(std::abs(p) < m)) hi = lo;
      return;
    }
    double from_k = (-m - p) / q;
    double to_k = (m - p) / q;
    if (from_k > to_k) std::swap(from_k, to_k);
    lo = std::max(lo, from_k);
    hi = std::min(hi, to_k);
  };
  axis(ca.x - cb.x, ua.x - ub.x, (first.width + second.width) / 2.0 + spacing);
  axis(ca.y - cb.y, ua.y - ub.y, (first.height + second.height) / 2.0 + spacing);
  if (!(lo < hi)) return {0.0, 0.0};
  return {lo, hi};
}

// The fewest whole outward moves of the level after which none of the
// pairs overlaps, as moving one unit at a time until none does would find
// (up to rounding, which the caller's check settles): the smallest whole k
// from 0 outside every pair's overlapping range.
double outward_moves(double spacing, const DlkGraph& graph, KVector from, const std::vector<NodeId>& level,
                     const std::vector<std::size_t>& pairs) {
  std::vector<std::pair<double, double>> ranges;
  ranges.reserve(pairs.size());
  for (const std::size_t i : pairs) {
    const auto range = overlapping_moves(spacing, graph, from, level[i], level[(i + 1) % level.size()]);
    if (range.first < range.second && range.second > 0.0) ranges.push_back(range);
  }
  std::sort(ranges.begin(), ranges.end());
  double k = 0.0;
  for (const auto& [lo, hi] : ranges) {
    if (!(lo < k)) break;
    if (hi > k) k = std::ceil(hi);
    if (k > 2.0 * kOutwardMoveLimit) return 2.0 * kOutwardMoveLimit;
  }
  return k;
}

}  // namespace

void remove_radial_overlaps(DlkGraph& graph, NodeId container, const RadialTree& tree) {
  namespace op = option_property;
  const PropertyMap& options = graph.node(container).properties;
  std::optional<RadialSorter> sorter = make_radial_sorter(options.get(op::radial_sorter));
  const double spacing = options.get_opt(op::spacing_node_node_radial).value_or(0.0);
  const double step = 1.0;
  const NodeId root = tree.root();
  const KVector from = radial_detail::centre(graph.node(root));

  std::vector<NodeId> level = tree.successors(root);
  for (std::size_t round = 0; !level.empty() && round <= tree.size(); ++round) {
    const DlkNode& first = graph.node(level.front());
    const KVector remembered{first.x, first.y};
    if (level.size() > 1) {
      // The consecutive pairs (the last with the first) that moving can
      // part, and of those the one seen overlapping last, tried first.
      std::vector<std::size_t> pairs;
      for (std::size_t i = 0; i < level.size(); ++i) {
        if (parts_moving_outward(spacing, graph, from, level[i], level[(i + 1) % level.size()])) pairs.push_back(i);
      }
      std::size_t witness = 0;
      auto overlapping = [&]() {
        if (pairs.empty()) return false;
        const std::size_t i = pairs[witness];
        if (radial_nodes_overlap(spacing, graph, level[i], level[(i + 1) % level.size()])) return true;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          const std::size_t j = pairs[k];
          if (radial_nodes_overlap(spacing, graph, level[j], level[(j + 1) % level.size()])) {
            witness = k;
            return true;
          }
        }
        return false;
      };
      // The moves are counted from the boxes' straight paths and made at
      // once; rounding may leave a pair overlapping, which single steps
      // then part as before.
      double moves = 0.0;
      if (overlapping()) {
        moves = outward_moves(spacing, graph, from, level, pairs);
        if (moves > 0.0) move_radially(moves * step, root, graph, level, false);
      }
      for (; moves <= 2.0 * kOutwardMoveLimit && overlapping(); moves += 1.0) {
        move_radially(step, root, graph, level, false);
      }
    }
    const DlkNode& moved = graph.node(level.front());
    const double distance = radial_detail::length({moved.x - remembered.x, moved.y - remembered.y});
    std::vector<NodeId> next = tree.successors_of_all(level);
    move_radially(distance, root, graph, next, false);
    if (sorter) sorter->sort(graph, tree, next);
    level = std::move(next);
  }
}

void separate_radial_levels(DlkGraph& graph, const RadialTree& tree) {
  const NodeId root = tree.root();
  const KVector from = radial_detail::centre(graph.node(root));
  const auto offset = [&](NodeId node) {
    const KVector c = radial_detail::centre(graph.node(node));
    return KVector{c.x - from.x, c.y - from.y};
  };
  // Moves the node's centre along its ray to the distance.
  const auto place_at = [&](NodeId node, double distance) {
    const KVector d = offset(node);
    const double length = radial_detail::length(d);
    if (length == 0.0 || !(distance > length)) return;
    const double scale = distance / length;
    radial_detail::set_centre(graph.node(node), {from.x + d.x * scale, from.y + d.y * scale});
  };
  const double radius = graph.node(tree.container()).properties.get(option_property::radial_radius);
  const double step = std::isfinite(radius) && radius > 0.0 ? radius : 0.0;
  std::vector<NodeId> level = tree.successors(root);
  // How far the levels above were moved out; each level below follows.
  double carried = 0.0;
  double previous_reach = 0.0;
  for (std::size_t depth = 1; !level.empty() && depth <= tree.size(); ++depth) {
    double reach = depth == 1 ? previous_reach : previous_reach + step;
    for (const NodeId node : level) {
      const double distance = radial_detail::length(offset(node)) + carried;
      reach = std::max(reach, distance);
      const std::optional<NodeId> parent = tree.parent(node);
      if (!parent || *parent == root) continue;
      // The edge from the parent stays outside the parent's circle when
      // the node lies at least the parent's distance over the cosine of
      // the angle between them.
      const KVector p = offset(*parent);
      const KVector c = offset(node);
      const double pl = radial_detail::length(p);
      const double cl = radial_detail::length(c);
      if (pl == 0.0 || cl == 0.0) continue;
      const double cosine = (p.x * c.x + p.y * c.y) / (pl * cl);
      if (cosine > 0.0) reach = std::max(reach, pl / cosine * (1.0 + 1e-12));
    }
    double moved = 0.0;
    for (const NodeId node : level) {
      const double distance = radial_detail::length(offset(node));
      const double target = std::isfinite(reach) ? reach : distance + carried;
      moved = std::max(moved, target - distance - carried);
      place_at(node, target);
    }
    carried += std::max(0.0, moved);
    previous_reach = reach;
    level = tree.successors_of_all(level);
  }
}

}  // namespace velmar::lyrix
