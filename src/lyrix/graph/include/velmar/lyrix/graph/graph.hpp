#pragma once

// `DlkGraph`: the input graph of a layout run. Elements live in five arenas
// and refer to each other by id only; ids are arena indices and stay valid
// for the graph's life, since elements are only appended. Lists keep
// creation order.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/ids.hpp"
#include "velmar/lyrix/graph/inline_list.hpp"
#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix {

// One end of an edge: a node or a port.
using EdgeEnd = std::variant<NodeId, PortId>;
// The sources or targets of an edge: most edges have one of each.
using EdgeEndList = InlineList<EdgeEnd, 2>;
// The sections of an edge: most edges have one.
using EdgeSectionList = InlineList<EdgeSectionId, 4>;
// The edges with an end at one node or port: most have a few.
using EdgeIdList = InlineList<EdgeId, 4>;
// The element a label belongs to.
using LabelOwner = std::variant<NodeId, PortId, EdgeId, LabelId>;

// The box that nodes, ports and labels have: the upper-left corner,
// relative to the parent, and the size.
struct DlkShape {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  KVector position() const { return {x, y}; }
  KVector size() const { return {width, height}; }
  void set_position(KVector at) {
    x = at.x;
    y = at.y;
  }
  void set_size(KVector extent) {
    width = extent.x;
    height = extent.y;
  }
};

struct DlkNode : DlkShape {
  std::optional<std::string> identifier;
  std::optional<NodeId> parent;
  std::vector<NodeId> children;
  std::vector<PortId> ports;
  std::vector<LabelId> labels;
  std::vector<EdgeId> contained_edges;
  // Edges with an end at the node itself; ends at its ports are on the port.
  EdgeIdList outgoing_edges;
  EdgeIdList incoming_edges;
  PropertyMap properties;
};

struct DlkPort : DlkShape {
  std::optional<std::string> identifier;
  NodeId parent;
  std::vector<LabelId> labels;
  EdgeIdList outgoing_edges;
  EdgeIdList incoming_edges;
  PropertyMap properties;
};

struct DlkEdge {
  std::optional<std::string> identifier;
  std::optional<NodeId> containing_node;
  EdgeEndList sources;
  EdgeEndList targets;
  EdgeSectionList sections;
  std::vector<LabelId> labels;
  PropertyMap properties;
};

struct DlkLabel : DlkShape {
  std::optional<std::string> identifier;
  LabelOwner owner;
  std::string text;
  std::vector<LabelId> labels;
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
  // Room for this many nodes, edges and edge sections in all, for builders
  // that know the counts (or a part of them) up front; ids are unaffected.
  void reserve(std::size_t nodes, std::size_t edges, std::size_t sections) {
    nodes_.reserve(nodes);
    edges_.reserve(edges);
    sections_.reserve(sections);
  }
  // Room for `more` edge sections beyond the existing ones, for a step
  // that creates up to that many: the arena grows at least twofold when it
  // must grow, so a step run once per node of a hierarchy stays linear.
  void reserve_more_sections(std::size_t more) {
    const std::size_t needed = sections_.size() + more;
    if (needed > sections_.capacity()) sections_.reserve(std::max(needed, 2 * sections_.capacity()));
  }

  // Appends a node under the parent (listed last among its children).
  NodeId create_node(std::optional<NodeId> parent);
  PortId create_port(NodeId node);
  // Appends an edge to the containing node's contained edges.
  EdgeId create_edge(std::optional<NodeId> containing_node);
  LabelId create_label(std::string text, LabelOwner owner);
  EdgeSectionId create_edge_section(EdgeId edge);
  // Appends the end and files the edge under the end's outgoing (incoming)
  // edges: the port's own list for a port end.
  void add_edge_source(EdgeId edge, EdgeEnd end);
  void add_edge_target(EdgeId edge, EdgeEnd end);
  // Moves the edge into the contained edges of `best_edge_container` when
  // that is another node (or none).
  void refresh_edge_containment(EdgeId edge);

  // The node of an edge end: the node itself, or the port's node.
  NodeId end_node(EdgeEnd end) const;
  // One node per end: the sources' in order, then the targets'.
  std::vector<NodeId> edge_endpoint_nodes(EdgeId edge) const;

  // The node's own outgoing (incoming) edges, then each port's in port order.
  std::vector<EdgeId> all_outgoing_edges(NodeId node) const;
  std::vector<EdgeId> all_incoming_edges(NodeId node) const;
  // Every node below the node, depth first in pre-order, children in list
  // order; the node itself is not listed. Walks a stack, not the call stack.
  std::vector<NodeId> collect_descendants(NodeId node) const;
  // Whether the end nodes of the edge have different parents.
  bool edge_crosses_hierarchy(EdgeId edge) const;
  // The node that should contain the edge, none for the top level. An edge
  // without ends is a broken invariant.
  std::optional<NodeId> best_edge_container(EdgeId edge) const;
  // The lowest common ancestor (a node counts as its own ancestor); none
  // when the two lie under different roots.
  std::optional<NodeId> common_ancestor(NodeId a, NodeId b) const;
  // The edge's first section, created when there is none; `reset` clears
  // an existing one down to its identifier and parent edge.
  EdgeSectionId first_edge_section(EdgeId edge, bool reset);
  // Start point, bend points, end point.
  std::vector<KVector> section_point_chain(EdgeSectionId section) const;
  // The largest diagonal of any descendant; 0 without children. NaN
  // diagonals are ignored.
  double max_descendant_diagonal(NodeId node) const;

  // Tree queries over the successor relation: the first target's node of
  // every edge that leaves the node itself (not a port), unless it is one
  // of the node's children; repeats kept.
  std::vector<NodeId> get_successors(NodeId node) const;
  // The first source's node of the node's first incoming edge.
  std::optional<NodeId> tree_predecessor(NodeId node) const;
  std::vector<NodeId> successors_of_all(const std::vector<NodeId>& nodes) const;
  std::vector<NodeId> distinct_successors_of_all(const std::vector<NodeId>& nodes) const;
  // Leaves below the node; a successor listed twice counts twice. A node
  // already on the current path counts as a leaf, so a cycle ends.
  std::int64_t leaf_count(NodeId node) const;

 private:
  // `best_edge_container` for two or more end nodes.
  std::optional<NodeId> common_end_ancestor(const std::vector<NodeId>& ends) const;

  std::vector<DlkNode> nodes_;
  std::vector<DlkPort> ports_;
  std::vector<DlkEdge> edges_;
  std::vector<DlkLabel> labels_;
  std::vector<DlkEdgeSection> sections_;
};

}  // namespace velmar::lyrix
