/*
 * Holds the working state of a rectangle packing: rows, stacks and blocks, addressed by ids that
 * are positions in the context's lists, with the rectangles themselves left in the graph. Adding
 * rectangles or breaking a block's rows anew writes coordinates to the graph, recomputes the
 * block's figures and then passes them up to the parent row through update_row. Stack sizes are
 * not on that upward path; refresh_stack brings them up to date. Moves run downwards as offsets,
 * from row to stack to block to rectangle. The width searches try out row breaks without writing
 * to the graph.
 */
#include "velmar/lyrix/alg_rectpacking/packing_model.hpp"

#include <algorithm>
#include <limits>

#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::rectpacking {

namespace {

// Start value for running minima, and negated for maxima, so that the first real value replaces
// it.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// Rows' heights plus one spacing between them.
double stacked_height(const std::vector<BlockRow>& rows, double spacing) {
  double height = 0.0;
  for (const BlockRow& row : rows) height += row.height;
  // The guard keeps size() - 1 from wrapping round on an empty list. Heights 10 and 20 with
  // spacing 5 give 35.
  if (!rows.empty()) height += static_cast<double>(rows.size() - 1) * spacing;
  return height;
}

double widest_row(const std::vector<BlockRow>& rows) {
  double widest = 0.0;
  for (const BlockRow& row : rows) widest = order::max_keep(widest, row.width);
  return widest;
}

// The width within a unit of the narrowest above `low` (which does not
// fit) that fits, found by halving; `high` fits.
template <typename Fits>
double bisect_width(double low, double high, const Fits& fits) {
  // `low` fails and `high` fits on every pass, so the result is a width that passed the test or
  // the `high` handed in. With low 10, high 14 and 11.5 as the narrowest fit, 12 fits, 11 fails,
  // and 12 is returned.
  while (high > low + 1.0) {
    const double middle = low + (high - low) / 2.0;
    if (fits(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

}  // namespace

DrawingData DrawingData::of(double desired_aspect_ratio, double width, double height, PlacementOption placement) {
  DrawingData data;
  data.desired_aspect_ratio = desired_aspect_ratio;
  data.width = width;
  data.height = height;
  data.placement = placement;
  // A drawing without extent keeps the default measures, which avoids dividing by zero. A 100 by
  // 80 drawing with desired ratio 2 gets ratio 1.25 and scale measure min(0.02, 0.0125) = 0.0125.
  if (width > 0.0 && height > 0.0) {
    data.area = width * height;
    data.aspect_ratio = width / height;
    data.scale_measure = std::min(desired_aspect_ratio / width, 1.0 / height);
  }
  return data;
}

RowId RectPackingContext::add_row(double y, double spacing) {
  // Minus infinity is also what update_row gives a row that lists no blocks.
  rows_.push_back(RectRow{.height = -unbounded, .y = y, .spacing = spacing});
  return RowId(rows_.size() - 1);
}

// The block records its row, but the row's own list is not touched here. Until the block is
// entered there, update_row leaves it out of the row's width and height.
BlockId RectPackingContext::add_block(double x, double y, double spacing, RowId row) {
  blocks_.push_back(Block{
      .smallest_rect_width = unbounded, .min_height = unbounded, .x = x, .y = y, .parent_row = row, .spacing = spacing});
  return BlockId(blocks_.size() - 1);
}

StackId RectPackingContext::add_stack(double x, double y, double spacing) {
  BlockStack stack;
  stack.x = x;
  stack.y = y;
  stack.spacing = spacing;
  stacks_.push_back(std::move(stack));
  return StackId(stacks_.size() - 1);
}

void RectPackingContext::add_to_block_row(DlkGraph& graph, BlockRow& row, NodeId rectangle) {
  DlkNode& r = graph.node(rectangle);
  // The row's width already contains the gaps so far, so the position has to be taken before the
  // width grows. From x 0 with spacing 5, widths 30 and 20 land at 0 and 35 and leave a width of
  // 55.
  const double gap = row.rectangles.empty() ? 0.0 : row.spacing;
  r.x = row.x + row.width + gap;
  r.y = row.y;
  row.height = order::max_keep(row.height, r.height);
  row.width += r.width + gap;
  row.rectangles.push_back(rectangle);
}

void RectPackingContext::add_rect(DlkGraph& graph, BlockId id, NodeId rectangle) {
  Block& b = block(id);
  b.children.push_back(rectangle);
  // The first row is made on demand at the block's corner.
  if (b.rows.empty()) b.rows.push_back(BlockRow{{b.x, b.y, 0.0, 0.0, b.spacing}, {}});
  add_to_block_row(graph, b.rows.back(), rectangle);
  update_after_add(graph, id, rectangle);
}

void RectPackingContext::add_rect_in_new_row(DlkGraph& graph, BlockId id, NodeId rectangle) {
  Block& b = block(id);
  // The new row's y is derived from the last row, so the block must already have one.
  if (b.rows.empty()) throw InternalError("block without rows");
  b.children.push_back(rectangle);
  const BlockRow& last = b.rows.back();
  // `last` is read while the new row is being built; the append may move the rows, so it must not
  // be used afterwards.
  b.rows.push_back(BlockRow{{b.x, last.y + last.height + b.spacing, 0.0, 0.0, b.spacing}, {}});
  add_to_block_row(graph, b.rows.back(), rectangle);
  update_after_add(graph, id, rectangle);
}

// Expects the rectangle to be in both the children and the last row already: the count decides on
// the gap, and the last row is the one whose width may have grown.
void RectPackingContext::update_after_add(DlkGraph& graph, BlockId id, NodeId rectangle) {
  Block& b = block(id);
  const DlkNode& r = graph.node(rectangle);
  const double n = static_cast<double>(b.children.size());
  const double gap = b.children.size() == 1 ? 0.0 : b.spacing;
  b.smallest_rect_width = order::min_keep(b.smallest_rect_width, r.width);
  b.min_width = order::max_keep(b.min_width, r.width + gap);
  b.width = order::max_keep(b.width, b.rows.back().width);
  b.min_height = order::min_keep(b.min_height, r.height);
  b.max_height = order::max_keep(b.max_height, r.height);
  b.column_height += r.height + gap;
  b.height = stacked_height(b.rows, b.spacing);
  // Takes the spacings out of the column again, leaving the mean height: 10, 20 and 30 with
  // spacing 5 make a column of 70, and 70/3 - 10/3 = 20.
  b.average_height = b.column_height / n - b.spacing * (n - 1.0) / n;
  // Comes last because the row sums up the block's finished width and height.
  update_row(b.parent_row);
}

void RectPackingContext::update_after_remove(DlkGraph& graph, BlockId id) {
  Block& b = block(id);
  // Empty rows go first, as each would otherwise add a spacing to the stacked height.
  std::erase_if(b.rows, [](const BlockRow& row) { return row.rectangles.empty(); });
  b.height = stacked_height(b.rows, b.spacing);
  b.width = widest_row(b.rows);
  // A minimum or maximum cannot be undone by subtraction, so these figures are folded afresh over
  // the remaining children.
  b.smallest_rect_width = unbounded;
  b.min_width = 0.0;
  b.max_height = 0.0;
  b.min_height = unbounded;
  b.column_height = 0.0;
  for (std::size_t i = 0; i < b.children.size(); ++i) {
    const DlkNode& r = graph.node(b.children[i]);
    b.smallest_rect_width = order::min_keep(b.smallest_rect_width, r.width);
    b.min_width = order::max_keep(b.min_width, r.width);
    b.max_height = order::max_keep(b.max_height, r.height);
    b.min_height = order::min_keep(b.min_height, r.height);
    b.column_height += r.height + (i == 0 ? 0.0 : b.spacing);
  }
  const double n = static_cast<double>(b.children.size());
  b.average_height = b.column_height / n - b.spacing * (n - 1.0) / n;
  update_row(b.parent_row);
}

void RectPackingContext::remove_rect(DlkGraph& graph, BlockId id, NodeId rectangle) {
  Block& b = block(id);
  const auto child = std::find(b.children.begin(), b.children.end(), rectangle);
  if (child != b.children.end()) b.children.erase(child);
  for (auto row = b.rows.begin(); row != b.rows.end(); ++row) {
    const auto held = std::find(row->rectangles.begin(), row->rectangles.end(), rectangle);
    if (held == row->rectangles.end()) continue;
    row->rectangles.erase(held);
    if (row->rectangles.empty()) {
      // This invalidates the iterator; the break below leaves the loop before it is used again.
      b.rows.erase(row);
    } else {
      // The rest again from the row's start, one spacing apart.
      const std::vector<NodeId> rest = std::move(row->rectangles);
      // add_to_block_row accumulates, so the row must start from nothing. With widths 30, 20 and
      // 10 and spacing 5, removing the 20 moves the 10 from offset 60 to 35 and shrinks the row
      // from 70 to 45.
      row->rectangles.clear();
      row->width = 0.0;
      row->height = 0.0;
      for (const NodeId kept : rest) add_to_block_row(graph, *row, kept);
    }
    break;
  }
  update_after_remove(graph, id);
}

// Breaks the children greedily into rows in list order, discarding the old rows. Minimum width and
// column height depend on the children alone and stay as they are.
void RectPackingContext::place_rects_in(DlkGraph& graph, BlockId id, double width) {
  Block& b = block(id);
  b.rows.clear();
  b.rows.push_back(BlockRow{{b.x, b.y, 0.0, 0.0, b.spacing}, {}});
  for (const NodeId rectangle : b.children) {
    const double w = graph.node(rectangle).width;
    BlockRow& current = b.rows.back();
    const double gap = current.rectangles.empty() ? 0.0 : b.spacing;
    // The height test keeps a rectangle wider than `width` from leaving an empty row before it.
    // For width 60 and spacing 5, widths 30 and 20 fill 55; a further 10 would need 70 and opens a
    // new row.
    if (width < current.width + w + gap && current.height > 0.0) {
      const double next_y = current.y + current.height + b.spacing;
      b.rows.push_back(BlockRow{{b.x, next_y, 0.0, 0.0, b.spacing}, {}});
    }
    // Fetches the last row again, since the append above may have invalidated `current`.
    add_to_block_row(graph, b.rows.back(), rectangle);
  }
  b.width = widest_row(b.rows);
  b.height = stacked_height(b.rows, b.spacing);
  update_row(b.parent_row);
}

void RectPackingContext::set_block_location(DlkGraph& graph, BlockId id, double x, double y) {
  Block& b = block(id);
  const double dx = x - b.x;
  const double dy = y - b.y;
  b.x = x;
  b.y = y;
  for (BlockRow& row : b.rows) {
    row.x += dx;
    row.y += dy;
    for (const NodeId rectangle : row.rectangles) {
      graph.node(rectangle).x += dx;
      graph.node(rectangle).y += dy;
    }
  }
}

// Follows the same breaking rule as place_rects_in but only measures, so a change to one rule has
// to be made in both, or the width searches would predict rows that placement does not produce. An
// empty list returns the default result.
TrialLayout trial_layout(const DlkGraph& graph, const std::vector<NodeId>& rectangles, double width, double spacing) {
  TrialLayout trial;
  if (rectangles.empty()) return trial;
  double line_width = 0.0;
  double line_height = 0.0;
  bool line_empty = true;
  double lines_height = 0.0;
  std::size_t lines = 1;
  for (const NodeId rectangle : rectangles) {
    const DlkNode& r = graph.node(rectangle);
    const double gap = line_empty ? 0.0 : spacing;
    if (width < line_width + r.width + gap && line_height > 0.0) {
      trial.widest = order::max_keep(trial.widest, line_width);
      lines_height += line_height;
      ++lines;
      line_width = 0.0;
      line_height = 0.0;
      line_empty = true;
    }
    line_width += r.width + (line_empty ? 0.0 : spacing);
    line_height = order::max_keep(line_height, r.height);
    line_empty = false;
  }
  // The loop closes a line only when the next one starts, so the last line is counted here.
  trial.widest = order::max_keep(trial.widest, line_width);
  trial.height = lines_height + line_height + static_cast<double>(lines - 1) * spacing;
  return trial;
}

double RectPackingContext::block_width_for_fixed_height(DlkGraph& graph, BlockId id, double height) {
  const Block& b = block(id);
  double low = b.min_width;
  // Enough height for all the children in one column means the minimum width will do, without a
  // search.
  if (height >= b.column_height) return low;
  auto fits = [&](double width) {
    const TrialLayout trial = trial_layout(graph, b.children, width, b.spacing);
    // The widest line is checked too, because a rectangle wider than the trial width still gets a
    // line of its own.
    return width >= trial.widest && height >= trial.height;
  };
  if (fits(low)) return low;
  // The search takes for granted that the block's current width fits the height; this is not
  // tested here.
  double high = b.width;
  if (high <= low + 1.0) return high;
  return bisect_width(low, high, fits);
}

void RectPackingContext::set_stack_location(DlkGraph& graph, StackId id, double x, double y) {
  BlockStack& s = stack(id);
  const double dx = x - s.x;
  const double dy = y - s.y;
  for (const BlockId member : s.blocks) {
    const Block& b = block(member);
    set_block_location(graph, member, b.x + dx, b.y + dy);
  }
  s.x = x;
  s.y = y;
}

void RectPackingContext::place_blocks_in(DlkGraph& graph, StackId id, double width) {
  double y = stack(id).y;
  double widest = 0.0;
  // Each block is moved first, because place_rects_in starts its rows at the block's corner, and
  // its height is read afterwards to find the next y. The stack's height is not updated, only its
  // width.
  for (const BlockId member : std::vector<BlockId>(stack(id).blocks)) {
    set_block_location(graph, member, stack(id).x, y);
    place_rects_in(graph, member, width);
    y += block(member).height + stack(id).spacing;
    widest = order::max_keep(widest, block(member).width);
  }
  stack(id).width = widest;
}

double RectPackingContext::stack_width_for_fixed_height(DlkGraph& graph, StackId id, double height) {
  const BlockStack& s = stack(id);
  if (s.blocks.size() == 1) return block_width_for_fixed_height(graph, s.blocks.front(), height);
  double low = 0.0;
  for (const BlockId member : s.blocks) low = order::max_keep(low, block(member).min_width);
  // The upper bound is the stored stack width, so it has to be current when this is called.
  double high = s.width;
  if (high <= low + 1.0) return high;
  auto fits = [&](double width) {
    double total = 0.0;
    for (const BlockId member : s.blocks) {
      total += trial_layout(graph, block(member).children, width, block(member).spacing).height;
    }
    return height > total;
  };
  return bisect_width(low, high, fits);
}

void RectPackingContext::refresh_stack(StackId id) {
  BlockStack& s = stack(id);
  double widest = 0.0;
  double height = 0.0;
  for (std::size_t i = 0; i < s.blocks.size(); ++i) {
    const Block& b = block(s.blocks[i]);
    widest = order::max_keep(widest, b.width);
    height += b.height + (i == 0 ? 0.0 : s.spacing);
  }
  s.width = widest;
  s.height = height;
}

// Shifts by the difference to the old y, so the stacks keep their offsets within the row; the
// stored y may change only after the loop.
void RectPackingContext::set_row_y(DlkGraph& graph, RowId id, double y) {
  const double dy = y - row(id).y;
  for (const StackId member : std::vector<StackId>(row(id).stacks)) {
    set_stack_location(graph, member, stack(member).x, stack(member).y + dy);
  }
  row(id).y = y;
}

void RectPackingContext::remove_block(RowId id, BlockId member) {
  RectRow& r = row(id);
  const auto found = std::find(r.blocks.begin(), r.blocks.end(), member);
  if (found != r.blocks.end()) r.blocks.erase(found);
  // The member must be in this row with the width that was last counted. From widths 50 and 30
  // with spacing 5, removing the 30 takes 35 off 85; the last block takes no spacing with it.
  r.width -= block(member).width + (r.blocks.empty() ? 0.0 : r.spacing);
  // An emptied row ends up with the smallest positive double as its height, not with update_row's
  // minus infinity.
  double height = std::numeric_limits<double>::denorm_min();
  for (const BlockId kept : r.blocks) height = order::max_keep(height, block(kept).height);
  r.height = height;
}

void RectPackingContext::update_row(RowId id) {
  RectRow& r = row(id);
  double width = 0.0;
  double height = -unbounded;
  for (std::size_t i = 0; i < r.blocks.size(); ++i) {
    const Block& b = block(r.blocks[i]);
    width += b.width + (i == 0 ? 0.0 : r.spacing);
    height = order::max_keep(height, b.height);
  }
  r.width = width;
  r.height = height;
}

}  // namespace velmar::lyrix::rectpacking
