// HORIZONTAL_COMPACTOR: a routed drawing pushed together along x, its
// nodes and the vertical pieces of its edges as boxes of a compaction
// graph, by the strategy of
// "rer.areruvu.dur.layered.compaction.postCompaction.strategy".

#include <memory>
#include <utility>
#include <vector>

#include "compaction/layered_compaction.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::horizontal_compactor {

namespace op = option_property;
using compaction::CGraph;
using compaction::OneDimensionalCompactor;

// Builds the compaction graph, moves it into the compactor, runs the chosen strategy and writes
// the result back through apply_layout. That last step is reached only after each checked status
// was good; an error returns before it.
LayoutStatus process(LGraph& graph, LGraphId id) {
  const PropertyMap& properties = graph.graph(id).properties;
  const GraphCompactionStrategy strategy = properties.get(op::layered_compaction_post_compaction_strategy);
  if (strategy == GraphCompactionStrategy::NONE) return {};
  const ConstraintCalculationStrategy constraints = properties.get(op::layered_compaction_post_compaction_constraints);

  compaction::CompactionTransformer transformer;
  common::Result<CGraph, LayoutError> built = transformer.transform(graph, id);
  if (!built) return std::move(built).error();
  // Made while `built` still holds the graph, which is moved into the compactor further down.
  // Shared ownership lets both spacing callbacks keep the object.
  auto spacings = std::make_shared<const compaction::LayeredCompactionSpacings>(graph, id, *built, transformer.segments());
  std::vector<compaction::DirectionFlags> touches;
  touches.reserve(transformer.segments().size());
  // One entry per vertical segment, in the transformer's order.
  for (const compaction::VerticalEdgeSegment& segment : transformer.segments()) touches.push_back(segment.touches_node);
  std::shared_ptr<const compaction::EdgeAwareScanlineConstraints> scanline;
  // `scanline` stays null for other constraint settings, and the builder then becomes
  // quadratic_constraints.
  if (constraints == ConstraintCalculationStrategy::SCANLINE) {
    scanline = std::make_shared<const compaction::EdgeAwareScanlineConstraints>(graph, id, *built, std::move(touches));
  }

  OneDimensionalCompactor compactor(std::move(*built));
  // The graph is read through `c`, because `built` has been moved from by the time this runs.
  compactor.spacing.horizontal = [spacings](const OneDimensionalCompactor& c, std::size_t a, std::size_t b) {
    return spacings->horizontal(c.graph, a, b);
  };
  compactor.spacing.vertical = [spacings](const OneDimensionalCompactor& c, std::size_t a, std::size_t b) {
    return spacings->vertical(c.graph, a, b);
  };
  if (scanline) {
    compactor.builder = [scanline](OneDimensionalCompactor& c) { return scanline->build(c.graph); };
  } else {
    compactor.builder = compaction::quadratic_constraints;
  }

  // Locks a node whose group has no predecessors. A node must belong to a group by now.
  const auto locked_by_constraints = [](const OneDimensionalCompactor& c, std::size_t node, Direction) {
    const std::optional<std::size_t> group = c.graph.nodes.at(node).group;
    if (!group) throw InternalError("CNode without group");
    return c.graph.groups.at(*group).predecessor_total == 0;
  };
  // The callback holds its own copy of the locks. A node index past their end counts as unlocked.
  const auto locked_by_connections = [locks = transformer.locks()](const OneDimensionalCompactor&, std::size_t node,
                                                                   Direction direction) {
    return node < locks.size() && locks[node].get(direction);
  };
  LayoutStatus status;
  switch (strategy) {
    case GraphCompactionStrategy::LEFT: status = compactor.run_compaction(); break;
    case GraphCompactionStrategy::RIGHT:
      // The turn to RIGHT comes before compacting, whereas LEFT compacts in the direction the
      // compactor starts with.
      status = compactor.apply_direction(Direction::RIGHT);
      if (status) status = compactor.run_compaction();
      break;
    case GraphCompactionStrategy::LEFT_RIGHT_CONSTRAINT_LOCKING:
    case GraphCompactionStrategy::LEFT_RIGHT_CONNECTION_LOCKING:
      // The lock is installed after this first pass and the turn to RIGHT, so the first pass runs
      // without it and the second one obeys it.
      status = compactor.run_compaction();
      if (status) status = compactor.apply_direction(Direction::RIGHT);
      if (status) {
        if (strategy == GraphCompactionStrategy::LEFT_RIGHT_CONSTRAINT_LOCKING) {
          compactor.lock = locked_by_constraints;
        } else {
          compactor.lock = locked_by_connections;
        }
        status = compactor.run_compaction();
      }
      break;
    case GraphCompactionStrategy::EDGE_LENGTH:
      if (compactor.direction() == Direction::UNDEFINED) status = compactor.apply_direction(Direction::LEFT);
      if (status) {
        // Predecessor counts and start positions are reset first, so the network simplex step does
        // not start from an earlier placement.
        compactor.reset_predecessor_counts();
        for (compaction::CNode& node : compactor.graph.nodes) node.start_position = compaction::unset_position;
        compaction::network_simplex_compaction(compactor, graph, transformer, *spacings);
      }
      break;
    // NONE has already returned at the top; the case keeps the switch complete.
    case GraphCompactionStrategy::NONE: break;
  }
  if (!status) return status;
  // Whatever direction the strategy ended in, the graph is turned to LEFT before its positions are
  // read.
  status = compactor.apply_direction(Direction::LEFT);
  if (!status) return status;
  compactor.finish();
  transformer.apply_layout(graph, compactor.graph.nodes);
  return {};
}

}  // namespace velmar::lyrix::horizontal_compactor
