/*
 * Pulls the nodes of a placed tree together along the layout direction. compact_tree measures the
 * level bands first, then sweeps across the layout direction to record which nodes lie directly in
 * front of others. It then sorts the nodes along the direction and places them one by one behind
 * their parent or a recorded dependency, so later steps read positions that earlier ones have
 * changed. In the overlap-avoiding mode a node may also be moved to the band of another level.
 */
#include <map>

#include "tree_support.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

struct SweepEvent {
  KVector point;
  TreeNodeIndex node;
  bool start;
};

// The dependency a node is placed behind: with several, the one reaching
// furthest along the layout direction (the earlier one on a tie).
std::optional<TreeNodeIndex> chosen_dependency(const TreeArena& arena, const TreeNode& node, Direction direction) {
  const std::vector<TreeNodeIndex>& dependencies = node.compaction_dependencies;
  if (dependencies.empty()) return std::nullopt;
  // A lone dependency is returned before the direction is looked at; with several, an undefined
  // direction gives none.
  if (dependencies.size() == 1) return dependencies.front();
  auto reach = [&](TreeNodeIndex index) {
    const TreeNode& q = arena.node(index);
    switch (direction) {
      case Direction::RIGHT: return q.position.x + q.size.x;
      case Direction::LEFT: return q.position.x;
      case Direction::DOWN: return q.position.y + q.size.y;
      default: return q.position.y;
    }
  };
  if (direction == Direction::UNDEFINED) return std::nullopt;
  const bool largest = direction == Direction::RIGHT || direction == Direction::DOWN;
  TreeNodeIndex best = dependencies.front();
  double best_reach = reach(best);
  for (std::size_t i = 1; i < dependencies.size(); ++i) {
    const double candidate = reach(dependencies[i]);
    // The strict comparison keeps the earlier node on a tie: for RIGHT with far ends 40, 55 and 55
    // the second one wins.
    if (largest ? candidate > best_reach : candidate < best_reach) {
      best = dependencies[i];
      best_reach = candidate;
    }
  }
  return best;
}

// The new span [G, H] of the node along the layout direction.
std::pair<double, double> compacted_span(const TreeNode& v, const TreeNode* q, const TreeNode* parent,
                                         Direction direction, double s) {
  if (parent == nullptr || direction == Direction::UNDEFINED) return {0.0, 0.0};
  // Along x for RIGHT and LEFT, along y for DOWN and UP.
  const bool along_x = direction == Direction::RIGHT || direction == Direction::LEFT;
  const auto start = [along_x](const TreeNode& n) { return along_x ? n.position.x : n.position.y; };
  const auto extent = [along_x](const TreeNode& n) { return along_x ? n.size.x : n.size.y; };
  double g = 0.0;
  if (direction == Direction::RIGHT || direction == Direction::DOWN) {
    if (q == nullptr) {
      g = start(*parent) + extent(*parent) + s;
    } else {
      // The parent decides when its start lies beyond the dependency's end. With s 10 and a parent
      // from 100 to 130, a dependency ending at 90 gives 140, and one ending at 150 gives 160.
      g = start(*parent) + s > start(*q) + extent(*q) + s ? start(*parent) + extent(*parent) + s
                                                          : start(*q) + extent(*q) + s;
    }
  } else {
    // The span starts at its lower end, so the node's own extent is taken off too. With s 10,
    // extent 30, a parent at 200 and a dependency at 150, the candidates are 160 and 110, and the
    // span becomes 110 to 140.
    g = q == nullptr ? start(*parent) - s - extent(v)
                     : mrtree_detail::min_ignoring_nan(start(*parent) - s - extent(v), start(*q) - s - extent(v));
  }
  return {g, g + extent(v)};
}

}  // namespace

void compact_tree(TreeArena& arena, TreeGraph& graph) {
  namespace op = option_property;
  using mrtree_detail::total_key;
  if (!graph.properties.get(op::mrtree_compaction)) return;
  const Direction direction = graph.properties.get(op::direction);
  const double s = graph.properties.get_opt(op::spacing_node_node_mrtree).value_or(0.0);
  const bool vertical = !mrtree_detail::is_horizontal(direction);

  // The band of every tree level along the layout direction.
  const std::vector<std::pair<double, double>> levels = level_bands(arena, graph, !vertical);

  // The sweep across the layout direction: which earlier node lies right in
  // front of each node.
  const double quarter = s / 4.0;
  std::vector<SweepEvent> events;
  events.reserve(2 * graph.nodes.size());
  for (const TreeNodeIndex index : graph.nodes) {
    const TreeNode& node = arena.node(index);
    if (is_super_root(node)) continue;
    events.push_back(SweepEvent{{node.position.x - quarter, node.position.y - quarter}, index, true});
  }
  // Fixed before the end events are appended, because the loop reads from the vector it extends.
  const std::size_t starts = events.size();
  for (std::size_t i = 0; i < starts; ++i) {
    const TreeNode& node = arena.node(events[i].node);
    events.push_back(SweepEvent{{node.position.x + node.size.x + quarter, node.position.y + node.size.y + quarter},
                                events[i].node, false});
  }
  // Starts were appended before ends and the sort is stable, so at equal coordinates starts come
  // first. With s 20, a node ending at 30 and one starting at 40 both give an event at 35, and
  // they still see each other.
  std::stable_sort(events.begin(), events.end(), [&](const SweepEvent& a, const SweepEvent& b) {
    return mrtree_detail::total_less(vertical ? a.point.x : a.point.y, vertical ? b.point.x : b.point.y);
  });

  const KVector along = mrtree_detail::direction_vector(direction);
  auto key_of = [&](TreeNodeIndex index) {
    const TreeNode& node = arena.node(index);
    return node.position.x * along.x + node.position.y * along.y;
  };
  // The candidates are indexed by slot, so the slots must match the order of graph.nodes during
  // the whole sweep.
  mrtree_detail::assign_slots(arena, graph.nodes);
  std::vector<std::optional<TreeNodeIndex>> candidate(graph.nodes.size());
  auto candidate_of = [&](TreeNodeIndex index) -> std::optional<TreeNodeIndex>& {
    return candidate[*mrtree_detail::slot_in(arena, graph.nodes, index)];
  };
  // The status: at most one entry per key, ordered by key.
  std::map<std::int64_t, TreeNodeIndex> status;
  for (const SweepEvent& event : events) {
    const TreeNodeIndex v = event.node;
    const std::int64_t key = total_key(key_of(v));
    if (event.start) {
      auto at = status.lower_bound(key);
      // A node whose key is already present does not replace the entry, but it still takes part in
      // the candidate updates below.
      if (at == status.end() || at->first != key) at = status.emplace_hint(at, key, v);
      if (at != status.begin()) candidate_of(v) = std::prev(at)->second;
      // The new node now stands in front of the next one and replaces its former candidate. If A
      // has key 0, B 100 and C starts at 50, the candidate of B changes from A to C.
      if (const auto after = std::next(at); after != status.end()) candidate_of(after->second) = v;
    } else {
      const auto at = status.lower_bound(key);
      if (at != status.begin()) {
        const TreeNodeIndex before = std::prev(at)->second;
        // A dependency is recorded when one of the pair ends while they are still neighbours and
        // the candidate still names the front node. It points to a strictly smaller key.
        if (candidate_of(v) == before) arena.node(v).compaction_dependencies.push_back(before);
      }
      if (at != status.end()) {
        if (const auto after = std::next(at); after != status.end() && candidate_of(after->second) == v) {
          arena.node(after->second).compaction_dependencies.push_back(v);
        }
        // A node with the same key may have removed the shared entry already; then this iterator
        // stands on a larger key that must stay.
        if (at->first == key) status.erase(at);
      }
    }
  }

  // Dependencies have smaller keys than the nodes behind them, so they are placed before they are
  // read. The sort is finished before a position changes.
  std::stable_sort(graph.nodes.begin(), graph.nodes.end(), [&](TreeNodeIndex a, TreeNodeIndex b) {
    return total_key(key_of(a)) < total_key(key_of(b));
  });
  // The sort changed the order, and the parent lookup below reads the slots.
  mrtree_detail::assign_slots(arena, graph.nodes);

  const bool avoid_overlap = graph.properties.get(op::mrtree_edge_routing_mode) == EdgeRoutingMode::AVOID_OVERLAP;
  for (const TreeNodeIndex index : graph.nodes) {
    if (arena.node(index).is_root) continue;
    const std::optional<TreeNodeIndex> q = chosen_dependency(arena, arena.node(index), direction);
    const std::optional<TreeNodeIndex> parent =
        mrtree_detail::lowest_parent(arena, index, direction, [&](TreeNodeIndex node) -> std::optional<std::size_t> {
          const std::optional<std::uint32_t> slot = mrtree_detail::slot_in(arena, graph.nodes, node);
          if (!slot) return std::nullopt;
          return static_cast<std::size_t>(*slot);
        });
    if (q && !parent) throw InternalError("compaction: dependent node without parent");
    TreeNode& v = arena.node(index);
    const auto [g, h] = compacted_span(v, q ? &arena.node(*q) : nullptr, parent ? &arena.node(*parent) : nullptr,
                                       direction, s);
    double& main = vertical ? v.position.y : v.position.x;
    if (!avoid_overlap) {
      main = g;
      continue;
    }
    std::optional<std::size_t> fitting;
    // The bands were measured before compaction. A span that fits wholly inside one keeps its
    // compacted place.
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (g >= levels[i].first && levels[i].second >= h) {
        fitting = i;
        break;
      }
    }
    if (fitting) {
      main = g;
    } else if (levels.size() >= 2) {
      const bool backwards = direction == Direction::LEFT || direction == Direction::UP;
      // Otherwise the node goes to the start of the next band, never to band 0. Going forwards
      // with bands 0 to 30 and 50 to 80, a span from 35 to 55 moves to 50.
      for (std::size_t i = 1; i < levels.size(); ++i) {
        if (backwards ? g >= levels[i].first : levels[i].first >= g) {
          fitting = i;
          break;
        }
      }
      if (fitting) main = levels[*fitting].first;
    }
    // Without a band the node keeps its old position and level.
    if (!fitting) continue;
    // The first level with the very same band.
    std::size_t same = 0;
    // This stops at the fitting level at the latest, since that band equals itself.
    while (total_key(levels[same].first) != total_key(levels[*fitting].first) ||
           total_key(levels[same].second) != total_key(levels[*fitting].second)) {
      ++same;
    }
    if (same > 0 && tree_level(v) != static_cast<std::int32_t>(same)) {
      // The edge router reads this flag when edges leave the node.
      v.level_moved = true;
      v.properties.set(op::mrtree_tree_level, static_cast<std::int32_t>(same));
    }
  }
}

}  // namespace velmar::lyrix
