#pragma once

// The three phases of rectangle packing and the provider that runs them on
// the children of a node: a target width (greedy placement of the
// rectangles, or an option), the rectangles packed into rows no wider than
// it (and compacted), the space left shared out; then the content is
// aligned, the padding added and the node sized.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "velmar/lyrix/alg_rectpacking/packing_model.hpp"
#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix::rectpacking {

// Width approximation.
struct GreedySettings {
  double desired_aspect_ratio = 1.3;
  OptimizationGoal goal = OptimizationGoal::MAX_SCALE_DRIVEN;
  bool last_place_shift = true;
  double spacing = 15.0;
  Spacing padding;
};

// Each rectangle after the first at the best of four places next to what
// is placed (right of or below the last one, right of or below the whole
// drawing), chosen by the goal's filters; the drawing after the last. The
// list must not be empty.
DrawingData approximate_bounding_box(const GreedySettings& settings, DlkGraph& graph,
                                     const std::vector<NodeId>& rectangles);
DrawingData placement_candidate_after_last(const GreedySettings& settings, DlkGraph& graph, PlacementOption option,
                                           NodeId rectangle, NodeId last, double width, double height,
                                           const std::vector<NodeId>& placed);
// Each keeps, in order, the candidates whose value equals the best one
// (values that are not numbers never do).
std::vector<DrawingData> filter_by_area(std::vector<DrawingData> candidates, const Spacing& padding);
std::vector<DrawingData> filter_by_aspect_ratio(std::vector<DrawingData> candidates, double desired_aspect_ratio,
                                                const Spacing& padding);
std::vector<DrawingData> filter_by_scale(std::vector<DrawingData> candidates, const Spacing& padding);

// GREEDY: every child at (0, 0), then the greedy drawing's width becomes
// the node's "targetWidth" (0 for a node without children).
void approximate_width_greedy(DlkGraph& graph, NodeId node);
// TARGET_WIDTH: the option's value becomes "targetWidth"; without the
// option the layout error.
LayoutStatus approximate_width_target(DlkGraph& graph, NodeId node);

// Packing. Each strategy stores "drawingWidth", "drawingHeight" and
// "additionalHeight" on the node; COMPACTION and SIMPLE return the rows.
std::vector<RowId> initial_placement(RectPackingContext& context, DlkGraph& graph,
                                     const std::vector<NodeId>& rectangles, double target_width, double spacing);

struct RowStatistics {
  double min_row_decrease;
  double max_row_decrease = 0.0;
  double min_row_increase;
  double max_row_increase = 0.0;
  RowStatistics();
};

struct PackedRows {
  DrawingData drawing;
  std::vector<RowId> rows;
  RowStatistics statistics;
};

// One fill-and-compact run on the node's children at its "targetWidth".
PackedRows fill_and_compact_rows(RectPackingContext& context, DlkGraph& graph, NodeId node, const Spacing& padding);
// The first run, then trials at wider or narrower target widths on copies
// in a scratch graph; a trial at least as good is taken over (positions,
// drawing size, statistics and its own rows, mapped onto the children).
std::vector<RowId> compact_rows_iterated(RectPackingContext& context, DlkGraph& graph, NodeId node);
std::vector<RowId> simple_packing(RectPackingContext& context, DlkGraph& graph, NodeId node);
void no_packing(DlkGraph& graph, NodeId node);
// The largest right and bottom edge of the node's children (at least 0).
KVector children_extent(const DlkGraph& graph, NodeId node);
// How far content moves to the right and down inside free space of the
// given width and height (none where there is none) under the alignment.
KVector content_alignment_offset(const EnumSet<ContentAlignment>& alignment, double free_width, double free_height);
bool try_add_rect_to_block(RectPackingContext& context, DlkGraph& graph, RowId row, BlockId block, NodeId rectangle,
                           double target_width, double spacing);
bool shrink_stack_to_row_height(RectPackingContext& context, DlkGraph& graph, RowId row, BlockId block);
// Position and size of every node of the one tree onto the node of the
// same place in the other (children by index), on its own stack.
void copy_layout_recursive(const DlkGraph& from_graph, NodeId from, DlkGraph& to_graph, NodeId to);

// Whitespace elimination.
LayoutStatus eliminate_whitespace_equally(RectPackingContext& context, DlkGraph& graph, NodeId node,
                                          const std::optional<std::vector<RowId>>& rows);
LayoutStatus expand_to_aspect_ratio(RectPackingContext& context, DlkGraph& graph, NodeId node,
                                    const std::optional<std::vector<RowId>>& rows);

LayoutStatus rectpacking_provider_layout(DlkGraph& graph, NodeId node);

std::unique_ptr<LayoutProvider> make_rectpacking_provider();

}  // namespace velmar::lyrix::rectpacking
