/*
 * Takes the edges at north and south ports off their node and puts them on dummy nodes beside it
 * in the same layer, then puts them back once the dummies have heights. The preprocessor creates
 * the dummies, attaches edges to their WEST and EAST ports and ties each dummy to its node through
 * the layout unit. The postprocessor turns each dummy's y into bend points, or into a port height
 * under SPLINES, and takes the dummy out of its layer. The two halves share the port and node
 * origins written by the first, so the postprocessor has to run after it, when positions are set.
 */
#include <algorithm>

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

constexpr const char* kNoPortOrigin = "north/south port dummy port without LPort origin: ";

// Follows a dummy's port back to the port it stands for. An origin that is absent and an origin of
// another kind both end in the error, so callers must check the result before using the value.
common::Result<LPortId, LayoutError> ns_origin_port(const LGraph& graph, LPortId port) {
  const std::optional<Origin>& origin = graph.port(port).origin;
  if (origin) {
    if (const LPortId* found = std::get_if<LPortId>(&*origin)) return *found;
  }
  return LayoutError(std::string(kNoPortOrigin) + optional_origin_text(origin));
}

void set_ns_port_dummy(LGraph& graph, LPortId port, LNodeId dummy) {
  graph.port(port).properties.set(ip::port_dummy, dummy);
}

// The new node belongs to no layer yet; the preprocessor inserts it at a chosen index later.
// FIXED_POS pins the ports that get added to it.
LNodeId new_ns_dummy(LGraph& graph, LGraphId id) {
  const LNodeId dummy = graph.add_node(id);
  graph.node(dummy).node_type = NodeType::NORTH_SOUTH_PORT;
  graph.node(dummy).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
  return dummy;
}

// The origin set here is the link the postprocessor uses to find the real port again, so every
// dummy port needs it before edges are moved over.
LPortId new_ns_dummy_port(LGraph& graph, LNodeId dummy, LPortId stands_for, PortSide side) {
  const LPortId port = graph.add_port();
  graph.port(port).origin = Origin(stands_for);
  graph.set_port_side(port, side);
  graph.set_port_node(port, dummy);
  return port;
}

// Below FIXED_SIDE a port has no binding side, so the preprocessor skips such nodes.
bool fixed_side_or_more(PortConstraints constraints) {
  return constraints == PortConstraints::FIXED_SIDE || constraints == PortConstraints::FIXED_ORDER ||
         constraints == PortConstraints::FIXED_RATIO || constraints == PortConstraints::FIXED_POS;
}

int side_rank(PortSide side) {
  switch (side) {
    case PortSide::UNDEFINED: return 0;
    case PortSide::NORTH: return 1;
    case PortSide::EAST: return 2;
    case PortSide::SOUTH: return 3;
    case PortSide::WEST: return 4;
  }
  return 0;
}

// Groups north and south ports by edge direction through temporary ids in three bands: from 0 for
// ports with no outgoing edges, from n for ports with both kinds, from 2n for outgoing only. With
// n = 4, a north port with only outgoing edges followed by one with only incoming gets ids 8 and
// 0, so the sort swaps them. Within a band the previous order decides. This overwrites the ports'
// id field.
void sort_fixed_side_ports(LGraph& graph, LNodeId node) {
  std::vector<LPortId>& ports = graph.node(node).ports;
  const auto n = static_cast<std::int32_t>(ports.size());
  std::int32_t in_side = 0;
  std::int32_t both = n;
  std::int32_t out_side = 2 * n;
  for (const LPortId port : ports) {
    LPort& record = graph.port(port);
    if (record.side == PortSide::NORTH || record.side == PortSide::SOUTH) {
      const bool has_in = !record.incoming.empty();
      const bool has_out = !record.outgoing.empty();
      if (has_in && has_out) {
        record.id = both++;
      } else if (has_out) {
        record.id = out_side++;
      } else {
        record.id = in_side++;
      }
    } else if (record.side == PortSide::EAST || record.side == PortSide::WEST) {
      // One shared id makes ports on the same east or west side compare as equal, so the
      // comparator expresses no preference among them.
      record.id = -1;
    }
  }
  std::vector<LPortId> sorted = ports;
  // North ascends by id while the other sides descend. South thus runs outgoing, both, incoming,
  // and the preprocessor's reversal of the south list turns that back into incoming first.
  java_sort(sorted, [&](LPortId a, LPortId b) {
    const LPort& pa = graph.port(a);
    const LPort& pb = graph.port(b);
    if (pa.side != pb.side) return side_rank(pa.side) < side_rank(pb.side) ? -1 : 1;
    if (pa.side == PortSide::NORTH) return pa.id < pb.id ? -1 : (pa.id > pb.id ? 1 : 0);
    return pa.id > pb.id ? -1 : (pa.id < pb.id ? 1 : 0);
  });
  graph.node(node).ports = std::move(sorted);
  // Reordering moves the stretch of the list that each side occupies, so the cached sides must not
  // be reused.
  graph.node(node).port_sides_cached = false;
}

// Ports without incoming edges come first, in reverse, then those with incoming edges in their
// given order. For a (out), b (in), c (out) the result is c, a, b. Later insertion puts earlier
// entries nearer the node, so among outgoing ports the last one gets the closest dummy.
std::vector<LPortId> arrange_ports_for_model_order(const LGraph& graph, const std::vector<LPortId>& ports) {
  std::vector<LPortId> arranged;
  for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
    if (graph.port(*it).incoming.empty()) arranged.push_back(*it);
  }
  for (const LPortId port : ports) {
    if (!graph.port(port).incoming.empty()) arranged.push_back(port);
  }
  return arranged;
}

// Builds one dummy for an incoming port, an outgoing port, or the same port passed twice. In the
// last case the dummy gets a WEST and an EAST port with equal origins, which the postprocessor
// reads as a sign to add junction points. At least one argument must be set, since later code
// reads the dummy's first port.
LNodeId create_port_dummy(LGraph& graph, LGraphId id, std::optional<LPortId> in_port, std::optional<LPortId> out_port,
                          std::vector<LNodeId>& dummies) {
  const LNodeId dummy = new_ns_dummy(graph, id);
  std::int32_t made = 0;
  // The original port's incoming (outgoing) edges move to a WEST (EAST)
  // port of the dummy.
  const auto take_over = [&](std::optional<LPortId> original, bool incoming) {
    if (!original) return;
    graph.node(dummy).origin = Origin(*graph.port(*original).node);
    const LPortId port = new_ns_dummy_port(graph, dummy, *original, incoming ? PortSide::WEST : PortSide::EAST);
    const LPortEdgeList& list = incoming ? graph.port(*original).incoming : graph.port(*original).outgoing;
    // The ids are copied first because moving an edge to another port changes the list being read.
    const std::vector<LEdgeId> edges(list.begin(), list.end());
    for (const LEdgeId edge : edges) {
      if (incoming) {
        graph.set_edge_target(edge, port);
      } else {
        graph.set_edge_source(edge, port);
      }
    }
    set_ns_port_dummy(graph, *original, dummy);
    ++made;
  };
  take_over(in_port, true);
  take_over(out_port, false);
  // The hint equals the number of ports made: 1 for a port with edges in one direction, 2 for one
  // with both.
  graph.node(dummy).properties.set(ip::crossing_hint, made);
  dummies.push_back(dummy);
  return dummy;
}

// Handles self-loops first and the remaining edges afterwards. Loops are collected before any is
// moved, as moving them would alter the outgoing lists under iteration. A loop from south to north
// is not collected: the earlier north call has already moved its target to a dummy, so it is
// treated as an ordinary edge.
void create_north_south_dummies(LGraph& graph, LGraphId id, LNodeId node, const std::vector<LPortId>& ports,
                                std::vector<LNodeId>& dummies, std::vector<LNodeId>* opposite,
                                std::vector<LNodeId>& associates) {
  std::vector<LEdgeId> north_south_loops;
  std::vector<LEdgeId> same_side_loops;
  for (const LPortId port : ports) {
    for (const LEdgeId edge : graph.port(port).outgoing) {
      const auto target = graph.edge(edge).target;
      if (!target || graph.port(*target).node != node) continue;
      const PortSide source_side = graph.port(port).side;
      const PortSide target_side = graph.port(*target).side;
      if (target_side == source_side) {
        same_side_loops.push_back(edge);
      } else if (source_side == PortSide::NORTH && target_side == PortSide::SOUTH) {
        north_south_loops.push_back(edge);
      }
    }
  }
  // A loop from north to south gets two dummies, one on each side of the node, and the edge then
  // joins their EAST ports. The north dummy goes to the front of its list and the south one into
  // the opposite list before that side's own dummies, which places both close to the node.
  for (const LEdgeId edge : north_south_loops) {
    const LPortId source = *graph.edge(edge).source;
    const LPortId target = *graph.edge(edge).target;
    const LNodeId a = new_ns_dummy(graph, id);
    graph.node(a).origin = Origin(node);
    const LPortId a_port = new_ns_dummy_port(graph, a, source, PortSide::EAST);
    set_ns_port_dummy(graph, source, a);
    const LNodeId b = new_ns_dummy(graph, id);
    graph.node(b).origin = Origin(node);
    const LPortId b_port = new_ns_dummy_port(graph, b, target, PortSide::EAST);
    set_ns_port_dummy(graph, target, b);
    graph.set_edge_source(edge, a_port);
    graph.set_edge_target(edge, b_port);
    dummies.insert(dummies.begin(), a);
    // The south call passes null here, which is fine because its source ports are not on the NORTH
    // side and so yield no such loops.
    if (opposite != nullptr) opposite->push_back(b);
    graph.node(a).properties.set(ip::crossing_hint, 1);
    graph.node(b).properties.set(ip::crossing_hint, 1);
  }
  // A loop that stays on one side needs a single dummy whose origin is the edge itself. The edge
  // is detached at both ends, so the dummy's ports are the record of its ends: WEST for the
  // target, EAST for the source. Swapping them would reverse the loop on restoring.
  for (const LEdgeId edge : same_side_loops) {
    const LPortId source = *graph.edge(edge).source;
    const LPortId target = *graph.edge(edge).target;
    const LNodeId d = new_ns_dummy(graph, id);
    graph.node(d).origin = Origin(edge);
    new_ns_dummy_port(graph, d, target, PortSide::WEST);
    new_ns_dummy_port(graph, d, source, PortSide::EAST);
    set_ns_port_dummy(graph, source, d);
    set_ns_port_dummy(graph, target, d);
    graph.set_edge_source(edge, std::nullopt);
    graph.set_edge_target(edge, std::nullopt);
    dummies.push_back(d);
    graph.node(d).properties.set(ip::crossing_hint, 2);
  }
  // Sorting by direction happens after the loops are detached, so a port that had nothing but such
  // loops falls into no group and gets no further dummy. These later dummies are also the ones
  // reported as associates; loop dummies are not.
  std::vector<LPortId> in_ports;
  std::vector<LPortId> out_ports;
  std::vector<LPortId> in_out_ports;
  for (const LPortId port : ports) {
    const bool has_in = !graph.port(port).incoming.empty();
    const bool has_out = !graph.port(port).outgoing.empty();
    if (has_in && has_out) {
      in_out_ports.push_back(port);
    } else if (has_in) {
      in_ports.push_back(port);
    } else if (has_out) {
      out_ports.push_back(port);
    }
  }
  for (const LPortId port : in_ports) associates.push_back(create_port_dummy(graph, id, port, std::nullopt, dummies));
  for (const LPortId port : out_ports) associates.push_back(create_port_dummy(graph, id, std::nullopt, port, dummies));
  for (const LPortId port : in_out_ports) associates.push_back(create_port_dummy(graph, id, port, port, dummies));
}

// The x is absolute, the sum of node position, port position and anchor offset: 100, 20 and 2 give
// 122. The y comes from the caller, normally the dummy's height.
KVector ns_anchor_point(const LGraph& graph, LPortId port, double y) {
  const LPort& record = graph.port(port);
  return {graph.node(*record.node).position.x + record.position.x + record.anchor.x, y};
}

bool equal_origins(const std::optional<Origin>& a, const std::optional<Origin>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

namespace north_south_port_preprocessor {

LayoutStatus process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (const LayerId layer : layers) {
    // A snapshot, because dummies are inserted into the live layer during the loop. The pointer
    // tracks where the current node sits in that live layer. For A, B where A gets two north
    // dummies and one south, it goes from 0 to 2 (A), to 3 (the south dummy), then to 4 (B).
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    std::int32_t pointer = -1;
    for (const LNodeId node : nodes) {
      ++pointer;
      if (graph.node(node).node_type != NodeType::NORMAL) continue;
      const PortConstraints constraints = graph.node(node).properties.get(op::port_constraints);
      if (!fixed_side_or_more(constraints)) continue;
      const OrderingStrategy strategy =
          graph.graph(graph.graph_of_node(node)).properties.get(op::layered_consider_model_order_strategy);
      if (strategy == OrderingStrategy::NONE && constraints == PortConstraints::FIXED_SIDE) {
        sort_fixed_side_ports(graph, node);
      }
      graph.node(node).properties.set(ip::in_layer_layout_unit, node);
      std::vector<LNodeId> north_dummies;
      std::vector<LNodeId> south_dummies;
      std::vector<LNodeId> associates;
      // The dummy joins the node's layout unit and, unless its port may
      // switch sides, stays before (a north dummy) or after it.
      const auto join_unit = [&](LNodeId dummy, bool before) -> LayoutStatus {
        graph.node(dummy).properties.set(ip::in_layer_layout_unit, node);
        auto origin = ns_origin_port(graph, graph.node(dummy).ports.front());
        if (!origin) return std::move(origin).error();
        if (!graph.port(origin.value()).properties.get(op::layered_allow_non_flow_ports_to_switch_sides)) {
          const LNodeId first = before ? dummy : node;
          PropertyMap& properties = graph.node(first).properties;
          // The existing list is extended, not replaced, since a node collects one successor for
          // each of its constrained south dummies.
          std::vector<LNodeId> successors = properties.get_or_insert(ip::in_layer_successor_constraint);
          successors.push_back(before ? node : dummy);
          properties.set(ip::in_layer_successor_constraint, std::move(successors));
        }
        return {};
      };

      std::vector<LPortId> north = graph.north_ports(graph.node(node).ports);
      if (strategy != OrderingStrategy::NONE) north = arrange_ports_for_model_order(graph, north);
      create_north_south_dummies(graph, id, node, north, north_dummies, &south_dummies, associates);
      // The index stays fixed while each north dummy pushes the earlier ones towards the node. The
      // first in the list therefore ends up directly before the node, matching the south side,
      // where the first ends up directly after it.
      const std::int32_t insert_at = pointer;
      for (const LNodeId dummy : north_dummies) {
        graph.set_node_layer_at(dummy, layer, static_cast<std::size_t>(insert_at));
        ++pointer;
        if (LayoutStatus joined = join_unit(dummy, true); !joined) return joined;
      }

      std::vector<LPortId> south = graph.south_ports(graph.node(node).ports);
      // The reversal has to come before the model order step, which treats the order it receives
      // as the starting one.
      std::reverse(south.begin(), south.end());
      if (strategy != OrderingStrategy::NONE) south = arrange_ports_for_model_order(graph, south);
      create_north_south_dummies(graph, id, node, south, south_dummies, nullptr, associates);
      for (const LNodeId dummy : south_dummies) {
        ++pointer;
        graph.set_node_layer_at(dummy, layer, static_cast<std::size_t>(pointer));
        if (LayoutStatus joined = join_unit(dummy, false); !joined) return joined;
      }
      if (!associates.empty()) graph.node(node).properties.set(ip::barycenter_associates, std::move(associates));
    }
  }
  return {};
}

}  // namespace north_south_port_preprocessor

namespace north_south_port_postprocessor {

LayoutStatus process(LGraph& graph, LGraphId id) {
  const bool splines = graph.graph(id).properties.get(op::edge_routing_layered) == EdgeRouting::SPLINES;
  for (const LayerId layer : graph.graph(id).layers) {
    // Copied because each dummy leaves the layer at the end of its turn.
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId dummy : nodes) {
      if (graph.node(dummy).node_type != NodeType::NORTH_SOUTH_PORT) continue;
      const double y = graph.node(dummy).position.y;
      const std::vector<LPortId> ports = graph.node(dummy).ports;
      const std::optional<Origin>& own_origin = graph.node(dummy).origin;
      const bool same_side_loop = own_origin && std::holds_alternative<LEdgeId>(*own_origin);
      if (same_side_loop) {
        // Its ports carry no edges: the loop gets its source and target
        // back from the ports' origins. Under SPLINES it gets no bend
        // points, and the spline router routes it.
        const LEdgeId loop = std::get<LEdgeId>(*own_origin);
        std::optional<LPortId> west;
        std::optional<LPortId> east;
        for (const LPortId port : ports) {
          if (!west && graph.port(port).side == PortSide::WEST) west = port;
          if (!east && graph.port(port).side == PortSide::EAST) east = port;
        }
        if (!west) return LayoutError("north/south self-loop dummy without western port");
        if (!east) return LayoutError("north/south self-loop dummy without eastern port");
        auto target = ns_origin_port(graph, *west);
        if (!target) return std::move(target).error();
        auto source = ns_origin_port(graph, *east);
        if (!source) return std::move(source).error();
        graph.set_edge_source(loop, source.value());
        graph.set_edge_target(loop, target.value());
        if (!splines) {
          graph.edge(loop).bend_points.points.push_back(ns_anchor_point(graph, source.value(), y));
          graph.edge(loop).bend_points.points.push_back(ns_anchor_point(graph, target.value(), y));
        }
      } else {
        // True when the dummy has at least two ports and they all share one origin, meaning a
        // single real port has edges both ways. Those edges meet at the bend, so each also gets a
        // junction point there.
        bool in_out = !splines && ports.size() >= 2;
        for (std::size_t i = 1; in_out && i < ports.size(); ++i) {
          in_out = equal_origins(graph.port(ports[i - 1]).origin, graph.port(ports[i]).origin);
        }
        const auto add_junction = [&](LEdgeId edge, KVector point) {
          KVectorChain chain = graph.edge(edge).properties.get_or_insert(op::junction_points).value_or(KVectorChain{});
          chain.points.push_back(point);
          graph.edge(edge).properties.set(op::junction_points, std::move(chain));
        };
        // The incoming (outgoing) edges of the dummy's port go back to the
        // original port: under SPLINES the port keeps the dummy's height,
        // else each edge bends above or below the port at that height.
        const auto restore = [&](LPortId port, bool incoming) -> LayoutStatus {
          const LPortEdgeList& list = incoming ? graph.port(port).incoming : graph.port(port).outgoing;
          // An empty list returns before the origin is looked up, so a port without edges cannot
          // cause an error here.
          if (list.empty()) return {};
          const std::vector<LEdgeId> edges(list.begin(), list.end());
          auto origin = ns_origin_port(graph, port);
          if (!origin) return std::move(origin).error();
          if (splines) graph.port(origin.value()).properties.set(ip::splines_ns_port_y, y);
          const KVector bend = splines ? KVector{} : ns_anchor_point(graph, origin.value(), y);
          for (const LEdgeId edge : edges) {
            if (incoming) {
              graph.set_edge_target(edge, origin.value());
            } else {
              graph.set_edge_source(edge, origin.value());
            }
            if (splines) continue;
            auto& points = graph.edge(edge).bend_points.points;
            // Bend points run from source to target, so the bend near the target goes last and the
            // one near the source first. A loop from north to south visits two dummies and gets
            // the north bend before the south one, whichever dummy is handled first.
            points.insert(incoming ? points.end() : points.begin(), bend);
            if (in_out) add_junction(edge, bend);
          }
          return {};
        };
        for (const LPortId port : ports) {
          if (LayoutStatus restored = restore(port, true); !restored) return restored;
          if (LayoutStatus restored = restore(port, false); !restored) return restored;
        }
      }
      graph.set_node_layer(dummy, std::nullopt);
    }
  }
  return {};
}

}  // namespace north_south_port_postprocessor

}  // namespace velmar::lyrix
