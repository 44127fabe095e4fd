/*
 * Assembles the complete SVG document around a drawn view and supplies its shared parts: arrowhead
 * markers, the style rules for node controls and the titled view frame. A framed view is measured
 * first, then gets its frame, and the frame's box becomes the document's bounds. The document
 * writer adds a margin, a background, the definitions and the styles before the content, then
 * turns the element tree into text. The empty state takes the same path with a fixed box. Edges
 * refer to markers by id, so those ids act as names shared with the edge drawing code.
 */
#include "velmar/diagram/draw/document.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {

namespace {

// Makes an owned copy, because the theme holds views or other string forms while the SVG elements
// are given strings of their own.
std::string colour(std::string_view value) { return std::string(value); }

// The numbers stay as text and go into the attributes unchanged. The fields are views, but
// marker_element copies them all, so a frame has to live only for that call. Initializers depend
// on the field order.
struct MarkerFrame {
  std::string_view id;
  std::string_view view_box;
  std::string_view ref_x;
  std::string_view ref_y;
  std::string_view width;
  std::string_view height;
};

// With orient set to auto, a marker turns with the direction of its line. Shapes are therefore
// drawn pointing along positive x, and refX and refY name the point of the shape that is placed on
// the line's end.
SvgElement marker_element(const MarkerFrame& frame) {
  return new_svg_element("marker")
      .with_svg_attribute("id", std::string(frame.id))
      .with_svg_attribute("viewBox", std::string(frame.view_box))
      .with_svg_attribute("refX", std::string(frame.ref_x))
      .with_svg_attribute("refY", std::string(frame.ref_y))
      .with_svg_attribute("markerWidth", std::string(frame.width))
      .with_svg_attribute("markerHeight", std::string(frame.height))
      .with_svg_attribute("orient", "auto");
}

SvgElement marker_path(std::string_view d) { return new_svg_element("path").with_svg_attribute("d", std::string(d)); }

SvgElement marker_circle(std::string_view cx, std::string_view cy, std::string_view r, std::string_view fill) {
  return new_svg_element("circle")
      .with_svg_attribute("cx", std::string(cx))
      .with_svg_attribute("cy", std::string(cy))
      .with_svg_attribute("r", std::string(r))
      .with_svg_style("fill", colour(fill));
}

// The head is filled with the surface colour rather than left unfilled, so the line beneath does
// not show through it. An empty stroke width leaves the property out, and the inherited or initial
// width applies.
SvgElement hollow_head(std::string_view d, const Theme& theme, std::string_view stroke_width) {
  SvgElement path = marker_path(d).with_svg_style("fill", colour(theme.surface)).with_svg_style("stroke", colour(theme.edge_stroke));
  if (!stroke_width.empty()) path.with_svg_style("stroke-width", std::string(stroke_width));
  return path;
}

}  // namespace

// The open stroke width also chooses the form: empty gives a solid head without a stroke, a value
// gives an outline without a fill. The path has to fit the fixed view box, x from 0 to 10 and y
// from -5 to 5, centred on y 0.
SvgElement build_arrow_marker(const ArrowMarker& arrow, const Theme& theme) {
  SvgElement path = marker_path(arrow.d);
  if (arrow.open_stroke_width.empty()) {
    path.with_svg_style("fill", colour(theme.edge_stroke));
  } else {
    path.with_svg_style("fill", "none")
        .with_svg_style("stroke", colour(theme.edge_stroke))
        .with_svg_style("stroke-width", std::string(arrow.open_stroke_width));
  }
  return marker_element({arrow.id, "0 -5 10 10", arrow.ref_x, "0", arrow.size, arrow.size})
      .with_svg_child(std::move(path));
}

SvgElement build_marker_definitions(const Theme& theme) {
  SvgElement defs = new_svg_element("defs");
  // This marker has no viewBox, so its path is in marker units, and strokeWidth makes those units
  // grow with the line. The reference point 9,3 is the tip of the triangle.
  defs.with_svg_child(new_svg_element("marker")
                          .with_svg_attribute("id", "viz-arrow")
                          .with_svg_attribute("markerWidth", "10")
                          .with_svg_attribute("markerHeight", "10")
                          .with_svg_attribute("refX", "9")
                          .with_svg_attribute("refY", "3")
                          .with_svg_attribute("orient", "auto")
                          .with_svg_attribute("markerUnits", "strokeWidth")
                          .with_svg_child(marker_path("M0,0 L0,6 L9,3 z").with_svg_attribute("fill", colour(theme.edge_stroke))));
  // A fill closes a path by itself, so this one becomes a solid triangle without a Z. The next
  // marker uses the same path with a stroke, which leaves the back open and gives a chevron.
  defs.with_svg_child(build_arrow_marker({"general-d3-arrow", "8", "5", "M0,-4L10,0L0,4", ""}, theme));
  defs.with_svg_child(build_arrow_marker({"general-d3-arrow-open", "9", "8", "M0,-4L10,0L0,4", "1.3"}, theme));
  // The tip lies at x 10 and the reference at 11, so the tip stops one unit short of the line's
  // end.
  defs.with_svg_child(marker_element({"general-d3-specializes", "0 -6 12 12", "11", "0", "8", "8"})
                          .with_svg_child(hollow_head("M0,0L10,-4L10,4Z", theme, "1.2")));
  // The view box starts at -8 to make room for the two dots behind the head. The marker is wider
  // to match: 8 over 12 is about 0.67, the same scale as the subsets marker, so both triangles
  // come out equally large. Changing the box without the marker size would change the head.
  defs.with_svg_child(marker_element({"general-d3-defined-by", "-8 -6 20 12", "11", "0", "13.5", "8"})
                          .with_svg_child(hollow_head("M1,-4.5L11,0L1,4.5Z", theme, "1.2"))
                          .with_svg_child(marker_circle("-2.5", "-3", "1.2", theme.edge_stroke))
                          .with_svg_child(marker_circle("-2.5", "3", "1.2", theme.edge_stroke)));
  defs.with_svg_child(marker_element({"general-d3-subsets", "0 -6 12 12", "11", "0", "8", "8"})
                          .with_svg_child(hollow_head("M1,-4.5L11,0L1,4.5Z", theme, "1.2")));
  defs.with_svg_child(marker_element({"general-d3-diamond", "0 -6 12 12", "2", "0", "7", "7"})
                          .with_svg_child(marker_path("M0,0L5,-4L10,0L5,4Z").with_svg_style("fill", colour(theme.edge_stroke))));
  // The reference point is the centre of the circle, so the dot sits exactly on the line's end.
  defs.with_svg_child(marker_element({"ibd-connection-dot", "-5 -5 10 10", "0", "0", "5", "5"})
                          .with_svg_child(new_svg_element("circle")
                                              .with_svg_attribute("r", "3")
                                              .with_svg_style("fill", colour(theme.surface))
                                              .with_svg_style("stroke", colour(theme.edge_stroke))
                                              .with_svg_style("stroke-width", "1.5")));
  defs.with_svg_child(build_arrow_marker({"ibd-flow-arrow", "10", "8", "M0,-4L10,0L0,4Z", ""}, theme));
  // Same outline as the flow arrow, but the stroke width makes it hollow; the Z matters here,
  // since it draws the back edge.
  defs.with_svg_child(build_arrow_marker({"ibd-interface-arrow", "10", "8", "M0,-4L10,0L0,4Z", "1.5"}, theme));
  return defs;
}

// These markers supplement build_marker_definitions and repeat none of its ids. An id used twice
// in one document would make references to it ambiguous.
SvgElement build_general_marker_definitions(const Theme& theme) {
  SvgElement subsets = marker_element({"general-d3-reference-subsets", "-9 -6 22 12", "11", "0", "15", "8"})
                           .with_svg_child(hollow_head("M1,-4.5L11,0L1,4.5Z", theme, ""));
  // Four dots in two columns, at x -2 and -6, set this marker apart from the defined-by marker
  // with its two. With radius 1 the outermost dot reaches -7, inside the view box that starts at
  // -9.
  for (const auto& [cx, cy] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"-2", "-3"}, {"-2", "3"}, {"-6", "-3"}, {"-6", "3"}}) {
    subsets.with_svg_child(marker_circle(cx, cy, "1", theme.edge_stroke));
  }
  return new_svg_element("defs")
      .with_svg_child(std::move(subsets))
      .with_svg_child(marker_element({"general-d3-redefines", "-5 -6 18 12", "11", "0", "12", "8"})
                          .with_svg_child(hollow_head("M1,-4.5L11,0L1,4.5Z M-2,-5L-2,5", theme, "")))
      // The open diamond of a referential feature at its owner's end (the
      // composite one is the shared filled "general-d3-diamond").
      .with_svg_child(marker_element({"general-d3-diamond-open", "-1 -6 13 12", "1", "0", "9", "9"})
                          .with_svg_child(hollow_head("M0,0L5,-4L10,0L5,4Z", theme, "1.1")));
}

// Builds one stylesheet for the whole document, with the theme's colours written into the rules.
// The class names in it must match those set on the drawn elements, such as sysml-disclosure on
// the browser view's toggles.
SvgElement render_node_chrome_style(const Theme& theme) {
  const std::string glyph(theme.disclosure_glyph);
  const std::string hover(theme.hover_fill);
  const std::string focus(theme.focus_stroke);
  std::string rules;
  // Removing the outline also removes the browser's own focus ring. The focus-visible rules
  // further down mark the target and the box with the focus colour instead.
  rules += ".sysml-disclosure { cursor: pointer; outline: none; }\n";
  // Without pointer events the box and the glyph never become the event target themselves; the
  // pointer reaches what lies beneath them.
  rules += ".sysml-disclosure .sysml-disclosure-box,\n";
  rules += ".sysml-disclosure .sysml-disclosure-glyph { pointer-events: none; }\n";
  // A fill set in an element's style attribute outranks a stylesheet rule, so the target's fill
  // needs !important to change on hover.
  rules += ".sysml-disclosure:hover .sysml-disclosure-target { fill: " + hover + " !important; fill-opacity: 0.55; }\n";
  rules += ".sysml-disclosure:hover .sysml-disclosure-box { fill: " + hover + "; stroke: " + glyph + "; }\n";
  rules += ".sysml-disclosure:focus-visible .sysml-disclosure-target { stroke: " + focus +
           "; stroke-width: 2px; fill: " + hover + " !important; fill-opacity: 0.35; }\n";
  rules += ".sysml-disclosure:focus-visible .sysml-disclosure-box { stroke: " + focus + "; }\n";
  rules += ".sysml-compartment-label text { user-select: none; }\n";
  rules += ".viz-node text { user-select: none; }";
  return new_svg_element("style").with_svg_attribute("class", "sysml-node-chrome-style").with_svg_text(std::move(rules));
}

// Draws a border around the bounds with a name tag in its upper left corner, and returns the outer
// box along with the element. The margin is 12 at the left, right and bottom. At the top it is 34,
// which holds the tag of 22 and a gap of 12.
FramedView draw_view_frame(std::string_view name, const SvgBounds& bounds, const Theme& theme) {
  // The hex escape ends at the v because that is not a hex digit. A word starting with a letter
  // from a to f would be read as part of the escape.
  std::string title = "\xC2\xABview\xC2\xBB ";
  title += name;
  const double tw = estimate_text_width(title, 12.0);
  const double x0 = bounds.min_x - 12.0;
  const double y0 = bounds.min_y - 34.0;
  // A long name widens the frame. The tag is tw + 24 wide and the frame at least tw + 36, so the
  // tag ends at least 12 before the right border.
  const double right = std::max(bounds.max_x + 12.0, x0 + tw + 36.0);
  const double bottom = bounds.max_y + 12.0;
  // The tag's outline runs along the top, down the right side, across a cut corner 8 wide and 8
  // high, and back along the bottom. The path is not closed; the frame's border draws the left
  // side.
  std::string path = "M" + format_svg_number(x0) + "," + format_svg_number(y0) + " H" + format_svg_number(x0 + tw + 24.0) +
                     " V" + format_svg_number(y0 + 14.0) + " L" + format_svg_number(x0 + tw + 16.0) + "," +
                     format_svg_number(y0 + 22.0) + " H" + format_svg_number(x0);
  // Pointer events are off for the whole group, so the frame does not catch clicks or drags meant
  // for the diagram. Later children paint over earlier ones, which puts the tag over the border
  // and the name over the tag.
  SvgElement frame = new_svg_element("g")
                         .with_svg_attribute("class", "view-frame")
                         .with_svg_attribute("data-view-name", std::string(name))
                         .with_svg_style("pointer-events", "none")
                         .with_svg_child(new_svg_element("rect")
                                             .with_svg_attribute("class", "view-frame-border")
                                             .with_svg_box(x0, y0, right - x0, bottom - y0)
                                             .with_svg_style("fill", "none")
                                             .with_svg_style("stroke", colour(theme.stroke))
                                             .with_svg_style("stroke-width", "1px"))
                         .with_svg_child(new_svg_element("path")
                                             .with_svg_attribute("class", "view-frame-name-compartment")
                                             .with_svg_attribute("d", std::move(path))
                                             .with_svg_style("fill", colour(theme.header_fill))
                                             .with_svg_style("stroke", colour(theme.stroke))
                                             .with_svg_style("stroke-width", "1px"))
                         .with_svg_child(new_svg_element("text")
                                             .with_svg_attribute("class", "view-frame-name")
                                             .with_svg_point(x0 + 10.0, y0 + 15.0)
                                             .with_svg_style("font-size", "12px")
                                             .with_svg_style("font-weight", "700")
                                             .with_svg_style("fill", colour(theme.text))
                                             .with_svg_text(std::move(title)));
  return {std::move(frame), SvgBounds{x0, y0, right, bottom}};
}

FramedView wrap_in_view_frame(SvgElement diagram, std::string_view name, SvgBounds& bounds, const Theme& theme) {
  // Measuring has to come before the frame is inserted, or the frame would count as part of the
  // content it encloses. The bounds are the caller's own object, passed by reference.
  measure_svg_bounds(diagram, 0.0, 0.0, 12.0, bounds);
  FramedView framed = draw_view_frame(name, bounds, theme);
  // Placed as the first child so that the frame paints behind the rest of the diagram.
  diagram.children.insert(diagram.children.begin(), std::move(framed.element));
  return {std::move(diagram), framed.frame};
}

// Turns corners into origin and size without a minimum. A frame from draw_view_frame needs none,
// since its margins alone add 24 to the width and 46 to the height.
DocumentBounds frame_document_bounds(const SvgBounds& frame) {
  return {frame.min_x, frame.min_y, frame.max_x - frame.min_x, frame.max_y - frame.min_y};
}

// Takes the content and the extra definitions by value and moves them into the tree. The margin is
// 16 on each side, so bounds of 0, 0, 812 by 252 give the viewBox "-16 -16 844 284".
std::string write_svg_document(const Theme& theme, std::string_view title, const DocumentBounds& bounds,
                               std::optional<SvgElement> extra_definitions, SvgElement content) {
  const std::string left = format_svg_number(bounds.x - 16.0);
  const std::string top = format_svg_number(bounds.y - 16.0);
  const std::string width = format_svg_number(bounds.width + 32.0);
  const std::string height = format_svg_number(bounds.height + 32.0);
  SvgElement defs = build_marker_definitions(theme);
  // The extra element goes inside the shared definitions, after the built-in markers, and must be
  // added before defs is moved into the root.
  if (extra_definitions) defs.with_svg_child(std::move(*extra_definitions));
  SvgElement root = new_svg_element("svg")
                        .with_svg_attribute("class", "sysml-viz-svg")
                        .with_svg_attribute("width", "100%")
                        .with_svg_attribute("height", "100%")
                        .with_svg_attribute("viewBox", left + " " + top + " " + width + " " + height)
                        .with_svg_attribute("role", "img")
                        .with_svg_attribute("aria-label", title.empty() ? std::string("SysML view") : std::string(title))
                        .with_svg_attribute("data-color-scheme", colour(theme.scheme))
                        .with_svg_style("touch-action", "none")
                        .with_svg_style("cursor", "grab")
                        .with_svg_extra_attribute("xmlns", "http://www.w3.org/2000/svg");
  // The background reuses the strings of the viewBox, so it covers exactly that area. It has to
  // stay the first child, because anything before it would be painted over.
  root.with_svg_child(new_svg_element("rect")
                          .with_svg_attribute("class", "viz-bg")
                          .with_svg_attribute("x", left)
                          .with_svg_attribute("y", top)
                          .with_svg_attribute("width", width)
                          .with_svg_attribute("height", height)
                          .with_svg_attribute("fill", colour(theme.background)));
  root.with_svg_child(std::move(defs));
  root.with_svg_child(render_node_chrome_style(theme));
  root.with_svg_child(std::move(content));
  std::string out;
  write_svg_element(std::move(root), out);
  return out;
}

// Uses a fixed box of 320 by 64 that holds both text lines, instead of measuring them. With a
// short title the frame runs from -12, -34 to 332, 76, and the document's viewBox becomes "-28 -50
// 376 142".
std::string write_empty_state_document(const Theme& theme, std::string_view title) {
  SvgElement state = new_svg_element("g")
                         .with_svg_attribute("class", "viz-empty-state")
                         .with_svg_child(new_svg_element("text")
                                             .with_svg_attribute("x", "8")
                                             .with_svg_attribute("y", "24")
                                             .with_svg_attribute("font-size", "14")
                                             .with_svg_attribute("fill", colour(theme.text))
                                             .with_svg_text("No elements to display."))
                         .with_svg_child(new_svg_element("text")
                                             .with_svg_attribute("x", "8")
                                             .with_svg_attribute("y", "48")
                                             .with_svg_attribute("font-size", "12")
                                             .with_svg_attribute("fill", colour(theme.muted_text))
                                             .with_svg_text("Check the view's exposes and filters."));
  FramedView framed = draw_view_frame(title.empty() ? std::string_view("View") : title, SvgBounds{0.0, 0.0, 320.0, 64.0}, theme);
  SvgElement root = new_svg_element("g")
                        .with_svg_attribute("class", "viz-root")
                        .with_svg_child(std::move(framed.element))
                        .with_svg_child(std::move(state));
  return write_svg_document(theme, title, frame_document_bounds(framed.frame), std::nullopt, std::move(root));
}

}  // namespace velmar::diagram
