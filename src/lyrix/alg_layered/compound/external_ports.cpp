/*
 * Splits an edge that crosses the border of a compound node: the part inside becomes a segment
 * between the inner port and a dummy node that stands for the crossing point.
 * introduce_outside_segment does this for one edge at one nesting level; it joins the edge to an
 * earlier record, reuses a known dummy, or makes a new dummy together with a new port on the
 * parent. The context carries the shared state: a table that gives a port at most one dummy, and a
 * map that collects the segments of an original edge. The original edge keeps its own ends here,
 * and the caller still has to list the dummies of the returned records in the graph.
 */
#include <cmath>

#include "compound/compound.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::compound {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// UNDEFINED counts like FREE: neither ties a port to a side, so callers may leave the side open.
bool fixes_side(PortConstraints constraints) {
  return constraints != PortConstraints::UNDEFINED && constraints != PortConstraints::FREE;
}

void add_graph_flag(LGraph& graph, LGraphId id, GraphProperties flag) {
  PropertyMap& map = graph.graph(id).properties;
  // An absent set is created empty first; the flag is added to a copy and stored back, so flags
  // set earlier stay.
  EnumSet<GraphProperties> flags = map.get_or_insert(ip::graph_properties);
  flags.insert(flag);
  map.set(ip::graph_properties, flags);
}

// The larger thickness; a value that is not a number loses.
double larger_thickness(double a, double b) {
  // Comparisons with NaN are false, so std::max alone would pass a NaN in its first argument
  // through. With two NaN values the result is still NaN.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The compound node's size as the node size of a FIXED_RATIO dummy, so its
// position becomes a ratio; other constraints need none.
std::optional<KVector> ratio_node_size(const LGraph& graph, LNodeId parent, PortConstraints constraints) {
  if (constraints != PortConstraints::FIXED_RATIO) return std::nullopt;
  return graph.node(parent).size;
}

// The dummy made with a copy of the port's own options as holder (the
// dummy's creation adds a port to the store, so no reference into the
// port arena may be held across it); the holder's changes are written back.
LNodeId dummy_with_port_holder(LGraph& graph, LPortId port, PortConstraints constraints, PortSide side,
                               std::int32_t net_flow, std::optional<KVector> node_size, std::optional<KVector> position,
                               Direction direction, LGraphId in_graph) {
  PropertyMap holder = graph.port(port).properties;
  const KVector size = graph.port(port).size;
  const LNodeId dummy = lgraph_util::create_external_port_dummy(graph, holder, constraints, side, net_flow, node_size,
                                                                position, size, direction, in_graph);
  // Replaces the port's whole map, so an option written to the port itself while the dummy was
  // being made would be lost here.
  graph.port(port).properties = std::move(holder);
  return dummy;
}

// Tells whether an edge at one of the parent's ports runs into the parent. The far end decides:
// its node must sit directly in a graph whose parent node is the parent.
bool inside_edge(const LGraph& graph, LEdgeId edge, LNodeId parent, bool outgoing) {
  const LNodeId source = graph.edge_source_node(edge);
  const LNodeId target = graph.edge_target_node(edge);
  if (source == parent && target == parent) {
    // With both ends on the parent the far end says nothing, so a self loop is inside only if the
    // node activates inside loops and the edge itself asks for it; an edge without the option
    // counts as outside.
    return graph.node(parent).properties.get(op::inside_self_loops_activate) &&
           graph.edge(edge).properties.get_if_set(op::inside_self_loops_yo).value_or(false);
  }
  const LNodeId other = outgoing ? target : source;
  return graph.graph(graph.graph_of_node(other)).parent_node == parent;
}

}  // namespace

// A slot holds the position in port_dummies plus one, and 0 means no dummy. After the first
// set_dummy the port's slot is 1, which leads to port_dummies[0]. Ports beyond the table's end,
// such as ones added later, simply have none.
std::optional<LNodeId> CompoundPreprocessContext::dummy_of(LPortId port) const {
  if (port.value >= port_dummy_slots.size() || port_dummy_slots[port.value] == 0) return std::nullopt;
  return port_dummies[port_dummy_slots[port.value] - 1].second;
}

void CompoundPreprocessContext::set_dummy(LPortId port, LNodeId dummy) {
  if (port.value >= port_dummy_slots.size()) port_dummy_slots.resize(std::size_t{port.value} + 1, 0);
  if (port_dummy_slots[port.value] != 0) {
    // A port that already has a dummy keeps its entry and gets the new node in place, so the list
    // never holds a port twice.
    port_dummies[port_dummy_slots[port.value] - 1].second = dummy;
    return;
  }
  port_dummies.emplace_back(port, dummy);
  port_dummy_slots[port.value] = static_cast<std::uint32_t>(port_dummies.size());
}

// Makes a segment with the original's options but does not connect it; callers must set source and
// target.
LEdgeId create_dummy_edge(LGraph& graph, LEdgeId original) {
  const LEdgeId created = graph.add_edge();
  // The options go through a local copy, so source and destination are not both references into
  // the edge store.
  const PropertyMap copy = graph.edge(original).properties;
  copy_properties(graph.edge(created).properties, copy);
  // Junction points belong to the original edge's own route and would be wrong on a segment that
  // has yet to be routed.
  graph.edge(created).properties.remove(op::junction_points);
  return created;
}

// Returns the port's dummy, or makes a FREE one without ratio or position. The given net flow
// counts only on the first call for a port. Unlike introduce_outside_segment, it lists the new
// dummy in the graph itself.
LNodeId port_dummy_for(CompoundPreprocessContext& context, LGraph& graph, LGraphId in_graph, LPortId port,
                       std::int32_t net_flow) {
  if (const auto known = context.dummy_of(port)) return *known;
  const Direction direction = graph.graph(in_graph).properties.get(op::direction);
  const LNodeId dummy = dummy_with_port_holder(graph, port, PortConstraints::FREE, graph.port(port).side, net_flow,
                                               std::nullopt, std::nullopt, direction, in_graph);
  // introduce_outside_segment can meet this dummy again through the context and throws if its
  // origin is not a port.
  graph.node(dummy).origin = Origin(port);
  context.set_dummy(port, dummy);
  graph.graph(in_graph).layerless_nodes.push_back(dummy);
  return dummy;
}

// Adds the segment of one edge between inner_port and the border of parent. INPUT means the edge
// enters the parent, OUTPUT that it leaves. `current` is the index of the record that later edges
// of the same inner port may join; the caller resets it whenever port or type changes.
void introduce_outside_segment(CompoundPreprocessContext& context, LGraph& graph, LGraphId in_graph, LNodeId parent,
                               LEdgeId edge, LPortId inner_port, PortType type, std::vector<ExternalPortRecord>& records,
                               std::optional<std::size_t>& current) {
  const std::optional<LPortId> outside_end =
      type == PortType::INPUT ? graph.edge(edge).source : graph.edge(edge).target;
  if (!outside_end) throw InternalError("crossing edge without its outside end");
  const LPortId outside = *outside_end;
  const auto outside_node = graph.port(outside).node;
  if (!outside_node) throw InternalError("crossing edge end without node");
  // The edge may end at the parent itself; then its port already exists and no outer graph has to
  // carry the edge further.
  const bool on_parent = *outside_node == parent;

  // With merging on, the edges of one inner port share a single dummy and segment. If three edges
  // leave the port, the first makes a record and the other two only add themselves to its
  // original_edges. The shared segment takes the largest thickness, so widths 1 and 3 give 3.
  if (current && graph.graph(in_graph).properties.get(op::layered_merge_hierarchy_edges) && !on_parent) {
    if (*current >= records.size()) throw InternalError("external port record index out of range");
    ExternalPortRecord& merged = records[*current];
    merged.original_edges.push_back(edge);
    PropertyMap& dummy_options = graph.edge(merged.dummy_edge).properties;
    dummy_options.set(op::edge_thickness,
                      larger_thickness(dummy_options.get(op::edge_thickness),
                                       graph.edge(edge).properties.get(op::edge_thickness)));
    context.cross_hierarchy_map.add_segment(edge, CrossHierarchyEdge{merged.dummy_edge, in_graph, type});
    return;
  }

  const PortConstraints parent_constraints = graph.node(parent).properties.get(op::port_constraints);
  // The dummy's side is given in left to right terms, WEST for entering and EAST for leaving,
  // whatever the direction; it stays open if the parent does not fix sides.
  PortSide side = PortSide::UNDEFINED;
  if (on_parent) {
    side = graph.port(outside).side;
  } else if (fixes_side(parent_constraints)) {
    side = type == PortType::INPUT ? PortSide::WEST : PortSide::EAST;
  }
  const Direction direction = lgraph_util::effective_direction(graph, in_graph);
  const std::optional<KVector> node_size = ratio_node_size(graph, parent, parent_constraints);

  LNodeId dummy;
  LPortId represented = outside;
  if (on_parent) {
    // Edges at the same parent port share one dummy, so the net flow below is counted once, over
    // all the port's edges.
    if (const auto known = context.dummy_of(outside)) {
      dummy = *known;
    } else {
      std::int32_t towards_inside = 0;
      std::int32_t towards_outside = 0;
      for (const LEdgeId out : graph.port(outside).outgoing) {
        if (inside_edge(graph, out, parent, true)) {
          ++towards_inside;
        } else {
          ++towards_outside;
        }
      }
      for (const LEdgeId in : graph.port(outside).incoming) {
        if (inside_edge(graph, in, parent, false)) {
          ++towards_outside;
        } else {
          ++towards_inside;
        }
      }
      // Positive means more flow leaves the parent than enters it. One edge arriving from outside
      // and two going on to inner nodes give 0 - 3 = -3, in line with the -1 used below for a
      // single entering edge.
      const std::int32_t net_flow = towards_outside - towards_inside;
      dummy = dummy_with_port_holder(graph, outside, parent_constraints, side, net_flow, node_size,
                                     graph.port(outside).position, direction, in_graph);
      graph.node(dummy).origin = Origin(outside);
      context.set_dummy(outside, dummy);
    }
  } else {
    PropertyMap holder;
    // Half the edge spacing: a spacing of 10 gives an offset of 5.
    holder.set(op::port_border_offset_layered, graph.graph(in_graph).properties.get(op::spacing_edge_edge) / 2.0);
    dummy = lgraph_util::create_external_port_dummy(graph, holder, parent_constraints, side,
                                                    type == PortType::INPUT ? -1 : 1, node_size, KVector{},
                                                    KVector{}, direction, in_graph);
    const LPortId added = graph.add_port();
    graph.set_port_node(added, parent);
    PortSide added_side = PortSide::UNDEFINED;
    const bool leaving = type == PortType::OUTPUT;
    // The new port sits on the parent, so its side follows the direction of the graph around the
    // parent, not of the graph inside: under DOWN a leaving edge gets SOUTH and an entering one
    // NORTH.
    switch (lgraph_util::effective_direction(graph, graph.graph_of_node(parent))) {
      case Direction::RIGHT: added_side = leaving ? PortSide::EAST : PortSide::WEST; break;
      case Direction::LEFT: added_side = leaving ? PortSide::WEST : PortSide::EAST; break;
      case Direction::DOWN: added_side = leaving ? PortSide::SOUTH : PortSide::NORTH; break;
      case Direction::UP: added_side = leaving ? PortSide::NORTH : PortSide::SOUTH; break;
      default: break;
    }
    graph.set_port_side(added, added_side);
    graph.port(added).properties.set(
        op::port_border_offset_layered,
        graph.node(dummy).properties.get_if_set(op::port_border_offset_layered).value_or(0.0));
    graph.node(dummy).origin = Origin(added);
    // Without this entry add_external_port_dummies, which later walks all ports of the parent,
    // would make a second dummy for the new port.
    context.set_dummy(added, dummy);
    represented = added;
  }

  // transform_hierarchy_edges reads this flag after its recursive call to decide whether the
  // parent's remaining ports need dummies too.
  add_graph_flag(graph, in_graph, GraphProperties::EXTERNAL_PORTS);
  {
    // Ratios and positions do not hold for the ports this run adds to P,
    // so they fall back to fixed sides; a fixed order stays, so that the
    // hierarchical port constraint step chains the EAST and WEST dummies by
    // their index and P's ports wired from inside keep their order.
    PropertyMap& options = graph.graph(in_graph).properties;
    // FIXED_RATIO becomes FIXED_SIDE and UNDEFINED becomes FREE. Lowering twice changes nothing
    // more, so this may run for each new segment.
    const PortConstraints own = options.get(op::port_constraints);
    PortConstraints lowered = PortConstraints::FREE;
    if (own == PortConstraints::FIXED_ORDER) {
      lowered = PortConstraints::FIXED_ORDER;
    } else if (fixes_side(own)) {
      lowered = PortConstraints::FIXED_SIDE;
    }
    options.set(op::port_constraints, lowered);
  }

  const LEdgeId segment = create_dummy_edge(graph, edge);
  if (graph.node(dummy).ports.empty()) throw InternalError("external port dummy without port");
  const LPortId dummy_port = graph.node(dummy).ports.front();
  // The segment keeps the edge's direction: from dummy to inner port when entering, from inner
  // port to dummy when leaving.
  if (type == PortType::INPUT) {
    graph.set_edge_source(segment, dummy_port);
    graph.set_edge_target(segment, inner_port);
  } else {
    graph.set_edge_source(segment, inner_port);
    graph.set_edge_target(segment, dummy_port);
  }
  const auto& origin = graph.node(dummy).origin;
  if (!origin || !std::holds_alternative<LPortId>(*origin)) {
    throw InternalError("external port dummy origin not an LPort");
  }
  represented = std::get<LPortId>(*origin);
  context.cross_hierarchy_map.add_segment(edge, CrossHierarchyEdge{segment, in_graph, type});
  // The record is exported only if the edge goes on beyond the parent; the outer graph then
  // continues it from the represented port. Only such a record may become `current`, as edges
  // ending on the parent are never merged.
  records.push_back(ExternalPortRecord{{edge}, segment, dummy, represented, !on_parent, type});
  if (!on_parent) current = records.size() - 1;
}

}  // namespace velmar::lyrix::compound
