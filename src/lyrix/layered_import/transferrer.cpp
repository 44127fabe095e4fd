/*
 * Copies a finished layered layout back into the input graph: positions, sizes, label and port
 * places and edge routes go from an LGraph to the DlkGraph elements named by the origins stored on
 * its nodes, ports, labels and edges. One call handles one graph: nodes first, then the edges
 * gathered on the way, then the size of the outermost node, and last a recursive call for nested
 * graphs. An element without a fitting origin has nothing written for it.
 */
#include <vector>

#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
namespace ip = internal_property;

// An absent origin and one of another kind both give nullopt, so a caller can ask what a layered
// element stands for and skip it in one test.
template <typename Id>
std::optional<Id> origin_as(const std::optional<Origin>& origin) {
  if (!origin) return std::nullopt;
  if (const Id* id = std::get_if<Id>(&*origin)) return *id;
  return std::nullopt;
}

// Whether walking up from the node's graph through parent nodes reaches
// the ancestor.
bool layered_descendant(const LGraph& store, LNodeId node, LNodeId ancestor) {
  std::size_t steps = 0;
  LGraphId graph = store.graph_of_node(node);
  // The node is not its own descendant: the first candidate compared is the parent of its graph. A
  // graph without a parent node ends the walk with false.
  while (const auto parent = store.graph(graph).parent_node) {
    if (*parent == ancestor) return true;
    // A cycle-free nesting is left after at most graph_count() climbs, so a higher count proves a
    // loop that would otherwise run forever.
    if (++steps > store.graph_count()) throw InternalError("nested graphs form a cycle");
    graph = store.graph_of_node(*parent);
  }
  return false;
}

bool node_takes_layered_size(const LGraph& store, LNodeId layered, const DlkNode& input_node) {
  if (!input_node.properties.get(op::node_size_constraints).empty()) return true;
  // The resize at the end of transfer_layered_graph runs just for the outermost graph, so a node
  // with a nested graph must get its size through this answer.
  if (store.node(layered).nested_graph) return true;
  const PropertyMap& graph_options = store.graph(store.graph_of_node(layered)).properties;
  if (graph_options.get(op::layered_node_placement_strategy) != NodePlacementStrategy::NETWORK_SIMPLEX) return false;
  // A flexibility set on the node itself wins over the graph's default, so a node can keep its
  // input size although the default would let it be resized.
  const NodeFlexibility flexibility =
      store.node(layered)
          .properties.get_if_set(op::layered_node_placement_network_simplex_node_flexibility)
          .value_or(graph_options.get(op::layered_node_placement_network_simplex_node_flexibility_default));
  return flexibility == NodeFlexibility::NODE_SIZE_WHERE_SPACE_PERMITS || flexibility == NodeFlexibility::NODE_SIZE;
}

// Positions are copied as they stand, without a graph offset, which suits labels placed relative
// to their node or port. Edge labels need a shift and are therefore handled in the edge loop
// below.
void transfer_labels(const LGraph& store, DlkGraph& input, const std::vector<LLabelId>& labels) {
  for (const LLabelId label_id : labels) {
    const auto origin = origin_as<LabelId>(store.label(label_id).origin);
    if (!origin) continue;
    DlkLabel& label = input.label(*origin);
    const LLabel& layered = store.label(label_id);
    label.width = layered.size.x;
    label.height = layered.size.y;
    label.x = layered.position.x;
    label.y = layered.position.y;
  }
}

}  // namespace

// Start with the outermost graph and its input node; the calls for nested graphs follow from
// there, parents before children. A failed status from a nested call ends the transfer, and a
// broken structure throws InternalError. What was written up to then stays in the input graph.
LayoutStatus transfer_layered_graph(LGraph& store, DlkGraph& input, LGraphId graph_id, NodeId node) {
  const LayeredGraph& graph = store.graph(graph_id);
  // Added to a layered position, this gives the position relative to the input node. With offset.x
  // 5 and padding.left 12, a node at x 10 lands at 27.
  const KVector offset{graph.offset.x + graph.padding.left, graph.offset.y + graph.padding.top};
  PropertyMap& node_options = input.node(node).properties;
  if (node_options.get_or_insert(op::node_size_options).contains(SizeOptions::COMPUTE_PADDING)) {
    node_options.set(op::padding_layered, graph.padding);
  }
  std::vector<LEdgeId> edges;
  // Nodes are taken from layerless_nodes, so one that is listed in a layer but not here would be
  // missed. The copied list serves again for the recursion at the end.
  const std::vector<LNodeId> nodes = graph.layerless_nodes;
  for (const LNodeId layered_id : nodes) {
    const LNode& layered = store.node(layered_id);
    if (const auto origin = origin_as<NodeId>(layered.origin)) {
      DlkNode& target = input.node(*origin);
      // Writing -1 for an unset id replaces whatever the input node held before, so no older id
      // lingers.
      target.properties.set(op::layered_crossing_minimization_position_id,
                            layered.properties.get_if_set(op::layered_crossing_minimization_position_id).value_or(-1));
      target.properties.set(op::layered_layering_layer_id,
                            layered.properties.get_if_set(op::layered_layering_layer_id).value_or(-1));
      target.x = layered.position.x + offset.x;
      target.y = layered.position.y + offset.y;
      if (node_takes_layered_size(store, layered_id, target)) {
        target.width = layered.size.x;
        target.height = layered.size.y;
      }
      for (const LPortId port_id : layered.ports) {
        const auto port_origin = origin_as<PortId>(store.port(port_id).origin);
        if (!port_origin) continue;
        DlkPort& port = input.port(*port_origin);
        // Ports are placed relative to their node, so the graph offset is not added.
        port.x = store.port(port_id).position.x;
        port.y = store.port(port_id).position.y;
        port.properties.set(op::port_side, store.port(port_id).side);
      }
      // A placement set on the node covers all of its labels. Otherwise a label counts only if it
      // has a placement of its own, and the rest keep their input position.
      if (!layered.properties.get(op::node_labels_placement).empty()) {
        transfer_labels(store, input, layered.labels);
      } else {
        for (const LLabelId label_id : layered.labels) {
          if (store.label(label_id).properties.get(op::node_labels_placement).empty()) continue;
          transfer_labels(store, input, {label_id});
        }
      }
      const auto port_placement = layered.properties.get(op::port_labels_placement);
      if (port_placement.contains(PortLabelPlacement::OUTSIDE) || port_placement.contains(PortLabelPlacement::INSIDE)) {
        for (const LPortId port_id : layered.ports) transfer_labels(store, input, store.port(port_id).labels);
      }
    } else if (const auto port_origin = origin_as<PortId>(layered.origin); port_origin && !graph.parent_node) {
      DlkPort& port = input.port(*port_origin);
      const KVector position = store.external_port_position(graph_id, layered_id, port.width, port.height);
      port.x = position.x;
      port.y = position.y;
    }
    // Edges are gathered at their source, so none is met twice. One that leads into the node's own
    // nested graphs is left out here and picked up by the call for the nested graph, in the block
    // after this loop, because its route needs that graph's offset.
    for (const LPortId port_id : store.node(layered_id).ports) {
      for (const LEdgeId edge : store.port(port_id).outgoing) {
        if (!layered_descendant(store, store.edge_target_node(edge), layered_id)) edges.push_back(edge);
      }
    }
  }
  if (const auto parent = store.graph(graph_id).parent_node) {
    for (const LPortId port_id : store.node(*parent).ports) {
      for (const LEdgeId edge : store.port(port_id).outgoing) {
        if (layered_descendant(store, store.edge_target_node(edge), *parent)) edges.push_back(edge);
      }
    }
  }

  const EdgeRouting routing = node_options.get(op::edge_routing_layered);
  // An edge that has no section yet gets one below: room for one each up
  // front, so the section arena grows at most once here instead of moving
  // every section along at each doubling.
  input.reserve_more_sections(edges.size());
  for (const LEdgeId edge_id : edges) {
    const LEdge& edge = store.edge(edge_id);
    const auto origin = origin_as<EdgeId>(edge.origin);
    if (!origin) continue;
    if (!edge.source || !edge.target) throw InternalError("edge without source or target port");
    KVector shift;
    const LNodeId source_node = store.edge_source_node(edge_id);
    const LNodeId target_node = store.edge_target_node(edge_id);
    // Climbs from the source node's graph to the graph whose coordinates the edge is to use,
    // summing how far each level lies inside the next. A parent at x 30 in a graph with offset.x 0
    // and padding.left 12 adds 42. Running out of parents before that graph is found is an error.
    if (const auto coordinate_origin = edge.properties.get_if_set(ip::coordinate_origin)) {
      LGraphId current = store.graph_of_node(source_node);
      std::size_t steps = 0;
      while (current != *coordinate_origin) {
        const auto parent = store.graph(current).parent_node;
        if (!parent || ++steps > store.graph_count()) {
          throw InternalError("no upper level before reaching target coordinate system");
        }
        current = store.graph_of_node(*parent);
        const LayeredGraph& upper = store.graph(current);
        shift.x += store.node(*parent).position.x + upper.offset.x + upper.padding.left;
        shift.y += store.node(*parent).position.y + upper.offset.y + upper.padding.top;
      }
    }
    const LPort& source_port = store.port(*edge.source);
    const LPort& target_port = store.port(*edge.target);
    KVector start;
    {
      // Looks for the source node among the ancestors of the target, which means that the edge
      // runs from a node into its own contents.
      LGraphId current = store.graph_of_node(target_node);
      bool inside_source = false;
      std::size_t steps = 0;
      while (true) {
        const auto parent = store.graph(current).parent_node;
        if (!parent) break;
        if (*parent == source_node) {
          inside_source = true;
          break;
        }
        if (++steps > store.graph_count()) throw InternalError("nested graphs form a cycle");
        current = store.graph_of_node(*parent);
      }
      if (inside_source) {
        // The start is then relative to the source node itself, so its position is left out and
        // the offset is subtracted, since the move below adds it again. With port plus anchor at x
        // 45 and offset.x 12, the start is 33 and ends up at 45 plus any shift.
        start = {source_port.position.x + source_port.anchor.x - offset.x,
                 source_port.position.y + source_port.anchor.y - offset.y};
      } else {
        const KVector position = store.node(source_node).position;
        start = {source_port.position.x + position.x + source_port.anchor.x,
                 source_port.position.y + position.y + source_port.anchor.y};
      }
    }
    const KVector target_position = store.node(target_node).position;
    KVector end{target_port.position.x + target_position.x + target_port.anchor.x,
                target_port.position.y + target_position.y + target_port.anchor.y};
    if (const auto target_offset = edge.properties.get_if_set(ip::target_offset)) {
      end.x += target_offset->x;
      end.y += target_offset->y;
    }
    // The route from start to end: made at its full length at once (a
    // spline edge has a few points per layer it crosses).
    std::vector<KVector> points;
    points.reserve(edge.bend_points.points.size() + 2);
    points.push_back(start);
    points.insert(points.end(), edge.bend_points.points.begin(), edge.bend_points.points.end());
    points.push_back(end);
    const KVector move{shift.x + offset.x, shift.y + offset.y};
    // Both ends are in the same coordinates as the bend points at this stage, so one move serves
    // the whole route.
    for (KVector& point : points) {
      point.x += move.x;
      point.y += move.y;
    }
    const EdgeSectionId section = input.first_edge_section(*origin, true);
    {
      DlkEdge& target_edge = input.edge(*origin);
      // The section is tied to the first source and first target; front() requires that neither
      // list is empty.
      input.section(section).incoming_shape = target_edge.sources.front();
      input.section(section).outgoing_shape = target_edge.targets.front();
    }
    apply_vector_chain(input, points, section);
    for (const LLabelId label_id : edge.labels) {
      const auto label_origin = origin_as<LabelId>(store.label(label_id).origin);
      if (!label_origin) continue;
      const LLabel& layered = store.label(label_id);
      DlkLabel& label = input.label(*label_origin);
      label.width = layered.size.x;
      label.height = layered.size.y;
      // Edge labels lie in graph coordinates, unlike node and port labels, and so take the same
      // move as the route.
      label.x = layered.position.x + move.x;
      label.y = layered.position.y + move.y;
      label.properties.set(ip::edgelabelcenterednessanalysis_includelabel,
                           layered.properties.get(ip::edgelabelcenterednessanalysis_includelabel));
    }
    PropertyMap& edge_options = input.edge(*origin).properties;
    // The junction points are a copy, so moving them leaves the layered edge as it was. An edge
    // without any loses its old entry, which would no longer match the new route.
    if (auto junctions = edge.properties.get_if_set(op::junction_points)) {
      for (KVector& point : junctions->points) {
        point.x += move.x;
        point.y += move.y;
      }
      edge_options.set(op::junction_points, std::move(*junctions));
    } else {
      edge_options.remove(op::junction_points);
    }
    if (routing == EdgeRouting::SPLINES) {
      edge_options.set(op::edge_routing_layered, EdgeRouting::SPLINES);
    } else {
      edge_options.remove(op::edge_routing_layered);
    }
  }

  if (!store.graph(graph_id).parent_node) {
    const LayeredGraph& top = store.graph(graph_id);
    // Copied before the resize because the entry is overwritten further down, where the old value
    // still decides what remains.
    const auto constraints = input.node(node).properties.get_or_insert(op::node_size_constraints);
    const double width = top.size.x + top.padding.left + top.padding.right;
    const double height = top.size.y + top.padding.top + top.padding.bottom;
    const bool external =
        top.properties.get_if_set(ip::graph_properties).value_or(EnumSet<GraphProperties>{}).contains(
            GraphProperties::EXTERNAL_PORTS);
    // With external ports the fixed graph size option is not consulted: the node is resized in
    // either case, after its ports have been declared fixed in position.
    if (external) {
      input.node(node).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
      resize_node(input, node, width, height, false, true);
    } else if (!input.node(node).properties.get(op::node_size_fixed_graph_size)) {
      resize_node(input, node, width, height, true, true);
    }
    // Of the former constraints only PORT_LABELS survives; the others are cleared once the size is
    // written.
    input.node(node).properties.set(op::node_size_constraints,
                                    constraints.contains(SizeConstraint::PORT_LABELS)
                                        ? EnumSet<SizeConstraint>{SizeConstraint::PORT_LABELS}
                                        : EnumSet<SizeConstraint>{});
  }

  // Recursion comes last. A nested graph is reached only if its node has an input node as origin,
  // as that node receives the results.
  for (const LNodeId layered_id : nodes) {
    const auto nested = store.node(layered_id).nested_graph;
    const auto origin = origin_as<NodeId>(store.node(layered_id).origin);
    if (!nested || !origin) continue;
    if (LayoutStatus status = transfer_layered_graph(store, input, *nested, *origin); !status) return status;
  }
  return {};
}

}  // namespace velmar::lyrix
