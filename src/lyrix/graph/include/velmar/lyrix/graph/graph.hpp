#pragma once

// `DlkGraph`: the input graph of a layout run. Elements live in five arenas
// and refer to each other by id only; ids are arena indices and stay valid
// for the graph's life, since elements are only appended. Lists keep
// creation order.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/ids.hpp"
#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix {

// One end of an edge: a node or a port.
using EdgeEnd = std::variant<NodeId, PortId>;
// The element a label belongs to.
using LabelOwner = std::variant<NodeId, PortId, EdgeId, LabelId>;

struct DlkNode {
  std::optional<std::string> identifier;
  std::optional<NodeId> parent;
  std::vector<NodeId> children;
  std::vector<PortId> ports;
  std::vector<LabelId> labels;
  std::vector<EdgeId> contained_edges;
  // Edges with an end at the node itself; ends at its ports are on the port.
  std::vector<EdgeId> outgoing_edges;
  std::vector<EdgeId> incoming_edges;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  PropertyMap properties;
};

struct DlkPort {
  std::optional<std::string> identifier;
  NodeId parent;
  std::vector<LabelId> labels;
  std::vector<EdgeId> outgoing_edges;
  std::vector<EdgeId> incoming_edges;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  PropertyMap properties;
};

struct DlkEdge {
  std::optional<std::string> identifier;
  std::optional<NodeId> containing_node;
  std::vector<EdgeEnd> sources;
  std::vector<EdgeEnd> targets;
  std::vector<EdgeSectionId> sections;
  std::vector<LabelId> labels;
  PropertyMap properties;
};

struct DlkLabel {
  std::optional<std::string> identifier;
  LabelOwner owner;
  std::string text;
  std::vector<LabelId> labels;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  PropertyMap properties;
};

struct DlkEdgeSection {
  std::optional<std::string> identifier;
  EdgeId parent_edge;
  KVector start_point;
  KVector end_point;
  std::vector<KVector> bend_points;
  std::optional<EdgeEnd> incoming_shape;
  std::optional<EdgeEnd> outgoing_shape;
  std::vector<EdgeSectionId> incoming_sections;
  std::vector<EdgeSectionId> outgoing_sections;
  PropertyMap properties;
};

class DlkGraph {
 public:
  // A graph holding only the root node (id 0).
  DlkGraph();

  static constexpr NodeId root() { return NodeId(0); }

  // Indexed access; an id outside its arena is a broken invariant.
  const DlkNode& node(NodeId id) const { return nodes_.at(id.value); }
  DlkNode& node(NodeId id) { return nodes_.at(id.value); }
  const DlkPort& port(PortId id) const { return ports_.at(id.value); }
  DlkPort& port(PortId id) { return ports_.at(id.value); }
  const DlkEdge& edge(EdgeId id) const { return edges_.at(id.value); }
  DlkEdge& edge(EdgeId id) { return edges_.at(id.value); }
  const DlkLabel& label(LabelId id) const { return labels_.at(id.value); }
  DlkLabel& label(LabelId id) { return labels_.at(id.value); }
  const DlkEdgeSection& section(EdgeSectionId id) const { return sections_.at(id); }
  DlkEdgeSection& section(EdgeSectionId id) { return sections_.at(id); }

  std::size_t node_count() const { return nodes_.size(); }
  std::size_t port_count() const { return ports_.size(); }
  std::size_t edge_count() const { return edges_.size(); }
  std::size_t label_count() const { return labels_.size(); }
  std::size_t section_count() const { return sections_.size(); }

  // Appends a node under the parent (listed last among its children).
  NodeId add_node(std::optional<NodeId> parent);
  PortId add_port(NodeId node);
  // Appends an edge to the containing node's contained edges.
  EdgeId add_edge(std::optional<NodeId> containing_node);
  LabelId add_label(std::string text, LabelOwner owner);
  EdgeSectionId create_edge_section(EdgeId edge);
  // Appends the end and files the edge under the end's outgoing (incoming)
  // edges: the port's own list for a port end.
  void add_edge_source(EdgeId edge, EdgeEnd end);
  void add_edge_target(EdgeId edge, EdgeEnd end);

 private:
  std::vector<DlkNode> nodes_;
  std::vector<DlkPort> ports_;
  std::vector<DlkEdge> edges_;
  std::vector<DlkLabel> labels_;
  std::vector<DlkEdgeSection> sections_;
};

}  // namespace velmar::lyrix
