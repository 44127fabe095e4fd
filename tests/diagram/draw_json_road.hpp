#pragma once

// The drawing of a product, view data or draw input held as JSON, for the
// tests and benchmarks that read and write them as JSON: the JSON read at
// the edge (`product/`'s `read_view_payload`, `view/`'s
// `decode_draw_input`), drawn by the entries of records, a draw input
// written by `view/`'s `draw_input_json`.

#include <string>
#include <string_view>
#include <utility>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/draw_error.hpp"

namespace velmar::diagram {

// A client's draw input, decoded, drawn by its view kind's renderer.
inline common::Result<std::string, DrawInputError> draw_prepared_view(const common::JsonValue& input,
                                                                      const Theme& theme, double width,
                                                                      double height) {
  auto decoded = decode_draw_input(input);
  if (!decoded) return std::move(decoded).error().input;
  return draw_prepared_view(*decoded, theme, width, height);
}

// A product (or view data) as JSON text, drawn as the command draws it: the
// light theme, width and height 0, cut at the depth.
inline common::Result<std::string, DrawError> draw_svg_from_json(std::string_view product_json,
                                                                 DrawLevelLimit limit) {
  auto payload = parse_view_payload(product_json);
  if (!payload) return std::move(payload).error();
  return draw_svg_from_payload(read_view_payload(*payload), LIGHT_THEME, 0.0, 0.0, nullptr, limit);
}

// A parsed product drawn as the language server draws it: the client's
// theme, viewport and disclosure state, never cut by depth.
inline common::Result<std::string, DrawError> draw_svg_from_value(const common::JsonValue& product,
                                                                  const Theme& theme, double width, double height,
                                                                  const DisclosureState& disclosure) {
  return draw_svg_from_payload(read_view_payload(product), theme, width, height, &disclosure, DrawLevelLimit{});
}

// The draw input of a parsed product (or view data), as its JSON form.
inline common::Result<common::JsonValue, DrawError> build_draw_input(const common::JsonValue& product,
                                                                     const DisclosureState* disclosure,
                                                                     DrawLevelLimit limit) {
  auto input = build_draw_input(read_view_payload(product), disclosure, limit);
  if (!input) return std::move(input).error();
  return draw_input_json(*input);
}

}  // namespace velmar::diagram
