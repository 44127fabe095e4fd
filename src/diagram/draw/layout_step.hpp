#pragma once

// The layout step of the draw entry: the layout drivers' entry, its error
// turned into the layout-failure draw error.

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/view/draw_error.hpp"

namespace velmar::diagram {

// The draw input of a prepared view: laid out for general, behaviour and
// interconnection views, the prepared view itself for the other kinds.
[[nodiscard]] common::Result<common::JsonValue, DrawError> lay_out_for_drawing(common::JsonValue prepared);

}  // namespace velmar::diagram
