/*
 * Turns a laid-out graph into a complete SVG document string. draw_general_view stacks the layers,
 * and since SVG paints in document order, that order decides what covers what: package frames,
 * container boxes, connectors, connector labels, then nodes. Positions come from the layout stored
 * on nodes and edges, and the code here mostly adds styling, picks label spots and works out the
 * drawing's bounds. An edge is drawn only when both its ends are in the node index built at the
 * start. A node with a header height attribute is drawn twice, as a full-size box below the edges
 * and as a header above them.
 */
#include "velmar/diagram/draw/general_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/sysml_node.hpp"
#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/edge_labels.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/route/route_helpers.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

std::string theme_colour(std::string_view value) { return std::string(value); }

// The test is written as "greater than zero" so that NaN fails it too: zero, negative and NaN
// sizes all give the fallback.
double or_default(double value, double fallback) { return value > 0.0 ? value : fallback; }

// ---- Package frames ----

// ---- Connectors ----

struct ConnectorNotation {
  // Compared for equality with the result of general_edge_style_key, so a row takes effect only
  // when its spelling matches that key exactly.
  std::string_view key;
  // Applied in the listed order as style properties. The views point at string literals, so they
  // stay valid for the whole run.
  std::vector<std::pair<std::string_view, std::string_view>> styles;
};

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid. An edge key with no row here gets the "unsupported" look in render_general_edges, so a
// new key needs its row added.
const std::vector<ConnectorNotation>& connector_notations() {
  static const std::vector<ConnectorNotation> table = {
      {"bind", {{"marker-end", "none"}}},
      {"usage", {{"marker-end", "url(#general-d3-arrow-open)"}, {"stroke-dasharray", "4,4"}}},
      {"typing", {{"marker-end", "url(#general-d3-defined-by)"}, {"stroke-width", "1px"}}},
      {"verify", {{"marker-end", "url(#general-d3-arrow-open)"}, {"stroke-dasharray", "7,4"}}},
      {"satisfy", {{"marker-end", "url(#general-d3-arrow-open)"}, {"stroke-dasharray", "7,4"}}},
      {"derivation", {{"marker-end", "url(#general-d3-arrow-open)"}, {"stroke-dasharray", "7,4"}}},
      {"allocate", {{"marker-end", "url(#general-d3-arrow-open)"}}},
      {"hierarchy", {{"marker-start", "url(#general-d3-diamond)"}, {"marker-end", "none"}}},
      {"subsetting", {{"marker-end", "url(#general-d3-subsets)"}}},
      {"dependency", {{"marker-end", "url(#general-d3-arrow-open)"}, {"stroke-dasharray", "4,4"}}},
      {"connection", {{"marker-start", "none"}, {"marker-end", "none"}}},
      {"specializes", {{"marker-end", "url(#general-d3-specializes)"}, {"stroke-width", "1.7px"}}},
      {"composition",
       {{"marker-start", "url(#general-d3-diamond)"}, {"marker-end", "none"}, {"stroke-dasharray", "6,3"}}},
      {"redefinition", {{"marker-end", "url(#general-d3-redefines)"}}},
      {"reference-subsetting", {{"marker-end", "url(#general-d3-reference-subsets)"}}},
      // A feature drawn beside its owner: the diamond at the owner's end.
      {"composite-member", {{"marker-start", "url(#general-d3-diamond)"}, {"marker-end", "none"}}},
      {"noncomposite-member", {{"marker-start", "url(#general-d3-diamond-open)"}, {"marker-end", "none"}}},
  };
  return table;
}

// Flattens the first section into start, bends and end, in drawing order; further sections are not
// read. Start and end are optional, so the result may hold fewer than two points, and callers must
// check before treating it as a line.
std::vector<Point> first_section_points(const LaidOutEdge& edge) {
  std::vector<Point> points;
  if (!edge.layout || edge.layout->sections.empty()) return points;
  const EdgeSection& section = edge.layout->sections.front();
  if (section.start_point) points.push_back(*section.start_point);
  points.insert(points.end(), section.bend_points.begin(), section.bend_points.end());
  if (section.end_point) points.push_back(*section.end_point);
  return points;
}

// The layout's label box centred on the vertical segment of the first
// section that spans its centre height.
std::optional<PlacedBox> snap_label_to_vertical_segment(const LaidOutEdge& edge) {
  // Without a label box or a section there is nothing to snap, and the caller falls back to the
  // box as laid out.
  if (!edge.layout || edge.layout->labels.empty() || edge.layout->sections.empty()) return std::nullopt;
  const EdgeLabelBox& b = edge.layout->labels.front();
  const double c = b.y + b.height / 2.0;
  const std::vector<Point> points = first_section_points(edge);
  // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size below
  // zero.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& p = points[i];
    const Point& q = points[i + 1];
    // Half a unit of horizontal drift still counts as vertical, and the first segment that fits
    // wins. For a segment from (100,0) to (100,80) and a label 60 wide and 20 high at y 30, the
    // centre height is 40, so the box moves to x 70 and keeps y 30.
    if (std::fabs(p.x - q.x) < 0.5 && std::min(p.y, q.y) <= c && c <= std::max(p.y, q.y)) {
      return PlacedBox{p.x - b.width / 2.0, b.y, b.width, b.height};
    }
  }
  return std::nullopt;
}

bool boxes_share_interior(const PlacedBox& s, const PlacedBox& o) {
  // Boxes that only touch do not overlap: one ending at x 10 and another starting at x 10 give
  // false. If a coordinate is NaN, the comparisons using it fail, so it cannot separate the boxes.
  return !(s.x + s.width <= o.x || s.x >= o.x + o.width || s.y + s.height <= o.y || s.y >= o.y + o.height);
}


}  // namespace

// Draws a rounded frame and a label around the members of each group. The result is empty when no
// group could be framed, so the caller adds no empty layer to the document.
std::optional<SvgElement> render_package_containers(const std::vector<PackageContainerGroup>& groups,
                                                    const std::vector<LaidOutNode>& nodes, const Theme& theme) {
  if (groups.empty()) return std::nullopt;
  const FirstLaidOutNodes first_of = first_laid_out_nodes(nodes);
  SvgElement layer = new_svg_element("g").with_svg_attribute("class", "general-package-containers");
  bool drew = false;
  for (const PackageContainerGroup& group : groups) {
    // The 200 by 70 passed here equals the size draw_general_nodes falls back to for a node
    // without a positive size; keep the two pairs in step.
    const std::optional<SvgBounds> members = package_group_bounds(group, first_of, 200.0, 70.0);
    if (!members) continue;
    const double min_x = members->min_x;
    const double min_y = members->min_y;
    const double max_right = members->max_x;
    const double max_bottom = members->max_y;
    if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_right) || !std::isfinite(max_bottom)) {
      continue;  // every member without a usable position: nothing to frame
    }
    // Set only after both skips above, so a layer whose groups were all skipped is dropped at the
    // end.
    drew = true;
    // The frame stands 28 units off the members on each side, hence 56 on the width and height.
    // Members spanning x 100 to 300 give a frame at x 72 that is 256 wide and ends at 328.
    layer.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "general-package-frame")
                             .with_svg_box(min_x - 28.0, min_y - 28.0, max_right - min_x + 56.0,
                                           max_bottom - min_y + 56.0)
                             .with_svg_attribute("rx", "18")
                             .with_svg_style("fill", "transparent")
                             .with_svg_style("stroke", theme_colour(theme.stroke))
                             .with_svg_style("stroke-width", "1.5px")
                             .with_svg_style("opacity", "0.9"));
    // The label sits inside the frame's top margin: 14 units in from the left side, with its
    // baseline 21 below the top edge and 7 above the highest member.
    layer.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "general-package-label")
                             .with_svg_point(min_x - 14.0, min_y - 7.0)
                             .with_svg_style("font-size", "11px")
                             .with_svg_style("font-weight", "700")
                             .with_svg_style("fill", theme_colour(theme.stroke))
                             .with_svg_text(group.label));
  }
  if (!drew) return std::nullopt;
  return layer;
}

// Works in two passes, because a label can be placed only once the boxes of all edges are known,
// including those of later edges. The result holds the connector group, even when it is empty,
// followed by a label layer if at least one drawn edge has text.
std::vector<SvgElement> render_general_edges(const std::vector<LaidOutEdge>& edges, const LaidOutNodeIndex& nodes,
                                             const Theme& theme) {
  // The label obstacles of every edge, drawn or not: its first label box
  // and that box snapped to a vertical segment.
  BoxGrid obstacles(0.0);
  // Runs parallel to the obstacle grid: entry i is the index of the edge that supplied box i. Each
  // add must therefore be paired with one push here, and an edge with a snapped box has two
  // entries.
  std::vector<std::size_t> obstacle_edge;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const LaidOutEdge& edge = edges[e];
    if (!edge.layout || edge.layout->labels.empty()) continue;
    const EdgeLabelBox& b = edge.layout->labels.front();
    obstacles.add(PlacedBox{b.x, b.y, b.width, b.height});
    obstacle_edge.push_back(e);
    if (const auto snapped = snap_label_to_vertical_segment(edge)) {
      obstacles.add(*snapped);
      obstacle_edge.push_back(e);
    }
  }
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "viz-edges");
  // Each connector is written as soon as it is drawn.
  SvgMarkupBuilder connectors;
  std::vector<EdgeLabelText> labels;
  const auto& notations = connector_notations();
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const LaidOutEdge& edge = edges[e];
    // An edge with an unknown end is not drawn, though its label box already counts as an obstacle
    // from the first pass.
    if (!nodes.contains(edge.source) || !nodes.contains(edge.target)) continue;
    if (!edge.layout || edge.layout->sections.empty()) continue;
    const std::vector<Point> points = first_section_points(edge);
    // A path needs at least one segment, and the label code below also relies on having two
    // points.
    if (points.size() < 2) continue;
    const std::string path = polyline_path_data(points);
    // This one key selects the stroke width, the label text and the notation row, and it is handed
    // on to the path drawing and the label as well.
    const std::string key = general_edge_style_key(edge);
    const std::string label = general_edge_label_text(edge, key);
    // This is the shared width; the typing and specializes rows bring a stroke-width of their own,
    // which is set after it.
    const std::string width = relationship_style_of(key) == RelationshipStyle::Hierarchy ? "1.4" : "1.8";
    SvgElement connector = draw_connector_path("general-connector", edge, key, path);
    tag_edge_element(connector, edge.id, width);
    connector.with_svg_style("fill", "none")
        .with_svg_style("stroke", theme_colour(theme.edge_stroke))
        .with_svg_style("stroke-width", width)
        .with_svg_style("opacity", "0.9");
    const auto notation = std::find_if(notations.begin(), notations.end(),
                                       [&key](const ConnectorNotation& row) { return row.key == key; });
    // A known key adds its row's styles on top of the shared ones. Any other key still gives a
    // visible line, finely dashed and without markers, and the data attribute lets such edges be
    // found in the output.
    if (notation != notations.end()) {
      connector.with_svg_attribute("stroke", theme_colour(theme.edge_stroke));
      for (const auto& [name, value] : notation->styles) connector.with_svg_style(name, std::string(value));
    } else {
      connector.with_svg_attribute("data-notation-status", "unsupported")
          .with_svg_style("stroke-dasharray", "2,4")
          .with_svg_style("marker-start", "none")
          .with_svg_style("marker-end", "none");
    }
    connectors.append(std::move(connector));
    // Uses the same path data as the visible connector, so the two coincide. It is appended before
    // the empty-label check, so unlabelled edges also get a hit path and tooltip.
    connectors.append(draw_edge_hit_path(path, edge.id, format_tooltip_text(build_general_edge_tooltip(edge, nodes))));
    if (label.empty()) continue;
    EdgeLabelText pending{edge.id, key, truncate_edge_label(label)};
    if (!edge.layout->labels.empty()) {
      const EdgeLabelBox& b = edge.layout->labels.front();
      const auto snapped = snap_label_to_vertical_segment(edge);
      // The snapped spot is taken only if no other edge's box overlaps it. The id test is
      // essential: the grid also holds this edge's own boxes, and a snapped box of normal size
      // would otherwise collide with itself and never be free.
      const bool free = snapped && !obstacles
                                        .first_matching(*snapped,
                                                        [&](std::size_t index, const PlacedBox& other) {
                                                          return edges[obstacle_edge[index]].id != edge.id &&
                                                                 boxes_share_interior(*snapped, other);
                                                        })
                                        .has_value();
      if (free) {
        pending.x = snapped->x + snapped->width / 2.0;
        pending.y = snapped->y + snapped->height / 2.0;
      } else {
        // Without a usable snapped box the text goes to the centre of the box the layout reserved.
        pending.x = b.x + b.width / 2.0;
        pending.y = b.y + b.height / 2.0;
      }
      // Shifts the baseline down by about a third of the font size, so that the text looks
      // vertically centred on y.
      pending.dy = "0.35em";
    } else {
      if (read_attribute_flag(edge.attributes, "typedProjection")) {
        // Starts below zero so that even a path whose points all coincide yields a position.
        double longest = -1.0;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
          const double length = std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
          // The label goes to the midpoint of the longest segment, and on a tie the later one
          // wins. Points (0,0), (40,0), (40,100), (80,100) have lengths 40, 100 and 40, which puts
          // the label at (40,50).
          if (length >= longest) {
            longest = length;
            pending.x = (points[i].x + points[i + 1].x) / 2.0;
            pending.y = (points[i].y + points[i + 1].y) / 2.0;
          }
        }
      } else {
        // The anchor is a point of the path, not the middle of its length, and the index rounds
        // down: four points give index 1, five give index 2.
        const Point& anchor = points[(points.size() - 1) / 2];
        pending.x = anchor.x;
        pending.y = anchor.y;
      }
      // With no reserved box the anchor lies on the line itself, so the text is raised to sit
      // above it.
      pending.dy = "-0.35em";
    }
    labels.push_back(std::move(pending));
  }
  if (!connectors.empty()) group.with_svg_child(connectors.finish());
  std::vector<SvgElement> layers;
  layers.push_back(std::move(group));
  if (!labels.empty()) layers.push_back(draw_edge_label_layer(std::move(labels), theme));
  return layers;
}

// ---- Nodes ----

bool is_container_node(const LaidOutNode& node) {
  return read_attribute_flag(node.attributes, "isSyntheticContainer") ||
         read_attribute_flag(node.attributes, "isPackageContainer") ||
         read_attribute_flag(node.attributes, "_isLayoutContainer");
}

namespace {

// Holds the fixed look of one notation. A non-empty suffix begins with its own space, and an empty
// dash leaves the request's dash pattern unset.
struct NodeStyle {
  std::string_view body_class;
  std::string_view suffix;
  std::optional<std::string_view> dash;
  double radius;
  bool definition;
};

// Only definitions get square corners and the definition flag. A notation without a case of its
// own is drawn as a plain usage, with a solid outline and radius 8.
NodeStyle node_style(ElementNotation notation) {
  switch (notation) {
    case ElementNotation::Definition: return {"viz-node--definition", " definition-node", std::nullopt, 0.0, true};
    case ElementNotation::ReferenceUsage: return {"viz-node--reference", " reference-node", "2,4", 8.0, false};
    case ElementNotation::Namespace: return {"viz-node--container", "", "4,4", 8.0, false};
    case ElementNotation::Unsupported: return {"viz-node--unsupported", " unsupported-node", "3,3", 4.0, false};
    default: return {"viz-node--usage", " usage-node", std::nullopt, 8.0, false};
  }
}

}  // namespace

// Draws the full-size background of nodes that carry a header height; only the attribute's
// presence matters here, not its value. This layer has to come before the edges and nodes, because
// its filled boxes would otherwise cover the contents.
SvgElement draw_general_containers(const std::vector<LaidOutNode>& nodes, const Theme& theme) {
  SvgElement layer = new_svg_element("g").with_svg_attribute("class", "general-containers");
  for (const LaidOutNode& node : nodes) {
    if (!node.attributes.contains("generalContainerHeaderHeight")) continue;
    const ElementNotation notation = classify_element_notation(node.attributes);
    // Corner radius and the reference dash repeat the values in node_style, so that the box and
    // the header drawn over it match; change them together.
    SvgElement frame = new_svg_element("rect")
                           .with_svg_box(node.x, node.y, node.width, node.height)
                           .with_svg_attribute("rx", notation == ElementNotation::Definition ? "0" : "8")
                           .with_svg_attribute("fill", theme_colour(theme.surface))
                           .with_svg_attribute("stroke", theme_colour(theme.stroke));
    if (notation == ElementNotation::ReferenceUsage) frame.with_svg_attribute("stroke-dasharray", "2,4");
    layer.with_svg_child(std::move(frame));
  }
  return layer;
}

SvgElement draw_general_nodes(const std::vector<LaidOutNode>& nodes, const Theme& theme) {
  SvgElement layer = new_svg_element("g").with_svg_attribute("class", "viz-nodes");
  // Each node is written as soon as it is drawn.
  SvgMarkupBuilder drawn;
  for (const LaidOutNode& node : nodes) {
    const bool container = is_container_node(node);
    const ElementNotation notation = classify_element_notation(node.attributes);
    const double width = or_default(node.width, 200.0);
    // Not const, because a container's height is later cut down to its header.
    double height = or_default(node.height, 70.0);
    // The translate carries the position, so draw_sysml_node is given only a size and draws from
    // the node's own origin.
    SvgElement group =
        new_svg_element("g")
            .with_svg_attribute("class", "general-node viz-node " + std::string(node_notation_class(container, notation)))
            .with_svg_attribute("transform", "translate(" + format_svg_number(node.x) + "," + format_svg_number(node.y) + ")")
            .with_svg_attribute("data-node-id", node.id)
            .with_svg_attribute("data-element-name", node.label)
            .with_svg_attribute("data-bounds", format_svg_number(node.x) + "," + format_svg_number(node.y) + "," +
                                                   format_svg_number(width) + "," + format_svg_number(height));
    // Must stay after data-bounds is written, which records the whole container. With height 300
    // and header 40, data-bounds ends in 300 while the node body is drawn 40 high, leaving the
    // background box to show the rest. An infinite or NaN header leaves the height alone.
    if (const auto header = read_attribute_number(node.attributes, "generalContainerHeaderHeight");
        header && std::isfinite(*header)) {
      height = *header;
    }
    // Declared outside the condition because the reference below may point into it and must stay
    // valid until the node is drawn. It is filled only when the node brings no compartments of its
    // own.
    std::optional<CompartmentsWire> built;
    if (!node.compartments) built = build_node_compartments(node.label, node.kind, node.attributes);
    const CompartmentsWire& compartments = node.compartments ? *node.compartments : *built;
    const NodeStyle style = node_style(notation);
    NodeDrawRequest request;
    request.class_prefix = std::string(style.body_class);
    request.class_suffix = std::string(style.suffix);
    if (style.dash) request.dash_pattern = std::string(*style.dash);
    request.corner_radius = style.radius;
    request.is_definition = style.definition;
    request.is_container = container;
    request.element_name = node.label;
    request.stroke_color = theme_colour(theme.stroke);
    request.theme = &theme;
    request.width = width;
    request.height = height;
    request.disclosure = read_node_disclosure(node.attributes);
    group.with_svg_child(draw_sysml_node(compartments, std::move(request)));
    drawn.append(std::move(group));
  }
  if (!drawn.empty()) layer.with_svg_child(drawn.finish());
  return layer;
}

// Builds the layers from back to front, measures the result, then wraps it in the titled frame and
// writes it out. The index comes first because the edge layer needs it to check ends and build
// tooltips.
std::string draw_general_view(const GeneralViewGraph& graph, const Theme& theme) {
  const LaidOutNodeIndex index = index_records_by_id(graph.nodes);
  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  if (auto frames = render_package_containers(package_container_groups(graph.meta), graph.nodes, theme)) root.with_svg_child(std::move(*frames));
  // The container layer is added only when some node will put a box in it, using the same
  // attribute test as draw_general_containers.
  if (std::any_of(graph.nodes.begin(), graph.nodes.end(),
                  [](const LaidOutNode& node) { return node.attributes.contains("generalContainerHeaderHeight"); })) {
    root.with_svg_child(draw_general_containers(graph.nodes, theme));
  }
  for (SvgElement& layer : render_general_edges(graph.edges, index, theme)) root.with_svg_child(std::move(layer));
  root.with_svg_child(draw_general_nodes(graph.nodes, theme));

  // Node bounds alone are not enough: an edge can bend around the outside of the nodes, so its
  // points widen the box as well.
  SvgBounds bounds = laid_out_nodes_bounds(graph.nodes);
  for (const LaidOutEdge& edge : graph.edges) {
    for (const Point& point : first_section_points(edge)) {
      bounds.min_x = min_ignoring_nan(bounds.min_x, point.x);
      bounds.min_y = min_ignoring_nan(bounds.min_y, point.y);
      bounds.max_x = max_ignoring_nan(bounds.max_x, point.x);
      bounds.max_y = max_ignoring_nan(bounds.max_y, point.y);
    }
  }
  // Positions that are all unusable leave the empty drawing's box.
  if (!std::isfinite(bounds.min_x) || !std::isfinite(bounds.max_x)) bounds.min_x = 0.0, bounds.max_x = 100.0;
  // Each axis falls back separately: if x spans 20 to 400 but no y is usable, x is kept and y
  // becomes 0 to 100.
  if (!std::isfinite(bounds.min_y) || !std::isfinite(bounds.max_y)) bounds.min_y = 0.0, bounds.max_y = 100.0;
  FramedView framed = wrap_in_view_frame(std::move(root), graph.title, bounds, theme);
  std::optional<SvgElement> extra;
  // The extra marker definitions go in only when an edge has one of these three kinds; edges
  // without a kind do not count. A further kind that relies on them has to be added to this test.
  if (std::any_of(graph.edges.begin(), graph.edges.end(), [](const LaidOutEdge& edge) {
        if (!edge.edge_kind) return false;
        const EdgeKind kind = edge_kind_of(*edge.edge_kind);
        return kind == EdgeKind::Redefinition || kind == EdgeKind::ReferenceSubsetting ||
               kind == EdgeKind::NoncompositeMember;
      })) {
    extra = build_general_marker_definitions(theme);
  }
  // The document is sized from the frame returned by the wrapping step, not from the bare content
  // bounds. Reading one member of framed while moving another is fine in either order, as they are
  // separate objects.
  return write_svg_document(theme, graph.title, frame_document_bounds(framed.frame), std::move(extra),
                            std::move(framed.element));
}

}  // namespace velmar::diagram
