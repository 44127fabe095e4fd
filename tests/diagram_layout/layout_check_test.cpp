#include <gtest/gtest.h>

#include <string>

#include "layout_check.hpp"

namespace velmar::lyrix::layout_check {
namespace {

// The quick sweep of the whole-layout check: every placer with every
// router in both directions on small generated graphs, and the malformed
// graphs refused with the bridge's text.
TEST(LayoutCheck, QuickSweepPasses) {
  bool first = true;
  for (const SweepCase& row : sweep_cases(true, false)) {
    // Repeats on threads once; the layouts themselves are the same work.
    const std::string line = check_case(row, first ? 3 : 1, first ? 8 : 1);
    first = false;
    EXPECT_EQ(line.rfind("FAIL", 0), std::string::npos) << row.name << ": " << line;
  }
}

TEST(LayoutCheck, FailuresAreReportedByTheirCheck) {
  // A node placed outside its parent's padding fails the padding check;
  // an edge that ends away from its target fails the end check.
  LaidOutElements elements;
  const JsonValue outside = parsed(
      R"({"id":"r","width":100,"height":100,"children":[{"id":"a","x":5,"y":20,"width":10,"height":10}]})");
  const auto padding = collect_elements(outside, elements);
  ASSERT_TRUE(padding.has_value());
  EXPECT_EQ(padding->rfind("padding: node a", 0), 0u) << *padding;

  LaidOutElements two;
  const JsonValue laid = parsed(R"({"id":"r","width":200,"height":100,"children":[
      {"id":"a","x":20,"y":20,"width":10,"height":10},{"id":"b","x":100,"y":20,"width":10,"height":10}],
      "edges":[{"id":"e","sources":["a"],"targets":["b"],"sections":[{"id":"s",
        "startPoint":{"x":30,"y":25},"bendPoints":[{"x":60,"y":40}],"endPoint":{"x":100,"y":40}}]}]})");
  ASSERT_FALSE(collect_elements(laid, two).has_value());
  const auto edges = check_edges(laid, laid, two);
  ASSERT_TRUE(edges.has_value());
  EXPECT_EQ(edges->rfind("orthogonal: edge e", 0), 0u) << *edges;
  EXPECT_EQ(check_graph(parsed("[1]"), 1, 1).rfind("refused: ", 0), 0u);
}

TEST(LayoutCheck, LayersMustAdvanceInTheLayoutDirection) {
  // a, b and c in three layers along x: drawn RIGHT the edges advance;
  // read as LEFT they run back, read as DOWN two of them stay in one band.
  // A port on a side across the direction may join nodes of one layer.
  const auto drawing = [](const std::string& direction, const std::string& side) {
    return parsed(R"({"id":"r","width":300,"height":120,"layoutOptions":{"direction":")" + direction + R"("},
        "children":[{"id":"a","x":20,"y":20,"width":20,"height":20},
                    {"id":"b","x":100,"y":40,"width":20,"height":20,
                     "ports":[{"id":"bp","x":0,"y":0,"width":4,"height":4,"layoutOptions":{"port.side":")" + side + R"("}}]},
                    {"id":"c","x":180,"y":20,"width":20,"height":20},
                    {"id":"d","x":100,"y":70,"width":20,"height":20}],
        "edges":[{"id":"e1","sources":["a"],"targets":["b"]},{"id":"e2","sources":["b"],"targets":["c"]},
                 {"id":"e3","sources":["a"],"targets":["c"]},{"id":"e4","sources":["bp"],"targets":["d"]}]})");
  };
  struct Case {
    const char* direction;
    const char* side;
    const char* failure;  // the start of the failure, or "" when it passes
  };
  const Case cases[] = {
      {"RIGHT", "NORTH", ""},
      {"UNDEFINED", "SOUTH", ""},
      {"RIGHT", "EAST", "direction: in r, the edge from b to d stays in one layer of RIGHT"},
      {"LEFT", "NORTH", "direction: in r, 3 edges run against LEFT and 0 along it"},
      {"DOWN", "EAST", "direction: in r, the edge from a to c stays in one layer of DOWN"},
  };
  for (const Case& row : cases) {
    const JsonValue graph = drawing(row.direction, row.side);
    LaidOutElements elements;
    ASSERT_FALSE(collect_elements(graph, elements).has_value()) << row.direction;
    const auto failure = check_layer_direction(graph, elements);
    if (std::string(row.failure).empty()) {
      EXPECT_FALSE(failure.has_value()) << row.direction << " " << row.side << ": " << failure.value_or("");
    } else {
      EXPECT_EQ(failure.value_or("(passed)"), row.failure) << row.direction << " " << row.side;
    }
  }
}

TEST(LayoutCheck, SplinesAndPolylinesKeepOutOfNodesWhateverRanAfterTheRouting) {
  // a to c past b: a curve through b's box fails, one bent round it passes,
  // also where post-compaction moved the nodes after the routing, the
  // graph was wrapped into rows or its layers unzipped.
  const auto drawing = [](const std::string& options, const std::string& routing, double bend_y) {
    const std::string y = std::to_string(bend_y);
    return parsed(R"({"id":"r","width":300,"height":200,"layoutOptions":{"edgeRouting":")" + routing + R"(")" +
                  options + R"(},
        "children":[{"id":"a","x":20,"y":40,"width":20,"height":20},{"id":"b","x":120,"y":40,"width":20,"height":20},
                    {"id":"c","x":220,"y":40,"width":20,"height":20}],
        "edges":[{"id":"e","sources":["a"],"targets":["c"],"sections":[{"id":"s","startPoint":{"x":40,"y":50},
          "bendPoints":[{"x":100,"y":)" + y + R"(},{"x":160,"y":)" + y + R"(}],"endPoint":{"x":220,"y":50}}]}]})");
  };
  for (const std::string& options : {std::string(), std::string(R"(,"layered.compaction.postCompaction.strategy":"LEFT")"),
                                    std::string(R"(,"layered.wrapping.strategy":"MULTI_EDGE")"),
                                    std::string(R"(,"layered.layerUnzipping.strategy":"ALTERNATING")")}) {
    for (const std::string routing : {"SPLINES", "POLYLINE"}) {
      LaidOutElements through;
      const JsonValue crossing = drawing(options, routing, 50);
      ASSERT_FALSE(collect_elements(crossing, through).has_value());
      EXPECT_EQ(check_edges(crossing, crossing, through).value_or("(passed)"), "around: edge e runs through node b")
          << routing << options;
      LaidOutElements round;
      const JsonValue bent = drawing(options, routing, 150);
      ASSERT_FALSE(collect_elements(bent, round).has_value());
      EXPECT_FALSE(check_edges(bent, bent, round).has_value()) << routing << options;
    }
  }
}

TEST(LayoutCheck, EdgesOfANestedRunAreReadAsItsTopRoutes) {
  // p's child a joins c past b, and a joins a2 inside p along a slope. In
  // one run with splines both are curves: the one through b fails, the
  // slope is no fault; laid out on its own, p routes orthogonally and the
  // slope is one.
  const auto drawing = [](const std::string& handling, double bend_y) {
    const std::string y = std::to_string(bend_y);
    return parsed(R"({"id":"r","width":400,"height":300,"layoutOptions":{"edgeRouting":"SPLINES",
        "hierarchyHandling":")" + handling + R"(","json.edgeCoords":"ROOT"},
        "children":[{"id":"p","x":20,"y":20,"width":100,"height":100,
                     "children":[{"id":"a","x":20,"y":30,"width":20,"height":20},{"id":"a2","x":60,"y":60,"width":20,"height":20}]},
                    {"id":"b","x":150,"y":40,"width":20,"height":20},{"id":"c","x":250,"y":40,"width":20,"height":20}],
        "edges":[{"id":"e","sources":["a"],"targets":["c"],"sections":[{"id":"s","startPoint":{"x":60,"y":60},
          "bendPoints":[{"x":130,"y":)" + y + R"(},{"x":200,"y":)" + y + R"(}],"endPoint":{"x":250,"y":60}}]},
                 {"id":"f","sources":["a"],"targets":["a2"],"sections":[{"id":"t","startPoint":{"x":60,"y":70},
          "endPoint":{"x":80,"y":80}}]}]})");
  };
  struct Case {
    const char* handling;
    double bend_y;
    const char* failure;
  };
  const Case cases[] = {
      {"INCLUDE_CHILDREN", 50, "around: edge e runs through node b"},
      {"INCLUDE_CHILDREN", 250, "(passed)"},
      {"SEPARATE_CHILDREN", 250, "orthogonal: edge f piece 1 is not axis-parallel"},
  };
  for (const Case& row : cases) {
    const JsonValue graph = drawing(row.handling, row.bend_y);
    LaidOutElements elements;
    ASSERT_FALSE(collect_elements(graph, elements).has_value());
    EXPECT_EQ(check_edges(graph, graph, elements).value_or("(passed)"), row.failure) << row.handling << " " << row.bend_y;
  }
}

TEST(LayoutCheck, RadialTreesDrawNoCrossings) {
  // r's children a and b; a's child c drawn across the edge from r to b,
  // or beside it. Edges meeting at a node do not count; neither does a
  // graph that is not a tree.
  const auto drawing = [](double cx, const std::string& extra_edge) {
    const std::string c = std::to_string(cx);
    return parsed(R"({"id":"g","layoutOptions":{"algorithm":"radial"},
        "children":[{"id":"r"},{"id":"a"},{"id":"b"},{"id":"c"}],
        "edges":[{"id":"ra","sources":["r"],"targets":["a"],"sections":[{"startPoint":{"x":0,"y":0},"endPoint":{"x":-10,"y":10}}]},
                 {"id":"rb","sources":["r"],"targets":["b"],"sections":[{"startPoint":{"x":0,"y":0},"endPoint":{"x":10,"y":10}}]},
                 {"id":"ac","sources":["a"],"targets":["c"],"sections":[{"startPoint":{"x":-10,"y":10},"endPoint":{"x":)" +
                  c + R"(,"y":5}}]})" + extra_edge + "]}");
  };
  EXPECT_EQ(check_radial_tree(drawing(20, ""), drawing(20, "")).value_or("(passed)"), "radial: edges ac and rb cross");
  EXPECT_FALSE(check_radial_tree(drawing(-20, ""), drawing(-20, "")).has_value());
  const std::string second_parent =
      R"(,{"id":"bc","sources":["b"],"targets":["c"],"sections":[{"startPoint":{"x":10,"y":10},"endPoint":{"x":20,"y":5}}]})";
  EXPECT_FALSE(check_radial_tree(drawing(20, second_parent), drawing(20, second_parent)).has_value());
  EXPECT_TRUE(segments_cross({0, 0}, {2, 2}, {0, 2}, {2, 0}));
  EXPECT_FALSE(segments_cross({0, 0}, {2, 2}, {2, 2}, {4, 0}));  // touching ends
  EXPECT_FALSE(segments_cross({0, 0}, {2, 2}, {1, 1}, {3, 3}));  // on one line
}

}  // namespace
}  // namespace velmar::lyrix::layout_check
