/*
 * Checks how a tree of cells derives its minimum size from its children and then divides a given
 * rectangle among them. Each test builds its cells in a CellSystem and refers to them by id, which
 * has meaning only within that system. Minimum sizes are asked of the parent and follow later
 * changes to children. For placement, a test sets the parent's rect by hand, calls the layout
 * methods and reads the rects of the children.
 */
#include <gtest/gtest.h>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/nodespacing/cell_system.hpp"

namespace velmar::lyrix {
namespace {

// Makes a leaf with a fixed content size. Parents count its width and height only while the
// matching flag is set.
CellId atomic(CellSystem& cells, double width, double height, bool contributes = true) {
  const CellId id = cells.add_atomic();
  cells.cell(id).minimum_content_size = KVector{width, height};
  cells.cell(id).contributes_to_minimum_width = contributes;
  cells.cell(id).contributes_to_minimum_height = contributes;
  return id;
}

TEST(CellSystem, StripsSumPositiveChildrenWithGapsAndEmptyOnesTakeNoRoom) {
  CellSystem cells;
  const CellId strip = cells.add_strip(true, 4, true);
  // The first two values are the vertical padding and the last two the horizontal, as the sums
  // below show.
  cells.cell(strip).padding = Spacing{1, 1, 3, 3};
  // Padding alone gives no size: the strip stays at 0 until a child has some.
  EXPECT_EQ(cells.minimum_width(strip), 0.0);
  EXPECT_EQ(cells.minimum_height(strip), 0.0);

  // Empty atomic cell with padding 5 on both sides: nothing in the strip,
  // 10 on its own.
  const CellId empty = atomic(cells, 0, 0);
  cells.cell(empty).padding.left = cells.cell(empty).padding.right = 5;
  cells.set_area(strip, ContainerArea::END, empty);
  EXPECT_EQ(cells.minimum_width(strip), 0.0);
  EXPECT_EQ(cells.minimum_width(empty), 10.0);

  // Symmetrical: BEGIN 30 and CENTER 10 count END as 30 too.
  cells.set_area(strip, ContainerArea::BEGIN, atomic(cells, 30, 8));
  cells.set_area(strip, ContainerArea::CENTER, atomic(cells, 10, 12));
  // 30 + 4 + 10 + 4 + 30 = 78, with the padding of 3 added on either side.
  EXPECT_EQ(cells.minimum_width(strip), 3 + 78 + 3.0);
  // Across: the largest contributing child.
  EXPECT_EQ(cells.minimum_height(strip), 1 + 12 + 1.0);

  CellSystem one;
  const CellId single = one.add_strip(true, 4, false);
  one.cell(single).padding.left = 2;
  one.set_area(single, ContainerArea::CENTER, atomic(one, 7, 1));
  // 2 + 7: a single child brings no gap.
  EXPECT_EQ(one.minimum_width(single), 9.0);
  // A child that does not contribute counts 0.
  one.cell(*one.cell(single).areas[1]).contributes_to_minimum_width = false;
  // The left padding of 2 goes too, since nothing is left to pad.
  EXPECT_EQ(one.minimum_width(single), 0.0);
}

TEST(CellSystem, HorizontalLayoutCentresAnOverflowingCentreChild) {
  CellSystem cells;
  const CellId strip = cells.add_strip(true, 2, false);
  const CellId begin = atomic(cells, 10, 0);
  const CellId centre = atomic(cells, 50, 0);
  const CellId end = atomic(cells, 6, 0);
  cells.set_area(strip, ContainerArea::BEGIN, begin);
  cells.set_area(strip, ContainerArea::CENTER, centre);
  cells.set_area(strip, ContainerArea::END, end);
  // The layout divides this rect, so it must be set before the call.
  cells.cell(strip).rect = DlkRectangle{100, 0, 40, 0};
  cells.layout_children_horizontally(strip);
  EXPECT_EQ(cells.cell(begin).rect.x, 100.0);
  EXPECT_EQ(cells.cell(begin).rect.width, 10.0);
  EXPECT_EQ(cells.cell(end).rect.x, 134.0);
  // Free: 40 - 12 - 8 = 20; the centre child is 50 wide, 15 too wide a side.
  EXPECT_EQ(cells.cell(centre).rect.width, 50.0);
  // The child runs from 97 to 147, across both neighbours and past the strip's edges at 100 and
  // 140, but stays centred on the free stretch from 112 to 132.
  EXPECT_EQ(cells.cell(centre).rect.x, 112.0 - 15.0);
}

TEST(CellSystem, GridsSizeRowsOnTheirOwnUnlessTabular) {
  for (const bool tabular : {false, true}) {
    CellSystem cells;
    const CellId grid = cells.add_grid(1, tabular, false);
    const CellId top_left = atomic(cells, 10, 5);
    const CellId middle_right = atomic(cells, 20, 5);
    const CellId middle_centre = atomic(cells, 4, 5);
    cells.set_grid_cell(grid, 0, 0, top_left);
    cells.set_grid_cell(grid, 1, 1, middle_centre);
    cells.set_grid_cell(grid, 1, 2, middle_right);
    // Rows: 10; 4 + 1 + 20 = 25. Columns: 10 + 1 + 4 + 1 + 20 = 36.
    EXPECT_EQ(cells.minimum_width(grid), tabular ? 36.0 : 25.0);
    // The empty third row adds neither height nor a gap.
    EXPECT_EQ(cells.minimum_height(grid), 5 + 1 + 5.0);
    cells.cell(grid).rect = DlkRectangle{0, 0, 40, 11};
    cells.layout_children_horizontally(grid);
    cells.layout_children_vertically(grid);
    EXPECT_EQ(cells.cell(middle_right).rect.x, 20.0);
    // The middle row has no left cell, so its centre starts at 0. In a tabular grid it starts
    // after the first column and gap, 10 + 1 = 11.
    EXPECT_EQ(cells.cell(middle_centre).rect.x, tabular ? 11.0 : 0.0);
    EXPECT_EQ(cells.cell(middle_centre).rect.y, 6.0);
    // The right cell and its gap take 21. That leaves 19, or 8 when the left column is kept free
    // as well.
    EXPECT_EQ(cells.cell(grid).centre_cell_rect.width, tabular ? 40.0 - 11 - 21 : 40.0 - 21);
  }
}

TEST(CellSystem, OnlyTheCentreCellContributing) {
  CellSystem cells;
  const CellId grid = cells.add_grid(0, false, true);
  cells.cell(grid).padding = Spacing{5, 5, 5, 5};
  cells.cell(grid).only_centre_cell_contributes = true;
  // This large cell is not the centre one, so it must not show in the sizes below.
  cells.set_grid_cell(grid, 0, 0, atomic(cells, 100, 100));
  EXPECT_EQ(cells.minimum_width(grid), 0.0);
  // A centre size of 0 is not padded; 20 by 30 becomes 30 by 40 with 5 on each side.
  cells.cell(grid).centre_cell_minimum_size = KVector{0, 0};
  EXPECT_EQ(cells.minimum_height(grid), 0.0);
  cells.cell(grid).centre_cell_minimum_size = KVector{20, 30};
  EXPECT_EQ(cells.minimum_width(grid), 30.0);
  EXPECT_EQ(cells.minimum_height(grid), 40.0);
}

TEST(CellSystem, LabelCellsGrowByEachLabelAndKindsAreChecked) {
  CellSystem cells;
  const CellId stacked = cells.add_label_cell(2, true);
  cells.add_label(stacked, 0, {30, 10});
  cells.add_label(stacked, 1, {20, 12});
  // Stacked heights add up with the gap, 10 + 2 + 12, while the width is that of the widest label.
  EXPECT_EQ(cells.cell(stacked).minimum_content_size.y, 24.0);
  EXPECT_EQ(cells.cell(stacked).minimum_content_size.x, 30.0);
  const CellId row = cells.add_label_cell(2, false);
  cells.add_label(row, 0, {30, 10});
  // The gap of 2 appears only with the second label: 30, then 30 + 2 + 20 = 52.
  EXPECT_EQ(cells.cell(row).minimum_content_size.x, 30.0);
  cells.add_label(row, 1, {20, 12});
  EXPECT_EQ(cells.cell(row).minimum_content_size.x, 52.0);
  EXPECT_EQ(cells.cell(row).minimum_content_size.y, 12.0);

  // EXPECT_THROW cannot check the message, hence the try block. Ids count from 0, so row is cell
  // 1, and a cell added before it would change the text.
  try {
    cells.atomic(row);
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "cell 1 is not an AtomicCell");
  }
  EXPECT_THROW(cells.strip(row), InternalError);
  EXPECT_THROW(cells.container(row), InternalError);
  // An id beyond the two existing cells raises the same error type as a wrong kind.
  EXPECT_THROW(cells.cell(99), InternalError);
}

}  // namespace
}  // namespace velmar::lyrix
