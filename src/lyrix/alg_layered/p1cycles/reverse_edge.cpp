/*
 * Turns one edge in place: its ends swap ports, the `reversed` flag flips, head and tail labels
 * trade places and the bend points change order. With `adapt_collectors`, an end on a collecting
 * port moves to a collector port of the opposite type on the same node. Port lists change on the
 * way, so callers copy or collect edges before they turn them.
 */
#include <algorithm>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

void reverse_edge(LGraph& graph, LEdgeId edge, bool adapt_collectors) {
  // Both ends are copied and checked first, so an edge that lacks one throws before anything
  // changes.
  const std::optional<LPortId> old_source = graph.edge(edge).source;
  const std::optional<LPortId> old_target = graph.edge(edge).target;
  if (!old_target) throw InternalError("edge without target");
  if (!old_source) throw InternalError("edge without source");
  LPortId new_source = *old_target;
  LPortId new_target = *old_source;
  if (adapt_collectors) {
    if (graph.port(*old_target).properties.get(ip::input_collect)) {
      const std::optional<LNodeId> owner = graph.port(*old_target).node;
      if (!owner) throw InternalError("port without node");
      new_source = lgraph_util::provide_collector_port(graph, *owner, PortType::OUTPUT, PortSide::EAST);
    }
    if (graph.port(*old_source).properties.get(ip::output_collect)) {
      const std::optional<LNodeId> owner = graph.port(*old_source).node;
      if (!owner) throw InternalError("port without node");
      new_target = lgraph_util::provide_collector_port(graph, *owner, PortType::INPUT, PortSide::WEST);
    }
  }
  // Detaching both ends first avoids a passing state in which a swapped edge has source and target
  // on the same port.
  graph.set_edge_source(edge, std::nullopt);
  graph.set_edge_target(edge, std::nullopt);
  graph.set_edge_source(edge, new_source);
  graph.set_edge_target(edge, new_target);

  LEdge& record = graph.edge(edge);
  // A toggle: turning an edge twice clears the flag again.
  record.properties.set(ip::reversed, !record.properties.get(ip::reversed));
  for (const LLabelId label : record.labels) {
    PropertyMap& map = graph.label(label).properties;
    // Unset and other placements stay as they are.
    const std::optional<EdgeLabelPlacement> placement = map.get_if_set(op::edge_labels_placement);
    if (placement == EdgeLabelPlacement::HEAD) {
      map.set(op::edge_labels_placement, EdgeLabelPlacement::TAIL);
    } else if (placement == EdgeLabelPlacement::TAIL) {
      map.set(op::edge_labels_placement, EdgeLabelPlacement::HEAD);
    }
  }
  std::reverse(graph.edge(edge).bend_points.points.begin(), graph.edge(edge).bend_points.points.end());
}

}  // namespace velmar::lyrix
