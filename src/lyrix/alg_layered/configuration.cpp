/*
 * Turns a graph's options and property flags into the ordered list of steps for a layered run.
 * Several functions each add the intermediate processors their part needs to slots that lie
 * before, between and after the five phases, and configure_layered_run then reads the slots in
 * order and puts the phases between them. A slot is a set of bits, so functions can ask for the
 * same processor independently, and the order within a slot comes from the enum rather than from
 * the calls. Option defaults have to be settled before the slots are filled, because the choices
 * read them.
 */
#include "velmar/lyrix/alg_layered/configuration.hpp"

#include <cmath>

#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;
using P = IntermediateProcessorKind;
using S = ProcessorSlots;

// Lists the slot's processors by ascending enum value. The order of IntermediateProcessorKind is
// therefore the running order within a slot, and moving an enumerator can change a layout. An
// index out of range throws.
std::vector<IntermediateProcessorKind> ProcessorSlots::slot(std::size_t index) const {
  std::vector<IntermediateProcessorKind> kinds;
  const auto& bits = slots_.at(index);
  for (std::size_t i = 0; i < intermediate_processor_count; ++i) {
    if (bits.test(i)) kinds.push_back(static_cast<IntermediateProcessorKind>(i));
  }
  return kinds;
}

// The union of both sets, slot by slot; a processor present in both still runs once.
ProcessorSlots& ProcessorSlots::merge(const ProcessorSlots& other) {
  for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i] |= other.slots_[i];
  return *this;
}

namespace {

EnumSet<GraphProperties> graph_properties(const LGraph& graph, LGraphId id) {
  // Read through a copy: an absent set counts as empty, as stored on read.
  return graph.graph(id).properties.get(ip::graph_properties);
}

bool include_children(const LGraph& graph, LGraphId id) {
  return graph.graph(id).properties.get(op::hierarchy_handling) == HierarchyHandling::INCLUDE_CHILDREN;
}

// Stores each node's present port constraints as the original ones, down through the nested
// graphs. Running it again overwrites the earlier snapshot, so it must come before any step that
// alters the constraints.
void snapshot_nodes(LGraph& graph, LGraphId id) {
  for (const LNodeId node : graph.collect_graph_nodes(id)) {
    PropertyMap& map = graph.node(node).properties;
    map.set(ip::original_port_constraints, map.get(op::port_constraints));
    // Nesting is bounded by the reader (63 nested graphs), so this may
    // recurse.
    const std::optional<LGraphId> nested = graph.node(node).nested_graph;
    if (nested) snapshot_nodes(graph, *nested);
  }
}

}  // namespace

void snapshot_port_constraints(LGraph& graph, LGraphId id) { snapshot_nodes(graph, id); }

void cycle_breaking_processor_config(CycleBreakingStrategy strategy, ProcessorSlots& slots) {
  slots.add(S::after_p5, P::REVERSED_EDGE_RESTORER);
  if (strategy == CycleBreakingStrategy::INTERACTIVE) slots.add(S::before_p1, P::INTERACTIVE_EXTERNAL_PORT_POSITIONER);
}

// If cycle breaking is INTERACTIVE and layering is not, the positioner and the edge reverser both
// end up before phase 1; if both are INTERACTIVE, the positioner is there once.
void layering_processor_configuration(LayeringStrategy strategy, ProcessorSlots& slots) {
  slots.add(S::before_p1, strategy == LayeringStrategy::INTERACTIVE ? P::INTERACTIVE_EXTERNAL_PORT_POSITIONER
                                                                     : P::EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER);
  slots.add(S::before_p2, P::LAYER_CONSTRAINT_PREPROCESSOR);
  slots.add(S::before_p3, P::LAYER_CONSTRAINT_POSTPROCESSOR);
}

LayoutStatus configure_crossing_minimization_processors(CrossingMinimizationStrategy strategy, LGraph& graph,
                                                        LGraphId id, ProcessorSlots& slots) {
  // Fails before adding anything to the slots. It is the only strategy refused here, and the error
  // ends configure_layered_run.
  if (strategy == CrossingMinimizationStrategy::MEDIAN_LAYER_SWEEP) {
    return LayoutError("TODO: crossing minimization strategy " + std::string(enum_name(strategy)) +
                       " is not ported yet");
  }
  slots.add(S::before_p3, P::LONG_EDGE_SPLITTER);
  slots.add(S::before_p4, P::IN_LAYER_CONSTRAINT_PROCESSOR);
  slots.add(S::after_p5, P::LONG_EDGE_JOINER);
  // Interactive runs sort port lists only if some ports are not free; other strategies do so in
  // any case.
  if (strategy == CrossingMinimizationStrategy::INTERACTIVE) {
    if (graph.graph(id).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::NON_FREE_PORTS)) {
      slots.add(S::before_p3, P::PORT_LIST_SORTER);
    }
  } else {
    slots.add(S::before_p3, P::PORT_LIST_SORTER);
  }
  return {};
}

// Depends on the graph alone: external ports need their position step before routing whichever
// placement strategy is chosen.
void node_placement_processor_config(const LGraph& graph, LGraphId id, ProcessorSlots& slots) {
  if (graph_properties(graph, id).contains(GraphProperties::EXTERNAL_PORTS)) {
    slots.add(S::before_p5, P::HIERARCHICAL_PORT_POSITION_PROCESSOR);
  }
}

// Adds the processors that depend on the routing style first, then those for self loops and
// labels, which are the same for all styles. Requests may overlap, since a repeated add to a slot
// has no effect.
void edge_routing_processor_config(EdgeRouting routing, const LGraph& graph, LGraphId id, ProcessorSlots& slots) {
  using G = GraphProperties;
  const EnumSet<G> properties = graph_properties(graph, id);
  const bool feedback = graph.graph(id).properties.get(op::layered_feedback_edges);
  switch (routing) {
    case EdgeRouting::POLYLINE:
      slots.add(S::before_p3, P::INVERTED_PORT_PROCESSOR);
      if (properties.contains(G::NORTH_SOUTH_PORTS)) {
        slots.add(S::before_p3, P::NORTH_SOUTH_PORT_PREPROCESSOR);
        slots.add(S::after_p5, P::NORTH_SOUTH_PORT_POSTPROCESSOR);
      }
      break;
    case EdgeRouting::SPLINES:
      slots.add(S::before_p3, P::INVERTED_PORT_PROCESSOR);
      slots.add(S::after_p5, P::FINAL_SPLINE_BENDPOINTS_CALCULATOR);
      if (properties.contains(G::NORTH_SOUTH_PORTS)) {
        slots.add(S::before_p3, P::NORTH_SOUTH_PORT_PREPROCESSOR);
        // Splines need this step before phase 5, whereas the other styles run it after the
        // routing.
        slots.add(S::before_p5, P::NORTH_SOUTH_PORT_POSTPROCESSOR);
      }
      break;
    case EdgeRouting::ORTHOGONAL:
    case EdgeRouting::UNDEFINED:
      // Orthogonal routing, which also serves as the choice for UNDEFINED, adds the inverted port
      // step only for hyperedges, ports that are not free or feedback edges; the other two styles
      // add it in all cases.
      if (properties.contains(G::HYPEREDGES)) {
        slots.add(S::before_p3, P::INVERTED_PORT_PROCESSOR);
        slots.add(S::before_p4, P::HYPEREDGE_DUMMY_MERGER);
      }
      if (properties.contains(G::NON_FREE_PORTS) || feedback) {
        slots.add(S::before_p3, P::INVERTED_PORT_PROCESSOR);
        // Tested only within this branch, so the north and south flag alone, without fixed ports
        // or feedback edges, adds nothing here.
        if (properties.contains(G::NORTH_SOUTH_PORTS)) {
          slots.add(S::before_p3, P::NORTH_SOUTH_PORT_PREPROCESSOR);
          slots.add(S::after_p5, P::NORTH_SOUTH_PORT_POSTPROCESSOR);
        }
      }
      // The three steps belong together: constraints before phase 3, dummy sizes before phase 4
      // and the routes to the border after phase 5. The flag comes from the dummies made for edges
      // that cross a compound node's border.
      if (properties.contains(G::EXTERNAL_PORTS)) {
        slots.add(S::before_p3, P::HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR);
        slots.add(S::before_p4, P::HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR);
        slots.add(S::after_p5, P::HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER);
      }
      if (properties.contains(G::HYPERNODES)) slots.add(S::after_p5, P::HYPERNODE_PROCESSOR);
      break;
  }
  if (properties.contains(G::SELF_LOOPS)) {
    slots.add(S::before_p1, P::SELF_LOOP_PREPROCESSOR);
    slots.add(S::before_p4, P::SELF_LOOP_PORT_RESTORER);
    slots.add(S::before_p4, P::SELF_LOOP_ROUTER);
    slots.add(S::after_p5, P::SELF_LOOP_POSTPROCESSOR);
  }
  if (properties.contains(G::CENTER_LABELS)) {
    slots.add(S::before_p2, P::LABEL_DUMMY_INSERTER);
    slots.add(S::before_p4, P::LABEL_DUMMY_SWITCHER);
    slots.add(S::before_p4, P::LABEL_SIDE_SELECTOR);
    slots.add(S::after_p5, P::LABEL_DUMMY_REMOVER);
  }
  if (properties.contains(G::END_LABELS)) {
    slots.add(S::before_p4, P::END_LABEL_PREPROCESSOR);
    // A graph with both center and end labels asks for the side selector twice and gets it once.
    slots.add(S::before_p4, P::LABEL_SIDE_SELECTOR);
    slots.add(S::after_p5, P::END_LABEL_POSTPROCESSOR);
  }
}

// Tells whether to add a greedy switch step. When children are included, only the topmost graph
// can get one and only the hierarchical type counts; otherwise the plain type, the interactive
// options and the size limit decide.
bool greedy_switch_wanted(const LGraph& graph, LGraphId id) {
  const LayeredGraph& lgraph = graph.graph(id);
  const PropertyMap& map = lgraph.properties;
  if (include_children(graph, id)) {
    return !lgraph.parent_node &&
           map.get(op::layered_crossing_minimization_greedy_switch_hierarchical_type) != GreedySwitchType::OFF;
  }
  if (map.get(op::layered_crossing_minimization_greedy_switch_type) == GreedySwitchType::OFF) return false;
  if (map.get(op::layered_crossing_minimization_semi_interactive) ||
      map.get(op::layered_crossing_minimization_strategy) == CrossingMinimizationStrategy::INTERACTIVE) {
    return false;
  }
  const std::int32_t threshold = map.get(op::layered_crossing_minimization_greedy_switch_activation_threshold);
  // A threshold of 0 means no limit. With 40, a graph of 39 nodes still qualifies and one of 40
  // does not. Both sides are widened to a signed type, so a negative threshold compares as
  // negative and switches the step off instead of turning into a huge number.
  return threshold == 0 || static_cast<std::int64_t>(threshold) > static_cast<std::int64_t>(lgraph.layerless_nodes.size());
}

// Collects the processors that depend on general options and graph flags rather than on one
// phase's strategy. It only reads the graph, so the direction must already be settled when it is
// called.
ProcessorSlots general_processor_config(const LGraph& graph, LGraphId id) {
  using G = GraphProperties;
  const PropertyMap& map = graph.graph(id).properties;
  const EnumSet<G> properties = graph_properties(graph, id);
  ProcessorSlots slots;
  slots.add(S::before_p4, P::INNERMOST_NODE_MARGIN_CALCULATOR);
  slots.add(S::before_p4, P::LABEL_AND_NODE_SIZE_PROCESSOR);
  slots.add(S::before_p5, P::LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR);
  slots.add(S::after_p5, P::END_LABEL_SORTER);
  const bool children = include_children(graph, id);
  if (children) slots.add(S::after_p5, P::HIERARCHICAL_NODE_RESIZER);
  // Feedback edges need the port sides before cycles are broken; otherwise it is enough to have
  // them before phase 3.
  slots.add(map.get(op::layered_feedback_edges) ? S::before_p1 : S::before_p3, P::PORT_SIDE_PROCESSOR);
  if (map.get(op::interactive_layout) || map.get(op::layered_generate_position_and_layer_ids)) {
    slots.add(S::after_p5, P::CONSTRAINTS_POSTPROCESSOR);
  }
  const Direction direction = map.get(op::direction);
  // RIGHT is the direction the phases work in. Any other one is converted before phase 1 and
  // converted back after phase 5, so the two steps must be added as a pair.
  if (direction != Direction::UNDEFINED && direction != Direction::RIGHT) {
    slots.add(S::before_p1, P::DIRECTION_PREPROCESSOR);
    slots.add(S::after_p5, P::DIRECTION_POSTPROCESSOR);
  }
  if (properties.contains(G::COMMENTS)) {
    slots.add(S::before_p1, P::COMMENT_PREPROCESSOR);
    slots.add(S::before_p4, P::COMMENT_NODE_MARGIN_CALCULATOR);
    slots.add(S::after_p5, P::COMMENT_POSTPROCESSOR);
  }
  if (map.get(op::layered_layering_node_promotion_strategy) != NodePromotionStrategy::NONE) {
    slots.add(S::before_p3, P::NODE_PROMOTION);
  }
  if (properties.contains(G::PARTITIONS)) {
    slots.add(S::before_p1, P::PARTITION_PREPROCESSOR);
    slots.add(S::before_p2, P::PARTITION_MIDPROCESSOR);
    slots.add(S::before_p3, P::PARTITION_POSTPROCESSOR);
  }
  // Compaction is left out for polylines, even if a strategy is set.
  if (map.get(op::layered_compaction_post_compaction_strategy) != GraphCompactionStrategy::NONE &&
      map.get(op::edge_routing_layered) != EdgeRouting::POLYLINE) {
    slots.add(S::after_p5, P::HORIZONTAL_COMPACTOR);
  }
  if (map.get(op::layered_high_degree_nodes_treatment)) slots.add(S::before_p3, P::HIGH_DEGREE_NODE_LAYER_PROCESSOR);
  if (map.get(op::layered_crossing_minimization_semi_interactive)) {
    slots.add(S::before_p3, P::SEMI_INTERACTIVE_CROSSMIN_PROCESSOR);
  }
  if (greedy_switch_wanted(graph, id)) {
    // Picks the type by the same rule as greedy_switch_wanted, which has ruled out OFF; whatever
    // is not ONE_SIDED is therefore two-sided.
    const GreedySwitchType type = children ? map.get(op::layered_crossing_minimization_greedy_switch_hierarchical_type)
                                           : map.get(op::layered_crossing_minimization_greedy_switch_type);
    slots.add(S::before_p4, type == GreedySwitchType::ONE_SIDED ? P::ONE_SIDED_GREEDY_SWITCH : P::TWO_SIDED_GREEDY_SWITCH);
  }
  if (map.get(op::layered_layer_unzipping_strategy) != LayerUnzippingStrategy::NONE) {
    slots.add(S::before_p4, P::ALTERNATING_LAYER_UNZIPPER);
  }
  const WrappingStrategy wrapping = map.get(op::layered_wrapping_strategy);
  if (wrapping == WrappingStrategy::SINGLE_EDGE) slots.add(S::before_p4, P::SINGLE_EDGE_GRAPH_WRAPPER);
  // Wrapping several edges takes three steps: break points go in before phase 3, are worked on
  // before phase 4 and are taken out after phase 5. The single edge variant needs one.
  if (wrapping == WrappingStrategy::MULTI_EDGE) {
    slots.add(S::before_p3, P::BREAKING_POINT_INSERTER);
    slots.add(S::before_p4, P::BREAKING_POINT_PROCESSOR);
    slots.add(S::after_p5, P::BREAKING_POINT_REMOVER);
  }
  if (map.get(op::layered_consider_model_order_strategy) != OrderingStrategy::NONE) {
    slots.add(S::before_p3, P::SORT_BY_INPUT_ORDER_OF_MODEL);
  }
  return slots;
}

// Settles missing options in the graph's own map, takes the port constraint snapshot, fills the
// slots and lays them out as steps. On an error the graph keeps the options and the snapshot
// written so far.
common::Result<LayeredSteps, LayoutError> configure_layered_run(LGraph& graph, LGraphId id) {
  PropertyMap& map = graph.graph(id).properties;
  // The spacing keeps its default (10) when unset; only a value below 2,
  // or one that is not a number, is raised to 2.
  const double edge_spacing = map.get(op::spacing_edge_edge);
  if (std::isnan(edge_spacing) || edge_spacing < 2.0) map.set(op::spacing_edge_edge, 2.0);
  if (map.get(op::direction) == Direction::UNDEFINED) {
    const std::optional<double> ratio = map.get_opt(op::aspect_ratio_layered);
    // Wide targets run to the right: a ratio of 1.6 gives RIGHT and 0.5 gives DOWN. Without a
    // ratio, or with NaN, the comparison fails and the result is DOWN, which later adds the
    // direction steps.
    map.set(op::direction, ratio && *ratio >= 1.0 ? Direction::RIGHT : Direction::DOWN);
  }
  if (!map.has(op::layered_node_placement_favor_straight_edges)) {
    // An explicit value is left alone. The default is true for ORTHOGONAL only, so UNDEFINED
    // routing yields false although it gets the orthogonal processors.
    map.set(op::layered_node_placement_favor_straight_edges, map.get(op::edge_routing_layered) == EdgeRouting::ORTHOGONAL);
  }
  snapshot_port_constraints(graph, id);

  const PropertyMap& options = graph.graph(id).properties;
  const CycleBreakingStrategy cycles = options.get(op::layered_cycle_breaking_strategy);
  const LayeringStrategy layering = options.get(op::layered_layering_strategy);
  const CrossingMinimizationStrategy crossings = options.get(op::layered_crossing_minimization_strategy);
  const NodePlacementStrategy placement = options.get(op::layered_node_placement_strategy);
  const EdgeRouting routing = options.get(op::edge_routing_layered);

  ProcessorSlots slots;
  cycle_breaking_processor_config(cycles, slots);
  layering_processor_configuration(layering, slots);
  LayoutStatus crossing = configure_crossing_minimization_processors(crossings, graph, id, slots);
  if (!crossing) return std::move(crossing).error();
  node_placement_processor_config(graph, id, slots);
  edge_routing_processor_config(routing, graph, id, slots);
  // Merging last does not mean running last: within a slot the enum order decides.
  slots.merge(general_processor_config(graph, id));

  // One strategy per phase, in phase order, since the loop below picks them by index.
  const std::array<std::uint8_t, 5> strategies = {
      static_cast<std::uint8_t>(cycles), static_cast<std::uint8_t>(layering), static_cast<std::uint8_t>(crossings),
      static_cast<std::uint8_t>(placement), static_cast<std::uint8_t>(routing)};
  LayeredSteps steps;
  for (std::size_t phase = 0; phase < 5; ++phase) {
    // A step is a pair: 0 with a processor kind, or a phase number from 1 to 5 with its strategy.
    // The list thus starts with the processors before phase 1, then {1, cycle breaking strategy},
    // then those before phase 2. Using the phase as slot index relies on before_p1 to before_p5
    // being 0 to 4.
    for (const IntermediateProcessorKind kind : slots.slot(phase)) steps.push_back({0, static_cast<std::uint8_t>(kind)});
    steps.push_back({static_cast<std::uint8_t>(phase + 1), strategies[phase]});
  }
  // No phase follows the last slot, so it stands outside the loop and its processors close the
  // list.
  for (const IntermediateProcessorKind kind : slots.slot(S::after_p5)) {
    steps.push_back({0, static_cast<std::uint8_t>(kind)});
  }
  return steps;
}

}  // namespace velmar::lyrix
