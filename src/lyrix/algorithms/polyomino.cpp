/*
 * Grids of cells packed two bits each, 32 to a 64-bit word, and the placing of polyominoes on such
 * a grid. A row holds words just for the stretch written so far, and what lies outside it reads as
 * Free, so wide and mostly empty grids stay small. Placement uses centre-relative positions:
 * next_polyomino_candidate walks outwards through them, collides tests one, and place writes the
 * cells and then reserves the extension bands up to the grid's edge. place makes no collision test
 * itself, so collides has to be asked first where overlaps matter.
 */
#include "velmar/lyrix/algorithms/polyomino.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix {

namespace {

// The low bit of every cell of a word, and the high bit.
constexpr std::uint64_t cell_low_bits = 0x5555555555555555ULL;
// A cell with its high bit set and its low bit clear is Reserved; both bits clear is Free.
constexpr std::uint64_t cell_high_bits = 0xAAAAAAAAAAAAAAAAULL;

// Both bits of cells first to last (0 to 31) of a word.
std::uint64_t cell_span_mask(std::int32_t first, std::int32_t last) {
  // For last = 31 the shift would be by 64 bits, which is undefined, hence the separate case.
  // Cells 2 to 3 give 0xFF without 0x0F, that is 0xF0.
  const std::uint64_t upto_last = last >= 31 ? ~std::uint64_t{0} : (std::uint64_t{1} << (2 * (last + 1))) - 1;
  const std::uint64_t below_first = (std::uint64_t{1} << (2 * first)) - 1;
  return upto_last & ~below_first;
}

// The low bit of every Occupied cell (low bit set, high bit clear).
std::uint64_t occupied_cells(std::uint64_t word) { return word & ~(word >> 1) & cell_low_bits; }

}  // namespace

// The centre rounds down for even sizes: width 5 has centre 2, width 4 has centre 1.
CellGrid::CellGrid(std::int32_t width, std::int32_t height)
    : width_(width), height_(height), center_x_((width - 1) >> 1), center_y_((height - 1) >> 1) {
  // One word covers 32 cells, so 32 columns need one word and 33 need two. A width of zero or less
  // gives none.
  const double words = std::ceil(static_cast<double>(width) * 0.03125);
  words_per_row_ = words > 0.0 ? static_cast<std::int32_t>(words) : 0;
  // Rows start without any words; word_for_write allocates them on the first write.
  rows_.resize(static_cast<std::size_t>(std::max(height, 0)));
}

void CellGrid::out_of_bounds(std::int64_t x, std::int64_t y) const {
  throw InternalError("Grid is only of size " + std::to_string(width_) + "*" + std::to_string(height_) +
                      ". Requested point (" + std::to_string(x) + ", " + std::to_string(y) + ") is out of bounds.");
}

// Reading never allocates: a word outside the stretch held by the row is 0, which is 32 Free
// cells. The caller has checked y.
std::uint64_t CellGrid::word(std::int32_t y, std::int32_t index) const {
  const Row& row = rows_[static_cast<std::size_t>(y)];
  const std::int64_t offset = static_cast<std::int64_t>(index) - row.first_word;
  if (offset < 0 || offset >= static_cast<std::int64_t>(row.words.size())) return 0;
  return row.words[static_cast<std::size_t>(offset)];
}

// Makes the row hold the word and returns a reference to it. The reference lasts until the next
// write that grows the same row, as growing may move the words.
std::uint64_t& CellGrid::word_for_write(std::int32_t y, std::int32_t index) {
  Row& row = rows_[static_cast<std::size_t>(y)];
  if (row.words.empty()) {
    row.first_word = index;
    row.words.assign(1, 0);
    return row.words[0];
  }
  const auto held = static_cast<std::int32_t>(row.words.size());
  if (index < row.first_word) {
    // Grow towards the start by at least the words held, so a row written
    // from right to left is not copied once per word.
    const std::int32_t first = std::max(0, std::min(index, row.first_word - held));
    // With first_word 10, four words held and index 9, the row grows to start at word 6, so the
    // next writes further left find their words present.
    row.words.insert(row.words.begin(), static_cast<std::size_t>(row.first_word - first), 0);
    row.first_word = first;
  } else if (index >= row.first_word + held) {
    const std::int32_t needed = index - row.first_word + 1;
    // Growth to the right doubles the row but stops at the grid's last word. With first_word 2,
    // three words held and index 5, four are needed and six are made if the grid is that wide.
    const std::int32_t doubled = std::min(2 * held, words_per_row_ - row.first_word);
    row.words.resize(static_cast<std::size_t>(std::max(needed, doubled)), 0);
  }
  return row.words[static_cast<std::size_t>(index - row.first_word)];
}

CellState CellGrid::get(std::int32_t x, std::int32_t y) const {
  // The column check goes by whole words: at width 33 columns up to 63 can be read, and those past
  // the width are Free because set and reserve_area do not write there.
  if (y < 0 || y >= height_ || x < 0 || (x >> 5) >= words_per_row_) out_of_bounds(x, y);
  return static_cast<CellState>((word(y, x >> 5) >> (2 * (x & 31))) & 3u);
}

// The two flags are the raw bits of the state: (false, true) is Occupied, (true, false) Reserved
// and (false, false) Free. Unlike get, the column is checked against the exact width.
void CellGrid::set(std::int32_t x, std::int32_t y, bool high, bool low) {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) out_of_bounds(x, y);
  std::uint64_t& cells = word_for_write(y, x >> 5);
  const int shift = 2 * (x & 31);
  const std::uint64_t value = (high ? 2u : 0u) | (low ? 1u : 0u);
  // Both old bits are cleared first; merging by OR alone would turn a Reserved cell that becomes
  // Occupied into the bit pattern 11.
  cells = (cells & ~(std::uint64_t{3} << shift)) | (value << shift);
}

// Reserves the rectangle with both corners included, a word at a time. Occupied cells stay
// Occupied. The bounds are checked before the first write, so a call that throws leaves the grid
// unchanged.
void CellGrid::reserve_area(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (y2 < y1 || x2 < x1) return;
  // The first cell that the row-by-row walk would find outside.
  if (x1 < 0 || x1 >= width_ || y1 < 0 || y1 >= height_) out_of_bounds(x1, y1);
  // Too wide an area is reported before too high a one, since a walk along the first row would
  // leave the grid at its right edge first.
  if (x2 >= width_) out_of_bounds(width_, y1);
  if (y2 >= height_) out_of_bounds(x1, height_);
  for (std::int32_t y = y1; y <= y2; ++y) {
    for (std::int32_t index = x1 >> 5; index <= (x2 >> 5); ++index) {
      const std::int32_t first = index == (x1 >> 5) ? (x1 & 31) : 0;
      const std::int32_t last = index == (x2 >> 5) ? (x2 & 31) : 31;
      const std::uint64_t span = cell_span_mask(first, last);
      std::uint64_t& cells = word_for_write(y, index);
      // keep covers both bits of the Occupied cells; the others become 10. For three cells
      // Occupied, Free, Reserved, the bits 10 00 01 (cell 0 last) turn into 10 10 01.
      const std::uint64_t occupied = occupied_cells(cells);
      const std::uint64_t keep = occupied | (occupied << 1);
      const std::uint64_t reserved = (cells & keep) | (cell_high_bits & ~keep);
      // Cells of the word outside the requested columns keep their bits.
      cells = (cells & ~span) | (reserved & span);
    }
  }
}

// Takes 64-bit coordinates so that sums of a corner and a band offset do not wrap before clipping.
// Once clipped, a range that is not empty fits 32 bits and passes the checks of reserve_area.
void CellGrid::reserve_clipped(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  x1 = std::max<std::int64_t>(x1, 0);
  y1 = std::max<std::int64_t>(y1, 0);
  x2 = std::min<std::int64_t>(x2, static_cast<std::int64_t>(width_) - 1);
  y2 = std::min<std::int64_t>(y2, static_cast<std::int64_t>(height_) - 1);
  if (x2 < x1 || y2 < y1) return;
  reserve_area(static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(x2),
               static_cast<std::int32_t>(y2));
}

// Tests columns x1 to x2, both included, of one row. Parts outside the grid are ignored, and
// Reserved cells do not count.
bool CellGrid::any_occupied(std::int32_t y, std::int32_t x1, std::int32_t x2) const {
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  if (x2 < x1 || y < 0 || y >= height_) return false;
  const Row& row = rows_[static_cast<std::size_t>(y)];
  if (row.words.empty()) return false;
  // Words the row does not hold are Free, so the walk is cut to the held stretch.
  const std::int32_t from = std::max(x1 >> 5, row.first_word);
  const std::int32_t to = std::min(x2 >> 5, row.first_word + static_cast<std::int32_t>(row.words.size()) - 1);
  for (std::int32_t index = from; index <= to; ++index) {
    // Compared with the word of x1 and not with from: if the held stretch begins later, its first
    // word counts from cell 0.
    const std::int32_t first = index == (x1 >> 5) ? (x1 & 31) : 0;
    const std::int32_t last = index == (x2 >> 5) ? (x2 & 31) : 31;
    if ((occupied_cells(row.words[static_cast<std::size_t>(index - row.first_word)]) &
         cell_span_mask(first, last)) != 0) {
      return true;
    }
  }
  return false;
}

CellBounds CellGrid::occupied_bounds() const {
  std::int32_t min_x = std::numeric_limits<std::int32_t>::max();
  std::int32_t min_y = min_x;
  std::int32_t max_x = std::numeric_limits<std::int32_t>::min();
  std::int32_t max_y = max_x;
  for (std::int32_t y = 0; y < height_; ++y) {
    const Row& row = rows_[static_cast<std::size_t>(y)];
    for (std::size_t k = 0; k < row.words.size(); ++k) {
      const std::uint64_t occupied = occupied_cells(row.words[k]);
      if (occupied == 0) continue;
      const std::int32_t base = (row.first_word + static_cast<std::int32_t>(k)) * 32;
      // occupied has bits at even positions only, so halving a bit position gives the cell. With
      // bits 4 and 10 set, the lowest cell is 2 and the highest is 5.
      const std::int32_t low = base + std::countr_zero(occupied) / 2;
      const std::int32_t high = base + (63 - std::countl_zero(occupied)) / 2;
      min_x = std::min(min_x, low);
      max_x = std::max(max_x, high);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  auto extent = [](std::int32_t low, std::int32_t high) {
    // Unsigned arithmetic wraps where the signed one would overflow. That happens with no Occupied
    // cell: the minima are then the largest int32 and both extents come out as 2.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) + 1u);
  };
  return CellBounds{min_x, min_y, extent(min_x, max_x), extent(min_y, max_y)};
}

// Makes a cell Occupied when its row has Occupied cells on both sides and its column has them
// above and below. The four need not form a closed ring: a plus shape without its middle gets the
// middle filled.
void CellGrid::fill_holes() {
  if (width_ <= 0 || height_ <= 0) return;
  // The start values describe an empty column or row: its first Occupied cell lies past the end
  // and its last at -1, so neither test below can succeed for it.
  std::vector<std::int32_t> top(static_cast<std::size_t>(width_), height_);
  std::vector<std::int32_t> bottom(static_cast<std::size_t>(width_), -1);
  std::vector<std::int32_t> left(static_cast<std::size_t>(height_), width_);
  std::vector<std::int32_t> right(static_cast<std::size_t>(height_), -1);
  for (std::int32_t y = 0; y < height_; ++y) {
    for (std::int32_t x = 0; x < width_; ++x) {
      if (get(x, y) != CellState::Occupied) continue;
      const auto column = static_cast<std::size_t>(x);
      const auto row = static_cast<std::size_t>(y);
      top[column] = std::min(top[column], y);
      bottom[column] = std::max(bottom[column], y);
      left[row] = std::min(left[row], x);
      right[row] = std::max(right[row], x);
    }
  }
  // The extremes are complete before the first cell is filled. Filled cells lie strictly between
  // them, so the order of filling does not matter and a second pass would change nothing.
  for (std::int32_t y = 0; y < height_; ++y) {
    const auto row = static_cast<std::size_t>(y);
    for (std::int32_t x = left[row] + 1; x < right[row]; ++x) {
      const auto column = static_cast<std::size_t>(x);
      if (top[column] < y && y < bottom[column]) set(x, y, false, true);
    }
  }
}

// The first line holds the column numbers modulo 10 after a space, and each further line starts
// with its row number modulo 10. X is Occupied, _ is Free and 0 stands for the rest. There is no
// final line break.
std::string CellGrid::to_debug_text() const {
  std::string text(" ");
  for (std::int32_t x = 0; x < width_; ++x) text.push_back(static_cast<char>('0' + x % 10));
  for (std::int32_t y = 0; y < height_; ++y) {
    text.push_back('\n');
    text.push_back(static_cast<char>('0' + y % 10));
    for (std::int32_t x = 0; x < width_; ++x) {
      const CellState state = get(x, y);
      text.push_back(state == CellState::Occupied ? 'X' : (state == CellState::Free ? '_' : '0'));
    }
  }
  return text;
}

namespace {

// The packing cell of the polyomino's cell (0, 0) for a centre-relative
// position.
struct PlacementCorner {
  std::int64_t left;
  std::int64_t top;
};

// Lays the shape's centre cell on the packing's centre moved by (x, y). With centres 4 and 1 and x
// = -2 the left column is 4 - 2 - 1 = 1. The corner may be negative or past the grid.
PlacementCorner corner_of(const CellGrid& packing, const CellGrid& shape, std::int32_t x, std::int32_t y) {
  return {static_cast<std::int64_t>(packing.center_x()) + x - shape.center_x(),
          static_cast<std::int64_t>(packing.center_y()) + y - shape.center_y()};
}

// Calls `visit(own, px, py)` for each cell of the shape placed at `corner`
// that is not free and lies on the packing grid, row by row (each row of
// the grid is so written left to right); stops at the first call that
// answers true and answers whether one did.
template <typename Visit>
bool visit_placed_cells(const CellGrid& packing, const CellGrid& shape, PlacementCorner corner, Visit&& visit) {
  for (std::int32_t j = 0; j < shape.height(); ++j) {
    const std::int64_t py = corner.top + j;
    // A shape may hang over the grid's edge; the overhanging cells are neither tested nor written.
    if (py < 0 || py >= packing.height()) continue;
    for (std::int32_t i = 0; i < shape.width(); ++i) {
      const std::int64_t px = corner.left + i;
      if (px < 0 || px >= packing.width()) continue;
      const CellState own = shape.get(i, j);
      if (own == CellState::Free) continue;
      if (visit(own, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py))) return true;
    }
  }
  return false;
}

}  // namespace

// Two cells conflict when at least one is Occupied and the other is not Free. Reserved on Reserved
// is allowed, so the surroundings of two polyominoes may overlap.
bool CellGrid::intersects(const Polyomino& polyomino, std::int32_t x, std::int32_t y) const {
  const CellGrid& shape = polyomino.grid;
  if (shape.width() <= 0 || shape.height() <= 0) return false;
  return visit_placed_cells(*this, shape, corner_of(*this, shape, x, y),
                            [this](CellState own, std::int32_t px, std::int32_t py) {
                              const CellState there = get(px, py);
                              return there == CellState::Occupied ||
                                     (own == CellState::Occupied && there != CellState::Free);
                            });
}

// Adds the extension bands to the test of intersects: each runs from the shape's side to the
// grid's edge and must meet no Occupied cell. Bands may cross Reserved cells, and so each other.
bool CellGrid::collides(const Polyomino& polyomino, std::int32_t x, std::int32_t y) const {
  if (intersects(polyomino, x, y)) return true;
  const CellGrid& shape = polyomino.grid;
  const PlacementCorner corner = corner_of(*this, shape, x, y);
  auto clamp_column = [this](std::int64_t value) {
    // Narrowing to 32 bits must not move a column into the grid. A range wholly to the left
    // becomes -1 to -1 and one wholly to the right width to width, and any_occupied finds both
    // empty.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, width_));
  };
  auto band_occupied = [&](std::int64_t x1, std::int64_t x2, std::int64_t y1, std::int64_t y2) {
    y1 = std::max<std::int64_t>(y1, 0);
    y2 = std::min<std::int64_t>(y2, static_cast<std::int64_t>(height_) - 1);
    for (std::int64_t row = y1; row <= y2; ++row) {
      if (any_occupied(static_cast<std::int32_t>(row), clamp_column(x1), clamp_column(x2))) return true;
    }
    return false;
  };
  for (const PolyominoExtension& band : polyomino.extensions) {
    bool hit = false;
    switch (band.direction) {
      case ExtensionDirection::NORTH:
        // start and end count from the shape's cell (0, 0) and are both included. With the top at
        // row 3, a NORTH band covers rows 0 to 2.
        hit = band_occupied(corner.left + band.start, corner.left + band.end, 0, corner.top - 1);
        break;
      case ExtensionDirection::EAST:
        hit = band_occupied(corner.left + shape.width(), width_ - 1, corner.top + band.start, corner.top + band.end);
        break;
      case ExtensionDirection::SOUTH:
        hit = band_occupied(corner.left + band.start, corner.left + band.end, corner.top + shape.height(),
                            height_ - 1);
        break;
      case ExtensionDirection::WEST:
        hit = band_occupied(0, corner.left - 1, corner.top + band.start, corner.top + band.end);
        break;
    }
    if (hit) return true;
  }
  return false;
}

// A cell that is already Occupied or Reserved keeps its state, whatever the shape has there. The
// visitor answers false so that the walk reaches every cell.
void CellGrid::add_cells(const Polyomino& polyomino, std::int32_t x, std::int32_t y) {
  const CellGrid& shape = polyomino.grid;
  visit_placed_cells(*this, shape, corner_of(*this, shape, x, y), [this](CellState own, std::int32_t px, std::int32_t py) {
    if (own == CellState::Occupied) {
      if (get(px, py) != CellState::Reserved) set(px, py, false, true);
    } else if (own == CellState::Reserved) {
      if (get(px, py) != CellState::Occupied) set(px, py, true, false);
    }
    return false;
  });
}

void CellGrid::place(Polyomino& polyomino, std::int32_t x, std::int32_t y) {
  add_cells(polyomino, x, y);
  const CellGrid& shape = polyomino.grid;
  const PlacementCorner corner = corner_of(*this, shape, x, y);
  // The position stored is the packing cell of the shape's cell (0, 0), not the centre-relative
  // one passed in.
  polyomino.placement_x = static_cast<std::int32_t>(corner.left);
  polyomino.placement_y = static_cast<std::int32_t>(corner.top);
  // A band that would leave the grid keeps to the part inside it.
  for (const PolyominoExtension& band : polyomino.extensions) {
    // These spans have to stay the same as those in collides, or a band would reserve cells that
    // were never tested.
    switch (band.direction) {
      case ExtensionDirection::NORTH:
        reserve_clipped(corner.left + band.start, 0, corner.left + band.end, corner.top - 1);
        break;
      case ExtensionDirection::EAST:
        reserve_clipped(corner.left + shape.width(), corner.top + band.start, width_ - 1, corner.top + band.end);
        break;
      case ExtensionDirection::SOUTH:
        reserve_clipped(corner.left + band.start, corner.top + shape.height(), corner.left + band.end,
                        height_ - 1);
        break;
      case ExtensionDirection::WEST:
        reserve_clipped(0, corner.top + band.start, corner.left - 1, corner.top + band.end);
        break;
    }
  }
}

std::vector<std::string> polyomino_texts(const std::vector<Polyomino>& polyominoes) {
  std::vector<std::string> texts;
  texts.reserve(polyominoes.size());
  for (const Polyomino& polyomino : polyominoes) texts.push_back(polyomino.grid.to_debug_text());
  return texts;
}

// Gives the position after (x, y) on square rings around the origin, each ring row by row from the
// top: (0, 0), (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1), (-2, -2). The
// position passed in is not returned itself.
std::pair<std::int32_t, std::int32_t> next_polyomino_candidate(CandidateTraversal& traversal, std::int32_t x,
                                                                std::int32_t y, const Polyomino& polyomino,
                                                                std::size_t index) {
  // The flags are worked out once per index, so another polyomino needs another index to have them
  // renewed.
  if (traversal.cached != index) {
    traversal.cached = index;
    bool present[4] = {false, false, false, false};
    // The indices rely on the enum values NORTH 0, EAST 1, SOUTH 2 and WEST 3.
    for (const PolyominoExtension& band : polyomino.extensions) present[static_cast<int>(band.direction)] = true;
    const bool north = present[0];
    const bool east = present[1];
    const bool south = present[2];
    const bool west = present[3];
    // A polyomino with a band to one side but none to the opposite is kept on the band's side. At
    // most one of two opposite sides is closed, so some quadrant stays open and the loop below
    // ends.
    traversal.north_allowed = !(south && !north);
    traversal.south_allowed = !(north && !south);
    traversal.west_allowed = !(east && !west);
    traversal.east_allowed = !(west && !east);
  }
  std::int64_t cx = x;
  std::int64_t cy = y;
  auto allowed = [&traversal](std::int64_t ax, std::int64_t ay) {
    // Zero counts as east and as south.
    if (ax >= 0 && !traversal.east_allowed) return false;
    if (ax < 0 && !traversal.west_allowed) return false;
    return ay >= 0 ? traversal.south_allowed : traversal.north_allowed;
  };
  do {
    if (cx < 0) {
      if ((cy < 0 ? -cy : cy) < -cx) {
        // Between the top and bottom rows of a ring, the walk jumps from the left column straight
        // to the right one.
        cx = -cx;
      } else {
        cx += 1;
      }
    } else if (cx == cy) {
      // The ring's bottom right corner is done; the next ring starts at its top left, as from (1,
      // 1) to (-2, -2).
      cx = -cx - 1;
      cy = cx;
    } else if (cx + cy == 0 || cx > (cy < 0 ? -cy : cy)) {
      // The end of a row: back to the ring's left column, one row down.
      cx = -cx;
      cy += 1;
    } else {
      cx += 1;
    }
  } while (!allowed(cx, cy));
  return {static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
}

}  // namespace velmar::lyrix
