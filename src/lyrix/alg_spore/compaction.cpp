/*
 * Compacts a tree of boxes by pulling each child, together with its whole subtree, towards its
 * parent until it meets a box outside that subtree. compact_spore_tree walks the tree from the
 * bottom up, so a subtree is already compact when it moves as one block. For each move,
 * desired_movement gives the wanted vector and movement_limit shortens it using the contact tests.
 * Moves change the shared node list directly, so later moves meet the boxes in their new places.
 * The tree's shape must not change meanwhile, because the subtree runs are computed once.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "velmar/lyrix/alg_spore/contact.hpp"
#include "velmar/lyrix/alg_spore/spore_phases.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix::spore {

namespace {

// Marks a tree node that cannot be reached from the root; such nodes are neither moved nor treated
// as obstacles.
constexpr std::size_t unreached = std::numeric_limits<std::size_t>::max();

// The tree below the root in pre-order, with each node's place in it and
// the size of its subtree: a subtree is one run of the order.
struct TreeRuns {
  std::vector<std::size_t> order;
  std::vector<std::size_t> place;
  std::vector<std::size_t> extent;
};

// If 0 has the children 1 and 2, and 1 has the child 3, the order is 0, 1, 3, 2. Node 1 then has
// place 1 and extent 2, so its subtree is the run 1, 3.
TreeRuns tree_runs(const SporeTree& tree, std::size_t root) {
  TreeRuns runs;
  runs.place.assign(tree.nodes.size(), unreached);
  runs.extent.assign(tree.nodes.size(), 0);
  std::vector<std::size_t> stack{root};
  while (!stack.empty()) {
    const std::size_t node = stack.back();
    stack.pop_back();
    if (runs.place[node] != unreached) continue;
    runs.place[node] = runs.order.size();
    runs.order.push_back(node);
    const std::vector<std::size_t>& children = tree.nodes[node].children;
    // Pushed in reverse, so that the first child is taken off the stack first and the order
    // follows the child lists.
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(*child);
  }
  // Walking the order backwards meets children before their parent, so their extents are ready to
  // be summed.
  for (auto node = runs.order.rbegin(); node != runs.order.rend(); ++node) {
    std::size_t size = 1;
    for (const std::size_t child : tree.nodes[*node].children) size += runs.extent[child];
    runs.extent[*node] = size;
  }
  return runs;
}

// The plain comparison comes first because two equal infinities differ by NaN, which the tolerance
// test would reject.
bool fuzzy_equal(double a, double b) { return a == b || std::abs(a - b) <= 1e-4; }

double sign_of(double value) { return value == 0.0 ? 0.0 : value / std::abs(value); }

// How the child's box would move towards its parent's.
KVector desired_movement(const DlkRectangle& p, const DlkRectangle& c, KVector d, bool orthogonal) {
  if (orthogonal) {
    // Moves along one axis only, the one on which the centres lie further apart; a tie goes to x.
    if (std::abs(d.x) >= std::abs(d.y)) {
      if (c.y < p.y + p.height && p.y < c.y + c.height) {
        // One of the two differences is the real gap, depending on the child's side, and the
        // larger one picks it. With the parent at x 0 to 10 and the child at 25 to 35 they are 15
        // and -35, and as d.x is -25 the movement is -15. If the boxes overlap on x too, the gap
        // is negative and the movement points away from the parent.
        const double gap = order::max_keep(c.x - (p.x + p.width), p.x - (c.x + c.width));
        return {gap * sign_of(d.x), 0.0};
      }
      // The boxes do not overlap on y, so they cannot collide along x, and the child may move
      // until the centres line up.
      return {d.x, 0.0};
    }
    if (c.x < p.x + p.width && p.x < c.x + c.width) {
      const double gap = order::max_keep(c.y - (p.y + p.height), p.y - (c.y + c.height));
      return {0.0, gap * sign_of(d.y)};
    }
    return {0.0, d.y};
  }
  const double vx = (p.x + p.width / 2.0) - (c.x + c.width / 2.0);
  const double vy = (p.y + p.height / 2.0) - (c.y + c.height / 2.0);
  // A factor of 1 means the boxes already overlap on that axis; otherwise the gap's share of the
  // centre distance is taken off. For boxes 10 wide with centres 30 apart on x, the gap is 20 and
  // fx is 1/3.
  double fx = 1.0;
  if (std::abs(vx) > c.width / 2.0 + p.width / 2.0) {
    fx = 1.0 - order::min_keep(std::abs(p.x - (c.x + c.width)), std::abs(p.x + p.width - c.x)) / std::abs(vx);
  }
  double fy = 1.0;
  if (std::abs(vy) > c.height / 2.0 + p.height / 2.0) {
    fy = 1.0 - order::min_keep(std::abs(p.y - (c.y + c.height)), std::abs(p.y + p.height - c.y)) / std::abs(vy);
  }
  const double length = std::sqrt(d.x * d.x + d.y * d.y);
  if (length == 0.0) return {0.0, 0.0};
  // The boxes meet only once both axes overlap, so the smaller factor, which stands for the larger
  // gap, decides. With fx 1/3, fy 1 and centres 30 apart, the movement is 2/3 * 30 = 20.
  const double along = (1.0 - order::min_keep(fx, fy)) * std::sqrt(vx * vx + vy * vy);
  return {d.x / length * along, d.y / length * along};
}

// A box swept along a movement, widened by a margin far beyond every
// tolerance of the contact tests: a fixed box outside it can neither
// block the movement nor be met within it.
struct Sweep {
  double low_x = std::numeric_limits<double>::infinity();
  double low_y = std::numeric_limits<double>::infinity();
  double high_x = -std::numeric_limits<double>::infinity();
  double high_y = -std::numeric_limits<double>::infinity();

  void cover(const DlkRectangle& r, KVector movement) {
    low_x = std::min({low_x, r.x, r.x + movement.x});
    low_y = std::min({low_y, r.y, r.y + movement.y});
    high_x = std::max({high_x, r.x + r.width, r.x + r.width + movement.x});
    high_y = std::max({high_y, r.y + r.height, r.y + r.height + movement.y});
  }
  // To be called once, after the last box is covered. The relative part lets the margin grow with
  // the coordinates, as their rounding errors do.
  void widen() {
    const double scale = std::max({std::abs(low_x), std::abs(low_y), std::abs(high_x), std::abs(high_y)});
    const double margin = 1.0 + scale * 1e-9;
    low_x -= margin;
    low_y -= margin;
    high_x += margin;
    high_y += margin;
  }
  // False whenever a coordinate is not a number, so such boxes are tested.
  bool misses(const DlkRectangle& r) const {
    return r.x > high_x || r.x + r.width < low_x || r.y > high_y || r.y + r.height < low_y;
  }
};

Sweep sweep_of(const DlkRectangle& r, KVector movement) {
  Sweep sweep;
  sweep.cover(r, movement);
  sweep.widen();
  return sweep;
}

// Assumes that the two boxes are already known to touch or overlap, since it compares single edges
// without checking the other axis. Contact on a side the box moves away from does not block it.
bool movement_blocked(const DlkRectangle& fixed, const DlkRectangle& moving, KVector g) {
  return (fuzzy_equal(moving.x, fixed.x + fixed.width) && g.x < 0.0) ||
         (fuzzy_equal(moving.x + moving.width, fixed.x) && g.x > 0.0) ||
         (fuzzy_equal(moving.y, fixed.y + fixed.height) && g.y < 0.0) ||
         (fuzzy_equal(moving.y + moving.height, fixed.y) && g.y > 0.0);
}

// Moves subtrees of one tree. It keeps references to the tree and the node list, so both must
// outlive it.
class TreeCompactor {
 public:
  TreeCompactor(const SporeTree& tree, std::size_t root, std::vector<SporeNode>& nodes)
      : tree_(tree), nodes_(nodes), runs_(tree_runs(tree, root)) {}

  void move_child_towards_parent(std::size_t parent, std::size_t child, bool orthogonal) {
    if (runs_.place[child] == unreached) return;
    const SporeNode& p = box(parent);
    const SporeNode& c = box(child);
    const KVector d{p.center.x - c.center.x, p.center.y - c.center.y};
    const KVector g = desired_movement(p.rect, c.rect, d, orthogonal);
    const double length = std::sqrt(g.x * g.x + g.y * g.y);
    // Nothing to move (a movement of 0 stays 0 whatever limits it).
    if (!(length > 0.0) || !std::isfinite(length)) return;
    const double t = movement_limit(child, length, g);
    const double dx = g.x / length * t;
    const double dy = g.y / length * t;
    if (dx == 0.0 && dy == 0.0) return;
    // The whole subtree shifts by the same vector, which keeps the distances inside it. Box and
    // centre must move together, because the next movement is computed from both.
    for (const std::size_t node : subtree(child)) {
      SporeNode& moving = box(node);
      moving.rect.x += dx;
      moving.rect.y += dy;
      moving.center.x += dx;
      moving.center.y += dy;
    }
  }

 private:
  struct Run {
    const std::size_t* first;
    const std::size_t* last;
    const std::size_t* begin() const { return first; }
    const std::size_t* end() const { return last; }
  };

  // Tree nodes and boxes are numbered separately; the tree node's `node` field is the index into
  // the box list.
  SporeNode& box(std::size_t tree_node) { return nodes_[tree_.nodes[tree_node].node]; }
  Run subtree(std::size_t tree_node) const {
    const std::size_t start = runs_.place[tree_node];
    const std::size_t* base = runs_.order.data() + start;
    return {base, base + runs_.extent[tree_node]};
  }

  // The largest movement, at most `length`, that the subtree of `child`
  // (its own box included) can make along g before a box of it runs into a
  // box of the tree outside it; 0 when a box already touches one on the
  // side it would move to.
  double movement_limit(std::size_t child, double length, KVector g) {
    const Run moving = subtree(child);
    // A single sweep around the whole subtree rules out distant boxes before the pairwise tests.
    Sweep whole;
    for (const std::size_t node : moving) whole.cover(box(node).rect, g);
    whole.widen();
    const std::size_t first = runs_.place[child];
    const std::size_t last = first + runs_.extent[child];
    double limit = length;
    for (std::size_t i = 0; i < runs_.order.size(); ++i) {
      if (i == first) {
        // Jumps over the child's own run, whose boxes move along and cannot be obstacles. With
        // first 1 and last 3, i becomes 2 and the loop step takes it to 3.
        i = last - 1;
        continue;
      }
      const DlkRectangle& fixed = box(runs_.order[i]).rect;
      if (whole.misses(fixed)) continue;
      for (const std::size_t node : moving) {
        const DlkRectangle& rect = box(node).rect;
        if (sweep_of(rect, g).misses(fixed)) continue;
        if (rectangles_intersect(fixed, rect)) {
          // A pair that touches or overlaps without blocking sets no limit, so a box can slide
          // along a neighbour or move away from it.
          if (movement_blocked(fixed, rect, g)) return 0.0;
          continue;
        }
        // The distance is infinite when the boxes do not meet on the way, which leaves the limit
        // as it is.
        limit = order::min_keep(limit, rectangle_travel_distance(rect, fixed, g));
        if (limit == 0.0) return 0.0;
      }
    }
    return limit;
  }

  const SporeTree& tree_;
  std::vector<SporeNode>& nodes_;
  TreeRuns runs_;
};

}  // namespace

// Walks down from `start`, while the boxes that count as obstacles are those below `root`. The
// explicit stack replaces recursion, so a deep tree does not use up the call stack.
void compact_spore_tree(const SporeTree& tree, std::size_t start, std::size_t root, std::vector<SporeNode>& nodes,
                        bool orthogonal) {
  if (tree.nodes.empty()) return;
  TreeCompactor compactor(tree, root, nodes);
  // Depth first: a node's children are moved once all their subtrees are.
  struct Frame {
    std::size_t node;
    std::size_t next;
  };
  std::vector<Frame> stack{{start, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<std::size_t>& children = tree.nodes[top.node].children;
    if (top.next < children.size()) {
      // `next` must advance before the push, because growing the vector can invalidate `top`.
      const std::size_t child = children[top.next++];
      stack.push_back({child, 0});
      continue;
    }
    const std::size_t parent = top.node;
    stack.pop_back();
    // Children move in list order, so one that has already moved is an obstacle in its new place
    // for its later siblings.
    for (const std::size_t child : tree.nodes[parent].children) {
      compactor.move_child_towards_parent(parent, child, orthogonal);
    }
  }
}

}  // namespace velmar::lyrix::spore
