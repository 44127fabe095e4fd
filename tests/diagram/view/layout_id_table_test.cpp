// Layout ids of a prepared view and the ports of a prepared node as the
// layout reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"
#include "velmar/diagram/view/read_back.hpp"
#include "view_test_support.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

TEST(LayoutIds, SanitisingKeepsTheSafeAsciiAndMarksEveryOtherCharacterOnce) {
  struct Case {
    std::string text;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"Vehicle::engine", "Vehicle__engine"},
      {"n:12", "n_12"},
      {" \"\\/[^`", "_______"},
      {"a-b.c_d", "a-b.c_d"},
      {"\xC3\xA9t\xC3\xA9", "_t_"},               // two-byte letters
      {"\xF0\x9F\x9A\x97x", "_x"},                // a four-byte character
      {"", ""},
      {"a b", "a_b"},
      {"a:b", "a_b"},  // distinct texts may meet; the table keeps them apart
  };
  for (const Case& c : cases) EXPECT_EQ(sanitized_layout_id(c.text), c.id) << c.text;
  std::string prefix = "keep:";
  sanitize_layout_id(prefix, "x y");
  EXPECT_EQ(prefix, "keep:x_y");
  EXPECT_EQ(port_layout_id("Pump 1", "out flow"), "Pump_1__port__out_flow");
  EXPECT_EQ(port_layout_id("a::b", ""), "a__b__port__");
}

TEST(LayoutIds, CollidingTextsGetNumberedIdsInViewOrder) {
  const JsonValue view = parse(R"({"nodes": [
      {"id": "a b", "attributes": {"ports": ["fuel in", "fuel_in", "fuel:in", "out"]}},
      {"id": "a_b", "attributes": {"portDetails": [{"name": "p"}, {"name": ""}, {"name": "p"}]}},
      {"id": "a b"},
      {"id": "a:b", "attributes": {"ports": ["p"]}},
      {"id": "c__port__x"},
      {"id": "c", "attributes": {"ports": ["x"]}}]})");
  const LayoutIdTable table = build_layout_id_table(view);
  EXPECT_TRUE(table.has_collisions());
  EXPECT_EQ(table.node_layout_id("a b"), "a_b");
  EXPECT_EQ(table.node_layout_id("a_b"), "a_b#2");
  EXPECT_EQ(table.node_layout_id("a:b"), "a_b#3");
  EXPECT_EQ(table.port_layout_id("a b", "fuel in"), "a_b__port__fuel_in");
  EXPECT_EQ(table.port_layout_id("a b", "fuel_in"), "a_b__port__fuel_in#2");
  EXPECT_EQ(table.port_layout_id("a b", "fuel:in"), "a_b__port__fuel_in#3");
  EXPECT_EQ(table.port_layout_id("a b", "out"), "a_b__port__out");
  // A port id sits under its node's own id, so renamed nodes keep their
  // ports apart; one text named twice keeps one id.
  EXPECT_EQ(table.port_layout_id("a_b", "p"), "a_b#2__port__p");
  EXPECT_EQ(table.port_layout_id("a:b", "p"), "a_b#3__port__p");
  // A node id that reads like a port id does not take the port's place.
  EXPECT_EQ(table.node_layout_id("c__port__x"), "c__port__x");
  EXPECT_EQ(table.port_layout_id("c", "x"), "c__port__x#2");
  EXPECT_EQ(table.node_count(), 5U);
  EXPECT_EQ(table.port_count(), 7U);
  // Texts the table does not hold answer their plain forms, under the
  // node's layout id when the node is known.
  EXPECT_EQ(table.node_layout_id("z z"), "z_z");
  EXPECT_EQ(table.port_layout_id("z z", "q q"), "z_z__port__q_q");
  EXPECT_EQ(table.port_layout_id("a_b", "new port"), "a_b#2__port__new_port");
  const std::string_view first = table.node_layout_id("y y");
  EXPECT_EQ(table.node_layout_id("x x"), "x_x");
  EXPECT_EQ(first, "y_y");  // an earlier answer stays valid
}

TEST(LayoutIds, AViewWithoutCollisionsKeepsThePlainIds) {
  const JsonValue view = parse(R"({"nodes": [
      {"id": "Vehicle::engine", "attributes": {"portDetails": [{"name": "fuel in"}, {"name": "drive"}]}},
      {"id": 7, "attributes": {"ports": ["p 1", 3]}},
      {"label": "no id"}, "not a node"]})");
  const LayoutIdTable table = build_layout_id_table(view);
  EXPECT_FALSE(table.has_collisions());
  for (const char* id : {"Vehicle::engine", "7", ""}) EXPECT_EQ(table.node_layout_id(id), sanitized_layout_id(id));
  EXPECT_EQ(table.port_layout_id("Vehicle::engine", "fuel in"), port_layout_id("Vehicle::engine", "fuel in"));
  EXPECT_EQ(table.port_layout_id("7", "3"), "7__port__3");
  EXPECT_FALSE(build_layout_id_table(parse(R"({"nodes": 3})")).has_collisions());
  EXPECT_EQ(build_layout_id_table(parse("[]")).node_count(), 0U);
}

TEST(NodePorts, DetailsOrThePlainList) {
  const auto names = [](const std::vector<PortDetail>& ports) {
    std::string out;
    for (const PortDetail& port : ports) out += "[" + port.name + "]";
    return out;
  };
  const std::vector<PortDetail> details = read_node_ports(parse(R"({"attributes": {"portDetails": [
      {"id": "p1", "name": "fuel", "semanticId": "S", "direction": "in", "attributes": {"portSide": "left", "sideHint": "East"}},
      {"name": ""}, 5, {"name": 4, "portSide": "right", "attributes": {"portSide": "left"}}],
      "ports": ["ignored"]}})"));
  ASSERT_EQ(details.size(), 2U);
  EXPECT_EQ(details[0].id, "p1");
  EXPECT_EQ(details[0].semantic_id, "S");
  EXPECT_EQ(details[0].direction, "in");
  EXPECT_EQ(details[0].port_side, "left");
  EXPECT_EQ(details[0].side_hint, "East");
  EXPECT_EQ(details[1].name, "4");
  EXPECT_EQ(details[1].port_side, "right");
  EXPECT_EQ(compact(details[1].entry), R"({"name":4,"portSide":"right","attributes":{"portSide":"left"}})");
  // An empty details list falls back to the plain list, which keeps every
  // entry.
  const std::vector<PortDetail> plain =
      read_node_ports(parse(R"({"attributes": {"portDetails": [], "ports": ["a", 2, null, {"name": "x"}, true]}})"));
  EXPECT_EQ(names(plain), "[a][2][][][true]");
  EXPECT_EQ(compact(plain[1].entry), R"({"name":"2"})");
  EXPECT_TRUE(plain[0].id.empty() && plain[0].direction.empty() && plain[0].side_hint.empty());
  EXPECT_EQ(names(read_node_ports(parse(R"({"attributes": {"ports": ["q", null]}})"))), "[q][]");
  EXPECT_TRUE(read_node_ports(parse(R"({"attributes": {"ports": "a"}})")).empty());
  EXPECT_TRUE(read_node_ports(parse(R"({"id": "a"})")).empty());
}

}  // namespace
}  // namespace velmar::diagram
