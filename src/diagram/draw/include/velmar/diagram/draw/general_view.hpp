#pragma once

// The layers of a general view: package frames, container frames, the
// connectors with their hit targets and labels, and the SysML nodes; and
// the general-view document that stacks them in that order inside the
// view frame.

#include <optional>
#include <string>
#include <vector>

#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// One frame per package group with a laid-out member; nothing when no
// group has one.
[[nodiscard]] std::optional<SvgElement> render_package_containers(const std::vector<PackageContainerGroup>& groups,
                                                                  const std::vector<LaidOutNode>& nodes,
                                                                  const Theme& theme);

// The connector group ("viz-edges", its connectors written as they are
// drawn: one piece of markup), then the label group when a label was
// drawn.
[[nodiscard]] std::vector<SvgElement> render_general_edges(const std::vector<LaidOutEdge>& edges,
                                                           const LaidOutNodeIndex& nodes, const Theme& theme);

[[nodiscard]] bool is_container_node(const LaidOutNode& node);
[[nodiscard]] SvgElement draw_general_containers(const std::vector<LaidOutNode>& nodes, const Theme& theme);
// The node group ("viz-nodes"), its nodes written as they are drawn.
[[nodiscard]] SvgElement draw_general_nodes(const std::vector<LaidOutNode>& nodes, const Theme& theme);

[[nodiscard]] std::string draw_general_view(const GeneralViewGraph& graph, const Theme& theme);

}  // namespace velmar::diagram
