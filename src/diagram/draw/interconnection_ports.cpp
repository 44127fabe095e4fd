// The ports of an interconnection part: a square icon (a dot for a proxy
// port) on the left or right edge, a short arrow for directed ports, and a
// label, each carrying the port's name, side and tooltip.

#include <algorithm>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"

namespace velmar::diagram {


namespace {

// The anchor of a port: under the id the table gave it (the port's own
// part after its node's id and "__port__", then the whole id), else under
// its name; without a table under its name sanitised, then its name.
const InterconnectionLayoutPortAnchor* find_port_anchor(const LaidOutNode& node,
                                                        const InterconnectionLayoutNodeDto* layout,
                                                        const LayoutIdTable* layout_ids, const std::string& name) {
  // Without a layout, or with one that holds no anchors for this node, the null result makes the
  // callers place the port by row and pick its side another way. The pointer returned otherwise
  // points into the layout, so it lasts only as long as the layout does.
  if (layout == nullptr || layout->port_anchors.size() == 0) return nullptr;
  const auto& anchors = layout->port_anchors;
  if (layout_ids != nullptr) {
    const std::string_view id = layout_ids->port_layout_id(node.id, name);
    // For a node id of "n1" and a port id of "n1__port__speed", the first key tried is "speed".
    // The prefix test comes before the cut, so an id built some other way is not shortened at the
    // wrong place and goes to the whole-id lookup instead.
    const std::string prefix = std::string(layout_ids->node_layout_id(node.id)) + "__port__";
    if (id.starts_with(prefix)) {
      if (const auto* found = anchors.find(id.substr(prefix.size()))) return found;
    }
    if (const auto* found = anchors.find(id)) return found;
  } else if (const auto* found = anchors.find(sanitized_layout_id(name))) {
    return found;
  }
  // Both branches end here when their own keys miss, so an anchor stored under the plain port name
  // is found with or without a table.
  return anchors.find(name);
}

// The match is exact and case-sensitive. Any other side text, including an empty one, counts as no
// side, and the callers keep or work out their own.
bool is_side(std::string_view side) { return side == "WEST" || side == "EAST"; }

// A port waiting to be drawn. The index is the row used when the port has no anchor: it counts
// within one side when the layout gives a draw order, and through the whole name list otherwise.
// The side is a first choice that the anchor may still override.
struct PortToDraw {
  std::string name;
  std::size_t index = 0;
  std::string side;
};

// The tooltip attributes of an icon or label.
void set_port_tooltip_target(SvgElement& element, const std::optional<std::string>& tooltip_id) {
  // Without an id the element gets neither attribute, so the tooltip kind never appears without an
  // id beside it.
  if (!tooltip_id) return;
  element.with_svg_attribute("data-tooltip-kind", "port").with_svg_attribute("data-tooltip-id", *tooltip_id);
}

// Gives the element its tooltip twice: flattened to one line for aria-label, and with its line
// breaks kept in a title child.
void add_port_title(SvgElement& element, const std::optional<std::string>& tooltip_text) {
  if (!tooltip_text) return;
  element.with_svg_attribute("aria-label", tooltip_aria_label(*tooltip_text));
  element.with_svg_child(new_svg_element("title").with_svg_text(*tooltip_text));
}

// Appends the elements of one port to out: the icon or dot, then the arrow if there is one, then
// the label. Coordinates are relative to the node, whose left edge is 0 and right edge is width. A
// null detail is allowed and gives a plain square and a label taken from the name, without arrow
// or tooltip.
void draw_one_port(const LaidOutNode& node, const PortToDraw& port, const InterconnectionPortFacts* detail, double width,
                   double first_row_y,
                   const Theme& theme, const InterconnectionLayoutNodeDto* layout, const LayoutIdTable* layout_ids,
                   std::vector<SvgElement>& out) {
  std::optional<std::string> tooltip_id;
  std::optional<std::string> tooltip_text;
  if (detail != nullptr) {
    tooltip_id = detail->tooltip_id;
    // The text is built only when there is an id, so the hover attributes and the title text are
    // present or absent together.
    if (tooltip_id) tooltip_text = format_tooltip_text(build_port_tooltip(*detail));
  }
  std::string side = port.side;
  double px = 0.0;
  double py = 0.0;
  const InterconnectionLayoutPortAnchor* anchor = find_port_anchor(node, layout, layout_ids, port.name);
  if (anchor != nullptr) {
    px = anchor->x;
    py = anchor->y;
    // The anchor's position is taken even when its side is unusable; only the side then stays as
    // the caller chose it.
    if (is_side(anchor->side)) side = anchor->side;
  } else {
    px = side == "WEST" ? 0.0 : width;
    // Rows are 26 apart: with first_row_y at 40, index 2 lands at 40 + 2 * 26 = 92.
    py = first_row_y + static_cast<double>(port.index) * 26.0;
  }
  const InterconnectionLayoutPortLabel* box = anchor != nullptr && anchor->label ? &*anchor->label : nullptr;
  std::string label;
  // A label box with empty text still decides where the label goes, while the words come from the
  // detail or the trimmed name.
  if (box != nullptr && !box->text.empty()) {
    label = box->text;
  } else if (detail != nullptr) {
    label = detail->label;
  } else {
    label = std::string(common::trim_unicode_white_space(port.name));
  }
  const bool west = side == "WEST";
  // Ports without a tooltip ignore the pointer, so hovering reaches whatever lies beneath them.
  // The value "all" matters for the square, which has no fill: its empty middle would not react to
  // the pointer otherwise.
  const char* pointer = tooltip_id ? "all" : "none";
  const char* cursor = tooltip_id ? "help" : "default";
  if (detail != nullptr && detail->proxy) {
    out.push_back(new_svg_element("circle")
                      .with_svg_attribute("class", "proxy-node")
                      .with_svg_attribute("data-port-name", port.name)
                      .with_svg_attribute("data-port-side", side)
                      .with_svg_number_attribute("cx", px)
                      .with_svg_number_attribute("cy", py)
                      .with_svg_attribute("r", "3.5")
                      .with_svg_style("fill", std::string(theme.stroke)));
  } else {
    SvgElement icon = new_svg_element("rect")
                          .with_svg_attribute("class", "port-icon")
                          .with_svg_attribute("data-port-name", port.name)
                          .with_svg_attribute("data-port-side", side);
    set_port_tooltip_target(icon, tooltip_id);
    // Moving back by 5, half the size of 10, centres the square on the port's point, so a port at
    // x = 0 straddles the part's left edge.
    icon.with_svg_point(px - 5.0, py - 5.0)
        .with_svg_attribute("width", "10")
        .with_svg_attribute("height", "10")
        .with_svg_style("fill", "none")
        .with_svg_style("stroke", std::string(theme.stroke))
        .with_svg_style("stroke-width", "1.8px")
        .with_svg_style("pointer-events", pointer)
        .with_svg_style("cursor", cursor);
    add_port_title(icon, tooltip_text);
    out.push_back(std::move(icon));
    // Only the exact words "in", "out" and "inout" give arrowheads. With other text, or no
    // direction at all, the string stays empty and no path is added.
    const std::string* direction = detail != nullptr && detail->direction ? &*detail->direction : nullptr;
    std::string arrowheads;
    if (direction != nullptr) {
      // Pointing into the part means rightwards on the west edge and leftwards on the east edge.
      // An "in" port on the east edge therefore gets -1, and an "out" port there gets 1.
      const double inward = west ? 1.0 : -1.0;
      if (*direction == "inout") {
        arrowheads = port_direction_arrowhead(px, py, 1.0) + port_direction_arrowhead(px, py, -1.0);
      } else if (*direction == "in") {
        arrowheads = port_direction_arrowhead(px, py, inward);
      } else if (*direction == "out") {
        arrowheads = port_direction_arrowhead(px, py, -inward);
      }
    }
    if (!arrowheads.empty()) {
      // One path holds both the shaft, 3 to each side of the port's point, and the arrowheads,
      // whose tips meet the shaft's ends. It ignores the pointer so that it does not block
      // hovering over the square it covers.
      out.push_back(new_svg_element("path")
                        .with_svg_attribute("class", "port-direction")
                        .with_svg_attribute("data-port-name", port.name)
                        .with_svg_attribute("d", "M" + format_svg_number(px - 3.0) + "," + format_svg_number(py) + "L" +
                                                     format_svg_number(px + 3.0) + "," + format_svg_number(py) +
                                                     arrowheads)
                        .with_svg_style("fill", "none")
                        .with_svg_style("stroke", std::string(theme.stroke))
                        .with_svg_style("stroke-width", "1px")
                        .with_svg_style("pointer-events", "none"));
    }
  }
  SvgElement text = new_svg_element("text")
                        .with_svg_attribute("class", "port-label")
                        .with_svg_attribute("data-port-name", port.name)
                        .with_svg_attribute("data-port-side", side);
  set_port_tooltip_target(text, tooltip_id);
  // With no measured box the label sits inside the part, 16 from the port and 6 above it. The
  // limits keep its starting point 10 from the far edge: in a part 20 wide, a west port at 0 gets
  // min(16, 10) = 10.
  if (box == nullptr) {
    if (west) {
      text.with_svg_point(std::min(px + 16.0, width - 10.0), py - 6.0)
          .with_svg_attribute("text-anchor", "start");
    } else {
      text.with_svg_point(std::max(px - 16.0, 10.0), py - 6.0)
          .with_svg_attribute("text-anchor", "end");
    }
  } else {
    // The text is placed by its baseline, 1 above the bottom of the box. textLength makes the
    // viewer fit the glyphs to the width the layout reserved, whatever monospace font it uses.
    text.with_svg_point(box->x, box->y + box->height - 1.0)
        .with_svg_attribute("text-anchor", "start")
        .with_svg_number_attribute("textLength", box->width)
        .with_svg_attribute("lengthAdjust", "spacingAndGlyphs");
  }
  // The background-coloured stroke forms a halo that keeps the label readable over lines. It has
  // to be painted before the fill, or a stroke 3 wide would cover most of the 8px glyphs.
  text.with_svg_attribute("paint-order", "stroke fill")
      .with_svg_attribute("stroke", std::string(theme.background))
      .with_svg_attribute("stroke-width", "3")
      .with_svg_attribute("stroke-linejoin", "round")
      .with_svg_style("font-family", "monospace")
      .with_svg_style("font-size", "8px")
      .with_svg_style("font-weight", "500")
      .with_svg_style("fill", std::string(theme.stroke))
      .with_svg_style("pointer-events", pointer)
      .with_svg_style("cursor", cursor);
  add_port_title(text, tooltip_text);
  text.with_svg_text(std::move(label));
  out.push_back(std::move(text));
}

}  // namespace

// Builds an open arrowhead as path data, pointing right for d = 1 and left for d = -1. For x =
// 100, y = 20 and d = 1 it runs from (100.8, 17.8) to the tip (103, 20) and back to (100.8, 22.2).
// It starts with its own move command, so results can be joined to each other or to a shaft.
std::string port_direction_arrowhead(double x, double y, double d) {
  const double a = x + 0.8 * d;
  return "M" + format_svg_number(a) + "," + format_svg_number(y - 2.2) + "L" + format_svg_number(x + 3.0 * d) + "," +
         format_svg_number(y) + "L" + format_svg_number(a) + "," + format_svg_number(y + 2.2);
}

// Joins the lines of a text with "; ", so "Port\nType" becomes "Port; Type". Empty text gives an
// empty result, and a final line break leaves a trailing "; ".
std::string tooltip_aria_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t line_end = text.find('\n', at);
    out.append(text, at, line_end == std::string_view::npos ? std::string_view::npos : line_end - at);
    if (line_end == std::string_view::npos) return out;
    out += "; ";
    // After a final line break this equals the text's length, which find and append both accept;
    // the next pass adds nothing and returns.
    at = line_end + 1;
  }
}

TooltipDetails build_port_tooltip(const InterconnectionPortFacts& detail) {
  TooltipDetails details;
  if (detail.name) details.title = *detail.name;
  const std::string& multiplicity = detail.multiplicity;
  push_tooltip_row(details.rows, "Type", detail.port_type);
  push_tooltip_row(details.rows, "Direction", detail.direction_text);
  // The multiplicity "[1]" is left out of the short rows, but the detail rows below receive it
  // whatever its value.
  if (multiplicity != "[1]") push_tooltip_row(details.rows, "Multiplicity", multiplicity);
  push_tooltip_row(details.detail_rows, "Multiplicity", multiplicity);
  push_tooltip_row(details.detail_rows, "Qualified name", detail.qualified_name);
  return details;
}

// Settles which ports to draw, in what order and on which side, then draws them one after another.
std::vector<SvgElement> draw_node_ports(const LaidOutNode& node, double width, double first_row_y, const Theme& theme,
                                        const InterconnectionLayoutNodeDto* layout, const LayoutIdTable* layout_ids) {
  std::vector<SvgElement> out;
  const InterconnectionPartFacts& facts = part_facts(node);
  const std::vector<InterconnectionPortFacts>* details = facts.port_details ? &*facts.port_details : nullptr;
  // The first detail of each name, found once.
  std::unordered_map<std::string_view, const InterconnectionPortFacts*> detail_of;
  if (details != nullptr) {
    detail_of.reserve(details->size());
    for (const InterconnectionPortFacts& detail : *details) {
      // The map borrows the names and points at the details held by the node's facts, so neither
      // may change while it is in use. emplace leaves an existing entry alone, which is why the
      // first of two equal names wins.
      if (detail.name) detail_of.emplace(*detail.name, &detail);
    }
  }
  std::vector<PortToDraw> ports;
  // A draw order from the layout replaces the name lists entirely: a port missing from both of its
  // sides is not drawn, even if it has a detail. Rows start again at 0 on the east side.
  if (layout != nullptr && layout->port_draw_order) {
    for (std::size_t i = 0; i < layout->port_draw_order->west.size(); ++i) {
      ports.push_back({layout->port_draw_order->west[i], i, "WEST"});
    }
    for (std::size_t i = 0; i < layout->port_draw_order->east.size(); ++i) {
      ports.push_back({layout->port_draw_order->east[i], i, "EAST"});
    }
  } else {
    std::vector<std::string> names;
    // The listed names serve only when there are no details. Details without a name are skipped,
    // and if none has a name the part gets no ports.
    if (details != nullptr && !details->empty()) {
      for (const InterconnectionPortFacts& detail : *details) {
        if (detail.name) names.push_back(*detail.name);
      }
    } else {
      names = facts.listed_ports;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string side;
      if (const InterconnectionLayoutPortAnchor* anchor = find_port_anchor(node, layout, layout_ids, names[i]);
          anchor != nullptr && is_side(anchor->side)) {
        side = anchor->side;
      } else {
        // With no usable anchor side the name decides: "Input" and "index" both go west because
        // they start with "in" in lower case, and the rest go east.
        side = common::unicode_lower(names[i]).starts_with("in") ? "WEST" : "EAST";
      }
      // The name is moved out only here, after the anchor lookup and the prefix test have read it.
      // The index runs across both sides, so "in1", "out1" and "in2" take rows 0, 1 and 2.
      ports.push_back({std::move(names[i]), i, std::move(side)});
    }
  }
  // A port adds at most three elements: square, arrow and label.
  out.reserve(ports.size() * 3);
  for (const PortToDraw& port : ports) {
    const auto detail = detail_of.find(port.name);
    draw_one_port(node, port, detail == detail_of.end() ? nullptr : detail->second, width, first_row_y, theme, layout,
                  layout_ids, out);
  }
  return out;
}

}  // namespace velmar::diagram
