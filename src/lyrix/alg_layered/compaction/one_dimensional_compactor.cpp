// The one-dimensional compactor, its scanline and all-pairs constraint
// calculations and its longest-path pass.

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "compaction/compaction.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::compaction {

namespace {

// The larger of two doubles, a NaN candidate leaving the current value.
double keep_larger(double current, double candidate) { return candidate > current ? candidate : current; }

double centre_x(const CNode& node) { return node.hitbox.x + node.hitbox.width / 2.0; }

bool passes(const CNode& node, SweepFilter filter) {
  switch (filter) {
    case SweepFilter::all: return true;
    case SweepFilter::segments: return node.origin == OriginKind::segment;
    case SweepFilter::nodes: return node.origin == OriginKind::node;
  }
  // Reached only by a value that is none of the enumerators above.
  return false;
}

const char* const finished_message = "The OneDimensionalCompactor instance has been finished already.";

}  // namespace

// Values up to 1e-4 apart count as equal, and NaN counts as larger than any number. The plain
// equality test handles equal infinities, whose difference is NaN. The result is not transitive: 0
// equals 0.00008 and that equals 0.00016, yet 0 is less than 0.00016, so it must not serve as a
// sort order.
int fuzzy_compare(double a, double b) {
  if (a == b || std::abs(a - b) <= 1e-4 || (std::isnan(a) && std::isnan(b))) return 0;
  if (std::isnan(a)) return 1;
  if (std::isnan(b)) return -1;
  return a < b ? -1 : 1;
}

bool DirectionFlags::get(Direction direction) const {
  switch (direction) {
    case Direction::RIGHT: return right;
    case Direction::LEFT: return left;
    case Direction::DOWN: return down;
    case Direction::UP: return up;
    default: return false;
  }
}

// The checks come before any change, so a failed call leaves node and group as they were. The
// first member becomes the reference for the time being; offsets are not computed here but in
// update_group_offsets.
void join_group(CGraph& graph, std::size_t group, std::size_t node) {
  CNode& member = graph.nodes.at(node);
  if (member.group) throw InternalError("CNode belongs to another CGroup.");
  CGroup& target = graph.groups.at(group);
  target.nodes.push_back(node);
  member.group = group;
  if (!target.reference) target.reference = node;
}

OneDimensionalCompactor::OneDimensionalCompactor(CGraph cgraph) : graph(std::move(cgraph)) {
  spacing.horizontal = [](const OneDimensionalCompactor&, std::size_t, std::size_t) { return 0.0; };
  spacing.vertical = spacing.horizontal;
  builder = [](OneDimensionalCompactor& compactor) { return scanline_sweep(compactor.graph, SweepFilter::all); };
  pass = longest_path_compaction;
  // Runs before the lone nodes get their groups, so it covers only the groups the caller made. An
  // empty group among them throws.
  update_group_offsets();
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    if (graph.nodes[i].group) continue;
    graph.groups.emplace_back();
    join_group(graph, graph.groups.size() - 1, i);
  }
  for (CNode& node : graph.nodes) node.hitbox_before = node.hitbox;
}

// Spacing functions speak in the graph's own axes, while UP and DOWN work on swapped boxes. Along
// the compaction axis, which is x in every frame, those two directions therefore need the vertical
// spacing.
double OneDimensionalCompactor::spacing_along(std::size_t a, std::size_t b) const {
  const bool horizontal = direction_ == Direction::LEFT || direction_ == Direction::RIGHT;
  return horizontal ? spacing.horizontal(*this, a, b) : spacing.vertical(*this, a, b);
}

double OneDimensionalCompactor::spacing_across(std::size_t a, std::size_t b) const {
  const bool horizontal = direction_ == Direction::LEFT || direction_ == Direction::RIGHT;
  return horizontal ? spacing.vertical(*this, a, b) : spacing.horizontal(*this, a, b);
}

void OneDimensionalCompactor::mirror_nodes() {
  // A box from 10 to 30 becomes one from -30 to -10: the old right edge gives the new left one. A
  // second call restores the first state.
  for (CNode& node : graph.nodes) node.hitbox.x = -node.hitbox.x - node.hitbox.width;
}

void OneDimensionalCompactor::swap_axes() {
  for (CNode& node : graph.nodes) {
    std::swap(node.hitbox.x, node.hitbox.y);
    std::swap(node.hitbox.width, node.hitbox.height);
    std::swap(node.offset.x, node.offset.y);
  }
}

// Makes the leftmost member the reference, the earliest one on a tie, so x offsets come out as 0
// or more. Members at x 10 and 4 get offsets 6 and 0. Mirroring or swapping can make another
// member leftmost, hence the call after each of them.
void OneDimensionalCompactor::update_group_offsets() {
  for (CGroup& group : graph.groups) {
    if (group.nodes.empty()) throw InternalError("compaction group without nodes");
    group.reference.reset();
    for (const std::size_t member : group.nodes) {
      graph.nodes[member].offset = {0.0, 0.0};
      if (!group.reference || graph.nodes[*group.reference].hitbox.x > graph.nodes[member].hitbox.x) {
        group.reference = member;
      }
    }
    const DlkRectangle& reference = graph.nodes[*group.reference].hitbox;
    for (const std::size_t member : group.nodes) {
      CNode& node = graph.nodes[member];
      node.offset = {node.hitbox.x - reference.x, node.hitbox.y - reference.y};
    }
  }
}

// Successors hold CNode indices, each once per group, whereas the counts take in every constraint
// between two groups. Two members that both constrain the same node give one successor but a count
// of 2, matching the longest-path pass, which takes one off per constraint.
void OneDimensionalCompactor::count_group_predecessors() {
  for (CGroup& group : graph.groups) {
    group.predecessor_count = 0;
    group.predecessor_total = 0;
    group.successors.clear();
  }
  for (std::size_t g = 0; g < graph.groups.size(); ++g) {
    for (const std::size_t member : graph.groups[g].nodes) {
      for (const std::size_t c : graph.nodes[member].constraints) {
        const std::optional<std::size_t> other = graph.nodes.at(c).group;
        if (!other) throw InternalError("compaction constraint to a node without group");
        if (*other == g) continue;
        std::vector<std::size_t>& successors = graph.groups[g].successors;
        if (std::find(successors.begin(), successors.end(), c) == successors.end()) successors.push_back(c);
        ++graph.groups[*other].predecessor_count;
        ++graph.groups[*other].predecessor_total;
      }
    }
  }
}

// Predefined constraints go in first, the builder adds its own, and the counts come last because
// they must cover both. If the builder fails, the counts are not renewed.
LayoutStatus OneDimensionalCompactor::build_constraints() {
  for (CNode& node : graph.nodes) node.constraints.clear();
  const bool horizontal = direction_ == Direction::LEFT || direction_ == Direction::RIGHT;
  const bool forward = direction_ == Direction::LEFT || direction_ == Direction::UP;
  for (const auto& [a, b] : horizontal ? graph.predefined_horizontal : graph.predefined_vertical) {
    // A predefined pair puts a before b in the graph's own frame. RIGHT and DOWN work on mirrored
    // boxes, where b comes first, so the pair is turned around.
    if (forward) {
      graph.nodes.at(a).constraints.push_back(b);
    } else {
      graph.nodes.at(b).constraints.push_back(a);
    }
  }
  // The builder is held in a local while it runs and put back even when it reports failure.
  // Anything it assigns to the member meanwhile is overwritten.
  ConstraintBuilder running = std::move(builder);
  LayoutStatus status = running ? running(*this) : LayoutStatus{};
  builder = std::move(running);
  if (!status) return status;
  count_group_predecessors();
  return {};
}

// Mirroring turns "left of" into "right of" for the same pairs, so the constraints can be reversed
// without a new sweep: 0 to {1, 2} becomes 1 to {0} and 2 to {0}. The counts depend on the
// direction and are taken again.
void OneDimensionalCompactor::invert_constraints() {
  std::vector<std::vector<std::size_t>> inverted(graph.nodes.size());
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    graph.nodes[i].start_position = unset_position;
    for (const std::size_t j : graph.nodes[i].constraints) inverted.at(j).push_back(i);
  }
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) graph.nodes[i].constraints = std::move(inverted[i]);
  count_group_predecessors();
}

// LEFT is the graph's own frame, RIGHT its mirror image, UP has the axes swapped and DOWN is
// swapped, then mirrored. Passes can thus push towards smaller x whatever the direction is.
LayoutStatus OneDimensionalCompactor::apply_direction(Direction direction) {
  if (finished_) throw InternalError(finished_message);
  if (std::find(graph.supported_directions.begin(), graph.supported_directions.end(), direction) ==
      graph.supported_directions.end()) {
    throw InternalError("The direction " + std::string(enum_name(direction)) +
                        " is not supported by the CGraph instance.");
  }
  if (direction == direction_) return {};
  const Direction old = direction_;
  // Set before the boxes change because build_constraints and the spacing functions read it and
  // must see the new direction.
  direction_ = direction;
  if (direction == Direction::UNDEFINED) return {};
  auto horizontal = [](Direction d) { return d == Direction::LEFT || d == Direction::RIGHT; };
  auto vertical = [](Direction d) { return d == Direction::UP || d == Direction::DOWN; };
  // Staying on one axis needs a single mirroring, and the old constraints remain valid once
  // reversed.
  if ((horizontal(old) && horizontal(direction)) || (vertical(old) && vertical(direction))) {
    mirror_nodes();
    update_group_offsets();
    invert_constraints();
    return {};
  }
  // Back to the graph's own frame, then into the new one.
  if (old == Direction::RIGHT || old == Direction::DOWN) {
    mirror_nodes();
    update_group_offsets();
  }
  // Undoing runs opposite to doing: DOWN was swapped and then mirrored, so the mirroring above is
  // taken back before the axes are. Going from DOWN to RIGHT mirrors, swaps and mirrors again.
  if (vertical(old)) {
    swap_axes();
    update_group_offsets();
  }
  if (vertical(direction)) {
    swap_axes();
    update_group_offsets();
  }
  if (direction == Direction::RIGHT || direction == Direction::DOWN) {
    mirror_nodes();
    update_group_offsets();
  }
  // On the other axis different boxes face each other, so the constraints are built anew rather
  // than reversed.
  return build_constraints();
}

// The longest-path pass counts predecessor_count down to 0; the total kept beside it lets a pass
// run again without counting afresh.
void OneDimensionalCompactor::reset_predecessor_counts() {
  for (CGroup& group : graph.groups) group.predecessor_count = group.predecessor_total;
}

LayoutStatus OneDimensionalCompactor::run_compaction() {
  if (finished_) throw InternalError(finished_message);
  // Without a direction there are no constraints yet; applying LEFT builds them.
  if (direction_ == Direction::UNDEFINED) {
    if (LayoutStatus status = apply_direction(Direction::LEFT); !status) return status;
  }
  reset_predecessor_counts();
  // The marker tells the longest-path pass at its end which nodes it has reached.
  for (CNode& node : graph.nodes) node.start_position = unset_position;
  CompactionPass running = std::move(pass);
  if (running) running(*this);
  pass = std::move(running);
  return {};
}

// Sweeps over y and keeps the open boxes ordered by the x of their centres. Constraints arise only
// between neighbours in that order, and chains of them cover boxes further apart. They are
// appended to what the nodes already hold.
LayoutStatus scanline_sweep(CGraph& graph, SweepFilter filter) {
  struct Point {
    std::size_t node;
    bool start;
    double y;
  };
  std::vector<Point> points;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const CNode& node = graph.nodes[i];
    if (!passes(node, filter)) continue;
    points.push_back({i, true, node.hitbox.y});
    // A box of negative height counts as one of height 0, so its end never
    // comes before its start.
    points.push_back({i, false, node.hitbox.y + std::max(node.hitbox.height, 0.0)});
  }
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) graph.nodes[i].id = static_cast<std::int32_t>(i);
  // For each box, the left neighbour noted at the latest insertion next to it, or -1 for none.
  std::vector<std::int64_t> candidate(graph.nodes.size(), -1);
  java_sort(points, [](const Point& a, const Point& b) {
    if (a.y < b.y) return -1;
    if (a.y > b.y) return 1;
    if (a.start == b.start) return 0;
    // Boxes spanning y 0 to 10 and 10 to 20 are thus not open together and get no constraint.
    return a.start ? 1 : -1;  // an end before a start
  });

  std::vector<std::size_t> active;
  // Ends are taken before starts at one y, so a box of height 0 meets its
  // own end first: it is closed right after it opens, and touches nothing
  // that ends or starts at its y, like any two boxes that only touch.
  std::vector<char> ended_before_start(graph.nodes.size(), 0);
  std::vector<char> started(graph.nodes.size(), 0);
  const auto close = [&](std::size_t n) {
    // The open boxes are ordered by distinct centres: bisection finds n,
    // a scan is left for a centre that changed while it was open.
    const double centre = centre_x(graph.nodes[n]);
    auto found = std::lower_bound(active.begin(), active.end(), centre,
                                  [&](std::size_t open, double x) { return centre_x(graph.nodes[open]) < x; });
    if (found == active.end() || *found != n) found = std::find(active.begin(), active.end(), n);
    if (found == active.end()) return;
    const auto position = static_cast<std::size_t>(found - active.begin());
    const std::optional<std::size_t> own_group = graph.nodes[n].group;
    if (position > 0) {
      const std::size_t left = active[position - 1];
      const std::optional<std::size_t> group = graph.nodes[left].group;
      // A neighbour counts only if it is still the noted one. With A, B, C from left to right,
      // closing B records A to B and B to C. C then has A beside it but still notes B, so no
      // superfluous A to C is added. Members of one group get no constraint between them.
      if (candidate[n] == static_cast<std::int64_t>(left) && group && (!own_group || *own_group != *group)) {
        graph.nodes[left].constraints.push_back(n);
      }
    }
    if (position + 1 < active.size()) {
      const std::size_t right = active[position + 1];
      const std::optional<std::size_t> group = graph.nodes[right].group;
      if (candidate[right] == static_cast<std::int64_t>(n) && group && (!own_group || *own_group != *group)) {
        graph.nodes[n].constraints.push_back(right);
      }
    }
    active.erase(found);
  };
  for (const Point& point : points) {
    const std::size_t n = point.node;
    const double centre = centre_x(graph.nodes[n]);
    if (point.start) {
      std::size_t low = 0;
      std::size_t high = active.size();
      while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const double probed = centre_x(graph.nodes[active[middle]]);
        // Two open boxes with equal centres have no left-to-right order, and NaN cannot be ordered
        // at all, so the sweep gives up. Constraints recorded up to then stay in the graph.
        if (centre == probed || std::isnan(centre) || std::isnan(probed)) {
          return LayoutError("Invalid hitboxes for scanline constraint calculation.");
        }
        if (centre < probed) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      // With no open box the search above probes nothing, so a NaN centre has to be caught here.
      if (active.empty() && std::isnan(centre)) {
        return LayoutError("Invalid hitboxes for scanline constraint calculation.");
      }
      active.insert(active.begin() + static_cast<std::ptrdiff_t>(low), n);
      candidate[n] = low > 0 ? static_cast<std::int64_t>(active[low - 1]) : -1;
      // The new box now stands between its right neighbour and that box's former left one, so the
      // neighbour's note must change too.
      if (low + 1 < active.size()) candidate[active[low + 1]] = static_cast<std::int64_t>(n);
      started[n] = 1;
      if (ended_before_start[n]) close(n);
      continue;
    }
    if (!started[n]) {
      ended_before_start[n] = 1;
      continue;
    }
    close(n);
  }
  return {};
}

// Tests every ordered pair instead of sweeping, so the cost grows with the square of the node
// count, but each pair's own spacing across the axis is respected.
LayoutStatus quadratic_constraints(OneDimensionalCompactor& compactor) {
  CGraph& graph = compactor.graph;
  for (CNode& node : graph.nodes) node.constraints.clear();
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    for (std::size_t j = 0; j < graph.nodes.size(); ++j) {
      if (i == j) continue;
      const CNode& a = graph.nodes[i];
      const CNode& b = graph.nodes[j];
      if (a.group && b.group && *a.group == *b.group) continue;
      const double s = compactor.spacing_across(i, j);
      // At equal x the narrower box counts as left, which keeps a pair from constraining each
      // other both ways. Boxes equal in x and width get no constraint.
      const bool left_of = a.hitbox.x < b.hitbox.x || (a.hitbox.x == b.hitbox.x && a.hitbox.width < b.hitbox.width);
      // The y ranges must overlap once widened by the spacing. For a from 0 to 10 and b from 14 to
      // 20, spacing 5 gives a constraint since 15 exceeds 14; with spacing 4 they merely touch and
      // get none.
      if (left_of && fuzzy_compare(a.hitbox.y, b.hitbox.y + b.hitbox.height + s) < 0 &&
          fuzzy_compare(a.hitbox.y + a.hitbox.height + s, b.hitbox.y) > 0) {
        graph.nodes[i].constraints.push_back(j);
      }
    }
  }
  return {};
}

// Takes groups in topological order, each once all its predecessors are placed, and puts it at the
// smallest start they allow. It uses up predecessor_count, which must hold the full totals on
// entry.
void longest_path_compaction(OneDimensionalCompactor& compactor) {
  CGraph& graph = compactor.graph;
  auto reference_of = [&](const CNode& node) -> const CNode& {
    if (!node.group) throw InternalError("CNode without group");
    const CGroup& group = graph.groups.at(*node.group);
    if (!group.reference) throw InternalError("CGroup without reference");
    return graph.nodes.at(*group.reference);
  };
  // The leftmost box position becomes the starting line for all groups, so one without
  // predecessors is pulled to it unless a lock holds it back.
  double start = std::numeric_limits<double>::infinity();
  for (const CNode& node : graph.nodes) {
    const double candidate = reference_of(node).hitbox.x + node.offset.x;
    if (candidate < start) start = candidate;
  }
  std::deque<std::size_t> queue;
  for (std::size_t g = 0; g < graph.groups.size(); ++g) {
    graph.groups[g].start_position = start;
    if (graph.groups[g].predecessor_count == 0) queue.push_back(g);
  }
  const Direction direction = compactor.direction();
  const bool locking = static_cast<bool>(compactor.lock);
  while (!queue.empty()) {
    const std::size_t g = queue.front();
    queue.pop_front();
    CGroup& group = graph.groups[g];
    if (!group.reference) throw InternalError("CGroup without reference");
    // Hitboxes keep their old positions until the last loop, which both this difference and the
    // lock tests depend on.
    const double old = graph.nodes[*group.reference].hitbox.x;
    bool locked = false;
    if (locking) {
      for (const std::size_t member : group.nodes) {
        // One locked member is enough to lock the whole group.
        if (compactor.lock(compactor, member, direction)) {
          locked = true;
          break;
        }
      }
    }
    for (const std::size_t member : group.nodes) {
      CNode& node = graph.nodes[member];
      node.start_position = node.offset.x + group.start_position;
      // A locked box may be pushed to larger x but not pulled below its present one.
      if (locked) node.start_position = std::max(node.start_position, node.hitbox.x);
    }
    // Positive when the group moves to smaller x: from 50 to 20 gives 30. In a mirrored frame that
    // is a move to larger coordinates in the graph's own axis, so normalised_delta gains 30 for
    // RIGHT and DOWN and loses 30 for LEFT and UP.
    const double diff = old - graph.nodes[*group.reference].start_position;
    group.delta += diff;
    if (direction == Direction::RIGHT || direction == Direction::DOWN) {
      group.normalised_delta += diff;
    } else {
      group.normalised_delta -= diff;
    }
    for (const std::size_t member : group.nodes) {
      for (const std::size_t c : graph.nodes[member].constraints) {
        const CNode& node = graph.nodes[member];
        const CNode& other = graph.nodes.at(c);
        if (!other.group) throw InternalError("CNode without group");
        const double spacing = compactor.spacing_along(member, c);
        CGroup& h = graph.groups[*other.group];
        // With start 20, width 30, spacing 10 and an offset of 5 for the other box, its group must
        // start at 55 or later, which puts the box at 60. The largest demand of all predecessors
        // wins.
        h.start_position =
            keep_larger(h.start_position, node.start_position + node.hitbox.width + spacing - other.offset.x);
        // A locked box also holds its group at or beyond its present place, so the groups behind
        // it are computed from there.
        if (locking && compactor.lock(compactor, c, direction)) {
          h.start_position = keep_larger(h.start_position, other.hitbox.x - other.offset.x);
        }
        // The last predecessor has made its demand, so the group's start is final and it may be
        // placed.
        if (--h.predecessor_count == 0) queue.push_back(*other.group);
      }
    }
  }
  // Groups on a cycle of constraints (possible where a group's members
  // spread along x) are never reached, nor is anything after them: they
  // keep their places, which the groups that moved only left behind.
  for (CNode& node : graph.nodes) {
    if (node.start_position != unset_position) node.hitbox.x = node.start_position;
  }
}

}  // namespace velmar::lyrix::compaction
