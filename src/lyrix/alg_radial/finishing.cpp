/*
 * Finishes a radial layout whose nodes already have their places: it turns the drawing, shifts it
 * into the container and sizes that, draws straight edges, and notes the angle at which each edge
 * leaves the root. The steps are separate functions that pass results on through the graph.
 * Rotation turns about the origin, so it belongs before the shift, which moves the drawing away
 * from there. Routing reads node centres and sizes, so it needs final positions, and the angles
 * are read from the sections that routing writes.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "radial_support.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

// Turns the children about the origin, not about the root, so the root keeps its place only if its
// centre lies there.
void rotate_radial(DlkGraph& graph, NodeId container, const RadialTree& tree) {
  namespace op = option_property;
  using radial_detail::kFullTurn;
  const PropertyMap& options = graph.node(container).properties;
  double angle = options.get_opt(op::radial_rotation_target_angle).value_or(0.0);
  if (options.get(op::radial_rotation_compute_additional_wedge_space)) {
    // The wedge between the root's first and last edge, read from the
    // nodes those edges lead to (a port stands for its node). Without such
    // edges, or with a centre on the origin, the target angle stays.
    const EdgeIdList& outgoing = graph.node(tree.root()).outgoing_edges;
    const bool ends = !outgoing.empty() && !graph.edge(outgoing[0]).targets.empty() &&
                      !graph.edge(outgoing.back()).targets.empty();
    if (ends) {
      const KVector last = radial_detail::centre(graph.node(graph.end_node(graph.edge(outgoing.back()).targets[0])));
      const KVector first = radial_detail::centre(graph.node(graph.end_node(graph.edge(outgoing[0]).targets[0])));
      const double last_length = radial_detail::length(last);
      const double first_length = radial_detail::length(first);
      if (last_length != 0.0 && first_length != 0.0) {
        // A target that is not positive is raised by a full turn, so 0 is handled as one whole
        // turn; the rotation itself comes out the same.
        const double target = angle > 0.0 ? angle : angle + kFullTurn;
        // Rounding can push the quotient slightly past 1 or -1, where acos would give NaN and
        // spoil every position.
        const double cosine = std::clamp((last.x * first.x + last.y * first.y) / (last_length * first_length), -1.0, 1.0);
        const double alpha = std::acos(cosine);
        // acos is never negative, so this changes only an angle of exactly 0, when both nodes lie
        // in the same direction: the wedge then counts as a full turn.
        const double a = alpha > 0.0 ? alpha : alpha + kFullTurn;
        const double beta = std::atan2(last.y, last.x);
        const double b = beta > 0.0 ? beta : beta + kFullTurn;
        // The direction half a wedge beyond the last edge ends up opposite the target angle. With
        // target 0, the first edge at 0 and the last at a quarter turn, that direction is 3/8 of a
        // turn; the result is 9/8 of a turn, which carries it to 12/8, the same as half a turn.
        angle = radial_detail::kPi - (a / 2.0 + b - target);
      }
    }
  }
  const double cosine = std::cos(angle);
  const double sine = std::sin(angle);
  for (const NodeId child : graph.node(container).children) {
    DlkNode& node = graph.node(child);
    const KVector centre = radial_detail::centre(node);
    // The centre is rotated rather than the corner, so boxes stay upright and keep their size.
    // Both coordinates come from the saved centre, so the new x does not leak into y.
    radial_detail::set_centre(node, {centre.x * cosine - centre.y * sine, centre.y * cosine + centre.x * sine});
  }
}

// Measures the children with their margins, moves them so that the drawing starts at the padding,
// then sizes the container.
void radial_calculate_graph_size(DlkGraph& graph, NodeId container, NodeId root) {
  namespace op = option_property;
  // The maximum starts at the smallest positive double, so it never ends
  // below it, as the size has always been measured.
  KVector low{1.7976931348623157e308, 1.7976931348623157e308};
  KVector high{5e-324, 5e-324};
  for (const NodeId child : graph.node(container).children) {
    const DlkNode& node = graph.node(child);
    const Spacing margins = node.properties.get(op::margins);
    low.x = radial_detail::min_keep(low.x, node.x - margins.left);
    low.y = radial_detail::min_keep(low.y, node.y - margins.top);
    high.x = radial_detail::max_keep(high.x, node.x + node.width + margins.right);
    high.y = radial_detail::max_keep(high.y, node.y + node.height + margins.bottom);
  }
  const Spacing padding = graph.node(container).properties.get_or_insert(op::padding_radial).value_or(Spacing{});
  // The offset is subtracted from each child below. With a lowest x of -30 and a left padding of
  // 12 it is -42, so that outermost edge lands at 12.
  KVector offset{low.x - padding.left, low.y - padding.top};
  KVector size{high.x - low.x + padding.left + padding.right, high.y - low.y + padding.top + padding.bottom};
  if (graph.node(container).properties.get(op::radial_center_on_root)) {
    const DlkNode& centre_node = graph.node(root);
    const Spacing margins = centre_node.properties.get(op::margins);
    auto centre_axis = [](double position, double extent, double before, double after, double& start,
                          double& length) {
      const double h = position + extent / 2.0 + (before + after) / 2.0 - start;
      const double l = length - h;
      if (l < length / 2.0) {
        start += h - l;
        length -= h - l;
      } else {
        length += h - l;
      }
    };
    centre_axis(centre_node.x, centre_node.width, margins.left, margins.right, offset.x, size.x);
    centre_axis(centre_node.y, centre_node.height, margins.top, margins.bottom, offset.y, size.y);
  }
  for (const NodeId child : graph.node(container).children) {
    DlkNode& node = graph.node(child);
    node.x -= offset.x;
    node.y -= offset.y;
  }
  // A fixed graph size only skips the resize; the children have been shifted regardless, and the
  // child area below is still recorded from the measured size.
  if (!graph.node(container).properties.get(op::node_size_fixed_graph_size)) {
    resize_node(graph, container, size.x, size.y, false, false);
  }
  PropertyMap& options = graph.node(container).properties;
  options.set(op::child_area_width, size.x - padding.left - padding.right);
  options.set(op::child_area_height, size.y - padding.top - padding.bottom);
}

// Replaces the sections of each edge it routes with a single straight one, clipped at the boxes of
// both end nodes.
void radial_route_edges(DlkGraph& graph, NodeId node) {
  // Depth first in edge order: each edge is routed, then the tree below its
  // target, as a recursion over the tree would.
  struct Frame {
    NodeId node;
    std::vector<EdgeId> edges;
    std::size_t next = 0;
  };
  // Nodes whose edges have been taken up, the start included. An edge to such a node is still
  // routed but not followed again, so cycles and shared targets cannot repeat work or loop
  // forever.
  std::unordered_set<std::uint32_t> entered{node.value};
  std::vector<Frame> stack;
  stack.push_back(Frame{node, graph.all_outgoing_edges(node)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.edges.size()) {
      stack.pop_back();
      continue;
    }
    const EdgeId edge_id = frame.edges[frame.next++];
    // Copied out because the push at the end of the loop may reallocate the stack and leave
    // `frame` dangling.
    const NodeId from_id = frame.node;
    const DlkEdge& edge = graph.edge(edge_id);
    if (edge.sources.empty() || edge.targets.empty()) continue;
    // A skipped edge is not followed either, so the nodes below it are routed only if another edge
    // leads there.
    if (std::holds_alternative<PortId>(edge.sources.front()) || graph.edge_crosses_hierarchy(edge_id)) continue;
    const NodeId to_id = graph.end_node(edge.targets.front());
    const DlkNode& from = graph.node(from_id);
    const DlkNode& to = graph.node(to_id);
    const KVector to_centre = radial_detail::centre(to);
    const KVector from_centre = radial_detail::centre(from);
    // Runs from centre to centre. With centres at (0, 0) and (100, 0) and clips of (10, 0) and
    // (20, 0), `outside` is (90, 0), the section starts at (10, 0) and ends at (80, 0).
    const KVector g{to_centre.x - from_centre.x, to_centre.y - from_centre.y};
    const KVector inside_from = radial_detail::clip_to_half_size(g, {from.width / 2.0, from.height / 2.0});
    const KVector outside{g.x - inside_from.x, g.y - inside_from.y};
    const KVector inside_to = radial_detail::clip_to_half_size(outside, {to.width / 2.0, to.height / 2.0});
    const KVector start{to_centre.x - outside.x, to_centre.y - outside.y};
    const KVector end{start.x + outside.x - inside_to.x, start.y + outside.y - inside_to.y};
    const EdgeSectionId section = graph.first_edge_section(edge_id, true);
    EdgeSectionList& sections = graph.edge(edge_id).sections;
    sections.clear();
    sections.push_back(section);
    DlkEdgeSection& record = graph.section(section);
    record.start_point = start;
    record.end_point = end;
    // Pushing at once puts the target's edges ahead of the remaining ones of this node, which
    // makes the walk depth first.
    if (entered.insert(to_id.value).second) stack.push_back(Frame{to_id, graph.all_outgoing_edges(to_id)});
  }
}

// Covers only the edges listed at the root itself. Angles are in radians from atan2, between -pi
// and pi.
void radial_outgoing_edge_angles(DlkGraph& graph, NodeId root) {
  for (const EdgeId edge_id : graph.node(root).outgoing_edges) {
    const DlkEdge& edge = graph.edge(edge_id);
    // An edge the routing left without a section has no angle.
    if (edge.sections.empty() || edge.sources.empty()) continue;
    const DlkEdgeSection& section = graph.section(edge.sections.front());
    const double angle =
        std::atan2(section.end_point.y - section.start_point.y, section.end_point.x - section.start_point.x);
    const EdgeEnd source = edge.sources.front();
    if (const auto* port = std::get_if<PortId>(&source)) {
      graph.port(*port).properties.set(option_property::radial_rotation_target_angle, angle);
    } else {
      // Edges that start at the node itself share one property, so the last of them in edge order
      // wins; a port keeps an angle of its own.
      graph.node(std::get<NodeId>(source)).properties.set(option_property::radial_rotation_target_angle, angle);
    }
  }
}

}  // namespace velmar::lyrix
