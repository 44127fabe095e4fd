// The interconnection document: frames, parts, connectors and port
// overlays in one root group, measured from the laid-out parts, the port
// anchors and labels and the connector routes, with the port-family legend
// below and the view frame around.

#include "velmar/diagram/draw/interconnection_view.hpp"

#include <cmath>
#include <utility>

#include "velmar/diagram/draw/document.hpp"

namespace velmar::diagram {

namespace {

// Grows the box to include a point. A NaN coordinate is passed over, so one bad position cannot
// spoil the whole box.
void widen_point(SvgBounds& bounds, double x, double y) {
  bounds.min_x = min_ignoring_nan(bounds.min_x, x);
  bounds.min_y = min_ignoring_nan(bounds.min_y, y);
  bounds.max_x = max_ignoring_nan(bounds.max_x, x);
  bounds.max_y = max_ignoring_nan(bounds.max_y, y);
}

}  // namespace

std::string draw_interconnection_diagram(const InterconnectionViewGraph& graph, const Theme& theme,
                                         const LayoutIdTable* layout_ids, ConnectorDrawingTimes* times) {
  static const std::vector<InterconnectionLayoutNodeDto> kNoLayoutNodes;
  static const std::vector<InterconnectionLayoutEdgeDto> kNoLayoutEdges;
  static const std::vector<InterconnectionLayoutContainerDto> kNoContainers;
  // A missing layout is read as empty lists, so the loops below need no null checks. The node
  // drawing still receives a null pointer in that case, which keeps "no layout" distinct from "a
  // layout without nodes".
  const InterconnectionLayoutDto* layout = graph.interconnection_layout ? &*graph.interconnection_layout : nullptr;
  const auto& layout_nodes = layout != nullptr ? layout->nodes : kNoLayoutNodes;
  const auto& layout_edges = layout != nullptr ? layout->edges : kNoLayoutEdges;
  const auto& containers = layout != nullptr ? layout->containers : kNoContainers;

  const LaidOutNodeIndex index = index_records_by_id(graph.nodes);
  SvgBounds bounds = laid_out_nodes_bounds(graph.nodes);

  // SVG paints later children over earlier ones, so the order of these calls is the stacking
  // order: frames, parts, connectors, then port overlays on top.
  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  if (auto frames = render_ibd_container_frames(graph.drawn_meta.package_groups, graph.nodes, theme, containers)) {
    root.with_svg_child(std::move(*frames));
  }
  InterconnectionNodeLayers layers =
      draw_interconnection_nodes(graph.nodes, theme, layout != nullptr ? &layout->nodes : nullptr, layout_ids);
  root.with_svg_child(std::move(layers.nodes));
  for (SvgElement& layer : draw_interconnection_view(graph.edges, index, layout_edges, layout_nodes, theme, times)) {
    root.with_svg_child(std::move(layer));
  }
  if (layers.port_overlays) root.with_svg_child(std::move(*layers.port_overlays));

  for (const InterconnectionLayoutNodeDto& node : layout_nodes) {
    for (const auto& [id, anchor] : node.port_anchors) {
      const double ax = node.x + anchor.x;
      const double ay = node.y + anchor.y;
      // Anchors are relative to their node, hence the added node position. A port square reaches 5
      // from its centre plus half of its 1.8 stroke, 5.9 in all, so a margin of 6 holds it.
      widen_point(bounds, ax - 6.0, ay - 6.0);
      widen_point(bounds, ax + 6.0, ay + 6.0);
      if (anchor.label) {
        const double lx = node.x + anchor.label->x;
        const double ly = node.y + anchor.label->y;
        widen_point(bounds, lx, ly);
        // The extra 2 leaves room for letters that hang below the baseline, which lies just above
        // the bottom of the box.
        widen_point(bounds, lx + anchor.label->width, ly + anchor.label->height + 2.0);
      }
    }
  }
  LayoutEdgeIndex edge_index;
  edge_index.reserve(layout_edges.size());
  // When two layout edges share an id, the later one is kept. The index stores pointers into the
  // layout's edges, which must stay in place while routes are read.
  for (const InterconnectionLayoutEdgeDto& edge : layout_edges) edge_index.insert_or_assign(edge.id, &edge);
  for (const LaidOutEdge& edge : graph.edges) {
    for (const Point& point : connector_route_points(edge, edge_index)) widen_point(bounds, point.x, point.y);
  }
  // Positions that are all unusable leave the empty drawing's box.
  if (!std::isfinite(bounds.min_x) || !std::isfinite(bounds.max_x)) bounds.min_x = 0.0, bounds.max_x = 100.0;
  // Each axis is reset on its own, and both of its ends together, so a usable x range survives a
  // broken y range. This must come before the legend and the frame, which take their positions
  // from these numbers.
  if (!std::isfinite(bounds.min_y) || !std::isfinite(bounds.max_y)) bounds.min_y = 0.0, bounds.max_y = 100.0;

  // The legend starts 24 below the drawing, so a bottom of 300 puts it at 324. Its own bottom then
  // becomes the new limit, which makes the frame enclose it.
  if (auto legend = render_port_family_legend(graph.drawn_meta.port_families, graph.edges, theme, bounds.min_x, bounds.max_y + 24.0)) {
    root.with_svg_child(std::move(legend->element));
    bounds.max_y = legend->bottom;
  }
  FramedView framed = wrap_in_view_frame(std::move(root), graph.title, bounds, theme);
  // The document is sized from the frame rather than from the bounds, so the frame itself fits
  // inside.
  return write_svg_document(theme, graph.title, frame_document_bounds(framed.frame), std::nullopt,
                            std::move(framed.element));
}

}  // namespace velmar::diagram
