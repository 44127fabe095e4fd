/*
 * Scatters the children of a node over a drawing area and joins them with jittered edges. The area
 * is estimated from child sizes, edge count and spacing; children are placed first, because the
 * edge ends are then read from their final boxes. One seeded generator supplies every draw, so
 * adding, dropping or reordering a call shifts all later coordinates. The node itself is resized
 * last, to the drawing area plus padding.
 */
#include <cmath>
#include <vector>

#include "number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"

namespace velmar::lyrix {
namespace {

// A port's coordinates count from its node, so both are added; the result is in the same frame as
// the node's own coordinates.
DlkRectangle end_box(const DlkGraph& graph, EdgeEnd end) {
  if (const auto* node_id = std::get_if<NodeId>(&end)) {
    const DlkNode& node = graph.node(*node_id);
    return {node.x, node.y, node.width, node.height};
  }
  const DlkPort& port = graph.port(std::get<PortId>(end));
  const DlkNode& node = graph.node(port.parent);
  return {node.x + port.x, node.y + port.y, port.width, port.height};
}

KVector centre(const DlkRectangle& box) { return {box.x + box.width / 2.0, box.y + box.height / 2.0}; }

// The point clamped into the box.
KVector clamp_into(KVector point, const DlkRectangle& box) {
  const double right = box.x + box.width;
  const double bottom = box.y + box.height;
  if (point.x < box.x) point.x = box.x;
  if (point.x > right) point.x = right;
  if (point.y < box.y) point.y = box.y;
  if (point.y > bottom) point.y = bottom;
  return point;
}

// Points on the border do not count as inside, so a point that `clamp_into` pulled in from outside
// answers false.
bool strictly_inside(KVector point, const DlkRectangle& box) {
  return point.x > box.x && point.x < box.x + box.width && point.y > box.y && point.y < box.y + box.height;
}

}  // namespace

LayoutStatus random_provider_layout(DlkGraph& graph, NodeId node) {
  const std::vector<NodeId> children = graph.node(node).children;
  // A node without children keeps its size.
  if (children.empty()) return {};

  PropertyMap& options = graph.node(node).properties;
  const std::int32_t seed = options.get(option_property::random_seed_random);
  Lcg48Random random = Lcg48Random::for_layout_seed(seed);
  double aspect_ratio = detail::to_single(options.get(option_property::aspect_ratio_random));
  // A ratio that is not positive (or not a number) would give infinite or
  // undefined coordinates; the default takes its place.
  if (!(aspect_ratio > 0.0)) aspect_ratio = static_cast<double>(1.6f);
  const double spacing = detail::to_single(options.get(option_property::spacing_node_node_random));
  const Spacing padding = *options.get_or_insert(option_property::padding_random);

  // Starts at 1 so that spacing adds area even when there are no edges; the section reservation
  // further down takes that 1 off again.
  std::int32_t edge_count = 1;
  double nodes_area = 0.0;
  double max_width = 0.0;
  double max_height = 0.0;
  for (const NodeId child : children) {
    edge_count += static_cast<std::int32_t>(graph.all_outgoing_edges(child).size());
    const DlkNode& record = graph.node(child);
    nodes_area += record.width * record.height;
    max_width = order::max_keep(max_width, record.width);
    max_height = order::max_keep(max_height, record.height);
  }
  const auto child_count = static_cast<std::int32_t>(children.size());
  // Four children of 5 by 5, no edges and spacing 10 give 100 + 4 * (1 * 200) = 900, so the root
  // is 30; an aspect ratio of 1.5 then makes the area 45 wide and 20 high.
  const double draw_area = nodes_area + child_count * (edge_count * ((spacing + spacing) * spacing));
  const double root = std::sqrt(draw_area);
  // The largest child sets a lower limit, which keeps the free room multiplied by each draw below
  // from going negative.
  const double draw_width = order::max_keep(max_width, aspect_ratio * root);
  const double draw_height = order::max_keep(max_height, root / aspect_ratio);

  for (const NodeId child : children) {
    DlkNode& record = graph.node(child);
    // x is drawn before y in separate statements, which fixes the order of the two draws. Places
    // are drawn independently, so children may overlap.
    const double x = padding.left + random.next_double() * (draw_width - record.width);
    const double y = padding.top + random.next_double() * (draw_height - record.height);
    record.x = x;
    record.y = y;
  }

  const double bound_width = padding.left + padding.right + draw_width;
  const double bound_height = padding.top + padding.bottom + draw_height;
  // At most one new section per edge leaving a child: made in place rather
  // than moved along each time the arena grows.
  graph.reserve_more_sections(static_cast<std::size_t>(edge_count - 1));
  for (const NodeId child : children) {
    for (const EdgeId edge_id : graph.all_outgoing_edges(child)) {
      if (graph.edge_crosses_hierarchy(edge_id)) continue;
      const DlkEdge& edge = graph.edge(edge_id);
      if (edge.sources.empty() || edge.targets.empty()) continue;
      const DlkRectangle source = end_box(graph, edge.sources.front());
      const DlkRectangle target = end_box(graph, edge.targets.front());
      // An error here leaves the children already moved and the node not yet resized.
      if (edge.sections.size() > 1) return LayoutError("RandomLayoutProvider: edge with multiple sections");
      const EdgeSectionId section = edge.sections.empty() ? graph.create_edge_section(edge_id) : edge.sections.front();

      // The start is the point of the source box nearest to the target's centre: a source at (0,
      // 0) sized 20 by 10 and a target centre of (50, 5) give (20, 5). When the boxes overlap,
      // that point can fall inside the source and is pushed to its right border; the end goes to
      // the target's bottom border instead.
      KVector start = clamp_into(centre(target), source);
      if (strictly_inside(start, source)) start.x = source.x + source.width;
      KVector end = clamp_into(centre(source), target);
      if (strictly_inside(end, target)) end.y = target.y + target.height;

      const std::int32_t inner = random.next_int(5);
      // The loop makes inner + 1 bends, which cut the line into inner + 2 equal parts: with inner
      // 2 and x running from 0 to 80, the bends sit at 20, 40 and 60 before noise.
      const KVector step{(end.x - start.x) / (inner + 2), (end.y - start.y) / (inner + 2)};
      const double dx = end.x - start.x;
      const double dy = end.y - start.y;
      const double noise = static_cast<double>(0.2f) * std::sqrt(dx * dx + dy * dy);
      const double half = noise * 0.5;
      std::vector<KVector> bends;
      bends.reserve(static_cast<std::size_t>(inner) + 1);
      KVector point = start;
      for (std::int32_t i = 0; i <= inner; ++i) {
        point.x += step.x;
        point.y += step.y;
        // Subtracting half the noise centres the shift on the line: for a length of 50 the noise
        // is 10, and a draw of 0.75 moves the point by 7.5 - 5 = 2.5.
        double x = (static_cast<double>(random.next_float()) * noise + point.x) - half;
        double y = (static_cast<double>(random.next_float()) * noise + point.y) - half;
        // A bend pushed out of the padded area returns to one unit inside the border it crossed.
        if (x < 0.0) {
          x = 1.0;
        } else if (x > bound_width) {
          x = bound_width - 1.0;
        }
        if (y < 0.0) {
          y = 1.0;
        } else if (y > bound_height) {
          y = bound_height - 1.0;
        }
        bends.push_back({x, y});
      }
      DlkEdgeSection& record = graph.section(section);
      record.start_point = start;
      record.end_point = end;
      record.bend_points = std::move(bends);
    }
  }

  resize_node(graph, node, draw_width + padding.left + padding.right, draw_height + padding.top + padding.bottom,
              false, true);
  return {};
}

}  // namespace velmar::lyrix
