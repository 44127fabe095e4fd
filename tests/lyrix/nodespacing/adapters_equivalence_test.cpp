// The same node laid out through both adapters gives the same sizes,
// positions, paddings and margins; and generated nodes keep the promises
// of the micro-layout.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

// Start values for one port, independent of either graph model, so both builders below can read
// the same numbers. The position is where the port stands before layout, and labels holds only
// sizes, with the width in x and the height in y.
struct PortShape {
  PortSide side;
  KVector size;
  KVector position;
  std::vector<KVector> labels;
};

// label_placements[i] belongs to labels[i]. Both builders walk the two vectors with one index up
// to labels.size(), so label_placements must be at least as long as labels.
struct NodeShape {
  KVector size;
  std::vector<PortShape> ports;
  std::vector<KVector> labels;
  std::vector<EnumSet<NodeLabelPlacement>> label_placements;
  PropertyMap options;
};

// What a layout leaves on the node, in a form both graph models can fill. The vectors follow the
// order of the shape, and the labels of all ports are flattened port by port into one list, so the
// same index in two results means the same element.
struct Result {
  KVector size;
  std::vector<KVector> ports;
  std::vector<KVector> port_labels;
  std::vector<KVector> node_labels;
  Spacing padding;
  Spacing margins;
};

// EXPECT_EQ compares the doubles with ==, so both paths must agree exactly and not just closely.
// The text in where names the option combination, without which a failure among hundreds of runs
// could not be placed.
void expect_equal(const Result& a, const Result& b, const std::string& where) {
  EXPECT_EQ(a.size.x, b.size.x) << where;
  EXPECT_EQ(a.size.y, b.size.y) << where;
  // A mismatch has to end the comparison, because the next loop indexes b.ports with the count of
  // a.ports. ASSERT_EQ returns from this helper only, so the calling test goes on with its next
  // combination. It also requires the helper to return void.
  ASSERT_EQ(a.ports.size(), b.ports.size());
  for (std::size_t i = 0; i < a.ports.size(); ++i) {
    EXPECT_EQ(a.ports[i].x, b.ports[i].x) << where << " port " << i;
    EXPECT_EQ(a.ports[i].y, b.ports[i].y) << where << " port " << i;
  }
  for (std::size_t i = 0; i < a.port_labels.size(); ++i) {
    EXPECT_EQ(a.port_labels[i].x, b.port_labels[i].x) << where << " port label " << i;
    EXPECT_EQ(a.port_labels[i].y, b.port_labels[i].y) << where << " port label " << i;
  }
  for (std::size_t i = 0; i < a.node_labels.size(); ++i) {
    EXPECT_EQ(a.node_labels[i].x, b.node_labels[i].x) << where << " node label " << i;
    EXPECT_EQ(a.node_labels[i].y, b.node_labels[i].y) << where << " node label " << i;
  }
  EXPECT_EQ(a.padding.top, b.padding.top) << where;
  EXPECT_EQ(a.padding.left, b.padding.left) << where;
  EXPECT_EQ(a.padding.right, b.padding.right) << where;
  EXPECT_EQ(a.padding.bottom, b.padding.bottom) << where;
  EXPECT_EQ(a.margins.top, b.margins.top) << where;
  EXPECT_EQ(a.margins.left, b.margins.left) << where;
  EXPECT_EQ(a.margins.right, b.margins.right) << where;
  EXPECT_EQ(a.margins.bottom, b.margins.bottom) << where;
}

// Builds the shape as one node under the root, lays it out and reads the outcome back from the
// graph. The start values must mirror those in through_layered_graph: one that is set differently
// there could show up as a difference between the adapters.
Result through_input_graph(const NodeShape& shape) {
  DlkGraph graph;
  const NodeId node = graph.create_node(DlkGraph::root());
  graph.node(node).width = shape.size.x;
  graph.node(node).height = shape.size.y;
  copy_properties(graph.node(node).properties, shape.options);
  std::vector<PortId> ports;
  std::vector<LabelId> port_labels;
  for (const PortShape& p : shape.ports) {
    const PortId id = graph.create_port(node);
    graph.port(id).width = p.size.x;
    graph.port(id).height = p.size.y;
    graph.port(id).x = p.position.x;
    graph.port(id).y = p.position.y;
    graph.port(id).properties.set(op::port_side, p.side);
    for (const KVector& l : p.labels) {
      const LabelId label = graph.create_label("p", id);
      graph.label(label).width = l.x;
      graph.label(label).height = l.y;
      // Centres the label on the port's left edge to begin with: a width of 19 gives x -9.5. The
      // layered builder uses the same start, so a label that the layout leaves alone still
      // compares equal.
      graph.label(label).x = -l.x / 2;
      port_labels.push_back(label);
    }
    ports.push_back(id);
  }
  std::vector<LabelId> node_labels;
  for (std::size_t i = 0; i < shape.labels.size(); ++i) {
    const LabelId label = graph.create_label("n", node);
    graph.label(label).width = shape.labels[i].x;
    graph.label(label).height = shape.labels[i].y;
    graph.label(label).properties.set(op::node_labels_placement, shape.label_placements[i]);
    node_labels.push_back(label);
  }
  DlkGraphAdapter adapter(graph, DlkGraph::root());
  // The cell layout comes first because margins measure how far ports and labels reach beyond the
  // node, which needs final sizes and positions. The margin switches must be the same four values
  // in both builders.
  configure_cell_system(adapter, node, true, false);
  calculate_node_margins(MarginSwitches{true, true, true, false}, adapter);
  Result out;
  out.size = {graph.node(node).width, graph.node(node).height};
  for (const PortId p : ports) out.ports.push_back({graph.port(p).x, graph.port(p).y});
  for (const LabelId l : port_labels) out.port_labels.push_back({graph.label(l).x, graph.label(l).y});
  for (const LabelId l : node_labels) out.node_labels.push_back({graph.label(l).x, graph.label(l).y});
  // A property that was not set counts as zero spacing, so the results can be compared field by
  // field in either case.
  out.padding = graph.node(node).properties.get_if_set(op::padding_node_micro_layout).value_or(Spacing{});
  out.margins = graph.node(node).properties.get_if_set(op::margins).value_or(Spacing{});
  return out;
}

// Counterpart of through_input_graph. Port side, padding and margins are fields here, where
// DlkGraph keeps them as properties, and ports and labels are created without an owner and linked
// in a separate step.
Result through_layered_graph(const NodeShape& shape) {
  LGraph graph;
  const LGraphId id = graph.add_graph();
  const LayerId layer = graph.add_layer(id);
  const LNodeId node = graph.add_node(id);
  graph.set_node_layer(node, layer);
  graph.node(node).size = shape.size;
  copy_properties(graph.node(node).properties, shape.options);
  std::vector<LPortId> ports;
  std::vector<LLabelId> port_labels;
  for (const PortShape& p : shape.ports) {
    const LPortId port = graph.add_port();
    graph.set_port_node(port, node);
    graph.port(port).side = p.side;
    graph.port(port).size = p.size;
    graph.port(port).position = p.position;
    for (const KVector& l : p.labels) {
      const LLabelId label = graph.add_label("p");
      graph.label(label).size = l;
      graph.label(label).position = KVector{-l.x / 2, 0};
      // add_label takes no owner, so this entry is what ties the label to its port. The copy of
      // the id in port_labels only serves to read the position back later.
      graph.port(port).labels.push_back(label);
      port_labels.push_back(label);
    }
    ports.push_back(port);
  }
  std::vector<LLabelId> node_labels;
  for (std::size_t i = 0; i < shape.labels.size(); ++i) {
    const LLabelId label = graph.add_label("n");
    graph.label(label).size = shape.labels[i];
    graph.label(label).properties.set(op::node_labels_placement, shape.label_placements[i]);
    graph.node(node).labels.push_back(label);
    node_labels.push_back(label);
  }
  LGraphAdapter adapter(graph, id, nullptr, true, true);
  // Takes no node id, unlike configure_cell_system, so the graph holds just the one node under
  // comparison.
  configure_cell_system_lgraph(adapter);
  calculate_node_margins(MarginSwitches{true, true, true, false}, adapter);
  Result out;
  out.size = graph.node(node).size;
  for (const LPortId p : ports) out.ports.push_back(graph.port(p).position);
  for (const LLabelId l : port_labels) out.port_labels.push_back(graph.label(l).position);
  for (const LLabelId l : node_labels) out.node_labels.push_back(graph.label(l).position);
  // The padding field can be read whether or not padding was asked for, while the other builder
  // reads a property that may be unset. Without COMPUTE_PADDING, as in the option set with only
  // DEFAULT_MINIMUM_SIZE, the field is therefore ignored and zeros are reported.
  out.padding = shape.options.get(op::node_size_options).contains(SizeOptions::COMPUTE_PADDING) ? graph.node(node).padding
                                                                                            : Spacing{};
  out.margins = graph.node(node).margin;
  return out;
}

// Two ports a side, with offset growing by 7 per port so that no two share a position or a label
// width. The first port is 6 by 5 at (7, 3.5) with a label 19 wide; the eighth is 8 by 5 at (56,
// 28) with a label 68 wide, and so starts beyond the node's width of 40. Distinct numbers make a
// mix-up of two ports visible.
NodeShape four_sided_node() {
  NodeShape shape;
  shape.size = {40, 30};
  const PortSide sides[] = {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST};
  double offset = 0;
  for (const PortSide side : sides) {
    for (int i = 0; i < 2; ++i) {
      offset += 7;
      shape.ports.push_back(PortShape{side, {6 + i * 2.0, 5}, {offset, offset / 2}, {{12 + offset, 6}}});
    }
  }
  using P = NodeLabelPlacement;
  // The third label is the one placed OUTSIDE, and at 50 it is wider than the node itself.
  shape.labels = {{30, 8}, {18, 6}, {50, 10}};
  shape.label_placements = {{P::INSIDE, P::V_TOP, P::H_CENTER}, {P::INSIDE, P::V_CENTER, P::H_LEFT},
                           {P::OUTSIDE, P::V_BOTTOM, P::H_RIGHT}};
  return shape;
}

// No expected coordinates appear here: the test shows that the two adapters agree, not that the
// shared layout is right.
TEST(AdapterEquivalence, EveryPortConstraintAndLabelPlacement) {
  using L = PortLabelPlacement;
  const std::vector<EnumSet<L>> placements = {
      {L::OUTSIDE}, {L::INSIDE}, {L::OUTSIDE, L::NEXT_TO_PORT_IF_POSSIBLE}, {L::INSIDE, L::NEXT_TO_PORT_IF_POSSIBLE},
      {L::OUTSIDE, L::ALWAYS_SAME_SIDE}, {L::OUTSIDE, L::ALWAYS_OTHER_SAME_SIDE}, {L::OUTSIDE, L::SPACE_EFFICIENT},
      {}};
  const std::vector<EnumSet<SizeConstraint>> size_constraints = {
      {},
      {SizeConstraint::PORTS, SizeConstraint::PORT_LABELS, SizeConstraint::NODE_LABELS, SizeConstraint::MINIMUM_SIZE},
      {SizeConstraint::PORTS, SizeConstraint::NODE_LABELS}};
  const std::vector<EnumSet<SizeOptions>> size_options = {
      {SizeOptions::DEFAULT_MINIMUM_SIZE},
      {SizeOptions::COMPUTE_PADDING, SizeOptions::UNIFORM_PORT_SPACING, SizeOptions::OUTSIDE_NODE_LABELS_OVERHANG},
      {SizeOptions::MINIMUM_SIZE_ACCOUNTS_FOR_PADDING, SizeOptions::ASYMMETRICAL, SizeOptions::PORTS_OVERHANG,
       SizeOptions::COMPUTE_PADDING}};
  int runs = 0;
  // Walks the enum by index, which needs values that run from 0 without holes. A new constraint
  // joins the loop by itself, and the run count at the end must then be raised.
  for (std::size_t c = 0; c < enum_count<PortConstraints>(); ++c) {
    for (const auto& placement : placements) {
      for (const auto& constraints : size_constraints) {
        for (const auto& options : size_options) {
          // A fresh shape per run keeps options of the previous combination from carrying over.
          NodeShape shape = four_sided_node();
          shape.options.set(op::port_constraints, static_cast<PortConstraints>(c));
          shape.options.set(op::port_labels_placement, placement);
          shape.options.set(op::node_size_constraints, constraints);
          shape.options.set(op::node_size_options, options);
          // 90 exceeds the start width of 40, so the minimum can take effect. Only the second
          // constraint set names MINIMUM_SIZE.
          shape.options.set(op::node_size_minimum, KVector{90, 0});
          const std::string where = std::string(enum_name(static_cast<PortConstraints>(c))) + " " +
                                    option_set_text(placement) + " " + option_set_text(constraints) + " " +
                                    option_set_text(options);
          expect_equal(through_input_graph(shape), through_layered_graph(shape), where);
          ++runs;
        }
      }
    }
  }
  // Catches an enum or list that changes size: 6 port constraints, 8 label placements, 3
  // constraint sets and 3 option sets make 432 runs.
  EXPECT_EQ(runs, 6 * 8 * 3 * 3);
}

// Nodes with 0 to 12 free ports a side and random port and label sizes.
TEST(GeneratedNodes, PortsTouchTheirSidesAndTheNodeCoversWhatItMust) {
  // The fixed seed repeats the same nodes with the same standard library; another library's
  // distributions may give other values. All draws share this generator, so adding or removing one
  // changes the nodes after it.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> extent(1, 20);
  std::uniform_int_distribution<int> count(0, 12);
  // The node gets no port spacing option, so this must equal the default that the layout applies.
  const double spacing = 10.0;
  for (int round = 0; round < 60; ++round) {
    DlkGraph graph;
    const NodeId node = graph.create_node(DlkGraph::root());
    graph.node(node).width = extent(random);
    graph.node(node).height = extent(random);
    // This reference is read again after the layout, so the node must stay where it is in storage
    // until then.
    PropertyMap& options = graph.node(node).properties;
    options.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS, SizeConstraint::NODE_LABELS,
                                                                   SizeConstraint::MINIMUM_SIZE});
    // Each minimum lies between 3 and 60 and can exceed the start size of 1 to 20. Braces evaluate
    // from left to right, so x takes the first draw and y the second.
    options.set(op::node_size_minimum, KVector{extent(random) * 3, extent(random) * 3});
    options.set(op::port_constraints, round % 2 == 0 ? PortConstraints::FREE : PortConstraints::FIXED_ORDER);
    // Holds the ports in creation order under the enum value of their side, so those values must
    // stay below 5.
    std::vector<PortId> by_side[5];
    for (const PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
      const int n = count(random);
      for (int i = 0; i < n; ++i) {
        const PortId port = graph.create_port(node);
        graph.port(port).width = extent(random);
        graph.port(port).height = extent(random);
        graph.port(port).properties.set(op::port_side, side);
        const LabelId label = graph.create_label("p", port);
        graph.label(label).width = extent(random);
        graph.label(label).height = extent(random);
        by_side[static_cast<int>(side)].push_back(port);
      }
    }
    using P = NodeLabelPlacement;
    const LabelId inside = graph.create_label("n", node);
    // Up to 80 wide, above the largest minimum of 60, so the label can also decide the node's
    // width.
    graph.label(inside).width = extent(random) * 4;
    graph.label(inside).height = extent(random);
    graph.label(inside).properties.set(op::node_labels_placement,
                                       EnumSet<P>{P::INSIDE, P::V_CENTER, P::H_CENTER});
    run_node_micro_layout(graph, DlkGraph::root());

    const DlkNode& laid = graph.node(node);
    const std::string where = "round " + std::to_string(round);
    EXPECT_GE(laid.width, options.get(op::node_size_minimum).x) << where;
    EXPECT_GE(laid.height, options.get(op::node_size_minimum).y) << where;
    const DlkLabel& label = graph.label(inside);
    EXPECT_GE(label.x, 0.0) << where;
    EXPECT_GE(label.y, 0.0) << where;
    EXPECT_LE(label.x + label.width, laid.width) << where;
    EXPECT_LE(label.y + label.height, laid.height) << where;
    for (const PortSide side : {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST}) {
      const auto& ports = by_side[static_cast<int>(side)];
      const bool horizontal = side == PortSide::NORTH || side == PortSide::SOUTH;
      for (std::size_t i = 0; i < ports.size(); ++i) {
        const DlkPort& port = graph.port(ports[i]);
        // Positions count from the node's top left corner and ports lie outside with one edge on
        // the border: a NORTH port 5 high has y -5, a SOUTH port starts at the node's height.
        switch (side) {
          case PortSide::NORTH: EXPECT_EQ(port.y + port.height, 0.0) << where; break;
          case PortSide::SOUTH: EXPECT_EQ(port.y, laid.height) << where; break;
          case PortSide::WEST: EXPECT_EQ(port.x + port.width, 0.0) << where; break;
          default: EXPECT_EQ(port.x, laid.width) << where; break;
        }
        // Along the side the node covers its ports.
        const double start = horizontal ? port.x : port.y;
        const double end = start + (horizontal ? port.width : port.height);
        // The tolerance absorbs rounding from adding up many random sizes.
        EXPECT_GE(start, -1e-9) << where;
        EXPECT_LE(end, (horizontal ? laid.width : laid.height) + 1e-9) << where;
      }
      // Room suffices: neighbours keep at least the port spacing, in
      // placement order (the port list order, reversed on SOUTH and WEST).
      for (std::size_t i = 1; i < ports.size(); ++i) {
        const DlkPort& a = graph.port(ports[i - 1]);
        const DlkPort& b = graph.port(ports[i]);
        double gap = 0;
        // On SOUTH the later port lies to the left: with a at x 30 and b at x 10 and 8 wide, the
        // gap is 30 - 18 = 12.
        switch (side) {
          case PortSide::NORTH: gap = b.x - (a.x + a.width); break;
          case PortSide::EAST: gap = b.y - (a.y + a.height); break;
          case PortSide::SOUTH: gap = a.x - (b.x + b.width); break;
          default: gap = a.y - (b.y + b.height); break;
        }
        EXPECT_GE(gap, spacing - 1e-9) << where;
      }
    }
    // Margins are not negative and cover every port and port label.
    const Spacing margins = laid.properties.get_if_set(op::margins).value();
    // Margins were read with value() and no fallback, so a layout that stores none fails instead
    // of passing as zeros.
    EXPECT_GE(std::min({margins.top, margins.bottom, margins.left, margins.right}), 0.0) << where;
    for (const PortId p : laid.ports) {
      const DlkPort& port = graph.port(p);
      // A WEST port 8 wide stands at x -8 and so needs a left margin of at least 8.
      EXPECT_GE(port.x, -margins.left - 1e-9) << where;
      EXPECT_GE(port.y, -margins.top - 1e-9) << where;
      EXPECT_LE(port.x + port.width, laid.width + margins.right + 1e-9) << where;
      EXPECT_LE(port.y + port.height, laid.height + margins.bottom + 1e-9) << where;
      for (const LabelId l : port.labels) {
        const DlkLabel& pl = graph.label(l);
        // Label positions are relative to their port, so both are added: a port at x -8 with a
        // label at x -20 needs a left margin of 28.
        EXPECT_GE(port.x + pl.x, -margins.left - 1e-9) << where;
        EXPECT_GE(port.y + pl.y, -margins.top - 1e-9) << where;
        EXPECT_LE(port.x + pl.x + pl.width, laid.width + margins.right + 1e-9) << where;
        EXPECT_LE(port.y + pl.y + pl.height, laid.height + margins.bottom + 1e-9) << where;
      }
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
