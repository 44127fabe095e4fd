/*
 * Gives node spacing code a view of two graph structures, with one adapter reading and writing the
 * DlkGraph and the other the LGraph. The LGraph view can be altered by settings held in the
 * adapter: a filter hides nodes, comments can be listed with the node they belong to, north-south
 * dummies can be seen through, and a callback can change a port's edges. Callers get fresh lists,
 * so changing them leaves the graph untouched.
 */
#include "velmar/lyrix/nodespacing/adapters.hpp"

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;
namespace ip = internal_property;

void DlkGraphAdapter::set_node_padding(NodeId n, Spacing padding) {
  graph_->node(n).properties.set(op::padding_node_micro_layout, padding);
}

void DlkGraphAdapter::set_node_margins(NodeId n, Spacing margins) {
  // An existing entry keeps its place and takes the value; a new one is
  // appended.
  graph_->node(n).properties.set(op::margins, margins);
}

PortSide DlkGraphAdapter::port_side(PortId p) const { return graph_->port(p).properties.get(op::port_side); }

// Tells whether an edge of the port ends inside the port's own node, checking targets of outgoing
// and sources of incoming edges.
bool DlkGraphAdapter::port_has_compound_connections(PortId p) const {
  const NodeId owner = graph_->port(p).parent;
  auto strictly_below = [this, owner](NodeId node) {
    // The walk starts at the parent, so an edge end on the owner itself, such as a self loop, does
    // not count as below it.
    std::optional<NodeId> walk = graph_->node(node).parent;
    while (walk) {
      if (*walk == owner) return true;
      walk = graph_->node(*walk).parent;
    }
    return false;
  };
  for (const EdgeId edge : graph_->port(p).outgoing_edges) {
    for (const EdgeEnd& end : graph_->edge(edge).targets) {
      if (strictly_below(graph_->end_node(end))) return true;
    }
  }
  for (const EdgeId edge : graph_->port(p).incoming_edges) {
    for (const EdgeEnd& end : graph_->edge(edge).sources) {
      if (strictly_below(graph_->end_node(end))) return true;
    }
  }
  return false;
}

// Lists the nodes layer by layer, in the order within each layer.
std::vector<LNodeId> LGraphAdapter::nodes() const {
  std::vector<LNodeId> out;
  for (const LayerId layer : graph_->graph(id_).layers) {
    const std::vector<LNodeId>& nodes = graph_->layer(layer).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const LNodeId node = nodes[i];
      // A filter reads each node's record, and most of a layer's nodes are
      // dummies that lie scattered in the arena: the record some nodes
      // ahead is asked for meanwhile.
      if (filter_ && i + 8 < nodes.size()) __builtin_prefetch(&graph_->node(nodes[i + 8]).node_type);
      // A node that is filtered out takes its comments with it. Comments of a node that is kept
      // are added right behind it, top side first, without passing the filter themselves.
      if (filter_ && !filter_(node)) continue;
      out.push_back(node);
      if (transparent_comments_) {
        const PropertyMap& map = graph_->node(node).properties;
        for (const LNodeId comment : map.get_if_set(ip::top_side_comments).value_or(std::vector<LNodeId>{})) {
          out.push_back(comment);
        }
        for (const LNodeId comment : map.get_if_set(ip::bottom_side_comments).value_or(std::vector<LNodeId>{})) {
          out.push_back(comment);
        }
      }
    }
  }
  return out;
}

// Fetches memory in three stages, so that each stage finds what an earlier call asked for: at
// position 0 the record of node 10, the port and label arrays of node 6 and the port records of
// node 3. It pays off when the position rises by one per call. Near the end of the list the stages
// drop out one by one, and results do not depend on it.
void LGraphAdapter::prefetch_margin_records(const std::vector<LNodeId>& nodes, std::size_t at) const {
  if (at + 3 < nodes.size()) {
    for (const LPortId port : graph_->node(nodes[at + 3]).ports) {
      const LPort& record = graph_->port(port);
      __builtin_prefetch(&record.position);
      __builtin_prefetch(&record.labels);
      __builtin_prefetch(&record.size);
    }
  }
  if (at + 6 < nodes.size()) {
    const LNode& node = graph_->node(nodes[at + 6]);
    if (!node.ports.empty()) __builtin_prefetch(node.ports.data());
    if (!node.labels.empty()) __builtin_prefetch(node.labels.data());
  }
  if (at + 10 < nodes.size()) {
    const LNode& node = graph_->node(nodes[at + 10]);
    __builtin_prefetch(&node.position);
    __builtin_prefetch(&node.ports);
    __builtin_prefetch(&node.margin);
  }
}

bool LGraphAdapter::compound_flag(LNodeId n) { return graph_->node(n).properties.get(ip::compound_node); }

// Reads a stored flag rather than walking the edges as DlkGraphAdapter does, so the property must
// be up to date beforehand.
bool LGraphAdapter::port_has_inside_connections(LPortId p) {
  return graph_->port(p).properties.get(ip::inside_connections);
}

std::vector<LEdgeId> LGraphAdapter::port_edges(LPortId p, bool incoming) const {
  const LPort& port = graph_->port(p);
  if (!port.node) throw InternalError("port without node in the micro-layout view");
  // A port on a north-south dummy shows no edges, since they are reported at the port that the
  // dummy serves. The callback is not run for it either.
  if (transparent_north_south_ && graph_->node(*port.node).node_type == NodeType::NORTH_SOUTH_PORT) return {};
  const LPortEdgeList& own = incoming ? port.incoming : port.outgoing;
  std::vector<LEdgeId> edges(own.begin(), own.end());
  // The dummy's edges are added behind the port's own: one own edge and two at the dummy give
  // three.
  if (transparent_north_south_) {
    if (const auto dummy = port.properties.get_if_set(ip::port_dummy)) {
      const std::vector<LEdgeId> more =
          incoming ? graph_->node_incoming_edges(*dummy) : graph_->node_outgoing_edges(*dummy);
      edges.insert(edges.end(), more.begin(), more.end());
    }
  }
  // The callback comes last and receives the complete list, which it may extend or change.
  if (extra_port_edges_) extra_port_edges_(p, incoming, edges);
  return edges;
}

std::vector<LEdgeId> LGraphAdapter::port_incoming_edges(LPortId p) const { return port_edges(p, true); }
std::vector<LEdgeId> LGraphAdapter::port_outgoing_edges(LPortId p) const { return port_edges(p, false); }

}  // namespace velmar::lyrix
