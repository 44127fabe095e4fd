#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "velmar/lyrix/algorithms/polyomino.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {
namespace {

using Cell = std::pair<std::int32_t, std::int32_t>;

Polyomino with_bands(std::vector<ExtensionDirection> directions) {
  Polyomino polyomino;
  for (const ExtensionDirection direction : directions) polyomino.extensions.push_back({0, direction, 0});
  return polyomino;
}

std::vector<Cell> walk(const Polyomino& polyomino, Cell from, int steps) {
  CandidateTraversal traversal;
  std::vector<Cell> cells;
  for (int i = 0; i < steps; ++i) {
    from = next_polyomino_candidate(traversal, from.first, from.second, polyomino, 0);
    cells.push_back(from);
  }
  return cells;
}

TEST(PolyominoCandidates, RingWalkAndClosedHalfPlanes) {
  using D = ExtensionDirection;
  struct Case {
    const char* name;
    std::vector<D> bands;
    Cell from;
    std::vector<Cell> expected;
  };
  const std::vector<Case> cases = {
      {"plain", {}, {0, 0}, {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {-2, -2}}},
      {"plain, next ring", {}, {1, 1}, {{-2, -2}, {-1, -2}}},
      {"ring of norm 2", {}, {2, -2}, {{-2, -1}, {2, -1}, {-2, 0}}},
      {"east only", {D::EAST}, {0, 0}, {{0, -1}, {1, -1}, {1, 0}, {0, 1}, {1, 1}, {0, -2}}},
      {"west only", {D::WEST}, {0, 0}, {{-1, -1}, {-1, 0}, {-1, 1}, {-2, -2}}},
      {"north and south", {D::NORTH, D::SOUTH}, {0, 0}, {{-1, -1}, {0, -1}, {1, -1}}},
      {"north and west", {D::NORTH, D::WEST}, {0, 0}, {{-1, -1}, {-2, -2}, {-1, -2}, {-2, -1}}},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(walk(with_bands(row.bands), row.from, static_cast<int>(row.expected.size())), row.expected) << row.name;
  }

  // The permissions stay with the polyomino index they were computed for.
  CandidateTraversal traversal;
  const Polyomino east = with_bands({D::EAST});
  const Polyomino plain = with_bands({});
  EXPECT_EQ(next_polyomino_candidate(traversal, 0, 0, east, 0), Cell(0, -1));
  EXPECT_EQ(next_polyomino_candidate(traversal, 0, 0, plain, 0), Cell(0, -1));
  EXPECT_EQ(next_polyomino_candidate(traversal, 0, 0, plain, 1), Cell(-1, -1));
}

CellGrid grid_with(std::int32_t width, std::int32_t height, std::vector<Cell> occupied, std::vector<Cell> reserved = {}) {
  CellGrid grid(width, height);
  for (const Cell& cell : occupied) grid.set(cell.first, cell.second, false, true);
  for (const Cell& cell : reserved) grid.set(cell.first, cell.second, true, false);
  return grid;
}

TEST(CellGrid, TextBoundsAndFilling) {
  EXPECT_EQ(grid_with(3, 2, {{1, 0}}, {{0, 1}}).to_debug_text(), " 012\n0_X_\n10__");
  EXPECT_EQ(CellGrid(0, 0).to_debug_text(), " ");
  const CellBounds none{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 2, 2};
  EXPECT_EQ(CellGrid(5, 5).occupied_bounds(), none);
  EXPECT_EQ(CellGrid(0, 7).occupied_bounds(), none);
  EXPECT_EQ(grid_with(100, 10, {{70, 5}, {40, 3}}, {{2, 2}}).occupied_bounds(), (CellBounds{40, 3, 31, 3}));

  CellGrid ring = grid_with(5, 5, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}, {{2, 2}});
  ring.fill_holes();
  EXPECT_EQ(ring.get(2, 2), CellState::Occupied);
  EXPECT_EQ(ring.get(0, 0), CellState::Free);
  CellGrid ell = grid_with(4, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}});
  const std::string before = ell.to_debug_text();
  ell.fill_holes();
  EXPECT_EQ(ell.to_debug_text(), before);

  // Reserving keeps Occupied cells, also across a word boundary.
  CellGrid wide = grid_with(70, 1, {{31, 0}, {33, 0}});
  wide.reserve_area(30, 0, 34, 0);
  EXPECT_EQ(wide.to_debug_text().substr(72), "0" + std::string(30, '_') + "0X0X0" + std::string(35, '_'));
}

TEST(CellGrid, AccessOutsideTheGridIsAnInternalError) {
  CellGrid grid(3, 2);
  EXPECT_EQ(grid.get(5, 0), CellState::Free);  // past the width, inside the last word
  try {
    (void)grid.get(32, 1);
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_EQ(std::string(error.what()), "Grid is only of size 3*2. Requested point (32, 1) is out of bounds.");
  }
  EXPECT_THROW(grid.set(3, 0, false, true), InternalError);
  EXPECT_THROW(grid.reserve_area(0, 0, 0, 2), InternalError);
  grid.reserve_area(2, 1, 1, 1);  // empty range
  EXPECT_EQ(grid.to_debug_text(), " 012\n0___\n1___");
}

Polyomino shape(std::int32_t width, std::int32_t height, std::vector<Cell> occupied, std::vector<Cell> reserved = {}) {
  Polyomino polyomino;
  polyomino.grid = grid_with(width, height, std::move(occupied), std::move(reserved));
  return polyomino;
}

TEST(CellGrid, IntersectionsBandsAndPlacement) {
  // A 5 by 5 packing grid, centre (2, 2); one occupied cell at (4, 2).
  const CellGrid packing = grid_with(5, 5, {{4, 2}}, {{0, 0}});
  // A 3 by 1 bar (centre cell 1) at (1, 0) covers (2..4, 2); at (3, 0) it
  // hangs out of the grid, and only its cell on (4, 2) counts.
  const Polyomino bar = shape(3, 1, {{0, 0}, {1, 0}, {2, 0}});
  EXPECT_TRUE(packing.intersects(bar, 1, 0));
  EXPECT_FALSE(packing.intersects(bar, 0, 1));
  EXPECT_TRUE(packing.intersects(bar, 3, 0));
  EXPECT_FALSE(packing.intersects(bar, 5, 0));  // every cell outside
  // Reserved on Reserved is no conflict; Reserved on Occupied is.
  const Polyomino kept = shape(1, 1, {}, {{0, 0}});
  EXPECT_FALSE(packing.intersects(kept, -2, -2));
  EXPECT_TRUE(packing.intersects(kept, 2, 0));
  EXPECT_TRUE(packing.intersects(shape(1, 1, {{0, 0}}), -2, -2));

  // An east band that ends at the last column is empty.
  Polyomino east = shape(1, 1, {{0, 0}});
  east.extensions.push_back({0, ExtensionDirection::EAST, 0});
  EXPECT_FALSE(packing.collides(east, 2, -2));
  EXPECT_TRUE(packing.collides(east, 0, 0));   // (4, 2) lies east of (2, 2)
  EXPECT_FALSE(packing.collides(east, 0, 1));

  // Placing reserves the band to the border; a later occupied cell on it
  // collides, and so does a later band over an occupied cell.
  CellGrid grid(9, 9);
  Polyomino north = shape(1, 1, {{0, 0}});
  north.extensions.push_back({0, ExtensionDirection::NORTH, 0});
  ASSERT_FALSE(grid.collides(north, 0, 0));
  grid.place(north, 0, 0);
  EXPECT_EQ(north.placement_x, 4);
  EXPECT_EQ(north.placement_y, 4);
  EXPECT_EQ(grid.get(4, 0), CellState::Reserved);
  EXPECT_EQ(grid.get(4, 4), CellState::Occupied);
  EXPECT_TRUE(grid.collides(shape(1, 1, {{0, 0}}), 0, -3));
  EXPECT_FALSE(grid.collides(shape(1, 1, {{0, 0}}), 1, -3));
  Polyomino south = shape(1, 1, {{0, 0}});
  south.extensions.push_back({0, ExtensionDirection::SOUTH, 0});
  EXPECT_TRUE(grid.collides(south, 0, -2));   // its cell on the reserved band
  EXPECT_TRUE(grid.collides(south, 0, -5));   // outside, but its band meets (4, 4)
  EXPECT_FALSE(grid.collides(south, 0, 2));
  EXPECT_EQ(grid.occupied_bounds(), (CellBounds{4, 4, 1, 1}));

  // A packing grid sized for the worst case holds only the rows and words
  // in use.
  CellGrid huge(400000, 400000);
  huge.place(north, 0, 0);
  EXPECT_EQ(huge.occupied_bounds(), (CellBounds{199999, 199999, 1, 1}));
  EXPECT_EQ(huge.get(199999, 0), CellState::Reserved);
}

}  // namespace
}  // namespace velmar::lyrix
