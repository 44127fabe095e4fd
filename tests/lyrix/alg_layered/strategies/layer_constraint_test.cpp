// The layer constraint processors around phase 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;
using Layers = std::vector<std::vector<LNodeId>>;

// Stores the constraint as an explicitly set option, which differs from leaving it unset: the
// preprocessor may derive a constraint for an unset node, while a node set to NONE is left alone.
void constrain(LayeredFixture& f, LNodeId node, LayerConstraint constraint) {
  f.graph.node(node).properties.set(op::layered_layering_layer_constraint, constraint);
}

// Flattens the status to text, with "" for success. Comparing against "" therefore checks for
// success and prints the processor's message when the comparison fails.
std::string preprocess(LayeredFixture& f) {
  const LayoutStatus status = layer_constraint_preprocessor::process(f.graph, f.top);
  return status ? "" : status.error().what();
}

// Uses the same text convention as preprocess(). It works on layers, so the cases below run a
// layerer first; preprocess() comes earlier still where separate nodes have to be hidden.
std::string postprocess(LayeredFixture& f) {
  const LayoutStatus status = layer_constraint_postprocessor::process(f.graph, f.top);
  return status ? "" : status.error().what();
}

TEST(LayerConstraintPreprocessor, PartsCases) {
  {  // Nothing to hide: unchanged, no hidden node list.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(2);
    // A plain FIRST node is not hidden: it stays in the layerless list and takes part in the
    // layering. The separate kinds are the ones taken out.
    constrain(f, n[0], LayerConstraint::FIRST);
    f.connect(n[0], n[1]);
    EXPECT_EQ(preprocess(f), "");
    EXPECT_EQ(f.graph.graph(f.top).layerless_nodes, n);
    // The property must be absent altogether; an empty list would fail this check.
    EXPECT_FALSE(f.graph.graph(f.top).properties.has(ip::hidden_nodes));
  }
  {  // Edges into a FIRST_SEPARATE node: only between two port dummies.
    LayeredFixture f;
    const LNodeId separate = f.node();
    const LNodeId other = f.node();
    constrain(f, separate, LayerConstraint::FIRST_SEPARATE);
    f.connect(other, separate);
    EXPECT_EQ(preprocess(f), "Node has its layer constraint set to FIRST_SEPARATE, but has at least one incoming edge. "
                             "FIRST_SEPARATE nodes must not have incoming edges.");
    // Fresh fixtures keep each case independent of the graph on which the previous call reported
    // an error.
    LayeredFixture g;
    const LNodeId port = g.node(NodeType::EXTERNAL_PORT);
    const LNodeId source = g.node(NodeType::EXTERNAL_PORT);
    constrain(g, port, LayerConstraint::FIRST_SEPARATE);
    g.connect(source, port);
    EXPECT_EQ(preprocess(g), "");
    LayeredFixture h;
    const LNodeId last = h.node();
    constrain(h, last, LayerConstraint::LAST_SEPARATE);
    // The mirrored rule: a LAST_SEPARATE node with an ordinary target is rejected, just as an
    // ordinary source is for FIRST_SEPARATE.
    h.connect(last, h.node());
    EXPECT_EQ(preprocess(h), "Node has its layer constraint set to LAST_SEPARATE, but has at least one outgoing edge. "
                             "LAST_SEPARATE nodes must not have outgoing edges.");
  }
  {  // Neighbours: only to FIRST_SEPARATE nodes -> FIRST; to both kinds ->
     // BOTH and no constraint; also to an ordinary node -> no constraint;
     // an explicit NONE -> nothing.
    LayeredFixture f;
    const LNodeId first_separate = f.node();
    const LNodeId last_separate = f.node();
    const LNodeId only_first = f.node();
    const LNodeId both = f.node();
    const LNodeId mixed = f.node();
    const LNodeId explicit_none = f.node();
    const LNodeId ordinary = f.node();
    constrain(f, first_separate, LayerConstraint::FIRST_SEPARATE);
    constrain(f, last_separate, LayerConstraint::LAST_SEPARATE);
    constrain(f, explicit_none, LayerConstraint::NONE);
    // The edge id is kept because this edge loses its target when first_separate is hidden, and
    // the checks at the end of the case look at both of its ends.
    const LEdgeId to_only_first = f.connect(first_separate, only_first);
    f.connect(first_separate, both);
    f.connect(both, last_separate);
    f.connect(first_separate, mixed);
    f.connect(mixed, ordinary);
    f.connect(first_separate, explicit_none);
    EXPECT_EQ(preprocess(f), "");
    // The property maps are read after preprocess(), so they show what it derived from the
    // neighbours; none of these three nodes had a constraint before.
    const PropertyMap& a = f.graph.node(only_first).properties;
    EXPECT_EQ(a.get_if_set(op::layered_layering_layer_constraint), LayerConstraint::FIRST);
    EXPECT_EQ(a.get_if_set(ip::separate_layer_connections), HiddenNodeConnections::FIRST_SEPARATE);
    const PropertyMap& b = f.graph.node(both).properties;
    // No constraint means the option stays unset, not that it is set to NONE. The connection kind
    // is still recorded, here and for the mixed node.
    EXPECT_FALSE(b.has(op::layered_layering_layer_constraint));
    EXPECT_EQ(b.get_if_set(ip::separate_layer_connections), HiddenNodeConnections::BOTH);
    const PropertyMap& c = f.graph.node(mixed).properties;
    EXPECT_FALSE(c.has(op::layered_layering_layer_constraint));
    EXPECT_EQ(c.get_if_set(ip::separate_layer_connections), HiddenNodeConnections::FIRST_SEPARATE);
    EXPECT_FALSE(f.graph.node(explicit_none).properties.has(ip::separate_layer_connections));
    EXPECT_EQ(f.graph.graph(f.top).properties.get_if_set(ip::hidden_nodes),
              (std::vector<LNodeId>{first_separate, last_separate}));
    // Hidden nodes leave the layerless list, so the layerer does not place them; the remaining
    // nodes keep their relative order.
    EXPECT_EQ(f.graph.graph(f.top).layerless_nodes,
              (std::vector<LNodeId>{only_first, both, mixed, explicit_none, ordinary}));
    // The hidden node keeps its end; the far end is remembered.
    EXPECT_FALSE(f.graph.edge(to_only_first).target.has_value());
    EXPECT_TRUE(f.graph.edge(to_only_first).source.has_value());
    // With the target cleared, this property is what lets the edge be joined again after layering.
    EXPECT_TRUE(f.graph.edge(to_only_first).properties.has(ip::original_opposite_port));
  }
  {  // Hidden nodes met out of id order, in a graph listed against it: the
     // others keep their order.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(5);
    constrain(f, n[4], LayerConstraint::FIRST_SEPARATE);
    constrain(f, n[0], LayerConstraint::LAST_SEPARATE);
    f.connect(n[4], n[2]);
    f.connect(n[1], n[0]);
    // A reference, not a copy: reversing it changes the graph's own list, and the last check of
    // this case reads the same list after preprocessing.
    std::vector<LNodeId>& listed = f.graph.graph(f.top).layerless_nodes;
    listed.assign(n.rbegin(), n.rend());
    EXPECT_EQ(preprocess(f), "");
    // The hidden list follows the order in which nodes are met. The reversed list starts with n[4]
    // and ends with n[0], so n[4] comes first despite its larger id.
    EXPECT_EQ(f.graph.graph(f.top).properties.get_if_set(ip::hidden_nodes), (std::vector<LNodeId>{n[4], n[0]}));
    EXPECT_EQ(listed, (std::vector<LNodeId>{n[3], n[2], n[1]}));
  }
}

TEST(LayerConstraintPostprocessor, PartsCases) {
  {  // The order of the layers: FIRST_SEPARATE, the label dummies before
     // FIRST, the layering's layers, those after LAST, LAST_SEPARATE.
    LayeredFixture f;
    const LNodeId first_separate = f.node();
    const LNodeId first = f.node();
    const LNodeId label_in = f.node(NodeType::LABEL);
    const LNodeId middle = f.node();
    const LNodeId last = f.node();
    const LNodeId label_out = f.node(NodeType::LABEL);
    const LNodeId last_separate = f.node();
    constrain(f, first_separate, LayerConstraint::FIRST_SEPARATE);
    constrain(f, first, LayerConstraint::FIRST);
    constrain(f, last, LayerConstraint::LAST);
    constrain(f, last_separate, LayerConstraint::LAST_SEPARATE);
    const LEdgeId from_separate = f.connect(first_separate, middle);
    // A label dummy may feed a FIRST node. An ordinary source would make the postprocessor fail,
    // as the last case of this test shows.
    f.connect(label_in, first);
    f.connect(first, middle);
    f.connect(middle, last);
    f.connect(last, label_out);
    const LEdgeId to_separate = f.connect(middle, last_separate);
    // The three steps depend on each other, so ASSERT stops the test at the first failure instead
    // of checking layers built from a bad state.
    ASSERT_EQ(preprocess(f), "");
    ASSERT_TRUE(select_layerer(LayeringStrategy::LONGEST_PATH_SOURCE, f.graph, f.top).has_value());
    ASSERT_EQ(postprocess(f), "");
    EXPECT_EQ(testing::layer_lists(f.graph, f.top),
              (Layers{{first_separate}, {label_in}, {first}, {middle}, {last}, {label_out}, {last_separate}}));
    // Hiding cut the far ends of these edges; the postprocessor has to attach them to middle
    // again.
    EXPECT_EQ(f.graph.edge_target_node(from_separate), middle);
    EXPECT_EQ(f.graph.edge_source_node(to_separate), middle);
    // Restoring the nodes does not remove the property, so its presence after this step does not
    // mean that nodes are still hidden.
    EXPECT_TRUE(f.graph.graph(f.top).properties.has(ip::hidden_nodes));
  }
  {  // Hidden nodes and no layers: one layer per kind; no empty layer.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    constrain(f, a, LayerConstraint::FIRST_SEPARATE);
    constrain(f, b, LayerConstraint::LAST_SEPARATE);
    ASSERT_EQ(preprocess(f), "");
    // Both nodes are hidden by now, so the layerer gets an empty list and makes no layers. The two
    // expected layers come from the postprocessor alone.
    ASSERT_TRUE(select_layerer(LayeringStrategy::LONGEST_PATH, f.graph, f.top).has_value());
    ASSERT_EQ(postprocess(f), "");
    EXPECT_EQ(testing::layer_lists(f.graph, f.top), (Layers{{a}, {b}}));
  }
  {  // A FIRST node in the last layer moves to the end of the first.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    // n[2] has no edges, so LONGEST_PATH puts it into the last layer beside n[1], giving {n[0]},
    // {n[1], n[2]}. The postprocessor then appends it behind n[0].
    constrain(f, n[2], LayerConstraint::FIRST);
    f.connect(n[0], n[1]);
    ASSERT_TRUE(select_layerer(LayeringStrategy::LONGEST_PATH, f.graph, f.top).has_value());
    ASSERT_EQ(postprocess(f), "");
    EXPECT_EQ(testing::layer_lists(f.graph, f.top), (Layers{{n[0], n[2]}, {n[1]}}));
  }
  for (const LayerConstraint constraint : {LayerConstraint::FIRST, LayerConstraint::LAST}) {
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(2);
    // Picks the end of the edge that breaks the rule: for FIRST it is n[1], which has an incoming
    // edge, and for LAST it is n[0], which has an outgoing one.
    constrain(f, n[constraint == LayerConstraint::FIRST ? 1 : 0], constraint);
    f.connect(n[0], n[1]);
    // The layerer accepts the conflicting constraint; the error comes from the postprocessor.
    ASSERT_TRUE(select_layerer(LayeringStrategy::LONGEST_PATH, f.graph, f.top).has_value());
    EXPECT_EQ(postprocess(f), constraint == LayerConstraint::FIRST
                                  ? "Node has its layer constraint set to FIRST, but has at least one incoming edge that "
                                    "does not come from a FIRST_SEPARATE node."
                                  : "Node has its layer constraint set to LAST, but has at least one outgoing edge that "
                                    "does not go to a LAST_SEPARATE node.");
  }
}

}  // namespace
}  // namespace velmar::lyrix
