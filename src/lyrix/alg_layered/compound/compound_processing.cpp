/*
 * Prepares edges that cross nesting levels for layout and rebuilds them afterwards. The first pass
 * cuts the edges, hands their labels to segments, ties each border port to its dummy, and stores
 * the edge-to-segments map as a property of the root graph. The second pass reads that map, so it
 * needs the same root and must run after layout, while the segments are still attached to their
 * ports. Original edges stay in the store without ends in between, and get their ends back last.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "compound/compound.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::compound {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// DOWN with EAST gives true and DOWN with NORTH gives false. A direction other than the four named
// here gives false for every side.
bool across_flow(Direction direction, PortSide side) {
  const bool horizontal = direction == Direction::LEFT || direction == Direction::RIGHT;
  const bool vertical = direction == Direction::DOWN || direction == Direction::UP;
  return (horizontal && (side == PortSide::NORTH || side == PortSide::SOUTH)) ||
         (vertical && (side == PortSide::EAST || side == PortSide::WEST));
}

// The flag set is read as a copy, extended and written back; flags the graph already has survive
// because the copy starts from them.
void add_flags(LGraph& graph, LGraphId id, std::initializer_list<GraphProperties> added) {
  PropertyMap& map = graph.graph(id).properties;
  EnumSet<GraphProperties> flags = map.get_or_insert(ip::graph_properties);
  for (const GraphProperties flag : added) flags.insert(flag);
  map.set(ip::graph_properties, flags);
}

LNodeId node_of_port(const LGraph& graph, std::optional<LPortId> port) {
  if (!port) throw InternalError("segment edge without end port");
  const auto node = graph.port(*port).node;
  if (!node) throw InternalError("segment edge port without node");
  return *node;
}

// The segment that receives a label of the original edge.
const CrossHierarchyEdge& label_segment(const std::vector<CrossHierarchyEdge>& segments,
                                        std::optional<EdgeLabelPlacement> placement) {
  // Expects a non-empty list already in sorted_segments order; a label without a placement counts
  // as CENTER.
  const EdgeLabelPlacement where = placement.value_or(EdgeLabelPlacement::CENTER);
  if (where == EdgeLabelPlacement::HEAD) return segments.back();
  if (where == EdgeLabelPlacement::CENTER) {
    // The segment just before the first INPUT one is the last on the way up, so it lies at the top
    // of the route. For OUTPUT, OUTPUT, INPUT the loop stops at index 2 and returns segment 1. If
    // the first segment is already INPUT, that one is taken.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (segments[i].port_type == PortType::INPUT) return segments[i == 0 ? 0 : i - 1];
    }
    // Without an INPUT segment the edge only climbs, and the last segment is the shallowest.
    return segments.back();
  }
  return segments.front();
}

// Takes the edge out of every place in its ports' lists and clears its ends.
void detach(LGraph& graph, LEdgeId edge) {
  graph.set_edge_source(edge, std::nullopt);
  graph.set_edge_target(edge, std::nullopt);
}

// A piece's points from its start to its end as a chain of cubic curves:
// its own when they are one (a spline route), else each straight run of
// the line as a curve of its own.
std::vector<KVector> curve_chain(KVector from, const std::vector<KVector>& bends, KVector to) {
  std::vector<KVector> line{from};
  line.insert(line.end(), bends.begin(), bends.end());
  line.push_back(to);
  // A chain of k curves has 3k + 1 points. Two bends give 4 points, which pass as one curve. One
  // bend gives 3 points, so each of the two runs becomes a curve and the result has 7.
  if ((line.size() - 1) % 3 == 0) return line;
  std::vector<KVector> chain{line.front()};
  // Both control points sit on the ends of the run, which keeps the curve straight.
  for (std::size_t i = 1; i < line.size(); ++i) chain.insert(chain.end(), {line[i - 1], line[i], line[i]});
  return chain;
}

// Adds up the node position, the port position within the node, the anchor within the port, and
// the shift into the wanted frame.
KVector port_point(const LGraph& graph, LPortId port, KVector shift) {
  const LPort& record = graph.port(port);
  if (!record.node) throw InternalError("segment edge port without node");
  const KVector at = graph.node(*record.node).position;
  return {record.position.x + at.x + record.anchor.x + shift.x, record.position.y + at.y + record.anchor.y + shift.y};
}

}  // namespace

LayoutStatus preprocess(LGraph& graph, LGraphId root) {
  CompoundPreprocessContext context(graph);
  transform_hierarchy_edges(context, graph, root, std::nullopt);

  for (const auto& [edge, segments] : context.cross_hierarchy_map.entries) {
    if (!graph.edge(edge).labels.empty()) {
      const std::vector<CrossHierarchyEdge> sorted = sorted_segments(context.depths, segments, root);
      // The list is copied because the labels are handed over one by one and the edge's own list
      // is cleared only after the loop.
      const std::vector<LLabelId> labels = graph.edge(edge).labels;
      for (const LLabelId label : labels) {
        const CrossHierarchyEdge& chosen =
            label_segment(sorted, graph.label(label).properties.get_if_set(op::edge_labels_placement));
        graph.edge(chosen.edge).labels.push_back(label);
        const LNodeId source = node_of_port(graph, graph.edge(chosen.edge).source);
        // Both flags are set whatever the placement, on the graph that holds the segment's source
        // node.
        add_flags(graph, graph.graph_of_node(source), {GraphProperties::CENTER_LABELS, GraphProperties::END_LABELS});
        // A segment can serve several original edges, so each label remembers its own; postprocess
        // uses this to return it to the right one.
        graph.label(label).properties.set(ip::original_label_edge, edge);
      }
      graph.edge(edge).labels.clear();
    }
    // The edge loses its ends only after its labels have moved, and layout then sees just the
    // segments.
    detach(graph, edge);
  }

  for (const auto& [port, dummy] : context.port_dummies) {
    // This origin is what actual_source and actual_target follow from a dummy back to the real
    // port.
    graph.node(dummy).origin = Origin(port);
    graph.port(port).properties.set(ip::port_dummy, dummy);
    graph.port(port).properties.set(ip::inside_connections, true);
    // The side chosen for the dummy inside is copied to the port outside, so both ends of the
    // crossing agree; FIXED_SIDE below then holds the port to it.
    graph.set_port_side(port, graph.node(dummy).properties.get(ip::external_port_side));
    const auto owner = graph.port(port).node;
    if (!owner) throw InternalError("compound node port without node");
    graph.node(*owner).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
    const LGraphId holder = graph.graph_of_node(*owner);
    add_flags(graph, holder, {GraphProperties::NON_FREE_PORTS});
    // A side across the flow of the holding graph (EAST or WEST in a DOWN
    // layout) needs the north/south port steps there, as an imported port
    // on such a side does.
    if (across_flow(lgraph_util::effective_direction(graph, holder), graph.port(port).side)) {
      add_flags(graph, holder, {GraphProperties::NORTH_SOUTH_PORTS});
    }
  }

  // The map is moved out of the context, so this has to stay the last use of it.
  graph.graph(root).properties.set(ip::cross_hierarchy_map, std::move(context.cross_hierarchy_map));
  return {};
}

LayoutStatus postprocess(LGraph& graph, LGraphId root) {
  const bool add_unnecessary = graph.graph(root).properties.get(op::layered_unnecessary_bendpoints);
  // Spline pieces are control points of cubic curves: they are joined as
  // one chain of curves, a straight curve between two pieces that do not
  // meet.
  const bool splines = graph.graph(root).properties.get(op::edge_routing_layered) == EdgeRouting::SPLINES;
  const CrossHierarchyMap map = graph.graph(root).properties.get(ip::cross_hierarchy_map);
  const HierarchyDepths depths(graph);
  std::vector<LEdgeId> removed;

  for (const auto& [edge, stored] : map.entries) {
    if (stored.empty()) throw InternalError("cross-hierarchy edge without segments");
    // Once sorted, the first segment starts at the real source and the last one ends at the real
    // target.
    const std::vector<CrossHierarchyEdge> segments = sorted_segments(depths, stored, root);
    const LPortId source = actual_source(graph, segments.front());
    const LPortId target = actual_target(graph, segments.back());
    const LNodeId target_node = node_of_port(graph, target);
    // Called only for its check that the source port has a node; the result is not needed.
    node_of_port(graph, source);
    const LGraphId reference = reference_graph(graph, source, target);

    // Stays empty unless some segment has junction points. In that case the edge's old points are
    // dropped and collected anew below; otherwise the property is removed from the edge.
    std::optional<KVectorChain> junctions;
    for (const CrossHierarchyEdge& segment : segments) {
      const auto held = graph.edge(segment.edge).properties.get_or_insert(op::junction_points);
      if (held && !held->points.empty()) {
        junctions = graph.edge(edge).properties.get_or_insert(op::junction_points).value_or(KVectorChain{});
        junctions->points.clear();
        break;
      }
    }
    if (!junctions) graph.edge(edge).properties.remove(op::junction_points);

    graph.edge(edge).bend_points.points.clear();
    std::optional<KVector> last;
    std::vector<KVector> chain;
    for (const CrossHierarchyEdge& segment : segments) {
      const LEdgeId piece = segment.edge;
      // Frames differ only by a translation, so converting the zero vector yields one shift that
      // fits every point of the piece.
      const KVector shift = change_coord_system(graph, KVector{}, segment.graph, reference);
      // Works on a copy: a piece shared by several original edges must keep its own coordinates
      // for the next one.
      std::vector<KVector> points = graph.edge(piece).bend_points.points;
      for (KVector& point : points) {
        point.x += shift.x;
        point.y += shift.y;
      }
      if (!graph.edge(piece).source || !graph.edge(piece).target) throw InternalError("segment edge without end port");
      const KVector from = port_point(graph, *graph.edge(piece).source, shift);
      const KVector to = port_point(graph, *graph.edge(piece).target, shift);
      if (splines) {
        const std::vector<KVector> own = curve_chain(from, points, to);
        if (!chain.empty()) {
          const KVector end = chain.back();
          // The filler curve runs from the old end to the new start, so the chain's last point
          // equals the first point of the next piece.
          if (std::fabs(end.x - from.x) > 1e-5 || std::fabs(end.y - from.y) > 1e-5) chain.insert(chain.end(), {end, from, from});
        }
        // The first point of a later piece repeats the chain's end and is skipped, which keeps the
        // count at 3k + 1.
        chain.insert(chain.end(), chain.empty() ? own.begin() : own.begin() + 1, own.end());
      } else if (last) {
        // Looks at the line from the last point before the joint to the first one after it. From
        // (10, 50) to (10, 90) the line is straight and the joint is left out; from (10, 50) to
        // (30, 90) both distances differ and it becomes a bend. With add_unnecessary, one
        // differing distance is enough.
        const KVector next = points.empty() ? to : points.front();
        const double dx = std::fabs(last->x - next.x);
        const double dy = std::fabs(last->y - next.y);
        const bool add = add_unnecessary ? (dx > 1e-5 || dy > 1e-5) : (dx > 1e-5 && dy > 1e-5);
        if (add) graph.edge(edge).bend_points.points.push_back(from);
      }
      if (!splines) {
        for (const KVector& point : points) graph.edge(edge).bend_points.points.push_back(point);
      }
      // A piece without bends contributes its start, so the next joint is still judged against a
      // real point of the route.
      last = points.empty() ? from : points.back();

      if (junctions) {
        const auto held = graph.edge(piece).properties.get_or_insert(op::junction_points);
        if (held) {
          for (KVector point : held->points) {
            point.x += shift.x;
            point.y += shift.y;
            junctions->points.push_back(point);
          }
        }
      }
      if (actual_target(graph, segment) == target) {
        // Stores the shift from the frame of the graph holding the target node to the reference
        // frame in which the bends are expressed.
        graph.edge(edge).properties.set(
            ip::target_offset, change_coord_system(graph, KVector{}, graph.graph_of_node(target_node), reference));
      }
      const std::vector<LLabelId> labels = graph.edge(piece).labels;
      std::vector<LLabelId> stayed;
      const LGraphId label_graph = graph.graph_of_node(node_of_port(graph, graph.edge(piece).source));
      for (const LLabelId label : labels) {
        // Labels of other original edges sharing this piece stay on it until their own edge is
        // joined.
        if (graph.label(label).properties.get_if_set(ip::original_label_edge) == edge) {
          graph.label(label).position = change_coord_system(graph, graph.label(label).position, label_graph, reference);
          graph.edge(edge).labels.push_back(label);
        } else {
          stayed.push_back(label);
        }
      }
      graph.edge(piece).labels = std::move(stayed);
      removed.push_back(piece);
    }
    // The outer two points are the edge's end ports and do not belong among the bends.
    if (splines && chain.size() > 2) graph.edge(edge).bend_points.points.assign(chain.begin() + 1, chain.end() - 1);
    if (junctions) graph.edge(edge).properties.set(op::junction_points, std::move(*junctions));
    graph.set_edge_source(edge, source);
    graph.set_edge_target(edge, target);
  }

  // A shared piece is listed once per original edge. Detaching waits until all edges are joined,
  // because each join still reads the ends of its pieces, and the set makes it happen once per
  // piece.
  std::unordered_set<std::uint32_t> handled;
  for (const LEdgeId piece : removed) {
    if (!handled.insert(piece.value).second) continue;
    detach(graph, piece);
  }
  return {};
}

}  // namespace velmar::lyrix::compound
