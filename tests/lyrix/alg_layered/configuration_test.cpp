/*
 * Checks how a layered layout run is assembled from the options on a graph, and how its single
 * steps are dispatched. Configuring a run does two things the tests observe: it returns an ordered
 * list of phases and intermediate processors, and it writes resolved option values back into the
 * graph's property maps. Most tests therefore set options on a new fixture, configure it once, and
 * then compare the readable step names or read the properties again. The last test leaves
 * configuration aside and runs processors directly through the dispatcher.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/configuration.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

// "P1 GREEDY" for a phase, the processor's name otherwise.
std::vector<std::string> step_names(const LayeredSteps& steps) {
  std::vector<std::string> names;
  for (const LayeredStep step : steps) {
    // The kind decides which enum the step's value belongs to: 0 is an intermediate processor, 1
    // to 5 are the phases. The same number means something different under each kind, so the cast
    // must follow the kind.
    switch (step.kind) {
      case 0: names.emplace_back(processor_name(static_cast<IntermediateProcessorKind>(step.value))); break;
      case 1: names.push_back("P1 " + std::string(enum_name(static_cast<CycleBreakingStrategy>(step.value)))); break;
      case 2: names.push_back("P2 " + std::string(enum_name(static_cast<LayeringStrategy>(step.value)))); break;
      case 3:
        names.push_back("P3 " + std::string(enum_name(static_cast<CrossingMinimizationStrategy>(step.value))));
        break;
      case 4: names.push_back("P4 " + std::string(enum_name(static_cast<NodePlacementStrategy>(step.value)))); break;
      // Phase 5 is the fallback branch, so any kind outside 0 to 4 is printed as an edge routing.
      default: names.push_back("P5 " + std::string(enum_name(static_cast<EdgeRouting>(step.value)))); break;
    }
  }
  return names;
}

// Configures the fixture's top graph and returns the step names. A failure is recorded without
// ending the test, and an empty list comes back. Several callers ignore the list and call this
// only for the option values it leaves on the graph.
std::vector<std::string> configured(LayeredFixture& f) {
  auto steps = configure_layered_run(f.graph, f.top);
  EXPECT_TRUE(steps.has_value());
  return steps ? step_names(*steps) : std::vector<std::string>{};
}

TEST(LayeredConfiguration, DefaultOptionsGiveTheDefaultList) {
  LayeredFixture f;
  f.nodes(3);
  // The whole list is compared, so a missing, extra or moved step fails. The order carries
  // meaning: long edges are split before phase 3 and joined again after phase 5, and edges
  // reversed around phase 1 are restored at the very end.
  EXPECT_EQ(configured(f), (std::vector<std::string>{
                               "EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER", "P1 GREEDY", "LAYER_CONSTRAINT_PREPROCESSOR",
                               "P2 NETWORK_SIMPLEX", "LAYER_CONSTRAINT_POSTPROCESSOR", "LONG_EDGE_SPLITTER",
                               "PORT_SIDE_PROCESSOR", "PORT_LIST_SORTER", "P3 LAYER_SWEEP", "TWO_SIDED_GREEDY_SWITCH",
                               "IN_LAYER_CONSTRAINT_PROCESSOR", "LABEL_AND_NODE_SIZE_PROCESSOR",
                               "INNERMOST_NODE_MARGIN_CALCULATOR", "P4 BRANDES_KOEPF",
                               "LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR", "P5 ORTHOGONAL", "LONG_EDGE_JOINER",
                               "END_LABEL_SORTER", "REVERSED_EDGE_RESTORER"}));
  // No option was set above, so values found by get_if_set were stored by the configuration
  // itself. A plain get could not show this, because it also answers for unset options.
  const PropertyMap& map = f.graph.graph(f.top).properties;
  EXPECT_EQ(map.get_if_set(op::direction), Direction::RIGHT);
  EXPECT_EQ(map.get_if_set(op::layered_node_placement_favor_straight_edges), true);
  // The edge spacing keeps its default: unset reads 10.
  EXPECT_FALSE(map.has(op::spacing_edge_edge));
  EXPECT_EQ(map.get(op::spacing_edge_edge), 10.0);
}

TEST(LayeredConfiguration, DirectionDownGivesTheWorkedExample) {
  LayeredFixture f;
  f.graph.graph(f.top).properties.set(op::direction, Direction::DOWN);
  f.graph.graph(f.top).properties.set(op::layered_node_placement_strategy, NodePlacementStrategy::NETWORK_SIMPLEX);
  // Compared with the default list, only three things differ: the direction preprocessor comes
  // first, the direction postprocessor comes last, and phase 4 uses the chosen strategy.
  // NETWORK_SIMPLEX appears twice, from two different enums, which the P2 and P4 prefixes keep
  // apart.
  EXPECT_EQ(configured(f), (std::vector<std::string>{
                               "DIRECTION_PREPROCESSOR", "EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER", "P1 GREEDY",
                               "LAYER_CONSTRAINT_PREPROCESSOR", "P2 NETWORK_SIMPLEX", "LAYER_CONSTRAINT_POSTPROCESSOR",
                               "LONG_EDGE_SPLITTER", "PORT_SIDE_PROCESSOR", "PORT_LIST_SORTER", "P3 LAYER_SWEEP",
                               "TWO_SIDED_GREEDY_SWITCH", "IN_LAYER_CONSTRAINT_PROCESSOR",
                               "LABEL_AND_NODE_SIZE_PROCESSOR", "INNERMOST_NODE_MARGIN_CALCULATOR",
                               "P4 NETWORK_SIMPLEX", "LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR", "P5 ORTHOGONAL",
                               "LONG_EDGE_JOINER", "END_LABEL_SORTER", "REVERSED_EDGE_RESTORER",
                               "DIRECTION_POSTPROCESSOR"}));
}

TEST(LayeredConfiguration, NormalisedOptions) {
  struct Case {
    double spacing;
    double expected;
  };
  // Spacings below 2 are raised to 2, so 1.5 and -4 both give 2, while 2 and 25 stay as they are.
  // NaN must also give 2. It compares false with everything, so std::max(spacing, 2.0) would hand
  // the NaN back, whereas std::max(2.0, spacing) gives 2.
  for (const Case row : {Case{1.5, 2.0}, Case{2.0, 2.0}, Case{-4.0, 2.0}, Case{std::nan(""), 2.0}, Case{25.0, 25.0}}) {
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::spacing_edge_edge, row.spacing);
    configured(f);
    EXPECT_EQ(f.graph.graph(f.top).properties.get(op::spacing_edge_edge), row.expected) << row.spacing;
  }
  {
    LayeredFixture f;
    // The aspect ratio is the only option set, so DOWN must be derived from it; without it the
    // default test gets RIGHT.
    f.graph.graph(f.top).properties.set(op::aspect_ratio_layered, 0.5);
    const auto names = configured(f);
    EXPECT_EQ(f.graph.graph(f.top).properties.get(op::direction), Direction::DOWN);
    // The derived direction must be settled before the steps are chosen, or this processor would
    // be missing from the list.
    EXPECT_EQ(names.front(), "DIRECTION_PREPROCESSOR");
  }
  {  // An explicit false stays; POLYLINE leaves it false when unset.
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::layered_node_placement_favor_straight_edges, false);
    configured(f);
    EXPECT_EQ(f.graph.graph(f.top).properties.get(op::layered_node_placement_favor_straight_edges), false);
    LayeredFixture g;
    g.graph.graph(g.top).properties.set(op::edge_routing_layered, EdgeRouting::POLYLINE);
    configured(g);
    // get_if_set proves that false was really stored for POLYLINE, not merely read as a default.
    EXPECT_EQ(g.graph.graph(g.top).properties.get_if_set(op::layered_node_placement_favor_straight_edges), false);
  }
  {  // Original port constraints also in nested graphs.
    LayeredFixture f;
    const LNodeId compound = f.node();
    const LGraphId nested = f.graph.add_graph();
    // Builds two levels, a compound node holding a graph with one inner node. Only the top graph
    // is configured below, so the inner node's result shows that the work descends into nested
    // graphs.
    f.graph.node(compound).nested_graph = nested;
    const LNodeId inner = f.graph.add_node(nested);
    f.graph.graph(nested).layerless_nodes.push_back(inner);
    f.graph.node(inner).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
    configured(f);
    EXPECT_EQ(f.graph.node(inner).properties.get_if_set(ip::original_port_constraints), PortConstraints::FIXED_SIDE);
    // The compound node had no port constraints set, yet a value must still be recorded for it:
    // UNDEFINED, not an absent entry.
    EXPECT_EQ(f.graph.node(compound).properties.get_if_set(ip::original_port_constraints), PortConstraints::UNDEFINED);
  }
}

TEST(LayeredConfiguration, RulesAddEachProcessorOnce) {
  using G = GraphProperties;
  LayeredFixture f;
  PropertyMap& map = f.graph.graph(f.top).properties;
  // Many graph properties are switched on together so that rules which could ask for the same
  // processor are active at once.
  map.set(ip::graph_properties, EnumSet<G>{G::HYPEREDGES, G::NON_FREE_PORTS, G::NORTH_SOUTH_PORTS, G::CENTER_LABELS,
                                           G::END_LABELS, G::EXTERNAL_PORTS, G::PARTITIONS});
  map.set(op::layered_consider_model_order_strategy, OrderingStrategy::NODES_AND_EDGES);
  const auto names = configured(f);
  for (const char* once : {"INVERTED_PORT_PROCESSOR", "LABEL_SIDE_SELECTOR", "SORT_BY_INPUT_ORDER_OF_MODEL",
                           "HIERARCHICAL_PORT_POSITION_PROCESSOR", "PARTITION_PREPROCESSOR"}) {
    // A count of exactly 1 rules out duplicates and also proves the processor was added at all.
    EXPECT_EQ(std::count(names.begin(), names.end(), once), 1) << once;
  }
  // SORT_BY_INPUT_ORDER_OF_MODEL runs before phase 3.
  const auto sort = std::find(names.begin(), names.end(), "SORT_BY_INPUT_ORDER_OF_MODEL");
  const auto phase3 = std::find(names.begin(), names.end(), "P3 LAYER_SWEEP");
  // If the sorting step were absent, its iterator would be end() and this comparison would fail
  // too.
  EXPECT_LT(sort, phase3);

  ProcessorSlots a;
  a.add(ProcessorSlots::before_p2, IntermediateProcessorKind::PORT_LIST_SORTER);
  ProcessorSlots b;
  b.add(ProcessorSlots::before_p3, IntermediateProcessorKind::PORT_LIST_SORTER);
  b.add(ProcessorSlots::before_p3, IntermediateProcessorKind::LONG_EDGE_SPLITTER);
  // Merging works on copies, so a and b are unchanged for the merge in the opposite direction.
  // Both directions must give equal slots, and merging an empty set must change nothing.
  ProcessorSlots ab = a;
  ab.merge(b);
  ProcessorSlots ba = b;
  ba.merge(a).merge(ProcessorSlots{});
  EXPECT_EQ(ab, ba);
  EXPECT_TRUE(ab.contains(ProcessorSlots::before_p2, IntermediateProcessorKind::PORT_LIST_SORTER));
  // The sorter was added before the splitter but comes out after it, so order within a slot does
  // not depend on insertion. The sorter also stays in the phase 2 slot: the same processor may
  // occupy several slots.
  EXPECT_EQ(ab.slot(ProcessorSlots::before_p3), (std::vector<IntermediateProcessorKind>{
                                                     IntermediateProcessorKind::LONG_EDGE_SPLITTER,
                                                     IntermediateProcessorKind::PORT_LIST_SORTER}));
}

TEST(LayeredConfiguration, GreedySwitchActivation) {
  struct Case {
    std::size_t nodes;
    std::int32_t threshold;
    bool include_children;
    bool nested;
    bool wanted;
  };
  // The node count must be strictly below the threshold: 4 of 5 passes, 5 of 5 does not. A
  // threshold of 0 lifts the limit, so 100 nodes pass. With INCLUDE_CHILDREN, 3 nodes under a
  // threshold of 40 are still refused, for a root graph and a nested one alike.
  const Case cases[] = {{4, 5, false, false, true},  {5, 5, false, false, false}, {100, 0, false, false, true},
                        {39, 40, false, false, true}, {40, 40, false, false, false}, {3, 40, true, false, false},
                        {3, 40, true, true, false}};
  for (const Case& row : cases) {
    LayeredFixture f;
    f.nodes(row.nodes);
    PropertyMap& map = f.graph.graph(f.top).properties;
    map.set(op::layered_crossing_minimization_greedy_switch_activation_threshold, row.threshold);
    if (row.include_children) map.set(op::hierarchy_handling, HierarchyHandling::INCLUDE_CHILDREN);
    if (row.nested) f.graph.graph(f.top).parent_node = LNodeId(0);
    EXPECT_EQ(greedy_switch_wanted(f.graph, f.top), row.wanted) << row.nodes << " " << row.threshold;
  }
  LayeredFixture f;
  f.graph.graph(f.top).properties.set(op::hierarchy_handling, HierarchyHandling::INCLUDE_CHILDREN);
  // The root rows with INCLUDE_CHILDREN above were refused with this type left unset. Setting it
  // to ONE_SIDED turns the switch on and also selects which switch processor is listed.
  f.graph.graph(f.top).properties.set(op::layered_crossing_minimization_greedy_switch_hierarchical_type,
                                      GreedySwitchType::ONE_SIDED);
  EXPECT_TRUE(greedy_switch_wanted(f.graph, f.top));
  const auto names = configured(f);
  EXPECT_NE(std::find(names.begin(), names.end(), "ONE_SIDED_GREEDY_SWITCH"), names.end());
  EXPECT_EQ(names.back(), "HIERARCHICAL_NODE_RESIZER");
}

TEST(LayeredConfiguration, MedianLayerSweepFailsAfterTheNormalisation) {
  LayeredFixture f;
  f.graph.graph(f.top).properties.set(op::layered_crossing_minimization_strategy,
                                      CrossingMinimizationStrategy::MEDIAN_LAYER_SWEEP);
  f.graph.graph(f.top).properties.set(op::spacing_edge_edge, 1.0);
  // Called directly because the helper expects success.
  auto steps = configure_layered_run(f.graph, f.top);
  ASSERT_FALSE(steps.has_value());
  EXPECT_EQ(std::string(steps.error().what()), "TODO: crossing minimization strategy MEDIAN_LAYER_SWEEP is not ported yet");
  // The spacing was raised from 1 to 2 although the call failed, so an error does not leave the
  // graph's options untouched.
  EXPECT_EQ(f.graph.graph(f.top).properties.get(op::spacing_edge_edge), 2.0);
}

TEST(ProcessorDispatch, NamesAndRefusals) {
  EXPECT_EQ(intermediate_processor_count, 58u);
  EXPECT_EQ(processor_name(IntermediateProcessorKind::DIRECTION_PREPROCESSOR), "DIRECTION_PREPROCESSOR");
  EXPECT_EQ(processor_name(IntermediateProcessorKind::SORT_BY_INPUT_ORDER_OF_MODEL), "SORT_BY_INPUT_ORDER_OF_MODEL");
  // Pins the numeric value as well as the name; an enumerator inserted ahead of this one would
  // shift it.
  EXPECT_EQ(static_cast<int>(IntermediateProcessorKind::END_LABEL_SORTER), 53);
  EXPECT_EQ(processor_name(IntermediateProcessorKind::DIRECTION_POSTPROCESSOR), "DIRECTION_POSTPROCESSOR");
  const IntermediateProcessorKind refused[] = {IntermediateProcessorKind::END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR,
                                               IntermediateProcessorKind::CENTER_LABEL_MANAGEMENT_PROCESSOR};
  for (const IntermediateProcessorKind kind : refused) {
    LayeredFixture f;
    LayeredRandom random(1);
    const LayoutStatus status = dispatch_intermediate_processor(kind, f.graph, f.top, random);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(std::string(status.error().what()),
              "TODO: intermediate processor " + std::string(processor_name(kind)) + " is not ported yet");
  }
  // Every one of the 58 values either runs or answers its text on an
  // empty graph.
  for (std::size_t i = 0; i < intermediate_processor_count; ++i) {
    // Each kind gets its own graph and random source, so nothing left behind by one processor can
    // influence the next.
    LayeredFixture f;
    LayeredRandom random(1);
    const auto kind = static_cast<IntermediateProcessorKind>(i);
    const LayoutStatus status = dispatch_intermediate_processor(kind, f.graph, f.top, random);
    // Success is accepted as it is; a refusal must name the processor that was asked for.
    if (!status) {
      EXPECT_NE(std::string(status.error().what()).find(processor_name(kind)), std::string::npos);
    }
  }
  LayeredFixture f;
  LayeredRandom random(1);
  // The loop above would also pass if every kind were refused, so this requires one processor to
  // really run.
  EXPECT_TRUE(dispatch_intermediate_processor(IntermediateProcessorKind::INNERMOST_NODE_MARGIN_CALCULATOR, f.graph,
                                              f.top, random)
                  .has_value());
}

}  // namespace
}  // namespace velmar::lyrix
