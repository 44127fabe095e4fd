// The spacing lookups of node placement: the node-type spacing table, the
// individual-or-inherited reading of a spacing option and the spacing two
// neighbours of one layer keep.

#include <cmath>

#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Stores the addresses of options, not values, so one table serves every graph and each caller
// reads the value from the properties it chooses. Pairs not listed stay null, which
// vertical_spacing_option tests for.
NodeTypeSpacingTable build_node_type_spacing_table() {
  using T = NodeType;
  NodeTypeSpacingTable table;
  // Writes both orders of the pair, which makes the matrices symmetric: callers need not care
  // which node comes first. The enumerator values serve as indexes, so they must fit the matrix.
  const auto both = [](NodeTypeSpacingTable::Matrix& matrix, T a, T b, const Property<double>& option) {
    matrix[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = &option;
    matrix[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] = &option;
  };
  NodeTypeSpacingTable::Matrix& h = table.horizontal;
  both(h, T::NORMAL, T::NORMAL, op::layered_spacing_node_node_between_layers);
  both(h, T::NORMAL, T::LABEL, op::layered_spacing_node_node_between_layers);
  both(h, T::NORMAL, T::LONG_EDGE, op::layered_spacing_edge_node_between_layers);
  both(h, T::NORMAL, T::BREAKING_POINT, op::layered_spacing_edge_node_between_layers);
  both(h, T::LONG_EDGE, T::LABEL, op::layered_spacing_edge_node_between_layers);
  both(h, T::LONG_EDGE, T::BREAKING_POINT, op::layered_spacing_edge_node_between_layers);
  both(h, T::LABEL, T::BREAKING_POINT, op::layered_spacing_edge_node_between_layers);
  both(h, T::LONG_EDGE, T::LONG_EDGE, op::layered_spacing_edge_edge_between_layers);
  both(h, T::BREAKING_POINT, T::BREAKING_POINT, op::layered_spacing_edge_edge_between_layers);
  // Two labels use the plain edge spacing here, not a between-layers option as the pairs above do.
  both(h, T::LABEL, T::LABEL, op::spacing_edge_edge);
  // The sole horizontal entry for EXTERNAL_PORT, and NORTH_SOUTH_PORT has none, so a reader of
  // this matrix must expect null.
  both(h, T::EXTERNAL_PORT, T::LABEL, op::spacing_label_port_horizontal);

  NodeTypeSpacingTable::Matrix& v = table.vertical;
  // Beside a NORMAL node a label is spaced like another node, while the other listed types are
  // spaced like edges.
  both(v, T::NORMAL, T::NORMAL, op::spacing_node_node_layered);
  both(v, T::NORMAL, T::LABEL, op::spacing_node_node_layered);
  both(v, T::NORMAL, T::LONG_EDGE, op::spacing_edge_node_layered);
  both(v, T::NORMAL, T::EXTERNAL_PORT, op::spacing_edge_node_layered);
  both(v, T::NORMAL, T::NORTH_SOUTH_PORT, op::spacing_edge_node_layered);
  both(v, T::NORMAL, T::BREAKING_POINT, op::spacing_edge_node_layered);
  both(v, T::LONG_EDGE, T::LABEL, op::spacing_edge_node_layered);
  both(v, T::LONG_EDGE, T::BREAKING_POINT, op::spacing_edge_node_layered);
  both(v, T::LABEL, T::BREAKING_POINT, op::spacing_edge_node_layered);
  both(v, T::LONG_EDGE, T::LONG_EDGE, op::spacing_edge_edge);
  both(v, T::LONG_EDGE, T::EXTERNAL_PORT, op::spacing_edge_edge);
  both(v, T::LONG_EDGE, T::NORTH_SOUTH_PORT, op::spacing_edge_edge);
  both(v, T::EXTERNAL_PORT, T::NORTH_SOUTH_PORT, op::spacing_edge_edge);
  both(v, T::NORTH_SOUTH_PORT, T::NORTH_SOUTH_PORT, op::spacing_edge_edge);
  both(v, T::LABEL, T::LABEL, op::spacing_edge_edge);
  both(v, T::BREAKING_POINT, T::BREAKING_POINT, op::spacing_edge_edge);
  both(v, T::EXTERNAL_PORT, T::EXTERNAL_PORT, op::spacing_port_port);
  both(v, T::EXTERNAL_PORT, T::LABEL, op::spacing_label_port_vertical);
  both(v, T::NORTH_SOUTH_PORT, T::LABEL, op::spacing_label_node);
  return table;
}

}  // namespace

const NodeTypeSpacingTable& node_type_spacing_table() {
  // Built on the first call and kept until the program ends, so references to it and to its
  // entries can be held.
  static const NodeTypeSpacingTable table = build_node_type_spacing_table();
  return table;
}

// Yields the option rather than a number, leaving the source to the caller:
// place_nodes_interactive looks in the graph, get_vertical_spacing in the nodes first.
const Property<double>& vertical_spacing_option(NodeType a, NodeType b) {
  const Property<double>* option =
      node_type_spacing_table().vertical[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
  // Placeholders of the unzipper and breaking points beside port dummies
  // (reachable with wrapping) have no entry: they are spaced like edges.
  return option != nullptr ? *option : op::spacing_edge_edge;
}

namespace {

// The value a node's individual spacings set for `option`, if they set it.
template <typename T>
std::optional<T> individual_spacing(const LGraph& graph, LNodeId node, const Property<T>& option) {
  const PropertyMap& own = graph.node(node).properties;
  if (own.has(op::spacing_individual)) {
    if (const auto individual = own.get_if_set(op::spacing_individual)) {
      // A node may have individual spacings that don't mention this option. That ends in nullopt
      // as well, so the callers fall back to the graph in both cases.
      if (const auto value = individual->properties.get_if_set(option)) return value;
    }
  }
  return std::nullopt;
}

}  // namespace

// The node's own setting wins; otherwise the graph that directly holds the node is asked, not an
// outer one. The result can still be empty, so callers supply their own fallback.
std::optional<double> get_individual_or_inherited_spacing(const LGraph& graph, LNodeId node,
                                                          const Property<double>& option) {
  if (const auto value = individual_spacing(graph, node, option)) return value;
  return graph.graph(graph.graph_of_node(node)).properties.get_opt(option);
}

// Same order of lookup as for plain numbers, but the fallback goes through get_or_insert on the
// graph's properties, which is why the graph is not const here.
std::optional<Spacing> get_individual_or_inherited_spacing_record(LGraph& graph, LNodeId node,
                                                                  const Property<Spacing>& option) {
  if (const auto value = individual_spacing(graph, node, option)) return value;
  return graph.graph(graph.graph_of_node(node)).properties.get_or_insert(option);
}

// Each node is asked for the same option and the larger answer counts, so neither gets less room
// than it wants: 10 and 25 give 25. Swapping the nodes changes nothing.
double get_vertical_spacing(const LGraph& graph, LNodeId a, LNodeId b) {
  const Property<double>& option = vertical_spacing_option(graph.node(a).node_type, graph.node(b).node_type);
  // An option with no value on either level counts as 0 and so never outweighs the other node's
  // wish.
  const double first = get_individual_or_inherited_spacing(graph, a, option).value_or(0.0);
  const double second = get_individual_or_inherited_spacing(graph, b, option).value_or(0.0);
  // std::max would return a NaN given first but drop one given second. Testing both keeps the
  // result independent of the order; it is NaN only if both are.
  if (std::isnan(first)) return second;
  if (std::isnan(second)) return first;
  return std::max(first, second);
}

// Filters the list in place and keeps the order of the remaining ports. From A, B, C with the
// property on A and C, the list becomes A, C.
void retain_ports_with_port_dummy(std::vector<LPortId>& ports, const LGraph& graph) {
  std::size_t kept = 0;
  for (const LPortId port : ports) {
    // The write index never runs ahead of the read position, so no port is overwritten before it
    // was looked at.
    if (graph.port(port).properties.has_property(ip::port_dummy.id)) ports[kept++] = port;
  }
  // Cuts off the leftover tail; with no match the list ends up empty.
  ports.resize(kept);
}

}  // namespace velmar::lyrix
