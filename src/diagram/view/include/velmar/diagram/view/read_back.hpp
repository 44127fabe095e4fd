#pragma once

// Small readers between layout and drawing: bend points, laid-out
// rectangles, the key and x position of each lifeline, the key subset of
// layout edges, and the ports of a prepared node as the layout reads
// them. All pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/list_filters.hpp"

namespace velmar::diagram {

// One point per entry ("x" and "y", numbers only; anything else is 0).
void read_bend_points(const common::JsonValue& entries, std::vector<Point>& out);

// The "x", "y", "width" and "height" of a laid-out object, read leniently:
// a number of any representation as a double, anything else 0.
[[nodiscard]] LaidOutRect read_rect(const common::JsonValue& object);

// The rectangle of `id` in the layout result's "positions" object; none
// when "positions" or the entry is missing or the entry is not an object.
[[nodiscard]] std::optional<LaidOutRect> laid_out_rect_for_id(const common::JsonValue& layout, std::string_view id);

// Goes through the prepared nodes in order and yields, per node whose "id"
// display text is not excluded, the rectangle of its "positions" entry; a
// node without an entry, or whose entry is not an object, is passed over.
// An excluded node is never looked up. The nodes, the set and the layout
// result must outlive the walk.
class UnexcludedLaidOutRects {
 public:
  UnexcludedLaidOutRects(std::span<const common::JsonValue* const> nodes,
                         const std::unordered_set<std::string>& excluded, const common::JsonValue& layout) noexcept
      : nodes_(nodes), excluded_(&excluded), layout_(&layout) {}
  [[nodiscard]] std::optional<LaidOutRect> next_unexcluded_laid_out_rect();

 private:
  std::span<const common::JsonValue* const> nodes_;
  std::size_t next_ = 0;
  const std::unordered_set<std::string>* excluded_;
  const common::JsonValue* layout_;
};

// Per lifeline, its key and origin + i * spacing.
[[nodiscard]] std::vector<std::pair<std::string, double>> lifeline_key_positions(std::span<const SequenceLifeline> lifelines,
                                                                                 std::size_t first_index, double origin,
                                                                                 double spacing);

// One port of a prepared node as the layout reads it: the port record the
// drawing reads too (`entry` is a copy of the port's record; the layout
// reads its "parentId", "attributes", "name", "conjugated" and "portType").
using PortDetail = NodePortRecord;

// The ports of a prepared node: from a non-empty "attributes" "portDetails"
// array, one per object entry with a non-empty "name" text ("portSide"
// falling back to the entry's "attributes" "portSide", "sideHint" read from
// its "attributes"); otherwise one port per entry of "attributes"
// "ports" when that is an array; otherwise none.
[[nodiscard]] std::vector<PortDetail> read_node_ports(const common::JsonValue& node);

}  // namespace velmar::diagram
