#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

DlkGraph::DlkGraph() { nodes_.emplace_back(); }

NodeId DlkGraph::add_node(std::optional<NodeId> parent) {
  const NodeId id(static_cast<std::uint32_t>(nodes_.size()));
  if (parent) node(*parent);  // checks the parent before anything changes
  DlkNode created;
  created.parent = parent;
  nodes_.push_back(std::move(created));
  if (parent) node(*parent).children.push_back(id);
  return id;
}

PortId DlkGraph::add_port(NodeId owner) {
  const PortId id(static_cast<std::uint32_t>(ports_.size()));
  DlkNode& parent = node(owner);
  DlkPort created;
  created.parent = owner;
  ports_.push_back(std::move(created));
  parent.ports.push_back(id);
  return id;
}

EdgeId DlkGraph::add_edge(std::optional<NodeId> containing_node) {
  const EdgeId id(static_cast<std::uint32_t>(edges_.size()));
  if (containing_node) node(*containing_node);
  DlkEdge created;
  created.containing_node = containing_node;
  edges_.push_back(std::move(created));
  if (containing_node) node(*containing_node).contained_edges.push_back(id);
  return id;
}

LabelId DlkGraph::add_label(std::string text, LabelOwner owner) {
  const LabelId id(static_cast<std::uint32_t>(labels_.size()));
  std::vector<LabelId>* owner_labels = std::visit(
      [this](auto owner_id) -> std::vector<LabelId>* {
        using Id = decltype(owner_id);
        if constexpr (std::is_same_v<Id, NodeId>) return &node(owner_id).labels;
        else if constexpr (std::is_same_v<Id, PortId>) return &port(owner_id).labels;
        else if constexpr (std::is_same_v<Id, EdgeId>) return &edge(owner_id).labels;
        else return &label(owner_id).labels;
      },
      owner);
  DlkLabel created;
  created.owner = owner;
  created.text = std::move(text);
  // The owner's list is reached again after the append: a label of a label
  // may have moved with the arena.
  labels_.push_back(std::move(created));
  if (std::holds_alternative<LabelId>(owner)) owner_labels = &label(std::get<LabelId>(owner)).labels;
  owner_labels->push_back(id);
  return id;
}

EdgeSectionId DlkGraph::create_edge_section(EdgeId parent) {
  const auto id = static_cast<EdgeSectionId>(sections_.size());
  DlkEdge& owner = edge(parent);
  DlkEdgeSection created;
  created.parent_edge = parent;
  sections_.push_back(std::move(created));
  owner.sections.push_back(id);
  return id;
}

void DlkGraph::add_edge_source(EdgeId id, EdgeEnd end) {
  DlkEdge& target_edge = edge(id);
  std::vector<EdgeId>& list = std::holds_alternative<NodeId>(end) ? node(std::get<NodeId>(end)).outgoing_edges
                                                                  : port(std::get<PortId>(end)).outgoing_edges;
  target_edge.sources.push_back(end);
  list.push_back(id);
}

void DlkGraph::add_edge_target(EdgeId id, EdgeEnd end) {
  DlkEdge& target_edge = edge(id);
  std::vector<EdgeId>& list = std::holds_alternative<NodeId>(end) ? node(std::get<NodeId>(end)).incoming_edges
                                                                  : port(std::get<PortId>(end)).incoming_edges;
  target_edge.targets.push_back(end);
  list.push_back(id);
}

}  // namespace velmar::lyrix
