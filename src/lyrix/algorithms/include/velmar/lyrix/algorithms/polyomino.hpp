#pragma once

// Polyomino packing grids: a component approximated by grid cells (a
// polyomino) and the large packing grid the polyominoes are placed on side
// by side, without overlap, each at the first free candidate cell of a
// walk outwards from the packing grid's centre.
//
// A cell has two bits: Free, Occupied (covered by a shape), Reserved (kept
// free for an extension band: it conflicts only with Occupied) and a
// fourth value that nothing writes and that readers treat as not free.
// Cells are packed 32 to a 64-bit word, cell x of a row at bit 2 (x mod 32)
// of word x div 32. A row keeps only the run of words that something was
// written to (every other cell is Free), so a packing grid, which is sized
// for the worst case and mostly empty, costs memory for the cells in use,
// not for its whole area.
//
// Coordinates: x grows to the east, y to the south; a grid's centre cell
// is ((width - 1) >> 1, (height - 1) >> 1). Every operation but the
// intersection test requires the cells it addresses to lie inside the
// grid; an access outside is an internal error naming the grid's size and
// the point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmar::lyrix {

// The direction of an extension band; also the sides of a DisCo element.
enum class ExtensionDirection : std::uint8_t { NORTH = 0, EAST = 1, SOUTH = 2, WEST = 3 };

// The value of a cell (3 has no name).
enum class CellState : std::uint8_t { Free = 0, Occupied = 1, Reserved = 2 };

// A band from a polyomino's border outwards to the border of the packing
// grid: columns (north, south) or rows (east, west) start to end, both
// inclusive, in the polyomino's own cell coordinates.
struct PolyominoExtension {
  std::int32_t start = 0;
  ExtensionDirection direction = ExtensionDirection::NORTH;
  std::int32_t end = 0;
  friend bool operator==(const PolyominoExtension&, const PolyominoExtension&) = default;
};

// The rectangle of occupied cells: x, y, width and height.
struct CellBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const CellBounds&, const CellBounds&) = default;
};

struct Polyomino;

class CellGrid {
 public:
  CellGrid() : CellGrid(0, 0) {}
  // All cells Free: max(height, 0) rows of ceil(width / 32) words.
  CellGrid(std::int32_t width, std::int32_t height);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t center_x() const { return center_x_; }
  std::int32_t center_y() const { return center_y_; }

  // Needs 0 <= y < height and x within the row's words; a cell at or past
  // the width inside the last word reads Free.
  CellState get(std::int32_t x, std::int32_t y) const;
  bool is_free(std::int32_t x, std::int32_t y) const { return get(x, y) == CellState::Free; }
  // The cell becomes high * 2 + low; needs 0 <= x < width, 0 <= y < height.
  void set(std::int32_t x, std::int32_t y, bool high, bool low);
  // Every cell of rows y1 to y2 and columns x1 to x2 that is not Occupied
  // becomes Reserved; an empty range changes nothing.
  void reserve_area(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Over the Occupied cells, in 32-bit wrapping arithmetic from min = the
  // largest i32 and max = the smallest: none gives (2147483647,
  // 2147483647, 2, 2).
  CellBounds occupied_bounds() const;
  // Occupies every cell strictly between the outermost Occupied cells of
  // both its row and its column (from the grid as it was before).
  void fill_holes();
  // A header line of column digits after one space, then one line per row:
  // the row digit and X (Occupied), _ (Free) or 0 (anything else).
  std::string to_debug_text() const;

  // On this packing grid, with the polyomino's centre cell at the
  // centre-relative position (x, y): whether a cell of the polyomino meets
  // one of the grid (not Free on Occupied, Occupied on not Free). Cells
  // that fall outside the grid meet nothing.
  bool intersects(const Polyomino& polyomino, std::int32_t x, std::int32_t y) const;
  // `intersects`, or an extension band of the polyomino (continued from its
  // border to the grid's border) over an Occupied cell.
  bool collides(const Polyomino& polyomino, std::int32_t x, std::int32_t y) const;
  // Copies the polyomino's Occupied and Reserved cells onto the grid:
  // Occupied stays Reserved over Reserved, Reserved stays Occupied over
  // Occupied.
  void add_cells(const Polyomino& polyomino, std::int32_t x, std::int32_t y);
  // `add_cells`, the placement recorded in the polyomino, and its bands
  // reserved from its border to the grid's border.
  void place(Polyomino& polyomino, std::int32_t x, std::int32_t y);

 private:
  struct Row {
    // Words first_word, first_word + 1, ... are held; all others are 0.
    std::int32_t first_word = 0;
    std::vector<std::uint64_t> words;
  };

  std::uint64_t word(std::int32_t y, std::int32_t index) const;
  std::uint64_t& word_for_write(std::int32_t y, std::int32_t index);
  // Whether an Occupied cell lies in row y, columns x1 to x2 (clamped).
  bool any_occupied(std::int32_t y, std::int32_t x1, std::int32_t x2) const;
  // reserve_area clipped to the grid.
  void reserve_clipped(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
  [[noreturn]] void out_of_bounds(std::int64_t x, std::int64_t y) const;

  std::vector<Row> rows_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t center_x_ = 0;
  std::int32_t center_y_ = 0;
  std::int32_t words_per_row_ = 0;
};

// One component approximated by cells.
struct Polyomino {
  CellGrid grid;
  std::vector<PolyominoExtension> extensions;
  // The packing-grid cell of the polyomino's cell (0, 0) once placed.
  std::int32_t placement_x = 0;
  std::int32_t placement_y = 0;
  std::uint64_t component = 0;
  double cell_width = 0.0;
  double cell_height = 0.0;
};

// The debug text of each polyomino's grid, in order.
std::vector<std::string> polyomino_texts(const std::vector<Polyomino>& polyominoes);

// The walk over candidate cells of one packing run: every cell of the
// plane once, by growing maximum norm, within a ring by growing y, within a
// row by growing x, skipping the half-planes a polyomino must not enter
// (one whose bands leave only towards one side of an axis stays on that
// side).
struct CandidateTraversal {
  std::optional<std::size_t> cached;
  bool east_allowed = true;   // x >= 0
  bool south_allowed = true;  // y >= 0
  bool west_allowed = true;   // x < 0
  bool north_allowed = true;  // y < 0
  std::uint8_t strategy = 4;
};

// The next allowed cell after (x, y) for the polyomino at `index` of the
// packing order.
std::pair<std::int32_t, std::int32_t> next_polyomino_candidate(CandidateTraversal& traversal, std::int32_t x,
                                                                std::int32_t y, const Polyomino& polyomino,
                                                                std::size_t index);

}  // namespace velmar::lyrix
