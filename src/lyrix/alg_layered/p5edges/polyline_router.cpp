/*
 * Routes layered edges as polylines, walking the layers from left to right with one running x
 * offset. Each layer is placed at the offset first, then edges inside the layer get a middle bend,
 * and then the ports of its nodes get bends on the layer's borders. The gap after a layer grows
 * with the largest height difference its edges must cross, so steep edges get more horizontal
 * room. Node heights are only read here, so they must be settled before routing starts.
 */
#include <cmath>
#include <set>
#include <utility>
#include <variant>

#include "velmar/lyrix/alg_layered/edge_routing.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// A NaN span compares false and leaves the current value as it is.
double larger_span(double current, double span) { return span > current ? span : current; }

// A node without a layer belongs to none, so the answer is false for it.
bool in_this_layer(const LGraph& graph, LNodeId node, LayerId layer) {
  const std::optional<LayerId> own = graph.node(node).layer;
  return own && *own == layer;
}

struct PolylineRun {
  LGraph& graph;
  // Distance from the layer border within which a port normally needs no bend.
  double zone;
  // Horizontal room per unit of height difference, at most 0.4.
  double factor;
  // Left border of the layer being routed. It moves on only once all nodes of the layer are done,
  // because the border bends are computed from it.
  double x_offset = 0.0;
  // Junction points made so far, by exact value (+0 and -0 alike).
  std::set<std::pair<double, double>> created;

  void process_ports(LNodeId id, double layer_width);
  bool corner_at_dummy(LNodeId id, PortSide side) const;
};

// Whether the node is a long-edge dummy whose edges on the side across
// from `side` keep their height (none of them bends there) while one on
// `side` changes it.
bool PolylineRun::corner_at_dummy(LNodeId id, PortSide side) const {
  if (graph.node(id).node_type != NodeType::LONG_EDGE) return false;
  const PortSide across = side == PortSide::EAST ? PortSide::WEST : PortSide::EAST;
  bool straight_across = false;
  bool bends_here = false;
  for (const LPortId port : graph.node(id).ports) {
    const PortSide own = graph.port(port).side;
    // Ports on the north and south sides have no say in whether the dummy is a corner.
    if (own != side && own != across) continue;
    const double y = graph.absolute_anchor(port).y;
    for (const LEdgeId edge : graph.port_connected_edges(port)) {
      const LEdge& e = graph.edge(edge);
      const LPortId other = e.source == port ? e.target.value() : e.source.value();
      // The same tolerance as in process_ports, so both agree on which edges bend: a difference of
      // exactly 1.0 still counts as straight.
      const bool changes = std::abs(graph.absolute_anchor(other).y - y) > 1.0;
      if (own == side && changes) bends_here = true;
      if (own == across) {
        if (changes) return false;
        straight_across = true;
      }
    }
  }
  // Both parts are needed: a dummy with no edge on the far side is not a corner.
  return bends_here && straight_across;
}

void PolylineRun::process_ports(LNodeId id, double layer_width) {
  const std::vector<LPortId> ports = graph.node(id).ports;
  for (const LPortId port : ports) {
    const KVector anchor = graph.absolute_anchor(port);
    const double y = anchor.y;
    double x = anchor.x;
    if (graph.node(id).node_type == NodeType::NORTH_SOUTH_PORT) {
      const std::optional<Origin>& origin = graph.port(port).origin;
      const LPortId* original = origin ? std::get_if<LPortId>(&*origin) : nullptr;
      if (original == nullptr) {
        throw InternalError(std::string("north/south port dummy port without LPort origin: ") +
                            (origin ? "an element that is not a layered port" : "none"));
      }
      // The dummy takes the x of the port it stands for but keeps its own height. Moving the node
      // changes its anchors, which is why the anchor is read again below.
      x = graph.absolute_anchor(*original).x;
      graph.node(id).position.x = x;
    }
    const PortSide side = graph.port(port).side;
    double border = 0.0;
    if (side == PortSide::EAST) {
      border = x_offset + layer_width;
    } else if (side == PortSide::WEST) {
      border = x_offset;
    } else {
      continue;
    }
    const bool corner = corner_at_dummy(id, side);
    // With a zone of 2 and a border at 100, a port at x 99 is normally skipped, while one at 97
    // gets a bend.
    if (std::abs(x - border) <= zone) {
      bool in_layer = false;
      if (graph.node(id).node_type == NodeType::LONG_EDGE) {
        for (const LEdgeId edge : graph.node_connected_edges(id)) {
          if (graph.is_in_layer_edge(edge)) {
            in_layer = true;
            break;
          }
        }
      }
      // A dummy at the border needs no bend of its own where the edge
      // bends on its other side too; where it runs straight there, the
      // dummy is the corner between a straight run and a slope, and without
      // a bend the slope would start at the run's far end, cutting across
      // every layer of the run.
      if (!in_layer && !corner) continue;
    }
    const LPort& record = graph.port(port);
    const std::size_t degree = record.incoming.size() + record.outgoing.size();
    for (const LEdgeId edge : graph.port_connected_edges(port)) {
      LEdge& e = graph.edge(edge);
      const bool leaves = e.source == port;
      const LPortId other = leaves ? e.target.value() : e.source.value();
      // Written as a negation so that a NaN difference skips the edge too.
      if (!(std::abs(graph.absolute_anchor(other).y - y) > 1.0)) continue;
      const KVector own = graph.absolute_anchor(port);
      // A bend here would coincide with the port itself, so it is left out unless the edge stays
      // in the layer or the dummy is a corner.
      if (!graph.is_in_layer_edge(edge) && own.x == border && own.y == y && !corner) continue;
      if (e.source && e.target && graph.port(*e.source).node == graph.port(*e.target).node) continue;
      const KVector bend{border, y};
      std::vector<KVector>& bends = graph.edge(edge).bend_points.points;
      // Bend points run from source to target, so a bend at the source goes first and one at the
      // target goes last. The middle bend of an in-layer edge is also put in front, before its
      // source is processed, so the order comes out right whichever end is visited first.
      if (leaves) {
        bends.insert(bends.begin(), bend);
      } else {
        bends.push_back(bend);
      }
      // Only a port with several edges makes a junction. NaN is kept out because it would break
      // the ordering of the set. A point is recorded once per run, on the first edge that creates
      // it.
      if (degree > 1 && !std::isnan(bend.x) && !std::isnan(bend.y)) {
        const std::pair<double, double> key{bend.x + 0.0, bend.y + 0.0};
        if (created.insert(key).second) {
          PropertyMap& properties = graph.edge(edge).properties;
          KVectorChain points = properties.get_if_set(op::junction_points).value_or(KVectorChain{});
          points.points.push_back(bend);
          properties.set(op::junction_points, std::move(points));
        }
      }
    }
  }
}

}  // namespace

// An empty layer also gives true, as no node speaks against it.
bool external_port_layer(const LGraph& graph, LayerId layer) {
  for (const LNodeId id : graph.layer(layer).nodes) {
    const LNode& node = graph.node(id);
    if (node.node_type != NodeType::EXTERNAL_PORT) return false;
    const PortSide side = node.properties.get(ip::external_port_side);
    if (side != PortSide::EAST && side != PortSide::WEST) return false;
  }
  return true;
}

// Largest height difference among the edges that leave a western port and end in the same layer.
// They bulge out to the left, so their room must come before the layer. The result is 0 if there
// are none.
double west_in_layer_edge_span(const LGraph& graph, LayerId layer) {
  double span = 0.0;
  for (const LNodeId node : graph.layer(layer).nodes) {
    for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
      if (!in_this_layer(graph, graph.edge_target_node(edge), layer)) continue;
      const LPortId source = graph.edge(edge).source.value();
      if (graph.port(source).side != PortSide::WEST) continue;
      const double distance = std::abs(graph.absolute_anchor(graph.edge(edge).target.value()).y -
                                       graph.absolute_anchor(source).y);
      span = larger_span(span, distance);
    }
  }
  return span;
}

LayoutStatus route_edges_polyline(LGraph& graph, LGraphId id) {
  const PropertyMap& map = graph.graph(id).properties;
  const double zone = map.get(op::layered_edge_routing_polyline_sloped_edge_zone_width);
  const double node_node = map.get(op::layered_spacing_node_node_between_layers);
  const double edge_edge = map.get(op::layered_spacing_edge_edge_between_layers);
  // A node spacing of 0 gives infinity, which the minimum below caps at 1. Only 0 divided by 0
  // gives NaN, which is treated as 1 too. Spacings of 10 and 20 give a factor of 0.4 * 0.5 = 0.2.
  double quotient = edge_edge / node_node;
  if (std::isnan(quotient)) quotient = 1.0;
  PolylineRun run{graph, zone, 0.4 * std::min(1.0, quotient)};
  const std::vector<LayerId> layers = graph.graph(id).layers;
  // No gap precedes the first layer, so the room for its western in-layer edges is put into the
  // starting offset.
  if (!layers.empty()) run.x_offset = run.factor * west_in_layer_edge_span(graph, layers.front());
  for (std::size_t index = 0; index < layers.size(); ++index) {
    const LayerId layer = layers[index];
    const bool external = external_port_layer(graph, layer);
    if (external && run.x_offset > 0.0) run.x_offset -= node_node;
    // Must come before the ports are processed, since they compare absolute x positions with the
    // layer's borders.
    place_nodes_horizontally(graph, layer, run.x_offset);
    const double width = graph.layer(layer).size.x;
    double layer_span = 0.0;
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId node : nodes) {
      double node_span = 0.0;
      // Outgoing edges only, so an edge is measured once, at its source.
      for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
        const LPortId source = graph.edge(edge).source.value();
        const LPortId target = graph.edge(edge).target.value();
        const double ys = graph.absolute_anchor(source).y;
        const double yt = graph.absolute_anchor(target).y;
        double span = std::abs(yt - ys);
        const LNodeId target_node = graph.port(target).node.value();
        if (in_this_layer(graph, target_node, layer) && target_node != node) {
          // With a factor of 0.2, ends at heights 10 and 60 give a room of 10 and a middle bend at
          // height 35, that far outside the border.
          const double room = run.factor * std::abs(ys - yt);
          const bool east = graph.port(source).side == PortSide::EAST;
          const double x = east ? run.x_offset + width + room : run.x_offset - room;
          std::vector<KVector>& bends = graph.edge(edge).bend_points.points;
          bends.insert(bends.begin(), KVector{x, (ys + yt) / 2.0});
          // This edge bulges to the left, where the room was already reserved before the layer, so
          // it must not widen the gap after it.
          if (graph.port(source).side == PortSide::WEST) span = 0.0;
        }
        node_span = larger_span(node_span, span);
      }
      switch (graph.node(node).node_type) {
        case NodeType::NORMAL:
        case NodeType::LONG_EDGE:
        case NodeType::NORTH_SOUTH_PORT:
        case NodeType::LABEL:
        case NodeType::BREAKING_POINT: run.process_ports(node, width); break;
        default: break;
      }
      layer_span = larger_span(layer_span, node_span);
    }
    double gap = 0.0;
    if (index + 1 < layers.size()) {
      // The gap serves the slopes leaving this layer and the western bulges of the next, so the
      // larger one counts. With a factor of 0.4, spans of 50 and 80 and a node spacing of 20, it
      // is 32 + 20 = 52.
      gap = run.factor * std::max(layer_span, west_in_layer_edge_span(graph, layers[index + 1]));
      if (!external) gap += node_node;
    } else {
      gap = run.factor * layer_span;
    }
    run.x_offset += gap + width;
  }
  graph.graph(id).size.x = run.x_offset;
  return {};
}

}  // namespace velmar::lyrix
