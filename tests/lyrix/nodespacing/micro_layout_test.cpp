/*
 * Builds small input graphs in memory, runs the node micro layout on them and compares sizes,
 * positions, margins and port order with expected figures. The sizing and placement tests share a
 * fixture holding one node: options, ports and labels are set first, then the cell system is
 * configured, and results are read from the same graph or from the returned size. Port coordinates
 * are relative to the node and label coordinates to the label's owner, and the arithmetic relies
 * on that. Where a test sets no spacing, its figures rest on the library's defaults, so changing a
 * default shifts them. Later tests call the margin calculation, the port sorting, the adapter and
 * the full run directly on graphs of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
namespace ip = internal_property;

// One node under the root of an input graph.
struct Node {
  DlkGraph graph;
  // The initializer calls into graph, so graph has to stay declared above this member: members are
  // initialised in declaration order.
  NodeId node = graph.create_node(DlkGraph::root());

  // The default of 0 by 0 lets a size test read the computed size as the demand of ports and
  // labels alone, with no earlier size mixed in.
  Node(double width = 0, double height = 0) {
    graph.node(node).width = width;
    graph.node(node).height = height;
  }
  PropertyMap& options() { return graph.node(node).properties; }
  // Ports enter the node's list in call order, and the free placements below follow that order.
  // The position is left untouched, so a test with fixed positions sets x or y itself after this
  // call.
  PortId port(PortSide side, double width = 10, double height = 10) {
    const PortId id = graph.create_port(node);
    graph.port(id).width = width;
    graph.port(id).height = height;
    graph.port(id).properties.set(op::port_side, side);
    return id;
  }
  // The owner decides what the label's coordinates are measured from: pass the node for a node
  // label and a port id for a port label. The text is the same for each label, as only the size
  // matters here.
  LabelId label(LabelOwner owner, double width, double height) {
    const LabelId id = graph.create_label("l", owner);
    graph.label(id).width = width;
    graph.label(id).height = height;
    return id;
  }
  // With apply set, the results are written back to the graph, which the position checks need.
  // Without it the size is only returned and the node keeps its old one, as the minimum size test
  // checks. The last argument, false here, would make the layout ignore inside port labels.
  KVector run(bool apply = true) {
    DlkGraphAdapter adapter(graph, DlkGraph::root());
    return configure_cell_system(adapter, node, apply, false);
  }
  double x(PortId p) const { return graph.port(p).x; }
  double y(PortId p) const { return graph.port(p).y; }
};

// Collects the x values in the order of the ids passed in, not in the node's port order, so they
// can be compared with an expected list in one step.
std::vector<double> xs(const Node& n, const std::vector<PortId>& ports) {
  std::vector<double> out;
  for (const PortId p : ports) out.push_back(n.x(p));
  return out;
}

// Ports are 10 wide with the default spacing of 10. Two centred ports take 10 + 10 + 10 = 30, so
// they start at (100 - 30) / 2 = 35, and END starts the same run at 100 - 30 = 70. Three ports on
// a node 20 wide overlap when squeezed, as the gap becomes (20 - 30) / 2 = -5. With overhang they
// keep the full run of 50 and start at (20 - 50) / 2 = -15.
TEST(PortPlacement, FreeNorthPortsByAlignment) {
  struct Case {
    const char* name;
    PortAlignment alignment;
    int ports;
    double node_width;
    bool overhang;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"single distributed is centred", PortAlignment::DISTRIBUTED, 1, 100, false, {45}},
      {"single justified is centred", PortAlignment::JUSTIFIED, 1, 100, false, {45}},
      // r = 30 + 2 gaps of 10 = 50, d = 50: gaps grow by d / 2.
      {"justified", PortAlignment::JUSTIFIED, 3, 100, false, {0, 45, 90}},
      // r = 70 with the spacing at both ends, d = 30: gaps grow by d / 4.
      {"distributed", PortAlignment::DISTRIBUTED, 3, 100, false, {17.5, 45, 72.5}},
      {"begin", PortAlignment::BEGIN, 2, 100, false, {0, 20}},
      {"center", PortAlignment::CENTER, 2, 100, false, {35, 55}},
      {"end", PortAlignment::END, 2, 100, false, {70, 90}},
      // Not enough room: squeezed to a spacing of -5, or kept and centred.
      {"squeezed", PortAlignment::JUSTIFIED, 3, 20, false, {0, 5, 10}},
      {"overhang", PortAlignment::JUSTIFIED, 3, 20, true, {-15, 5, 25}},
  };
  for (const Case& c : cases) {
    Node n(c.node_width, 40);
    n.options().set(op::port_alignment_default, c.alignment);
    // Setting the option replaces the whole set, so PORTS_OVERHANG is the only size option in
    // effect for this case.
    if (c.overhang) n.options().set(op::node_size_options, EnumSet<SizeOptions>{SizeOptions::PORTS_OVERHANG});
    std::vector<PortId> ports;
    for (int i = 0; i < c.ports; ++i) ports.push_back(n.port(PortSide::NORTH));
    const KVector size = n.run();
    // No size constraint is set, so the node has to keep its width even where the ports need more
    // than it offers.
    EXPECT_EQ(size.x, c.node_width) << c.name;
    EXPECT_EQ(xs(n, ports), c.expected) << c.name;
    // A northern port sits on top of the border, so its y is minus its own height whatever the
    // alignment.
    for (const PortId p : ports) EXPECT_EQ(n.y(p), -10.0) << c.name;
  }
}

// Checks how each side places its ports across the border and along it. The node's height sets the
// southern y, its width sets the eastern x, and a port's own size sets the western x and the
// northern y.
TEST(PortPlacement, BorderOffsetsRatiosAndPerSideAlignment) {
  Node n(100, 60);
  const PortId west = n.port(PortSide::WEST, 6, 4);
  const PortId east = n.port(PortSide::EAST, 6, 4);
  const PortId south1 = n.port(PortSide::SOUTH);
  const PortId south2 = n.port(PortSide::SOUTH);
  const PortId north = n.port(PortSide::NORTH);
  // A negative border offset pushes the port into the node. The northern y becomes -10 + 3 = -7,
  // and the 3 taken from the node's height of 60 leaves 57 for the eastern and western ports.
  n.graph.port(north).properties.set(op::port_border_offset_node_micro_layout, -3.0);
  // Overrides the alignment for the eastern side only. The western port keeps the default and is
  // centred in the remaining 57, at 3 + 53 / 2 = 29.5.
  n.options().set(op::port_alignment_east, PortAlignment::BEGIN);
  n.run();
  EXPECT_EQ(n.x(west), -6.0);
  EXPECT_EQ(n.x(east), 100.0);
  // The northern port sunk 3 into the node pads the node container's top,
  // so the eastern and western runs start at 3.
  EXPECT_EQ(n.y(east), 3.0);
  EXPECT_EQ(n.y(west), 3.0 + (57.0 - 4.0) / 2.0);
  EXPECT_EQ(n.y(south1), 60.0);
  // Southern ports run right to left in list order.
  EXPECT_LT(n.x(south2), n.x(south1));
  EXPECT_EQ(n.y(north), -10.0 + 3.0);

  // With fixed ratios the ratio times the side's length gives the port's left or top end, not its
  // centre: 0.5 * 50 = 25. A port without a stored ratio is placed as if it had ratio 0.
  Node ratio(100, 50);
  ratio.options().set(op::port_constraints, PortConstraints::FIXED_RATIO);
  const PortId unset = ratio.port(PortSide::NORTH);
  const PortId half = ratio.port(PortSide::EAST);
  ratio.graph.port(half).properties.set(ip::port_ratio_or_position, 0.5);
  ratio.run();
  EXPECT_EQ(ratio.x(unset), 0.0);
  EXPECT_EQ(ratio.y(half), 25.0);
  EXPECT_EQ(ratio.x(half), 100.0);

  // FIXED_POS keeps only the coordinate along the side. The southern port's x stays 33, while its
  // y is set anew to the node's height of 50.
  Node fixed(100, 50);
  fixed.options().set(op::port_constraints, PortConstraints::FIXED_POS);
  const PortId kept = fixed.port(PortSide::SOUTH);
  fixed.graph.port(kept).x = 33;
  fixed.run();
  EXPECT_EQ(fixed.x(kept), 33.0);
  EXPECT_EQ(fixed.y(kept), 50.0);
}

// Free ports add up widths and gaps: 40 + 2 * 10 between them is 60 for CENTER, and DISTRIBUTED
// adds a gap at both ends for 80. Fixed positions ask for the right end of the last port, 50 + 10
// = 60. Fixed ratios ask for the width at which neighbours keep their gap, (10 + 10) / (0.75 -
// 0.25) = 40.
TEST(PortPlacementSize, WidthOfTheNorthernPorts) {
  struct Case {
    const char* name;
    PortConstraints constraints;
    PortAlignment alignment;
    // One port is created per entry, so this list also sets the number of ports. When positions is
    // not empty it must be at least as long.
    std::vector<double> widths;
    std::vector<double> positions;  // x, or the ratio for FIXED_RATIO
    double expected;
  };
  // In the last case the ratios differ by only 0.005. Dividing by that would ask for 20 / 0.005 =
  // 4000, but the side is expected to ask for nothing.
  const std::vector<Case> cases = {
      {"free distributed", PortConstraints::FREE, PortAlignment::DISTRIBUTED, {10, 20, 10}, {}, 80},
      {"free center", PortConstraints::FREE, PortAlignment::CENTER, {10, 20, 10}, {}, 60},
      {"fixed positions", PortConstraints::FIXED_POS, PortAlignment::DISTRIBUTED, {10, 10}, {0, 50}, 60},
      {"fixed ratios", PortConstraints::FIXED_RATIO, PortAlignment::DISTRIBUTED, {10, 10}, {0.25, 0.75}, 40},
      {"ratios too close", PortConstraints::FIXED_RATIO, PortAlignment::DISTRIBUTED, {10, 10}, {0.3, 0.305}, 0},
  };
  for (const Case& c : cases) {
    Node n;
    n.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
    // Replaces the default size options with an empty set, so the expected widths do not depend on
    // what the defaults contain.
    n.options().set(op::node_size_options, EnumSet<SizeOptions>{});
    n.options().set(op::port_constraints, c.constraints);
    n.options().set(op::port_alignment_default, c.alignment);
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      const PortId p = n.port(PortSide::NORTH, c.widths[i], 10);
      // Cases with free ports give no positions, so the ports keep their initial coordinates and
      // only their widths count.
      if (c.positions.empty()) continue;
      if (c.constraints == PortConstraints::FIXED_RATIO) {
        n.graph.port(p).properties.set(ip::port_ratio_or_position, c.positions[i]);
      } else {
        n.graph.port(p).x = c.positions[i];
      }
    }
    // Only the returned size is of interest, so nothing is applied. The node starts at width 0,
    // which makes the result the demand of the northern side alone.
    EXPECT_EQ(n.run(false).x, c.expected) << c.name;
  }
}

// The port margins of a side, seen through the width the side asks for
// (ports 10 wide, port spacing 10 between them and twice more for the
// default DISTRIBUTED alignment): an outside label w wide beside its port
// gives the port a right margin of w + the label-port spacing 1, but the
// last port's is 0 (with exactly two ports the first's too, unless the
// placement keeps the labels on one side); UNIFORM_PORT_SPACING gives all
// the largest margins before the ends are set to 0 again; without a port
// the side asks for nothing.
TEST(PortPlacementSize, PortMarginsOfTheNorthernSide) {
  struct Case {
    const char* name;
    std::vector<double> label_widths;
    EnumSet<SizeOptions> size_options;
    EnumSet<PortLabelPlacement> placement;
    double expected;
  };
  const EnumSet<PortLabelPlacement> outside{PortLabelPlacement::OUTSIDE};
  const EnumSet<PortLabelPlacement> always_same{PortLabelPlacement::OUTSIDE, PortLabelPlacement::ALWAYS_SAME_SIDE};
  const EnumSet<SizeOptions> uniform{SizeOptions::UNIFORM_PORT_SPACING};
  // The label widths differ so that each margin can be told apart in the sum. The plain case gives
  // 41 + 21 + 10 + 40 = 112 and the uniform one 41 + 41 + 10 + 40 = 132. The third label's 20
  // shows up in neither, because the last port has no right margin.
  const std::vector<Case> cases = {
      {"three ports", {30, 10, 20}, {}, outside, (10 + 31) + (10 + 11) + 10 + 20 + 20},
      {"three ports, uniform", {30, 10, 20}, uniform, outside, (10 + 31) + (10 + 31) + 10 + 20 + 20},
      {"two ports", {30, 30}, {}, outside, 10 + 10 + 10 + 20},
      {"two ports, always the same side", {30, 30}, {}, always_same, (10 + 31) + 10 + 10 + 20},
      {"no port", {}, {}, outside, 0},
  };
  for (const Case& c : cases) {
    Node n;
    // PORT_LABELS is needed next to PORTS: the expected sums include the label margins as well as
    // the ports and their gaps.
    n.options().set(op::node_size_constraints,
                    EnumSet<SizeConstraint>{SizeConstraint::PORTS, SizeConstraint::PORT_LABELS});
    n.options().set(op::node_size_options, c.size_options);
    n.options().set(op::port_labels_placement, c.placement);
    // Each label gets a port of its own, so an empty width list leaves the node without ports and
    // covers the case that asks for 0.
    for (const double width : c.label_widths) n.label(n.port(PortSide::NORTH), width, 5);
    EXPECT_EQ(n.run(false).x, c.expected) << c.name;
  }
}

// A fixed-ratio port 10 wide with surrounding margins of 5 left and right:
// its ratio asks for (5 + margin left) / r on the left and (10 + 5) /
// (1 - r) on the right, but a ratio of 0 sets no left end and a ratio of 1
// no right end; the cell keeps the right margin as its padding.
TEST(PortPlacementSize, FixedRatioEndsAtRatiosZeroAndOne) {
  // At ratio 0.5 the left asks for 5 / 0.5 = 10 and the right for 15 / 0.5 = 30, and the larger
  // wins before the padding of 5 is added. A ratio of 0.995 counts as 1 for the right end:
  // otherwise 15 / 0.005 = 3000 would win over 5 / 0.995. All entries must be pairs of two
  // doubles, or the type of the braced list cannot be deduced.
  for (const auto& [ratio, expected] : {std::pair{0.0, 15.0 + 5}, std::pair{1.0, 5.0 + 5}, std::pair{0.5, 30.0 + 5},
                                        std::pair{0.995, 5 / 0.995 + 5}}) {
    Node n;
    // Spacings are set on the parent, here the root, and not on the node being sized. The fields
    // run top, bottom, left, right, so this sets the left and right margins.
    n.graph.node(DlkGraph::root()).properties.set(op::spacing_ports_surrounding, Spacing{0, 0, 5, 5});
    n.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
    n.options().set(op::node_size_options, EnumSet<SizeOptions>{});
    n.options().set(op::port_constraints, PortConstraints::FIXED_RATIO);
    n.graph.port(n.port(PortSide::NORTH)).properties.set(ip::port_ratio_or_position, ratio);
    // The division by 0.995 has no exact binary result, so this comparison allows a few units of
    // rounding where the other tests compare exactly.
    EXPECT_DOUBLE_EQ(n.run(false).x, expected) << ratio;
  }
}

// Heights follow the same sums as the northern widths. One distributed port needs a gap above and
// below, 10 + 2 * 10 = 30, while a centred one needs only its own 10. Three western ports with
// spacing 5 need 40 + 4 * 5 = 60.
TEST(PortPlacementSize, HeightOfTheEasternAndWesternPorts) {
  struct Case {
    const char* name;
    PortConstraints constraints;
    // An empty value leaves the option unset, so the eastern side falls back to the default
    // alignment.
    std::optional<PortAlignment> east_alignment;
    std::vector<double> heights;
    PortSide side;
    double expected;
  };
  const std::vector<Case> cases = {
      {"one free port", PortConstraints::FREE, std::nullopt, {10}, PortSide::EAST, 30},
      {"one centred port", PortConstraints::FREE, PortAlignment::CENTER, {10}, PortSide::EAST, 10},
      {"three western", PortConstraints::FREE, std::nullopt, {10, 20, 10}, PortSide::WEST, 60},
  };
  for (const Case& c : cases) {
    Node n;
    n.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
    n.options().set(op::node_size_options, EnumSet<SizeOptions>{});
    n.options().set(op::port_constraints, c.constraints);
    if (c.east_alignment) n.options().set(op::port_alignment_east, *c.east_alignment);
    // Only the western case changes the port spacing, which its expected 60 counts on. The eastern
    // cases use the default of 10.
    if (c.side == PortSide::WEST) n.graph.node(DlkGraph::root()).properties.set(op::spacing_port_port, 5.0);
    for (const double h : c.heights) n.port(c.side, 10, h);
    EXPECT_EQ(n.run(false).y, c.expected) << c.name;
  }

  // The first port stays at y 0 and the second is moved to 40. With a height of 10 its lower end
  // is at 50, which is the height asked for.
  Node fixed;
  fixed.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
  fixed.options().set(op::node_size_options, EnumSet<SizeOptions>{});
  fixed.options().set(op::port_constraints, PortConstraints::FIXED_POS);
  fixed.port(PortSide::EAST);
  fixed.graph.port(fixed.port(PortSide::EAST)).y = 40;
  EXPECT_EQ(fixed.run(false).y, 50.0);

  Node ratio;
  // The first two fields are top and bottom, so only the vertical margins are set and only the
  // height is affected.
  ratio.graph.node(DlkGraph::root()).properties.set(op::spacing_ports_surrounding, Spacing{5, 5, 0, 0});
  ratio.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
  ratio.options().set(op::node_size_options, EnumSet<SizeOptions>{});
  ratio.options().set(op::port_constraints, PortConstraints::FIXED_RATIO);
  ratio.graph.port(ratio.port(PortSide::WEST)).properties.set(ip::port_ratio_or_position, 0.5);
  // The ports ask for 30 (5 / 0.5 above, (10 + 5) / 0.5 below); the cell
  // keeps the surrounding bottom margin as its padding on top of that.
  EXPECT_EQ(ratio.run(false).y, 30.0 + 5.0);
}

TEST(NodeSize, MinimumSizeAndUnchangedSizesWithoutConstraints) {
  // Without any size constraint the node's own size is returned and also kept in the graph.
  Node keep(33, 44);
  EXPECT_EQ(keep.run().x, 33.0);
  EXPECT_EQ(keep.graph.node(keep.node).height, 44.0);

  // The default size options turn an unset minimum into 20 by 20. Because the run does not apply
  // its result, the node in the graph is still 1 wide afterwards.
  Node minimum(1, 1);
  minimum.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  KVector size = minimum.run(false);
  EXPECT_EQ(size.x, 20.0);
  EXPECT_EQ(size.y, 20.0);
  EXPECT_EQ(minimum.graph.node(minimum.node).width, 1.0);

  // With the size options emptied, the minimum is taken literally, so a minimum width of 0 gives
  // width 0 and not 20. The old width of 1 does not act as a lower bound either.
  Node no_default(1, 1);
  no_default.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  no_default.options().set(op::node_size_options, EnumSet<SizeOptions>{});
  no_default.options().set(op::node_size_minimum, KVector{0, 50});
  size = no_default.run();
  EXPECT_EQ(size.x, 0.0);
  EXPECT_EQ(size.y, 50.0);

  // A fixed graph size on the parent overrides the node's constraints. Without it the minimum size
  // constraint would bring the node down from 100 to 20.
  Node fixed_graph(100, 100);
  fixed_graph.graph.node(DlkGraph::root()).properties.set(op::node_size_fixed_graph_size, true);
  fixed_graph.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  EXPECT_EQ(fixed_graph.run().x, 100.0);
}

TEST(NodeLabels, CellsStackLabelsAndOutsideContainersOverhang) {
  // The starting size of 60 by 30 is not a lower bound: under the NODE_LABELS constraint the node
  // becomes 30 + 2 * 5 = 40 wide.
  Node n(60, 30);
  n.graph.node(DlkGraph::root()).properties.set(op::spacing_label_label, 2.0);
  n.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::NODE_LABELS});
  n.options().set(op::node_size_options, EnumSet<SizeOptions>{});
  const EnumSet<NodeLabelPlacement> centre{NodeLabelPlacement::INSIDE, NodeLabelPlacement::V_CENTER,
                                           NodeLabelPlacement::H_CENTER};
  n.options().set(op::node_labels_placement, centre);
  const LabelId first = n.label(n.node, 30, 10);
  const LabelId second = n.label(n.node, 20, 12);
  const KVector size = n.run();
  // Inside padding 5 around 24 (10 + 2 + 12) high and 30 wide content.
  EXPECT_EQ(size.y, 34.0);
  EXPECT_EQ(size.x, 40.0);
  EXPECT_EQ(n.graph.label(first).y, 5.0);
  EXPECT_EQ(n.graph.label(second).y, 17.0);
  // The second label starts below the first and the gap, at 5 + 10 + 2 = 17, and the narrower one
  // is centred in the final width: (40 - 20) / 2 = 10.
  EXPECT_EQ(n.graph.label(second).x, 10.0);

  // An outside label wider than its node is centred over it with or without the overhang option:
  // (60 - 100) / 2 = -20. Its y is minus its height and the label spacing, -(10 + 5) = -15.
  for (const bool overhang : {false, true}) {
    Node o(60, 30);
    o.options().set(op::node_labels_placement, EnumSet<NodeLabelPlacement>{NodeLabelPlacement::OUTSIDE,
                                                                           NodeLabelPlacement::V_TOP,
                                                                           NodeLabelPlacement::H_CENTER});
    if (overhang) {
      o.options().set(op::node_size_options, EnumSet<SizeOptions>{SizeOptions::OUTSIDE_NODE_LABELS_OVERHANG});
    }
    const LabelId wide = o.label(o.node, 100, 10);
    o.run();
    EXPECT_EQ(o.graph.label(wide).x, -20.0) << overhang;
    EXPECT_EQ(o.graph.label(wide).y, -15.0) << overhang;
  }

  // Neither the label nor its node is given a placement, so the label has no location, is put in
  // no cell and keeps the x stored beforehand.
  Node undefined(10, 10);
  const LabelId skipped = undefined.label(undefined.node, 5, 5);
  undefined.graph.label(skipped).x = 3;
  undefined.run();
  EXPECT_EQ(undefined.graph.label(skipped).x, 3.0);
}

// H_PRIORITY matters only for outside corners, where it picks the cell beside the node (OUT_L_T)
// instead of the one above it (OUT_T_L). Centred and inside labels give the same cell with it. A
// set that leaves the vertical or horizontal part open, such as INSIDE alone, has no location.
TEST(NodeLabels, Locations) {
  using P = NodeLabelPlacement;
  EXPECT_EQ(node_label_location({P::OUTSIDE, P::V_TOP, P::H_CENTER, P::H_PRIORITY}), NodeLabelLocation::OUT_T_C);
  EXPECT_EQ(node_label_location({P::OUTSIDE, P::V_TOP, P::H_LEFT, P::H_PRIORITY}), NodeLabelLocation::OUT_L_T);
  EXPECT_EQ(node_label_location({P::OUTSIDE, P::V_TOP, P::H_LEFT}), NodeLabelLocation::OUT_T_L);
  EXPECT_EQ(node_label_location({P::INSIDE, P::V_BOTTOM, P::H_RIGHT, P::H_PRIORITY}), NodeLabelLocation::IN_B_R);
  EXPECT_EQ(node_label_location({P::INSIDE}), NodeLabelLocation::UNDEFINED);
  EXPECT_EQ(node_label_location({}), NodeLabelLocation::UNDEFINED);
}

TEST(PortLabels, OutsideLabelsBySideAndCount) {
  // Default OUTSIDE, two northern ports: the first's labels go left.
  Node two(100, 40);
  const PortId a = two.port(PortSide::NORTH);
  const PortId b = two.port(PortSide::NORTH);
  const LabelId la = two.label(a, 20, 8);
  const LabelId lb = two.label(b, 20, 8);
  two.run();
  EXPECT_EQ(two.graph.label(la).x, -20.0 - 1.0);
  EXPECT_EQ(two.graph.label(lb).x, 10.0 + 1.0);
  EXPECT_EQ(two.graph.label(la).y, -8.0 - 1.0);

  // ALWAYS_SAME_SIDE switches off the special case for two ports, so the first port's label goes
  // to the right too, at 10 + 1 = 11.
  Node same(100, 40);
  same.options().set(op::port_labels_placement,
                     EnumSet<PortLabelPlacement>{PortLabelPlacement::OUTSIDE, PortLabelPlacement::ALWAYS_SAME_SIDE});
  const PortId c = same.port(PortSide::NORTH);
  same.port(PortSide::NORTH);
  const LabelId lc = same.label(c, 20, 8);
  same.run();
  EXPECT_EQ(same.graph.label(lc).x, 11.0);

  // Three northern ports whose labels do not overlap end V above the ports.
  Node three(300, 40);
  std::vector<LabelId> labels;
  for (int i = 0; i < 3; ++i) labels.push_back(three.label(three.port(PortSide::NORTH), 20, 8));
  three.run();
  for (const LabelId label : labels) EXPECT_EQ(three.graph.label(label).y, -8.0 - 1.0);

  // An eastern port: labels right of the port, below it.
  Node east(100, 40);
  const LabelId le = east.label(east.port(PortSide::EAST), 20, 8);
  east.run();
  EXPECT_EQ(east.graph.label(le).x, 11.0);
  EXPECT_EQ(east.graph.label(le).y, 11.0);
}

// The label is wider than its port, so centring gives a negative x of (10 - 30) / 2 = -10. Its y
// of 11 is relative to a port that starts 10 above the node, which puts the label 1 below the top
// border. The size is checked only against the lower bounds of label and spacing.
TEST(PortLabels, InsideLabelsEnlargeTheNode) {
  Node n;
  n.options().set(op::node_size_constraints,
                  EnumSet<SizeConstraint>{SizeConstraint::PORTS, SizeConstraint::PORT_LABELS});
  n.options().set(op::node_size_options, EnumSet<SizeOptions>{});
  n.options().set(op::port_labels_placement, EnumSet<PortLabelPlacement>{PortLabelPlacement::INSIDE});
  const PortId p = n.port(PortSide::NORTH);
  const LabelId l = n.label(p, 30, 8);
  const KVector size = n.run();
  // Label centred on the port (next to it), below the port inside the node.
  EXPECT_EQ(n.graph.label(l).x, (10.0 - 30.0) / 2.0);
  EXPECT_EQ(n.graph.label(l).y, 10.0 + 1.0);
  EXPECT_GE(size.y, 1.0 + 8.0);
  EXPECT_GE(size.x, 30.0);
}

TEST(PortLabels, InsideLabelsOnCompoundNodesAndGroups) {
  // A compound node: INSIDE with NEXT_TO_PORT_IF_POSSIBLE centres only the
  // labels of a port without an edge into the node.
  Node n(100, 100);
  // The child makes this a compound node, and it also gives the edge below an end that lies inside
  // the node.
  const NodeId child = n.graph.create_node(n.node);
  n.options().set(op::port_labels_placement, EnumSet<PortLabelPlacement>{PortLabelPlacement::INSIDE,
                                                                         PortLabelPlacement::NEXT_TO_PORT_IF_POSSIBLE});
  const PortId inward = n.port(PortSide::EAST);
  const PortId free = n.port(PortSide::EAST);
  // The edge runs from the node's port to the node's child, so the port counts as connected to the
  // inside. Its label then hangs below the port at 10 + 1, while the label of the port without an
  // edge is centred beside it.
  const EdgeId edge = n.graph.create_edge(n.node);
  n.graph.add_edge_source(edge, inward);
  n.graph.add_edge_target(edge, child);
  const LabelId hanging = n.label(inward, 20, 6);
  const LabelId centred = n.label(free, 20, 6);
  n.run();
  EXPECT_EQ(n.graph.label(hanging).y, 10.0 + 1.0);
  EXPECT_EQ(n.graph.label(centred).y, (10.0 - 6.0) / 2.0);
  EXPECT_EQ(n.graph.label(centred).x, -1.0 - 20.0);

  // Not treated as a group: the first label is centred on the port.
  Node g(100, 100);
  g.options().set(op::port_labels_placement, EnumSet<PortLabelPlacement>{PortLabelPlacement::INSIDE});
  // Without grouping, the first label alone is centred on the port at (10 - 4) / 2 = 3, and the
  // second follows directly below it at 3 + 4 = 7. As a group, both labels together would be
  // centred.
  g.options().set(op::port_labels_treat_as_group, false);
  const PortId port = g.port(PortSide::WEST, 10, 10);
  const LabelId first = g.label(port, 20, 4);
  const LabelId second = g.label(port, 20, 8);
  g.run();
  EXPECT_EQ(g.graph.label(first).y, (10.0 - 4.0) / 2.0);
  EXPECT_EQ(g.graph.label(second).y, (10.0 - 4.0) / 2.0 + 4.0);

  // Inside labels ignored: no label cell, the labels keep their places.
  Node ignored(100, 100);
  ignored.options().set(op::port_labels_placement, EnumSet<PortLabelPlacement>{PortLabelPlacement::INSIDE});
  const LabelId kept = ignored.label(ignored.port(PortSide::EAST), 20, 4);
  ignored.graph.label(kept).x = 77;
  // Calls the layout directly because the fixture's run passes false for the last argument. With
  // true the inside label gets no cell, so the x of 77 must survive although results are applied.
  DlkGraphAdapter adapter(ignored.graph, DlkGraph::root());
  configure_cell_system(adapter, ignored.node, true, true);
  EXPECT_EQ(ignored.graph.label(kept).x, 77.0);
}

TEST(PortLabels, InsideNorthernLabelsAreStackedClearOfEachOther) {
  // Without PORT_LABELS the northern inside labels go through overlap
  // removal: two wide labels over neighbouring ports are stacked.
  Node n(100, 60);
  n.options().set(op::port_labels_placement, EnumSet<PortLabelPlacement>{PortLabelPlacement::INSIDE});
  n.options().set(op::port_alignment_default, PortAlignment::BEGIN);
  const PortId a = n.port(PortSide::NORTH);
  const PortId b = n.port(PortSide::NORTH);
  const LabelId la = n.label(a, 40, 6);
  const LabelId lb = n.label(b, 40, 6);
  n.run();
  // Ports at x 0 and 20, tops at -10; the strip starts V below them.
  EXPECT_EQ(n.x(b), 20.0);
  // Labels are positioned relative to their own ports, so the port's y is added to compare both in
  // the node's coordinates. The rows come out at 1 and at 1 + 6 + 1 = 8.
  const double first_y = n.y(a) + n.graph.label(la).y;
  const double second_y = n.y(b) + n.graph.label(lb).y;
  EXPECT_EQ(first_y, 0.0 + 1.0);
  EXPECT_EQ(second_y, first_y + 6.0 + 1.0);
  // Clamped at the lower limit max(padding, surrounding, labelNode 5),
  // but never right of its own port's left end.
  EXPECT_EQ(n.x(a) + n.graph.label(la).x, 0.0);
}

// Each setup brings the node into a state the layout rejects with a LayoutError, and the message
// has to match word for word. The port case creates its port on the graph directly, since the
// fixture's helper always assigns a side.
TEST(MicroLayoutErrors, TextsOptionsCanReach) {
  struct Case {
    const char* name;
    std::function<void(Node&)> setup;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"undefined side", [](Node& n) { n.graph.create_port(n.node); },
       "Label and node size calculator can only be used with ports that have port sides assigned."},
      {"port placement",
       [](Node& n) {
         n.options().set(op::port_labels_placement,
                         EnumSet<PortLabelPlacement>{PortLabelPlacement::OUTSIDE, PortLabelPlacement::INSIDE});
       },
       "Invalid port label placement: [OUTSIDE, INSIDE]"},
      {"port sides",
       [](Node& n) {
         n.options().set(op::port_labels_placement,
                         EnumSet<PortLabelPlacement>{PortLabelPlacement::ALWAYS_SAME_SIDE,
                                                     PortLabelPlacement::SPACE_EFFICIENT});
       },
       "Invalid port label placement: [ALWAYS_SAME_SIDE, SPACE_EFFICIENT]"},
      {"node placement",
       [](Node& n) {
         n.options().set(op::node_labels_placement,
                         EnumSet<NodeLabelPlacement>{NodeLabelPlacement::H_LEFT, NodeLabelPlacement::H_RIGHT});
       },
       "Invalid node label placement: [H_LEFT, H_RIGHT]"},
  };
  for (const Case& c : cases) {
    Node n(10, 10);
    c.setup(n);
    try {
      n.run();
      // Reached only if the run does not throw. Without this line a case that stopped raising its
      // error would pass unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const LayoutError& error) {
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
  }
}

TEST(NodeMargins, LabelsPortsAndEndLabels) {
  DlkGraph graph;
  const NodeId node = graph.create_node(DlkGraph::root());
  // The node is placed away from the origin so that margins wrongly measured in the parent's
  // coordinates would show up.
  graph.node(node).x = 100;
  graph.node(node).y = 100;
  graph.node(node).width = 50;
  graph.node(node).height = 40;
  DlkGraphAdapter adapter(graph, DlkGraph::root());
  calculate_node_margins(MarginSwitches{}, adapter);
  const Spacing none = graph.node(node).properties.get_if_set(op::margins).value();
  EXPECT_EQ(none.top + none.bottom + none.left + none.right, 0.0);

  // The label reaches 20 left of the node and 10 above it, which become the left and top margins.
  // The inner label lies within the node and adds nothing.
  const LabelId label = graph.create_label("n", node);
  graph.label(label).x = -20;
  graph.label(label).y = -10;
  graph.label(label).width = 10;
  graph.label(label).height = 5;
  const LabelId inner = graph.create_label("i", node);
  graph.label(inner).x = 5;
  graph.label(inner).width = 5;
  graph.label(inner).height = 5;
  calculate_node_margins(MarginSwitches{}, adapter);
  Spacing margins = graph.node(node).properties.get_if_set(op::margins).value();
  EXPECT_EQ(margins.left, 20.0);
  EXPECT_EQ(margins.top, 10.0);
  EXPECT_EQ(margins.right, 0.0);
  EXPECT_EQ(margins.bottom, 0.0);

  // A TAIL label of width 30 on an edge leaving an EAST port at the border.
  const PortId port = graph.create_port(node);
  graph.port(port).x = 50;
  graph.port(port).properties.set(op::port_side, PortSide::EAST);
  const NodeId other = graph.create_node(DlkGraph::root());
  const EdgeId edge = graph.create_edge(DlkGraph::root());
  graph.add_edge_source(edge, port);
  graph.add_edge_target(edge, other);
  const LabelId tail = graph.create_label("t", edge);
  graph.label(tail).width = 30;
  graph.label(tail).height = 4;
  calculate_node_margins(MarginSwitches{}, adapter);
  // An edge label without a TAIL or HEAD placement does not belong to an end of the edge, so it
  // does not widen the node's margins.
  EXPECT_EQ(graph.node(node).properties.get_if_set(op::margins)->right, 0.0);
  graph.label(tail).properties.set(op::edge_labels_placement, EdgeLabelPlacement::TAIL);
  calculate_node_margins(MarginSwitches{}, adapter);
  margins = graph.node(node).properties.get_if_set(op::margins).value();
  EXPECT_EQ(margins.right, 10.0 + 30.0);
  // Turning off the last switch leaves out end labels. The margin drops from 40 back to 0, so each
  // calculation starts afresh and does not keep the larger earlier value.
  calculate_node_margins(MarginSwitches{true, true, true, false}, adapter);
  EXPECT_EQ(graph.node(node).properties.get_if_set(op::margins)->right, 0.0);
}

// Without indices the order runs around the node: north left to right, east top to bottom, south
// right to left, west bottom to top. The eastern ports have indices that contradict their
// positions, so east_1 comes first although its y is 50 and the other's is 5.
TEST(PortOrder, ClockwiseBySideIndexAndPosition) {
  DlkGraph graph;
  const NodeId node = graph.create_node(DlkGraph::root());
  auto port = [&](PortSide side, double x, double y, std::optional<int> index = std::nullopt) {
    const PortId id = graph.create_port(node);
    graph.port(id).x = x;
    graph.port(id).y = y;
    graph.port(id).properties.set(op::port_side, side);
    if (index) graph.port(id).properties.set(op::port_index, *index);
    return id;
  };
  const PortId west_low = port(PortSide::WEST, 0, 10);
  const PortId west_high = port(PortSide::WEST, 0, 30);
  const PortId north_right = port(PortSide::NORTH, 30, 0);
  const PortId north_left = port(PortSide::NORTH, 10, 0);
  const PortId east_2 = port(PortSide::EAST, 0, 5, 2);
  const PortId east_1 = port(PortSide::EAST, 0, 50, 1);
  const PortId south_left = port(PortSide::SOUTH, 10, 0);
  const PortId south_right = port(PortSide::SOUTH, 30, 0);
  sort_node_ports_dlk(graph, node);
  EXPECT_EQ(graph.node(node).ports, (std::vector<PortId>{north_left, north_right, east_1, east_2, south_right,
                                                          south_left, west_high, west_low}));
  // An index decides only when both ports have one. With one removed the positions count, and y 5
  // comes before y 50.
  graph.port(east_1).properties.remove(op::port_index);
  EXPECT_LT(dlk_port_order(graph, east_2, east_1), 0);
  // Ports without a side compare as equal even if their positions differ, so a stable sort leaves
  // them in list order.
  const PortId free1 = graph.create_port(node);
  const PortId free2 = graph.create_port(node);
  graph.port(free1).x = 50;
  EXPECT_EQ(dlk_port_order(graph, free1, free2), 0);
}

// Lists sorted by insertion and by the stable sort over keys must both give
// what the stable sort gives with the pairwise order, also where indices
// stored on some ports only leave that order partial and intransitive, and
// where positions repeat.
TEST(PortOrder, SortMatchesTheStableSortOfThePairwiseOrder) {
  // The fixed seed makes each run produce the same graphs, so the round printed on failure is
  // enough to find the case again.
  std::mt19937 random(7);
  constexpr PortSide sides[] = {PortSide::NORTH, PortSide::EAST, PortSide::SOUTH, PortSide::WEST};
  for (int round = 0; round < 400; ++round) {
    DlkGraph graph;
    const NodeId node = graph.create_node(DlkGraph::root());
    // The counts run from 2 to 24, so that short and longer lists both occur and both ways of
    // sorting are covered.
    const int count = 2 + round % 23;
    const bool one_side = round % 2 == 0;
    for (int i = 0; i < count; ++i) {
      const PortId id = graph.create_port(node);
      // Coordinates take only the values 0 to 3, so repeated positions are frequent and stability
      // is put to the test.
      graph.port(id).x = static_cast<double>(random() % 4);
      graph.port(id).y = static_cast<double>(random() % 4);
      graph.port(id).properties.set(op::port_side, one_side ? PortSide::EAST : sides[random() % 4]);
      // Rounds by threes: no port, every port or about a third has an index.
      const bool indexed = round % 3 == 1 || (round % 3 == 2 && random() % 3 == 0);
      if (indexed) graph.port(id).properties.set(op::port_index, static_cast<int>(random() % 3));
    }
    // Copied before the node's own list is sorted. Both sorts have to start from the same order,
    // as the result for equal ports depends on it.
    std::vector<PortId> expected = graph.node(node).ports;
    std::stable_sort(expected.begin(), expected.end(),
                     [&graph](PortId a, PortId b) { return dlk_port_order(graph, a, b) < 0; });
    sort_node_ports_dlk(graph, node);
    EXPECT_EQ(graph.node(node).ports, expected) << "round " << round << ", " << count << " ports";
  }
}

TEST(CompoundConnections, OnlyEdgesIntoTheNodeCount) {
  DlkGraph graph;
  const NodeId node = graph.create_node(DlkGraph::root());
  const NodeId child = graph.create_node(node);
  const NodeId sibling = graph.create_node(DlkGraph::root());
  const PortId inward = graph.create_port(node);
  const PortId outward = graph.create_port(node);
  // The edges get no containing node, so the answer has to come from their ends and not from where
  // they are stored.
  auto connect = [&](EdgeEnd from, EdgeEnd to) {
    const EdgeId edge = graph.create_edge(std::nullopt);
    graph.add_edge_source(edge, from);
    graph.add_edge_target(edge, to);
  };
  connect(inward, child);
  connect(outward, sibling);
  // An edge from a port back to its own node does not lead to a child and so does not count as a
  // compound connection.
  connect(outward, node);
  DlkGraphAdapter adapter(graph, DlkGraph::root());
  EXPECT_TRUE(adapter.port_has_compound_connections(inward));
  EXPECT_FALSE(adapter.port_has_compound_connections(outward));
}

TEST(RunNodeMicroLayout, SortsSizesAndSetsMargins) {
  DlkGraph graph;
  const NodeId child = graph.create_node(DlkGraph::root());
  graph.node(child).properties.set(op::node_size_constraints,
                                   EnumSet<SizeConstraint>{SizeConstraint::PORTS, SizeConstraint::MINIMUM_SIZE});
  // Created first but placed further right, so the run has to reorder the two ports. With free
  // placement the old x values decide only the order and are then replaced.
  const PortId second = graph.create_port(child);
  graph.port(second).x = 30;
  graph.port(second).width = graph.port(second).height = 5;
  graph.port(second).properties.set(op::port_side, PortSide::NORTH);
  const PortId first = graph.create_port(child);
  graph.port(first).x = 10;
  graph.port(first).width = graph.port(first).height = 5;
  graph.port(first).properties.set(op::port_side, PortSide::NORTH);
  run_node_micro_layout(graph, DlkGraph::root());
  EXPECT_EQ(graph.node(child).ports, (std::vector<PortId>{first, second}));
  // Two ports of 5 and three gaps of 10 give 40, which exceeds the minimum of 20. The height has
  // no ports asking for more and stays at the minimum.
  EXPECT_EQ(graph.node(child).width, 5 + 10 + 5 + 20.0);
  EXPECT_EQ(graph.node(child).height, 20.0);
  EXPECT_LT(graph.port(first).x, graph.port(second).x);
  // The northern ports stick out 5 above the node, and the run has to include them in its margins.
  EXPECT_EQ(graph.node(child).properties.get_if_set(op::margins)->top, 5.0);
}

// A node's individual spacings win over the graph's for that node alone;
// its siblings keep the graph's values.
TEST(RunNodeMicroLayout, IndividualSpacingsOverrideTheGraphsForTheirNode) {
  DlkGraph graph;
  graph.node(DlkGraph::root()).properties.set(op::spacing_port_port, 10.0);
  auto child = [&graph](std::optional<IndividualSpacings> individual) {
    const NodeId node = graph.create_node(DlkGraph::root());
    graph.node(node).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
    if (individual) graph.node(node).properties.set(op::spacing_individual, std::move(*individual));
    for (int i = 0; i < 2; ++i) {
      const PortId port = graph.create_port(node);
      graph.port(port).width = graph.port(port).height = 10;
      graph.port(port).properties.set(op::port_side, PortSide::NORTH);
    }
    return node;
  };
  IndividualSpacings wider_gap;
  wider_gap.properties.set(op::spacing_port_port, 30.0);
  IndividualSpacings surrounded;
  surrounded.properties.set(op::spacing_ports_surrounding, Spacing{0, 0, 7, 7});
  const NodeId plain = child(std::nullopt);
  const NodeId gap = child(wider_gap);
  const NodeId margins = child(surrounded);
  // Created and laid out after the nodes with individual spacings, so a value carried over from
  // one node to the next would show here.
  const NodeId plain_after = child(std::nullopt);
  run_node_micro_layout(graph, DlkGraph::root());
  // Distributed ports: a gap before, between and after them.
  EXPECT_EQ(graph.node(gap).width - graph.node(plain).width, 3 * 20.0);
  EXPECT_EQ(graph.node(margins).width - graph.node(plain).width, 14.0);
  EXPECT_EQ(graph.node(plain_after).width, graph.node(plain).width);
}

}  // namespace
}  // namespace velmar::lyrix
