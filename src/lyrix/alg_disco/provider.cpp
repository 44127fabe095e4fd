/*
 * Lays out one node in three steps that share a DiscoGraph and a transformer: the import turns the
 * children into shapes grouped by component, the compactor sets where each component goes, and the
 * apply step moves the graph's elements through the references the import collected.
 */
#include "velmar/lyrix/alg_disco/disco_provider.hpp"

#include <string>
#include <string_view>

#include "velmar/lyrix/alg_disco/compactor.hpp"
#include "velmar/lyrix/alg_disco/disco_graph.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::disco {

namespace op = option_property;

LayoutStatus disco_provider_layout(DlkGraph& graph, NodeId node) {
  constexpr std::string_view component_algorithm = "rer.areruvu.dur.disco.componentCompaction.componentLayoutAlgorithm";
  PropertyMap& options = graph.node(node).properties;
  DiscoTransformer transformer;
  transformer.spacing = options.get_f64_opt(op::spacing_component_component).value_or(20.0);
  // Refused before the import, so a node that sets this option keeps its drawing as it was.
  if (options.has_property(component_algorithm)) {
    return LayoutError(std::string(component_algorithm) + " is not supported by this port");
  }
  (void)options.get(op::disco_component_compaction_strategy);
  DiscoGraph disco = import_disco_graph(transformer, graph, node);
  graph.node(node).properties.set(op::disco_debug_disco_polys, compact_disco_components(disco));
  apply_disco_layout(transformer, graph, disco);
  graph.node(node).properties.set(op::disco_debug_disco_graph, std::string("rer.areruvu.dur.alg.disco.graph.DCGraph"));
  return {};
}

std::unique_ptr<LayoutProvider> make_disco_provider() { return make_function_provider<&disco_provider_layout>(); }

}  // namespace velmar::lyrix::disco
