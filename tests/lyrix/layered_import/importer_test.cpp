/*
 * Reads small DLK JSON graphs, imports one node into an LGraph store and checks flags, errors,
 * model orders, port sides, spacings and nesting. Imported runs the import in its constructor and
 * keeps input, context and store together, because a check finds an input element by its JSON id
 * and then follows the context, or an edge's origin, to its counterpart in the store. The import
 * also writes to the input graph, so some results are read back from there. Other tests build a
 * store by hand to try resizing and port helpers, and the transfer tests carry an import straight
 * back into the input with no layout phase between.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"
#include "velmar/lyrix/layered_import/lgraph_util.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
namespace ip = internal_property;

// Compared with the importer's message character by character, so the spelling here has to stay
// exactly as the importer reports it. Two rows of ErrorsOfTheImport expect it: an end node marked
// noLayout, and an end node inside a child that another algorithm lays out.
const char* const kMissingEnd =
    "The source or the target of an edge could not be found. This usually happens when an edge connects a node "
    "laid out by DLK Layered to a node in another level of hierarchy laid out by either another instance of DLK "
    "Layered or another layout algorithm alltogether. The former can be solved by setting the hierarchyHandling "
    "option to INCLUDE_CHILDREN.";

// An input graph read from DLK JSON, and one layered import of a node.
struct Imported {
  // The context holds a pointer to this member, so a copied or moved Imported would still point at
  // the graph of the object it came from. The tests therefore build it in place and pass it on by
  // reference or not at all.
  DlkGraph input;
  LGraph store;
  LayeredImportContext context;
  // Set only when the import succeeds; otherwise `error` holds the message. Tests assert on it
  // before they dereference it, since the store has no top graph to look at after a failed import.
  std::optional<LGraphId> top;
  std::string error;

  Imported(std::string_view json, std::string_view node_id) : input(read(json)) {
    context.input = &input;
    const NodeId node = find(node_id);
    auto result = import_layered_graph(context, node, store);
    if (result) {
      top = *result;
    } else {
      error = result.error().what();
    }
  }

  // Static because the initialiser of `input` calls it, before the other members exist. The
  // service supplies the option data that import_json_graph is given along with the parsed text.
  static DlkGraph read(std::string_view json) {
    const LayoutService service = build_layout_service();
    auto parsed = common::parse_json_value(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    auto graph = import_json_graph(service, *parsed);
    EXPECT_TRUE(graph.has_value()) << (graph.has_value() ? "" : graph.error());
    return std::move(*graph);
  }

  // A linear scan over the identifiers, which is enough for graphs of a few nodes. An unknown id
  // marks the test as failed and yields index 0, so the caller goes on with some node and the
  // message "no node" is the one to look at first.
  NodeId find(std::string_view id) const {
    for (std::uint32_t i = 0; i < input.node_count(); ++i) {
      if (input.node(NodeId(i)).identifier == id) return NodeId(i);
    }
    ADD_FAILURE() << "no node " << id;
    return NodeId(0);
  }
  PortId find_port(std::string_view id) const {
    for (std::uint32_t i = 0; i < input.port_count(); ++i) {
      if (input.port(PortId(i)).identifier == id) return PortId(i);
    }
    ADD_FAILURE() << "no port " << id;
    return PortId(0);
  }
  EnumSet<GraphProperties> flags(LGraphId graph) {
    return store.graph(graph).properties.get_or_insert(ip::graph_properties);
  }
};

std::string flag_text(EnumSet<GraphProperties> flags) { return option_set_text(flags); }

TEST(LayeredImport, GraphPropertiesOfTheImport) {
  struct Case {
    const char* json;
    const char* flags;
  };
  // Each row isolates what raises a flag. One port feeding two edges already gives HYPEREDGES, and
  // a hypernode gives it without any edge. NORTH_SOUTH_PORTS depends on the direction: a NORTH
  // port raises it when the layout runs RIGHT, an EAST port when it runs DOWN. FIXED_ORDER and
  // FIXED_SIDE both add NON_FREE_PORTS. A label placed at HEAD gives END_LABELS, while the one
  // without a placement gives CENTER_LABELS. The expected text also fixes the order in which the
  // flags are printed.
  const Case cases[] = {
      {R"({"id":"r","children":[{"id":"n","children":[{"id":"a"},{"id":"b"}],"ports":[{"id":"p"}]}],
          "edges":[{"id":"e1","sources":["p"],"targets":["a"]},{"id":"e2","sources":["p"],"targets":["b"]}]})",
       "[EXTERNAL_PORTS, HYPEREDGES]"},
      {R"({"id":"r","children":[{"id":"n","children":[{"id":"a","ports":[{"id":"p"},{"id":"q"}]}]}],
          "edges":[{"id":"e","sources":["p"],"targets":["q"]}]})",
       "[SELF_LOOPS]"},
      {R"({"id":"r","children":[{"id":"n","layoutOptions":{"rer.areruvu.dur.direction":"RIGHT"},"children":[{"id":"a",
          "layoutOptions":{"portConstraints":"FIXED_ORDER"},"ports":[{"id":"p","layoutOptions":{"rer.areruvu.dur.port.side":"NORTH"}}]}]}]})",
       "[NON_FREE_PORTS, NORTH_SOUTH_PORTS]"},
      {R"({"id":"r","children":[{"id":"n","layoutOptions":{"rer.areruvu.dur.direction":"DOWN"},"children":[{"id":"a",
          "ports":[{"id":"p","layoutOptions":{"rer.areruvu.dur.port.side":"EAST"}}]}]}]})",
       "[NORTH_SOUTH_PORTS]"},
      {R"({"id":"r","children":[{"id":"n","layoutOptions":{"rer.areruvu.dur.direction":"DOWN"},"children":[{"id":"a",
          "layoutOptions":{"portConstraints":"FIXED_SIDE"},"ports":[{"id":"p","layoutOptions":{"rer.areruvu.dur.port.side":"EAST"}}]}]}]})",
       "[NON_FREE_PORTS, NORTH_SOUTH_PORTS]"},
      {R"({"id":"r","children":[{"id":"n","children":[{"id":"a","layoutOptions":{"hypernode":true}},
          {"id":"c","layoutOptions":{"commentBox":true}}]}]})",
       "[COMMENTS, HYPEREDGES, HYPERNODES]"},
      {R"({"id":"r","children":[{"id":"n","children":[{"id":"a","ports":[{"id":"p"}]},{"id":"b"},{"id":"c"}]}],
          "edges":[{"id":"e1","sources":["p"],"targets":["b"]},{"id":"e2","sources":["p"],"targets":["c"],
          "labels":[{"text":"head","layoutOptions":{"edgeLabels.placement":"HEAD"}},{"text":"mid"},{"text":""}]}]})",
       "[HYPEREDGES, CENTER_LABELS, END_LABELS]"},
      {R"({"id":"r","children":[{"id":"n","layoutOptions":{"partitioning.activate":true},"children":[{"id":"a"}]}]})",
       "[PARTITIONS]"},
  };
  for (const Case& row : cases) {
    Imported imported(row.json, "n");
    // The assertion has to come before the next line, which dereferences `top`. The JSON is
    // printed with the error because the rows have no names.
    ASSERT_TRUE(imported.top) << imported.error << "\n" << row.json;
    EXPECT_EQ(flag_text(imported.flags(*imported.top)), row.flags) << row.json;
  }
  // The hypernode ends with FREE port constraints.
  Imported hyper(cases[5].json, "n");
  const LNodeId a = *hyper.context.node_of(hyper.find("a"));
  EXPECT_EQ(hyper.store.node(a).properties.get(op::port_constraints), PortConstraints::FREE);
}

TEST(LayeredImport, ErrorsOfTheImport) {
  struct Case {
    const char* json;
    const char* node;
    std::string error;
  };
  // The rows cover a root port with an edge to a child, an end node excluded by noLayout, an edge
  // with two sources, and a source `g` whose parent `f` uses the force algorithm. In the last row
  // INCLUDE_CHILDREN on the root does not help, as `f` is not laid out by the layered algorithm
  // and `g` gets no counterpart in the store.
  const Case cases[] = {
      {R"({"id":"r","ports":[{"id":"p"}],"children":[{"id":"a"}],"edges":[{"id":"e","sources":["p"],"targets":["a"]}]})",
       "r",
       "NullPointerException: external ports on the top-level graph are not supported by DLK Layered "
       "(dlkgraph.getParent() is null in transformExternalPort)"},
      {R"({"id":"r","children":[{"id":"n","children":[{"id":"a","layoutOptions":{"noLayout":true}},{"id":"b"}]}],
          "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})",
       "n", kMissingEnd},
      {R"({"id":"r","children":[{"id":"n","children":[{"id":"a"},{"id":"b"},{"id":"c"}]}],
          "edges":[{"id":"e","sources":["a","b"],"targets":["c"]}]})",
       "n", "Hyperedges are not supported."},
      {R"({"id":"r","layoutOptions":{"hierarchyHandling":"INCLUDE_CHILDREN"},"children":[
          {"id":"f","layoutOptions":{"algorithm":"rer.areruvu.dur.force"},"children":[{"id":"g"}]},{"id":"s"}],
          "edges":[{"id":"e","sources":["g"],"targets":["s"]}]})",
       "r", kMissingEnd},
  };
  for (const Case& row : cases) {
    Imported imported(row.json, row.node);
    // Both checks are needed: the import must give no graph, and the text must match in full, so
    // that a row cannot pass by failing for another reason.
    EXPECT_FALSE(imported.top) << row.json;
    EXPECT_EQ(imported.error, row.error) << row.json;
  }
  // A root whose ports see no inner edge imports normally.
  Imported quiet(R"({"id":"r","ports":[{"id":"p"}],"children":[{"id":"a"}]})", "r");
  EXPECT_TRUE(quiet.top) << quiet.error;

  // Without sources or targets an edge at a port counts for nothing in the
  // net flow; the validity check still refuses it.
  DlkGraph graph;
  // Built by hand rather than from JSON, so that one edge can be left without a target. Node `n`
  // owns the port, and `a` is its child, which makes `whole` an edge running from the port
  // inwards.
  const NodeId n = graph.create_node(DlkGraph::root());
  const NodeId a = graph.create_node(n);
  const PortId port = graph.create_port(n);
  const EdgeId half = graph.create_edge(n);
  graph.add_edge_source(half, port);
  const EdgeId whole = graph.create_edge(n);
  graph.add_edge_source(whole, port);
  graph.add_edge_target(whole, a);
  // The edge `whole` leaves the port for a child and counts -1; `half` has no target and adds 0,
  // so the sum is -1. With `half` counted as well the result would differ from -1.
  EXPECT_EQ(external_port_net_flow(graph, port), -1);
  LGraph store;
  LayeredImportContext context;
  context.input = &graph;
  auto result = import_layered_graph(context, n, store);
  ASSERT_FALSE(result.has_value());
  EXPECT_STREQ(result.error().what(), "Edges must have a target.");
}

TEST(LayeredImport, ModelOrderSidesAndSpacing) {
  Imported imported(R"({"id":"r","children":[{"id":"n","layoutOptions":{"rer.areruvu.dur.direction":"RIGHT",
        "layered.considerModelOrder.strategy":"NODES_AND_EDGES","layered.spacing.baseValue":40,
        "spacing.edgeEdge":7},
      "ports":[{"id":"out","x":0,"y":0},{"id":"in","x":3,"y":4}],
      "children":[{"id":"a"},{"id":"skip","layoutOptions":{"noLayout":true}},
        {"id":"plain","layoutOptions":{"layered.considerModelOrder.noModelOrder":true}},{"id":"b"}]}],
    "edges":[{"id":"e1","sources":["out"],"targets":["a"]},{"id":"e2","sources":["b"],"targets":["in"]},
      {"id":"e3","sources":["a"],"targets":["b"]}]})", "n");
  ASSERT_TRUE(imported.top) << imported.error;
  // Reads the number from the input node, where the import stores it. A result of -1 means that
  // the property is not set, which keeps it apart from the first real number, 0.
  auto order = [&](const char* id) {
    return imported.input.node(imported.find(id)).properties.get_if_set(ip::model_order).value_or(-1);
  };
  // Only `a` and `b` are numbered. The node without layout and the one with noModelOrder are
  // passed over without using up a number, so `b` gets 1 and not 3.
  // NestedGraphsAndCoordinateOrigins expects the opposite for a noLayout node when children are
  // included.
  EXPECT_EQ(order("a"), 0);
  EXPECT_EQ(order("skip"), -1);
  EXPECT_EQ(order("plain"), -1);
  EXPECT_EQ(order("b"), 1);
  const PropertyMap& options = imported.store.graph(*imported.top).properties;
  // The maximum is one past the highest node number: `b` has 1, so 2 is stored.
  EXPECT_EQ(options.get_if_set(ip::model_order_maximum), 2);
  // Net flow: an edge out to a child gives WEST, one in from a child EAST;
  // the sides and border offsets stay on the input ports.
  const DlkPort& out = imported.input.port(imported.find_port("out"));
  const DlkPort& in = imported.input.port(imported.find_port("in"));
  EXPECT_EQ(out.properties.get(op::port_side), PortSide::WEST);
  EXPECT_EQ(in.properties.get(op::port_side), PortSide::EAST);
  EXPECT_EQ(out.properties.get_if_set(op::port_border_offset_layered), 0.0);
  EXPECT_TRUE(in.properties.has(op::port_border_offset_layered));
  // The ports received sides, yet the constraints of the node itself still read UNDEFINED: the
  // import leaves that option of the input node as it was.
  EXPECT_EQ(imported.input.node(imported.find("n")).properties.get(op::port_constraints), PortConstraints::UNDEFINED);
  // Base value 40 with an explicit edge spacing of 7.
  EXPECT_EQ(options.get_if_set(op::spacing_edge_edge), 7.0);
  // Unset spacings are scaled from the base value: 40 gives 20 between layers (half), 2 for the
  // port label (a twentieth) and 40 between nodes (the base itself). The explicit 7 above wins
  // over the scaled value.
  EXPECT_EQ(options.get_if_set(op::layered_spacing_edge_edge_between_layers), 20.0);
  EXPECT_EQ(options.get_if_set(op::spacing_label_port_horizontal), 2.0);
  EXPECT_EQ(options.get_if_set(op::spacing_node_node_layered), 40.0);
  // External port dummies come first, then the children in order.
  const auto& nodes = imported.store.graph(*imported.top).layerless_nodes;
  // Two port dummies plus `a`, `plain` and `b` make 5; `skip` has no layout and gets no node. The
  // assertion guards the indexing below.
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(imported.store.node(nodes[0]).node_type, NodeType::EXTERNAL_PORT);
  EXPECT_EQ(imported.store.node(nodes[0]).properties.get(ip::external_port_side), PortSide::WEST);
  EXPECT_EQ(imported.store.node(nodes[1]).properties.get(ip::external_port_side), PortSide::EAST);
  EXPECT_TRUE(imported.store.edge_count() == 3u);
  // Base value 20.00005 changes nothing.
  PropertyMap untouched;
  apply_spacing_base_value(untouched, 20.00005);
  EXPECT_TRUE(untouched.empty());
}

TEST(LayeredImport, NestedGraphsAndCoordinateOrigins) {
  // All three edges are declared at the root, above `n`, yet they belong to the import because
  // their ends lie inside `n`. Node `c` asks for LEFT while `n` asks for DOWN, which lets the test
  // tell whose direction the nested graph takes.
  Imported imported(R"({"id":"r","children":[{"id":"n","layoutOptions":{"hierarchyHandling":"INCLUDE_CHILDREN",
        "rer.areruvu.dur.direction":"DOWN","layered.considerModelOrder.strategy":"NODES_AND_EDGES"},"children":[
      {"id":"c","layoutOptions":{"algorithm":"layered","hierarchyHandling":"INCLUDE_CHILDREN","rer.areruvu.dur.direction":"LEFT"},"children":[{"id":"g"},{"id":"h"}]},
      {"id":"off","layoutOptions":{"noLayout":true},"children":[{"id":"hidden"}]},
      {"id":"d"}]}],
    "edges":[{"id":"cross","sources":["g"],"targets":["d"]},{"id":"down","sources":["c"],"targets":["h"]},
      {"id":"inner","sources":["g"],"targets":["h"]}]})", "n");
  ASSERT_TRUE(imported.top) << imported.error;
  LGraph& store = imported.store;
  const LNodeId c = *imported.context.node_of(imported.find("c"));
  ASSERT_TRUE(store.node(c).nested_graph);
  const LGraphId nested = *store.node(c).nested_graph;
  EXPECT_EQ(store.graph(nested).parent_node, c);
  // The nested graph follows the direction of `n`, the node being imported, and not the LEFT that
  // `c` sets for itself.
  EXPECT_EQ(store.graph(nested).properties.get(op::direction), Direction::DOWN);
  EXPECT_EQ(store.graph(nested).layerless_nodes.size(), 2u);
  // A node without layout is left out together with its whole subtree, so `hidden` has no
  // counterpart either although it carries no option of its own.
  EXPECT_FALSE(imported.context.node_of(imported.find("off")));
  EXPECT_FALSE(imported.context.node_of(imported.find("hidden")));
  // One counter over all levels, breadth first; the node without layout
  // uses up a number.
  auto order = [&](const char* id) {
    return imported.input.node(imported.find(id)).properties.get_if_set(ip::model_order).value_or(-1);
  };
  EXPECT_EQ(order("c"), 0);
  EXPECT_EQ(order("off"), 1);
  EXPECT_EQ(order("d"), 2);
  // g's parent c does not ask for model order; edges share N's counter.
  EXPECT_EQ(order("g"), -1);
  // Goes from an input id to the store's edge through the edge's origin. Edges without an origin
  // are passed over; std::get throws if an origin is something other than an input edge, which
  // does not occur in this graph.
  auto edge_of = [&](const char* id) {
    for (std::uint32_t i = 0; i < store.edge_count(); ++i) {
      const auto origin = store.edge(LEdgeId(i)).origin;
      if (origin && imported.input.edge(std::get<EdgeId>(*origin)).identifier == id) return LEdgeId(i);
    }
    ADD_FAILURE() << id;
    return LEdgeId(0);
  };
  const LEdgeId cross = edge_of("cross");
  EXPECT_EQ(store.graph_of_node(store.edge_source_node(cross)), nested);
  // The edge `cross` leaves `c` for `d`, so its two ends sit in different graphs and its
  // coordinates are tied to the top graph. The edge `down` runs from `c` into its own nested graph
  // and `inner` stays within that graph; neither gets the property.
  EXPECT_EQ(store.edge(cross).properties.get_if_set(ip::coordinate_origin), *imported.top);
  const LEdgeId down = edge_of("down");
  EXPECT_FALSE(store.edge(down).properties.has(ip::coordinate_origin));
  EXPECT_EQ(store.graph_of_node(store.edge_target_node(down)), nested);
  EXPECT_FALSE(store.edge(edge_of("inner")).properties.has(ip::coordinate_origin));
  auto edge_order = [&](const char* id) {
    const auto origin = store.edge(edge_of(id)).origin;
    return imported.input.edge(std::get<EdgeId>(*origin)).properties.get_if_set(ip::model_order).value_or(-1);
  };
  // Edges are numbered in their JSON order and start again at 0, although the nodes have already
  // used 0 to 2, so nodes and edges are counted apart.
  EXPECT_EQ(edge_order("cross"), 0);
  EXPECT_EQ(edge_order("down"), 1);
  EXPECT_EQ(edge_order("inner"), 2);
}

TEST(LayeredGraphUtil, ResizeNodeAndExternalPorts) {
  LGraph store;
  const LGraphId graph = store.add_graph();
  const LNodeId node = store.add_node(graph);
  store.node(node).size = {10, 10};
  const LPortId north = store.add_port();
  store.set_port_node(north, node);
  store.port(north).side = PortSide::NORTH;
  store.port(north).position = {5, 0};
  const LPortId east = store.add_port();
  store.set_port_node(east, node);
  store.port(east).side = PortSide::EAST;
  store.port(east).position = {10, 5};
  const LLabelId corner = store.add_label("x");
  store.node(node).labels.push_back(corner);
  store.label(corner).position = {1, 1};
  // The width doubles from 10 to 20 and the height stays. The NORTH port keeps its relative place,
  // 5 * 2 = 10, while the EAST port moves with its border from 10 to 20 and keeps y = 5. The label
  // near the top left corner stays at 1; scaling it would have given 2.
  store.resize_node(node, 20, 10, true, true);
  EXPECT_EQ(store.port(north).position.x, 10.0);
  EXPECT_EQ(store.port(east).position.x, 20.0);
  EXPECT_EQ(store.port(east).position.y, 5.0);
  EXPECT_EQ(store.label(corner).position.x, 1.0);
  EXPECT_TRUE(store.node(node).properties.get_or_insert(op::node_size_constraints).empty());

  // An old size of 0 gives ratio 1 and moves no label.
  const LNodeId flat = store.add_node(graph);
  const LLabelId label = store.add_label("y");
  store.node(flat).labels.push_back(label);
  store.label(label).position = {3, 3};
  store.resize_node(flat, 10, 10, true, true);
  EXPECT_EQ(store.label(label).position.x, 3.0);
  EXPECT_EQ(store.label(label).position.y, 3.0);

  // A negative node size cannot take an end point.
  const LNodeId negative = store.add_node(graph);
  store.node(negative).size = {-1, 5};
  EXPECT_THROW(lgraph_util::create_port(store, negative, KVector{0, 0}, PortType::INPUT, graph), LayoutError);

  // FIXED_RATIO without a node size stores 0.
  PropertyMap holder;
  const LNodeId dummy = lgraph_util::create_external_port_dummy(store, holder, PortConstraints::FIXED_RATIO,
                                                                PortSide::NORTH, 0, std::nullopt, KVector{4, 0},
                                                                KVector{2, 2}, Direction::RIGHT, graph);
  EXPECT_EQ(store.node(dummy).properties.get_if_set(ip::port_ratio_or_position), 0.0);
  PropertyMap free_holder;
  const LNodeId free_dummy = lgraph_util::create_external_port_dummy(store, free_holder, PortConstraints::FREE,
                                                                     PortSide::UNDEFINED, -1, std::nullopt,
                                                                     std::nullopt, KVector{2, 2}, Direction::RIGHT, graph);
  // With FREE constraints and no side given, the side comes from the net flow: -1 in direction
  // RIGHT means WEST. The choice is also written to the property holder, and the dummy's own port
  // faces the opposite side, EAST, towards the inside of the graph.
  EXPECT_EQ(store.node(free_dummy).properties.get(ip::external_port_side), PortSide::WEST);
  EXPECT_EQ(free_holder.get(op::port_side), PortSide::WEST);
  EXPECT_EQ(store.port(store.node(free_dummy).ports[0]).side, PortSide::EAST);
}

TEST(HierarchicalNodeResizer, GrowsToTheMinimumAndHandsTheSizeToTheParent) {
  LGraph store;
  const LGraphId top = store.add_graph();
  const LNodeId parent = store.add_node(top);
  store.graph(top).layerless_nodes.push_back(parent);
  const LGraphId nested = store.add_graph();
  store.graph(nested).parent_node = parent;
  // The link is set in both directions, since the resizer starts from the nested graph and has to
  // reach the parent node to hand over the size.
  store.node(parent).nested_graph = nested;
  LayeredGraph& graph = store.graph(nested);
  graph.size = {6, 1};
  graph.padding = {2, 2, 2, 2};
  graph.properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  graph.properties.set(op::content_alignment,
                       EnumSet<ContentAlignment>{ContentAlignment::H_CENTER, ContentAlignment::V_BOTTOM});
  const LayerId layer = store.add_layer(nested);
  const LNodeId inner = store.add_node(nested);
  // Cleared before the node enters the layer, so that it belongs to the graph through its layer
  // only. The resizer undoes this: afterwards the node is in the layerless list and has no layer.
  store.node(inner).graph = std::nullopt;
  store.set_node_layer(inner, layer);
  hierarchical_node_resizer::process(store, nested);
  // Outer 10 by 5 grows to the default minimum 20 by 20.
  EXPECT_EQ(store.graph(nested).offset.x, 5.0);
  EXPECT_EQ(store.graph(nested).offset.y, 15.0);
  EXPECT_EQ(store.graph(nested).size.x, 16.0);
  EXPECT_EQ(store.graph(nested).size.y, 16.0);
  EXPECT_TRUE(store.graph(nested).layers.empty());
  EXPECT_EQ(store.graph(nested).layerless_nodes, std::vector<LNodeId>{inner});
  EXPECT_FALSE(store.node(inner).layer);
  EXPECT_EQ(store.node(parent).size.x, 20.0);
  EXPECT_EQ(store.node(parent).size.y, 20.0);
}

TEST(LayeredTransfer, ImportThenTransferMovesChildrenByOffsetAndPadding) {
  // The raw string uses the delimiter `j` because the junction points "(1,1)" contain a closing
  // parenthesis followed by a quote, which would end a plain raw string.
  Imported imported(R"j({"id":"r","children":[{"id":"n","layoutOptions":{"rer.areruvu.dur.direction":"RIGHT",
        "rer.areruvu.dur.padding":"[top=7,left=3,bottom=1,right=2]"},
      "children":[{"id":"a","x":10,"y":20,"width":30,"height":40,
          "ports":[{"id":"pa","x":30,"y":10,"width":4,"height":4}]},
        {"id":"b","x":100,"y":5,"width":20,"height":20,"ports":[{"id":"pb","x":-4,"y":8,"width":4,"height":4}]}]}],
    "edges":[{"id":"e","sources":["pa"],"targets":["pb"],"layoutOptions":{"junctionPoints":"(1,1)"},
      "sections":[{"id":"s","startPoint":{"x":0,"y":0},"endPoint":{"x":1,"y":1},"bendPoints":[{"x":5,"y":5}]},
        {"id":"t","startPoint":{"x":0,"y":0},"endPoint":{"x":1,"y":1}}]}]})j", "n");
  ASSERT_TRUE(imported.top) << imported.error;
  LGraph& store = imported.store;
  // Set by hand in place of a layout, so offset and padding are the only things that can move the
  // children.
  store.graph(*imported.top).offset = {5, 6};
  const LayoutStatus status = transfer_layered_graph(store, imported.input, *imported.top, imported.find("n"));
  ASSERT_TRUE(status.has_value());
  const DlkGraph& input = imported.input;
  const DlkNode& a = input.node(imported.find("a"));
  const DlkNode& b = input.node(imported.find("b"));
  // The offset (5, 6) and the padding (left 3, top 7) add up: `a` goes from (10, 20) to (18, 33).
  // Port positions are relative to their node and stay as they were.
  EXPECT_EQ(a.x, 10.0 + 5 + 3);
  EXPECT_EQ(a.y, 20.0 + 6 + 7);
  EXPECT_EQ(b.x, 100.0 + 5 + 3);
  EXPECT_EQ(a.width, 30.0);
  const DlkPort& pa = input.port(imported.find_port("pa"));
  EXPECT_EQ(pa.x, 30.0);
  EXPECT_EQ(pa.y, 10.0);
  const DlkEdge& edge = input.edge(EdgeId(0));
  ASSERT_EQ(edge.sections.size(), 2u);
  const DlkEdgeSection& section = input.section(edge.sections[0]);
  // From port anchor to port anchor, moved by the offset and padding.
  EXPECT_EQ(section.start_point.x, a.x + 30 + 2);
  EXPECT_EQ(section.start_point.y, a.y + 10 + 2);
  EXPECT_EQ(section.end_point.x, b.x - 4 + 2);
  EXPECT_EQ(section.end_point.y, b.y + 8 + 2);
  // The first section is reused: it keeps its identifier "s" but loses the old bend point, and the
  // old junction points go too. The second section stays in the list, so the count above is still
  // 2.
  EXPECT_TRUE(section.bend_points.empty());
  EXPECT_EQ(section.identifier, "s");
  EXPECT_FALSE(edge.properties.has(op::junction_points));
  EXPECT_TRUE(section.incoming_shape && std::get<PortId>(*section.incoming_shape) == imported.find_port("pa"));
}

// Has the signature pthread_create asks for. Results travel through the vector behind `argument`;
// an import that fails leaves it empty, and a failed transfer leaves out the third number, so the
// comparison after the join fails in both cases.
void* long_chain(void* argument) {
  auto* sizes = static_cast<std::vector<std::size_t>*>(argument);
  DlkGraph input;
  const NodeId n = input.create_node(DlkGraph::root());
  NodeId previous = input.create_node(n);
  for (int i = 1; i < 100000; ++i) {
    const NodeId next = input.create_node(n);
    const EdgeId edge = input.create_edge(n);
    input.add_edge_source(edge, previous);
    input.add_edge_target(edge, next);
    previous = next;
  }
  LGraph store;
  LayeredImportContext context;
  context.input = &input;
  auto top = import_layered_graph(context, n, store);
  if (!top) return nullptr;
  sizes->push_back(store.graph(*top).layerless_nodes.size());
  sizes->push_back(store.edge_count());
  if (transfer_layered_graph(store, input, *top, n).has_value()) sizes->push_back(input.section_count());
  return nullptr;
}

TEST(LayeredImport, LongChainRunsOnASmallThread) {
  std::vector<std::size_t> sizes;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // With 2 MiB for 100000 nodes, a recursion along the chain would have about 20 bytes per call
  // and overflow the stack, so this passes only if import and transfer do not recurse node by
  // node. A pthread is used because std::thread has no way to set the stack size.
  pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &long_chain, &sizes), 0);
  // The thread writes to the local `sizes`, so it must have ended before the vector is compared or
  // goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // A chain of 100000 nodes has 99999 edges, and the transfer gives each edge one section.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100000, 99999, 99999}));
}

}  // namespace
}  // namespace velmar::lyrix
