// The fixed orders of records: scene roots, qualified names, containment
// depth, ports along a side and the router's queue.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "view_test_support.hpp"
#include "velmar/diagram/view/record_orderings.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::parse;

TEST(RecordOrderings, SceneRoots) {
  const JsonValue view = parse(R"({"nodes":[{"id":"A"},{"id":"A.B"},{"id":"A.B.c"},{"id":"C"},{"id":"AB"}]})");
  EXPECT_EQ(count_nodes_with_id("A", view), 3u);
  std::vector<std::string> roots = {"C", "A.B", "A"};
  sort_scene_root_ids(view, roots);
  EXPECT_EQ(roots, (std::vector<std::string>{"A", "A.B", "C"}));
  const JsonValue flat = parse(R"({"nodes":[{"id":"B"},{"id":"A.C"},{"id":"x"},{"id":"w"}]})");
  roots = {"A.C", "B", "x", "w", "none"};
  sort_scene_root_ids(flat, roots);
  EXPECT_EQ(roots, (std::vector<std::string>{"B", "w", "x", "A.C", "none"}));
  EXPECT_TRUE(compare_scene_root_ids(flat, "B", "A.C"));
  EXPECT_FALSE(compare_scene_root_ids(flat, "A.C", "B"));
  // The one-pass coverage sorts as the comparison does.
  std::mt19937 random(28);
  const std::vector<std::string> parts = {"a", "b", ".", "a.b", ""};
  for (int round = 0; round < 100; ++round) {
    JsonValue generated = parse(R"({"nodes":[]})");
    JsonValue nodes = JsonValue::array();
    std::vector<std::string> candidates;
    for (int i = 0; i < 12; ++i) {
      std::string id;
      for (int k = 0, n = static_cast<int>(random() % 4); k < n; ++k) id += parts[random() % parts.size()];
      JsonValue node = JsonValue::object();
      node.set("id", JsonValue::string(id));
      nodes.push_back(std::move(node));
      if (i % 2) candidates.push_back(id.substr(0, random() % (id.size() + 1)));
    }
    generated.set("nodes", std::move(nodes));
    std::vector<std::string> expected = candidates;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const std::string& a, const std::string& b) { return compare_scene_root_ids(generated, a, b); });
    sort_scene_root_ids(generated, candidates);
    EXPECT_EQ(candidates, expected);
  }
}

TEST(RecordOrderings, QualifiedNames) {
  std::vector<JsonValue> records = {parse(R"({"qualifiedName":"B","n":1})"), parse(R"({"n":2})"),
                                    parse(R"({"qualifiedName":"A","n":3})"), parse(R"({"qualifiedName":null,"n":4})"),
                                    parse(R"({"qualifiedName":"A","n":5})")};
  sort_by_qualified_name(records);
  std::vector<std::uint64_t> order;
  for (const JsonValue& r : records) order.push_back(r.find("n")->as_unsigned());
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 4, 3, 5, 1}));
}

PreparedNode node(std::string id, std::string container) {
  PreparedNode n{std::move(id), "", "", {}};
  if (!container.empty()) n.attributes = build_attribute_map(parse(R"({"containerId":")" + container + R"("})"));
  return n;
}

TEST(RecordOrderings, ContainmentDepthsMatchTheWalk) {
  const std::vector<PreparedNode> nodes = {node("c", "b"),  node("a", ""),  node("b", " a "), node("self", "self"),
                                           node("x", "y"),  node("y", "x"), node("under", "x"), node("lost", "nowhere")};
  EXPECT_EQ(containment_depths(nodes), (std::vector<std::uint64_t>{2, 0, 1, 9, 9, 9, 9, 0}));
  const auto order = order_by_containment_depth(nodes);
  EXPECT_EQ(order.front()->id, "a");
  EXPECT_EQ(order[1]->id, "lost");
  // Random forests with cycles: the batch equals the bounded walk per node.
  std::mt19937 random(126);
  for (int round = 0; round < 50; ++round) {
    std::vector<PreparedNode> generated;
    const int n = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < n; ++i) {
      const int container = static_cast<int>(random() % (n + 3)) - 2;
      generated.push_back(node("n" + std::to_string(random() % n), container < 0 ? "" : "n" + std::to_string(container)));
    }
    const auto by_id = index_records_by_id(generated);
    const auto depths = containment_depths(generated);
    for (int i = 0; i < n; ++i) EXPECT_EQ(depths[i], containment_depth(by_id, generated, generated[i])) << round;
  }
}

TEST(RecordOrderings, PortEdgeCounts) {
  const auto port = [](std::string id, std::string name, std::string parent = "") {
    NodePortRecord p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.entry = parent.empty() ? JsonValue::object() : parse(R"({"parentId":")" + parent + R"("})");
    return p;
  };
  EdgeEndCounts counts = {{"a.b.p", {1, 0}}, {"p", {0, 7}}};
  EXPECT_EQ(port_edge_counts(counts, parse(R"({"id":"x"})"), port("a.b.p", "p")), (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
  counts = {{"a.p", {1, 0}}, {"Part.p", {0, 3}}};
  EXPECT_EQ(port_edge_counts(counts, parse(R"({"id":"Part"})"), port("a.p", "p")), (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
  counts = {{"Lib.Pkg.Part.p", {1, 0}}, {"Root.Pkg.Part.p", {0, 2}}, {"Other.p", {5, 5}}};
  const JsonValue part = parse(R"({"id":"Pkg::Part","label":"Part","attributes":{"qualifiedName":"Pkg::Part"}})");
  EXPECT_EQ(port_edge_counts(counts, part, port("p1", "p")), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  counts = {{"sys.Ctrl.p", {2, 0}}, {"Ctrl.p", {0, 1}}, {"other.p", {5, 5}}};
  EXPECT_EQ(port_edge_counts(counts, parse(R"({"id":"pkg.Ctrl","label":"Ctrl"})"), port("p1", "p")),
            (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
  EXPECT_EQ(port_edge_counts({}, parse(R"({"id":"q"})"), port("z", "z")), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));

  counts = build_edge_end_counts(parse(R"([{"source":"P::x","target":"b","attributes":{"sourceId":""}},
      {"source":"q","target":"P::x","attributes":{"sourceId":"P::b","targetId":"P::a"}},
      {"source":"z","target":"P::b"},{"source":"","target":""}])"));
  EXPECT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts["P.x"], (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
  std::vector<NodePortRecord> ports = {port("", "x"), port("", "b"), port("", "a")};
  counts = {{"P.x", {3, 0}}, {"P.b", {2, 3}}, {"P.a", {5, 0}}};
  sort_ports_by_edge_counts(counts, parse(R"({"id":"P"})"), ports);
  EXPECT_EQ(ports[0].name, "a");
  EXPECT_EQ(ports[1].name, "b");
  EXPECT_EQ(ports[2].name, "x");
}

TEST(RecordOrderings, RouteQueuePopsInOrder) {
  RouteQueue queue;
  EXPECT_FALSE(route_queue_pop(queue));
  const std::vector<RouteSearchState> states = {{5, 3, 1}, {5, 3, 0}, {5, 2, 1}, {-0.0, 9, 0}, {0.0, 1, 0}, {1, 0, 0}};
  for (const auto& s : states) queue.push(s);
  std::vector<RouteSearchState> popped;
  while (auto s = route_queue_pop(queue)) popped.push_back(*s);
  EXPECT_EQ(popped, (std::vector<RouteSearchState>{{-0.0, 9, 0}, {0.0, 1, 0}, {1, 0, 0}, {5, 2, 1}, {5, 3, 0}, {5, 3, 1}}));
  // A heap of many random states pops in sorted order.
  std::mt19937 random(47);
  std::vector<RouteSearchState> many;
  for (int i = 0; i < 2000; ++i) {
    many.push_back({static_cast<double>(random() % 50), static_cast<std::uint32_t>(random() % 100), static_cast<std::uint8_t>(random() % 2)});
    queue.push(many.back());
  }
  std::stable_sort(many.begin(), many.end(), route_state_before);
  for (const auto& expected : many) EXPECT_EQ(*route_queue_pop(queue), expected);
}

}  // namespace
}  // namespace velmar::diagram

#include "velmar/diagram/view/drawing_lists.hpp"

namespace velmar::diagram {
namespace {

TEST(DrawingLists, SelectionsAndLookups) {
  const JsonValue bends = view_testing::parse(R"([{"x":5},"text",{"x":1,"y":2}])");
  EXPECT_EQ(edge_section_points({0, 0}, bends, {9, 9}), (std::vector<Point>{{0, 0}, {5, 0}, {0, 0}, {1, 2}, {9, 9}}));
  const JsonValue texts = view_testing::parse(R"([1,"x",true])");
  EXPECT_EQ(collect_optional_array_texts(&texts), (std::vector<std::string_view>{"x"}));
  EXPECT_TRUE(collect_optional_array_texts(nullptr).empty());
  std::vector<LaidOutNode> nodes(3);
  nodes[0].id = "a";
  nodes[1].id = "b";
  nodes[2].id = "b";
  const auto members = resolve_member_nodes({"b", "missing", "b"}, nodes);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], &nodes[1]);
  EXPECT_EQ(members[1], &nodes[1]);
  const std::vector<std::pair<std::string, std::string>> entries = {{"m1", "A"}, {"m1", "B"}};
  const auto last = lookup_last_values({"m1", "m2"}, entries);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(*last[0], "B");
  const std::vector<std::string> names = {"P", "Q", "R"};
  const auto indexed = select_indexed_names(names, {0, 2});
  ASSERT_EQ(indexed.size(), 2u);
  EXPECT_EQ(indexed[1].position, 2u);
  EXPECT_EQ(*indexed[1].name, "R");
  common::KeySortedMap<std::vector<DlkLabelBox>> labels;
  labels.insert_or_assign("z", {{"l", "", 1, 2, 3, 4}});
  labels.insert_or_assign("a", {});
  labels.insert_or_assign("b", {{"l", "", 5, 6, 7, 8}, {"m", "", 0, 0, 0, 0}});
  EXPECT_EQ(first_label_boxes(labels), (std::vector<LaidOutRect>{{5, 6, 7, 8}, {1, 2, 3, 4}}));
  const std::string e1 = "e1";
  const std::string e2 = "e2";
  LaidOutEdge edge;
  edge.id = "e1";
  EXPECT_EQ(label_boxes_of_other_edges({{&e1, {1, 1, 1, 1}}, {&e2, {2, 2, 2, 2}}, {&e1, {3, 3, 3, 3}}}, edge),
            (std::vector<LaidOutRect>{{2, 2, 2, 2}}));
  common::KeySortedMap<SharedTransition> shared;
  shared.insert_or_assign("e2", {"a::shared-transition-0", false});
  shared.insert_or_assign("e1", {"a::shared-transition-0", true});
  shared.insert_or_assign("e3", {"ab::shared-transition-0", true});
  const auto ids = collect_shared_transition_ids(shared, "a");
  EXPECT_EQ(ids.size(), 2u);
}

}  // namespace
}  // namespace velmar::diagram
