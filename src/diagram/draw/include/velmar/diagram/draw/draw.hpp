#pragma once

// The draw entries: one diagram product (or view data) to one SVG
// document. They take records only: a payload held as JSON is read into
// records at the edge that holds it (`product/`'s `read_view_payload`), a
// client's draw input by `view/`'s `decode_draw_input`. Behind both doors the draw input is built in one order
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

#include "velmar/common/result.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/product/records.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/draw_error.hpp"

namespace velmar::diagram {

struct DrawLevelLimit {
  std::optional<std::uint64_t> levels;  // absent: all levels
};

// Preparation (of the product, else of the view data), disclosure (the
// state when given, else the depth: members more than `levels` below the
// exposed elements of general and interconnection views are closed) and
// layout for `use`: the draw input of the view's kind. The product is let
// go once the view is prepared.
[[nodiscard]] common::Result<DrawInput, DrawError> build_draw_input(ViewPayload payload,
                                                                  const DisclosureState* disclosure,
                                                                  DrawLevelLimit limit,
                                                                  DrawInputUse use = DrawInputUse::Written);
// The drawing of a payload read into records (`product/`'s
// `read_view_payload`: the language server's door, with the client's
// theme, viewport and disclosure state) in `theme` and the viewport given.
[[nodiscard]] common::Result<std::string, DrawError> draw_svg_from_payload(ViewPayload payload, const Theme& theme,
                                                                         double width, double height,
                                                                         const DisclosureState* disclosure,
                                                                         DrawLevelLimit limit);
// The command line's door: a product held as its records (built in
// memory), drawn in the light theme with width and height 0, cut at the
// depth.
[[nodiscard]] common::Result<std::string, DrawError> draw_svg_from_records(DiagramProduct product,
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
[[nodiscard]] common::Result<std::string, DrawInputError> draw_prepared_view(const DrawInput& input, const Theme& theme,
                                                                           double width, double height);

}  // namespace velmar::diagram
