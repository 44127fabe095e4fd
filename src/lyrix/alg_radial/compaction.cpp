/*
 * Pulls the nodes of a radial layout towards the root in fixed steps until they would come too
 * close to one another. One strategy moves a whole ring at a time, the other moves the subtree of
 * each root child separately, level by level, against its two neighbours. Both hand `pull_inward`
 * a stop test that is asked again before each step. Levels are handled from the inside out,
 * because a level is tested against parents that must already have settled. The sorter, when there
 * is one, puts a level in order first, as the overlap tests compare list neighbours.
 */
#include <cmath>

#include "radial_support.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// Settings and progress of one compaction run. The tree is borrowed, so it must outlive the state.
struct CompactionState {
  const RadialTree* tree = nullptr;
  double spacing = 0.0;
  double step = 1.0;
  NodeId root;
  std::optional<RadialSorter> sorter;
  // Distance of the level settled last from the root, zero before the first one; only the ring
  // strategy uses it.
  double previous_radius = 0.0;
};

CompactionState compaction_state(const DlkGraph& graph, NodeId container, const RadialTree& tree) {
  namespace op = option_property;
  const PropertyMap& options = graph.node(container).properties;
  CompactionState state;
  state.tree = &tree;
  state.spacing = options.get_opt(op::spacing_node_node_radial).value_or(0.0);
  // A step below 1 would never bring a level nearer.
  const std::int32_t step = options.get_opt(op::radial_compaction_step_size).value_or(0);
  state.step = step < 1 ? 1.0 : static_cast<double>(step);
  state.root = tree.root();
  state.sorter = make_radial_sorter(options.get(op::radial_sorter));
  return state;
}

// Compares list neighbours only, and the modulo closes the ring by pairing the last node with the
// first. Nodes that are not adjacent in the list are not compared, so the list order must match
// the order around the root.
bool consecutive_overlap(double spacing, const DlkGraph& graph, const std::vector<NodeId>& level) {
  if (level.size() <= 1) return false;
  for (std::size_t i = 0; i < level.size(); ++i) {
    if (radial_nodes_overlap(spacing, graph, level[i], level[(i + 1) % level.size()])) return true;
  }
  return false;
}

// True once the level may go no further: neighbours overlap, a node overlaps its parent, or a node
// is not clearly outside the previous level. The root has no parent, so it must not be part of the
// level.
bool radial_compaction_stop(const CompactionState& state, const DlkGraph& graph, const std::vector<NodeId>& level) {
  if (consecutive_overlap(state.spacing, graph, level)) return true;
  const DlkNode& root = graph.node(state.root);
  for (const NodeId node : level) {
    const std::optional<NodeId> parent = state.tree->parent(node);
    if (!parent) throw InternalError("tree node without parent");
    if (radial_nodes_overlap(state.spacing, graph, node, *parent)) return true;
    const DlkNode& record = graph.node(node);
    const double distance = radial_detail::length({record.x - root.x, record.y - root.y});
    // With a previous radius of 100 and a spacing of 20, a node at 120 stops the level and one at
    // 121 does not. The negated comparison also stops on a NaN distance, which would otherwise let
    // the pull run on to its limit.
    if (!(distance - state.spacing > state.previous_radius)) return true;
  }
  return false;
}

// How many inward moves can be made before a level would pass the root's
// centre: its largest distance from there, in steps.
double inward_move_limit(const CompactionState& state, const DlkGraph& graph, const std::vector<NodeId>& level) {
  const KVector from = radial_detail::centre(graph.node(state.root));
  double largest = 0.0;
  for (const NodeId node : level) {
    const KVector centre = radial_detail::centre(graph.node(node));
    largest = radial_detail::max_keep(largest, radial_detail::length({centre.x - from.x, centre.y - from.y}));
  }
  // A largest distance of 95 with a step of 10 allows 10 moves; an empty level allows none.
  return std::ceil(largest / state.step);
}

// Moves the level inward while `stop` holds off, then one step back.
template <typename Stop>
void pull_inward(const CompactionState& state, DlkGraph& graph, const std::vector<NodeId>& level, Stop&& stop) {
  const double limit = inward_move_limit(state, graph, level);
  double moves = 0.0;
  // The test comes before the move, so a level that is already too tight is not moved at all.
  while (moves < limit && !stop()) {
    move_radially(state.step, state.root, graph, level, true);
    moves += 1.0;
  }
  // The loop ends one step too far in, either on the position that failed the test or at the
  // limit, so the last move is undone: three moves inward leave a net of two.
  if (moves > 0.0) move_radially(state.step, state.root, graph, level, false);
}

void compact_radial_level(DlkGraph& graph, CompactionState& state) {
  const RadialTree& tree = *state.tree;
  std::vector<NodeId> level = tree.successors(state.root);
  if (state.sorter) state.sorter->sort(graph, tree, level);
  // The round count bounds the walk by the tree's size, so it ends even if the successors never
  // run out.
  for (std::size_t round = 0; !level.empty() && round <= tree.size(); ++round) {
    pull_inward(state, graph, level, [&] { return radial_compaction_stop(state, graph, level); });
    std::vector<NodeId> next = tree.successors_of_all(level);
    if (state.sorter) state.sorter->sort(graph, tree, next);
    const DlkNode& first = graph.node(level.front());
    const DlkNode& root = graph.node(state.root);
    // Taken after the pull, so the next level is held outside the radius this one finally reached.
    // The first node stands for the whole level.
    state.previous_radius = radial_detail::length({first.x - root.x, first.y - root.y});
    level = std::move(next);
  }
}

bool overlaps_any(double spacing, const DlkGraph& graph, NodeId node, const std::vector<NodeId>& others) {
  for (const NodeId other : others) {
    if (radial_nodes_overlap(spacing, graph, node, other)) return true;
  }
  return false;
}

// The contours hold node ids, not coordinates, so each overlap test sees where the neighbouring
// wedges are at that moment.
void compact_wedges(DlkGraph& graph, CompactionState& state) {
  const RadialTree& tree = *state.tree;
  std::vector<NodeId> children = tree.successors(state.root);
  if (state.sorter) state.sorter->sort(graph, tree, children);
  // The first and the last node of every level of each child's subtree,
  // the child itself leading both.
  std::vector<std::vector<NodeId>> first_contour(children.size());
  std::vector<std::vector<NodeId>> last_contour(children.size());
  for (std::size_t j = 0; j < children.size(); ++j) {
    first_contour[j].push_back(children[j]);
    last_contour[j].push_back(children[j]);
    std::vector<NodeId> level = tree.successors(children[j]);
    for (std::size_t round = 0; !level.empty() && round <= tree.size(); ++round) {
      if (state.sorter) state.sorter->sort(graph, tree, level);
      first_contour[j].push_back(level.front());
      last_contour[j].push_back(level.back());
      level = tree.successors_of_all(level);
    }
  }
  const std::size_t k = children.size();
  // In the first pass a wedge is pulled while later wedges still stand at their old places; the
  // second pass tries again once each has had its turn.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < k; ++j) {
      // Neighbours wrap around the root: with four children, child 0 has 3 on its left and 1 on
      // its right.
      const std::size_t left = (j + k - 1) % k;
      const std::size_t right = (j + 1) % k;
      std::vector<NodeId> parents{state.root};
      std::vector<NodeId> level{children[j]};
      for (std::size_t round = 0; round <= tree.size(); ++round) {
        auto stop = [&] {
          if (state.sorter) state.sorter->sort(graph, tree, level);
          // Only the outer nodes of the level can meet a neighbouring wedge first, so the front is
          // tested against the left wedge's last nodes and the back against the right wedge's
          // first ones.
          if (overlaps_any(state.spacing, graph, level.front(), last_contour[left])) return true;
          if (overlaps_any(state.spacing, graph, level.back(), first_contour[right])) return true;
          if (consecutive_overlap(state.spacing, graph, level)) return true;
          for (const NodeId node : level) {
            if (overlaps_any(state.spacing, graph, node, parents)) return true;
          }
          return false;
        };
        pull_inward(state, graph, level, stop);
        std::vector<NodeId> next = tree.successors_of_all(level);
        if (next.empty()) break;
        if (state.sorter) state.sorter->sort(graph, tree, next);
        // The level just settled becomes the parents the next one is tested against, so it must be
        // moved here before `level` is overwritten.
        parents = std::move(level);
        level = std::move(next);
      }
    }
  }
}

}  // namespace

// The strategy is read from the container. NONE throws, so callers have to skip this step
// themselves when compaction is off.
void compact_radial(DlkGraph& graph, NodeId container, const RadialTree& tree) {
  CompactionState state = compaction_state(graph, container, tree);
  switch (graph.node(container).properties.get(option_property::radial_compactor)) {
    case RadialCompactionStrategy::RADIAL_COMPACTION: compact_radial_level(graph, state); return;
    case RadialCompactionStrategy::WEDGE_COMPACTION: compact_wedges(graph, state); return;
    case RadialCompactionStrategy::NONE: break;
  }
  throw InternalError("No implementation is available for the layout option NONE");
}

}  // namespace velmar::lyrix
