/*
 * Finds a cheapest orthogonal polyline between two sets of end candidates. `route_between_boxes`
 * and `route_between_points` turn their ends into candidates and hand them to `route_orthogonal`,
 * which collects the grid lines, builds the move tables, places the candidates with
 * `route_target_nodes`, searches, and walks the predecessors back into a point list. The sorted,
 * merged lines must be final before the tables and nodes are made, because both address the grid
 * by line index. All working data belongs to one call, and an end that cannot be placed or reached
 * gives an empty optional.
 */
#include "velmar/diagram/route/ortho_route.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "velmar/diagram/view/record_orderings.hpp"

namespace velmar::diagram {

namespace {

// Stands for "no predecessor", so real state numbers must stay below it.
constexpr std::uint32_t kNoState = std::numeric_limits<std::uint32_t>::max();

bool close(double a, double b) { return std::fabs(a - b) < kRouteTolerance; }

bool strictly_inside(const LaidOutRect& box, const Point& p) {
  return box.x < p.x && p.x < box.x + box.width && box.y < p.y && p.y < box.y + box.height;
}

// The order of candidate lines: ascending, -0 before 0.
bool line_before(double a, double b) {
  // `<` alone treats -0 and 0 as equal, and `std::sort` may leave equal values in either order.
  // The sign test settles which of them `dedupe_lines` keeps.
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

std::vector<double> dedupe_lines(std::vector<double> values) {
  std::sort(values.begin(), values.end(), line_before);
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    // Compares with the last kept line, not the previous value, so a chain of near values cannot
    // collapse into one: 0, 0.006, 0.012 gives 0 and 0.012. The lowest of each cluster stays, and
    // a stub can therefore lie slightly off its line.
    if (out.empty() || !close(v, out.back())) out.push_back(v);
  }
  return out;
}

// Index ranges of sorted lines: the first line above `low` (strictly) and
// one past the last line below `high` (strictly).
std::size_t first_above(const std::vector<double>& lines, double low) {
  return static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), low) - lines.begin());
}
std::size_t end_below(const std::vector<double>& lines, double high) {
  return static_cast<std::size_t>(std::lower_bound(lines.begin(), lines.end(), high) - lines.begin());
}

// A count per cell or per move of one grid direction, built from ranges
// marked row by row and summed once.
class RangeCounts {
 public:
  // The extra column per row takes the closing -1 of a range that reaches the last column; without
  // it that entry would fall into the next row.
  RangeCounts(std::size_t rows, std::size_t columns) : columns_(columns), diff_(rows * (columns + 1), 0) {}
  // Columns [from, to) of rows [row_from, row_to).
  void mark(std::size_t row_from, std::size_t row_to, std::size_t from, std::size_t to) {
    // The index helpers can yield an empty or reversed range when no line lies between the bounds;
    // it marks nothing.
    if (from >= to) return;
    for (std::size_t r = row_from; r < row_to; ++r) {
      // Only the two ends of a range are written, so the cost does not grow with its width. [1, 3)
      // of four columns stores +1 at 1 and -1 at 3, which `flags` sums to 0, 1, 1, 0.
      ++diff_[r * (columns_ + 1) + from];
      --diff_[r * (columns_ + 1) + to];
    }
  }
  // 1 where any range covers.
  std::vector<std::uint8_t> flags() const {
    const std::size_t rows = columns_ + 1 == 0 ? 0 : diff_.size() / (columns_ + 1);
    std::vector<std::uint8_t> out(rows * columns_, 0);
    for (std::size_t r = 0; r < rows; ++r) {
      std::int32_t running = 0;
      for (std::size_t c = 0; c < columns_; ++c) {
        // A count rather than a toggle: where ranges overlap, a cell stays covered until the last
        // of them has ended.
        running += diff_[r * (columns_ + 1) + c];
        out[r * columns_ + c] = running > 0 ? 1 : 0;
      }
    }
    return out;
  }

 private:
  std::size_t columns_;
  std::vector<std::int32_t> diff_;
};

// Which cells are inside an inflated obstacle, which moves are blocked and
// which pay double: tables over the grid lines, built once per run.
struct GridTables {
  // The down tables are stored column by column, the others row by row. Their row lengths differ
  // too: nx cells, nx - 1 across moves, ny - 1 down moves. The index sums in `route_orthogonal`
  // must match this.
  std::vector<std::uint8_t> cell_blocked;     // row j, column i
  std::vector<std::uint8_t> across_blocked;   // row j, move i..i+1
  std::vector<std::uint8_t> down_blocked;     // column i, move j..j+1
  std::vector<std::uint8_t> across_double;
  std::vector<std::uint8_t> down_double;
};

// Finds all index ranges by binary search, so `xs` and `ys` must be ascending and must not change
// while the tables are in use.
GridTables build_grid_tables(const std::vector<double>& xs, const std::vector<double>& ys,
                             const std::vector<LaidOutRect>& inflated, const std::vector<RouteContainer>& containers,
                             double d) {
  const std::size_t nx = xs.size();
  const std::size_t ny = ys.size();
  const std::size_t across = nx > 0 ? nx - 1 : 0;
  const std::size_t down = ny > 0 ? ny - 1 : 0;
  RangeCounts cells(ny, nx);
  RangeCounts across_blocked(ny, across);
  RangeCounts down_blocked(nx, down);
  RangeCounts across_double(ny, across);
  RangeCounts down_double(nx, down);
  // A move i..i+1 overlaps (low, high) when xs[i+1] > low and xs[i] < high.
  const auto moves_overlapping = [](const std::vector<double>& lines, double low, double high) {
    const std::size_t moves = lines.empty() ? 0 : lines.size() - 1;
    std::size_t from = first_above(lines, low);
    from = from == 0 ? 0 : from - 1;
    const std::size_t to = std::min(end_below(lines, high), moves);
    return std::pair{std::min(from, moves), to};
  };
  for (const LaidOutRect& box : inflated) {
    const double right = box.x + box.width;
    const double bottom = box.y + box.height;
    const std::size_t row_from = first_above(ys, box.y);
    const std::size_t row_to = end_below(ys, bottom);
    const std::size_t column_from = first_above(xs, box.x);
    const std::size_t column_to = end_below(xs, right);
    cells.mark(row_from, row_to, column_from, column_to);
    // A move is blocked when its own line runs strictly inside the box and its span overlaps the
    // box, even if both of its end points lie outside. This keeps a route from jumping over a
    // narrow obstacle.
    const auto [i_from, i_to] = moves_overlapping(xs, box.x, right);
    across_blocked.mark(row_from, row_to, i_from, i_to);
    const auto [j_from, j_to] = moves_overlapping(ys, box.y, bottom);
    down_blocked.mark(column_from, column_to, j_from, j_to);
  }
  std::vector<double> across_mid(across);
  // Midpoints of ascending lines ascend as well, which lets the same binary searches run on them.
  for (std::size_t i = 0; i < across; ++i) across_mid[i] = (xs[i] + xs[i + 1]) / 2;
  std::vector<double> down_mid(down);
  for (std::size_t j = 0; j < down; ++j) down_mid[j] = (ys[j] + ys[j + 1]) / 2;
  for (const RouteContainer& c : containers) {
    const double right = c.x + c.width;
    const double bottom = c.y + c.height;
    // No horizontal run in the header band, on the top or on the bottom border.
    const auto [i_from, i_to] = moves_overlapping(xs, c.x - d, right + d);
    // With the top at 100, a header of 20 and a margin of 10, d is 9.5 and rows between 90.5 and
    // 129.5 are barred. The container's own lines at 90 and 130 stay free, and vertical moves may
    // still cross the band.
    across_blocked.mark(first_above(ys, c.y - d), end_below(ys, c.y + c.header_height + d), i_from, i_to);
    across_blocked.mark(first_above(ys, bottom - d), end_below(ys, bottom + d), i_from, i_to);
    // No vertical run on a side border.
    const auto [j_from, j_to] = moves_overlapping(ys, c.y - d, bottom + d);
    // Horizontal moves are not barred here, so a route can still cross a side border at a right
    // angle.
    down_blocked.mark(first_above(xs, c.x - d), end_below(xs, c.x + d), j_from, j_to);
    down_blocked.mark(first_above(xs, right - d), end_below(xs, right + d), j_from, j_to);
    // Moves whose midpoint lies inside the container's box pay double.
    across_double.mark(first_above(ys, c.y), end_below(ys, bottom), first_above(across_mid, c.x),
                       end_below(across_mid, right));
    down_double.mark(first_above(xs, c.x), end_below(xs, right), first_above(down_mid, c.y), end_below(down_mid, bottom));
  }
  return {cells.flags(), across_blocked.flags(), down_blocked.flags(), across_double.flags(), down_double.flags()};
}

std::vector<Point> simplify(const std::vector<Point>& points) {
  std::vector<Point> out;
  for (const Point& p : points) {
    if (out.size() >= 2) {
      const Point& a = out[out.size() - 2];
      const Point& b = out.back();
      // The middle point goes before the new one is tested as a duplicate. If the route turns
      // straight back, as in (0,0), (10,0), (0,0), the first step drops (10,0) and the next drops
      // the repeated (0,0).
      if ((close(a.x, b.x) && close(b.x, p.x)) || (close(a.y, b.y) && close(b.y, p.y))) out.pop_back();
    }
    if (!out.empty() && std::fabs(p.x - out.back().x) <= kRouteTolerance && std::fabs(p.y - out.back().y) <= kRouteTolerance) {
      continue;
    }
    out.push_back(p);
  }
  return out;
}

std::vector<RouteEndCandidate> box_candidates(const LaidOutRect& box, double m) {
  const double cx = box.x + box.width / 2;
  const double cy = box.y + box.height / 2;
  // The midpoints of the top, bottom, left and right sides, in this order. Where two candidates
  // fall on the same search state, the earlier one is kept.
  return {{{cx, box.y}, {cx, box.y - m}, RouteAxis::Vertical},
          {{cx, box.y + box.height}, {cx, box.y + box.height + m}, RouteAxis::Vertical},
          {{box.x, cy}, {box.x - m, cy}, RouteAxis::Horizontal},
          {{box.x + box.width, cy}, {box.x + box.width + m, cy}, RouteAxis::Horizontal}};
}

Point moved(const Point& p, RouteSide side, double distance) {
  switch (side) {
    case RouteSide::Left: return {p.x - distance, p.y};
    case RouteSide::Right: return {p.x + distance, p.y};
    // y grows downwards, so the top side moves towards smaller values.
    case RouteSide::Top: return {p.x, p.y - distance};
    case RouteSide::Bottom: return {p.x, p.y + distance};
  }
  return p;
}

RouteAxis side_axis(RouteSide side) {
  return side == RouteSide::Left || side == RouteSide::Right ? RouteAxis::Horizontal : RouteAxis::Vertical;
}

}  // namespace

std::vector<RouteTarget> route_target_nodes(const std::vector<RouteEndCandidate>& candidates,
                                            const std::vector<LaidOutRect>& obstacles, const std::vector<double>& xs,
                                            const std::vector<double>& ys) {
  std::vector<RouteTarget> out;
  for (const RouteEndCandidate& candidate : candidates) {
    // The search passes the grown boxes. With a margin of 10, a stub on a side whose neighbour is
    // 15 away lies 5 from that neighbour, inside its 9.5 growth, so this side is dropped while the
    // others can still serve.
    if (std::any_of(obstacles.begin(), obstacles.end(),
                    [&](const LaidOutRect& box) { return strictly_inside(box, candidate.stub); })) {
      continue;
    }
    // An exact comparison would lose stubs whose line was merged into a neighbouring one by
    // `dedupe_lines`.
    const auto i = std::find_if(xs.begin(), xs.end(), [&](double x) { return std::fabs(x - candidate.stub.x) < kRouteTolerance; });
    const auto j = std::find_if(ys.begin(), ys.end(), [&](double y) { return std::fabs(y - candidate.stub.y) < kRouteTolerance; });
    if (i == xs.end() || j == ys.end()) continue;
    out.push_back({static_cast<std::uint32_t>(static_cast<std::size_t>(i - xs.begin()) +
                                              static_cast<std::size_t>(j - ys.begin()) * xs.size()),
                   candidate.axis, candidate.point});
  }
  return out;
}

std::optional<std::vector<Point>> route_orthogonal(const std::vector<RouteEndCandidate>& sources,
                                                   const std::vector<RouteEndCandidate>& targets,
                                                   const std::vector<LaidOutRect>& obstacles,
                                                   const std::vector<RouteContainer>& containers,
                                                   const std::vector<Point>& guides, double margin) {
  const double m = margin;
  // The half unit keeps an obstacle's own lines usable: with a margin of 10 they run 10 outside
  // the box, while the box is grown by only 9.5. Growing by the full margin would leave no slack
  // against rounding.
  const double d = margin - 0.5;
  std::vector<LaidOutRect> inflated;
  inflated.reserve(obstacles.size());
  for (const LaidOutRect& box : obstacles) inflated.push_back({box.x - d, box.y - d, box.width + 2 * d, box.height + 2 * d});

  std::vector<double> xs;
  std::vector<double> ys;
  for (const LaidOutRect& box : obstacles) {
    xs.insert(xs.end(), {box.x - m, box.x + box.width + m});
    ys.insert(ys.end(), {box.y - m, box.y + box.height + m});
  }
  for (const RouteContainer& c : containers) {
    // Lines on both sides of each border, the upper inner one below the header band, let routes
    // run just inside or just outside a container.
    xs.insert(xs.end(), {c.x - m, c.x + m, c.x + c.width - m, c.x + c.width + m});
    ys.insert(ys.end(), {c.y - m, c.y + c.header_height + m, c.y + c.height - m, c.y + c.height + m});
  }
  for (const auto* list : {&sources, &targets}) {
    for (const RouteEndCandidate& candidate : *list) {
      // Each stub needs lines of its own, or `route_target_nodes` could find no node for it.
      xs.push_back(candidate.stub.x);
      ys.push_back(candidate.stub.y);
    }
  }
  for (const Point& guide : guides) {
    xs.push_back(guide.x);
    ys.push_back(guide.y);
  }
  xs = dedupe_lines(std::move(xs));
  ys = dedupe_lines(std::move(ys));
  const std::size_t nx = xs.size();
  const std::size_t ny = ys.size();
  // State numbers must fit 32 bits and stay clear of `kNoState`; a larger grid, like an empty one,
  // gives no route.
  if (nx == 0 || ny == 0 || nx * ny * 2 >= kNoState) return std::nullopt;
  const GridTables tables = build_grid_tables(xs, ys, inflated, containers, d);

  const std::size_t states = nx * ny * 2;
  // Each grid point has two states, one per arrival axis, because the cost of the next move
  // depends on whether it bends. A single best cost per point could discard the arrival that saves
  // a later bend.
  std::vector<double> best(states, std::numeric_limits<double>::infinity());
  std::vector<std::uint32_t> previous(states, kNoState);
  std::vector<std::int32_t> goal_at(states, -1);
  RouteQueue queue;
  for (const RouteTarget& seed : route_target_nodes(sources, inflated, xs, ys)) {
    const std::uint32_t state = seed.node * 2 + static_cast<std::uint32_t>(seed.axis);
    // Seeds start at 0, so this test skips a second seed on the same state. The seed's axis is
    // that of its stub, which makes turning right at the stub cost a bend.
    if (best[state] > 0) {
      best[state] = 0;
      queue.push({0.0, seed.node, static_cast<std::uint8_t>(seed.axis)});
    }
  }
  const std::vector<RouteTarget> goals = route_target_nodes(targets, inflated, xs, ys);
  for (std::size_t g = 0; g < goals.size(); ++g) {
    const std::uint32_t state = goals[g].node * 2 + static_cast<std::uint32_t>(goals[g].axis);
    // The first target on a state wins. Since the state includes the axis, passing over a stub
    // crosswise does not count as arriving.
    if (goal_at[state] < 0) goal_at[state] = static_cast<std::int32_t>(g);
  }
  const bool with_containers = !containers.empty();

  std::int32_t reached = -1;
  std::uint32_t reached_state = kNoState;
  while (auto popped = route_queue_pop(queue)) {
    const std::uint32_t state = popped->cell * 2 + popped->axis;
    // An improved state is pushed again and its old entry stays in the queue; this drops the
    // outdated, dearer one.
    if (popped->cost > best[state]) continue;
    // Tested when a state leaves the queue, not when it is pushed, because a pushed goal could
    // still be reached more cheaply.
    if (goal_at[state] >= 0) {
      reached = goal_at[state];
      reached_state = state;
      break;
    }
    const std::size_t i = popped->cell % nx;
    const std::size_t j = popped->cell / nx;
    struct Move {
      bool exists;
      std::size_t i, j;
      RouteAxis axis;
    };
    const Move moves[4] = {{i > 0, i - 1, j, RouteAxis::Horizontal},
                           {i + 1 < nx, i + 1, j, RouteAxis::Horizontal},
                           {j > 0, i, j - 1, RouteAxis::Vertical},
                           {j + 1 < ny, i, j + 1, RouteAxis::Vertical}};
    for (const Move& move : moves) {
      if (!move.exists) continue;
      const std::size_t cell = move.j * nx + move.i;
      if (tables.cell_blocked[cell]) continue;
      bool blocked;
      bool doubled;
      if (move.axis == RouteAxis::Horizontal) {
        // A move is filed under its lower line, so both directions between two neighbours share
        // one entry.
        const std::size_t at = j * (nx - 1) + std::min(i, move.i);
        blocked = tables.across_blocked[at] != 0;
        doubled = with_containers && tables.across_double[at] != 0;
      } else {
        const std::size_t at = i * (ny - 1) + std::min(j, move.j);
        blocked = tables.down_blocked[at] != 0;
        doubled = with_containers && tables.down_double[at] != 0;
      }
      if (blocked) continue;
      double cost = std::fabs(xs[move.i] - xs[i]) + std::fabs(ys[move.j] - ys[j]);
      if (doubled) cost *= 2;
      // Added after the doubling, so the bend itself is not doubled: a 30-unit move inside a
      // container that turns costs 30 * 2 + 40 = 100.
      if (static_cast<std::uint8_t>(move.axis) != popped->axis) cost += kRouteBendPenalty;
      const double next = popped->cost + cost;
      const std::uint32_t next_state = static_cast<std::uint32_t>(cell) * 2 + static_cast<std::uint32_t>(move.axis);
      // On equal cost the predecessor found first stays, so the order of `moves` and of the queue
      // decides between equally cheap routes.
      if (next < best[next_state]) {
        best[next_state] = next;
        previous[next_state] = state;
        queue.push({next, static_cast<std::uint32_t>(cell), static_cast<std::uint8_t>(move.axis)});
      }
    }
  }
  if (reached < 0) return std::nullopt;

  // Built backwards: the target's outline point, the grid points from goal to seed, then the
  // source's outline point. A seed has no predecessor, which ends the walk.
  std::vector<Point> path{goals[static_cast<std::size_t>(reached)].point};
  for (std::uint32_t state = reached_state; state != kNoState; state = previous[state]) {
    const std::uint32_t cell = state / 2;
    path.push_back({xs[cell % nx], ys[cell / nx]});
  }
  // Refers into `path`, so it must not be used after the `push_back` below, which may move the
  // elements.
  const Point& first_grid = path.back();
  // The search does not record which source it began from, so that source is recovered by
  // position; the first candidate with a matching stub supplies the outline point.
  const auto source = std::find_if(sources.begin(), sources.end(), [&](const RouteEndCandidate& c) {
    return close(c.stub.x, first_grid.x) && close(c.stub.y, first_grid.y);
  });
  if (source == sources.end()) return std::nullopt;
  path.push_back(source->point);
  std::reverse(path.begin(), path.end());
  return simplify(path);
}

std::optional<std::vector<Point>> route_between_boxes(const LaidOutRect& source, const LaidOutRect& target,
                                                      const std::vector<LaidOutRect>& obstacles,
                                                      const std::vector<RouteContainer>& containers, double margin) {
  // Checked before the two end boxes are added, so the run itself can hold two more boxes than the
  // limit.
  if (obstacles.size() + containers.size() > kRouteObstacleLimit) return std::nullopt;
  std::vector<LaidOutRect> all = obstacles;
  // The ends become obstacles too, which keeps the route from cutting through its own boxes. Their
  // stubs stay usable, as they lie half a unit outside the grown outline.
  all.push_back(source);
  all.push_back(target);
  return route_orthogonal(box_candidates(source, margin), box_candidates(target, margin), all, containers, {}, margin);
}

std::optional<std::vector<Point>> route_between_points(const Point& start, RouteSide start_side, const Point& end,
                                                       RouteSide end_side, const std::vector<LaidOutRect>& obstacles,
                                                       double margin) {
  if (obstacles.size() > kRouteObstacleLimit) return std::nullopt;
  const std::vector<RouteEndCandidate> sources = {{start, moved(start, start_side, margin), side_axis(start_side)}};
  const std::vector<RouteEndCandidate> targets = {{end, moved(end, end_side, margin), side_axis(end_side)}};
  // A second line beyond each stub gives the route a place to turn. With a margin of 10 and an end
  // at (100,0) on its right side, the stub is (110,0) and the guide (120,0), from which the stub
  // can be entered horizontally from outside.
  const std::vector<Point> guides = {moved(start, start_side, 2 * margin), moved(end, end_side, 2 * margin)};
  return route_orthogonal(sources, targets, obstacles, {}, guides, margin);
}

}  // namespace velmar::diagram
