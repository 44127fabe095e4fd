#pragma once

// The intermediate processors of the layered algorithm: the 58 kinds in
// the order in which the processors of one slot run, their names, and the
// dispatch that runs one of them on one layered graph.

#include <array>
#include <cstdint>
#include <string_view>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

#define VELMAR_LYRIX_INTERMEDIATE_PROCESSORS(X)                                                          \
  X(DIRECTION_PREPROCESSOR) X(COMMENT_PREPROCESSOR) X(EDGE_AND_LAYER_CONSTRAINT_EDGE_REVERSER)           \
  X(INTERACTIVE_EXTERNAL_PORT_POSITIONER) X(PARTITION_PREPROCESSOR) X(LABEL_DUMMY_INSERTER)              \
  X(SELF_LOOP_PREPROCESSOR) X(LAYER_CONSTRAINT_PREPROCESSOR) X(PARTITION_MIDPROCESSOR)                   \
  X(HIGH_DEGREE_NODE_LAYER_PROCESSOR) X(NODE_PROMOTION) X(LAYER_CONSTRAINT_POSTPROCESSOR)                \
  X(PARTITION_POSTPROCESSOR) X(HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR) X(SEMI_INTERACTIVE_CROSSMIN_PROCESSOR) \
  X(BREAKING_POINT_INSERTER) X(LONG_EDGE_SPLITTER) X(PORT_SIDE_PROCESSOR) X(INVERTED_PORT_PROCESSOR)     \
  X(PORT_LIST_SORTER) X(SORT_BY_INPUT_ORDER_OF_MODEL) X(NORTH_SOUTH_PORT_PREPROCESSOR)                   \
  X(BREAKING_POINT_PROCESSOR) X(ONE_SIDED_GREEDY_SWITCH) X(TWO_SIDED_GREEDY_SWITCH)                      \
  X(SELF_LOOP_PORT_RESTORER) X(ALTERNATING_LAYER_UNZIPPER) X(SINGLE_EDGE_GRAPH_WRAPPER)                  \
  X(IN_LAYER_CONSTRAINT_PROCESSOR) X(END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR)                           \
  X(LABEL_AND_NODE_SIZE_PROCESSOR) X(INNERMOST_NODE_MARGIN_CALCULATOR) X(SELF_LOOP_ROUTER)               \
  X(COMMENT_NODE_MARGIN_CALCULATOR) X(END_LABEL_PREPROCESSOR) X(LABEL_DUMMY_SWITCHER)                    \
  X(CENTER_LABEL_MANAGEMENT_PROCESSOR) X(LABEL_SIDE_SELECTOR) X(HYPEREDGE_DUMMY_MERGER)                  \
  X(HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR) X(LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR)                    \
  X(HIERARCHICAL_PORT_POSITION_PROCESSOR) X(CONSTRAINTS_POSTPROCESSOR) X(COMMENT_POSTPROCESSOR)          \
  X(HYPERNODE_PROCESSOR) X(HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER) X(LONG_EDGE_JOINER)                 \
  X(SELF_LOOP_POSTPROCESSOR) X(BREAKING_POINT_REMOVER) X(NORTH_SOUTH_PORT_POSTPROCESSOR)                 \
  X(HORIZONTAL_COMPACTOR) X(LABEL_DUMMY_REMOVER) X(FINAL_SPLINE_BENDPOINTS_CALCULATOR) X(END_LABEL_SORTER) \
  X(REVERSED_EDGE_RESTORER) X(END_LABEL_POSTPROCESSOR) X(HIERARCHICAL_NODE_RESIZER) X(DIRECTION_POSTPROCESSOR)

#define VELMAR_LYRIX_PROCESSOR_VALUE(name) name,
enum class IntermediateProcessorKind : std::uint8_t { VELMAR_LYRIX_INTERMEDIATE_PROCESSORS(VELMAR_LYRIX_PROCESSOR_VALUE) };
#undef VELMAR_LYRIX_PROCESSOR_VALUE

#define VELMAR_LYRIX_PROCESSOR_NAME(name) #name,
inline constexpr std::array<std::string_view, 58> intermediate_processor_names = {
    VELMAR_LYRIX_INTERMEDIATE_PROCESSORS(VELMAR_LYRIX_PROCESSOR_NAME)};
#undef VELMAR_LYRIX_PROCESSOR_NAME

inline constexpr std::size_t intermediate_processor_count = intermediate_processor_names.size();

constexpr std::string_view processor_name(IntermediateProcessorKind kind) {
  return intermediate_processor_names[static_cast<std::size_t>(kind)];
}

// Runs the processor on the graph. END_NODE_PORT_LABEL_MANAGEMENT_PROCESSOR
// and CENTER_LABEL_MANAGEMENT_PROCESSOR are refused; a processor that is
// not built yet answers "TODO: intermediate processor <NAME> is not ported
// yet". Either way nothing has changed.
LayoutStatus dispatch_intermediate_processor(IntermediateProcessorKind kind, LGraph& graph, LGraphId id,
                                             LayeredRandom& random);

}  // namespace velmar::lyrix
