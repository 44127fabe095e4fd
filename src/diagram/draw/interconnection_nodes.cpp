// The parts of an interconnection view (outline by notation, header band,
// kind, name and typing lines, member rows, the hidden-parts marker, the
// disclosure control), their node layer and port overlays, the container
// frames and the port-family legend.

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/general_view.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/draw/sysml_node.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {


// Puts the kind in guillemets before the label for the six item kinds and returns any other label
// unchanged. The match is exact, so case and spacing count: kind "item def" with label "Bolt"
// gives «item def» Bolt, while "part" with "Bolt" gives just Bolt. The byte escapes are the UTF-8
// forms of the two guillemets.
std::string graph_node_display_label(std::string_view kind, std::string_view label) {
  for (std::string_view item : {"item", "in item", "item def", "ref item", "out item", "inout item"}) {
    if (kind == item) return "\xC2\xAB" + std::string(kind) + "\xC2\xBB " + std::string(label);
  }
  return std::string(label);
}

// A node without part facts gets one shared, default-built record, so callers can read fields
// without testing for null. The result refers either to that static record or into the node, and
// in the second case must not outlive it.
const InterconnectionPartFacts& part_facts(const LaidOutNode& node) {
  static const InterconnectionPartFacts none;
  return node.part ? *node.part : none;
}

// One flag of the three is enough. The answer selects the outline and text layout in
// draw_graph_node and also the paint order in draw_interconnection_nodes, so a change here moves
// nodes between layers as well as restyling them.
bool is_container_part(const LaidOutNode& node) {
  const InterconnectionPartFacts& part = part_facts(node);
  return part.synthetic_container || part.package_container || part.layout_container;
}

namespace {

// Shape values that depend on notation. The dash is a view, which is sound because part_outline
// fills it from string literals only; a text built at run time would dangle.
struct PartOutline {
  double rx;
  double stroke_width;
  std::string_view dash;
  double header_height;
};

// Containers have a fixed header of 28 and ignore the typed flag. Other parts need room for a
// third text line when typed, so their header grows from 37 to 49, which takes in the typing
// line's baseline at 43.
PartOutline part_outline(const LaidOutNode& node, bool container, ElementNotation notation, bool typed) {
  if (container) {
    // Tested before the notation, so a package container is drawn with a solid line whatever its
    // notation is.
    if (part_facts(node).package_container) {
      return {8.0, 1.5, "none", 28.0};
    }
    switch (notation) {
      case ElementNotation::Definition:
      case ElementNotation::Usage: return {8.0, 1.5, "none", 28.0};
      case ElementNotation::ReferenceUsage: return {8.0, 1.5, "2,4", 28.0};
      default: return {8.0, 1.5, "4,4", 28.0};
    }
  }
  const double header = typed ? 49.0 : 37.0;
  switch (notation) {
    case ElementNotation::Definition: return {0.0, 2.0, "none", header};
    case ElementNotation::ReferenceUsage: return {8.0, 3.0, "2,4", header};
    case ElementNotation::Unsupported: return {4.0, 3.0, "3,3", header};
    default: return {8.0, 3.0, "none", header};
  }
}

// "[attr] ", "[state] ", "[part] " or nothing, by the lower-cased type.
std::string_view member_row_prefix(const InterconnectionMemberRow& row) {
  // The tests run in order and the first hit wins, so a type containing both "attribute" and
  // "part" gives "[attr] ". A missing type or one with none of the words adds no prefix. The
  // returned views point at literals and stay valid.
  if (!row.type) return {};
  const std::string lowered = common::unicode_lower(*row.type);
  if (lowered.find("attribute") != std::string::npos) return "[attr] ";
  if (lowered.find("state") != std::string::npos) return "[state] ";
  if (lowered.find("part") != std::string::npos) return "[part] ";
  return {};
}

// Length is counted in UTF-16 units, not bytes or visible characters, and the caller has already
// added the prefix, so that counts too: after "[state] " (8 units) a name of up to 20 units stays
// whole.
std::string member_row_text(std::string text) {
  if (common::utf16_length(text) <= 28) return text;
  const std::u16string units = common::collect_utf16(text);
  std::string cut;
  // From 29 units on, the first 27 are kept and three dots follow, giving 30 units. The cut may
  // fall between the halves of a surrogate pair, so the conversion back to UTF-8 has to cope with
  // a lone half.
  common::push_utf16_lossy(cut, std::span<const char16_t>(units.data(), 27));
  cut += "...";
  return cut;
}

std::string translate(double x, double y) { return "translate(" + format_svg_number(x) + "," + format_svg_number(y) + ")"; }

double layout_depth(const LaidOutNode& node) { return part_facts(node).layout_depth; }

// The position sits in the group's transform, so the rectangle and caption use coordinates
// relative to the frame's corner. The rectangle has no fill, which keeps whatever is painted
// beneath it visible.
SvgElement container_frame(double x, double y, double width, double height, const std::string& caption,
                           const Theme& theme) {
  return new_svg_element("g")
      .with_svg_attribute("class", "ibd-part ibd-container")
      .with_svg_attribute("transform", translate(x, y))
      .with_svg_attribute("data-element-name", caption)
      .with_svg_child(new_svg_element("rect")
                          .with_svg_number_attribute("width", width)
                          .with_svg_number_attribute("height", height)
                          .with_svg_attribute("rx", "14")
                          .with_svg_attribute("fill", "none")
                          .with_svg_attribute("stroke", std::string(theme.stroke))
                          .with_svg_attribute("stroke-width", "1.4")
                          .with_svg_attribute("stroke-dasharray", "6,4")
                          .with_svg_attribute("opacity", "0.7"))
      .with_svg_child(new_svg_element("text")
                          .with_svg_attribute("x", "12")
                          .with_svg_attribute("y", "20")
                          .with_svg_attribute("fill", std::string(theme.muted_text))
                          .with_svg_attribute("font-size", "11")
                          .with_svg_text(caption));
}

}  // namespace

// Builds one node in its own coordinates, with the origin at its top left corner; the caller
// supplies the translation. Body elements are pushed in paint order, background first, since later
// SVG elements cover earlier ones. Ports are returned apart from the body so that they can go into
// a different layer.
GraphNodeElements draw_graph_node(const LaidOutNode& node, bool highlight, const Theme& theme,
                                  const InterconnectionLayoutNodeDto* layout, const LayoutIdTable* layout_ids) {
  // A width or height that is not positive falls back to 280 by 140. The same pair is used for
  // data-bounds in draw_interconnection_nodes and for the group bounds in
  // render_ibd_container_frames; the three must agree, or frames and bounds stop matching the
  // drawn boxes.
  const double w = node.width > 0.0 ? node.width : 280.0;
  const double h = node.height > 0.0 ? node.height : 140.0;
  const InterconnectionPartFacts& facts = part_facts(node);
  const bool container = is_container_part(node);
  const ElementNotation notation = classify_element_notation(facts);
  const std::string& part_type = facts.part_type;
  const PartOutline outline = part_outline(node, container, notation, !part_type.empty());
  const std::string stroke(highlight ? theme.selection_stroke : theme.stroke);
  // Highlighting replaces the stroke colour and width but leaves radius and dash alone, so the
  // notation stays recognisable. An ordinary usage is already 3 wide and changes only in colour,
  // while a definition goes from 2 to 3.
  const double stroke_width = highlight ? 3.0 : outline.stroke_width;
  const std::string width_text = format_svg_number(stroke_width) + "px";

  GraphNodeElements out;
  // Stroke and width are written twice, as style and as data attributes, from the same variables,
  // so both reflect the highlight when it is set.
  out.body.push_back(new_svg_element("rect")
                         .with_svg_number_attribute("width", w)
                         .with_svg_number_attribute("height", h)
                         .with_svg_number_attribute("rx", outline.rx)
                         .with_svg_attribute("class", "graph-node-background")
                         .with_svg_attribute("data-original-stroke", stroke)
                         .with_svg_attribute("data-original-width", width_text)
                         .with_svg_style("fill", std::string(theme.surface))
                         .with_svg_style("stroke", stroke)
                         .with_svg_style("stroke-width", width_text)
                         .with_svg_style("stroke-dasharray", std::string(outline.dash)));
  // The band is inset by 1 on the left, top and right, so that it does not cover the whole border.
  // Starting at 1 with height header_height - 1, it ends exactly at header_height. The radius is
  // clamped because a definition has radius 0, which would otherwise become -1.
  out.body.push_back(new_svg_element("rect")
                         .with_svg_attribute("class", "node-header")
                         .with_svg_attribute("x", "1")
                         .with_svg_attribute("y", "1")
                         .with_svg_number_attribute("width", w - 2.0)
                         .with_svg_number_attribute("height", outline.header_height - 1.0)
                         .with_svg_number_attribute("rx", std::max(outline.rx - 1.0, 0.0))
                         .with_svg_style("fill", std::string(theme.header_fill)));
  const std::string text_fill(theme.text);
  const std::string muted_fill(theme.muted_text);
  // Vertical start handed to draw_node_ports; both branches below set it to a point at or under
  // the header.
  double port_top = 0.0;
  if (container) {
    // The single container line is centred on the header: a height of 28 puts the baseline at 18.
    out.body.push_back(new_svg_element("text")
                           .with_svg_point(w / 2.0, 0.5 * outline.header_height + 4.0)
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_style("font-size", "11px")
                           .with_svg_style("font-weight", "bold")
                           .with_svg_style("fill", text_fill)
                           .with_svg_text(graph_node_display_label(node.kind, node.label)));
    port_top = outline.header_height;
  } else {
    // Works on a copy, so the node keeps its kind. An empty kind is shown as "part", and
    // underscores become spaces, so "part_def" reads «part def».
    std::string kind = node.kind.empty() ? std::string("part") : node.kind;
    std::replace(kind.begin(), kind.end(), '_', ' ');
    out.body.push_back(new_svg_element("text")
                           .with_svg_number_attribute("x", w / 2.0)
                           .with_svg_attribute("y", "17")
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_style("font-size", "9px")
                           .with_svg_style("fill", text_fill)
                           .with_svg_text("\xC2\xAB" + kind + "\xC2\xBB"));
    out.body.push_back(new_svg_element("text")
                           .with_svg_attribute("class", "node-name-text viz-node-name")
                           .with_svg_number_attribute("x", w / 2.0)
                           .with_svg_attribute("y", "31")
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_style("font-size", "11px")
                           .with_svg_style("font-weight", "bold")
                           .with_svg_style("fill", text_fill)
                           .with_svg_text(node.label));
    // The same emptiness test was passed to part_outline as its typed flag, so this third line
    // appears exactly when the header is tall enough for it.
    if (!part_type.empty()) {
      out.body.push_back(new_svg_element("text")
                             .with_svg_number_attribute("x", w / 2.0)
                             .with_svg_attribute("y", "43")
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "10px")
                             .with_svg_style("font-style", "italic")
                             .with_svg_style("fill", text_fill)
                             .with_svg_text(": " + part_type));
    }
    // One unit below the header: 37 + 1 untyped, 49 + 1 typed. A change to the header heights in
    // part_outline has to be carried over here.
    const double block_end = part_type.empty() ? 38.0 : 50.0;
    // Each row is placed by its own position value, not by its place in the list, so gaps in the
    // numbering stay visible as gaps. Position 0 in an untyped part has its baseline at 46;
    // position 2 in a typed one is at 50 + 8 + 24 = 82.
    for (const InterconnectionMemberRow& row : facts.member_rows) {
      out.body.push_back(new_svg_element("text")
                             .with_svg_attribute("x", "6")
                             .with_svg_number_attribute("y", block_end + 8.0 + 12.0 * static_cast<double>(row.position))
                             .with_svg_style("font-size", "9px")
                             .with_svg_style("fill", muted_fill)
                             .with_svg_text(member_row_text(std::string(member_row_prefix(row)) + row.name)));
    }
    // Presence of the value decides, not its size: a stored 0 still draws the dots, with the title
    // "0 inner parts not shown". The dots are anchored to the bottom edge, and the nested title
    // element is what browsers show as a tooltip.
    if (facts.closed_parts) {
      const std::uint64_t n = *facts.closed_parts;
      out.body.push_back(
          new_svg_element("text")
              .with_svg_attribute("class", "elided-content")
              .with_svg_attribute("x", "8")
              .with_svg_number_attribute("y", h - 6.0)
              .with_svg_style("font-size", "12px")
              .with_svg_style("font-weight", "bold")
              .with_svg_style("fill", muted_fill)
              .with_svg_text("...")
              .with_svg_child(new_svg_element("title").with_svg_text(std::to_string(n) + " inner part" +
                                                                     (n == 1 ? "" : "s") + " not shown")));
    }
    port_top = block_end + 20.0;
  }
  const std::string& disclosure = facts.disclosure;
  // Any other text, the empty one included, draws no control. It is pushed last in the body so
  // that it lies over the header band, and its 24-unit box ends at 26, inside even the 28-high
  // container header.
  if (disclosure == "collapsed" || disclosure == "expanded") {
    out.body.push_back(draw_disclosure_toggle(NodeRect{2.0, 2.0, 24.0, 24.0}, disclosure == "expanded", node.label, theme));
  }
  // Receives the width after the fallback, so ports line up with the box actually drawn rather
  // than with a zero width in the node.
  out.ports = draw_node_ports(node, w, port_top, theme, layout, layout_ids);
  return out;
}

// Sorts the nodes into paint order, wraps each drawn body in a translated group, and gathers the
// ports in a second layer. That layer is returned separately, and only when at least one node
// produced ports, so the caller can place it above other content.
InterconnectionNodeLayers draw_interconnection_nodes(const std::vector<LaidOutNode>& nodes, const Theme& theme,
                                                     const std::vector<InterconnectionLayoutNodeDto>* layout_nodes,
                                                     const LayoutIdTable* layout_ids) {
  // Sort key with an index back into the node list, so the nodes themselves are neither copied nor
  // moved.
  struct Keyed {
    bool plain;
    double depth;
    std::size_t position;
  };
  std::vector<Keyed> order;
  order.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) order.push_back({!is_container_part(nodes[i]), layout_depth(nodes[i]), i});
  // Containers come before plain parts, then lower depth before higher, so inner elements paint
  // over what encloses them: container at depth 0, container at depth 1, then a part at depth 0.
  // std::strong_order keeps the ordering consistent even for NaN, where a plain less-than would
  // break the sort's requirements. Equal keys keep their input order.
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
    if (a.plain != b.plain) return !a.plain;
    return std::strong_order(a.depth, b.depth) < 0;
  });
  // Keys are views of the record ids and values point at the records, so the layout list must stay
  // unchanged while the map is in use. For a repeated id the last record wins.
  std::unordered_map<std::string_view, const InterconnectionLayoutNodeDto*> layout_of;
  if (layout_nodes != nullptr) {
    layout_of.reserve(layout_nodes->size());
    for (const InterconnectionLayoutNodeDto& record : *layout_nodes) layout_of.insert_or_assign(record.id, &record);
  }
  InterconnectionNodeLayers layers{new_svg_element("g").with_svg_attribute("class", "viz-nodes"), std::nullopt};
  // With pointer events off, mouse input passes through the port drawings to the elements beneath.
  SvgElement overlays =
      new_svg_element("g").with_svg_attribute("class", "viz-port-overlays").with_svg_attribute("pointer-events", "none");
  bool any_port = false;
  for (const Keyed& keyed : order) {
    const LaidOutNode& node = nodes[keyed.position];
    const bool container = is_container_part(node);
    const ElementNotation notation = classify_element_notation(part_facts(node));
    std::string group_class = "ibd-part viz-node " + std::string(node_notation_class(container, notation));
    if (container) group_class += " ibd-container";
    // data-bounds holds x, y, width and height in the outer coordinates, with the fallback size
    // applied: a node at 40, 60 without a size records 280 and 140 as its extent.
    SvgElement group =
        new_svg_element("g")
            .with_svg_attribute("class", std::move(group_class))
            .with_svg_attribute("transform", translate(node.x, node.y))
            .with_svg_attribute("data-node-id", node.id)
            .with_svg_attribute("data-element-name", node.label)
            .with_svg_attribute("data-bounds", format_svg_number(node.x) + "," + format_svg_number(node.y) + "," +
                                                   format_svg_number(node.width > 0.0 ? node.width : 280.0) + "," +
                                                   format_svg_number(node.height > 0.0 ? node.height : 140.0));
    // Stays null when no layout was given or it has no entry for this node; the null is passed on
    // through draw_graph_node to draw_node_ports.
    const InterconnectionLayoutNodeDto* record = nullptr;
    if (!layout_of.empty()) {
      if (const auto found = layout_of.find(node.id); found != layout_of.end()) record = found->second;
    }
    GraphNodeElements drawn = draw_graph_node(node, false, theme, record, layout_ids);
    for (SvgElement& element : drawn.body) group.with_svg_child(std::move(element));
    layers.nodes.with_svg_child(std::move(group));
    // Ports are in node coordinates, so the overlay group repeats the node's translation; without
    // it they would land at the diagram origin. Overlays are added in the same sorted order as the
    // nodes.
    if (!drawn.ports.empty()) {
      any_port = true;
      SvgElement overlay = new_svg_element("g")
                               .with_svg_attribute("class", "viz-port-overlay")
                               .with_svg_attribute("data-node-id", node.id)
                               .with_svg_attribute("transform", translate(node.x, node.y));
      for (SvgElement& element : drawn.ports) overlay.with_svg_child(std::move(element));
      overlays.with_svg_child(std::move(overlay));
    }
  }
  if (any_port) layers.port_overlays = std::move(overlays);
  return layers;
}

// Frames come from one of two sources, never a mix: laid-out containers if there are any,
// otherwise boxes computed around the package groups. An empty result is reported as no layer
// instead of an empty group.
std::optional<SvgElement> render_ibd_container_frames(const std::vector<PackageContainerGroup>& groups,
                                                      const std::vector<LaidOutNode>& nodes, const Theme& theme,
                                                      const std::vector<InterconnectionLayoutContainerDto>& containers) {
  SvgElement layer = new_svg_element("g").with_svg_attribute("class", "ibd-containers");
  if (!containers.empty()) {
    std::unordered_set<std::string_view> node_ids;
    node_ids.reserve(nodes.size());
    for (const LaidOutNode& node : nodes) node_ids.insert(node.id);
    for (const InterconnectionLayoutContainerDto& container : containers) {
      // A container whose id is also a node id already gets its box from the node layer, so a
      // frame here would draw it twice.
      if (node_ids.contains(container.id)) continue;
      layer.with_svg_child(container_frame(container.x, container.y, container.width, container.height, container.label, theme));
    }
    // Ends the function even if all containers were skipped; the groups are not consulted as a
    // substitute.
    if (layer.children.empty()) return std::nullopt;
    return layer;
  }
  if (groups.empty()) return std::nullopt;
  const FirstLaidOutNodes first_of = first_laid_out_nodes(nodes);
  for (const PackageContainerGroup& group : groups) {
    // The last two arguments are the default node size. A group for which no bounds come back gets
    // no frame.
    const std::optional<SvgBounds> members = package_group_bounds(group, first_of, 280.0, 140.0);
    if (!members) continue;
    const SvgBounds& box = *members;
    // Leaves a margin of 26 on each side, hence 52 on width and height. Members spanning 100 to
    // 400 across and 50 to 250 down get a frame at 74, 24 measuring 352 by 252.
    layer.with_svg_child(container_frame(box.min_x - 26.0, box.min_y - 26.0, (box.max_x - box.min_x) + 52.0,
                                         (box.max_y - box.min_y) + 52.0, group.label, theme));
  }
  if (layer.children.empty()) return std::nullopt;
  return layer;
}

// Lists only the families that drawn connections use, in the order of the families list, whose
// index is also the family number and the colour number. The returned bottom tells the caller
// where the legend ends vertically.
std::optional<PortFamilyLegend> render_port_family_legend(const std::vector<std::string>& families,
                                                          const std::vector<LaidOutEdge>& edges,
                                                          const Theme& theme, double x, double y) {
  std::set<std::uint64_t> used;
  bool untyped_family = false;
  for (const LaidOutEdge& edge : edges) {
    // Edges without a kind, edges of other connector kinds and connections without a typed
    // projection have no say in the legend. The edge_kind test must come first because the next
    // operand dereferences it.
    if (!edge.edge_kind || connector_kind_of(*edge.edge_kind) != ConnectorKind::Connection ||
        !connector_facts(edge).typed_projection) {
      continue;
    }
    if (const std::optional<std::uint64_t> family = connector_facts(edge).port_family) {
      used.insert(*family);
    } else {
      untyped_family = true;
    }
  }
  // Names are views into the families list or a literal, so rows must not outlive this call; the
  // text is copied when the elements are built.
  struct Row {
    std::string_view name;
    std::string_view colour;
  };
  std::vector<Row> rows;
  // Walking the list rather than the used set means a family number beyond its end yields no row
  // instead of an out-of-range read.
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (used.contains(i)) rows.push_back({families[i], port_family_colour(theme, i)});
  }
  if (rows.empty() && !untyped_family) return std::nullopt;
  // The count and the set of distinct colours are taken before the "No common port type" row is
  // added, so that row can neither trigger the repeated-colour note nor change its figures.
  const std::size_t family_rows = rows.size();
  std::set<std::string_view> colours;
  for (const Row& row : rows) colours.insert(row.colour);
  if (untyped_family) rows.push_back({"No common port type", theme.edge_stroke});
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "ibd-port-legend");
  group.with_svg_child(new_svg_element("text")
                           .with_svg_attribute("class", "ibd-port-legend-title")
                           .with_svg_point(x, y + 11.0)
                           .with_svg_style("font-size", "11px")
                           .with_svg_style("font-weight", "700")
                           .with_svg_style("fill", std::string(theme.text))
                           .with_svg_text("Port families"));
  // Rows are 18 apart, and the label baseline lies 4.5 below the swatch line to centre the text on
  // it. Row 1 has its swatch at y + 46 and its label at y + 50.5.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double row_y = 18.0 * static_cast<double>(k);
    group.with_svg_child(new_svg_element("line")
                             .with_svg_attribute("class", "ibd-port-legend-swatch")
                             .with_svg_number_attribute("x1", x)
                             .with_svg_number_attribute("y1", y + 28.0 + row_y)
                             .with_svg_number_attribute("x2", x + 18.0)
                             .with_svg_number_attribute("y2", y + 28.0 + row_y)
                             .with_svg_style("stroke", std::string(rows[k].colour))
                             .with_svg_style("stroke-width", "3"));
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "ibd-port-legend-label")
                             .with_svg_point(x + 24.0, y + 32.5 + row_y)
                             .with_svg_style("font-size", "11px")
                             .with_svg_style("fill", std::string(theme.muted_text))
                             .with_svg_text(std::string(rows[k].name)));
  }
  const double n = static_cast<double>(rows.size());
  // Covers the title and all rows: two rows end at y + 58.
  double bottom = y + 22.0 + 18.0 * n;
  // Fewer distinct colours than family rows means at least two families look alike. Five families
  // drawn in three colours give "Colours repeat: 5 families share 3 colours." The note takes one
  // more row height, so the bottom must grow with it.
  if (colours.size() < family_rows) {
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "ibd-port-legend-note")
                             .with_svg_point(x, y + 33.0 + 18.0 * n)
                             .with_svg_style("font-size", "11px")
                             .with_svg_style("fill", std::string(theme.muted_text))
                             .with_svg_text("Colours repeat: " + std::to_string(family_rows) + " families share " +
                                            std::to_string(colours.size()) + " colours."));
    bottom += 18.0;
  }
  return PortFamilyLegend{std::move(group), bottom};
}

}  // namespace velmar::diagram
