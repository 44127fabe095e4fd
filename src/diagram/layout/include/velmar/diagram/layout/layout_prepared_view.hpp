#pragma once

// The layout entry of the diagram pipeline: a prepared view in, the draw
// input of its view kind out. General views (and views of an unknown kind)
// give a general-view graph (nodes with absolute boxes and compartments,
// edges with routed sections); action-flow and state-transition views a
// behaviour draw input {"prepared", "behaviorLayout"}; sequence, browser,
// grid and geometry views pass through as an identical copy. The prepared
// view is only read. A layout error of the engine, or of a layout's own
// checks, is returned as it is.

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"

namespace velmar::diagram {

[[nodiscard]] common::Result<common::JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(
    const common::JsonValue& prepared);
[[nodiscard]] common::Result<common::JsonValue, diagram_layout::DiagramLayoutError> layout_prepared_view(
    common::JsonValue&& prepared);

}  // namespace velmar::diagram
