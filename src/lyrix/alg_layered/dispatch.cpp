/*
 * Runs one intermediate processor of the layered algorithm on one graph. A switch maps each kind
 * to the function that does the work and turns the outcome into a single status, so a caller can
 * walk a list of kinds without knowing their signatures. Processors change the graph in place and
 * hand results on through it; the only other state passed along is the random source. The node
 * sizing step also gets a lookup, built here, that gives ports back the self loops missing from
 * their edge lists.
 */
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "loops/self_loops.hpp"

namespace velmar::lyrix {

namespace {

// The self loops at each port still on its node, which the self-loop
// preprocessor took out of the port lists: the node sizing counts them, so
// a port whose only edges are self loops places its labels as a connected
// port does. None when the graph has no self loops.
LGraphAdapter::PortEdgeHook self_loop_port_edges(const LGraph& graph, LGraphId id) {
  // Reads the holders without creating the property, so a graph that never had self loops stays as
  // it was.
  const std::optional<loops::SelfLoopHolders> holders = graph.graph(id).properties.get_if_set(loops::self_loop_holders);
  // An empty hook tells the sizing that there is nothing to add to the ports' own edges.
  if (!holders || holders->holders.empty()) return {};
  using Ends = std::pair<std::vector<LEdgeId>, std::vector<LEdgeId>>;  // incoming, outgoing
  // Keyed by the port's id value, over the holders of the whole graph. The table keeps edge ids
  // rather than references into the holders, so it stays usable after this function's local
  // holders are gone.
  auto table = std::make_shared<std::unordered_map<std::uint32_t, Ends>>();
  for (const loops::SelfLoopHolder& holder : holders->holders) {
    for (const loops::SelfLoopPort& port : holder.ports) {
      if (port.hidden) continue;
      // Creates the entry even if both lists turn out empty; such a port then simply gets nothing
      // appended.
      Ends& ends = (*table)[port.port.value];
      // The port lists hold indices into the edges of their own holder, not edge ids, so each must
      // be resolved through the same holder. With holder edges 10, 11, 12, incoming indices {0}
      // and outgoing {0, 2}, the port gets ({10}, {10, 12}): a loop listed on both sides counts
      // once per direction.
      for (const loops::LoopEdgeIndex e : port.incoming_edges) ends.first.push_back(holder.edges.at(e).edge);
      for (const loops::LoopEdgeIndex e : port.outgoing_edges) ends.second.push_back(holder.edges.at(e).edge);
    }
  }
  if (table->empty()) return {};
  // Capturing the shared pointer by value keeps the table alive as long as the hook, and copies of
  // the hook share one table. The table is a snapshot: later changes to the holders do not show in
  // it.
  return [table](LPortId port, bool incoming, std::vector<LEdgeId>& edges) {
    const auto it = table->find(port.value);
    // Ports without self loops are the common case and leave the caller's list untouched.
    if (it == table->end()) return;
    const std::vector<LEdgeId>& more = incoming ? it->second.first : it->second.second;
    // Appends rather than replaces, so edges already collected by the caller stay in front. Asking
    // twice with the same list would add the loops twice.
    edges.insert(edges.end(), more.begin(), more.end());
  };
}

}  // namespace

// Runs the one processor named by the kind and checks nothing about order: the caller must keep
// the slot order, since processors rely on what earlier ones left in the graph. The kind must be a
// declared enumerator, because the refusal at the end looks its name up by index without a range
// check.
LayoutStatus dispatch_intermediate_processor(IntermediateProcessorKind kind, LGraph& graph, LGraphId id,
                                             LayeredRandom& random) {
  using P = IntermediateProcessorKind;
  switch (kind) {
    // Both direction steps share one function; the flag is true for the step before the phases and
    // false for the one after them.
    case P::DIRECTION_PREPROCESSOR: graph_transformer::process(graph, id, true); return {};
    case P::DIRECTION_POSTPROCESSOR: graph_transformer::process(graph, id, false); return {};
    // Where a processor is called as a statement, the empty status that follows reports success;
    // where its call is returned, its own failure reaches the caller.
    case P::EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER: edge_and_layer_constraint_edge_reverser::process(graph, id); return {};
    case P::INTERACTIVE_EXTERNAL_PORT_POSITIONER: return interactive_external_port_positioner::process(graph, id);
    case P::PARTITION_PREPROCESSOR: partition_preprocessor::process(graph, id); return {};
    case P::LAYER_CONSTRAINT_PREPROCESSOR: return layer_constraint_preprocessor::process(graph, id);
    case P::LAYER_CONSTRAINT_POSTPROCESSOR: return layer_constraint_postprocessor::process(graph, id);
    case P::SORT_BY_INPUT_ORDER_OF_MODEL: sort_by_input_order_of_model::process(graph, id); return {};
    case P::LABEL_AND_NODE_SIZE_PROCESSOR:
      // The hook is built at this moment, so it reflects the self-loop holders as the preceding
      // processors left them, including which ports are hidden by now.
      label_and_node_size_processor::process(graph, id, self_loop_port_edges(graph, id));
      return {};
    case P::INNERMOST_NODE_MARGIN_CALCULATOR: innermost_node_margin_calculator::process(graph, id); return {};
    case P::HIERARCHICAL_PORT_POSITION_PROCESSOR: hierarchical_port_position_processor::process(graph, id); return {};
    case P::LABEL_DUMMY_REMOVER: return label_dummy_remover::process(graph, id);
    case P::REVERSED_EDGE_RESTORER: reversed_edge_restorer::process(graph, id); return {};
    case P::HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR: hierarchical_port_constraint_processor::process(graph, id); return {};
    case P::HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR: hierarchical_port_dummy_size_processor::process(graph, id); return {};
    case P::HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER:
      // One of the four kinds that receive the random source, along with the two greedy switches
      // and the self-loop router. Running them in another order can change the numbers each one
      // draws.
      return hierarchical_port_orthogonal_edge_router::process(graph, id, random);
    case P::NORTH_SOUTH_PORT_PREPROCESSOR: return north_south_port_preprocessor::process(graph, id);
    case P::NORTH_SOUTH_PORT_POSTPROCESSOR: return north_south_port_postprocessor::process(graph, id);
    case P::PARTITION_MIDPROCESSOR: partition_midprocessor::process(graph, id); return {};
    case P::PARTITION_POSTPROCESSOR: partition_postprocessor::process(graph, id); return {};
    case P::HYPERNODE_PROCESSOR: hypernode_processor::process(graph, id); return {};
    case P::COMMENT_PREPROCESSOR: comment_preprocessor::process(graph, id); return {};
    case P::COMMENT_NODE_MARGIN_CALCULATOR: comment_node_margin_calculator::process(graph, id); return {};
    case P::COMMENT_POSTPROCESSOR: comment_postprocessor::process(graph, id); return {};
    case P::HIGH_DEGREE_NODE_LAYER_PROCESSOR: high_degree_node_layer_processor::process(graph, id); return {};
    case P::HIERARCHICAL_NODE_RESIZER: hierarchical_node_resizer::process(graph, id); return {};
    case P::SEMI_INTERACTIVE_CROSSMIN_PROCESSOR: semi_interactive_crossmin_processor::process(graph, id); return {};
    case P::LONG_EDGE_SPLITTER: long_edge_splitter::process(graph, id); return {};
    case P::PORT_SIDE_PROCESSOR: port_side_processor::process(graph, id); return {};
    case P::INVERTED_PORT_PROCESSOR: inverted_port_processor::process(graph, id); return {};
    case P::PORT_LIST_SORTER: port_list_sorter::process(graph, id); return {};
    // Both greedy switch kinds reuse the layer sweep and differ only in the heuristic passed to
    // it.
    case P::ONE_SIDED_GREEDY_SWITCH:
      return minimize_crossings_layer_sweep(graph, id, random, CrossMinType::OneSidedGreedySwitch);
    case P::TWO_SIDED_GREEDY_SWITCH:
      return minimize_crossings_layer_sweep(graph, id, random, CrossMinType::TwoSidedGreedySwitch);
    case P::IN_LAYER_CONSTRAINT_PROCESSOR: in_layer_constraint_processor::process(graph, id); return {};
    case P::CONSTRAINTS_POSTPROCESSOR: constraints_postprocessor::process(graph, id); return {};
    case P::LABEL_DUMMY_INSERTER: label_dummy_inserter::process(graph, id); return {};
    case P::END_LABEL_PREPROCESSOR: end_label_preprocessor::process(graph, id); return {};
    case P::LABEL_DUMMY_SWITCHER: label_dummy_switcher::process(graph, id); return {};
    case P::LABEL_SIDE_SELECTOR: label_side_selector::process(graph, id); return {};
    case P::END_LABEL_SORTER: end_label_sorter::process(graph, id); return {};
    case P::END_LABEL_POSTPROCESSOR: end_label_postprocessor::process(graph, id); return {};
    case P::LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR: layer_size_and_graph_height_calculator::process(graph, id); return {};
    case P::HYPEREDGE_DUMMY_MERGER: return hyperedge_dummy_merger::process(graph, id);
    case P::FINAL_SPLINE_BENDPOINTS_CALCULATOR: return final_spline_bendpoints_calculator::process(graph, id);
    case P::SELF_LOOP_PREPROCESSOR: self_loop_pre_processor::process(graph, id); return {};
    case P::SELF_LOOP_PORT_RESTORER: self_loop_port_restorer::process(graph, id); return {};
    case P::SELF_LOOP_ROUTER: self_loop_router::process(graph, id, random); return {};
    case P::SELF_LOOP_POSTPROCESSOR: self_loop_post_processor::process(graph, id); return {};
    case P::LONG_EDGE_JOINER: long_edge_joiner::process(graph, id); return {};
    case P::NODE_PROMOTION: node_promotion::process(graph, id); return {};
    case P::ALTERNATING_LAYER_UNZIPPER: alternating_layer_unzipper::process(graph, id); return {};
    case P::BREAKING_POINT_INSERTER: breaking_point_inserter::process(graph, id); return {};
    case P::BREAKING_POINT_PROCESSOR: breaking_point_processor::process(graph, id); return {};
    case P::BREAKING_POINT_REMOVER: breaking_point_remover::process(graph, id); return {};
    case P::SINGLE_EDGE_GRAPH_WRAPPER: single_edge_graph_wrapper::process(graph, id); return {};
    case P::HORIZONTAL_COMPACTOR: return horizontal_compactor::process(graph, id);
    // Because of this default, an enumerator added without a case still compiles and is refused at
    // run time, with the graph unchanged.
    default: break;
  }
  // END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR and CENTER_LABEL_MANAGEMENT_PROCESSOR
  // are refused with the same text as the processors still to come.
  return LayoutError("TODO: intermediate processor " + std::string(processor_name(kind)) + " is not ported yet");
}

}  // namespace velmar::lyrix
