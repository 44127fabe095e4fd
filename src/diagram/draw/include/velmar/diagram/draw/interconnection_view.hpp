#pragma once

// Interconnection diagrams (internal block diagrams): parts with their
// ports on their left and right edges, container frames, routed connectors
// stroked by kind and port family, their labels, item flows drawn as
// arrowheads on the connection they ride on, and the port-family legend.
//
// The document stacks, inside one root group: the container frames, the
// node layer, the connector group and its label group, the port overlays
// (so ports are painted over connector ends) and, below the content, the
// legend; the SysML view frame goes around it all.
//
// Connector labels of typed connectors are placed by a search along the
// route for a box clear of parts, of every route and of the labels placed
// before. The obstacles sit in uniform grids (parts, route segments,
// placed boxes), each test visiting only the cells near the candidate, so
// a label lands where a scan of every obstacle would put it, in time that
// grows with what lies near it.
//
// Port anchors are looked up under the id the per-view identifier table
// gave the port (its sanitised name, "#" and an occurrence number on a
// collision), never by sanitising the name again when the table is given.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"

namespace velmar::diagram {

// ---- Ports ----

// A port's label text is the layout's `port_label_text` (the trimmed name,
// " : ~" and the type for a conjugated port with a type).
// An open chevron whose tip lies 3 from (x, y) in direction d (+1 or -1).
[[nodiscard]] std::string port_direction_arrowhead(double x, double y, double d);
// Line feeds as "; ".
[[nodiscard]] std::string tooltip_aria_label(std::string_view text);
[[nodiscard]] TooltipDetails build_port_tooltip(const InterconnectionPortFacts& detail);

// Every port of a node in node-local coordinates: icon (or proxy dot),
// direction arrow, label; from the layout's draw order when it has one,
// else from the part's port details, else its listed ports. A port's anchor is
// found under the id `layout_ids` gave it (the port's own part of it, then
// the whole id), else under its name; without a table, under its name
// sanitised, else its name.
[[nodiscard]] std::vector<SvgElement> draw_node_ports(const LaidOutNode& node, double width, double first_row_y,
                                                      const Theme& theme, const InterconnectionLayoutNodeDto* layout,
                                                      const LayoutIdTable* layout_ids = nullptr);

// ---- Parts ----

// A part's facts as the layout or the draw input's reader gave them (none
// set for a node without them).
[[nodiscard]] const InterconnectionPartFacts& part_facts(const LaidOutNode& node);
// A synthetic, package or layout container.
[[nodiscard]] bool is_container_part(const LaidOutNode& node);

// "«kind» label" for item kinds; the label for every other kind.
[[nodiscard]] std::string graph_node_display_label(std::string_view kind, std::string_view label);

struct GraphNodeElements {
  std::vector<SvgElement> body;
  std::vector<SvgElement> ports;
};
// One part at the origin of its group: outline, header band, labels, up to
// eight member rows, the hidden-parts marker, the disclosure control; and
// its ports. Highlighted, the outline takes the selection colour, width 3.
[[nodiscard]] GraphNodeElements draw_graph_node(const LaidOutNode& node, bool highlight, const Theme& theme,
                                                const InterconnectionLayoutNodeDto* layout,
                                                const LayoutIdTable* layout_ids = nullptr);

struct InterconnectionNodeLayers {
  SvgElement nodes;                      // "viz-nodes"
  std::optional<SvgElement> port_overlays;  // "viz-port-overlays", when a port was drawn
};
// Containers first, then by "_layoutDepth", then in input order.
[[nodiscard]] InterconnectionNodeLayers draw_interconnection_nodes(
    const std::vector<LaidOutNode>& nodes, const Theme& theme,
    const std::vector<InterconnectionLayoutNodeDto>* layout_nodes, const LayoutIdTable* layout_ids = nullptr);

// The dashed frames of the layout's containers (those not drawn as nodes),
// else of the view's package groups; nothing when none is drawn.
[[nodiscard]] std::optional<SvgElement> render_ibd_container_frames(
    const std::vector<PackageContainerGroup>& groups, const std::vector<LaidOutNode>& nodes, const Theme& theme,
    const std::vector<InterconnectionLayoutContainerDto>& containers);

// ---- Legend ----

struct PortFamilyLegend {
  SvgElement element;
  double bottom = 0.0;
};
// One row per listed family some typed connection uses, "No common port
// type" when one has none; nothing when there is no row.
[[nodiscard]] std::optional<PortFamilyLegend> render_port_family_legend(const std::vector<std::string>& families,
                                                                        const std::vector<LaidOutEdge>& edges,
                                                                        const Theme& theme, double x, double y);

// ---- Connectors ----

using LayoutEdgeIndex = std::unordered_map<std::string_view, const InterconnectionLayoutEdgeDto*>;

// A connector's facts as the layout or the draw input's reader gave them
// (none set for an edge without them).
[[nodiscard]] const InterconnectionConnectorFacts& connector_facts(const LaidOutEdge& connector);
// `edgeKind` when present, else the style key of the label.
[[nodiscard]] std::string connector_kind(const LaidOutEdge& connector);
[[nodiscard]] bool connector_is_typed(const LaidOutEdge& connector);
[[nodiscard]] std::string connector_label_text(const LaidOutEdge& connector, ConnectorKind kind);
// At most 18 UTF-16 units, else 17 and "...".
[[nodiscard]] std::string shorten_connector_label(std::string_view text);
// The layout's route when it has a point, else the route through the port
// centres, else none.
[[nodiscard]] std::vector<Point> connector_route_points(const LaidOutEdge& connector, const LayoutEdgeIndex& index);
[[nodiscard]] TooltipDetails build_interconnection_edge_tooltip(const LaidOutEdge& edge, const LaidOutNodeIndex& nodes);

// A flow drawn on a connection, the same way as the connection's route runs
// or against it.
struct FlowAttachment {
  const LaidOutEdge* flow = nullptr;
  bool same_direction = true;
};
// The arrowheads of one connection's flows along the segment from `start`
// in the unit direction `direction`, `length` long: the k-th centred at
// start + direction x (length / 2 + offset + spacing x k).
[[nodiscard]] std::vector<SvgElement> build_flow_markers(const std::vector<FlowAttachment>& flows, Point start,
                                                         Point direction, double length, double offset,
                                                         double spacing, const LaidOutNodeIndex& nodes,
                                                         const Theme& theme);

// How long the label placement of the last call took, for the bench.
struct ConnectorDrawingTimes {
  double label_placement_ms = 0.0;
};

// The connector group ("viz-edges") and, when a label was made, the label
// group ("viz-edge-labels").
[[nodiscard]] std::vector<SvgElement> draw_interconnection_view(
    const std::vector<LaidOutEdge>& connectors, const LaidOutNodeIndex& nodes,
    const std::vector<InterconnectionLayoutEdgeDto>& layout_edges,
    const std::vector<InterconnectionLayoutNodeDto>& layout_nodes, const Theme& theme,
    ConnectorDrawingTimes* times = nullptr);

// ---- The document ----

[[nodiscard]] std::string draw_interconnection_diagram(const InterconnectionViewGraph& graph, const Theme& theme,
                                                       const LayoutIdTable* layout_ids = nullptr,
                                                       ConnectorDrawingTimes* times = nullptr);

}  // namespace velmar::diagram
