#pragma once

// The writers of view data's records (private to the stage): a node or
// edge is its JSON with nesting's decisions laid over it, and what nesting
// notes goes into a view's meta in one order.

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

[[nodiscard]] common::JsonValue written_view_data_node(ViewDataNodeAttributes& node);
[[nodiscard]] common::JsonValue written_view_data_edge(ViewDataEdgeAttributes& edge);
// "nestingLevels", "closedPartCount" and "collapsedRowIds", each set
// (in place when present) when nesting noted it.
void note_nesting_in_meta(PreparedViewRecord& view, common::JsonValue& meta);
[[nodiscard]] bool has_nesting_notes(const PreparedViewRecord& view);

}  // namespace velmar::diagram
