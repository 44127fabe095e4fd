/*
 * Walks nested graphs from the inside out and replaces each edge between levels by segments that
 * each lie within one graph. A graph first transforms the graphs nested in its nodes and receives
 * records of the edges that still have to go on. It connects those edges to a local port, to
 * another child's record, or passes them one level further up, and then starts new segments for
 * edges of its own nodes that leave it. The context is shared by the whole recursion and holds the
 * dummies per port, the segments per original edge and the scratch flags of take_over.
 */
#include <cmath>
#include <unordered_map>

#include "compound/compound.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::compound {

namespace ip = internal_property;
namespace op = option_property;

namespace {

void add_nested_graph_flag(LGraph& graph, LGraphId id, GraphProperties flag) {
  PropertyMap& map = graph.graph(id).properties;
  EnumSet<GraphProperties> flags = map.get_or_insert(ip::graph_properties);
  flags.insert(flag);
  map.set(ip::graph_properties, flags);
}

LPortId first_port(const LGraph& graph, LNodeId dummy) {
  if (graph.node(dummy).ports.empty()) throw InternalError("external port dummy without port");
  return graph.node(dummy).ports.front();
}

LEdgeId connect_segment(LGraph& graph, LEdgeId original, LPortId from, LPortId to) {
  const LEdgeId segment = create_dummy_edge(graph, original);
  graph.set_edge_source(segment, from);
  graph.set_edge_target(segment, to);
  return segment;
}

// The size of a port label's stand-in on the dummy: one dimension shrinks
// to what reaches beyond the port unless the labels are placed inside.
KVector dummy_label_size(const LGraph& graph, LPortId port, LLabelId label, PortConstraints constraints,
                         EnumSet<PortLabelPlacement> placement) {
  KVector size = graph.label(label).size;
  if (placement.contains(PortLabelPlacement::INSIDE)) return size;
  double value = 0.0;
  const PortSide side = graph.port(port).side;
  // With OUTSIDE nothing reaches inwards, so the value stays 0. INSIDE was dealt with first and
  // keeps the full size, even if both are set.
  if (!placement.contains(PortLabelPlacement::OUTSIDE)) {
    const KVector at = graph.label(label).position;
    const KVector port_size = graph.port(port).size;
    switch (side) {
      case PortSide::NORTH: value = std::max(0.0, size.y + at.y - port_size.y); break;
      case PortSide::EAST: value = std::max(0.0, -at.x); break;
      case PortSide::SOUTH: value = std::max(0.0, -at.y); break;
      case PortSide::WEST: value = std::max(0.0, size.x + at.x - port_size.x); break;
      default: value = 0.0; break;
    }
    if (std::isnan(value)) value = 0.0;
  }
  // With FREE constraints the width shrinks whatever the port's side is.
  if (constraints == PortConstraints::FREE || side == PortSide::WEST || side == PortSide::EAST) {
    size.x = value;
  } else {
    size.y = value;
  }
  return size;
}

void add_external_port_dummies(CompoundPreprocessContext& context, LGraph& graph, LNodeId node, LGraphId nested) {
  const PortConstraints constraints = graph.node(node).properties.get(op::port_constraints);
  const EnumSet<PortLabelPlacement> placement = graph.node(node).properties.get_or_insert(op::port_labels_placement);
  // A copy, because making dummies adds nodes and ports to the stores while the loop runs.
  const std::vector<LPortId> ports = graph.node(node).ports;
  const Direction direction = graph.graph(nested).properties.get(op::direction);
  for (const LPortId port : ports) {
    LNodeId dummy;
    if (const auto known = context.dummy_of(port)) {
      dummy = *known;
    } else {
      // Positive if more edges leave the port than arrive: one outgoing and two incoming give -1.
      const std::int32_t net_flow = static_cast<std::int32_t>(graph.port(port).outgoing.size()) -
                                    static_cast<std::int32_t>(graph.port(port).incoming.size());
      PropertyMap holder = graph.port(port).properties;
      const KVector size = graph.port(port).size;
      dummy = lgraph_util::create_external_port_dummy(graph, holder, constraints, graph.port(port).side, net_flow,
                                                      std::nullopt, KVector{}, size, direction, nested);
      graph.port(port).properties = std::move(holder);
      graph.node(dummy).origin = Origin(port);
      context.set_dummy(port, dummy);
      graph.graph(nested).layerless_nodes.push_back(dummy);
    }
    const LPortId dummy_port = first_port(graph, dummy);
    const std::vector<LLabelId> labels = graph.port(port).labels;
    for (const LLabelId label : labels) {
      const KVector size = dummy_label_size(graph, port, label, constraints, placement);
      const LLabelId copy = graph.add_label("");
      graph.label(copy).size = size;
      graph.port(dummy_port).labels.push_back(copy);
    }
  }
}

// Turns self loops marked as inside into a segment in the nested graph, from the dummy of the
// source port to the dummy of the target port. Only outgoing edges are walked, so a loop is met
// once although it also arrives at the node.
void add_inside_self_loops(CompoundPreprocessContext& context, LGraph& graph, LNodeId node, LGraphId nested) {
  const std::vector<LPortId> ports = graph.node(node).ports;
  for (const LPortId port : ports) {
    const std::vector<LEdgeId> outgoing(graph.port(port).outgoing.begin(), graph.port(port).outgoing.end());
    for (const LEdgeId edge : outgoing) {
      const auto target = graph.edge(edge).target;
      if (!target || graph.port(*target).node != node) continue;
      if (!graph.edge(edge).properties.get_if_set(op::inside_self_loops_yo).value_or(false)) continue;
      // Seen from within, the loop enters at its source port (-1) and leaves at its target port
      // (1). For a loop on a single port the second call returns the first dummy.
      const LNodeId source_dummy = port_dummy_for(context, graph, nested, *graph.edge(edge).source, -1);
      const LNodeId target_dummy = port_dummy_for(context, graph, nested, *target, 1);
      const LEdgeId segment =
          connect_segment(graph, edge, first_port(graph, source_dummy), first_port(graph, target_dummy));
      context.cross_hierarchy_map.add_segment(edge, CrossHierarchyEdge{segment, nested, PortType::OUTPUT});
      // A nested graph whose only border connections are inside loops would otherwise lack the
      // flag, and the caller would skip the dummies of the node's other ports.
      add_nested_graph_flag(graph, nested, GraphProperties::EXTERNAL_PORTS);
    }
  }
}

// Appends each new record's dummy to the graph's node list unless it is
// there already, and keeps the exported records.
// The membership flags are the context's, set for the graph's list and
// cleared again, so a call costs the list's length, not the store's size.
void take_over(CompoundPreprocessContext& context, LGraph& graph, LGraphId in_graph,
               std::vector<ExternalPortRecord>& records, std::vector<ExternalPortRecord>& result) {
  if (records.empty()) return;
  std::vector<LNodeId>& nodes = graph.graph(in_graph).layerless_nodes;
  std::vector<char>& listed = context.listed;
  if (listed.size() < graph.node_count()) listed.resize(graph.node_count(), 0);
  for (const LNodeId node : nodes) listed[node.value] = 1;
  for (ExternalPortRecord& record : records) {
    // Records can share a dummy when several edges end at one parent port, and port_dummy_for may
    // have listed it already; a second entry would put the node into the graph twice.
    if (!listed[record.dummy_node.value]) {
      listed[record.dummy_node.value] = 1;
      nodes.push_back(record.dummy_node);
    }
    if (record.exported) result.push_back(std::move(record));
  }
  // The list now includes the dummies just added, so all flags set above are cleared and the next
  // call, for whichever graph, starts from zeros.
  for (const LNodeId node : nodes) listed[node.value] = 0;
}

LGraphId graph_at(const LGraph& graph, std::optional<LPortId> end) {
  if (!end) throw InternalError("crossing edge without the end it needs");
  const auto node = graph.port(*end).node;
  if (!node) throw InternalError("crossing edge end without node");
  return graph.graph_of_node(*node);
}

}  // namespace

// Returns the records of edges that leave in_graph and must be continued by the graph around it.
// Without a parent there is no outside, so the result is empty. Throws InternalError if a crossing
// edge lacks an end or its counterpart.
std::vector<ExternalPortRecord> transform_hierarchy_edges(CompoundPreprocessContext& context, LGraph& graph,
                                                          LGraphId in_graph, std::optional<LNodeId> parent) {
  std::vector<ExternalPortRecord> contained;
  const std::vector<LNodeId> nodes = graph.graph(in_graph).layerless_nodes;
  for (const LNodeId node : nodes) {
    const auto nested = graph.node(node).nested_graph;
    if (!nested) continue;
    // The nested graph comes first because its records name the ports on this node, partly made
    // during the call, from which the edges go on here.
    std::vector<ExternalPortRecord> handed_up = transform_hierarchy_edges(context, graph, *nested, node);
    for (ExternalPortRecord& record : handed_up) contained.push_back(std::move(record));
    // Has to run before the flag test below, since it may set EXTERNAL_PORTS and registers dummies
    // that add_external_port_dummies then finds.
    if (graph.node(node).properties.get(op::inside_self_loops_activate)) {
      add_inside_self_loops(context, graph, node, *nested);
    }
    if (graph.graph(*nested).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS)) {
      add_external_port_dummies(context, graph, node, *nested);
    }
  }

  // Which contained records list each original edge, in order.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> records_of_edge;
  for (std::uint32_t i = 0; i < contained.size(); ++i) {
    for (const LEdgeId edge : contained[i].original_edges) records_of_edge[edge.value].push_back(i);
  }
  // An edge between two children is listed twice, once as OUTPUT by the source's child and once as
  // INPUT by the target's. If edge 7 is in records 0 and 3, asking from 0 yields 3.
  const auto sibling = [&](LEdgeId edge, std::uint32_t skip) -> const ExternalPortRecord& {
    const auto found = records_of_edge.find(edge.value);
    if (found != records_of_edge.end()) {
      for (const std::uint32_t index : found->second) {
        if (index != skip) return contained[index];
      }
    }
    throw InternalError("sibling external port not found");
  };

  std::vector<ExternalPortRecord> result;
  std::vector<ExternalPortRecord> fresh;
  for (std::uint32_t i = 0; i < contained.size(); ++i) {
    // Starts empty for each record, so only edges that come through the same port can merge again
    // at this level. If one of three merged edges ends here, it gets its own segment and the other
    // two can share the next dummy.
    std::optional<std::size_t> current;
    const ExternalPortRecord record = contained[i];
    for (const LEdgeId edge : record.original_edges) {
      if (record.port_type == PortType::OUTPUT) {
        const std::optional<LPortId> target = graph.edge(edge).target;
        const LGraphId target_graph = graph_at(graph, target);
        // Three cases: the target is in this graph, outside it, or within another child. In the
        // top graph there is no outside, so an edge that does not end here must have a sibling
        // record.
        if (target_graph == in_graph) {
          const LEdgeId segment = connect_segment(graph, edge, record.port, *target);
          context.cross_hierarchy_map.add_segment(edge, CrossHierarchyEdge{segment, in_graph, PortType::OUTPUT});
        } else if (parent && !context.depths.lies_below(target_graph, in_graph)) {
          introduce_outside_segment(context, graph, in_graph, *parent, edge, record.port, PortType::OUTPUT, fresh,
                                    current);
        } else {
          const LPortId other = sibling(edge, i).port;
          const LEdgeId segment = connect_segment(graph, edge, record.port, other);
          context.cross_hierarchy_map.add_segment(edge, CrossHierarchyEdge{segment, in_graph, PortType::OUTPUT});
        }
      } else {
        // Mirrors the OUTPUT case but has no branch for edges between two children: their segment
        // is made once, from the OUTPUT record.
        const std::optional<LPortId> source = graph.edge(edge).source;
        const LGraphId source_graph = graph_at(graph, source);
        if (source_graph == in_graph) {
          const LEdgeId segment = connect_segment(graph, edge, *source, record.port);
          context.cross_hierarchy_map.add_segment(edge, CrossHierarchyEdge{segment, in_graph, record.port_type});
        } else if (parent && !context.depths.lies_below(source_graph, in_graph)) {
          introduce_outside_segment(context, graph, in_graph, *parent, edge, record.port, PortType::INPUT, fresh,
                                    current);
        }
      }
    }
  }
  take_over(context, graph, in_graph, fresh, result);

  // The records cover only edges that start or end deeper down. Edges between a node of this graph
  // and the outside begin here, and need a parent whose border they cross.
  if (parent) {
    // The first take_over has moved exported records out but left the vector's length, so old
    // entries must go before the list is reused.
    fresh.clear();
    const std::vector<LNodeId> listed = graph.graph(in_graph).layerless_nodes;
    for (const LNodeId node : listed) {
      const std::vector<LPortId> ports = graph.node(node).ports;
      for (const LPortId port : ports) {
        std::optional<std::size_t> current;
        // The loop attaches segments to this very port and may add ports to the store, so it walks
        // a copy.
        const std::vector<LEdgeId> outgoing(graph.port(port).outgoing.begin(), graph.port(port).outgoing.end());
        for (const LEdgeId edge : outgoing) {
          // This relies on lies_below counting in_graph as below itself; otherwise plain edges
          // between neighbours would get outside segments.
          if (!context.depths.lies_below(graph_at(graph, graph.edge(edge).target), in_graph)) {
            introduce_outside_segment(context, graph, in_graph, *parent, edge, port, PortType::OUTPUT, fresh, current);
          }
        }
        // An arriving edge must not join the record of a leaving one, as a record has one type and
        // one direction of segment.
        current.reset();
        const std::vector<LEdgeId> incoming(graph.port(port).incoming.begin(), graph.port(port).incoming.end());
        for (const LEdgeId edge : incoming) {
          if (!context.depths.lies_below(graph_at(graph, graph.edge(edge).source), in_graph)) {
            introduce_outside_segment(context, graph, in_graph, *parent, edge, port, PortType::INPUT, fresh, current);
          }
        }
      }
    }
    take_over(context, graph, in_graph, fresh, result);
  }
  return result;
}

}  // namespace velmar::lyrix::compound
