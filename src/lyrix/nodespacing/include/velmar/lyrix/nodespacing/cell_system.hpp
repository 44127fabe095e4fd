#pragma once

// `CellSystem`: the inside of one node as a small tree of rectangular
// cells, kept in an arena addressed by index. A cell's minimum width and
// height follow from its content and its children and are computed afresh
// on every call; a container hands its own rectangle out to its children.
//
// Kinds: an atomic cell (a reserved content size), a label cell (labels
// stacked or side by side), a strip (three areas BEGIN, CENTER, END along
// one axis) and a 3 x 3 grid. A cell never refers to a graph element except
// through the label ids of a label cell.
//
// Two rules hold where containers add up or maximise children: an atomic
// cell whose content is exactly 0 in that dimension counts 0 whatever its
// padding (the content rule); a container whose content comes out at 0 or
// less has minimum 0, its padding not counted (the empty rule).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix {

using CellId = std::uint32_t;

enum class CellKind : std::uint8_t { Atomic, Label, Strip, Grid };
enum class ContainerArea : std::uint8_t { BEGIN, CENTER, END };

struct Cell {
  CellKind kind = CellKind::Atomic;
  Spacing padding;
  // In node coordinates; written by the parent's layout.
  DlkRectangle rect;
  bool contributes_to_minimum_width = false;
  bool contributes_to_minimum_height = false;

  // Atomic and label cells: x the width, y the height.
  KVector minimum_content_size;

  // Label cells.
  std::vector<std::uint32_t> labels;
  double gap = 0.0;
  // Set: labels stacked one below the other; clear: side by side.
  bool horizontal_layout_mode = false;
  HorizontalLabelAlignment horizontal_alignment = HorizontalLabelAlignment::Center;
  VerticalLabelAlignment vertical_alignment = VerticalLabelAlignment::Center;

  // Containers (gap above is shared).
  bool symmetrical = false;
  // Strips: BEGIN, CENTER, END; horizontal strips run left to right.
  std::array<std::optional<CellId>, 3> areas{};
  bool horizontal = false;
  // Grids: row-major, row top to bottom, column left to right.
  std::array<std::optional<CellId>, 9> grid{};
  std::optional<KVector> centre_cell_minimum_size;
  DlkRectangle centre_cell_rect;
  bool tabular = false;
  bool only_centre_cell_contributes = false;
};

class CellSystem {
 public:
  CellSystem() { cells_.reserve(16); }
  // An empty system in a buffer another system handed back (see
  // `take_storage`): a run over many nodes allocates its cells once.
  explicit CellSystem(std::vector<Cell>&& storage) : cells_(std::move(storage)) {
    cells_.clear();
    if (cells_.capacity() < 16) cells_.reserve(16);
  }
  // The cell buffer, for the next system; this one is empty afterwards.
  std::vector<Cell> take_storage() { return std::move(cells_); }

  CellId add_atomic();
  CellId add_label_cell(double gap, bool horizontal_layout_mode);
  CellId add_strip(bool horizontal, double gap, bool symmetrical);
  CellId add_grid(double gap, bool tabular, bool symmetrical);

  std::size_t size() const { return cells_.size(); }

  // Any cell; an index outside the arena is a broken invariant.
  Cell& cell(CellId id) {
    if (id >= cells_.size()) outside(id);
    return cells_[id];
  }
  const Cell& cell(CellId id) const {
    if (id >= cells_.size()) outside(id);
    return cells_[id];
  }
  // The cell as one kind; another kind is a broken invariant.
  Cell& atomic(CellId id);
  Cell& label_cell(CellId id);
  const Cell& label_cell(CellId id) const;
  Cell& strip(CellId id);
  Cell& grid(CellId id);
  Cell& container(CellId id);

  // Appends the label and grows the content by its size, plus the gap
  // from the second label on.
  void add_label(CellId id, std::uint32_t label, KVector size);

  void set_area(CellId strip_id, ContainerArea area, CellId child);
  void set_grid_cell(CellId grid_id, int row, int column, CellId child);

  double minimum_width(CellId id) const;
  double minimum_height(CellId id) const;

  // From the cell's own rectangle: the x and width (y and height) of its
  // children; strips descend into container children, grids do not.
  void layout_children_horizontally(CellId id);
  void layout_children_vertically(CellId id);

 private:
  CellId add_cell(CellKind kind, double gap);
  [[noreturn]] static void outside(CellId id);
  double minimum(CellId id, bool width) const;
  double counted_minimum(std::optional<CellId> child, bool width, bool consult_flags) const;
  void layout_children(CellId id, bool horizontally);

  std::vector<Cell> cells_;
};

}  // namespace velmar::lyrix
