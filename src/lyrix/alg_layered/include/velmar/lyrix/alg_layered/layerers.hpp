#pragma once

// Phase 2 of the layered algorithm: the layerers. On entry every node of
// the graph is layerless; on exit each is in exactly one layer of the
// graph's layer list, every edge but a self-loop runs to a later layer and
// the layerless list is empty. Each layerer overwrites the layerless nodes'
// scratch ids. The graph must be acyclic but for self-loops (phase 1 makes
// it so); a layerer that meets a cycle anyway stops with an internal error,
// except where it says otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// NETWORK_SIMPLEX: each connected component solved on its own (the
// largest first), all sharing the graph's one layer list.
LayoutStatus layer_network_simplex(LGraph& graph, LGraphId id);

// LONGEST_PATH: every node as far right as its outgoing edges allow; all
// sinks share the last layer. Within a layer nodes come in the order their
// heights were completed by the depth-first search (explicit stack).
LayoutStatus layer_longest_path(LGraph& graph, LGraphId id);
// LONGEST_PATH_SOURCE: every node in the layer of the longest path reaching
// it from a source; all sources share the first layer.
LayoutStatus layer_longest_path_source(LGraph& graph, LGraphId id);

// COFFMAN_GRAHAM: the transitive reduction, Coffman-Graham numbering and
// layers of at most `coffmanGraham.layerBound` nodes (a bound below 1
// counts as 1). Self-loops neither count nor take part in paths.
LayoutStatus layer_coffman_graham(LGraph& graph, LGraphId id);

// STRETCH_WIDTH: layers built from the sinks upwards until an estimate of
// their width exceeds a bound that grows by one at each restart. Self-loops
// do not count in the degrees; after n + 1 restarts the bound jumps to one
// that no first node of a layer can exceed, so the layering ends.
LayoutStatus layer_stretch_width(LGraph& graph, LGraphId id);

// The running state of the stretch-width layerer, read by its go-up test:
// the widths of the current layer and of the one above it, the bound, the
// size of one dummy node and the upper-layer factor (the average
// out-degree), and per node (by scratch id) its degrees and size.
struct StretchWidthState {
  double current_width = 0.0;
  double upward_width = 0.0;
  double max_width = 0.0;
  double dummy_size = 0.0;
  double upper_layer_factor = 0.0;
  std::vector<std::int32_t> out_degree;
  std::vector<std::int32_t> in_degree;
  std::vector<double> normalized_size;
};
// Whether placing the node would make the current layer wider than the
// bound, or the layer above wider than the factor times the bound in dummy
// widths (strict comparisons).
bool stretch_width_go_up(const StretchWidthState& state, std::size_t node);

// INTERACTIVE: layers from the nodes' horizontal extents (overlapping
// extents share a layer), then nodes moved right until every edge runs
// forwards.
LayoutStatus layer_interactive(LGraph& graph, LGraphId id);

// MIN_WIDTH: one or several layerings from the sinks upwards, keeping the
// one whose widest layer is narrowest. A cycle fails with "Min-width
// layering requires an acyclic graph.".
LayoutStatus layer_min_width(LGraph& graph, LGraphId id);

// DF_MODEL_ORDER and BF_MODEL_ORDER: the NORMAL nodes walked in model
// order, a node opening a later layer when one of its predecessors lies in
// the current one; label dummies that feed a node go into the layer before
// it. Nodes left unplaced keep a layer: a LABEL dummy the layer just before
// the node it feeds (created if needed), any other node the layer after
// its latest layered predecessor, else the first layer. A NORMAL node
// without model order fails with "The DF (BF) model order layer assigner
// requires all real nodes to have a model order." before anything
// changes; an edge ending in an earlier layer than it starts fails with
// "Model order layering requires edges that follow the model order.".
LayoutStatus layer_depth_first_model_order(LGraph& graph, LGraphId id);
LayoutStatus layer_breadth_first_model_order(LGraph& graph, LGraphId id);

// The two model-order sorts of the NORMAL nodes (the kernel's stable sort,
// ascending `modelOrder`). A node without `modelOrder` met by a comparison
// puts the layerer's message into `error` and counts as equal.
void java_sort_df_model_order(std::vector<LNodeId>& nodes, const LGraph& graph, std::string& error);
void java_sort_bf_model_order(std::vector<LNodeId>& nodes, const LGraph& graph, std::string& error);

// The layerer of the strategy.
LayoutStatus select_layerer(LayeringStrategy strategy, LGraph& graph, LGraphId id);

}  // namespace velmar::lyrix
