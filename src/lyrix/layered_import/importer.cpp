/*
 * Builds the layered graph for one input node: its children become nodes, their ports and edges
 * follow, and the node's own ports become external port dummies when something inside needs them.
 * import_layered_graph prepares the graph, then runs either a flat import of one level or a
 * hierarchical one that puts deeper levels into nested graphs of the same store. Both create nodes
 * before edges, because transform_edge finds its ends through the context maps that transform_node
 * and transform_external_port fill. Port sides and model order numbers are also written back to
 * the input graph.
 */
#include "velmar/lyrix/layered_import/importer.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
namespace ip = internal_property;

// Returned when an edge end has no layered node, and when the node that should own an edge has no
// nested graph to put it in.
const char* const kMissingEnd =
    "The source or the target of an edge could not be found. This usually happens when an edge connects a node "
    "laid out by DLK Layered to a node in another level of hierarchy laid out by either another instance of DLK "
    "Layered or another layout algorithm alltogether. The former can be solved by setting the hierarchyHandling "
    "option to INCLUDE_CHILDREN.";

// The side towards which the layout flows: RIGHT gives EAST. A direction outside the four gives
// UNDEFINED, which callers may then store as the port's side.
PortSide default_side(Direction direction) {
  switch (direction) {
    case Direction::RIGHT: return PortSide::EAST;
    case Direction::LEFT: return PortSide::WEST;
    case Direction::DOWN: return PortSide::SOUTH;
    case Direction::UP: return PortSide::NORTH;
    default: return PortSide::UNDEFINED;
  }
}

// The side the flow comes from: RIGHT gives WEST. Ports that do not have more flow out than in are
// put here.
PortSide opposite_side(Direction direction) {
  switch (direction) {
    case Direction::RIGHT: return PortSide::WEST;
    case Direction::LEFT: return PortSide::EAST;
    case Direction::DOWN: return PortSide::NORTH;
    case Direction::UP: return PortSide::SOUTH;
    default: return PortSide::UNDEFINED;
  }
}

// UNDEFINED counts as free, so a node that never set the option lets the importer choose its port
// sides.
bool side_fixed(PortConstraints constraints) {
  return constraints != PortConstraints::UNDEFINED && constraints != PortConstraints::FREE;
}

// Whether walking up from the node's parent meets the ancestor.
bool strict_descendant(const DlkGraph& input, NodeId node, NodeId ancestor) {
  // A chain of parents cannot be longer than the number of nodes, so a higher count proves a
  // cycle; without the check the walk would never end. The node itself is not tested, so no node
  // is its own descendant in a sound tree.
  std::size_t steps = 0;
  for (std::optional<NodeId> current = input.node(node).parent; current; current = input.node(*current).parent) {
    if (*current == ancestor) return true;
    if (++steps > input.node_count()) throw InternalError("node parents form a cycle");
  }
  return false;
}

// The end may be a port or a node; end_node gives the node in either case. An edge without sources
// yields nullopt, so callers must test the result or check the edge beforehand.
std::optional<NodeId> first_source_node(const DlkGraph& input, EdgeId edge) {
  const DlkEdge& record = input.edge(edge);
  if (record.sources.empty()) return std::nullopt;
  return input.end_node(record.sources.front());
}

std::optional<NodeId> first_target_node(const DlkGraph& input, EdgeId edge) {
  const DlkEdge& record = input.edge(edge);
  if (record.targets.empty()) return std::nullopt;
  return input.end_node(record.targets.front());
}

bool has_both_ends(const DlkGraph& input, EdgeId edge) {
  return !input.edge(edge).sources.empty() && !input.edge(edge).targets.empty();
}

// Looks at the edge alone. Whether the node has inside self loops switched on is a separate option
// that is not tested here.
bool inside_self_loop(const DlkGraph& input, EdgeId edge) {
  return is_self_loop(input, edge) && input.edge(edge).properties.get(op::inside_self_loops_yo);
}

// Merges by OR, so flags raised by earlier steps stay set.
void add_graph_flags(LGraph& store, LGraphId graph, EnumSet<GraphProperties> flags) {
  PropertyMap& options = store.graph(graph).properties;
  auto current = options.get_or_insert(ip::graph_properties);
  current.bits |= flags.bits;
  options.set(ip::graph_properties, current);
}

// An unset algorithm counts as layered. A set one is matched as a suffix of the full identifier,
// so the short form "layered" is accepted as well as the whole string.
bool uses_layered(const DlkGraph& input, NodeId node) {
  const auto algorithm = input.node(node).properties.get_if_set(op::algorithm);
  return !algorithm || std::string_view("rer.areruvu.dur.layered").ends_with(*algorithm);
}

bool has_inside_self_loops(const DlkGraph& input, NodeId node) {
  if (!input.node(node).properties.get(op::inside_self_loops_activate)) return false;
  for (const EdgeId edge : input.all_outgoing_edges(node)) {
    if (inside_self_loop(input, edge)) return true;
  }
  return false;
}

// The external port check: whether some port of the node is reached by an
// edge from inside (EXTERNAL_PORTS), and by two (HYPEREDGES).
EnumSet<GraphProperties> external_port_check(DlkGraph& input, NodeId node) {
  const bool inside = input.node(node).properties.get(op::inside_self_loops_activate);
  const auto placement = input.node(node).properties.get_or_insert(op::port_labels_placement);
  bool external = false;
  bool hyper = false;
  for (const PortId port_id : input.node(node).ports) {
    // Once both flags are known, further ports cannot change the result.
    if (external && hyper) break;
    const DlkPort& port = input.port(port_id);
    std::vector<EdgeId> edges(port.outgoing_edges.begin(), port.outgoing_edges.end());
    edges.insert(edges.end(), port.incoming_edges.begin(), port.incoming_edges.end());
    int counted = 0;
    for (const EdgeId edge : edges) {
      // Two edges from inside are enough to prove a hyperedge, so the count stops there.
      if (counted >= 2) break;
      // An edge missing an end counts for nothing here.
      if (!has_both_ends(input, edge)) continue;
      bool counts = inside && inside_self_loop(input, edge);
      if (!counts) {
        const DlkEdge& record = input.edge(edge);
        // The port is one end of the edge, and the node at the other end decides. If the port is
        // among the sources, the first target is looked at, otherwise the first source; the edge
        // counts when that node is a direct child.
        const bool is_source = std::find(record.sources.begin(), record.sources.end(), EdgeEnd(port_id)) !=
                               record.sources.end();
        const NodeId other = input.end_node(is_source ? record.targets.front() : record.sources.front());
        counts = input.node(other).parent == node;
      }
      if (counts) ++counted;
    }
    if (counted >= 1) external = true;
    if (counted >= 2) hyper = true;
    // A labelled port counts as external even without an edge from inside when labels are placed
    // inside the node, since the label then needs room in the graph.
    if (placement.contains(PortLabelPlacement::INSIDE) && !port.labels.empty()) external = true;
  }
  EnumSet<GraphProperties> flags;
  if (external) flags.insert(GraphProperties::EXTERNAL_PORTS);
  if (hyper) flags.insert(GraphProperties::HYPEREDGES);
  return flags;
}

// Creates the dummy node that stands for one of the node's own ports inside the graph. The port's
// side is read from the input, so ensure_defined_port_side must have run before. The node must
// have a parent, because the label spacings are taken from there; import_layered_graph checks
// this.
common::Result<void, LayoutError> transform_external_port(LayeredImportContext& context, NodeId node, PortId port_id,
                                                          LGraph& store, LGraphId graph) {
  DlkGraph& input = *context.input;
  const std::int32_t flow = external_port_net_flow(input, port_id);
  const PortConstraints constraints = input.node(node).properties.get(op::port_constraints);
  const PortSide side = input.port(port_id).properties.get(op::port_side);
  // An offset that is already set is kept. Otherwise it is derived from the port's place, except
  // that a port at exactly (0, 0) gets 0.
  if (!input.port(port_id).properties.has(op::port_border_offset_layered)) {
    const DlkPort& port = input.port(port_id);
    const double offset = port.x == 0.0 && port.y == 0.0 ? 0.0 : port_border_offset(input, port_id, side);
    input.port(port_id).properties.set(op::port_border_offset_layered, offset);
  }
  const DlkPort& port = input.port(port_id);
  const KVector node_size{input.node(node).width, input.node(node).height};
  const KVector centre{port.x + port.width / 2.0, port.y + port.height / 2.0};
  const Direction direction = store.graph(graph).properties.get(op::direction);
  const LNodeId dummy = lgraph_util::create_external_port_dummy(store, input.port(port_id).properties, constraints,
                                                                side, flow, node_size, centre,
                                                                KVector{port.width, port.height}, direction, graph);
  store.node(dummy).origin = Origin(port_id);
  const LPortId dummy_port = store.node(dummy).ports.front();
  // The port is connected to the outside if some edge leads to a node that is not strictly inside.
  // The test is strict, so a self loop on the node also counts as outside.
  bool outside = false;
  for (const EdgeId edge : input.port(port_id).outgoing_edges) {
    const auto target = first_target_node(input, edge);
    if (target && !strict_descendant(input, *target, node)) outside = true;
  }
  for (const EdgeId edge : input.port(port_id).incoming_edges) {
    const auto source = first_source_node(input, edge);
    if (source && !strict_descendant(input, *source, node)) outside = true;
  }
  store.port(dummy_port).connected_to_external_nodes = outside;
  store.node(dummy).properties.set(op::port_labels_placement, EnumSet<PortLabelPlacement>{PortLabelPlacement::OUTSIDE});

  const auto placement = input.node(node).properties.get_or_insert(op::port_labels_placement);
  const std::vector<LabelId> labels = input.port(port_id).labels;
  for (const LabelId label_id : labels) {
    const DlkLabel& label = input.label(label_id);
    if (label.properties.get(op::no_layout) || label.text.empty()) continue;
    const LLabelId layered = transform_label(input, label_id, store);
    store.port(dummy_port).labels.push_back(layered);
    // Labels placed inside keep their full size, so the dummy reserves the whole label.
    if (placement.contains(PortLabelPlacement::INSIDE)) continue;
    double thickness = 0.0;
    // With neither INSIDE nor OUTSIDE set, the label counts only as far as it reaches past the
    // port into the node. On the north side, a label at y 4 with height 10 on a port of height 8
    // reaches 4 + 10 - 8 = 6. With OUTSIDE the thickness stays 0.
    if (!placement.contains(PortLabelPlacement::OUTSIDE)) {
      const DlkPort& owner = input.port(port_id);
      switch (side) {
        case PortSide::NORTH: thickness = std::max(0.0, label.y + label.height - owner.height); break;
        case PortSide::EAST: thickness = std::max(0.0, -label.x); break;
        case PortSide::SOUTH: thickness = std::max(0.0, -label.y); break;
        case PortSide::WEST: thickness = std::max(0.0, label.x + label.width - owner.width); break;
        default: break;
      }
      if (std::isnan(thickness)) thickness = 0.0;
    }
    // Only the extent across the border is replaced; the extent along it stays, so the label still
    // takes its room beside its neighbours.
    if (side == PortSide::EAST || side == PortSide::WEST) store.label(layered).size.x = thickness;
    if (side == PortSide::NORTH || side == PortSide::SOUTH) store.label(layered).size.y = thickness;
  }
  const PropertyMap& parent_options = input.node(*input.node(node).parent).properties;
  PropertyMap& dummy_options = store.node(dummy).properties;
  dummy_options.set(op::spacing_label_port_horizontal,
                    parent_options.get_if_set(op::spacing_label_port_horizontal).value_or(0.0));
  dummy_options.set(op::spacing_label_port_vertical,
                    parent_options.get_if_set(op::spacing_label_port_vertical).value_or(0.0));
  dummy_options.set(op::spacing_label_label, parent_options.get_if_set(op::spacing_label_label).value_or(0.0));
  store.graph(graph).layerless_nodes.push_back(dummy);
  // transform_edge looks here for edges that end at this port. The port has no entry in the
  // ordinary port map, because the imported node itself gets no layered node.
  context.external_ports[port_id.value] = dummy;
  return {};
}

using ImportStatus = common::Result<void, LayoutError>;

// Gives the node the next number and collects its cycle-breaking group. The groups go into a set,
// so several nodes naming the same group count once.
void number_node(DlkGraph& input, NodeId child, std::int32_t& counter, std::set<std::int32_t>& groups) {
  input.node(child).properties.set(ip::model_order, counter++);
  PropertyMap& options = input.node(child).properties;
  if (options.has(op::layered_consider_model_order_group_model_order_cycle_breaking_id)) {
    groups.insert(options.get_if_set(op::layered_consider_model_order_group_model_order_cycle_breaking_id).value_or(0));
  }
}

// What both imports note once the nodes are in: the number the model order
// reached and how many cycle-breaking groups the nodes named.
void note_model_order(LGraph& store, LGraphId graph, std::int32_t counter, const std::set<std::int32_t>& groups) {
  // The counter is already one past the last number given: three numbered nodes carry 0, 1 and 2,
  // and 3 is stored.
  store.graph(graph).properties.set(ip::model_order_maximum, counter);
  store.graph(graph).properties.set(ip::model_order_groups_cb_number, static_cast<std::int32_t>(groups.size()));
}

// The edges `holder` contains, in order (a copy: importing may add edges),
// each checked and numbered in the model order when that is needed, to
// `take(edge, source, target)` with the nodes of its first source and
// first target; the first failure ends the walk.
template <typename Take>
ImportStatus import_contained_edges(DlkGraph& input, NodeId holder, bool numbered, std::int32_t& counter, Take&& take) {
  const std::vector<EdgeId> edges = input.node(holder).contained_edges;
  for (const EdgeId edge : edges) {
    // This must come before the two dereferences below, which rely on the edge having a source and
    // a target.
    if (LayoutStatus valid = check_edge_validity(input, edge); !valid) return std::move(valid).error();
    // The number is given before `take` decides, so an edge that `take` skips still uses one up.
    if (numbered) input.edge(edge).properties.set(ip::model_order, counter++);
    if (ImportStatus taken = take(edge, *first_source_node(input, edge), *first_target_node(input, edge)); !taken) {
      return taken;
    }
  }
  return {};
}

// Imports a single level: the direct children of the node and the edges that run among them or
// between them and the node's own ports. Deeper levels are not entered, so a child with children
// of its own becomes one plain node.
ImportStatus import_flat(LayeredImportContext& context, NodeId node, LGraph& store, LGraphId graph) {
  DlkGraph& input = *context.input;
  const bool numbered = model_order_needed(input, node);
  std::int32_t counter = 0;
  std::set<std::int32_t> groups;
  const std::vector<NodeId> children = input.node(node).children;
  const std::size_t edge_count = input.node(node).contained_edges.size();
  // Each child becomes a node with its ports, each edge an edge with at most
  // a new port at either end.
  std::size_t child_ports = 0;
  for (const NodeId child : children) child_ports += input.node(child).ports.size();
  // For 3 children with 4 ports in total and 5 edges, room is made for 3 nodes, 4 + 2 * 5 = 14
  // ports and 5 edges.
  store.reserve_more(children.size(), child_ports + 2 * edge_count, edge_count);
  for (const NodeId child : children) {
    if (input.node(child).properties.get(op::no_layout)) continue;
    if (numbered && !input.node(child).properties.get(op::layered_consider_model_order_no_model_order)) {
      number_node(input, child, counter, groups);
    }
    transform_node(context, child, store, graph);
  }
  note_model_order(store, graph, counter, groups);

  std::int32_t edge_counter = 0;
  const ImportStatus edges =
      import_contained_edges(input, node, numbered, edge_counter, [&](EdgeId edge, NodeId source, NodeId target) -> ImportStatus {
        if (input.edge(edge).properties.get(op::no_layout)) return {};
        // An inside self loop of a child belongs inside that child, not on this level. The loop
        // over the outer edges below picks it up when that child is the node being imported.
        if (input.node(source).properties.get(op::inside_self_loops_activate) && inside_self_loop(input, edge)) return {};
        const bool source_child = input.node(source).parent == node;
        const bool target_child = input.node(target).parent == node;
        // Accepts edges between two children and edges between a child and the imported node.
        // Others are passed over without an error, such as one that leads to a node on a deeper
        // level.
        if ((source_child && target_child) || (source_child && target == node) || (target_child && source == node)) {
          auto created = transform_edge(context, edge, node, store, graph);
          if (!created) return std::move(created).error();
        }
        return {};
      });
  if (!edges) return edges;
  // The node's own self loops are contained in its parent, so they are looked for there. Those
  // marked to run inside are added to this graph; for a root node there is nothing to look
  // through.
  if (const std::optional<NodeId> parent = input.node(node).parent) {
    const std::vector<EdgeId> outer = input.node(*parent).contained_edges;
    for (const EdgeId edge : outer) {
      if (!has_both_ends(input, edge)) continue;
      if (first_source_node(input, edge) != node) continue;
      if (!input.node(node).properties.get(op::inside_self_loops_activate) || !inside_self_loop(input, edge)) continue;
      auto created = transform_edge(context, edge, node, store, graph);
      if (!created) return std::move(created).error();
    }
  }
  return {};
}

// Imports the node and the compound nodes below it in two passes. The first walks the tree and
// creates the nodes with their nested graphs; the second adds the edges. The passes cannot be
// merged, because an edge may join nodes on different levels and both ends must already have a
// layered node.
ImportStatus import_hierarchical(LayeredImportContext& context, NodeId top, LGraph& store, LGraphId graph) {
  DlkGraph& input = *context.input;
  const Direction direction = store.graph(graph).properties.get(op::direction);
  const EdgeRouting routing = store.graph(graph).properties.get(op::edge_routing_layered);
  std::int32_t counter = 0;
  std::set<std::int32_t> groups;
  // Working from the front with children added at the back visits a parent before its children, so
  // its nested graph exists by the time they need it.
  std::deque<NodeId> queue(input.node(top).children.begin(), input.node(top).children.end());
  while (!queue.empty()) {
    const NodeId node = queue.front();
    queue.pop_front();
    const std::optional<NodeId> parent = input.node(node).parent;
    if (parent && model_order_needed(input, *parent) &&
        !input.node(node).properties.get(op::layered_consider_model_order_no_model_order)) {
      number_node(input, node, counter, groups);
    }
    // This comes after the numbering, so an excluded node still uses up a model order number here,
    // unlike in the flat import.
    if (input.node(node).properties.get(op::no_layout)) continue;
    std::optional<LGraphId> nested;
    // A node gets a nested graph if it uses the layered algorithm, includes its children in the
    // layout and has something to put inside, either children or an inside self loop.
    const bool compound =
        uses_layered(input, node) &&
        input.node(node).properties.get(op::hierarchy_handling) == HierarchyHandling::INCLUDE_CHILDREN &&
        (!input.node(node).children.empty() || has_inside_self_loops(input, node));
    if (compound) {
      nested = create_layered_graph(input, node, store);
      PropertyMap& options = store.graph(*nested).properties;
      options.set(op::direction, direction);
      // An edge between levels is routed piece by piece in the graphs it
      // passes and joined: every nested graph routes as the top graph does,
      // so that its pieces are of one kind.
      options.set(op::edge_routing_layered, routing);
      if (const auto base = options.get_if_set(op::layered_spacing_base_value)) apply_spacing_base_value(options, *base);
      // Port sides are settled before the minimum size is worked out, in the same order as for the
      // top graph.
      if (!input.node(node).properties.get_or_insert(op::node_size_constraints).empty()) {
        for (const PortId port : input.node(node).ports) ensure_defined_port_side(input, port, store, *nested);
        calculate_minimum_graph_size(input, node, store, *nested);
      }
    }
    LGraphId target_graph = graph;
    // A parent without a layered node is the top node, so its children go into the top graph. Any
    // other parent was queued as compound and must have its nested graph by now.
    if (parent) {
      if (const auto parent_node = context.node_of(*parent)) {
        const auto parent_nested = store.node(*parent_node).nested_graph;
        if (!parent_nested) throw InternalError("parent LNode without nested graph");
        target_graph = *parent_nested;
      }
    }
    const LNodeId created = transform_node(context, node, store, target_graph);
    // The link is made in both directions: the node leads to its graph, and the graph to its node.
    // The hierarchical node resizer reads the second to find the node to resize.
    if (nested) {
      store.node(created).nested_graph = *nested;
      store.graph(*nested).parent_node = created;
      const auto& children = input.node(node).children;
      // Children are queued only beneath a compound node; below any other node the import stops,
      // and the node keeps its own size.
      queue.insert(queue.end(), children.begin(), children.end());
    }
  }
  note_model_order(store, graph, counter, groups);

  // The top node's options decide for all holders, and one counter runs through them, so edge
  // numbers do not restart on each level.
  const bool numbered = model_order_needed(input, top);
  std::int32_t edge_counter = 0;
  std::deque<NodeId> holders{top};
  while (!holders.empty()) {
    const NodeId holder = holders.front();
    holders.pop_front();
    const ImportStatus edges = import_contained_edges(input, holder, numbered, edge_counter, [&](EdgeId edge, NodeId source,
                                                                                                NodeId target) -> ImportStatus {
      if (input.edge(edge).properties.get(op::no_layout) || input.node(source).properties.get(op::no_layout) ||
          input.node(target).properties.get(op::no_layout)) {
        return {};
      }
      // The owner is the node whose inside the edge runs through, and its nested graph takes the
      // edge. An edge from a node to one of its descendants belongs to that node, whichever end is
      // the outer one; an inside self loop belongs to its own node. All others stay with the
      // holder.
      NodeId owner = holder;
      if (is_self_loop(input, edge) && input.node(source).properties.get(op::inside_self_loops_activate) &&
          input.edge(edge).properties.get(op::inside_self_loops_yo)) {
        owner = source;
      } else if (strict_descendant(input, target, source)) {
        owner = source;
      } else if (strict_descendant(input, source, target)) {
        owner = target;
      }
      LGraphId edge_graph = graph;
      // The top node has no entry in the node map, so edges it owns keep the top graph chosen
      // above.
      if (const auto owner_node = context.node_of(owner)) {
        const auto owner_nested = store.node(*owner_node).nested_graph;
        if (!owner_nested) return LayoutError(kMissingEnd);
        edge_graph = *owner_nested;
      }
      auto created = transform_edge(context, edge, owner, store, edge_graph);
      if (!created) return std::move(created).error();
      const auto source_parent = input.node(source).parent;
      const auto target_parent = input.node(target).parent;
      // Edges that stay on one level, and edges that run from a node into its own inside, need no
      // separate coordinate origin. For the rest, the graph of the node that contains the edge in
      // the input is noted.
      const bool same_level = (!source_parent && !target_parent) || source_parent == target_parent;
      if (same_level || strict_descendant(input, target, source)) return {};
      if (const auto container = input.edge(edge).containing_node) {
        std::optional<LGraphId> origin_graph;
        if (*container == top) {
          origin_graph = graph;
        } else if (const auto container_node = context.node_of(*container)) {
          origin_graph = store.node(*container_node).nested_graph;
        }
        if (origin_graph) store.edge(*created).properties.set(ip::coordinate_origin, *origin_graph);
      }
      return {};
    });
    if (!edges) return edges;
    // Only children that take part in the same layout are followed. The edges held by any other
    // child are left alone, as its inside was not imported.
    if (input.node(holder).properties.get(op::hierarchy_handling) == HierarchyHandling::INCLUDE_CHILDREN) {
      for (const NodeId child : input.node(holder).children) {
        if (uses_layered(input, child) &&
            input.node(child).properties.get(op::hierarchy_handling) == HierarchyHandling::INCLUDE_CHILDREN) {
          holders.push_back(child);
        }
      }
    }
  }
  return {};
}

}  // namespace

// Uses find, so asking for an unknown node adds no entry. An empty result means that no layered
// node was made for it, as for the top node.
std::optional<LNodeId> LayeredImportContext::node_of(NodeId id) const {
  const auto found = nodes.find(id.value);
  return found == nodes.end() ? std::nullopt : std::optional<LNodeId>(found->second);
}

std::optional<LPortId> LayeredImportContext::port_of(PortId id) const {
  const auto found = ports.find(id.value);
  return found == ports.end() ? std::nullopt : std::optional<LPortId>(found->second);
}

// Gives the dummy node, not a port; callers take the first port of the dummy as the connection
// point.
std::optional<LNodeId> LayeredImportContext::external_of(PortId id) const {
  const auto found = external_ports.find(id.value);
  return found == external_ports.end() ? std::nullopt : std::optional<LNodeId>(found->second);
}

// With fixed sides, a side that is already set is kept, and a missing one is computed from the
// port's place, falling back to the flow side. With free sides, whatever was set is replaced by
// the net flow's choice. The options come from the layered graph, so that must exist first.
void ensure_defined_port_side(DlkGraph& input, PortId port, const LGraph& store, LGraphId graph) {
  const PropertyMap& options = store.graph(graph).properties;
  const Direction direction = options.get(op::direction);
  PortSide side = input.port(port).properties.get(op::port_side);
  if (side_fixed(options.get(op::port_constraints))) {
    if (side == PortSide::UNDEFINED) {
      side = calc_port_side(input, port, direction);
      if (side == PortSide::UNDEFINED) side = default_side(direction);
    }
  } else {
    // For direction RIGHT, a net flow of 1 puts the port on the EAST side, while 0 or less puts it
    // on the WEST side.
    side = external_port_net_flow(input, port) > 0 ? default_side(direction) : opposite_side(direction);
  }
  input.port(port).properties.set(op::port_side, side);
}

// Counts how much more flow leaves the node through the port than enters it. One edge arriving
// from outside and two leading on to children give in = 3 and out = 0, so the result is -3 and the
// port is an entry. Edges missing an end are ignored.
std::int32_t external_port_net_flow(const DlkGraph& input, PortId port_id) {
  const DlkPort& port = input.port(port_id);
  const NodeId owner = port.parent;
  const bool inside = input.node(owner).properties.get(op::inside_self_loops_activate);
  std::int32_t out = 0;
  std::int32_t in = 0;
  // Only the owner and its direct children count as the inside here.
  auto near = [&](NodeId other) { return other == owner || input.node(other).parent == owner; };
  // An edge that leaves the port towards the node's inside, or comes to it
  // from outside, counts in; the others count out.
  const auto count = [&](const EdgeIdList& edges, bool outgoing) {
    for (const EdgeId edge : edges) {
      if (!has_both_ends(input, edge)) continue;
      const bool inner_end = is_self_loop(input, edge)
                                 ? inside && input.edge(edge).properties.get(op::inside_self_loops_yo)
                                 : near(outgoing ? *first_target_node(input, edge) : *first_source_node(input, edge));
      (inner_end == outgoing ? in : out) += 1;
    }
  };
  count(port.outgoing_edges, true);
  count(port.incoming_edges, false);
  return out - in;
}

// Measures the node with its ports and labels and stores the result as the graph's minimum size.
// The hierarchical node resizer later reads these same options, so the graph cannot end up smaller
// than this. Nothing is done for a root node, because the adapter works on the node's parent.
void calculate_minimum_graph_size(DlkGraph& input, NodeId node, LGraph& store, LGraphId graph) {
  const std::optional<NodeId> parent = input.node(node).parent;
  if (!parent) return;
  if (input.node(node).properties.get(op::port_constraints) == PortConstraints::UNDEFINED) {
    input.node(node).properties.set(op::port_constraints, PortConstraints::FREE);
  }
  DlkGraphAdapter adapter(input, *parent);
  const KVector size = configure_cell_system(adapter, node, false, true);
  PropertyMap& options = store.graph(graph).properties;
  auto constraints = options.get_or_insert(op::node_size_constraints);
  constraints.insert(SizeConstraint::MINIMUM_SIZE);
  options.set(op::node_size_constraints, constraints);
  KVector minimum = options.get_or_insert(op::node_size_minimum);
  // The larger of the measured and the requested size wins: 80 measured and 100 requested gives
  // 100. A NaN request is replaced by the measured size, as a comparison with NaN could not be
  // relied on to do so.
  minimum.x = std::isnan(minimum.x) ? size.x : std::max(size.x, minimum.x);
  minimum.y = std::isnan(minimum.y) ? size.y : std::max(size.y, minimum.y);
  options.set(op::node_size_minimum, minimum);
}

// True if some option makes use of the order in which the input lists its nodes, ports and edges.
// Callers pass the parent when numbering a child, so the options on the containing level decide.
bool model_order_needed(const DlkGraph& input, NodeId node) {
  const PropertyMap& options = input.node(node).properties;
  const auto breaking = options.get(op::layered_cycle_breaking_strategy);
  const auto layering = options.get(op::layered_layering_strategy);
  const auto promotion = options.get(op::layered_layering_node_promotion_strategy);
  const double node_influence = options.get(op::layered_consider_model_order_crossing_counter_node_influence);
  const double port_influence = options.get(op::layered_consider_model_order_crossing_counter_port_influence);
  // Compares by position in the enum: MODEL_ORDER and every strategy declared after it count, so
  // the order of the enumerators matters here.
  return static_cast<int>(breaking) >= static_cast<int>(CycleBreakingStrategy::MODEL_ORDER) ||
         layering == LayeringStrategy::BF_MODEL_ORDER || layering == LayeringStrategy::DF_MODEL_ORDER ||
         promotion == NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT ||
         promotion == NodePromotionStrategy::MODEL_ORDER_RIGHT_TO_LEFT ||
         options.get(op::layered_consider_model_order_strategy) != OrderingStrategy::NONE ||
         options.get(op::layered_crossing_minimization_force_node_model_order) ||
         options.get(op::layered_consider_model_order_components) != ComponentOrderingStrategy::NONE ||
         node_influence != 0.0 || port_influence != 0.0;
}

// Scales the listed spacings from their defaults for a base of 20. A base of 40 doubles them, so
// the edge-to-edge spacing of 10 becomes 20. A spacing that is already set is kept, so explicit
// options win over the base value. For a base of practically 20, nothing is written.
void apply_spacing_base_value(PropertyMap& map, double base) {
  if (std::fabs(base - 20.0) <= 0.0001) return;
  const double scale = base / 20.0;
  auto scaled = [&](const Property<double>& property, double fallback) {
    if (map.has(property)) return;
    map.set(property, fallback * scale);
  };
  scaled(op::spacing_node_node_layered, 20.0);
  scaled(op::spacing_component_component, 20.0);
  scaled(op::spacing_edge_edge, 10.0);
  scaled(op::spacing_edge_label_layered, 2.0);
  scaled(op::spacing_edge_node_layered, 10.0);
  scaled(op::spacing_label_label, 0.0);
  scaled(op::spacing_label_node, 5.0);
  scaled(op::spacing_label_port_horizontal, 1.0);
  scaled(op::spacing_label_port_vertical, 1.0);
  scaled(op::spacing_node_self_loop, 10.0);
  scaled(op::spacing_port_port, 10.0);
  scaled(op::layered_spacing_edge_edge_between_layers, 10.0);
  scaled(op::layered_spacing_edge_node_between_layers, 10.0);
  scaled(op::layered_spacing_node_node_between_layers, 20.0);
}

// Entry point for one node. Port sides are fixed before the external port dummies are built from
// them, and the children and edges come last, because edges may connect to those dummies. A
// LayoutError thrown on the way is turned into an error result.
common::Result<LGraphId, LayoutError> import_layered_graph(LayeredImportContext& context, NodeId node, LGraph& store) {
  DlkGraph& input = *context.input;
  try {
    const LGraphId graph = create_layered_graph(input, node, store);
    for (const PortId port : input.node(node).ports) ensure_defined_port_side(input, port, store, graph);
    const EnumSet<GraphProperties> found = external_port_check(input, node);
    add_graph_flags(store, graph, found);
    if (found.contains(GraphProperties::EXTERNAL_PORTS)) {
      // transform_external_port reads the spacings of the node's parent, so a root node is turned
      // away before that.
      if (!input.node(node).parent) {
        return LayoutError(
            "NullPointerException: external ports on the top-level graph are not supported by DLK Layered "
            "(dlkgraph.getParent() is null in transformExternalPort)");
      }
      // Once the check finds a reason, each port of the node gets a dummy, including those without
      // an edge from inside.
      for (const PortId port : input.node(node).ports) {
        auto done = transform_external_port(context, node, port, store, graph);
        if (!done) return std::move(done).error();
      }
    }
    if (!input.node(node).properties.get_or_insert(op::node_size_constraints).empty()) {
      calculate_minimum_graph_size(input, node, store, graph);
    }
    if (store.graph(graph).properties.get(op::partitioning_activate)) {
      add_graph_flags(store, graph, EnumSet<GraphProperties>{GraphProperties::PARTITIONS});
    }
    if (const auto base = store.graph(graph).properties.get_if_set(op::layered_spacing_base_value)) {
      apply_spacing_base_value(store.graph(graph).properties, *base);
    }
    ImportStatus status = input.node(node).properties.get(op::hierarchy_handling) == HierarchyHandling::INCLUDE_CHILDREN
                              ? import_hierarchical(context, node, store, graph)
                              : import_flat(context, node, store, graph);
    if (!status) return std::move(status).error();
    return graph;
  } catch (const LayoutError& error) {
    return error;
  }
}

// Copies the label as it is. Leaving out empty labels and those marked no_layout is up to the
// callers, and transform_external_port overwrites part of the size afterwards.
LLabelId transform_label(const DlkGraph& input, LabelId label_id, LGraph& store) {
  const DlkLabel& label = input.label(label_id);
  const LLabelId layered = store.add_label(label.text);
  LLabel& record = store.label(layered);
  copy_properties(record.properties, label.properties);
  record.origin = Origin(label_id);
  record.size = {label.width, label.height};
  record.position = {label.x, label.y};
  return layered;
}

// Creates the layered node with its ports and labels, records both in the context for
// transform_edge, and raises the graph flags that the node's features call for. The flags are
// gathered in a local copy and stored once at the end.
LNodeId transform_node(LayeredImportContext& context, NodeId node_id, LGraph& store, LGraphId graph) {
  DlkGraph& input = *context.input;
  const LNodeId layered = store.add_node(graph);
  {
    // The references into the store end with this block, before the steps below add ports and
    // labels to it.
    const DlkNode& node = input.node(node_id);
    LNode& record = store.node(layered);
    // The node's ports and, unless ports are merged, one port per edge end
    // at the node itself: room for all at once, so the list grows once.
    record.ports.reserve(node.ports.size() + node.outgoing_edges.size() + node.incoming_edges.size());
    copy_properties(record.properties, node.properties);
    record.origin = Origin(node_id);
    record.size = {node.width, node.height};
    record.position = {node.x, node.y};
  }
  store.graph(graph).layerless_nodes.push_back(layered);
  context.nodes[node_id.value] = layered;
  if (!input.node(node_id).children.empty() || input.node(node_id).properties.get(op::inside_self_loops_activate)) {
    store.node(layered).properties.set(ip::compound_node, true);
  }
  EnumSet<GraphProperties> flags = store.graph(graph).properties.get_or_insert(ip::graph_properties);
  // The local value keeps UNDEFINED even though the node is set to FREE just below, and it is this
  // original value that initialize_port receives.
  const PortConstraints constraints = store.node(layered).properties.get(op::port_constraints);
  if (constraints == PortConstraints::UNDEFINED) {
    store.node(layered).properties.set(op::port_constraints, PortConstraints::FREE);
  } else if (constraints != PortConstraints::FREE) {
    flags.insert(GraphProperties::NON_FREE_PORTS);
  }
  const Direction direction = store.graph(graph).properties.get(op::direction);
  const std::optional<NodeId> parent = input.node(node_id).parent;
  const bool number_ports = parent && model_order_needed(input, *parent) &&
                            !input.node(node_id).properties.get(op::layered_consider_model_order_no_model_order);
  std::int32_t port_counter = 0;
  const std::vector<PortId> ports = input.node(node_id).ports;
  for (const PortId port_id : ports) {
    // Numbered before the no_layout check, so a skipped port leaves a gap in the numbers instead
    // of shifting the ports after it.
    if (number_ports) input.port(port_id).properties.set(ip::model_order, port_counter++);
    const DlkPort& port = input.port(port_id);
    if (port.properties.get(op::no_layout)) continue;
    const LPortId layered_port = store.add_port();
    copy_properties(store.port(layered_port).properties, port.properties);
    store.set_port_side(layered_port, port.properties.get(op::port_side));
    store.port(layered_port).origin = Origin(port_id);
    store.set_port_node(layered_port, layered);
    store.port(layered_port).position = {port.x, port.y};
    store.port(layered_port).size = {port.width, port.height};
    context.ports[port_id.value] = layered_port;
    // True if an edge at this port leads to or comes from a node at any depth inside, or is a self
    // loop marked to run inside. Such loops are looked for among the outgoing edges only, where a
    // loop starting at this port is listed.
    bool inside_connections = false;
    for (const EdgeId edge : port.outgoing_edges) {
      for (const EdgeEnd& end : input.edge(edge).targets) {
        if (strict_descendant(input, input.end_node(end), node_id)) inside_connections = true;
      }
      if (inside_self_loop(input, edge)) inside_connections = true;
    }
    for (const EdgeId edge : port.incoming_edges) {
      for (const EdgeEnd& end : input.edge(edge).sources) {
        if (strict_descendant(input, input.end_node(end), node_id)) inside_connections = true;
      }
    }
    store.port(layered_port).properties.set(ip::inside_connections, inside_connections);
    lgraph_util::initialize_port(store, layered_port, constraints, direction,
                                 port.properties.get_if_set(op::port_anchor));
    for (const LabelId label_id : port.labels) {
      const DlkLabel& label = input.label(label_id);
      if (label.properties.get(op::no_layout) || label.text.empty()) continue;
      const LLabelId layered_label = transform_label(input, label_id, store);
      store.port(layered_port).labels.push_back(layered_label);
    }
    // Read back from the layered port, not the input, because initialize_port has run in between
    // and may have settled the side.
    const PortSide side = store.port(layered_port).side;
    const bool horizontal = direction == Direction::LEFT || direction == Direction::RIGHT;
    const bool vertical = direction == Direction::DOWN || direction == Direction::UP;
    // The flag is relative to the flow: with direction DOWN, it is the EAST and WEST ports that
    // lie across the flow and raise it.
    if ((horizontal && (side == PortSide::NORTH || side == PortSide::SOUTH)) ||
        (vertical && (side == PortSide::EAST || side == PortSide::WEST))) {
      flags.insert(GraphProperties::NORTH_SOUTH_PORTS);
    }
  }
  for (const LabelId label_id : input.node(node_id).labels) {
    const DlkLabel& label = input.label(label_id);
    if (label.properties.get(op::no_layout) || label.text.empty()) continue;
    const LLabelId layered_label = transform_label(input, label_id, store);
    store.node(layered).labels.push_back(layered_label);
  }
  if (store.node(layered).properties.get(op::comment_box)) flags.insert(GraphProperties::COMMENTS);
  if (store.node(layered).properties.get(op::hypernode)) {
    flags.insert(GraphProperties::HYPERNODES);
    flags.insert(GraphProperties::HYPEREDGES);
    store.node(layered).properties.set(op::port_constraints, PortConstraints::FREE);
  }
  store.graph(graph).properties.set(ip::graph_properties, flags);
  return layered;
}

// Passes an edge with exactly one source and one target. Two sources and one target add up to 3
// and are refused as a hyperedge; the two checks above the sum give an edge missing an end its own
// message.
LayoutStatus check_edge_validity(const DlkGraph& input, EdgeId edge) {
  const DlkEdge& record = input.edge(edge);
  if (record.sources.empty()) return LayoutError("Edges must have a source.");
  if (record.targets.empty()) return LayoutError("Edges must have a target.");
  if (record.sources.size() + record.targets.size() >= 3) return LayoutError("Hyperedges are not supported.");
  return {};
}

// Works in three steps: find the layered node and port for both ends, create ports where none were
// found, then connect the edge and add its labels and flags. `parent` is the node in whose
// coordinates existing route points are expressed; `graph` receives the flags.
common::Result<LEdgeId, LayoutError> transform_edge(LayeredImportContext& context, EdgeId edge_id, NodeId parent,
                                                    LGraph& store, LGraphId graph) {
  DlkGraph& input = *context.input;
  if (LayoutStatus valid = check_edge_validity(input, edge_id); !valid) return std::move(valid).error();
  const DlkEdge& edge = input.edge(edge_id);
  const EdgeEnd source_shape = edge.sources.front();
  const EdgeEnd target_shape = edge.targets.front();
  const NodeId source_node = input.end_node(source_shape);
  const NodeId target_node = input.end_node(target_shape);
  std::optional<LNodeId> source = context.node_of(source_node);
  std::optional<LNodeId> target = context.node_of(target_node);
  std::optional<LPortId> source_port;
  std::optional<LPortId> target_port;
  // An end at a node leaves the port empty, so one is created below. An end at an imported port
  // uses that port. An end at one of the imported node's own ports is redirected to its dummy,
  // which also fills in the node, as the imported node has no layered node of its own.
  auto resolve = [&](const EdgeEnd& shape, std::optional<LNodeId>& lnode, std::optional<LPortId>& lport) {
    const PortId* port = std::get_if<PortId>(&shape);
    if (port == nullptr) return;
    if (const auto found = context.port_of(*port)) {
      lport = found;
    } else if (const auto dummy = context.external_of(*port)) {
      lnode = dummy;
      if (store.node(*dummy).ports.empty()) throw InternalError("external port dummy without port");
      lport = store.node(*dummy).ports.front();
    }
  };
  resolve(source_shape, source, source_port);
  resolve(target_shape, target, target_port);
  // Must come after both resolve calls, since a dummy may only just have supplied the missing
  // node.
  if (!source || !target) return LayoutError(kMissingEnd);

  const LEdgeId layered = store.add_edge();
  copy_properties(store.edge(layered).properties, edge.properties);
  store.edge(layered).origin = Origin(edge_id);
  // Junction points copied from the input describe an earlier route and must not carry over to the
  // new one.
  store.edge(layered).properties.remove(op::junction_points);
  EnumSet<GraphProperties> flags = store.graph(graph).properties.get_or_insert(ip::graph_properties);
  // Compares the layered nodes, so an inside self loop between two different ports of the imported
  // node joins two dummies and does not count as a self loop.
  if (*source == *target) flags.insert(GraphProperties::SELF_LOOPS);

  // Takes the end of the edge's existing route from the coordinates of its containing node,
  // through absolute ones, into those of `parent`. The callers make sure that the edge has a
  // section.
  auto section_point = [&](bool start) -> KVector {
    const DlkEdgeSection& section = input.section(edge.sections.front());
    const KVector point = start ? section.start_point : section.end_point;
    return to_relative(input, to_absolute(input, point, edge.containing_node), parent);
  };
  if (!source_port) {
    PortType type = PortType::OUTPUT;
    std::optional<KVector> end_point;
    // The old route's end matters only when the port's side may not be chosen freely; otherwise
    // create_port gets no point.
    if (!edge.sections.empty() && side_fixed(store.node(*source).properties.get(op::port_constraints))) {
      end_point = section_point(true);
      // When the edge runs into the source's own inside, the importer passes the source as
      // `parent`, so the point is relative to it. Adding the position moves it to the surrounding
      // graph: (10, 5) in a source at (50, 30) becomes (60, 35).
      if (strict_descendant(input, target_node, source_node)) {
        type = PortType::INPUT;
        end_point->x += store.node(*source).position.x;
        end_point->y += store.node(*source).position.y;
      }
    }
    source_port = lgraph_util::create_port(store, *source, end_point, type, graph);
  }
  if (!target_port) {
    std::optional<KVector> end_point;
    if (!edge.sections.empty() && side_fixed(store.node(*target).properties.get(op::port_constraints))) {
      end_point = section_point(false);
    }
    // An edge between levels may have its target in another graph than `graph`, so the target's
    // own graph is passed.
    target_port = lgraph_util::create_port(store, *target, end_point, PortType::INPUT, store.graph_of_node(*target));
  }
  store.set_edge_source(layered, *source_port);
  store.set_edge_target(layered, *target_port);
  // Has to follow the connection above, so that this edge is counted too. A second edge in the
  // same direction at a port makes a hyperedge, while one incoming and one outgoing do not.
  for (const LPortId port : {*source_port, *target_port}) {
    if (store.port(port).incoming.size() > 1 || store.port(port).outgoing.size() > 1) {
      flags.insert(GraphProperties::HYPEREDGES);
    }
  }
  // create_port may have raised flags of its own on the graph.
  flags.bits |= store.graph(graph).properties.get_or_insert(ip::graph_properties).bits;
  for (const LabelId label_id : edge.labels) {
    const DlkLabel& label = input.label(label_id);
    if (label.properties.get(op::no_layout) || label.text.empty()) continue;
    const LLabelId layered_label = transform_label(input, label_id, store);
    store.edge(layered).labels.push_back(layered_label);
    const EdgeLabelPlacement placement = store.label(layered_label).properties.get(op::edge_labels_placement);
    // Head and tail labels keep their placement. Any other value is stored as CENTER, so later
    // steps see one of these three.
    if (placement == EdgeLabelPlacement::HEAD || placement == EdgeLabelPlacement::TAIL) {
      flags.insert(GraphProperties::END_LABELS);
    } else {
      flags.insert(GraphProperties::CENTER_LABELS);
      store.label(layered_label).properties.set(op::edge_labels_placement, EdgeLabelPlacement::CENTER);
    }
  }
  store.graph(graph).properties.set(ip::graph_properties, flags);
  const PropertyMap& options = store.graph(graph).properties;
  const bool interactive =
      options.get(op::layered_crossing_minimization_strategy) == CrossingMinimizationStrategy::INTERACTIVE ||
      options.get(op::layered_node_placement_strategy) == NodePlacementStrategy::INTERACTIVE;
  // The old bend points are kept only when a strategy that works from the existing drawing is
  // chosen and the route has bends.
  if (interactive && !edge.sections.empty() && !input.section(edge.sections.front()).bend_points.empty()) {
    store.edge(layered).properties.set(ip::original_bendpoints,
                                       KVectorChain{input.section_point_chain(edge.sections.front())});
  }
  return layered;
}

}  // namespace velmar::lyrix
