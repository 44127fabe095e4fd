/*
 * Both layouts work on particles imported from a node's children: they split them into components,
 * move the particles of these, combine the components again and export the result to the graph.
 * The stress layout normally runs the whole force layout first and then imports a second time, so
 * the graph itself carries the start positions from one stage to the next.
 */
#include "velmar/lyrix/alg_force/force_provider.hpp"

#include <utility>

#include "components.hpp"
#include "force_graph.hpp"
#include "force_model.hpp"
#include "stress.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

LayoutStatus force_layout(DlkGraph& graph, NodeId node) {
  // Without children there is nothing to lay out, and no component whose
  // origin the export could write to.
  if (graph.node(node).children.empty()) return {};
  // Comes before the node micro-layout, so that a refused edge is reported while the graph is
  // still untouched.
  if (auto error = check_force_edges(graph, node)) return std::move(*error);
  if (!graph.node(node).properties.get(option_property::omit_node_micro_layout)) run_node_micro_layout(graph, node);

  auto imported = import_force_graph(graph, node);
  if (!imported) return std::move(imported).error();
  ForceElements& elements = imported->elements;
  Lcg48Random random = force_random(imported->graph.properties.get(option_property::random_seed_force));
  ForceModel model = make_force_model(imported->graph.properties.get(option_property::force_model));

  // The imported graph is moved away here, so its options have to be read above; the elements stay
  // behind and are shared by all components.
  std::vector<ForceGraph> components = split_force_components(elements, std::move(imported->graph));
  for (ForceGraph& component : components) run_force_iterations(model, elements, component, random);
  const ForceGraph combined = combine_force_components(elements, std::move(components));
  export_force_graph(elements, combined, graph);
  return {};
}

LayoutStatus stress_provider_layout(DlkGraph& graph, NodeId node) {
  if (graph.node(node).children.empty()) return {};
  const PropertyMap& options = graph.node(node).properties;
  if (options.get(option_property::interactive)) {
    if (auto error = check_force_edges(graph, node)) return std::move(*error);
    if (!options.get(option_property::omit_node_micro_layout)) run_node_micro_layout(graph, node);
  } else {
    // The force run brings its own edge check and micro-layout, which is why only the interactive
    // branch does them here.
    LayoutStatus start = force_layout(graph, node);
    if (!start) return start;
  }

  auto imported = import_force_graph(graph, node);
  if (!imported) return std::move(imported).error();
  ForceElements& elements = imported->elements;
  std::vector<ForceGraph> components = split_force_components(elements, std::move(imported->graph));
  StressMajorization stress;
  for (const ForceGraph& component : components) {
    // A single node has no pair to bring to a distance; it stays in the list and is still combined
    // and exported.
    if (component.nodes.size() < 2) continue;
    prepare_stress(stress, elements, component);
    run_stress_majorization(stress, elements, component);
    // Waits for the final node centres, which the majorization writes back only at its end.
    for (const ForceId label : component.labels) place_force_label(elements, label);
  }
  const ForceGraph combined = combine_force_components(elements, std::move(components));
  export_force_graph(elements, combined, graph);
  return {};
}

std::unique_ptr<LayoutProvider> make_force_provider() { return make_function_provider<&force_layout>(); }
std::unique_ptr<LayoutProvider> make_stress_provider() { return make_function_provider<&stress_provider_layout>(); }

}  // namespace velmar::lyrix
