#pragma once

// The compound run's cutting and joining of edges that cross hierarchy
// levels: each such edge becomes one segment edge per nested graph it
// passes through, ending at external port dummies that stand for ports of
// the compound nodes; after every graph is laid out the segments are
// joined back into the original edge.
//
// The nesting is bounded by the JSON reader (at most 63 nested graphs), so
// the hierarchy walks below go up graph by graph; each graph's depth is
// computed once per run. Nothing here walks nodes or edges recursively.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/lyrix/graph/structured_values.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix::compound {

// The depth of every nested graph below the root of the store, and the
// graph that holds each graph's parent node.
class HierarchyDepths {
 public:
  explicit HierarchyDepths(const LGraph& graph);

  std::uint32_t depth(LGraphId graph) const { return depth_.at(graph.value); }
  std::optional<LGraphId> parent_graph(LGraphId graph) const { return parent_graph_.at(graph.value); }
  // Steps from the graph up to the reference graph; a reference that is
  // not the graph or one of its ancestors is a broken invariant ("graph is
  // not an ancestor in the hierarchy").
  std::uint32_t depth_below(LGraphId graph, LGraphId reference) const;
  // Whether the graph is the ancestor or lies below it.
  bool lies_below(LGraphId graph, LGraphId ancestor) const;

 private:
  std::vector<std::uint32_t> depth_;
  std::vector<std::optional<LGraphId>> parent_graph_;
};

// Segment order against the reference graph: OUTPUT before INPUT; among
// OUTPUT segments the deeper first, among INPUT the shallower first.
// Returns -1, 0 or 1.
int compare_segments(const HierarchyDepths& depths, const CrossHierarchyEdge& a, const CrossHierarchyEdge& b,
                     LGraphId reference);
// A copy of the segments in that order (a stable sort).
std::vector<CrossHierarchyEdge> sorted_segments(const HierarchyDepths& depths,
                                                const std::vector<CrossHierarchyEdge>& segments, LGraphId reference);

// The real end of a segment: the segment edge's port, or the port of a
// compound node that its external port dummy stands for.
LPortId actual_source(const LGraph& graph, const CrossHierarchyEdge& segment);
LPortId actual_target(const LGraph& graph, const CrossHierarchyEdge& segment);

// The graph in whose coordinates an edge between the two ports is
// expressed: the source node's nested graph when the target lies inside
// the source node, else the graph holding the source node.
LGraphId reference_graph(const LGraph& graph, LPortId source, LPortId target);

// The point, given in the frame of graph `from`, in the frame of graph `to`.
KVector change_coord_system(const LGraph& graph, KVector point, LGraphId from, LGraphId to);

// One crossing of the border of a compound node by one or more original
// edges, made while the node's nested graph is processed.
struct ExternalPortRecord {
  std::vector<LEdgeId> original_edges;
  LEdgeId dummy_edge;
  LNodeId dummy_node;
  LPortId port;
  bool exported = false;
  PortType port_type = PortType::UNDEFINED;
};

// The state of one preprocessing run.
struct CompoundPreprocessContext {
  explicit CompoundPreprocessContext(const LGraph& graph) : depths(graph) {}

  CrossHierarchyMap cross_hierarchy_map;
  // Port of a compound node -> its external port dummy, in insertion order.
  std::vector<std::pair<LPortId, LNodeId>> port_dummies;
  // Index + 1 into `port_dummies` by port id.
  std::vector<std::uint32_t> port_dummy_slots;
  HierarchyDepths depths;
  // Scratch membership flags by node id, all clear between uses.
  std::vector<char> listed;

  std::optional<LNodeId> dummy_of(LPortId port) const;
  void set_dummy(LPortId port, LNodeId dummy);
};

// A new edge without ends carrying a copy of the original's properties,
// junction points removed.
LEdgeId create_dummy_edge(LGraph& graph, LEdgeId original);

// The external port dummy of a port of the graph's parent node, created
// (and appended to the graph's node list) on first use.
LNodeId port_dummy_for(CompoundPreprocessContext& context, LGraph& graph, LGraphId in_graph, LPortId port,
                       std::int32_t net_flow);

// One edge at the border of the parent node `parent` of `in_graph`: the
// segment inside the graph, its dummy and, when the edge goes beyond the
// parent node, a new port on it; `current` groups edges that may share one
// crossing.
void introduce_outside_segment(CompoundPreprocessContext& context, LGraph& graph, LGraphId in_graph, LNodeId parent,
                               LEdgeId edge, LPortId inner_port, PortType type, std::vector<ExternalPortRecord>& records,
                               std::optional<std::size_t>& current);

// Cuts every edge crossing a level inside `in_graph` and below; returns the
// crossings of the parent node's border that the graph hands up.
std::vector<ExternalPortRecord> transform_hierarchy_edges(CompoundPreprocessContext& context, LGraph& graph,
                                                          LGraphId in_graph, std::optional<LNodeId> parent);

// Before the compound run: the segments, dummies and new ports, the labels
// moved onto segments, the original edges detached; the map is left as the
// root's "crossHierarchyMap".
LayoutStatus preprocess(LGraph& graph, LGraphId root);

// After the compound run: every original edge joined back from its
// segments, in the coordinates of its reference graph; the segments
// detached.
LayoutStatus postprocess(LGraph& graph, LGraphId root);

}  // namespace velmar::lyrix::compound
