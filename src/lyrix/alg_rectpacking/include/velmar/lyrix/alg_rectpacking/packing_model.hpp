#pragma once

// The structure rectangle packing builds over the children of a node (the
// rectangles): rows of blocks, each block a few rectangles of similar
// height in block rows of its own, and stacks of blocks that share a
// column of a row. All records of one layout call live in a
// `RectPackingContext`; they are only appended and addressed by index.
// The operations keep the sizes consistent: a block row is as wide as its
// rectangles plus one spacing between neighbours and as high as the
// highest; a block as wide as its widest block row and as high as its block
// rows plus spacings; a row as wide as its blocks plus spacings and as high
// as its highest block (an empty row: width 0, height -infinity).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmar/lyrix/graph/graph.hpp"
#include "velmar/lyrix/graph/ids.hpp"

namespace velmar::lyrix::rectpacking {

namespace id_tags {
struct Row { static constexpr std::string_view name = "RowId"; };
struct Block { static constexpr std::string_view name = "BlockId"; };
struct Stack { static constexpr std::string_view name = "StackId"; };
}  // namespace id_tags

using RowId = ArenaId<id_tags::Row, std::uint64_t>;
using BlockId = ArenaId<id_tags::Block, std::uint64_t>;
using StackId = ArenaId<id_tags::Stack, std::uint64_t>;

// Where a block row or a block stack stands, its size and the spacing
// between its members.
struct PackedBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double spacing = 0.0;
};

struct BlockRow : PackedBox {
  std::vector<NodeId> rectangles;
};

struct Block {
  std::optional<StackId> stack;
  std::vector<NodeId> children;
  std::vector<BlockRow> rows;
  double smallest_rect_width = 0.0;
  double min_width = 0.0;
  double width = 0.0;
  double max_height = 0.0;
  double min_height = 0.0;
  double average_height = 0.0;
  double column_height = 0.0;
  double height = 0.0;
  double x = 0.0;
  double y = 0.0;
  RowId parent_row;
  double spacing = 0.0;
  bool fixed = false;
  bool stacked = false;
};

struct BlockStack : PackedBox {
  std::vector<BlockId> blocks;
};

struct RectRow {
  std::vector<BlockId> blocks;
  std::vector<StackId> stacks;
  double height = 0.0;
  double width = 0.0;
  double y = 0.0;
  double spacing = 0.0;
};

// How a drawing is placed in the greedy approximation.
enum class PlacementOption : std::uint8_t { RightOfLast = 0, BelowLast = 1, RightOfDrawing = 2, BelowDrawing = 3, Whole = 4 };

struct DrawingData {
  double scale_measure = 0.0;
  double width = 0.0;
  double height = 0.0;
  double area = 0.0;
  double aspect_ratio = 0.0;
  double desired_aspect_ratio = 0.0;
  double next_x = 0.0;
  double next_y = 0.0;
  PlacementOption placement = PlacementOption::Whole;

  // Area, aspect ratio and scale measure are 0 unless both sides are
  // positive.
  static DrawingData of(double desired_aspect_ratio, double width, double height, PlacementOption placement);
};

// The arenas of one layout call, and the operations on their records. A
// run may lay out the rectangles of a graph other than the laid-out one (a
// trial copy); every operation takes the graph it works on.
class RectPackingContext {
 public:
  RowId add_row(double y, double spacing);
  BlockId add_block(double x, double y, double spacing, RowId row);
  StackId add_stack(double x, double y, double spacing);

  RectRow& row(RowId id) { return rows_.at(id.value); }
  Block& block(BlockId id) { return blocks_.at(id.value); }
  BlockStack& stack(StackId id) { return stacks_.at(id.value); }
  std::size_t row_count() const { return rows_.size(); }
  std::size_t block_count() const { return blocks_.size(); }
  std::size_t stack_count() const { return stacks_.size(); }

  // Block operations.
  void add_rect(DlkGraph& graph, BlockId block, NodeId rectangle);
  void add_rect_in_new_row(DlkGraph& graph, BlockId block, NodeId rectangle);
  void remove_rect(DlkGraph& graph, BlockId block, NodeId rectangle);
  void update_after_remove(DlkGraph& graph, BlockId block);
  void place_rects_in(DlkGraph& graph, BlockId block, double width);
  void set_block_location(DlkGraph& graph, BlockId block, double x, double y);
  double block_width_for_fixed_height(DlkGraph& graph, BlockId block, double height);

  // Stack operations.
  void set_stack_location(DlkGraph& graph, StackId stack, double x, double y);
  void place_blocks_in(DlkGraph& graph, StackId stack, double width);
  double stack_width_for_fixed_height(DlkGraph& graph, StackId stack, double height);
  // Width = the widest block (at least 0), height = the blocks' heights
  // plus one spacing between them.
  void refresh_stack(StackId stack);

  // Row operations.
  void set_row_y(DlkGraph& graph, RowId row, double y);
  void remove_block(RowId row, BlockId block);
  // Width and height again from the row's blocks.
  void update_row(RowId row);

 private:
  void add_to_block_row(DlkGraph& graph, BlockRow& row, NodeId rectangle);
  void update_after_add(DlkGraph& graph, BlockId block, NodeId rectangle);

  std::vector<RectRow> rows_;
  std::vector<Block> blocks_;
  std::vector<BlockStack> stacks_;
};

// The height that the rectangles need at the width, laid out as
// `place_rects_in` would (nothing moves); 0 for none.
struct TrialLayout {
  double widest = 0.0;
  double height = 0.0;
};
TrialLayout trial_layout(const DlkGraph& graph, const std::vector<NodeId>& rectangles, double width, double spacing);

}  // namespace velmar::lyrix::rectpacking
