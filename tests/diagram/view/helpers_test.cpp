// The list filters, generic collectors, lookup tables, route geometry,
// shared readers and JSON helpers of the view stage.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "view_test_support.hpp"
#include "velmar/diagram/view/collectors.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/list_filters.hpp"
#include "velmar/diagram/view/lookup_tables.hpp"
#include "velmar/diagram/view/route_geometry.hpp"
#include "velmar/diagram/view/shared_readers.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;



TEST(ListFilters, KeepByIdsKindsAndBusPorts) {
  const TextSet ids = {"a", "5", ""};
  EXPECT_EQ(compact(keep_nodes_with_ids(parse(R"([{"id": "a"}, {"id": "b"}, {"id": 5}, {"id": {}}, {"x": 1}])"), ids)),
            R"([{"id":"a"},{"id":5},{"id":{}},{"x":1}])");
  EXPECT_EQ(compact(keep_nodes_with_ids(parse(R"([{"id": "a"}])"), TextSet())), "[]");
  EXPECT_EQ(compact(keep_edges_within_ids(parse(R"([{"source": "a", "target": "5"}, {"source": "a", "target": "z"},
      {"source": "a"}, {"source": "q", "target": "a"}])"), ids)),
            R"([{"source":"a","target":"5"},{"source":"a"}])");
  EXPECT_EQ(compact(keep_edges_within_ids(parse(R"([{"source": "a"}])"), TextSet{"a"})), "[]");
  const TextSet kinds = {"action", "decision"};
  EXPECT_EQ(compact(keep_values_of_kinds(parse(R"([{"kind": "action"}, {"kind": "Action"}, {"kind": "action-usage"},
      {"kind": "decision"}])"), kinds)),
            R"([{"kind":"action"},{"kind":"decision"}])");
  EXPECT_EQ(compact(drop_bus_port_details(parse(R"([{"name": "a", "attributes": {"busPortId": ""}}, {"name": "b",
      "attributes": {"busPortId": null}}, {"name": "c", "attributes": {"busPortId": 3}}, {"name": "d"},
      {"name": "e", "attributes": 1}, {"name": "f", "attributes": {"busPortId": "bus"}}])"))),
            R"([{"name":"b","attributes":{"busPortId":null}},{"name":"c","attributes":{"busPortId":3}},{"name":"d"},{"name":"e","attributes":1}])");
  // A value that is no list passes through.
  EXPECT_EQ(compact(keep_nodes_with_ids(parse(R"({"id": "a"})"), ids)), R"({"id":"a"})");

  const auto port = [](std::string id, std::string name, const char* entry) {
    NodePortRecord record;
    record.id = std::move(id);
    record.name = std::move(name);
    record.entry = parse(entry);
    return record;
  };
  EXPECT_EQ(find_port_name({port("p1", "first", R"({"attributes": {"scenePortId": "ref"}})"), port("ref", "second", "{}")},
                           "ref"),
            "first");
  EXPECT_EQ(find_port_name({port("p1", "first", R"({"attributes": {"scenePortId": 7}})")}, "7"), "first");
  EXPECT_FALSE(find_port_name({port("p1", "first", "{}")}, "none"));

  EXPECT_EQ(collect_value_labels(parse(R"([{"label": "a"}, {"label": 2.0}, {"label": null}, {}, 3])")),
            (std::vector<std::string>{"a", "2.0", "", "", ""}));
  EXPECT_EQ(collect_display_texts(parse(R"(["a", true, 7, null, [], {}])")),
            (std::vector<std::string>{"a", "true", "7", "", "", ""}));
  std::vector<std::string> texts = {"a", "", "b", "", " "};
  collect_non_empty_strings(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", " "}));
  std::vector<std::string> empties = {"", ""};
  collect_non_empty_strings(empties);
  EXPECT_TRUE(empties.empty());
}

TEST(Collectors, TheFourFormsKeepInputOrder) {
  const JsonValue edges = parse(R"([{"source": "x", "target": "b"}, {"source": "a", "target": "b"},
      {"source": "b", "target": "a"}, {"source": "a"}])");
  const TextSet ids = {"a", "b"};
  const auto within = [&](const JsonValue& edge) {
    return ids.contains(json_member_text(edge, "source")) && ids.contains(json_member_text(edge, "target"));
  };
  EXPECT_EQ(compact(collect_filtered_copies(json_elements(edges), within)),
            R"([{"source":"a","target":"b"},{"source":"b","target":"a"}])");
  std::size_t position = 0;
  EXPECT_EQ(compact(*next_filtered_copy(json_elements(edges), position, within)), R"({"source":"a","target":"b"})");
  EXPECT_EQ(position, 2u);
  EXPECT_TRUE(next_filtered_copy(json_elements(edges), position, within));
  EXPECT_FALSE(next_filtered_copy(json_elements(edges), position, within));
  EXPECT_EQ(compact(collect_filtered_copies(json_elements(nullptr), within)), "[]");

  // Positions count the entries the builder rejects.
  const auto transitions = collect_indexed(json_elements(edges), [&](std::size_t at, const JsonValue& edge) {
    return within(edge) ? std::optional<std::string>("transition-" + std::to_string(at)) : std::nullopt;
  });
  EXPECT_EQ(transitions, (std::vector<std::string>{"transition-1", "transition-2"}));
  const std::vector<std::uint64_t> indices = {4, 9, 2};
  EXPECT_EQ(collect_plain(indices, [](std::uint64_t i) { return i > 3 ? std::optional<std::uint64_t>(i * 10) : std::nullopt; }),
            (std::vector<std::uint64_t>{40, 90}));
  int left = 3;
  EXPECT_EQ(collect_drained([&]() { return left > 0 ? std::optional<int>(left--) : std::nullopt; }),
            (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(texts_in_byte_order(TextSet{"b", "a", "B", "ab"}), (std::vector<std::string_view>{"B", "a", "ab", "b"}));
}

TEST(LookupTables, ByIdAndEdgeOwnerKeys) {
  const std::vector<PreparedNode> nodes = {{"a", "first", "", {}}, {"b", "", "", {}}, {"a", "second", "", {}}};
  const auto by_id = index_records_by_id(nodes);
  EXPECT_EQ(by_id.size(), 2u);
  EXPECT_EQ(by_id.at("a")->label, "second");

  const JsonValue owner_nodes = parse(R"([{"owner": 0}, {"owner": "x"}, {"owner": 0}])");
  const auto owners = index_edge_owner_keys(parse(R"([{}, {}, {}, {}, {"origin": 2}, {"origin": 3}, {"origin": 1}])"), 0,
                                            owner_nodes);
  EXPECT_EQ(owners, (std::unordered_map<std::string, std::string>{{"e:4", "n:0"}}));
}

TEST(JsonHelpers, EqualityEndpointsAndObjectCopies) {
  EXPECT_TRUE(json_values_equal(parse(R"({"a": [1, {"x": null}], "b": "t"})"), parse(R"({"b": "t", "a": [1, {"x": null}]})")));
  EXPECT_FALSE(json_values_equal(parse("1"), parse("1.0")));
  EXPECT_FALSE(json_values_equal(parse("-1"), parse("-1.0")));
  EXPECT_TRUE(json_values_equal(parse("0.0"), parse("-0.0")));
  EXPECT_FALSE(json_values_equal(parse("[1, 2]"), parse("[2, 1]")));
  EXPECT_FALSE(json_values_equal(parse(R"({"a": 1})"), parse(R"({"a": 1, "b": 2})")));
  EXPECT_FALSE(json_values_equal(JsonValue::double_number(std::nan("")), JsonValue::double_number(std::nan(""))));

  const auto ends = [](const char* sources, const char* targets) {
    return edge_endpoint_ids(parse(sources), parse(targets));
  };
  EXPECT_EQ(ends(R"(["a", "b"])", R"(["c"])"), std::make_pair(std::optional<std::string>("a"), std::optional<std::string>("c")));
  EXPECT_EQ(ends("[]", R"(["c"])"), std::make_pair(std::optional<std::string>(), std::optional<std::string>("c")));
  EXPECT_EQ(ends(R"([7, "a"])", "null"), std::make_pair(std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_EQ(ends(R"("a")", "null"), std::make_pair(std::optional<std::string>(), std::optional<std::string>()));

  JsonValue source = parse(R"({"b": 1, "a": {"x": 2}})");
  JsonValue copy = json_object_or_empty(source);
  copy.set("c", JsonValue::unsigned_number(3));
  EXPECT_EQ(compact(copy), R"({"b":1,"a":{"x":2},"c":3})");
  EXPECT_EQ(compact(source), R"({"b":1,"a":{"x":2}})");
  for (const char* other : {"null", "false", "0", R"("")", "[]", R"([{"a": 1}])"}) {
    EXPECT_EQ(compact(json_object_or_empty(parse(other))), "{}") << other;
  }

  std::vector<std::string> texts = {"b", "B", "ab", "a"};
  sort_strings(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "ab", "b"}));
}

TEST(RouteGeometry, SegmentsPointsBoxesGroupsAndPaths) {
  const std::vector<Point> route = {{0, 0}, {10, 0}, {10, 5}};
  const auto segments = route_segments(route);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0], (RouteSegment{0, 0, 10, 0, 10, true}));
  EXPECT_EQ(segments[1], (RouteSegment{10, 0, 10, 5, 5, false}));
  const auto indexed = indexed_route_segments(route, 0);
  EXPECT_EQ(indexed[0].index, 0u);
  EXPECT_EQ(indexed[1].index, 1u);
  EXPECT_TRUE(indexed_route_segments({{0, 0}, {100, 0.5}}, 0)[0].horizontal);
  EXPECT_FALSE(route_segments({{0, 0}, {100, 0.5}})[0].horizontal);
  EXPECT_EQ(route_segments({{3, 4}, {0, 0}})[0].length, 5.0);
  EXPECT_TRUE(route_segments({{1, 1}, {1, 1}})[0].horizontal);
  EXPECT_TRUE(route_segments({{1, 1}}).empty());
  EXPECT_TRUE(indexed_route_segments({}, 3).empty());
  EXPECT_EQ(route_segments({{0, 0}, {1e300, 1e300}})[0].length, std::hypot(1e300, 1e300));

  // A vertical piece, one exactly 24 long, one 23.9 long, one 52.1 long.
  const std::vector<RouteSegment> pieces = route_segments({{0, 0}, {0, 50}, {24, 50}, {47.9, 50}, {100, 50}});
  const auto numbered = number_route_segments(pieces, 7);
  EXPECT_EQ(numbered[2].first, 9u);
  EXPECT_EQ(numbered[2].second, &pieces[2]);
  const auto long_ones = filter_long_horizontal_segments(numbered);
  ASSERT_EQ(long_ones.size(), 2u);
  EXPECT_EQ(long_ones[0].first, 8u);
  EXPECT_EQ(long_ones[1].first, 10u);

  EXPECT_EQ(collect_section_route_points(parse(R"([{"startPoint": {"x": 0, "y": 0}, "bendPoints": [{"x": 0, "y": 10},
      {"x": 5, "y": 10}], "endPoint": {"x": 5, "y": 20}}, {"startPoint": {"x": 3}, "bendPoints": {}, "endPoint": {"x": -4, "y": "1"}},
      {}])")),
            (std::vector<Point>{{0, 0}, {0, 10}, {5, 10}, {5, 20}, {3, 0}, {-4, 0}, {0, 0}, {0, 0}}));

  InterconnectionLayoutNodeDto layout_node{"part", 0, 0, 0, 0, {}, std::nullopt};
  layout_node.port_anchors.insert_or_assign("z", {0, 0, "EAST", InterconnectionLayoutPortLabel{5, 3, 40, 12, "z"}});
  layout_node.port_anchors.insert_or_assign("a", {0, 0, "WEST", InterconnectionLayoutPortLabel{-30, 12, 20, 10, "a"}});
  layout_node.port_anchors.insert_or_assign("m", {0, 0, "WEST", std::nullopt});
  const InterconnectionLayoutNodeDto unplaced{"nowhere", 0, 0, 0, 0, {}, std::nullopt};
  const std::vector<LaidOutNode> laid_out = {{"part", "P", "part", {}, 100, 50, 10, 10, std::nullopt}};
  EXPECT_EQ(collect_port_label_boxes({layout_node, unplaced}, index_records_by_id(laid_out)),
            (std::vector<LabelBox>{{70, 62, 90, 74}, {105, 53, 145, 67}}));

  EXPECT_EQ(positions_of_group({0, 1, 0, 2, 0}, 0, 5, 0), (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_TRUE(positions_of_group({0, 1, 0, 2, 0}, 0, 5, 3).empty());

  std::string path;
  append_path_points({{0, 0}, {4, 3}, {8, 0}}, 0, {0, 10, 20}, path);
  EXPECT_EQ(path, "M10,20 L14,23 L18,20");
  path.clear();
  append_path_points({{1, 2}}, 3, {0, 0, 0}, path);
  EXPECT_EQ(path, " L1,2");
  path.clear();
  append_path_points({{1, 2}}, 0, {1, 0, 0}, path);
  EXPECT_EQ(path, "M2,1");
  path.clear();
  append_path_points({}, 0, {}, path);
  EXPECT_EQ(path, "");
}

TEST(SharedReaders, LifelinesNamesIndicesPortsAndWidths) {
  const std::string_view source_keys[3] = {"source", "from", "sourceId"};
  const JsonValue lifelines = parse(R"([{"id": "a"}, {"name": "b"}, {"id": 3, "name": "c"}, 5])");
  EXPECT_EQ(find_by_id_or_name(lifelines, parse(R"({"from": "b"})"), source_keys), (FoundPosition{true, 1}));
  EXPECT_EQ(find_by_id_or_name(lifelines, parse(R"({"source": 3, "from": "b"})"), source_keys), (FoundPosition{true, 2}));
  EXPECT_EQ(find_by_id_or_name(lifelines, parse(R"({"source": "c"})"), source_keys), (FoundPosition{false, 4}));
  EXPECT_EQ(find_by_id_or_name(lifelines, parse(R"({"to": "a"})"), source_keys), (FoundPosition{false, 4}));
  EXPECT_EQ(find_by_id_or_name(lifelines, parse(R"({"source": null})"), source_keys), (FoundPosition{true, 3}));
  EXPECT_EQ(find_by_id_or_name(lifelines, parse("[]"), source_keys), (FoundPosition{false, 0}));

  EXPECT_TRUE(edge_connects("3", "b", parse(R"({"source": 3, "target": "b"})")));
  EXPECT_TRUE(edge_connects("", "", parse("[]")));
  EXPECT_FALSE(edge_connects("a", "b", parse(R"({"source": "a", "target": ["b"]})")));

  const JsonValue members = parse(R"([{"name": "a"}, {}, {"name": null}, {"name": 7}, {"label": "x"}])");
  const std::size_t positions[] = {3, 1, 4};
  EXPECT_EQ(collect_member_names(members, positions, 0), (std::vector<std::string>{"7", "n:1", "n:4", "a"}));
  EXPECT_EQ(collect_member_names(members, {}, 9), (std::vector<std::string>{"n:9"}));

  EXPECT_EQ(*read_action_flow_member_indices(parse("[0, 2]"), parse("[1]"), 3), (std::vector<std::uint64_t>{0, 2, 1}));
  EXPECT_EQ(read_action_flow_member_indices(parse("[0, 5]"), parse("[]"), 3).error(),
            "action-flow member index 5 is out of range");
  for (const char* entry : {R"("1")", "1.0", "-1", "null", "true", "[]"}) {
    EXPECT_EQ(read_action_flow_member_indices(parse(std::string("[0, ") + entry + "]"), parse("[]"), 3).error(),
              "action-flow member index must be an integer")
        << entry;
  }
  EXPECT_TRUE(read_action_flow_member_indices(JsonValue(), JsonValue(), 0)->empty());

  std::vector<NodePortRecord> west(2);
  std::vector<NodePortRecord> east(1);
  west[0].name = "w0";
  west[1].name = "w1";
  east[0].name = "e0";
  const auto options = collect_part_port_options(parse(R"({"id": "p"})"), west, east,
      [](const JsonValue& part, const NodePortRecord& port, std::string_view side, std::size_t index) {
        JsonValue object = JsonValue::object();
        object.set("id", JsonValue::string(json_member_text(part, "id") + ":" + port.name));
        object.set("side", JsonValue::string(std::string(side)));
        object.set("index", JsonValue::unsigned_number(index));
        return object;
      });
  EXPECT_EQ(compact(options), R"([{"id":"p:w0","side":"WEST","index":0},{"id":"p:w1","side":"WEST","index":1},)"
                              R"({"id":"p:e0","side":"EAST","index":0}])");

  const std::vector<std::string> texts = {"    ", "ab\xF0\x9F\x98\x80", std::string(50, 'x')};
  EXPECT_EQ(widest_text_units(std::span(texts).subspan(0, 1), 40, 0), 0u);
  EXPECT_EQ(widest_text_units(std::span(texts).subspan(1, 1), 40, 0), 4u);
  EXPECT_EQ(widest_text_units(texts, 40, 0), 40u);
  EXPECT_EQ(widest_text_units({}, 40, 7), 7u);
}

}  // namespace
}  // namespace velmar::diagram
