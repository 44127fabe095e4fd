/*
 * Packs a node's child rectangles into rows of blocks no wider than a target width and stores the
 * resulting drawing size on the node. `initial_placement` fills rows from left to right;
 * `RowCompactor` then walks them from top to bottom, merging, stacking and pulling up blocks and
 * collecting how far the target would have to change to alter a row. `compact_rows_iterated` uses
 * those figures to try other widths on copies of the children, while `simple_packing` stops after
 * the first placement and `no_packing` measures the children where they stand. Rows, blocks and
 * stacks live in the shared `RectPackingContext` and are passed around as ids, so rows made for a
 * trial can outlive its scratch graph once their node ids are mapped back.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "packing_options.hpp"
#include "velmar/common/log.hpp"
#include "velmar/lyrix/alg_rectpacking/packing_phases.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::rectpacking {

namespace op = option_property;
namespace ip = internal_property;

// The minima start at infinity so that the first real figure replaces them; one that is still
// infinite later means no row offered such a step.
RowStatistics::RowStatistics()
    : min_row_decrease(std::numeric_limits<double>::infinity()),
      min_row_increase(std::numeric_limits<double>::infinity()) {}

namespace {

// The node's position and size taken from the other.
void copy_box(const DlkNode& from, DlkNode& to) {
  to.x = from.x;
  to.y = from.y;
  to.width = from.width;
  to.height = from.height;
}

bool in_new_row(const DlkGraph& graph, NodeId rectangle) {
  return graph.node(rectangle).properties.get(op::rectpacking_in_new_row);
}

// The second range lets a block widen its own limits: with heights 20 to 30 and an average of 25,
// anything from 12.5 to 37.5 is accepted. An empty block has all three figures at 0, so callers
// treat it separately.
bool similar_height(const Block& block, double height) {
  return (block.min_height <= height && height <= block.max_height) ||
         (0.5 * block.average_height <= height && height <= 1.5 * block.average_height);
}

// The new block is still empty when the row is updated. Answers an id and not a reference, because
// adding further blocks can move the records in memory.
BlockId add_block_to_row(RectPackingContext& context, RowId row, double x, double y, double spacing) {
  const BlockId block = context.add_block(x, y, spacing, row);
  context.row(row).blocks.push_back(block);
  context.update_row(row);
  return block;
}

// Rows' heights plus one spacing between them, and the widest row.
struct RowsExtent {
  double height = 0.0;
  double width = 0.0;
};

// The spacing is counted before each row but the first: heights 20 and 30 with spacing 15 give 65.
// Without rows both figures stay 0.
RowsExtent rows_extent(RectPackingContext& context, const std::vector<RowId>& rows, double spacing) {
  RowsExtent extent;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    extent.height += context.row(rows[i]).height + (i == 0 ? 0.0 : spacing);
    extent.width = order::max_keep(extent.width, context.row(rows[i]).width);
  }
  return extent;
}

// `compact_rows_iterated` reads the minima back from these options to choose the next trial's
// target width, so they must be stored before a trial is prepared.
void store_statistics(PropertyMap& options, const RowStatistics& statistics) {
  options.set(ip::min_row_decrease, statistics.min_row_decrease);
  options.set(ip::max_row_decrease, statistics.max_row_decrease);
  options.set(ip::min_row_increase, statistics.min_row_increase);
  options.set(ip::max_row_increase, statistics.max_row_increase);
}

// One fill-and-compact run over the rows of one node.
class RowCompactor {
 public:
  // The target width is read once here; the walk measures against this value even if the option
  // changes later.
  RowCompactor(RectPackingContext& context, DlkGraph& graph, NodeId node, std::vector<RowId> rows)
      : context_(context), graph_(graph), node_(node), rows_(std::move(rows)) {
    const PropertyMap& options = graph.node(node).properties;
    target_ = internal_number(options, ip::target_width);
    spacing_ = number_or_zero(options, op::spacing_node_node_rectpacking);
  }

  std::vector<RowId>& rows() { return rows_; }
  const RowStatistics& statistics() const { return statistics_; }

  void run() {
    // The row count is read again on each pass, because walking a row can empty and erase the rows
    // after it.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      reevaluate_ = graph_.node(node_).properties.get(op::rectpacking_packing_compaction_row_height_reevaluation);
      if (i > 0) {
        const RectRow& previous = context_.row(rows_[i - 1]);
        // The previous row is finished by now, so its height is final; moving this row any earlier
        // would leave a gap or an overlap.
        context_.set_row_y(graph_, rows_[i], previous.y + previous.height + spacing_);
      }
      walk_row(i);
      finish_row(i);
    }
  }

 private:
  RectRow& row(std::size_t i) { return context_.row(rows_[i]); }
  Block& block(BlockId id) { return context_.block(id); }
  bool has_row(std::size_t i) const { return i < rows_.size(); }

  // Takes the rows directly after row i that have no blocks left out.
  void drop_empty_rows_after(std::size_t i) {
    while (has_row(i + 1) && row(i + 1).blocks.empty()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }

  // Starts a stack holding just block b, to the right of the row's last stack. That stack is
  // refreshed first, since its blocks may have changed width: at x 0, width 40 and spacing 15 the
  // new one starts at 55.
  void open_stack(std::size_t i, BlockId b) {
    RectRow& r = row(i);
    double x = 0.0;
    if (!r.stacks.empty()) {
      const StackId previous = r.stacks.back();
      context_.refresh_stack(previous);
      x = context_.stack(previous).x + context_.stack(previous).width + spacing_;
    }
    const StackId stack = context_.add_stack(x, r.y, spacing_);
    context_.set_block_location(graph_, b, x, row(i).y);
    // Fetched after `add_stack`, which can move the stack records; a reference taken earlier could
    // dangle.
    BlockStack& s = context_.stack(stack);
    s.width = std::max(0.0, block(b).width);
    s.height = block(b).height;
    s.blocks.push_back(b);
    row(i).stacks.push_back(stack);
    block(b).stack = stack;
    block(b).stacked = true;
  }

  void shrink(std::size_t i, BlockId b) { shrink_stack_to_row_height(context_, graph_, rows_[i], b); }

  // Moves block n from the row after row i into row i.
  void move_into_row(std::size_t i, BlockId n) {
    RectRow& r = row(i);
    // Running figures for the rest of the walk; `finish_row` replaces both with the extent of the
    // stacks.
    r.height = order::max_keep(r.height, block(n).height);
    r.width += block(n).width + spacing_;
    r.blocks.push_back(n);
    // Set while the block is still listed in the next row too, so the removal below names that row
    // by its index and not by the block's parent.
    block(n).parent_row = rows_[i];
    if (has_row(i + 1)) {
      context_.remove_block(rows_[i + 1], n);
      // Erasing shifts the later rows up, so index i + 1 then names the row that followed, and the
      // walk can go on pulling blocks from it.
      if (row(i + 1).blocks.empty()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
  }

  // Looks at one block and its successor at a time. The successor's rectangles are first absorbed
  // into the block; what remains is stacked below it, or pulled up beside it from the next row, or
  // left alone while the block's stack shrinks to the row height. The index advances except where
  // a block was removed or the row starts over.
  void walk_row(std::size_t i) {
    const double s = spacing_;
    const double t = target_;
    std::size_t j = 0;
    while (j < row(i).blocks.size()) {
      const BlockId b = row(i).blocks[j];
      if (block(b).fixed) {
        ++j;
        continue;
      }
      if (block(b).children.empty()) {
        // The index stays, because the following block moves into the freed place.
        context_.remove_block(rows_[i], b);
        common::log_debug("lyrix::rectpacking", "There should not be an empty block. Empty blocks are directly removed.");
        continue;
      }
      // A block that was put under its predecessor already belongs to that stack and must not open
      // another.
      if (!block(b).stacked) open_stack(i, b);

      std::optional<BlockId> next;
      // The successor can come from this row or from the front of the next one; later steps tell
      // the two apart by its parent row.
      if (j + 1 < row(i).blocks.size()) {
        next = row(i).blocks[j + 1];
      } else if (has_row(i + 1) && !row(i + 1).blocks.empty()) {
        next = row(i + 1).blocks.front();
      }
      if (!next) {
        shrink(i, b);
        ++j;
        continue;
      }
      const BlockId n = *next;
      if (block(n).children.empty() || in_new_row(graph_, block(n).children.front())) {
        context_.remove_block(rows_[i], n);
        return;
      }

      // Gives the block all the width up to the target before it absorbs anything: with a target
      // of 200 and the block at x 55 it is laid out in 145. Its last line and bottom edge, which
      // `try_add_rect_to_block` measures from, then match that width.
      context_.place_rects_in(graph_, b, t - block(b).x);
      context_.refresh_stack(*block(b).stack);

      bool absorbed = false;
      // Rectangles move from the front one by one and the loop stops at the first that does not
      // fit, so their order is kept. Each is added here before it is removed there.
      while (!block(n).children.empty() &&
             try_add_rect_to_block(context_, graph_, rows_[i], b, block(n).children.front(), t, s)) {
        context_.remove_rect(graph_, n, block(n).children.front());
        absorbed = true;
      }
      if (absorbed) context_.refresh_stack(*block(b).stack);
      if (block(n).children.empty()) {
        context_.remove_block(block(n).parent_row, n);
        if (has_row(i + 1)) {
          context_.remove_block(rows_[i + 1], n);
          drop_empty_rows_after(i);
        }
        ++j;
        continue;
      }

      // Asked again because absorbing has changed which rectangle is in front.
      if (!in_new_row(graph_, block(n).children.front())) {
        // Stacking the next block under this one.
        const double width = t - block(b).x;
        // Only trial layouts up to the height test, so nothing has moved if the two blocks turn
        // out not to fit one above the other.
        const double own_height = trial_layout(graph_, block(b).children, width, s).height;
        if (!(width < block(n).min_width + s)) {
          const double next_height = trial_layout(graph_, block(n).children, width, s).height;
          // Everything down to the lower block's bottom must lie within the row: with a row height
          // of 100, the block at the row's top, heights 40 and 45 and spacing 15, the sum is
          // exactly 100 and fits.
          if (row(i).height >= (block(b).y - row(i).y) + own_height + s + next_height) {
            context_.place_rects_in(graph_, b, width);
            block(b).fixed = true;
            context_.place_rects_in(graph_, n, width);
            // Comes after the upper block was laid out again, because its new height decides where
            // the lower one begins.
            context_.set_block_location(graph_, n, block(b).x, block(b).y + block(b).height + s);
            BlockStack& stack = context_.stack(*block(b).stack);
            stack.width = std::max(stack.width, block(n).width);
            stack.height += block(n).height + (stack.blocks.empty() ? 0.0 : s);
            stack.blocks.push_back(n);
            block(n).stack = block(b).stack;
            block(n).stacked = true;
            // A successor from this row already stands in the right list; moving it again would
            // enter it twice.
            if (block(n).parent_row != rows_[i]) move_into_row(i, n);
            ++j;
            continue;
          }
        }
      }

      // Past this point the successor is known to be in the next row and free to leave it;
      // otherwise the block can merely be narrowed.
      if (block(n).parent_row == rows_[i] || in_new_row(graph_, block(n).children.front())) {
        shrink(i, b);
        ++j;
        continue;
      }
      // Pulling the next block up beside this block's stack.
      const StackId stack = *block(b).stack;
      // The width the stack needs if it may use all the height from its top down to the row's
      // bottom. Nothing is placed yet; the value is used again once the successor is accepted.
      const double fitted =
          context_.stack_width_for_fixed_height(graph_, stack, row(i).y + row(i).height - context_.stack(stack).y);
      double room = t - (context_.stack(stack).x + fitted - s);
      const double next_height = trial_layout(graph_, block(n).children, room, s).height;
      // With reevaluation on, a successor taller than the row may raise the row instead of being
      // turned away.
      const bool grow = reevaluate_ && block(n).max_height > row(i).height;
      if (grow) {
        if (block(n).max_height < next_height) {
          shrink(i, b);
          ++j;
          continue;
        }
        room = t;
        // In a higher row every stack may become narrower, so the room is worked out anew from all
        // of them: target 200, stacks needing 60 and 50 and spacing 15 leave 200 - 75 - 65 = 60.
        for (const StackId other : std::vector<StackId>(row(i).stacks)) {
          room -= context_.stack_width_for_fixed_height(graph_, other, block(n).max_height) + s;
        }
      }
      // Narrower than this, the successor could not be laid out without exceeding the target.
      if (room < block(n).min_width) {
        shrink(i, b);
        ++j;
        continue;
      }
      bool placed = false;
      // Applies when the next row is the last one and would fit into the room as a whole: the row
      // may then become as high as the successor needs, and the block is laid out for that height.
      if (i + 2 == rows_.size() && room >= row(i + 1).width && row(i).height < next_height) {
        context_.place_rects_in(graph_, b, context_.block_width_for_fixed_height(graph_, b, next_height));
        placed = true;
      }
      if (!placed) {
        // Without permission to grow, a successor higher than the row stays where it is.
        if (!grow && row(i).height < next_height) {
          shrink(i, b);
          ++j;
          continue;
        }
        context_.place_blocks_in(graph_, stack, fitted);
        block(b).fixed = true;
      }
      // Kept before the move, since `move_into_row` raises the row's height and the comparison
      // below would then miss the growth.
      const double height_before = row(i).height;
      context_.place_rects_in(graph_, n, t - (block(b).x + block(b).width));
      context_.set_block_location(graph_, n, context_.stack(stack).x + context_.stack(stack).width, row(i).y);
      move_into_row(i, n);
      if (block(n).max_height > height_before) {
        // The row grew: it starts over.
        for (const BlockId member : std::vector<BlockId>(row(i).blocks)) {
          // Both flags go back so that the new pass opens fresh stacks; a block still marked as
          // stacked would keep the id of a stack the row no longer lists.
          block(member).fixed = false;
          block(member).stacked = false;
          context_.update_after_remove(graph_, member);
        }
        row(i).stacks.clear();
        // Each restart follows a block taken out of the next row, and the walk makes no new
        // blocks, so the restarts come to an end.
        j = 0;
        continue;
      }
      ++j;
    }
  }

  // Sizes the row from its stacks, since blocks sharing a stack must not add up in width, and then
  // records the target changes that would affect this row.
  void finish_row(std::size_t i) {
    const double s = spacing_;
    RectRow& r = row(i);
    double height = 0.0;
    double width = 0.0;
    for (std::size_t k = 0; k < r.stacks.size(); ++k) {
      context_.refresh_stack(r.stacks[k]);
      const BlockStack& stack = context_.stack(r.stacks[k]);
      height = order::max_keep(height, stack.height);
      width += stack.width + (k == 0 ? 0.0 : s);
    }
    r.height = height;
    r.width = width;
    RowStatistics& st = statistics_;
    if (has_row(i + 1) && !row(i + 1).blocks.empty()) {
      // How much wider the target must be for the next row's first block to fit as well: width
      // 150, spacing 15, block 60 and target 200 give 25.
      const double q = r.width + s + block(row(i + 1).blocks.front()).width - target_;
      st.min_row_increase = order::min_keep(st.min_row_increase, q);
      st.max_row_increase = order::max_keep(st.max_row_increase, q);
    }
    if (!r.stacks.empty()) {
      // How much narrower the target must be to push out the last stack: its width, plus the
      // spacing before it if another stack precedes it.
      const double d = context_.stack(r.stacks.back()).width + (r.stacks.size() > 1 ? s : 0.0);
      st.max_row_decrease = order::max_keep(st.max_row_decrease, d);
      st.min_row_decrease = order::min_keep(st.min_row_decrease, d);
    }
    // A single row has no neighbour to compare with, so the lines inside its last block supply the
    // figures: a line of 60 in a block of 90 with spacing 15 gives an increase of 75 and a
    // decrease of 30.
    if (rows_.size() == 1 && !r.stacks.empty() && !context_.stack(r.stacks.back()).blocks.empty()) {
      const Block& last = block(context_.stack(r.stacks.back()).blocks.back());
      for (const BlockRow& line : last.rows) {
        st.min_row_increase = order::min_keep(st.min_row_increase, line.width + s);
        st.max_row_increase = order::max_keep(st.max_row_increase, line.width + s);
        st.min_row_decrease = order::min_keep(st.min_row_decrease, last.width - line.width);
        st.max_row_decrease = order::max_keep(st.max_row_decrease, last.width - line.width);
      }
    }
  }

  RectPackingContext& context_;
  DlkGraph& graph_;
  NodeId node_;
  std::vector<RowId> rows_;
  RowStatistics statistics_;
  double target_ = 0.0;
  double spacing_ = 0.0;
  bool reevaluate_ = false;
};

// The drawing's size from the rows and the node's minimum size; stores
// "additionalHeight". Answers (width, height with the additional height).
struct FinalSize {
  double width;
  double height;
  double additional;
};

FinalSize final_size(DlkGraph& graph, NodeId node, double rows_width, double rows_height, const Spacing& padding) {
  PropertyMap& options = graph.node(node).properties;
  // The minimum size includes the padding and the rows do not, so the padding comes off first:
  // rows of 80, a minimum of 150 and padding of 10 on both sides give a height of 130 and 50
  // additional.
  const double height = std::max(rows_height, internal_number(options, ip::min_height) - padding.top - padding.bottom);
  const double additional = height - rows_height;
  options.set(ip::additional_height, additional);
  const double width = std::max(rows_width, internal_number(options, ip::min_width) - padding.left - padding.right);
  return {width, height, additional};
}

// The ids of one rows-blocks-stacks structure moved from the trial copies
// onto the laid-out node's children of the same index.
void map_rows_onto(RectPackingContext& context, const std::vector<RowId>& rows, const std::vector<NodeId>& mapping) {
  // A block is listed both in its row and in its stack. Mapping it twice would take an already
  // mapped id for that of a copy and look up the wrong child.
  std::unordered_set<std::uint64_t> done;
  auto remap = [&](BlockId id) {
    if (!done.insert(id.value).second) return;
    Block& b = context.block(id);
    for (NodeId& child : b.children) child = mapping.at(child.value);
    // The block rows hold their own list of the same rectangles, so both lists must be mapped.
    for (BlockRow& line : b.rows) {
      for (NodeId& rectangle : line.rectangles) rectangle = mapping.at(rectangle.value);
    }
  };
  for (const RowId row : rows) {
    for (const BlockId id : context.row(row).blocks) remap(id);
    for (const StackId stack : context.row(row).stacks) {
      for (const BlockId id : context.stack(stack).blocks) remap(id);
    }
  }
}

}  // namespace

// Breaks the rectangles into rows in the given order. Each row begins with an empty block, so its
// first and last block exist before any rectangle is added.
std::vector<RowId> initial_placement(RectPackingContext& context, DlkGraph& graph,
                                     const std::vector<NodeId>& rectangles, double target_width, double spacing) {
  std::vector<RowId> rows;
  double y = 0.0;
  RowId row = context.add_row(0.0, spacing);
  add_block_to_row(context, row, 0.0, 0.0, spacing);
  double right = 0.0;
  for (const NodeId rectangle : rectangles) {
    const DlkNode& r = graph.node(rectangle);
    const bool first_used = !context.block(context.row(row).blocks.front()).children.empty();
    // The spacing counts once the row holds something: a right edge at 120, a width of 70 and
    // spacing 15 reach 205 and break a target of 200.
    if (right + r.width + (first_used ? spacing : 0.0) > target_width || in_new_row(graph, rectangle)) {
      rows.push_back(row);
      y += context.row(row).height + spacing;
      row = context.add_row(y, spacing);
      add_block_to_row(context, row, 0.0, y, spacing);
    }
    const BlockId last = context.row(row).blocks.back();
    const Block& b = context.block(last);
    const bool reevaluate = r.parent && graph.node(*r.parent).properties.get(
                                            op::rectpacking_packing_compaction_row_height_reevaluation);
    // An empty block takes any rectangle. With reevaluation on, sharing is ruled out and each
    // rectangle gets a block of its own.
    if (b.children.empty() || (!reevaluate && similar_height(b, r.height))) {
      context.add_rect(graph, last, rectangle);
    } else {
      // The position is computed from the last block before the call; adding a block can move the
      // records, so that reference must not be used afterwards.
      const BlockId added = add_block_to_row(context, row, b.x + b.width + spacing, context.row(row).y, spacing);
      context.add_rect(graph, added, rectangle);
    }
    // Taken from the rectangle just placed, so after a row break the measure starts again from the
    // left without a reset.
    right = graph.node(rectangle).x + graph.node(rectangle).width;
  }
  rows.push_back(row);
  return rows;
}

// Tries the end of the block's last line first and then a new line below it. The block must
// already hold a block row, and on success the caller still has to take the rectangle out of its
// old block.
bool try_add_rect_to_block(RectPackingContext& context, DlkGraph& graph, RowId row, BlockId id, NodeId rectangle,
                           double target_width, double spacing) {
  const Block& b = context.block(id);
  const DlkNode& r = graph.node(rectangle);
  const double h = r.height;
  const double w = r.width;
  if (!similar_height(b, h)) return false;
  const RectRow& line_row = context.row(row);
  const BlockRow& last = b.rows.back();
  // Width alone is not enough when other blocks share the row, as the line must also stay within
  // the row's height; a block alone in its row may raise it.
  if (target_width >= last.x + last.width + w + spacing &&
      (line_row.height >= last.y - line_row.y + h || line_row.blocks.size() == 1)) {
    context.add_rect(graph, id, rectangle);
    return true;
  }
  // A new line needs room below the block: at y 0 with height 50, spacing 15 and a rectangle of 30
  // it ends at 95, which fits a row of 100.
  if (target_width >= w + b.x && line_row.y + line_row.height >= spacing + h + b.y + b.height) {
    context.add_rect_in_new_row(graph, id, rectangle);
    return true;
  }
  return false;
}

// Trades unused height for width: the stack is laid out as narrow as the row height allows.
// Answers true if it became narrower; the block must already belong to a stack.
bool shrink_stack_to_row_height(RectPackingContext& context, DlkGraph& graph, RowId row, BlockId id) {
  const StackId stack = *context.block(id).stack;
  const double height = context.row(row).height;
  if (height > context.block(id).height) {
    const double width = context.stack_width_for_fixed_height(graph, stack, height);
    const double before = context.stack(stack).width;
    if (width < before) {
      context.place_blocks_in(graph, stack, width);
      if (context.stack(stack).width != before) context.block(id).fixed = true;
      return context.stack(stack).width < before;
    }
  }
  // Reached when there was nothing to gain; the stack's size is still brought up to date with its
  // blocks.
  context.refresh_stack(stack);
  return false;
}

PackedRows fill_and_compact_rows(RectPackingContext& context, DlkGraph& graph, NodeId node, const Spacing& padding) {
  const PropertyMap& options = graph.node(node).properties;
  const double desired = options.get_f64_opt(op::aspect_ratio_rectpacking).value_or(1.3);
  const double spacing = number_or_zero(options, op::spacing_node_node_rectpacking);
  const std::vector<NodeId> children = graph.node(node).children;
  PackedRows packed;
  // Without children no row is made, and the size comes from the node's minimum alone.
  if (children.empty()) {
    const FinalSize size = final_size(graph, node, 0.0, 0.0, padding);
    packed.drawing = DrawingData::of(desired, size.width, size.height, PlacementOption::Whole);
    return packed;
  }
  // Clears positions left by an earlier layout before the rectangles are placed again.
  for (const NodeId child : children) {
    graph.node(child).x = 0.0;
    graph.node(child).y = 0.0;
  }
  RowCompactor compactor(context, graph, node,
                         initial_placement(context, graph, children, internal_number(options, ip::target_width), spacing));
  compactor.run();
  packed.rows = std::move(compactor.rows());
  packed.statistics = compactor.statistics();
  const RowsExtent extent = rows_extent(context, packed.rows, spacing);
  const FinalSize size = final_size(graph, node, extent.width, extent.height, padding);
  packed.drawing = DrawingData::of(desired, size.width, size.height, PlacementOption::Whole);
  return packed;
}

// Walks both trees with an explicit stack, so deep nesting does not use up the call stack. Where
// the child counts differ, the surplus children are left as they are.
void copy_layout_recursive(const DlkGraph& from_graph, NodeId from, DlkGraph& to_graph, NodeId to) {
  std::vector<std::pair<NodeId, NodeId>> pending{{from, to}};
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    const DlkNode& s = from_graph.node(source);
    DlkNode& t = to_graph.node(target);
    copy_box(s, t);
    const std::size_t pairs = std::min(s.children.size(), t.children.size());
    for (std::size_t k = 0; k < pairs; ++k) pending.emplace_back(s.children[k], t.children[k]);
  }
}

// The first run lays out the real children; each trial works on twins, so a worse one can be
// dropped without undoing anything. All runs share the context, which keeps an accepted trial's
// rows valid after the scratch graph is gone.
std::vector<RowId> compact_rows_iterated(RectPackingContext& context, DlkGraph& graph, NodeId node) {
  const Spacing padding = spacing_or_zero(graph.node(node).properties, op::padding_rectpacking);
  PackedRows first = fill_and_compact_rows(context, graph, node, padding);
  store_statistics(graph.node(node).properties, first.statistics);
  double best = first.drawing.scale_measure;
  double width = first.drawing.width;
  double height = first.drawing.height;
  std::vector<RowId> rows = std::move(first.rows);

  // The first run counts as an iteration: a value of 3 leaves two trials, while 1, 0 or no value
  // leaves none.
  std::int32_t remaining = graph.node(node).properties.get_i32_opt(op::rectpacking_packing_compaction_iterations).value_or(0);
  if (remaining > 1) {
    // The trials are laid out on copies in a graph of their own.
    DlkGraph scratch;
    const std::vector<NodeId> children = graph.node(node).children;
    while (remaining > 1) {
      const NodeId copy = scratch.create_node(std::nullopt);
      copy_properties(scratch.node(copy).properties, graph.node(node).properties);
      // Indexed by the twin's id, and sized after the copy was created so that the twins still to
      // come have a place.
      std::vector<NodeId> mapping(scratch.node_count() + children.size(), NodeId());
      for (const NodeId child : children) {
        // Created below the copy, because `initial_placement` reads the reevaluation option from
        // the rectangle's parent.
        const NodeId twin = scratch.create_node(copy);
        const DlkNode& original = graph.node(child);
        DlkNode& made = scratch.node(twin);
        copy_box(original, made);
        made.identifier = original.identifier;
        copy_properties(made.properties, original.properties);
        mapping.at(twin.value) = child;
      }
      const PropertyMap& options = graph.node(node).properties;
      if (children.size() >= 2) {
        // Compared with the padding included. At 100 by 100 without padding the ratio is 1, below
        // a desired 1.3, so the trial gets a wider target; above it, a narrower one.
        const double ratio = (width + padding.left + padding.right) / (height + padding.top + padding.bottom);
        const double desired = options.get_f64_opt(op::aspect_ratio_rectpacking).value_or(1.3);
        const double increase = internal_number(options, ip::min_row_increase);
        const double decrease = internal_number(options, ip::min_row_decrease);
        const double target = internal_number(options, ip::target_width);
        PropertyMap& trial_options = scratch.node(copy).properties;
        if (increase < std::numeric_limits<double>::infinity() && desired > ratio) {
          trial_options.set(ip::target_width, target + increase);
        } else if (decrease < std::numeric_limits<double>::infinity() && ratio > desired) {
          // The narrower target never drops below the node's minimum width.
          trial_options.set(ip::target_width, std::max(internal_number(options, ip::min_width), target - decrease));
        }
      }
      PackedRows trial = fill_and_compact_rows(context, scratch, copy, padding);
      // Larger is better, and on a tie the later trial wins.
      if (trial.drawing.scale_measure >= best) {
        const std::vector<NodeId>& twins = scratch.node(copy).children;
        // Twins were created in the order of the children, so equal indices belong together.
        for (std::size_t k = 0; k < twins.size(); ++k) copy_layout_recursive(scratch, twins[k], graph, children[k]);
        store_statistics(graph.node(node).properties, trial.statistics);
        // The trial stored this figure on its copy; the real node still has the one from the run
        // being replaced.
        graph.node(node).properties.set(ip::additional_height,
                                        internal_number(scratch.node(copy).properties, ip::additional_height));
        width = trial.drawing.width;
        height = trial.drawing.height;
        // Guards the divisions: with an empty side the previous measure stays in force.
        if (width > 0.0 && height > 0.0) {
          best = std::min(trial.drawing.desired_aspect_ratio / width, 1.0 / height);
        }
        // Must happen before the rows are handed on, since their blocks still name nodes of the
        // scratch graph.
        map_rows_onto(context, trial.rows, mapping);
        rows = std::move(trial.rows);
      }
      --remaining;
    }
  }
  graph.node(node).properties.set(ip::drawing_height, height);
  graph.node(node).properties.set(ip::drawing_width, width);
  return rows;
}

// Keeps the first placement as it is and wraps each block in a stack of its own, so its rows have
// the same row, stack and block structure as compacted ones.
std::vector<RowId> simple_packing(RectPackingContext& context, DlkGraph& graph, NodeId node) {
  PropertyMap& options = graph.node(node).properties;
  const Spacing padding = spacing_or_zero(options, op::padding_rectpacking);
  const double spacing = number_or_zero(options, op::spacing_node_node_rectpacking);
  const std::vector<NodeId> children = graph.node(node).children;
  std::vector<RowId> rows;
  if (!children.empty()) {
    for (const NodeId child : children) {
      graph.node(child).x = 0.0;
      graph.node(child).y = 0.0;
    }
    rows = initial_placement(context, graph, children, internal_number(options, ip::target_width), spacing);
    const double stack_spacing = graph.node(node).properties.get_f64_opt(op::spacing_node_node_rectpacking).value_or(15.0);
    for (const RowId row : rows) {
      for (const BlockId id : std::vector<BlockId>(context.row(row).blocks)) {
        const Block& b = context.block(id);
        const StackId stack = context.add_stack(b.x, b.y, stack_spacing);
        // The block reference above stays valid, as adding a stack does not touch the block
        // records; this one is taken after the stack was added.
        BlockStack& s = context.stack(stack);
        s.width = b.width;
        s.height = b.height;
        s.blocks.push_back(id);
        context.block(id).stack = stack;
        context.row(row).stacks.push_back(stack);
      }
    }
  }
  const RowsExtent extent = rows_extent(context, rows, spacing);
  const FinalSize size = final_size(graph, node, extent.width, extent.height, padding);
  graph.node(node).properties.set(ip::drawing_width, size.width);
  graph.node(node).properties.set(ip::drawing_height, size.height + size.additional);
  return rows;
}

// Edges left of or above the origin do not count, because the extent starts at 0.
KVector children_extent(const DlkGraph& graph, NodeId node) {
  KVector extent;
  for (const NodeId child : graph.node(node).children) {
    const DlkNode& c = graph.node(child);
    extent.x = order::max_keep(extent.x, c.x + c.width);
    extent.y = order::max_keep(extent.y, c.y + c.height);
  }
  return extent;
}

// Leaves the children where they are and makes no rows; their outermost edges take the place of
// the rows' extent, and the node's minimum size still applies.
void no_packing(DlkGraph& graph, NodeId node) {
  const Spacing padding = spacing_or_zero(graph.node(node).properties, op::padding_rectpacking);
  const KVector extent = children_extent(graph, node);
  const FinalSize size = final_size(graph, node, extent.x, extent.y, padding);
  graph.node(node).properties.set(ip::drawing_width, size.width);
  graph.node(node).properties.set(ip::drawing_height, size.height + size.additional);
}

}  // namespace velmar::lyrix::rectpacking
