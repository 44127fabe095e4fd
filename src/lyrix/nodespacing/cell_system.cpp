/*
 * Computes minimum sizes and positions for a tree of rectangular cells: atomic and label cells are
 * the leaves, strips hold three children and grids three by three. Width and height are handled
 * separately by the same code, with a flag choosing the axis. Cells are created first and linked
 * by id; minimum sizes are then gathered from the leaves upwards. For placement the caller sets a
 * container's rectangle, and the layout divides it among the children, a strip passing the work on
 * to the containers inside it.
 */
#include "velmar/lyrix/nodespacing/cell_system.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/doubles.hpp"

namespace velmar::lyrix {

namespace {

// In these helpers true selects the horizontal values (left, right, x) and false the vertical ones
// (top, bottom, y).
double padding_before(const Cell& cell, bool width) { return width ? cell.padding.left : cell.padding.top; }
double padding_after(const Cell& cell, bool width) { return width ? cell.padding.right : cell.padding.bottom; }
double content(const Cell& cell, bool width) {
  return width ? cell.minimum_content_size.x : cell.minimum_content_size.y;
}
bool contributes(const Cell& cell, bool width) {
  return width ? cell.contributes_to_minimum_width : cell.contributes_to_minimum_height;
}

// The positive values summed with one gap between each two of them.
template <std::size_t N>
double sum_with_gaps(const std::array<double, N>& values, double gap) {
  double sum = 0.0;
  int positive = 0;
  for (const double value : values) {
    if (value > 0.0) {
      sum += value;
      ++positive;
    }
  }
  if (positive > 1) sum += gap * (positive - 1);
  return sum;
}

// An atomic or label cell's minimum: its content and padding.
double leaf_minimum(const Cell& cell, bool width) {
  return padding_before(cell, width) + content(cell, width) + padding_after(cell, width);
}

bool is_leaf(const Cell& cell) { return cell.kind == CellKind::Atomic || cell.kind == CellKind::Label; }

// The empty rule: no content means no size, padding not counted.
double with_padding(const Cell& cell, bool width, double inner) {
  // Written as a negated comparison so that NaN also yields zero.
  if (!(inner > 0.0)) return 0.0;
  return padding_before(cell, width) + inner + padding_after(cell, width);
}

[[noreturn]] void wrong_kind(CellId id, const char* kind) {
  throw InternalError("cell " + std::to_string(id) + " is not " + kind);
}

// The cell, which must be of the kind (named for the error).
template <typename Found>
Found& of_kind(Found& found, CellId id, CellKind kind, const char* name) {
  if (found.kind != kind) wrong_kind(id, name);
  return found;
}

// The offset of the centre child: after a non-empty begin child and its
// gap, shifted back by half its overflow over the free space.
struct Spread {
  double begin;
  double centre_width;
  double centre_start;
  // Room between the outer children and their gaps; negative when these alone exceed the content
  // size.
  double free;
  double end_start;
};

Spread spread(double start, double outer_start, double outer_size, double pad_after, double content_size, double b,
              double c, double e, double gap) {
  Spread out{};
  out.begin = start;
  // The end child is measured back from the far edge, so it stays flush with the padding even if
  // the children overlap.
  out.end_start = outer_start + outer_size - pad_after - e;
  double free = content_size;
  if (b > 0.0) free -= b + gap;
  if (e > 0.0) free -= e + gap;
  out.free = free;
  // The centre takes the free room but does not shrink below its minimum. With start 0, content
  // 100, begin 20, end 10 and gap 5, 60 is free from 25 on. A centre of 40 is widened to 60 at 25;
  // one of 80 keeps its 80 and starts at 15, overhanging by 10 on both sides.
  out.centre_width = max_ignoring_nan(c, free);
  out.centre_start = start + (b > 0.0 ? b + gap : 0.0) - (out.centre_width - free) / 2.0;
  return out;
}

void place(Cell& child, bool horizontally, double start, double size) {
  if (horizontally) {
    child.rect.x = start;
    child.rect.width = size;
  } else {
    child.rect.y = start;
    child.rect.height = size;
  }
}

}  // namespace

// The id is the index in cells_, so it stays good as cells are added, whereas a reference to a
// cell may not. Hold ids while building.
CellId CellSystem::add_cell(CellKind kind, double gap) {
  Cell& added = cells_.emplace_back();
  added.kind = kind;
  added.gap = gap;
  return static_cast<CellId>(cells_.size() - 1);
}

CellId CellSystem::add_atomic() { return add_cell(CellKind::Atomic, 0.0); }

CellId CellSystem::add_label_cell(double gap, bool horizontal_layout_mode) {
  const CellId id = add_cell(CellKind::Label, gap);
  cells_.back().horizontal_layout_mode = horizontal_layout_mode;
  return id;
}

CellId CellSystem::add_strip(bool horizontal, double gap, bool symmetrical) {
  const CellId id = add_cell(CellKind::Strip, gap);
  cells_.back().horizontal = horizontal;
  cells_.back().symmetrical = symmetrical;
  return id;
}

CellId CellSystem::add_grid(double gap, bool tabular, bool symmetrical) {
  const CellId id = add_cell(CellKind::Grid, gap);
  cells_.back().tabular = tabular;
  cells_.back().symmetrical = symmetrical;
  return id;
}

void CellSystem::outside(CellId id) {
  throw InternalError("cell " + std::to_string(id) + " is outside the cell system");
}

Cell& CellSystem::atomic(CellId id) { return of_kind(cell(id), id, CellKind::Atomic, "an AtomicCell"); }

Cell& CellSystem::label_cell(CellId id) { return of_kind(cell(id), id, CellKind::Label, "a LabelCell"); }

const Cell& CellSystem::label_cell(CellId id) const { return of_kind(cell(id), id, CellKind::Label, "a LabelCell"); }

Cell& CellSystem::strip(CellId id) { return of_kind(cell(id), id, CellKind::Strip, "a StripContainerCell"); }

Cell& CellSystem::grid(CellId id) { return of_kind(cell(id), id, CellKind::Grid, "a GridContainerCell"); }

// Leaves are rejected, so asking for the layout of a leaf's children throws.
Cell& CellSystem::container(CellId id) {
  Cell& found = cell(id);
  if (found.kind != CellKind::Strip && found.kind != CellKind::Grid) wrong_kind(id, "a container cell");
  return found;
}

void CellSystem::add_label(CellId id, std::uint32_t label, KVector size) {
  Cell& target = label_cell(id);
  // Must be read before the label is appended, because the first label brings no gap.
  const bool first = target.labels.empty();
  target.labels.push_back(label);
  KVector& content_size = target.minimum_content_size;
  // In horizontal mode the labels are stacked, otherwise they stand side by side. Labels of 30 by
  // 10 and 20 by 10 with gap 2 need 30 by 22 when stacked and 52 by 10 when side by side.
  if (target.horizontal_layout_mode) {
    content_size.x = std::max(content_size.x, size.x);
    content_size.y += size.y;
    if (!first) content_size.y += target.gap;
  } else {
    content_size.x += size.x;
    if (!first) content_size.x += target.gap;
    content_size.y = std::max(content_size.y, size.y);
  }
}

void CellSystem::set_area(CellId strip_id, ContainerArea area, CellId child) {
  // The result is dropped; the lookup is made so that an id outside the system fails here rather
  // than later during layout.
  cell(child);
  strip(strip_id).areas[static_cast<std::size_t>(area)] = child;
}

void CellSystem::set_grid_cell(CellId grid_id, int row, int column, CellId child) {
  cell(child);
  // Cells are stored row by row, with row and column from 0 to 2, so the centre (1, 1) is entry 4.
  grid(grid_id).grid[static_cast<std::size_t>(row * 3 + column)] = child;
}

double CellSystem::minimum_width(CellId id) const { return minimum(id, true); }
double CellSystem::minimum_height(CellId id) const { return minimum(id, false); }

// A child's share in a container: 0 when absent, when not contributing (if
// the flags are consulted) and under the content rule.
double CellSystem::counted_minimum(std::optional<CellId> child, bool width, bool consult_flags) const {
  if (!child) return 0.0;
  const Cell& found = cell(*child);
  if (consult_flags && !contributes(found, width)) return 0.0;
  // An atomic cell with no content takes no room along the line: with padding 5 on both sides it
  // counts 0, not 10. A label cell is not exempted.
  if (found.kind == CellKind::Atomic && content(found, width) == 0.0) return 0.0;
  return is_leaf(found) ? leaf_minimum(found, width) : minimum(*child, width);
}

double CellSystem::minimum(CellId id, bool width) const {
  const Cell& c = cell(id);
  switch (c.kind) {
    case CellKind::Atomic:
    case CellKind::Label:
      return leaf_minimum(c, width);
    case CellKind::Strip: {
      // Along the strip the children add up; across it the largest one counts.
      const bool along = c.horizontal == width;
      if (!along) {
        double largest = 0.0;
        for (const auto& child : c.areas) {
          if (!child) continue;
          const Cell& found = cell(*child);
          if (contributes(found, width)) {
            largest = max_ignoring_nan(largest, is_leaf(found) ? leaf_minimum(found, width) : minimum(*child, width));
          }
        }
        return with_padding(c, width, largest);
      }
      std::array<double, 3> values{};
      for (std::size_t i = 0; i < 3; ++i) values[i] = counted_minimum(c.areas[i], width, true);
      // Both ends take the larger size, which keeps the centre in the middle: 10, 30 and 20 with
      // gap 5 become 20, 30 and 20, or 80 with two gaps, before padding.
      if (c.symmetrical) values[0] = values[2] = max_ignoring_nan(values[0], values[2]);
      return with_padding(c, width, sum_with_gaps(values, c.gap));
    }
    case CellKind::Grid: {
      const double centre_minimum =
          c.centre_cell_minimum_size ? (width ? c.centre_cell_minimum_size->x : c.centre_cell_minimum_size->y) : 0.0;
      // The outer cells are ignored. A centre minimum set on the grid takes precedence over the
      // minimum of the centre cell itself.
      if (c.only_centre_cell_contributes) {
        double inner = 0.0;
        if (c.centre_cell_minimum_size) {
          inner = centre_minimum;
        } else if (c.grid[4]) {
          inner = minimum(*c.grid[4], width);
        }
        return with_padding(c, width, inner);
      }
      // Along the width columns are the summed lines, along the height rows.
      auto at = [&c, width](int line, int across) { return width ? c.grid[across * 3 + line] : c.grid[line * 3 + across]; };
      auto line_sizes = [&](int across) {
        std::array<double, 3> sizes{};
        for (int line = 0; line < 3; ++line) sizes[line] = counted_minimum(at(line, across), width, true);
        sizes[1] = max_ignoring_nan(sizes[1], centre_minimum);
        return sizes;
      };
      // Without tabular columns each row is summed by itself and the widest counts. With gap 5, a
      // row with just a left cell of 10 and a row with just a centre of 50 need 50; shared columns
      // would need 65. Heights do not take this branch, as rows span the whole grid.
      if (width && !c.tabular) {
        double widest = 0.0;
        for (int row = 0; row < 3; ++row) {
          std::array<double, 3> sizes = line_sizes(row);
          if (c.symmetrical) sizes[0] = sizes[2] = max_ignoring_nan(sizes[0], sizes[2]);
          widest = max_ignoring_nan(widest, sum_with_gaps(sizes, c.gap));
        }
        return with_padding(c, width, std::max(widest, 0.0));
      }
      std::array<double, 3> sizes{};
      for (int across = 0; across < 3; ++across) {
        const std::array<double, 3> one = line_sizes(across);
        for (int line = 0; line < 3; ++line) sizes[line] = max_ignoring_nan(sizes[line], one[line]);
      }
      // Evened out after the maximum over the crossing direction, so the outer lines match across
      // the whole grid.
      if (c.symmetrical) sizes[0] = sizes[2] = max_ignoring_nan(sizes[0], sizes[2]);
      return with_padding(c, width, sum_with_gaps(sizes, c.gap));
    }
  }
  return 0.0;
}

void CellSystem::layout_children_horizontally(CellId id) { layout_children(id, true); }
void CellSystem::layout_children_vertically(CellId id) { layout_children(id, false); }

// The container's own rectangle must already be set on this axis, as it is read here and not
// computed. The axes are independent, so each needs its own call.
void CellSystem::layout_children(CellId id, bool horizontally) {
  // Layout adds no cells, so the reference stays valid while children are
  // written.
  const Cell& c = container(id);
  const double outer_start = horizontally ? c.rect.x : c.rect.y;
  const double outer_size = horizontally ? c.rect.width : c.rect.height;
  const double pad_before = padding_before(c, horizontally);
  const double pad_after = padding_after(c, horizontally);
  const double start = outer_start + pad_before;
  const double content_size = outer_size - pad_before - pad_after;

  if (c.kind == CellKind::Strip) {
    const bool along = c.horizontal == horizontally;
    if (!along) {
      // Across the strip, children are stretched to the full content size, whatever their minimum.
      for (const auto& child : c.areas) {
        if (child) place(cell(*child), horizontally, start, content_size);
      }
    } else {
      double b = counted_minimum(c.areas[0], horizontally, false);
      const double m = counted_minimum(c.areas[1], horizontally, false);
      double e = counted_minimum(c.areas[2], horizontally, false);
      if (c.symmetrical) b = e = max_ignoring_nan(b, e);
      const Spread s = spread(start, outer_start, outer_size, pad_after, content_size, b, m, e, c.gap);
      if (c.areas[0]) place(cell(*c.areas[0]), horizontally, s.begin, b);
      if (c.areas[2]) place(cell(*c.areas[2]), horizontally, s.end_start, e);
      if (c.areas[1]) place(cell(*c.areas[1]), horizontally, s.centre_start, s.centre_width);
    }
    // Runs after the placement above, because a nested container divides the rectangle it has just
    // been given.
    for (const auto& child : c.areas) {
      if (child && (cell(*child).kind == CellKind::Strip || cell(*child).kind == CellKind::Grid)) {
        layout_children(*child, horizontally);
      }
    }
    return;
  }

  // Grid: columns when laying out horizontally, rows vertically.
  const double centre_minimum =
      c.centre_cell_minimum_size ? (horizontally ? c.centre_cell_minimum_size->x : c.centre_cell_minimum_size->y) : 0.0;
  auto at = [&c, horizontally](int line, int across) {
    return horizontally ? c.grid[across * 3 + line] : c.grid[line * 3 + across];
  };
  auto sizes_of = [&](int across) {
    std::array<double, 3> sizes{};
    for (int line = 0; line < 3; ++line) sizes[line] = counted_minimum(at(line, across), horizontally, false);
    sizes[1] = max_ignoring_nan(sizes[1], centre_minimum);
    return sizes;
  };
  std::array<double, 3> common{};
  // Must make the same choice as minimum(), or the lines would not fit the size that was computed
  // for them.
  const bool per_line = horizontally && !c.tabular;
  if (!per_line) {
    for (int across = 0; across < 3; ++across) {
      const std::array<double, 3> one = sizes_of(across);
      for (int line = 0; line < 3; ++line) common[line] = max_ignoring_nan(common[line], one[line]);
    }
  }
  for (int across = 0; across < 3; ++across) {
    // A copy for this row or column, so evening out the ends leaves the shared sizes alone.
    std::array<double, 3> sizes = per_line ? sizes_of(across) : common;
    if (c.symmetrical) sizes[0] = sizes[2] = max_ignoring_nan(sizes[0], sizes[2]);
    const Spread s = spread(start, outer_start, outer_size, pad_after, content_size, sizes[0], sizes[1], sizes[2], c.gap);
    if (const auto child = at(0, across)) place(cell(*child), horizontally, s.begin, sizes[0]);
    if (const auto child = at(2, across)) place(cell(*child), horizontally, s.end_start, sizes[2]);
    if (const auto child = at(1, across)) place(cell(*child), horizontally, s.centre_start, s.centre_width);
    // The middle row or column also yields the centre rectangle. It records the free room, not the
    // centre child's size: with 60 free it is 60 long even if a child of 80 overhangs it, and it
    // does not go below zero.
    if (across == 1) {
      const double centre_size = std::max(s.free, 0.0);
      const double centre_start = start + (sizes[0] > 0.0 ? sizes[0] + c.gap : 0.0) + (centre_size - s.free) / 2.0;
      DlkRectangle& centre = cell(id).centre_cell_rect;
      if (horizontally) {
        centre.x = centre_start;
        centre.width = centre_size;
      } else {
        centre.y = centre_start;
        centre.height = centre_size;
      }
    }
  }
}

}  // namespace velmar::lyrix
