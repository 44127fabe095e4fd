#pragma once

// The draw entry: the diagram product of one view, as JSON text, to its
// SVG document. With no disclosure state of the caller's, members more
// than `levels` below the exposed elements of general and interconnection
// views are drawn closed (none with all levels).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/common/result.hpp"
#include "velmar/diagram/view/draw_error.hpp"

namespace velmar::diagram {

struct DrawLevelLimit {
  std::optional<std::uint64_t> levels;  // absent: all levels
};

// The SVG document, or why not: text that is no JSON value gives the
// invalid-payload error; a view kind without a renderer the no-renderer
// error naming that kind. No view kind has a renderer in this build yet.
[[nodiscard]] common::Result<std::string, DrawError> draw_svg_from_json(std::string_view product_json,
                                                                      DrawLevelLimit limit);

}  // namespace velmar::diagram
