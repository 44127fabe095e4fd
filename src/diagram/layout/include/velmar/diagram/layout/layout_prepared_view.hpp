#pragma once

// The layout entry of the diagram pipeline: a prepared view in, the draw
// input of its view kind out. General views (and views of an unknown kind)
// give a general-view graph (nodes with absolute boxes and compartments,
// edges with routed sections); action-flow and state-transition views a
// behaviour draw input (the prepared view and its behaviour layout);
// interconnection views their graph and layout ids; sequence, browser,
// grid and geometry views their prepared view as it is. A layout error of
// the engine, or of a layout's own checks, is the layout-failure draw
// error; a view of an unknown kind the no-renderer error.

#include "velmar/common/result.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/prepared_view.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"

namespace velmar::diagram {

// Made for `use`: a drawing's input leaves out the attribute maps that
// only its JSON form writes.
[[nodiscard]] common::Result<DrawInput, DrawError> layout_prepared_view(PreparedViewRecord&& prepared,
                                                                      DrawInputUse use = DrawInputUse::Written);

}  // namespace velmar::diagram
