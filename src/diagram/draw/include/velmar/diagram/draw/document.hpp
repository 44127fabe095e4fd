#pragma once

// What every drawn document shares: the shared marker definitions (ten
// markers; every `url(#...)` a renderer writes names one of them or a
// marker of the view's own extra definitions), the general view's two
// extra relationship markers, the node chrome style sheet, the SysML view
// frame, and the document shell that writes one `svg` root around drawn
// content with its background, a 16-unit margin, the definitions and the
// style sheet.

#include <optional>
#include <string>
#include <string_view>

#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// A `defs` with viz-arrow, general-d3-arrow, general-d3-arrow-open,
// general-d3-specializes, general-d3-defined-by, general-d3-subsets,
// general-d3-diamond, ibd-connection-dot, ibd-flow-arrow and
// ibd-interface-arrow, in that order.
[[nodiscard]] SvgElement build_marker_definitions(const Theme& theme);
// An arrowhead marker in the box "0 -5 10 10" (refY 0, markerWidth and
// markerHeight `size`, orient auto) whose path `d` is filled with the edge
// colour, or, when `open_stroke_width` is given, unfilled and stroked in
// the edge colour that wide.
struct ArrowMarker {
  std::string_view id;
  std::string_view ref_x;
  std::string_view size;
  std::string_view d;
  std::string_view open_stroke_width;  // empty: filled
};
[[nodiscard]] SvgElement build_arrow_marker(const ArrowMarker& arrow, const Theme& theme);
// A `defs` with general-d3-reference-subsets and general-d3-redefines.
[[nodiscard]] SvgElement build_general_marker_definitions(const Theme& theme);
// The `style` element of class "sysml-node-chrome-style" (nine rules).
[[nodiscard]] SvgElement render_node_chrome_style(const Theme& theme);

// The frame around (min_x, min_y)-(max_x, max_y): a border 12 outside it,
// a name compartment of 22 above that reads "«view» " + name.
struct FramedView {
  SvgElement element;
  SvgBounds frame;  // the frame's outer corners
};
[[nodiscard]] FramedView draw_view_frame(std::string_view name, const SvgBounds& bounds, const Theme& theme);
// Widens `bounds` by what `diagram` draws, frames that and puts the frame
// in as the diagram's first child.
[[nodiscard]] FramedView wrap_in_view_frame(SvgElement diagram, std::string_view name, SvgBounds& bounds,
                                            const Theme& theme);

// The content's box in its own coordinates.
using DocumentBounds = LaidOutRect;
[[nodiscard]] std::string write_svg_document(const Theme& theme, std::string_view title, const DocumentBounds& bounds,
                                             std::optional<SvgElement> extra_definitions, SvgElement content);
// Document bounds from a frame's corners.
[[nodiscard]] DocumentBounds frame_document_bounds(const SvgBounds& frame);

// The document of a view without nodes: its title in the frame ("View"
// when empty) around the two lines of the empty state.
[[nodiscard]] std::string write_empty_state_document(const Theme& theme, std::string_view title);

}  // namespace velmar::diagram
