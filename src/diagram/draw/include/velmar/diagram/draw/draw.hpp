#pragma once

// The draw entries: one diagram product (or view data) to one SVG
// document. Behind both doors the draw input is built in one order
// (preparation, then the editor's disclosure state or else the depth, then
// layout) and dispatched by view kind to its renderer; every failure on
// the way is one `DrawError` and no partial document.
//
// Every view kind has a renderer: general, state-transition, action-flow,
// interconnection, sequence, grid, browser and geometry views (an unknown
// kind answers the no-renderer error). A view whose prepared "nodes" list
// is empty gets the empty-state document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/product/records.hpp"
#include "velmar/diagram/view/draw_error.hpp"

namespace velmar::diagram {

struct DrawLevelLimit {
  std::optional<std::uint64_t> levels;  // absent: all levels
};

// The command line's door: the product as JSON text, drawn in the light
// theme with width and height 0; members more than `levels` below the
// exposed elements of general and interconnection views are drawn closed.
[[nodiscard]] common::Result<std::string, DrawError> draw_svg_from_json(std::string_view product_json,
                                                                      DrawLevelLimit limit);
// The same for a product held as its records (the command line's own,
// built in memory), let go once the view is prepared.
[[nodiscard]] common::Result<std::string, DrawError> draw_svg_from_records(DiagramProduct product,
                                                                         DrawLevelLimit limit);
// The language server's door: a parsed product with the client's theme,
// viewport and disclosure state (never cut by depth).
[[nodiscard]] common::Result<std::string, DrawError> draw_svg_from_value(const common::JsonValue& product,
                                                                       const Theme& theme, double width, double height,
                                                                       const DisclosureState& disclosure);
// Preparation, disclosure (the state when given, else the depth) and
// layout: the draw input of the view's kind.
[[nodiscard]] common::Result<common::JsonValue, DrawError> build_draw_input(const common::JsonValue& product,
                                                                          const DisclosureState* disclosure,
                                                                          DrawLevelLimit limit);
// The first attribute value of a written document that holds a number
// that is not finite ("NaN", "inf", "-inf", "infinity" in any case, as a
// word of its own or with the unit "px" or "em"; names, classes and data
// attributes are not read), as
// the draw error's text: the element it belongs to
// (the nearest enclosing "data-element-name", else "data-node-id", else its
// tag), the attribute and its value. Nothing when every value is finite.
[[nodiscard]] std::optional<std::string> non_finite_value_fault(std::string_view svg);
// The view kind's renderer over a draw input; a document with a value that
// is not a finite number is refused as an invalid-input error.
[[nodiscard]] common::Result<std::string, DrawInputError> draw_prepared_view(const common::JsonValue& input,
                                                                           const Theme& theme, double width,
                                                                           double height);

}  // namespace velmar::diagram
