/*
 * Runs a layered graph layout from import to result: layered_provider_layout builds a private
 * LGraph from the input, lays it out and transfers the outcome back. Two paths share
 * run_layered_step, which turns a configured step into a call. The flat path splits the graph into
 * components, runs every step on one component before the next, then combines and sizes them. The
 * compound path keeps nested graphs and interleaves their steps, so that hierarchy-aware ones run
 * once, from the root. Each path draws from a single random generator, so the order of steps and
 * graphs affects the result, and the first failed status ends the run.
 */
#include "velmar/lyrix/alg_layered/layered_provider.hpp"

#include <cmath>

#include "compound/compound.hpp"
#include "velmar/lyrix/alg_layered/components.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/edge_routing.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// E cannot be deduced from the raw byte, so callers name the enum whose value is to be spelled
// out.
template <typename E>
LayoutError not_ported(std::string_view what, std::uint8_t value) {
  return LayoutError("TODO: " + std::string(what) + " " + std::string(enum_name(static_cast<E>(value))) +
                     " is not ported yet");
}

LayeredRandom run_random(const LGraph& graph, LGraphId top) {
  return LayeredRandom::for_layout_seed(graph.graph(top).properties.get(op::random_seed_layered));
}

// Returns the nodes to layerless_nodes in layer order and drops their layer references. The
// emptied layers stay in the store; only the graph's list of them is cleared.
void dissolve_layers(LGraph& graph, LGraphId id) {
  LayeredGraph& component = graph.graph(id);
  for (const LayerId layer : component.layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      graph.graph(id).layerless_nodes.push_back(node);
      graph.node(node).layer.reset();
    }
    graph.layer(layer).nodes.clear();
  }
  graph.graph(id).layers.clear();
}

}  // namespace

// The stored size excludes padding, the minimum includes it. With size 10x50, padding 5 on each
// side and minimum 100x40, calculated is 20x60 and adjusted 100x60; H_CENTER then adds 40 to
// offset.x, and the size becomes 90x50.
void fit_layered_graph_size(LGraph& graph, LGraphId top) {
  LayeredGraph& lgraph = graph.graph(top);
  const PropertyMap& map = lgraph.properties;
  const KVector calculated{lgraph.size.x + lgraph.padding.left + lgraph.padding.right,
                           lgraph.size.y + lgraph.padding.top + lgraph.padding.bottom};
  KVector adjusted = calculated;
  if (map.get(op::node_size_constraints).contains(SizeConstraint::MINIMUM_SIZE)) {
    KVector minimum = map.get(op::node_size_minimum);
    if (map.get(op::node_size_options).contains(SizeOptions::DEFAULT_MINIMUM_SIZE)) {
      // A NaN minimum fails this comparison, so it gets no default and leaves its axis at the
      // calculated size.
      if (minimum.x <= 0.0) minimum.x = 20.0;
      if (minimum.y <= 0.0) minimum.y = 20.0;
    }
    if (!std::isnan(minimum.x)) adjusted.x = std::max(calculated.x, minimum.x);
    if (!std::isnan(minimum.y)) adjusted.y = std::max(calculated.y, minimum.y);
  }
  // With a fixed graph size nothing is written: offset, port positions and size all stay as they
  // were.
  if (!map.get(op::node_size_fixed_graph_size)) {
    const EnumSet<ContentAlignment> alignment = map.get(op::content_alignment);
    const KVector grown{adjusted.x - calculated.x, adjusted.y - calculated.y};
    if (adjusted.x > calculated.x) {
      // Centre wins when both flags are set; with neither, the offset stays and the extra width
      // falls on the right.
      if (alignment.contains(ContentAlignment::H_CENTER)) {
        lgraph.offset.x += grown.x / 2.0;
      } else if (alignment.contains(ContentAlignment::H_RIGHT)) {
        lgraph.offset.x += grown.x;
      }
    }
    if (adjusted.y > calculated.y) {
      if (alignment.contains(ContentAlignment::V_CENTER)) {
        lgraph.offset.y += grown.y / 2.0;
      } else if (alignment.contains(ContentAlignment::V_BOTTOM)) {
        lgraph.offset.y += grown.y;
      }
    }
    const bool external = graph.graph(top).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS);
    if (external && (grown.x != 0.0 || grown.y != 0.0)) {
      // East and south ports follow the border that moved, by the whole growth whatever the
      // alignment. Only layerless nodes are visited, so a port node still held in a layer would
      // not move.
      for (const LNodeId id : graph.graph(top).layerless_nodes) {
        LNode& node = graph.node(id);
        if (node.node_type != NodeType::EXTERNAL_PORT) continue;
        const PortSide side = node.properties.get(ip::external_port_side);
        if (side == PortSide::EAST) node.position.x += grown.x;
        if (side == PortSide::SOUTH) node.position.y += grown.y;
      }
    }
    LayeredGraph& fitted = graph.graph(top);
    fitted.size = {adjusted.x - fitted.padding.left - fitted.padding.right,
                   adjusted.y - fitted.padding.top - fitted.padding.bottom};
  }
}

// step.kind picks the phase and step.value is read as that phase's own enum, so the same value
// means different things under different kinds. A strategy without a port comes back as an error
// status, while a kind outside 0 to 5 throws.
LayoutStatus run_layered_step(LGraph& graph, LGraphId id, LayeredStep step, LayeredRandom& random) {
  switch (step.kind) {
    case 0: return dispatch_intermediate_processor(static_cast<IntermediateProcessorKind>(step.value), graph, id, random);
    case 1: return dispatch_cycle_breaker(static_cast<CycleBreakingStrategy>(step.value), graph, id, random);
    case 2: return select_layerer(static_cast<LayeringStrategy>(step.value), graph, id);
    case 3:
      switch (static_cast<CrossingMinimizationStrategy>(step.value)) {
        case CrossingMinimizationStrategy::LAYER_SWEEP:
          return minimize_crossings_layer_sweep(graph, id, random, CrossMinType::Barycenter);
        case CrossingMinimizationStrategy::INTERACTIVE: return minimize_crossings_interactive(graph, id);
        case CrossingMinimizationStrategy::NONE: return {};
        default: return not_ported<CrossingMinimizationStrategy>("crossing minimization strategy", step.value);
      }
    case 4: return place_nodes(static_cast<NodePlacementStrategy>(step.value), graph, id);
    case 5: {
      const auto routing = static_cast<EdgeRouting>(step.value);
      // An undefined routing is handled as orthogonal.
      if (routing == EdgeRouting::UNDEFINED || routing == EdgeRouting::ORTHOGONAL) {
        return route_edges_orthogonal(graph, id, random);
      }
      if (routing == EdgeRouting::POLYLINE) return route_edges_polyline(graph, id);
      if (routing == EdgeRouting::SPLINES) return route_edges_splines(graph, id, random);
      return not_ported<EdgeRouting>("edge routing", step.value);
    }
    default: break;
  }
  throw InternalError("layered step of unknown kind");
}

// The steps are configured once, on the whole graph before the split, and reused for every
// component. Later components continue the random sequence where the earlier ones left it.
LayoutStatus run_layered_phases(LGraph& graph, LGraphId top, const LayeredStepObserver& observe) {
  LayeredRandom random = run_random(graph, top);
  auto configured = configure_layered_run(graph, top);
  if (!configured) return std::move(configured).error();
  const LayeredSteps steps = std::move(configured).value();
  auto split = components_processor::split(graph, top);
  if (!split) return std::move(split).error();
  const std::vector<LGraphId> components = std::move(split).value();
  for (const LGraphId component : components) {
    for (const LayeredStep step : steps) {
      if (observe) observe(step, false);
      LayoutStatus status = run_layered_step(graph, component, step, random);
      // Called before the status is checked, so an observer gets its closing call for a failed
      // step too.
      if (observe) observe(step, true);
      if (!status) return status;
    }
    dissolve_layers(graph, component);
  }
  LayoutStatus combined = components_processor::combine(graph, components, top);
  if (!combined) return combined;
  fit_layered_graph_size(graph, top);
  return {};
}

// Lists nested graphs before the graphs that hold them, with top last. If top holds A and B, and B
// holds C, the search collects top, A, B, C and the reversal gives C, B, A, top. Nesting is found
// through layerless_nodes, so this has to run before nodes move into layers.
std::vector<LGraphId> collect_compound_graphs(const LGraph& graph, LGraphId top) {
  std::vector<LGraphId> collected{top};
  std::vector<LGraphId> search{top};
  while (!search.empty()) {
    const LGraphId current = search.back();
    search.pop_back();
    for (const LNodeId node : graph.graph(current).layerless_nodes) {
      const std::optional<LGraphId> nested = graph.node(node).nested_graph;
      if (!nested) continue;
      collected.push_back(*nested);
      search.push_back(*nested);
    }
  }
  return {collected.rbegin(), collected.rend()};
}

bool is_hierarchy_aware(LayeredStep step) {
  if (step.kind == 3) return static_cast<CrossingMinimizationStrategy>(step.value) == CrossingMinimizationStrategy::LAYER_SWEEP;
  if (step.kind == 0) {
    const auto kind = static_cast<IntermediateProcessorKind>(step.value);
    return kind == IntermediateProcessorKind::ONE_SIDED_GREEDY_SWITCH ||
           kind == IntermediateProcessorKind::TWO_SIDED_GREEDY_SWITCH;
  }
  return false;
}

// Each graph runs up to its next hierarchy-aware step, then yields. With child steps a, H, b and
// top steps c, H, d, the order is a, c, H, b, d: H runs when the child has also reached it. The
// step lists must agree on their hierarchy-aware steps, because the rounds end once top's list is
// used up.
LayoutStatus run_compound_rounds(const LGraph& graph, const std::vector<LGraphId>& graphs,
                                 const std::vector<LayeredSteps>& steps, const LayeredStepRunner& run) {
  // Without this, size() - 1 would wrap round for an empty list.
  if (graphs.empty()) return {};
  std::vector<std::size_t> cursor(graphs.size(), 0);
  const std::size_t top = graphs.size() - 1;
  while (cursor[top] < steps[top].size()) {
    for (std::size_t g = 0; g < graphs.size(); ++g) {
      while (cursor[g] < steps[g].size()) {
        // The cursor moves on before the step runs, so a hierarchy-aware step passed over in a
        // nested graph is not met again next round.
        const LayeredStep step = steps[g][cursor[g]++];
        if (is_hierarchy_aware(step)) {
          if (!graph.graph(graphs[g]).parent_node) {
            LayoutStatus status = run(graphs[g], step);
            if (!status) return status;
          }
          break;
        }
        LayoutStatus status = run(graphs[g], step);
        if (!status) return status;
      }
    }
  }
  return {};
}

LayoutStatus run_compound_graphs(LGraph& graph, LGraphId top) {
  const std::vector<LGraphId> graphs = collect_compound_graphs(graph, top);
  const CrossingMinimizationStrategy strategy = graph.graph(top).properties.get(op::layered_crossing_minimization_strategy);
  for (const LGraphId id : graphs) {
    const CrossingMinimizationStrategy own = graph.graph(id).properties.get(op::layered_crossing_minimization_strategy);
    // Any difference is refused, whichever strategies are involved, and before any graph is
    // changed.
    if (own != strategy) {
      return LayoutError("The hierarchy aware processor " + std::string(enum_name(own)) +
                         " in a child node is only allowed if the root node specifies the same hierarchical processor.");
    }
  }
  // Copied from top to every graph before the steps are configured, so that the configuration of
  // each reads the same value.
  const GreedySwitchType type = graph.graph(top).properties.get(op::layered_crossing_minimization_greedy_switch_hierarchical_type);
  for (const LGraphId id : graphs) {
    graph.graph(id).properties.set(op::layered_crossing_minimization_greedy_switch_hierarchical_type, type);
  }
  LayeredRandom random = run_random(graph, top);
  std::vector<LayeredSteps> steps;
  for (const LGraphId id : graphs) {
    auto configured = configure_layered_run(graph, id);
    if (!configured) return std::move(configured).error();
    // steps[i] belongs to graphs[i]; run_compound_rounds relies on the two having the same order.
    steps.push_back(std::move(configured).value());
  }
  return run_compound_rounds(graph, graphs, steps,
                             [&](LGraphId id, LayeredStep step) { return run_layered_step(graph, id, step, random); });
}

// Postprocessing is reached only when every step succeeded. Unlike run_layered_phases, this path
// does not itself split, combine or fit the size.
LayoutStatus layout_layered_compound(LGraph& graph, LGraphId top) {
  LayoutStatus prepared = compound::preprocess(graph, top);
  if (!prepared) return prepared;
  LayoutStatus run = run_compound_graphs(graph, top);
  if (!run) return run;
  return compound::postprocess(graph, top);
}

// The working graph is local, and a failed layout returns before the transfer to the input.
LayoutStatus layered_provider_layout(DlkGraph& input, NodeId node) {
  LGraph store;
  LGraphId top;
  {
    LayeredImportContext context;
    context.input = &input;
    auto imported = import_layered_graph(context, node, store);
    if (!imported) return std::move(imported).error();
    top = imported.value();
  }
  // Read from the input node, not the imported graph; every value but INCLUDE_CHILDREN takes the
  // flat path.
  const bool compound =
      input.node(node).properties.get(op::hierarchy_handling) == HierarchyHandling::INCLUDE_CHILDREN;
  LayoutStatus run = compound ? layout_layered_compound(store, top) : run_layered_phases(store, top);
  if (!run) return run;
  return transfer_layered_graph(store, input, top, node);
}

std::unique_ptr<LayoutProvider> make_layered_provider() { return make_function_provider<&layered_provider_layout>(); }

}  // namespace velmar::lyrix
