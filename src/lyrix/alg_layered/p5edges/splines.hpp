#pragma once

// The spline router's segment records: one segment per edge crossing a
// gap, or per hyperedge (edges meeting at one port and all leaving it up,
// or all down), their geometry, and their order within a gap.

#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

enum class SplineSide : std::uint8_t { Left, Right };

struct HyperEdgeEntry {
  LEdgeId edge;
  SplineSide other_side;
};

// The port's node, and its absolute anchor; an internal error for a port
// without node.
LNodeId spline_port_node(const LGraph& graph, LPortId port);

// The port's y for splines: the recorded "splines.nsPortY" on a NORTH or
// SOUTH port, else its absolute anchor y.
double spline_port_y(const LGraph& graph, LPortId port);

SplineSegment new_edge_segment(const LGraph& graph, LEdgeId edge, SplineSide source_side, SplineSide target_side);
SplineSegment new_hyperedge_segment(const LGraph& graph, LPortId port, const std::vector<HyperEdgeEntry>& entries,
                                    SplineSide side);
void spline_segment_add_edge(const LGraph& graph, SplineSegment& segment, LEdgeId edge);

// Dependencies between the gap's overlapping segments, their cycles
// broken, and every segment's mark and rank. The dependencies live only
// for the call: the store keeps none.
void rank_gap_segments(const LGraph& graph, SplineSegmentStore& store, const std::vector<std::uint64_t>& gap,
                       LayeredRandom& random);

}  // namespace velmar::lyrix
