// The list filter, lookup tables, route geometry, shared readers and JSON
// helpers of the view stage.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "view_test_support.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/list_filters.hpp"
#include "velmar/diagram/view/lookup_tables.hpp"
#include "velmar/diagram/view/route_geometry.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

// A string under busPortId drops its entry, even the empty one of "a". Null, a number, a missing
// key and attributes that are no object all keep it.
TEST(ListFilters, DropBusPortDetails) {
  EXPECT_EQ(compact(drop_bus_port_details(parse(R"([{"name": "a", "attributes": {"busPortId": ""}}, {"name": "b",
      "attributes": {"busPortId": null}}, {"name": "c", "attributes": {"busPortId": 3}}, {"name": "d"},
      {"name": "e", "attributes": 1}, {"name": "f", "attributes": {"busPortId": "bus"}}])"))),
            R"([{"name":"b","attributes":{"busPortId":null}},{"name":"c","attributes":{"busPortId":3}},{"name":"d"},{"name":"e","attributes":1}])");
  // A value that is no list passes through.
  EXPECT_EQ(compact(drop_bus_port_details(parse(R"({"id": "a"})"))), R"({"id":"a"})");
}

TEST(LookupTables, ById) {
  const std::vector<PreparedNode> nodes = {{"a", "first", "", {}}, {"b", "", "", {}}, {"a", "second", "", {}}};
  const auto by_id = index_records_by_id(nodes);
  // Three records share two ids, and the later "a" replaces the earlier one.
  EXPECT_EQ(by_id.size(), 2u);
  EXPECT_EQ(by_id.at("a")->label, "second");

}

TEST(JsonHelpers, EndpointsAndObjectCopies) {
  JsonValue source = parse(R"({"b": 1, "a": {"x": 2}})");
  JsonValue copy = json_object_or_empty(source);
  copy.set("c", JsonValue::unsigned_number(3));
  EXPECT_EQ(compact(copy), R"({"b":1,"a":{"x":2},"c":3})");
  EXPECT_EQ(compact(source), R"({"b":1,"a":{"x":2}})");
  // Whatever is no object gives {}, including an array whose one element is an object.
  for (const char* other : {"null", "false", "0", R"("")", "[]", R"([{"a": 1}])"}) {
    EXPECT_EQ(compact(json_object_or_empty(parse(other))), "{}") << other;
  }
}

TEST(RouteGeometry, SegmentsBoxesAndPaths) {
  const std::vector<Point> route = {{0, 0}, {10, 0}, {10, 5}};
  const auto segments = route_segments(route);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0], (RouteSegment{0, 0, 10, 0, 10, true}));
  EXPECT_EQ(segments[1], (RouteSegment{10, 0, 10, 5, 5, false}));
  const auto indexed = indexed_route_segments(route, 0);
  EXPECT_EQ(indexed[0].index, 0u);
  EXPECT_EQ(indexed[1].index, 1u);
  // Half a unit of drift over 100 still counts as horizontal for the indexed segments, while
  // route_segments wants the two y values equal.
  EXPECT_TRUE(indexed_route_segments({{0, 0}, {100, 0.5}}, 0)[0].horizontal);
  EXPECT_FALSE(route_segments({{0, 0}, {100, 0.5}})[0].horizontal);
  EXPECT_EQ(route_segments({{3, 4}, {0, 0}})[0].length, 5.0);
  EXPECT_TRUE(route_segments({{1, 1}, {1, 1}})[0].horizontal);
  EXPECT_TRUE(route_segments({{1, 1}}).empty());
  EXPECT_TRUE(indexed_route_segments({}, 3).empty());
  // Squaring 1e300 overflows a double, so the length has to come out finite, as std::hypot gives
  // it.
  EXPECT_EQ(route_segments({{0, 0}, {1e300, 1e300}})[0].length, std::hypot(1e300, 1e300));

  // A vertical piece, one exactly 24 long, one 23.9 long, one 52.1 long.
  const std::vector<RouteSegment> pieces = route_segments({{0, 0}, {0, 50}, {24, 50}, {47.9, 50}, {100, 50}});
  // Numbering starts at the given 7, so pieces[2] becomes 9. The pairs point into pieces, which
  // therefore has to outlive them.
  const auto numbered = number_route_segments(pieces, 7);
  EXPECT_EQ(numbered[2].first, 9u);
  EXPECT_EQ(numbered[2].second, &pieces[2]);
  // The vertical piece 7 and the 23.9 long piece 9 go; a length of exactly 24 stays. The numbers
  // given before the filter are kept.
  const auto long_ones = filter_long_horizontal_segments(numbered);
  ASSERT_EQ(long_ones.size(), 2u);
  EXPECT_EQ(long_ones[0].first, 8u);
  EXPECT_EQ(long_ones[1].first, 10u);

  InterconnectionLayoutNodeDto layout_node{{0, 0, 0, 0}, "part", {}, std::nullopt};
  layout_node.port_anchors.insert_or_assign("z", {0, 0, "EAST", InterconnectionLayoutPortLabel{5, 3, 40, 12, "z"}});
  layout_node.port_anchors.insert_or_assign("a", {0, 0, "WEST", InterconnectionLayoutPortLabel{-30, 12, 20, 10, "a"}});
  layout_node.port_anchors.insert_or_assign("m", {0, 0, "WEST", std::nullopt});
  const InterconnectionLayoutNodeDto unplaced{{0, 0, 0, 0}, "nowhere", {}, std::nullopt};
  const std::vector<LaidOutNode> laid_out = {{"part", "P", "part", {}, 100, 50, 10, 10, std::nullopt}};
  // Boxes come in port key order, a before z. Label z at (5, 3) on the node at (100, 50) starts at
  // (105, 53); its right edge is 105 + 40 = 145 and its bottom 53 + 12 + 2 = 67. Port m has no
  // label and "nowhere" is not in the index, so neither adds a box.
  EXPECT_EQ(collect_port_label_boxes({layout_node, unplaced}, index_records_by_id(laid_out)),
            (std::vector<SvgBounds>{{70, 62, 90, 74}, {105, 53, 145, 67}}));

  std::string path;
  // Zero as the second argument starts the path with M. The last two numbers of the third shift x
  // by 10 and y by 20, so (4, 3) is written as 14,23.
  append_path_points({{0, 0}, {4, 3}, {8, 0}}, 0, {0, 10, 20}, path);
  EXPECT_EQ(path, "M10,20 L14,23 L18,20");
  path.clear();
  append_path_points({{1, 2}}, 3, {0, 0, 0}, path);
  EXPECT_EQ(path, " L1,2");
  path.clear();
  // A leading 1 in the third argument swaps the axes: (1, 2) is written as 2,1.
  append_path_points({{1, 2}}, 0, {1, 0, 0}, path);
  EXPECT_EQ(path, "M2,1");
  path.clear();
  append_path_points({}, 0, {}, path);
  EXPECT_EQ(path, "");
}

}  // namespace
}  // namespace velmar::diagram
