/*
 * Runs the processors that apply the micro layout to layered graphs and checks which nodes, labels
 * and margins they touch. A fixture holds one graph with one layer. Each test sets properties and
 * sizes, calls a processor on the graph and reads the results from the same store. Nodes that must
 * stay unchanged often carry the same constraint as those to be sized, or a distinct old margin,
 * so that a wrong selection shows. The last test covers how a layered graph takes its direction,
 * origin and padding from an input node.
 */
#include <gtest/gtest.h>

#include <vector>

#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/nodespacing/adapters.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
namespace ip = internal_property;

struct Layered {
  LGraph graph;
  // The id is made from graph and the layer from the id, so these three members have to keep this
  // order.
  LGraphId id = graph.add_graph();
  LayerId layer = graph.add_layer(id);

  // With layered set to false the node belongs to the graph but to no layer, which is how the
  // tests check that such nodes are left out.
  LNodeId node(NodeType type = NodeType::NORMAL, bool layered = true) {
    const LNodeId n = graph.add_node(id);
    graph.node(n).node_type = type;
    if (layered) graph.set_node_layer(n, layer);
    return n;
  }
  LPortId port(LNodeId owner, PortSide side) {
    const LPortId p = graph.add_port();
    graph.set_port_node(p, owner);
    graph.port(p).side = side;
    graph.port(p).size = KVector{10, 10};
    return p;
  }
  LLabelId label(LPortId owner, double width, double height) {
    const LLabelId l = graph.add_label("l");
    graph.label(l).size = KVector{width, height};
    // The label has to be added to the port's list by hand, and the order of these calls is the
    // order in which labels are stacked.
    graph.port(owner).labels.push_back(l);
    return l;
  }
};

// All three nodes carry the same constraint, so only the node's type and its place in a layer can
// explain why just one becomes 20 wide.
TEST(LabelAndNodeSizeProcessor, SizesNormalNodesOnly) {
  Layered g;
  const LNodeId normal = g.node();
  g.graph.node(normal).properties.set(op::node_size_constraints,
                                      EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  const LNodeId dummy = g.node(NodeType::LONG_EDGE);
  g.graph.node(dummy).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  const LNodeId outside_layers = g.node(NodeType::NORMAL, false);
  g.graph.node(outside_layers).properties.set(op::node_size_constraints,
                                              EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  label_and_node_size_processor::process(g.graph, g.id);
  EXPECT_EQ(g.graph.node(normal).size.x, 20.0);
  EXPECT_EQ(g.graph.node(dummy).size.x, 0.0);
  EXPECT_EQ(g.graph.node(outside_layers).size.x, 0.0);
}

// Comment nodes leave their layers; the processor still sizes the top and
// bottom side comments of each node it sizes, right after that node, and
// no others.
TEST(LabelAndNodeSizeProcessor, SizesTheCommentsOfSizedNodes) {
  Layered g;
  const EnumSet<SizeConstraint> minimum{SizeConstraint::MINIMUM_SIZE};
  // Comments lie outside the layers and are reachable only through the side comment lists, so one
  // that gets a size must have been found through its node.
  auto comment = [&g, &minimum] {
    const LNodeId c = g.node(NodeType::NORMAL, false);
    g.graph.node(c).properties.set(op::node_size_constraints, minimum);
    return c;
  };
  const LNodeId first = g.node();
  const LNodeId top = comment();
  const LNodeId bottom = comment();
  const LNodeId second_bottom = comment();
  g.graph.node(first).properties.set(ip::top_side_comments, std::vector<LNodeId>{top});
  g.graph.node(first).properties.set(ip::bottom_side_comments, std::vector<LNodeId>{bottom, second_bottom});
  const LNodeId dummy = g.node(NodeType::LONG_EDGE);
  // Has the constraint and is listed by a node, but that node is a dummy the filter rejects, so
  // its comment must be skipped along with it.
  const LNodeId dummy_comment = comment();
  g.graph.node(dummy).properties.set(ip::top_side_comments, std::vector<LNodeId>{dummy_comment});
  const LNodeId second = g.node();
  const LNodeId unlisted = comment();

  const auto normal = [&g](LNodeId node) { return g.graph.node(node).node_type == NodeType::NORMAL; };
  // The last argument turns the comments on. Top comments come before bottom ones, and both stand
  // between their node and the next node of the layer.
  EXPECT_EQ(LGraphAdapter(g.graph, g.id, normal, true, true).nodes(),
            (std::vector<LNodeId>{first, top, bottom, second_bottom, second}));
  EXPECT_EQ(LGraphAdapter(g.graph, g.id, normal, true, false).nodes(), (std::vector<LNodeId>{first, second}));

  label_and_node_size_processor::process(g.graph, g.id);
  for (const LNodeId sized : {top, bottom, second_bottom}) EXPECT_EQ(g.graph.node(sized).size.x, 20.0) << sized.value;
  EXPECT_EQ(g.graph.node(dummy_comment).size.x, 0.0);
  EXPECT_EQ(g.graph.node(unlisted).size.x, 0.0);
}

TEST(LabelAndNodeSizeProcessor, ExternalPortDummyLabels) {
  struct Case {
    const char* name;
    EnumSet<PortLabelPlacement> placement;
    PortSide side;
    bool edge;
    std::vector<double> xs;
    std::vector<double> ys;
  };
  using P = PortLabelPlacement;
  // The labels are 10 and 12 high with a gap of 2, a block of 24 whose second label starts 12
  // below the first. Positions are relative to the port at (2, 5): centring the block's width of
  // 20 in a dummy 30 wide gives 5, less the port's 2 is 3. In the east, a port with an edge has
  // its labels below the dummy, at 40 + 1 - 5 = 36, and one without has them centred, at 8 - 5 =
  // 3.
  const std::vector<Case> cases = {
      {"outside west", {P::OUTSIDE}, PortSide::WEST, false, {0, 0}, {6, 18}},
      {"inside south", {P::INSIDE}, PortSide::SOUTH, false, {(30.0 - 20.0) / 2.0 - 2.0, (30.0 - 20.0) / 2.0 - 2.0},
       {-1 - 24.0, -1 - 24.0 + 12.0}},
      {"inside east next to port, with an edge", {P::INSIDE, P::NEXT_TO_PORT_IF_POSSIBLE}, PortSide::EAST, true,
       {-3 - 20.0, -3 - 20.0}, {40 + 1 - 5.0, 40 + 1 - 5.0 + 12.0}},
      {"inside east next to port", {P::INSIDE, P::NEXT_TO_PORT_IF_POSSIBLE}, PortSide::EAST, false,
       {-3 - 20.0, -3 - 20.0}, {(40.0 - 24.0) / 2.0 - 5.0, (40.0 - 24.0) / 2.0 - 5.0 + 12.0}},
      {"no side", {P::OUTSIDE}, PortSide::UNDEFINED, false, {0, 0}, {0, 12}},
  };
  for (const Case& c : cases) {
    Layered g;
    // The labels of external port dummies are placed only if the graph has this property. The
    // second part of the test leaves it out and expects the label to stay put.
    g.graph.graph(g.id).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
    g.graph.graph(g.id).properties.set(op::port_labels_placement, c.placement);
    const LNodeId dummy = g.node(NodeType::EXTERNAL_PORT);
    // Listed in a layer and among the layerless nodes: handled once.
    g.graph.graph(g.id).layerless_nodes.push_back(dummy);
    g.graph.node(dummy).size = KVector{30, 40};
    // For the case without a side the property stays unset. The labels are then only stacked,
    // starting at 0.
    if (c.side != PortSide::UNDEFINED) g.graph.node(dummy).properties.set(ip::external_port_side, c.side);
    g.graph.node(dummy).properties.set(op::spacing_label_port_horizontal, 3.0);
    g.graph.node(dummy).properties.set(op::spacing_label_port_vertical, 1.0);
    g.graph.node(dummy).properties.set(op::spacing_label_label, 2.0);
    // The port's own side is EAST in each case, so the differing results come from the external
    // side stored on the dummy.
    const LPortId port = g.port(dummy, PortSide::EAST);
    g.graph.port(port).position = KVector{2, 5};
    const LLabelId first = g.label(port, 20, 10);
    const LLabelId second = g.label(port, 15, 12);
    if (c.edge) {
      const LEdgeId edge = g.graph.add_edge();
      g.graph.set_edge_source(edge, port);
    }
    label_and_node_size_processor::process(g.graph, g.id);
    EXPECT_EQ(g.graph.label(first).position.x, c.xs[0]) << c.name;
    EXPECT_EQ(g.graph.label(second).position.x, c.xs[1]) << c.name;
    EXPECT_EQ(g.graph.label(first).position.y, c.ys[0]) << c.name;
    EXPECT_EQ(g.graph.label(second).position.y, c.ys[1]) << c.name;
  }

  Layered without;
  const LNodeId dummy = without.node(NodeType::EXTERNAL_PORT);
  const LLabelId untouched = without.label(without.port(dummy, PortSide::WEST), 5, 5);
  without.graph.label(untouched).position = KVector{7, 7};
  label_and_node_size_processor::process(without.graph, without.id);
  EXPECT_EQ(without.graph.label(untouched).position.x, 7.0);
}

TEST(InnermostNodeMarginCalculator, LayeredNodesOnlyAndNoEndLabels) {
  Layered g;
  const LNodeId node = g.node();
  g.graph.node(node).size = KVector{20, 20};
  // A leftover value that the calculation has to replace and not add to or keep as a minimum.
  g.graph.node(node).margin = Spacing{9, 9, 9, 9};
  const LPortId port = g.port(node, PortSide::WEST);
  g.graph.port(port).position = KVector{-10, 5};
  const LLabelId label = g.label(port, 8, 4);
  // Relative to the port, so in the node's coordinates the label starts at -10 - 8 = -18 and at 5
  // - 4 = 1. It therefore widens the left margin to 18 but not the top.
  g.graph.label(label).position = KVector{-8, -4};
  const LEdgeId edge = g.graph.add_edge();
  g.graph.set_edge_target(edge, port);
  const LLabelId head = g.graph.add_label("h");
  // Large enough to change the margins visibly if the head label were counted. This processor
  // leaves end labels out.
  g.graph.label(head).size = KVector{100, 100};
  g.graph.label(head).properties.set(op::edge_labels_placement, EdgeLabelPlacement::HEAD);
  g.graph.edge(edge).labels.push_back(head);
  const LNodeId dummy = g.node(NodeType::LONG_EDGE);
  g.graph.node(dummy).margin = Spacing{1, 1, 1, 1};
  const LNodeId layerless = g.node(NodeType::NORMAL, false);
  g.graph.node(layerless).margin = Spacing{3, 3, 3, 3};

  innermost_node_margin_calculator::process(g.graph, g.id);
  const Spacing& margin = g.graph.node(node).margin;
  EXPECT_EQ(margin.left, 18.0);
  EXPECT_EQ(margin.top, 0.0);
  EXPECT_EQ(margin.right, 0.0);
  EXPECT_EQ(margin.bottom, 0.0);
  // Dummies in a layer are included and lose their old margin of 1, while the node outside the
  // layers keeps its 3.
  EXPECT_EQ(g.graph.node(dummy).margin.top, 0.0);
  EXPECT_EQ(g.graph.node(layerless).margin.top, 3.0);
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

TEST(CreateLayeredGraph, DirectionOriginAndPaddingForInsideLabels) {
  DlkGraph input;
  const NodeId plain = input.create_node(DlkGraph::root());
  // No direction is set on either node. The aspect ratio of 0.5 leads to DOWN here, and the second
  // node, which has none, gets RIGHT.
  input.node(plain).properties.set(option_property::aspect_ratio_layered, 0.5);
  input.node(plain).properties.set(option_property::padding_layered, Spacing{1, 2, 3, 4});
  LGraph store;
  const LGraphId first = create_layered_graph(input, plain, store);
  const LayeredGraph& made = store.graph(first);
  EXPECT_EQ(made.properties.get(option_property::direction), Direction::DOWN);
  EXPECT_EQ(made.properties.get_if_set(internal_property::origin), Origin(plain));
  EXPECT_EQ(made.padding.top, 1.0);
  // The fields of Spacing run top, bottom, left, right, so the fourth value is the right padding.
  EXPECT_EQ(made.padding.right, 4.0);

  using P = NodeLabelPlacement;
  const NodeId labelled = input.create_node(std::nullopt);
  // An inside label in the top left corner pads both sides it touches: its height counts for the
  // top and its width for the left, 5 + 40 + 12 = 57.
  const LabelId top = input.create_label("t", labelled);
  input.label(top).width = 40;
  input.label(top).height = 10;
  input.label(top).properties.set(option_property::node_labels_placement, EnumSet<P>{P::INSIDE, P::V_TOP, P::H_LEFT});
  // The height of 99 would stand out in the padding if outside labels were counted, but the top
  // stays at 27.
  const LabelId outside = input.create_label("o", labelled);
  input.label(outside).height = 99;
  input.label(outside).properties.set(option_property::node_labels_placement,
                                      EnumSet<P>{P::OUTSIDE, P::V_TOP, P::H_LEFT});
  const LGraphId second = create_layered_graph(input, labelled, store);
  const LayeredGraph& with_labels = store.graph(second);
  EXPECT_EQ(with_labels.properties.get(option_property::direction), Direction::RIGHT);
  // Label padding 5 + the label's 10, then the graph's default 12.
  EXPECT_EQ(with_labels.padding.top, 5 + 10 + 12.0);
  EXPECT_EQ(with_labels.padding.left, 5 + 40 + 12.0);
  EXPECT_EQ(with_labels.padding.bottom, 12.0);
}

}  // namespace
}  // namespace velmar::lyrix
