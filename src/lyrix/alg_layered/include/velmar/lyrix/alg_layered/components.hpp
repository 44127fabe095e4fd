#pragma once

// Connected components of a flat layered graph: the split before the
// phases run, and the combination afterwards, in rows or, for a graph with
// external ports, in component groups by the sides of their ports.

#include <cstdint>
#include <utility>
#include <vector>

#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// Adds d to the positions of the graph's layerless nodes and to the bend
// points, junction points and label positions of their outgoing edges.
void offset_graph(LGraph& graph, LGraphId id, KVector d);
// Shifts the source's content by its offset and appends its nodes to the
// target; the source's own node list stays as it was.
void move_graph(LGraph& graph, LGraphId target, LGraphId source);

namespace components_processor {

// The component graphs (new graphs of the store) in the order of their
// first nodes, or the graph itself when it is not to be split.
common::Result<std::vector<LGraphId>, LayoutError> split(LGraph& graph, LGraphId id);
// The component of `start`, depth first over each port's incoming, then
// outgoing edges; the external port sides met go into `sides`. A node
// whose scratch id is not 0 counts as visited.
void collect_component(LGraph& graph, LNodeId start, std::vector<LNodeId>& nodes, EnumSet<PortSide>& sides);
// Packs the laid-out components back into the target.
LayoutStatus combine(LGraph& graph, const std::vector<LGraphId>& components, LGraphId target);

}  // namespace components_processor

// The components of one group, by side set in the order the side sets
// first entered the group.
class ComponentGroup {
 public:
  // Refuses a component whose side set conflicts with one the group holds.
  bool add(LGraphId component, EnumSet<PortSide> sides);
  const std::vector<LGraphId>* components(EnumSet<PortSide> sides) const;
  const std::vector<std::pair<std::uint64_t, std::vector<LGraphId>>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::uint64_t, std::vector<LGraphId>>> entries_;
};

// The side sets that conflict with the given one; built once per process.
const std::vector<std::uint64_t>& component_group_conflicts(EnumSet<PortSide> sides);

}  // namespace velmar::lyrix
