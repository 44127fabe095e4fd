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

}  // namespace
}  // namespace velmar::lyrix::layout_check
