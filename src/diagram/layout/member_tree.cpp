#include "member_tree.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velmar/diagram/layout/layout_operations.hpp"

namespace velmar::diagram {

namespace {

constexpr double kSiblingGap = 24.0;  // between two subtrees of a row
constexpr double kLevelGap = 40.0;    // an owner's lower side to its first row
constexpr double kRowGap = 32.0;      // between two rows of one owner's members
constexpr double kTrunkRoom = 20.0;   // left of wrapped rows, where the trunks run down
constexpr double kStartApart = 6.0;   // half the distance of the two kinds' start points
constexpr double kLaneApart = 4.0;    // half the distance of the two kinds' buses and trunks
constexpr std::size_t kWidthSteps = 12;

struct Forest {
  std::vector<std::vector<std::size_t>> children;  // composite members first, then in box order
  std::vector<std::size_t> roots;
  std::vector<std::size_t> post_order;  // every member after its members
};

// What one wrap width gives a subtree, in the coordinates of its top left.
struct Shape {
  double width = 0.0;
  double height = 0.0;
  double own_x = 0.0;    // the member's box
  double block_x = 0.0;  // its members' block
  bool wrapped = false;
};
struct Placement {
  std::vector<Shape> shapes;
  std::vector<Point> offsets;         // each subtree's top left inside its owner's subtree
  std::vector<std::size_t> row;       // the row of the owner's members a member sits in
  std::vector<double> row_top;        // per member, its row's top inside the owner's subtree
  std::vector<Point> root_offsets;    // per root, inside the block
  double width = 0.0;
  double height = 0.0;
};

std::optional<Forest> forest_of(std::size_t n, const std::vector<MemberTreeLink>& links,
                                const std::vector<MemberTreeTie>& ties) {
  Forest forest;
  forest.children.resize(n);
  std::vector<std::uint8_t> owned(n, 0);
  std::vector<std::uint8_t> composite(n, 0);
  for (const MemberTreeLink& link : links) {
    if (link.owner >= n || link.member >= n || link.owner == link.member || owned[link.member]) return std::nullopt;
    owned[link.member] = 1;
    composite[link.member] = link.composite;
    forest.children[link.owner].push_back(link.member);
  }
  for (std::vector<std::size_t>& members : forest.children) {
    std::sort(members.begin(), members.end());
    std::stable_partition(members.begin(), members.end(), [&](std::size_t m) { return composite[m] != 0; });
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!owned[i]) forest.roots.push_back(i);
  }
  // Post order with an explicit stack; a member never reached lies on a
  // cycle.
  struct Frame {
    std::size_t node;
    std::size_t next;
  };
  std::vector<Frame> stack;
  for (const std::size_t root : forest.roots) {
    stack.push_back({root, 0});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next < forest.children[frame.node].size()) {
        const std::size_t member = forest.children[frame.node][frame.next++];
        stack.push_back({member, 0});
        continue;
      }
      forest.post_order.push_back(frame.node);
      stack.pop_back();
    }
  }
  if (forest.post_order.size() != n) return std::nullopt;

  // The roots in the order of the ties between their trees, breadth first.
  std::vector<std::size_t> root_of(n, 0);
  for (auto it = forest.post_order.rbegin(); it != forest.post_order.rend(); ++it) {
    if (!owned[*it]) root_of[*it] = *it;
    for (const std::size_t member : forest.children[*it]) root_of[member] = root_of[*it];
  }
  std::vector<std::vector<std::size_t>> tied(n);
  for (const MemberTreeTie& tie : ties) {
    if (tie.a >= n || tie.b >= n) continue;
    const std::size_t a = root_of[tie.a];
    const std::size_t b = root_of[tie.b];
    if (a == b) continue;
    tied[a].push_back(b);
    tied[b].push_back(a);
  }
  std::vector<std::uint8_t> placed(n, 0);
  std::vector<std::size_t> ordered;
  ordered.reserve(forest.roots.size());
  for (const std::size_t root : forest.roots) {
    if (placed[root]) continue;
    placed[root] = 1;
    ordered.push_back(root);
    for (std::size_t next = ordered.size() - 1; next < ordered.size(); ++next) {
      std::vector<std::size_t>& near = tied[ordered[next]];
      std::sort(near.begin(), near.end());
      for (const std::size_t other : near) {
        if (placed[other]) continue;
        placed[other] = 1;
        ordered.push_back(other);
      }
    }
  }
  forest.roots = std::move(ordered);
  return forest;
}

// Rows of subtrees of the given widths, filled in order up to `wrap` (a
// subtree wider than it has a row of its own): each row's first index,
// width and height.
struct Row {
  std::size_t first = 0;
  double width = 0.0;
  double height = 0.0;
};
std::vector<Row> rows_of(const std::vector<std::size_t>& members, const std::vector<Shape>& shapes, double wrap) {
  std::vector<Row> rows;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const Shape& shape = shapes[members[k]];
    if (rows.empty() || rows.back().width + kSiblingGap + shape.width > wrap) {
      rows.push_back({k, shape.width, shape.height});
      continue;
    }
    rows.back().width += kSiblingGap + shape.width;
    rows.back().height = std::fmax(rows.back().height, shape.height);
  }
  return rows;
}

// Places the rows from (left, top): each subtree's offset, its row and
// the rows' tops; answers the block's width and height.
Point place_rows(const std::vector<std::size_t>& members, const std::vector<Row>& rows, const std::vector<Shape>& shapes,
                 double left, double top, std::vector<Point>& offsets, std::vector<std::size_t>* row_of,
                 std::vector<double>* row_top) {
  double width = 0.0;
  double y = top;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t end = r + 1 < rows.size() ? rows[r + 1].first : members.size();
    double x = left;
    for (std::size_t k = rows[r].first; k < end; ++k) {
      offsets[k] = {x, y};
      if (row_of != nullptr) (*row_of)[members[k]] = r;
      x += shapes[members[k]].width + kSiblingGap;
    }
    if (row_top != nullptr) row_top->push_back(y);
    width = std::fmax(width, rows[r].width);
    y += rows[r].height + (r + 1 < rows.size() ? kRowGap : 0.0);
  }
  return {width, y - top};
}

Placement place(const std::vector<MemberTreeBox>& boxes, const Forest& forest, double wrap) {
  const std::size_t n = boxes.size();
  Placement out;
  out.shapes.resize(n);
  out.offsets.resize(n);
  out.row.assign(n, 0);
  std::vector<std::vector<double>> tops(n);
  std::vector<Point> local;
  for (const std::size_t v : forest.post_order) {
    Shape& shape = out.shapes[v];
    const MemberTreeBox& box = boxes[v];
    const std::vector<std::size_t>& members = forest.children[v];
    if (members.empty()) {
      shape.width = box.width;
      shape.height = box.height;
      continue;
    }
    const std::vector<Row> rows = rows_of(members, out.shapes, wrap);
    shape.wrapped = rows.size() > 1;
    const double indent = shape.wrapped ? kTrunkRoom : 0.0;
    double rows_width = 0.0;
    for (const Row& row : rows) rows_width = std::fmax(rows_width, row.width);
    const double block_width = indent + rows_width;
    if (box.width >= block_width) {
      shape.own_x = 0.0;
      shape.block_x = (box.width - block_width) / 2.0;
    } else {
      shape.own_x = std::clamp(indent + rows.front().width / 2.0 - box.width / 2.0, 0.0, block_width - box.width);
      shape.block_x = 0.0;
    }
    local.assign(members.size(), Point{});
    const Point extent = place_rows(members, rows, out.shapes, shape.block_x + indent, box.height + kLevelGap, local,
                                    &out.row, &tops[v]);
    for (std::size_t k = 0; k < members.size(); ++k) out.offsets[members[k]] = local[k];
    shape.width = std::fmax(box.width, block_width);
    shape.height = box.height + kLevelGap + extent.y;
  }
  const std::vector<Row> rows = rows_of(forest.roots, out.shapes, wrap);
  out.root_offsets.assign(forest.roots.size(), Point{});
  const Point extent = place_rows(forest.roots, rows, out.shapes, 0.0, 0.0, out.root_offsets, nullptr, nullptr);
  out.width = extent.x;
  out.height = extent.y;
  // Per member, the top of its row inside its owner's subtree.
  out.row_top.assign(n, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    for (const std::size_t m : forest.children[v]) out.row_top[m] = tops[v][out.row[m]];
  }
  return out;
}

// The route's points without repeats and without a middle point on the
// line of its neighbours.
std::vector<Point> simplified(const std::vector<Point>& points) {
  std::vector<Point> out;
  for (const Point& p : points) {
    if (!out.empty() && out.back() == p) continue;
    if (out.size() >= 2) {
      const Point& a = out[out.size() - 2];
      const Point& b = out.back();
      if ((a.x == b.x && b.x == p.x) || (a.y == b.y && b.y == p.y)) {
        out.back() = p;
        continue;
      }
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace

std::optional<MemberTreeLayout> lay_out_member_tree(const std::vector<MemberTreeBox>& boxes,
                                                    const std::vector<MemberTreeLink>& links,
                                                    const std::vector<MemberTreeTie>& ties) {
  const std::size_t n = boxes.size();
  auto forest = forest_of(n, links, ties);
  if (!forest || n == 0) return std::nullopt;

  // The wrap widths tried: one member per row, every width from the widest
  // box to the unwrapped tree's in even steps of its ratio, and no wrap.
  // The best page fit wins; of equal ones the widest, which wraps least.
  const Placement unwrapped = place(boxes, *forest, std::numeric_limits<double>::infinity());
  double widest = 0.0;
  for (const MemberTreeBox& box : boxes) widest = std::fmax(widest, box.width);
  std::vector<double> wraps{0.0};
  if (widest > 0.0 && unwrapped.width > widest) {
    const double ratio = unwrapped.width / widest;
    for (std::size_t i = 0; i < kWidthSteps; ++i) {
      wraps.push_back(widest * std::pow(ratio, static_cast<double>(i) / static_cast<double>(kWidthSteps)));
    }
  }
  Placement best = unwrapped;
  double best_score = page_fit_score(unwrapped.width, unwrapped.height);
  for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) {
    Placement candidate = place(boxes, *forest, *it);
    const double score = page_fit_score(candidate.width, candidate.height);
    if (score > best_score + 1e-9) {
      best_score = score;
      best = std::move(candidate);
    }
  }

  MemberTreeLayout out;
  out.width = best.width;
  out.height = best.height;
  out.positions.resize(n);
  std::vector<Point> origin(n);  // each subtree's top left in the block
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < forest->roots.size(); ++k) {
    origin[forest->roots[k]] = best.root_offsets[k];
    stack.push_back(forest->roots[k]);
  }
  while (!stack.empty()) {
    const std::size_t v = stack.back();
    stack.pop_back();
    out.positions[v] = {origin[v].x + best.shapes[v].own_x, origin[v].y};
    for (const std::size_t m : forest->children[v]) {
      origin[m] = {origin[v].x + best.offsets[m].x, origin[v].y + best.offsets[m].y};
      stack.push_back(m);
    }
  }

  // Each owner's lines: one start point, bus and trunk per kind of
  // membership it has, two kinds side by side.
  std::vector<std::uint8_t> kinds(n, 0);  // bit 0 composite, bit 1 referential
  for (const MemberTreeLink& link : links) kinds[link.owner] |= link.composite ? 1 : 2;
  out.routes.reserve(links.size());
  for (const MemberTreeLink& link : links) {
    const std::size_t v = link.owner;
    const std::size_t m = link.member;
    const double lane = kinds[v] == 3 ? (link.composite ? -1.0 : 1.0) : 0.0;
    const MemberTreeBox& owner = boxes[v];
    const double start_x = out.positions[v].x + owner.width / 2.0 + lane * kStartApart;
    const double bottom = out.positions[v].y + owner.height;
    const double bus = bottom + kLevelGap / 2.0 + lane * kLaneApart;
    const double end_x = out.positions[m].x + boxes[m].width / 2.0;
    const double top = out.positions[m].y;
    std::vector<Point> points{{start_x, bottom}, {start_x, bus}};
    if (best.row[m] > 0) {
      const double trunk = origin[v].x + best.shapes[v].block_x + kTrunkRoom / 2.0 + lane * kLaneApart;
      const double row_bus = origin[v].y + best.row_top[m] - kRowGap / 2.0 + lane * kLaneApart;
      points.push_back({trunk, bus});
      points.push_back({trunk, row_bus});
      points.push_back({end_x, row_bus});
    } else {
      points.push_back({end_x, bus});
    }
    points.push_back({end_x, top});
    out.routes.push_back(simplified(points));
  }
  return out;
}

}  // namespace velmar::diagram
