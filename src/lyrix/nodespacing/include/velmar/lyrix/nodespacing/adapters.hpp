#pragma once

// The two views node micro-layout has of a graph: `DlkGraphAdapter` over
// the input graph (the children of one node) and `LGraphAdapter` over one
// graph of the layered store (the nodes of its layers that pass a filter).
// Both offer the same operations, so the micro-layout is written once.

#include <functional>
#include <optional>
#include <vector>

#include "velmar/lyrix/graph/graph.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

// The record ids an adapter names, as the micro layout's templates read
// them.
template <typename NodeType, typename PortType, typename LabelType, typename EdgeType>
struct AdapterIds {
  using Node = NodeType;
  using Port = PortType;
  using Label = LabelType;
  using Edge = EdgeType;
};

class DlkGraphAdapter : public AdapterIds<NodeId, PortId, LabelId, EdgeId> {
 public:

  // The view of the children of `parent`; without a parent the adapter
  // holds graph-level options of its own.
  DlkGraphAdapter(DlkGraph& graph, std::optional<NodeId> parent) : graph_(&graph), parent_(parent) {}

  DlkGraph& graph() { return *graph_; }
  std::optional<NodeId> parent() const { return parent_; }
  // The options of the graph the nodes lie in.
  PropertyMap& graph_properties() { return parent_ ? graph_->node(*parent_).properties : standalone_; }
  // The children of the parent, in child order.
  std::vector<NodeId> nodes() const {
    return parent_ ? graph_->node(*parent_).children : std::vector<NodeId>{};
  }

  PropertyMap& node_properties(NodeId n) { return graph_->node(n).properties; }
  KVector node_size(NodeId n) const { return graph_->node(n).size(); }
  void set_node_size(NodeId n, KVector size) { graph_->node(n).set_size(size); }
  KVector node_position(NodeId n) const { return graph_->node(n).position(); }
  const std::vector<PortId>& node_ports(NodeId n) const { return graph_->node(n).ports; }
  const std::vector<LabelId>& node_labels(NodeId n) const { return graph_->node(n).labels; }
  bool has_children(NodeId n) const { return !graph_->node(n).children.empty(); }
  bool compound_flag(NodeId) const { return false; }
  void set_node_padding(NodeId n, Spacing padding);
  void set_node_margins(NodeId n, Spacing margins);

  PortSide port_side(PortId p) const;
  KVector port_size(PortId p) const { return graph_->port(p).size(); }
  KVector port_position(PortId p) const { return graph_->port(p).position(); }
  void set_port_position(PortId p, KVector position) { graph_->port(p).set_position(position); }
  PropertyMap& port_properties(PortId p) { return graph_->port(p).properties; }
  const std::vector<LabelId>& port_labels(PortId p) const { return graph_->port(p).labels; }
  bool port_has_edges(PortId p) const {
    return !graph_->port(p).incoming_edges.empty() || !graph_->port(p).outgoing_edges.empty();
  }
  // Whether an edge of the port has its other end inside the port's node.
  bool port_has_compound_connections(PortId p) const;
  bool port_has_inside_connections(PortId p) const { return port_has_compound_connections(p); }
  std::vector<EdgeId> port_outgoing_edges(PortId p) const { return list_of(graph_->port(p).outgoing_edges); }
  std::vector<EdgeId> port_incoming_edges(PortId p) const { return list_of(graph_->port(p).incoming_edges); }
  // The edges whose end labels are boxed at the node level: all of them.
  std::vector<EdgeId> node_outgoing_edges(NodeId n) const { return graph_->all_outgoing_edges(n); }
  std::vector<EdgeId> node_incoming_edges(NodeId n) const { return graph_->all_incoming_edges(n); }
  const std::vector<LabelId>& edge_labels(EdgeId e) const { return graph_->edge(e).labels; }

  KVector label_size(LabelId l) const { return graph_->label(l).size(); }
  KVector label_position(LabelId l) const { return graph_->label(l).position(); }
  void set_label_position(LabelId l, KVector position) { graph_->label(l).set_position(position); }
  PropertyMap& label_properties(LabelId l) { return graph_->label(l).properties; }

 private:
  static std::vector<EdgeId> list_of(const EdgeIdList& edges) { return {edges.begin(), edges.end()}; }

  DlkGraph* graph_;
  std::optional<NodeId> parent_;
  PropertyMap standalone_;
};

class LGraphAdapter : public AdapterIds<LNodeId, LPortId, LLabelId, LEdgeId> {
 public:

  LGraphAdapter(LGraph& graph, LGraphId id, std::function<bool(LNodeId)> filter, bool transparent_north_south,
                bool transparent_comments)
      : graph_(&graph),
        id_(id),
        filter_(std::move(filter)),
        transparent_north_south_(transparent_north_south),
        transparent_comments_(transparent_comments) {}

  // Appends a port's edges that its port lists do not hold at this step
  // (a node's self loops, taken out of the graph while the layered run
  // routes them apart) to `edges`.
  using PortEdgeHook = std::function<void(LPortId port, bool incoming, std::vector<LEdgeId>& edges)>;
  void set_extra_port_edges(PortEdgeHook hook) { extra_port_edges_ = std::move(hook); }

  LGraph& graph() { return *graph_; }
  LGraphId graph_id() const { return id_; }
  PropertyMap& graph_properties() { return graph_->graph(id_).properties; }
  // Per layer in order, each node that passes the filter, followed (with
  // transparent comments) by its top and bottom side comment nodes.
  std::vector<LNodeId> nodes() const;

  PropertyMap& node_properties(LNodeId n) { return graph_->node(n).properties; }
  KVector node_size(LNodeId n) const { return graph_->node(n).size; }
  void set_node_size(LNodeId n, KVector size) { graph_->node(n).size = size; }
  KVector node_position(LNodeId n) const { return graph_->node(n).position; }
  const std::vector<LPortId>& node_ports(LNodeId n) const { return graph_->node(n).ports; }
  const std::vector<LLabelId>& node_labels(LNodeId n) const { return graph_->node(n).labels; }
  bool has_children(LNodeId) const { return false; }
  bool compound_flag(LNodeId n);
  void set_node_padding(LNodeId n, Spacing padding) { graph_->node(n).padding = padding; }
  void set_node_margins(LNodeId n, Spacing margins) { graph_->node(n).margin = margins; }
  // Asks the memory for what measuring a node's margins reads of the nodes
  // some places after `at` in `nodes`: their records, port lists and ports
  // (a layer's dummies lie in the arenas in the order they were made, not
  // in the layer's order). Only hints.
  void prefetch_margin_records(const std::vector<LNodeId>& nodes, std::size_t at) const;

  PortSide port_side(LPortId p) const { return graph_->port(p).side; }
  KVector port_size(LPortId p) const { return graph_->port(p).size; }
  KVector port_position(LPortId p) const { return graph_->port(p).position; }
  void set_port_position(LPortId p, KVector position) { graph_->port(p).position = position; }
  PropertyMap& port_properties(LPortId p) { return graph_->port(p).properties; }
  const std::vector<LLabelId>& port_labels(LPortId p) const { return graph_->port(p).labels; }
  bool port_has_edges(LPortId p) const { return !port_incoming_edges(p).empty() || !port_outgoing_edges(p).empty(); }
  bool port_has_inside_connections(LPortId p);
  // The port's edges as the view sees them: none for a port of a
  // north/south dummy with transparent north/south edges; else the port's
  // own, then (transparent) those of its port dummy, then those of the
  // extra-edges hook.
  std::vector<LEdgeId> port_incoming_edges(LPortId p) const;
  std::vector<LEdgeId> port_outgoing_edges(LPortId p) const;
  std::vector<LEdgeId> node_outgoing_edges(LNodeId) const { return {}; }
  std::vector<LEdgeId> node_incoming_edges(LNodeId) const { return {}; }
  const std::vector<LLabelId>& edge_labels(LEdgeId e) const { return graph_->edge(e).labels; }

  KVector label_size(LLabelId l) const { return graph_->label(l).size; }
  KVector label_position(LLabelId l) const { return graph_->label(l).position; }
  void set_label_position(LLabelId l, KVector position) { graph_->label(l).position = position; }
  PropertyMap& label_properties(LLabelId l) { return graph_->label(l).properties; }

 private:
  std::vector<LEdgeId> port_edges(LPortId p, bool incoming) const;

  LGraph* graph_;
  LGraphId id_;
  std::function<bool(LNodeId)> filter_;
  bool transparent_north_south_;
  bool transparent_comments_;
  PortEdgeHook extra_port_edges_;
};

}  // namespace velmar::lyrix
