// Preparation pieces over prepared JSON: state regions, package groups,
// lifelines, prepared edges and matrix cells.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/view_test_support.hpp"
#include "velmar/diagram/product/view_data_pieces.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

// Checks the preparation pieces that work on JSON values already read: some edit a list of nodes
// in place, others build new lists from indexes, names or edges. This helper prints a result list
// as one compact array, so the order and number of results are compared together with their
// content.
std::string compact_all(const std::vector<JsonValue>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + compact(values[i]);
  return out + "]";
}

// The values are copied out because parsed ends with this function.
std::vector<JsonValue> elements(std::string_view json) {
  const JsonValue parsed = parse(json);
  std::vector<JsonValue> out;
  for (const JsonValue& value : json_elements(parsed)) out.push_back(value);
  return out;
}

TEST(Preparation, CompositeRegions) {
  const JsonValue records = parse(R"([{},{"id":7,"name":"Run"},{"id":true},{"id":""}])");
  JsonGrouping regions;
  // The groups hold pointers into records, so records must stay alive and unchanged until the
  // regions are attached.
  for (const JsonValue& r : json_elements(records)) regions["s"].push_back(&r);
  // Indexing alone creates a group without records; such a group must leave a node's existing
  // regions as they are.
  regions["empty"];
  std::vector<JsonValue> nodes = elements(R"([
      {"id":"s","kind":"composite-state","attributes":{"a":1,"regions":"old","z":2}},
      {"id":"s","kind":"state"},
      {"id":"s","kind":"Composite"},
      {"id":"s","kind":"composite","attributes":null},
      {"id":"empty","kind":"composite","attributes":{"regions":"kept"}},
      {"id":"","kind":"composite"}])");
  // Kinds match when they contain "composite" in lower case, so "Composite" is skipped. A region
  // without an id is numbered from 0 but one without a name from 1, so the first record becomes
  // region-0 and "region 1". Old regions are replaced at their place between a and z, and null
  // attributes become a new object.
  attach_composite_regions(nodes, regions);
  EXPECT_EQ(compact_all(nodes),
            R"([{"id":"s","kind":"composite-state","attributes":{"a":1,"regions":[{"id":"region-0","name":"region 1"},)"
            R"({"id":"7","name":"Run"},{"id":"true","name":"region 3"},{"id":"","name":"region 4"}],"z":2}},)"
            R"({"id":"s","kind":"state"},{"id":"s","kind":"Composite"},)"
            R"({"id":"s","kind":"composite","attributes":{"regions":[{"id":"region-0","name":"region 1"},)"
            R"({"id":"7","name":"Run"},{"id":"true","name":"region 3"},{"id":"","name":"region 4"}]}},)"
            R"({"id":"empty","kind":"composite","attributes":{"regions":"kept"}},{"id":"","kind":"composite"}])");
  const JsonValue members = parse(R"([{"id":"m1","label":"One"},{"id":"m2"}])");
  JsonGrouping by_node;
  for (const JsonValue& m : json_elements(members)) by_node["c"].push_back(&m);
  std::vector<JsonValue> states = elements(R"([{"id":"c","kind":"state-composite"}])");
  attach_composite_regions_from_nodes(states, by_node);
  EXPECT_EQ(compact_all(states),
            R"([{"id":"c","kind":"state-composite","attributes":{"regions":[{"name":"One","id":"m1"},{"name":null,"id":"m2"}]}}])");
}

TEST(Preparation, PackageGroupsAndLifelines) {
  std::unordered_map<std::string, std::vector<std::string>> members = {{"Alpha", {"first", "second"}}, {"Beta", {"third"}}};
  // Members are moved out of the map, which is why it is empty afterwards. A package without an
  // entry still gets a group, with no members.
  EXPECT_EQ(compact_all(build_package_container_groups({"Alpha", "Beta", "Gamma Δ"}, members)),
            R"([{"id":"package:Alpha","name":"Alpha","memberIds":["first","second"]},)"
            R"({"id":"package:Beta","name":"Beta","memberIds":["third"]},)"
            R"({"id":"package:Gamma Δ","name":"Gamma Δ","memberIds":[]}])");
  EXPECT_TRUE(members.empty());
  EXPECT_TRUE(build_package_container_groups({}, members).empty());
  const JsonValue nodes = parse(R"([{"id":"a","label":"","kind":"lifeline","attributes":{"typedByName":"T"}},
      {"id":"b"},{"id":"c","label":3}])");
  // Only integers within the three nodes count: 5, -1, "1" and 2.0 are skipped, which leaves 0, 1
  // and 2. An empty label gives way to the kind, and a node with neither has a null name.
  EXPECT_EQ(compact_all(collect_sequence_lifelines(parse(R"([0,5,-1,"1",1,2,2.0])"), nodes)),
            R"([{"id":"a","name":"lifeline","typeName":"T"},{"id":"b","name":null,"typeName":null},)"
            R"({"id":"c","name":"3","typeName":null}])");
}

TEST(Preparation, ViewAndSceneEdges) {
  // Edges with an end outside this set are dropped, but generated ids still count the input
  // position: the third edge is edge-2. The label is taken from name before label, and a null type
  // falls through to rel_type. An empty id is kept.
  const TextSet ids = {"a", "b"};
  EXPECT_EQ(compact_all(prepare_view_edges(parse(R"([
      {"source":"a","target":"zz"},
      {"id":17,"source":"a","target":"b","type":null,"rel_type":"satisfy","attributes":"text"},
      {"source":"a","target":"b","name":"n","label":"l","attributes":{"x":1,"relationType":"old","y":2}},
      {"source":"a","target":"b","type":"dependency"},
      {"source":"b","target":"a","id":""}])"),
                                         ids)),
            R"([{"id":"17","source":"a","target":"b","label":"satisfy","edgeKind":"satisfy","attributes":{"relationType":"satisfy"}},)"
            R"({"id":"edge-2","source":"a","target":"b","label":"n","edgeKind":"n","attributes":{"x":1,"relationType":"n","y":2}},)"
            R"({"id":"edge-3","source":"a","target":"b","label":"dependency","edgeKind":"dependency","attributes":{"relationType":"dependency"}},)"
            R"({"id":"","source":"b","target":"a","label":"","edgeKind":"relationship","attributes":{"relationType":"relationship"}}])");
  // The second edge goes because "c" is no known id. A null label is replaced by the kind, and
  // sourceId repeats the source port.
  EXPECT_EQ(compact_all(prepare_scene_edges(parse(R"([{"id":"e","sourceNodeId":"a","targetNodeId":"b","label":null,
      "kind":"connection","sourcePortId":"p"},{"sourceNodeId":"a","targetNodeId":"c"}])"),
                                          ids)),
            R"([{"id":"e","source":"a","target":"b","label":"connection","edgeKind":"connection","attributes":{"sourceId":"p",)"
            R"("targetId":null,"sourcePortId":"p","targetPortId":null,"sourceNodeId":"a","targetNodeId":"b","semanticId":null,)"
            R"("sourceExpression":null,"targetExpression":null,"relationType":"connection","itemType":null,"canonicalScene":true}}])");
}

}  // namespace
}  // namespace velmar::diagram
