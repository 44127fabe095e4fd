/*
 * Builds the SVG group for one node and, separately, decides which notation an element is shown
 * in. The drawing asks the header layout first, feeds its height to the section layout, and then
 * appends shapes at the positions these two return. SVG paints later children over earlier ones,
 * so the order of the append calls is also the stacking order: background, header fill, texts,
 * toggle, badge, section rows. The group carries the node's translation, so coordinates within it
 * are relative to the node's own corner. Header toggles and section toggles share one box and
 * glyph routine.
 */
#include "velmar/diagram/draw/sysml_node.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

// Goes through format_svg_number, so the stroke width in the style and the one in
// data-original-width are the same text.
std::string px(double value) { return format_svg_number(value) + "px"; }
std::string paint(std::string_view value) { return std::string(value); }

// The disclosure box at `box` and its minus or plus glyph, into `into`.
void add_disclosure_box(SvgElement& into, const NodeRect& box, bool expanded, const Theme& theme) {
  // The box goes in before the glyph, as the other order would let its fill cover the glyph.
  into.with_svg_child(new_svg_element("rect")
                          .with_svg_attribute("class", "sysml-disclosure-box")
                          .with_svg_box(box.x, box.y, box.width, box.height)
                          .with_svg_attribute("rx", "2")
                          .with_svg_style("fill", paint(theme.disclosure_fill))
                          .with_svg_style("stroke", paint(theme.disclosure_stroke))
                          .with_svg_style("stroke-width", "1px"));
  // One path comes back for an expanded box and two for a collapsed one. The returned vector lives
  // until the loop ends, so its strings can be moved out.
  for (std::string& d : disclosure_glyph_paths(box, expanded)) {
    into.with_svg_child(new_svg_element("path")
                            .with_svg_attribute("class", "sysml-disclosure-glyph")
                            .with_svg_attribute("d", std::move(d))
                            .with_svg_style("fill", paint(theme.disclosure_glyph)));
  }
}

// Adds the divider, the label group, one text for each visible item and, if some are hidden, an
// ellipsis line. Only the title and the toggle sit inside the label group; items are direct
// children of `group`, so pointing at an item does not hit the toggle's element.
void append_section_row(SvgElement& group, const SectionRowLayout& row, double width, double stroke_width,
                        double item_room, std::string_view element_name, const Theme& theme) {
  // The divider stops half a stroke short of both edges, where the inner side of the border lies:
  // width 120 and stroke 1.5 give 0.75 to 119.25. In a node narrower than its stroke the max pulls
  // x2 up to x1, so the line shrinks to nothing instead of running backwards.
  group.with_svg_child(new_svg_element("line")
                           .with_svg_number_attribute("x1", stroke_width * 0.5)
                           .with_svg_number_attribute("y1", row.top)
                           .with_svg_number_attribute("x2", std::max(width - stroke_width * 0.5, stroke_width * 0.5))
                           .with_svg_number_attribute("y2", row.top)
                           .with_svg_attribute("class", "sysml-compartment-divider")
                           .with_svg_style("stroke", paint(theme.badge_stroke))
                           .with_svg_style("stroke-width", "1px"));
  const std::string count = std::to_string(row.item_count);
  const std::string lowered = common::unicode_lower(row.title);
  SvgElement label = new_svg_element("g");
  // Only a collapsible row gets the button role, the tab stop and the toggle classes.
  // aria-expanded is the inverse of `collapsed`, and the label names the action still to come: an
  // open row "Parts" with 3 items in "Engine" reads "Hide Parts of Engine (3)".
  if (row.collapsible) {
    label.with_svg_attribute("class", "sysml-compartment-label sysml-disclosure sysml-compartment-toggle")
        .with_svg_attribute("role", "button")
        .with_svg_attribute("tabindex", "0")
        .with_svg_attribute("aria-expanded", row.collapsed ? "false" : "true")
        .with_svg_attribute("data-compartment-key", row.key)
        .with_svg_attribute("aria-label", std::string(row.collapsed ? "Show " : "Hide ") + row.title + " of " +
                                              std::string(element_name) + " (" + count + ")");
  } else {
    // The key is written on fixed rows too, so a row can be found by it whether or not it folds.
    label.with_svg_attribute("class", "sysml-compartment-label").with_svg_attribute("data-compartment-key", row.key);
  }
  // Exactly one item takes the singular, so an empty section reads "0 members". The blank after
  // the last hex escape also ends that escape; a hex digit in its place would be read as part of
  // it.
  label.with_svg_child(new_svg_element("title").with_svg_text(row.title + " \xE2\x80\x94 " + count +
                                                              (row.item_count == 1 ? " member" : " members")));
  if (row.collapsible) {
    // A transparent rectangle that takes pointer events makes the whole title band clickable, not
    // just the small box. It starts one unit below the divider and must precede the box, which is
    // drawn on top of it.
    label.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "sysml-disclosure-target")
                             .with_svg_box(row.inset_x, row.top + 1.0, row.inner_width, row.title_band_height)
                             .with_svg_attribute("rx", "3")
                             .with_svg_style("fill", "transparent")
                             .with_svg_style("pointer-events", "all"));
    // The glyph shows the present state, so `collapsed` is inverted: a collapsed row gets the
    // plus. A row without a toggle box falls back to a default rectangle.
    const NodeRect box = row.toggle_box.value_or(NodeRect{});
    add_disclosure_box(label, box, !row.collapsed, theme);
  }
  // The text lies over the click target, so it ignores the pointer and lets the rectangle beneath
  // receive it. The drawn title is lowercased, while the tooltip and the aria-label keep the
  // original case.
  label.with_svg_child(new_svg_element("text")
                           .with_svg_point(width * 0.5, row.title_baseline)
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_text(lowered)
                           .with_svg_style("font-size", "9px")
                           .with_svg_style("font-style", "italic")
                           .with_svg_style("fill", paint(theme.muted_text))
                           .with_svg_style("pointer-events", "none"));
  group.with_svg_child(std::move(label));
  // The x of 8 is a literal, whereas the room for the text is worked out from
  // kCompartmentLineInset by draw_sysml_node. A change of inset has to be made in both places.
  for (std::size_t k = 0; k < row.visible_items.size(); ++k) {
    const DetailItemWire& item = row.visible_items[k];
    // With fewer baselines than items, the remaining items are placed at the row's top rather than
    // read past the end of the list.
    const double baseline = k < row.item_baselines.size() ? row.item_baselines[k] : row.top;
    // The tooltip holds the uncut text with its origin, as in "mass (from Vehicle)". The visible
    // line is cut to the room and leaves the origin out.
    std::string full = item.display_text;
    if (item.declared_in) full += " (from " + *item.declared_in + ")";
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "sysml-compartment-item")
                             .with_svg_attribute("x", "8")
                             .with_svg_number_attribute("y", baseline)
                             .with_svg_text(fit_compartment_line(item.display_text, item_room))
                             .with_svg_style("font-size", "9px")
                             .with_svg_style("fill", paint(theme.muted_text))
                             .with_svg_child(new_svg_element("title").with_svg_text(std::move(full))));
  }
  // A single ellipsis stands for all the hidden items and the number is in its tooltip: 4 hidden
  // under "Parts" reads "4 further parts not shown".
  if (row.hidden_count > 0) {
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "sysml-compartment-overflow")
                             .with_svg_attribute("x", "8")
                             .with_svg_number_attribute("y", row.overflow_baseline.value_or(row.top))
                             .with_svg_text(std::string(kEllipsis))
                             .with_svg_style("font-size", "9px")
                             .with_svg_style("font-style", "italic")
                             .with_svg_style("fill", paint(theme.muted_text))
                             .with_svg_child(new_svg_element("title").with_svg_text(
                                 std::to_string(row.hidden_count) + " further " + lowered + " not shown")));
  }
}

}  // namespace

// Returns closed outlines meant to be filled, not stroked. Both bar length and thickness come from
// the width; the height only moves the centre. A 13 by 13 box at the origin has its centre at 6.5,
// a length of 7.02 and a thickness of 1.82, so the horizontal bar starts at 2.99,5.59.
std::vector<std::string> disclosure_glyph_paths(const NodeRect& box, bool expanded) {
  // The floor of 1.4 takes over for boxes narrower than 10, where 14 percent of the width would be
  // thinner than that.
  const double t = std::max(0.14 * box.width, 1.4);
  const double l = 0.54 * box.width;
  const double cx = box.width * 0.5 + box.x;
  const double cy = box.height * 0.5 + box.y;
  std::vector<std::string> paths;
  paths.push_back("M" + format_svg_number(cx - l * 0.5) + "," + format_svg_number(cy - t * 0.5) + "h" +
                  format_svg_number(l) + "v" + format_svg_number(t) + "h" + format_svg_number(-l) + "Z");
  // The same bar with length and thickness swapped, crossing the first at the centre to make the
  // plus.
  if (!expanded) {
    paths.push_back("M" + format_svg_number(cx - t * 0.5) + "," + format_svg_number(cy - l * 0.5) + "v" +
                    format_svg_number(l) + "h" + format_svg_number(t) + "v" + format_svg_number(-l) + "Z");
  }
  return paths;
}

// `target` is the clickable area, and the visible box has a fixed side of 13 centred in it. A 24
// by 24 target at 100,4 puts the box at 105.5,9.5. A target smaller than 13 is not rejected: the
// box then reaches past it equally on both sides.
SvgElement draw_disclosure_toggle(const NodeRect& target, bool expanded, std::string_view name, const Theme& theme) {
  const double bx = (target.width - 13.0) * 0.5 + target.x;
  const double by = (target.height - 13.0) * 0.5 + target.y;
  const std::string who(name);
  SvgElement toggle =
      new_svg_element("g")
          .with_svg_attribute("class", "general-node-toggle sysml-disclosure")
          .with_svg_attribute("role", "button")
          .with_svg_attribute("tabindex", "0")
          .with_svg_attribute("aria-label", (expanded ? "Collapse " : "Expand ") + who)
          .with_svg_attribute("aria-expanded", expanded ? "true" : "false")
          .with_svg_attribute("data-disclosure-state", expanded ? "expanded" : "collapsed")
          .with_svg_child(new_svg_element("title").with_svg_text(
              expanded ? "Collapse " + who + ": hide its nested elements and their relationships."
                       : "Expand " + who + ": show its nested elements and their relationships."))
          .with_svg_child(new_svg_element("rect")
                              .with_svg_attribute("class", "sysml-disclosure-target")
                              .with_svg_box(target.x, target.y, target.width, target.height)
                              .with_svg_attribute("rx", "4")
                              .with_svg_style("fill", "transparent")
                              .with_svg_style("pointer-events", "all"));
  // Added after the target rectangle, so box and glyph are painted above it. They are still inside
  // the button group, so a click on them counts as one on the toggle.
  add_disclosure_box(toggle, NodeRect{bx, by, 13.0, 13.0}, expanded, theme);
  return toggle;
}

// The outline takes its size from the request, while header and rows are placed by the layouts.
// Nothing here enlarges the box, so the caller must pass a height that already holds the rows.
// `request.theme` must not be null.
SvgElement draw_sysml_node(const CompartmentsWire& compartments, NodeDrawRequest request) {
  const Theme& theme = *request.theme;
  // Selection wins over everything with 3. Otherwise only a definition that is not a container
  // gets 2; a definition that is a container gets 1.5, like the usages.
  const double s = request.selected ? 3.0 : (request.is_container || !request.is_definition ? 1.5 : 2.0);
  // The header has to be laid out first, because the sections are placed from its height.
  const NodeHeaderLayout header = layout_node_header(compartments, request.width, request.disclosure);
  const NodeSectionsLayout sections = layout_node_sections(compartments, request.width, header.header_height, s);

  // Prefix and suffix are joined without a blank, so a suffix that is meant as a class of its own
  // must bring one.
  std::string group_class = request.class_prefix + request.class_suffix;
  if (request.selected) group_class += " is-selected";
  SvgElement group = new_svg_element("g")
                         .with_svg_attribute("class", std::move(group_class))
                         .with_svg_attribute("transform", "translate(" + format_svg_number(request.x) + "," +
                                                              format_svg_number(request.y) + ")")
                         .with_svg_attribute("data-element-name", request.element_name);
  // data-original-stroke keeps the requested colour even while the visible stroke is the selection
  // colour, so the unselected colour can be read back from the element. Without a dash pattern the
  // value "none" gives a solid line.
  group.with_svg_child(new_svg_element("rect")
                           .with_svg_number_attribute("width", request.width)
                           .with_svg_number_attribute("height", request.height)
                           .with_svg_number_attribute("rx", request.corner_radius)
                           .with_svg_attribute("class", "graph-node-background sysml-node-bg")
                           .with_svg_attribute("data-original-stroke", request.stroke_color)
                           .with_svg_attribute("data-original-width", px(s))
                           .with_svg_style("fill", paint(theme.surface))
                           .with_svg_style("stroke", request.selected ? paint(theme.selection_stroke) : request.stroke_color)
                           .with_svg_style("stroke-width", px(s))
                           .with_svg_style("stroke-dasharray", request.dash_pattern.value_or("none")));
  // The header is tinted only when there are rows below to set it apart from. It must follow the
  // background and precede the texts, or it would be hidden or hide them.
  if (!sections.rows.empty()) {
    group.with_svg_child(new_svg_element("path")
                             .with_svg_attribute("class", "sysml-header-compartment")
                             .with_svg_attribute("d", header_compartment_path(request.width, header.header_height,
                                                                              request.corner_radius, s))
                             .with_svg_style("fill", paint(theme.header_fill)));
  }
  group.with_svg_child(new_svg_element("text")
                           .with_svg_attribute("class", "sysml-node-stereotype")
                           .with_svg_point(header.center_x, header.keyword_baseline)
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_text(metaclass_keyword_label(compartments.header.stereotype))
                           .with_svg_style("font-size", "9px")
                           .with_svg_style("fill", paint(theme.muted_text)));
  // Each wrapped line is a text element of its own, gathered in one group so that they share a
  // class and a tooltip. A line without a baseline falls back to the keyword's.
  SvgElement name = new_svg_element("g").with_svg_attribute("class", "node-name-text viz-node-name");
  for (std::size_t i = 0; i < header.name_lines.size(); ++i) {
    const double baseline = i < header.name_baselines.size() ? header.name_baselines[i] : header.keyword_baseline;
    name.with_svg_child(new_svg_element("text")
                            .with_svg_point(header.center_x, baseline)
                            .with_svg_attribute("text-anchor", "middle")
                            .with_svg_text(header.name_lines[i])
                            .with_svg_style("font-size", "11px")
                            .with_svg_style("font-weight", "600")
                            .with_svg_style("fill", paint(theme.text)));
  }
  // The tooltip takes the name from the compartments, not from the wrapped lines.
  name.with_svg_child(new_svg_element("title").with_svg_text(compartments.header.name));
  group.with_svg_child(std::move(name));
  // The visible text is the one the header layout settled on, whereas the tooltip is derived again
  // from the compartments.
  if (header.typing_text) {
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "sysml-node-typing")
                             .with_svg_point(header.center_x, header.typing_baseline.value_or(0.0))
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_text(*header.typing_text)
                             .with_svg_style("font-size", "9.5px")
                             .with_svg_style("font-style", "italic")
                             .with_svg_style("fill", paint(theme.muted_text))
                             .with_svg_child(new_svg_element("title").with_svg_text(
                                 node_typing_text(compartments).value_or(std::string()))));
  }
  // Only the exact state "expanded" draws the minus. A missing state or another value shows the
  // plus and offers to expand.
  if (header.toggle_target) {
    const bool expanded = request.disclosure.state && *request.disclosure.state == "expanded";
    group.with_svg_child(draw_disclosure_toggle(*header.toggle_target, expanded, request.element_name, theme));
  }
  // The same label serves as aria-label and tooltip. A corner radius of half the height rounds the
  // ends into a pill, and the text baseline sits 4.5 above the lower edge: a box at y 10 with
  // height 14 puts it at 19.5.
  if (header.badge) {
    const NodeRect& b = header.badge->box;
    const std::string label = header.badge->text + " hidden relationships";
    group.with_svg_child(new_svg_element("g")
                             .with_svg_attribute("class", "general-hidden-relationships sysml-badge")
                             .with_svg_attribute("role", "img")
                             .with_svg_attribute("aria-label", label)
                             .with_svg_child(new_svg_element("title").with_svg_text(label))
                             .with_svg_child(new_svg_element("rect")
                                                 .with_svg_box(b.x, b.y, b.width, b.height)
                                                 .with_svg_number_attribute("rx", b.height * 0.5)
                                                 .with_svg_style("fill", paint(theme.badge_fill))
                                                 .with_svg_style("stroke", paint(theme.badge_stroke))
                                                 .with_svg_style("stroke-width", "1px"))
                             .with_svg_child(new_svg_element("text")
                                                 .with_svg_point(b.width * 0.5 + b.x, b.y + b.height - 4.5)
                                                 .with_svg_attribute("text-anchor", "middle")
                                                 .with_svg_text(header.badge->text)
                                                 .with_svg_style("font-size", "9px")
                                                 .with_svg_style("font-weight", "600")
                                                 .with_svg_style("fill", paint(theme.badge_text))));
  }
  // A line starts at the inset and keeps as much from the right border.
  const double room = std::max(request.width - 2.0 * kCompartmentLineInset, 1.0);
  // The rows come last, in layout order, and share one text room, which is kept at 1 or more
  // however narrow the node is.
  for (const SectionRowLayout& row : sections.rows) {
    append_section_row(group, row, request.width, s, room, request.element_name, theme);
  }
  return group;
}

// Being a container overrides the notation. Usage, Namespace and Annotation have no case of their
// own and take the usage class.
std::string_view node_notation_class(bool container, ElementNotation notation) {
  if (container) return "viz-node--container";
  switch (notation) {
    case ElementNotation::Definition: return "viz-node--definition";
    case ElementNotation::ReferenceUsage: return "viz-node--reference";
    case ElementNotation::Unsupported: return "viz-node--unsupported";
    default: return "viz-node--usage";
  }
}

namespace {

// A recognised role text decides first, and the flags count only when it is absent or unknown.
// With no text and both `reference` and `definition` set, the result is ReferenceUsage, as that
// flag is tested first.
ElementNotation classify_notation(const std::optional<std::string>& text, bool authored_reference, bool reference,
                                 bool definition) {
  if (text) {
    if (const std::optional<NotationRole> role = notation_role_of(*text)) {
      // There is no default, so a role added without a case here would drop through to the flags.
      switch (*role) {
        case NotationRole::Definition: return ElementNotation::Definition;
        // The only place where `authored_reference` matters: it turns a plain usage into a
        // reference usage and leaves the other roles alone.
        case NotationRole::Usage: return authored_reference ? ElementNotation::ReferenceUsage : ElementNotation::Usage;
        case NotationRole::ReferenceUsage: return ElementNotation::ReferenceUsage;
        case NotationRole::Namespace: return ElementNotation::Namespace;
        case NotationRole::Annotation: return ElementNotation::Annotation;
        case NotationRole::Unsupported: return ElementNotation::Unsupported;
      }
    }
  }
  // The flags alone cannot yield a plain Usage; with neither of them set the element is
  // Unsupported.
  if (reference) return ElementNotation::ReferenceUsage;
  if (definition) return ElementNotation::Definition;
  return ElementNotation::Unsupported;
}

}  // namespace

// Reads the same four facts from the attribute map that the other overload finds as fields, so
// both kinds of input follow one set of rules.
ElementNotation classify_element_notation(const AttributeMap& attributes) {
  return classify_notation(read_attribute_string(attributes, "notationRole"),
                           read_attribute_flag(attributes, "authoredReference"),
                           read_attribute_flag(attributes, "isReference"), read_attribute_flag(attributes, "isDefinition"));
}

ElementNotation classify_element_notation(const InterconnectionPartFacts& part) {
  return classify_notation(part.notation_role, part.authored_reference, part.reference, part.definition);
}

}  // namespace velmar::diagram
