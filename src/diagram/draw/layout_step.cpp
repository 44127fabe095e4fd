/*
 * Moves a prepared view through the layout and passes on the laid-out value, or a DrawError
 * carrying the layout error's own message.
 */
#include "layout_step.hpp"

#include <utility>

#include "velmar/diagram/layout/layout_prepared_view.hpp"

namespace velmar::diagram {

common::Result<common::JsonValue, DrawError> lay_out_for_drawing(common::JsonValue prepared) {
  auto laid_out = layout_prepared_view(std::move(prepared));
  if (!laid_out.has_value()) return DrawError::layout(laid_out.error().message());
  return std::move(laid_out).value();
}

}  // namespace velmar::diagram
