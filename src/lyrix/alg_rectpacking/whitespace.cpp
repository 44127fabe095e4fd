/*
 * Spreads the free space of a finished packing over rows, stacks, blocks, block rows and
 * rectangles, in place in the packing context and the graph. Control runs top down from
 * eliminate_whitespace_equally: a level divides the gain by the number of its members, shifts
 * member k by k shares and hands the share down. Stacks split a row's spare width, blocks split a
 * stack's spare height, and block rows split their block's. The aspect ratio variant first
 * rewrites the drawing size stored on the node, then runs the same pass, which reads that size
 * back.
 */
#include "packing_options.hpp"
#include "velmar/lyrix/alg_rectpacking/packing_phases.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::rectpacking {

namespace op = option_property;
namespace ip = internal_property;

namespace {

// Widens the block row to `width` and heightens it by `extra`: its
// rectangles share the width gained, take the row's new height and move
// down by the growth of the rows above (`index` rows); each one's content
// follows its content alignment.
void expand_block_row(DlkGraph& graph, BlockRow& line, double width, double extra, std::size_t index) {
  const double old_width = line.width;
  line.height += extra;
  line.width = width;
  // With three rectangles and 30 of width gained the share is 10: they move right by 0, 10 and 20
  // and each becomes 10 wider, so the gaps between them stay as they were.
  const double share = (width - old_width) / static_cast<double>(line.rectangles.size());
  for (std::size_t j = 0; j < line.rectangles.size(); ++j) {
    const NodeId rectangle = line.rectangles[j];
    DlkNode& r = graph.node(rectangle);
    const double old_height = r.height;
    r.x += static_cast<double>(j) * share;
    r.y += extra * static_cast<double>(index);
    r.width += share;
    // The rectangle fills the whole row, not just the growth. In a row grown from 40 to 50, a
    // rectangle 30 high gains 20, which is why the old height is kept for the content offset.
    r.height = line.height;
    const KVector offset =
        content_alignment_offset(r.properties.get_or_insert(op::content_alignment), share, line.height - old_height);
    translate_contents(graph, rectangle, offset.x, offset.y);
  }
}

void expand_block(RectPackingContext& context, DlkGraph& graph, BlockId id, double extra_width, double extra_height) {
  Block& b = context.block(id);
  b.width += extra_width;
  b.height += extra_height;
  const double per_row = extra_height / static_cast<double>(b.rows.size());
  for (std::size_t i = 0; i < b.rows.size(); ++i) expand_block_row(graph, b.rows[i], b.width, per_row, i);
}

// Every block ends at the stack's width plus the extra width, however narrow it was: in a stack
// 100 wide with 20 extra, a block of 80 gains 40. The extra height is split evenly, and block f
// moves down by the f shares that the blocks above it take.
void expand_stack(RectPackingContext& context, DlkGraph& graph, StackId id, double extra_width, double extra_height) {
  const std::vector<BlockId> blocks = context.stack(id).blocks;
  const double part = extra_height / static_cast<double>(blocks.size());
  for (std::size_t f = 0; f < blocks.size(); ++f) {
    const Block& b = context.block(blocks[f]);
    context.set_block_location(graph, blocks[f], b.x, b.y + static_cast<double>(f) * part);
    expand_block(context, graph, blocks[f], context.stack(id).width - context.block(blocks[f]).width + extra_width,
                 part);
  }
}

// Fills the drawing width by giving each stack an equal share of what the row lacks. A stack lower
// than the row also gains that difference on top of the extra height, so the stacks of a row all
// reach the same bottom.
void expand_row(RectPackingContext& context, DlkGraph& graph, RowId id, double drawing_width, double extra_height) {
  const std::vector<StackId> stacks = context.row(id).stacks;
  const double share = (drawing_width - context.row(id).width) / static_cast<double>(stacks.size());
  for (std::size_t k = 0; k < stacks.size(); ++k) {
    const BlockStack& s = context.stack(stacks[k]);
    context.set_stack_location(graph, stacks[k], s.x + static_cast<double>(k) * share, s.y);
    expand_stack(context, graph, stacks[k], share,
                 context.row(id).height - context.stack(stacks[k]).height + extra_height);
  }
}

}  // namespace

// Gives how far content moves inside a box that gained free space. An axis without a gain stays at
// 0, centring wins over right or bottom when both are set, and with neither the content keeps its
// left or top position.
KVector content_alignment_offset(const EnumSet<ContentAlignment>& alignment, double free_width, double free_height) {
  KVector offset;
  if (free_width > 0.0) {
    if (alignment.contains(ContentAlignment::H_CENTER)) {
      offset.x = free_width * 0.5;
    } else if (alignment.contains(ContentAlignment::H_RIGHT)) {
      offset.x = free_width;
    }
  }
  if (free_height > 0.0) {
    if (alignment.contains(ContentAlignment::V_CENTER)) {
      offset.y = free_height * 0.5;
    } else if (alignment.contains(ContentAlignment::V_BOTTOM)) {
      offset.y = free_height;
    }
  }
  return offset;
}

LayoutStatus eliminate_whitespace_equally(RectPackingContext& context, DlkGraph& graph, NodeId node,
                                          const std::optional<std::vector<RowId>>& rows) {
  if (!rows) return LayoutError("The graph does not contain rows.");
  const PropertyMap& options = graph.node(node).properties;
  const double drawing_width = internal_number(options, ip::drawing_width);
  // An empty row list makes this quotient infinite or NaN, but the loop then never runs and the
  // call succeeds. With 30 of height for three rows, each grows by 10 and they move down by 0, 10
  // and 20.
  const double extra = internal_number(options, ip::additional_height) / static_cast<double>(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const RowId row = (*rows)[i];
    context.set_row_y(graph, row, context.row(row).y + static_cast<double>(i) * extra);
    expand_row(context, graph, row, drawing_width, extra);
  }
  return {};
}

LayoutStatus expand_to_aspect_ratio(RectPackingContext& context, DlkGraph& graph, NodeId node,
                                    const std::optional<std::vector<RowId>>& rows) {
  PropertyMap& options = graph.node(node).properties;
  const double width = internal_number(options, ip::drawing_width);
  const double height = internal_number(options, ip::drawing_height);
  const double ratio = options.get_f64_opt(op::aspect_ratio_rectpacking).value_or(1.3);
  const double additional = internal_number(options, ip::additional_height);
  // A drawing narrower than the wanted ratio is widened, otherwise it is heightened. At ratio 1.3,
  // 100 by 100 becomes 130 wide; at ratio 1.6, 200 by 100 with no additional height yet grows by
  // 200 / 1.6 - 100 = 25.
  if (ratio > width / height) {
    options.set(ip::drawing_width, height * ratio);
  } else {
    const double grown = width / ratio - height + additional;
    options.set(ip::additional_height, grown);
    options.set(ip::drawing_height, height + grown);
  }
  // The sizes must be stored before this call, since it takes the drawing width and the additional
  // height from the node's properties.
  return eliminate_whitespace_equally(context, graph, node, rows);
}

}  // namespace velmar::lyrix::rectpacking
