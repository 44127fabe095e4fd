/*
 * Binds the templated micro-layout steps to the two adapters and adds the work around them:
 * classifying node label placements, ordering ports clockwise, deriving a layered graph from an
 * input node and placing the labels of external port dummies. For the children of an input node
 * the order is fixed. Ports are sorted first, because the cell run reads the port list in order;
 * the run then writes sizes and positions, and margins are measured last from what it wrote. On
 * the layered side sizing and margins are two separate `process` steps, with the external port
 * labels placed after the sizing.
 */
#include "velmar/lyrix/nodespacing/micro_layout.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "micro_layout_impl.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix {

namespace op = option_property;
namespace ip = internal_property;

// The index of the matching row is the enum value, so the rows must stay in the order of
// `NodeLabelLocation`. The set {INSIDE, V_TOP, H_LEFT, H_PRIORITY} misses row 12 as written,
// matches it once H_PRIORITY is added and gives IN_T_L. An empty or partial set matches no row and
// gives UNDEFINED.
NodeLabelLocation node_label_location(EnumSet<NodeLabelPlacement> placement) {
  using P = NodeLabelPlacement;
  struct Row {
    EnumSet<P> set;
    // Set where adding H_PRIORITY does not name another location. The outside corner rows leave it
    // clear: {OUTSIDE, V_TOP, H_LEFT} is OUT_T_L, while the same set with H_PRIORITY is row 6,
    // OUT_L_T.
    bool also_with_priority;
  };
  // In location order; the second set of a row adds H_PRIORITY.
  static const std::array<Row, 21> rows = {{
      {{P::OUTSIDE, P::V_TOP, P::H_LEFT}, false},
      {{P::OUTSIDE, P::V_TOP, P::H_CENTER}, true},
      {{P::OUTSIDE, P::V_TOP, P::H_RIGHT}, false},
      {{P::OUTSIDE, P::V_BOTTOM, P::H_LEFT}, false},
      {{P::OUTSIDE, P::V_BOTTOM, P::H_CENTER}, true},
      {{P::OUTSIDE, P::V_BOTTOM, P::H_RIGHT}, false},
      {{P::OUTSIDE, P::H_LEFT, P::V_TOP, P::H_PRIORITY}, false},
      {{P::OUTSIDE, P::H_LEFT, P::V_CENTER}, true},
      {{P::OUTSIDE, P::H_LEFT, P::V_BOTTOM, P::H_PRIORITY}, false},
      {{P::OUTSIDE, P::H_RIGHT, P::V_TOP, P::H_PRIORITY}, false},
      {{P::OUTSIDE, P::H_RIGHT, P::V_CENTER}, true},
      {{P::OUTSIDE, P::H_RIGHT, P::V_BOTTOM, P::H_PRIORITY}, false},
      {{P::INSIDE, P::V_TOP, P::H_LEFT}, true},
      {{P::INSIDE, P::V_TOP, P::H_CENTER}, true},
      {{P::INSIDE, P::V_TOP, P::H_RIGHT}, true},
      {{P::INSIDE, P::V_CENTER, P::H_LEFT}, true},
      {{P::INSIDE, P::V_CENTER, P::H_CENTER}, true},
      {{P::INSIDE, P::V_CENTER, P::H_RIGHT}, true},
      {{P::INSIDE, P::V_BOTTOM, P::H_LEFT}, true},
      {{P::INSIDE, P::V_BOTTOM, P::H_CENTER}, true},
      {{P::INSIDE, P::V_BOTTOM, P::H_RIGHT}, true},
  }};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].set == placement) return static_cast<NodeLabelLocation>(i);
    if (rows[i].also_with_priority) {
      EnumSet<P> with = rows[i].set;
      with.insert(P::H_PRIORITY);
      if (with == placement) return static_cast<NodeLabelLocation>(i);
    }
  }
  return NodeLabelLocation::UNDEFINED;
}

namespace {

// What `dlk_port_order` reads of one port, read once per sort instead of
// once per comparison.
struct PortOrderKey {
  PortSide side;
  // Empty when the port stores no index; a stored 0 is a real index and takes part in the
  // comparison.
  std::optional<std::int32_t> index;
  double x;
  double y;
};

PortOrderKey port_order_key(const DlkPort& port) {
  return PortOrderKey{port.properties.get(op::port_side), port.properties.get_if_set(op::port_index), port.x, port.y};
}

// The index decides only when both ports have one and the two differ. Positions then run
// clockwise: x rising on NORTH, y rising on EAST, x falling on SOUTH and y falling on WEST, so
// ports at x 10 and 30 keep that order on NORTH and swap on SOUTH. Mixed indices can form a cycle:
// on NORTH, a (index 1, x 30) precedes c (index 2, x 10), c precedes b (no index, x 20) and b
// precedes a.
int compare_port_keys(const PortOrderKey& first, const PortOrderKey& second) {
  if (first.side != second.side) return static_cast<int>(first.side) < static_cast<int>(second.side) ? -1 : 1;
  if (first.index && second.index && *first.index != *second.index) return *first.index < *second.index ? -1 : 1;
  switch (first.side) {
    case PortSide::NORTH: return order::total_compare(first.x, second.x);
    case PortSide::EAST: return order::total_compare(first.y, second.y);
    case PortSide::SOUTH: return order::total_compare(second.x, first.x);
    case PortSide::WEST: return order::total_compare(second.y, first.y);
    case PortSide::UNDEFINED: break;
  }
  // Two ports of UNDEFINED side with no deciding index are a tie, so a stable sort keeps their
  // list order.
  return 0;
}

struct KeyedPort {
  PortOrderKey key;
  PortId port;
};

// Lists up to this long are keyed in place, longer ones in a heap block.
constexpr std::size_t locally_keyed_ports = 16;

bool key_before(const KeyedPort& a, const KeyedPort& b) { return compare_port_keys(a.key, b.key) < 0; }

// A stable insertion sort, for lists whose order is total up to ties.
void insertion_sort(KeyedPort* keyed, std::size_t count) {
  // An element moves left only past strictly greater ones; stopping at a tie is what makes the
  // sort stable.
  for (std::size_t i = 1; i < count; ++i) {
    const KeyedPort value = keyed[i];
    std::size_t at = i;
    for (; at > 0 && key_before(value, keyed[at - 1]); --at) keyed[at] = keyed[at - 1];
    keyed[at] = value;
  }
}

}  // namespace

int dlk_port_order(const DlkGraph& graph, PortId a, PortId b) {
  return compare_port_keys(port_order_key(graph.port(a)), port_order_key(graph.port(b)));
}

void sort_node_ports_dlk(DlkGraph& graph, NodeId node) {
  // The order reads the ports, never the node's list: it is sorted where
  // it is.
  std::vector<PortId>& ports = graph.node(node).ports;
  const std::size_t count = ports.size();
  if (count < 2) return;
  // When every port or none has a stored index, the order compares
  // (side, index, position) or (side, position) and is total up to ties,
  // so every stable sort leaves the same list and a short one is sorted by
  // insertion without a buffer. When only some have one, the order is
  // partial and need not be transitive: then the standard stable sort runs
  // over the keys, taking the steps it takes with `dlk_port_order`.
  auto sort = [&graph, &ports, count](KeyedPort* keyed) {
    // Counts the ports with a stored index while building the keys, as the choice of algorithm
    // below depends on all, none or some having one.
    std::size_t indexed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      keyed[i] = KeyedPort{port_order_key(graph.port(ports[i])), ports[i]};
      if (keyed[i].key.index) ++indexed;
    }
    if ((indexed == 0 || indexed == count) && count <= locally_keyed_ports) {
      insertion_sort(keyed, count);
    } else {
      std::stable_sort(keyed, keyed + count, key_before);
    }
    // The list is overwritten only now, when the keyed entries hold a copy of each id and the
    // ports need no further reading.
    for (std::size_t i = 0; i < count; ++i) ports[i] = keyed[i].port;
  };
  if (count <= locally_keyed_ports) {
    // The entries start without meaningful values; the lambda fills the first `count` of them
    // before it compares any.
    std::array<KeyedPort, locally_keyed_ports> local;
    sort(local.data());
  } else {
    std::vector<KeyedPort> list(count);
    sort(list.data());
  }
}

void sort_child_ports_dlk(DlkGraphAdapter& adapter) {
  for (const NodeId child : adapter.nodes()) sort_node_ports_dlk(adapter.graph(), child);
}

KVector configure_cell_system(DlkGraphAdapter& adapter, NodeId node, bool apply, bool ignore_inside_port_labels) {
  return micro::run_cell_system(adapter, node, apply, ignore_inside_port_labels);
}

// Applies the result and reserves room for inside port labels. Expects the port lists to be sorted
// already, since the run takes the order along each side from them.
void configure_child_cell_systems(DlkGraphAdapter& adapter) {
  for (const NodeId child : adapter.nodes()) configure_cell_system(adapter, child, true, false);
}

void configure_cell_system_lgraph(LGraphAdapter& adapter) {
  // Shared by all nodes of the loop, so the cell and port context storage grown for one node
  // serves the next.
  micro::RunBuffers<LGraphAdapter> buffers;
  for (const LNodeId node : adapter.nodes()) micro::run_cell_system(adapter, node, true, false, &buffers);
}

// The new graph takes over a copy of the node's options, while its padding is worked out from the
// node's own inside label cells. Those cells are measured here and never laid out, so the input
// node's size and label positions stay as they are.
LGraphId create_layered_graph(DlkGraph& input, NodeId node, LGraph& store) {
  const LGraphId id = store.add_graph();
  PropertyMap& properties = store.graph(id).properties;
  copy_properties(properties, input.node(node).properties);
  if (properties.get(op::direction) == Direction::UNDEFINED) {
    // A ratio of at least 1 asks for a wide drawing: 1.6 gives RIGHT, 0.5 gives DOWN.
    properties.set(op::direction, properties.get(op::aspect_ratio_layered) >= 1.0 ? Direction::RIGHT : Direction::DOWN);
  }
  properties.set(ip::origin, Origin(node));
  properties.set(ip::graph_properties, EnumSet<GraphProperties>{});

  // The view is that of the node's parent, because inherited spacings come from the options of the
  // graph the node lies in, not from the node's content.
  DlkGraphAdapter adapter(input, input.node(node).parent);
  micro::NodeContext<DlkGraphAdapter> ctx = micro::make_node_context(adapter, node);
  micro::create_node_label_cells(adapter, ctx, true, true);
  CellSystem& cells = ctx.cells;
  // Taken after the last cell has been added: adding a cell can move the arena and leave this
  // reference dangling.
  const Cell& grid = cells.grid(ctx.inside_container());
  // Largest minimum width or height among the named grid slots; an empty slot adds nothing, so the
  // result is 0 without labels there.
  auto extent = [&](std::initializer_list<int> slots, bool width) {
    double largest = 0.0;
    for (const int slot : slots) {
      if (const auto child = grid.grid[static_cast<std::size_t>(slot)]) {
        largest = std::max(largest, width ? cells.minimum_width(*child) : cells.minimum_height(*child));
      }
    }
    return largest;
  };
  // Slots are row-major, so 0 to 2 are the top row and 0, 3, 6 the left column. A corner label
  // counts for two sides, and the centre slot 4 counts for none.
  const double top = extent({0, 1, 2}, false);
  const double bottom = extent({6, 7, 8}, false);
  const double left = extent({0, 3, 6}, true);
  const double right = extent({2, 5, 8}, true);
  // A side with labels also gets the grid's padding and one gap between label and content: padding
  // 5, label height 20 and gap 10 give 35. A side without labels gives 0, so the label padding is
  // not reserved for nothing.
  auto grow = [&grid](double side_padding, double amount) {
    return amount > 0.0 ? side_padding + amount + grid.gap : amount;
  };
  const Spacing graph_padding = properties.get_or_insert(op::padding_layered).value_or(Spacing{});
  Spacing& padding = store.graph(id).padding;
  padding.top += grow(grid.padding.top, top) + graph_padding.top;
  padding.bottom += grow(grid.padding.bottom, bottom) + graph_padding.bottom;
  padding.left += grow(grid.padding.left, left) + graph_padding.left;
  padding.right += grow(grid.padding.right, right) + graph_padding.right;
  return id;
}

void calculate_node_margins(const MarginSwitches& switches, DlkGraphAdapter& adapter) {
  micro::calculate_margins(switches, adapter);
}

void calculate_node_margins(const MarginSwitches& switches, LGraphAdapter& adapter) {
  micro::calculate_margins(switches, adapter);
}

void run_node_micro_layout(DlkGraph& graph, NodeId node) {
  DlkGraphAdapter adapter(graph, node);
  // A child's port order, cells and margins read and write only the child,
  // its ports and labels, the labels of its edges and the graph's options
  // (of which the cells store defaults only), so the children go through
  // the three steps in blocks, with the results of sorting every child,
  // then sizing every child, then taking every child's margins: a block's
  // records stay in the data cache from one step to the next, while each
  // step's code stays in the instruction cache for a whole block.
  constexpr std::size_t block = 64;
  // The distance used for end label boxes is the graph's value; a child's individual spacings are
  // not consulted for margins.
  const double label_node_spacing = adapter.graph_properties().get(op::spacing_label_node);
  const std::vector<NodeId> children = adapter.nodes();
  micro::RunBuffers<DlkGraphAdapter> buffers;
  // With 150 children the blocks hold 64, 64 and 22. Within a block the three loops must keep
  // their order, since margins read the size, port positions and label positions written by the
  // run.
  for (std::size_t begin = 0; begin < children.size(); begin += block) {
    const std::size_t end = std::min(children.size(), begin + block);
    for (std::size_t i = begin; i < end; ++i) sort_node_ports_dlk(graph, children[i]);
    for (std::size_t i = begin; i < end; ++i) micro::run_cell_system(adapter, children[i], true, false, &buffers);
    for (std::size_t i = begin; i < end; ++i) {
      adapter.set_node_margins(children[i],
                               micro::node_margins(adapter, MarginSwitches{}, children[i], label_node_spacing));
    }
  }
}

namespace label_and_node_size_processor {

void process(LGraph& graph, LGraphId id, const LGraphAdapter::PortEdgeHook& extra_port_edges) {
  LGraphAdapter adapter(
      graph, id, [&graph](LNodeId node) { return graph.node(node).node_type == NodeType::NORMAL; }, true, true);
  adapter.set_extra_port_edges(extra_port_edges);
  configure_cell_system_lgraph(adapter);

  PropertyMap& properties = graph.graph(id).properties;
  // Without external ports there are no dummies to look for, and the rest is skipped.
  if (!properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS)) return;
  const EnumSet<PortLabelPlacement> placement = properties.get_or_insert(op::port_labels_placement);
  const bool group = properties.get(op::port_labels_treat_as_group);

  std::vector<LNodeId> dummies;
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      if (graph.node(node).node_type == NodeType::EXTERNAL_PORT) dummies.push_back(node);
    }
  }
  // Dummies may also wait outside the layers; the search keeps a node found in both places from
  // being listed twice.
  for (const LNodeId node : graph.graph(id).layerless_nodes) {
    if (graph.node(node).node_type == NodeType::EXTERNAL_PORT &&
        std::find(dummies.begin(), dummies.end(), node) == dummies.end()) {
      dummies.push_back(node);
    }
  }
  const bool inside = placement.contains(PortLabelPlacement::INSIDE);
  const bool outside = placement.contains(PortLabelPlacement::OUTSIDE);
  const bool next_to_port = placement.contains(PortLabelPlacement::NEXT_TO_PORT_IF_POSSIBLE);
  for (const LNodeId node : dummies) {
    PropertyMap& map = graph.node(node).properties;
    const double h = map.get_if_set(op::spacing_label_port_horizontal).value_or(0.0);
    const double v = map.get_if_set(op::spacing_label_port_vertical).value_or(0.0);
    const double gap = map.get_if_set(op::spacing_label_label).value_or(0.0);
    const PortSide side = map.get(ip::external_port_side);
    const LPortId port_id = graph.node(node).ports.at(0);
    const LPort& port = graph.port(port_id);
    // Also protects the subtraction below: `size() - 1` on an empty list would wrap around to a
    // huge unsigned number.
    if (port.labels.empty()) continue;
    double widest = 0.0;
    // Starts with the gaps between labels, one fewer than the labels: three labels of height 10
    // with gap 2 stack to 34.
    double stacked = gap * static_cast<double>(port.labels.size() - 1);
    for (const LLabelId label : port.labels) {
      widest = max_ignoring_nan(widest, graph.label(label).size.x);
      stacked += graph.label(label).size.y;
    }
    const KVector size = graph.node(node).size;
    const KVector position = port.position;
    // The height that is centred on the dummy: the whole stack when the labels form a group, else
    // the first label alone, with the others hanging below it.
    const double g = group ? stacked : graph.label(port.labels.front()).size.y;
    double x = 0.0;
    double y = 0.0;
    // Label positions are relative to the port, hence the subtraction of the port's position from
    // places worked out in the dummy. For SOUTH the stack ends `v` above the port's origin: with
    // `v` 4 and a stack of 34, y is -38.
    if (inside) {
      const bool centred = next_to_port && port.incoming.empty() && port.outgoing.empty();
      switch (side) {
        case PortSide::NORTH:
          x = (size.x - widest) / 2.0 - position.x;
          y = v;
          break;
        case PortSide::SOUTH:
          x = (size.x - widest) / 2.0 - position.x;
          y = -v - stacked;
          break;
        case PortSide::EAST:
        case PortSide::WEST:
          x = side == PortSide::EAST ? -h - widest : h;
          y = centred ? (size.y - g) / 2.0 - position.y : size.y + v - position.y;
          break;
        case PortSide::UNDEFINED: break;
      }
    } else if (outside) {
      const bool centred = next_to_port && !port.connected_to_external_nodes;
      switch (side) {
        case PortSide::NORTH:
        case PortSide::SOUTH:
          x = h + position.x;
          break;
        case PortSide::EAST:
        case PortSide::WEST:
          y = centred ? (size.y - g) / 2.0 - position.y : v + position.y;
          break;
        case PortSide::UNDEFINED: break;
      }
    }
    // The labels share one left edge and follow each other downwards, whichever side the dummy
    // stands for.
    for (const LLabelId label : port.labels) {
      graph.label(label).position = KVector{x, y};
      y += graph.label(label).size.y + gap;
    }
  }
}

}  // namespace label_and_node_size_processor

namespace innermost_node_margin_calculator {

void process(LGraph& graph, LGraphId id) {
  LGraphAdapter adapter(graph, id, nullptr, false, false);
  // With end labels switched off, the spacing read by `calculate_margins` has no effect, as it
  // enters only the end label boxes.
  calculate_node_margins(MarginSwitches{true, true, true, false}, adapter);
}

}  // namespace innermost_node_margin_calculator

}  // namespace velmar::lyrix
