// Interconnection connector routes tied to their port centres, the lowest
// common container's offset, and the small route helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../view/view_test_support.hpp"
#include "velmar/diagram/route/connector_routes.hpp"
#include "velmar/diagram/route/route_helpers.hpp"

namespace velmar::diagram {
namespace {

using Points = std::vector<Point>;
using view_testing::parse;

LaidOutEdge edge_with(std::vector<EdgeSection> sections, std::string attributes = "{}") {
  LaidOutEdge edge;
  edge.attributes = build_attribute_map(parse(attributes));
  edge.connector = read_interconnection_connector_facts(edge.attributes);
  edge.layout = EdgeLayout{std::move(sections), std::nullopt, std::nullopt, {}};
  return edge;
}

TEST(ConnectorRoutes, SimplifyAndStubs) {
  EXPECT_EQ(simplify_route({{0, 0}, {0, 0}, {10, 0}, {20, 0}, {20, 5}, {20, 10}}), (Points{{0, 0}, {20, 0}, {20, 10}}));
  EXPECT_EQ(simplify_route({{0, 0}, {10, 0}, {5, 0}}), (Points{{0, 0}, {5, 0}}));
  EXPECT_EQ(simplify_route({{0, 0}, {1, 1}, {2, 2}}), (Points{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(orthogonal_stub({1, 2}, {1, 2.0000001}), (Points{{1, 2}}));
  EXPECT_EQ(orthogonal_stub({0, 0}, {5, 5}), (Points{{0, 0}, {5, 0}, {5, 5}}));
  EXPECT_EQ(orthogonal_stub({0, 0}, {0, 5}), (Points{{0, 0}, {0, 5}}));
}

TEST(ConnectorRoutes, PortCentres) {
  EXPECT_FALSE(port_centers(LaidOutEdge{}));
  EXPECT_FALSE(port_centers(edge_with({})));
  // The source centre moves 5 toward the route, which leaves along x first;
  // the target centre likewise, arriving along y then x.
  EdgeSection section{Point{20, 10}, {{20, 60}}, Point{80, 60}};
  EXPECT_EQ(port_centers(edge_with({section}, R"({"_sourcePortCenter":{"x":0,"y":0},"_targetPortCenter":{"x":100,"y":50}})")),
            (Points{{5, 0}, {20, 0}, {20, 60}, {80, 60}, {80, 50}, {95, 50}}));
  // A first point within 0.5 of the centre keeps the centre; a centre whose
  // "y" is no number counts as absent.
  EXPECT_EQ(port_centers(edge_with({EdgeSection{Point{0.3, 0.2}, {}, Point{0.3, 40}}},
                                   R"({"_sourcePortCenter":{"x":0,"y":0},"_targetPortCenter":{"x":0,"y":"x"}})")),
            (Points{{0, 0}, {0.3, 0}, {0.3, 40}}));
  // The owner-offset frame puts the ends on the ports and wins.
  LaidOutEdge owned = edge_with({EdgeSection{Point{0, 0}, {}, Point{50, 0}}},
                                R"({"_sourcePortCenter":{"x":100,"y":100},"_targetPortCenter":{"x":150,"y":100}})");
  owned.layout->edge_owner_offset = Point{100, 100};
  EXPECT_EQ(port_centers(owned), (Points{{100, 100}, {150, 100}}));
  // With one centre only, the untranslated route scores 0 and wins.
  LaidOutEdge one = edge_with({EdgeSection{Point{0, 0}, {}, Point{50, 0}}}, R"({"_targetPortCenter":{"x":150,"y":100}})");
  one.layout->edge_owner_offset = Point{100, 100};
  EXPECT_EQ(port_centers(one)->front(), (Point{0, 0}));
  // An owner offset of 0.0004 reads as 0.000: a copy of (0, 0), dropped.
  LaidOutEdge tiny = edge_with({EdgeSection{Point{0, 0}, {}, Point{50, 0}}});
  tiny.layout->edge_owner_offset = Point{0.0004, 0};
  EXPECT_EQ(port_centers(tiny), (Points{{0, 0}, {50, 0}}));
}

TEST(ConnectorRoutes, CommonContainerOffset) {
  const auto entry = [](std::string id, std::string container, double x, double y) {
    return InterconnectionNodeEntry{std::move(id), std::move(container), x, y};
  };
  InterconnectionNodeTable table;
  for (auto e : {entry("root", "", 40, 60), entry("a", "root", 50, 70), entry("b", "root", 200, 70),
                 entry("c", "a", 60, 80), entry("lone", "", 500, 500), entry("x", "y", 1, 1), entry("y", "x", 2, 2)}) {
    table.emplace(e.id, e);
  }
  EXPECT_EQ(lca_offset(table.at("c"), table.at("b"), table), (std::pair<double, double>{40, 60}));
  EXPECT_EQ(lca_offset(table.at("a"), table.at("c"), table), (std::pair<double, double>{50, 70}));
  EXPECT_EQ(lca_offset(table.at("c"), table.at("lone"), table), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(container_chain(table.at("x"), table), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(container_chain(table.at("c"), table), (std::vector<std::string>{"c", "a", "root"}));
}

TEST(RouteHelpers, ExtentObstaclesAndPaths) {
  BehaviorLayoutResult layout;
  EXPECT_EQ(behavior_layout_extent(layout), (LayoutExtent{0, 0, 0, 0}));
  layout.positions.insert_or_assign("n", LaidOutRect{10, 20, 30, 40});
  EXPECT_EQ(behavior_layout_extent(layout), (LayoutExtent{10, 20, 40, 60}));
  layout.edge_sections_by_id.insert_or_assign("e", std::vector<EdgeSection>{{std::nullopt, {{0, 100}}, std::nullopt}});
  layout.edge_labels_by_id.insert_or_assign("e", std::vector<DlkLabelBox>{{{500, 5, 10, 10}, "l", "t"}});
  EXPECT_EQ(behavior_layout_extent(layout), (LayoutExtent{0, 5, 510, 100}));

  const std::vector<LaidOutRect> box = {{0, 0, 10, 10}};
  EXPECT_FALSE(segment_crosses_obstacles({-5, 0}, {15, 0}, box, {}));    // along the top border
  EXPECT_FALSE(segment_crosses_obstacles({-5, -5}, {0, 0}, box, {}));    // touches a corner
  EXPECT_FALSE(segment_crosses_obstacles({-5, 5}, {0, 5}, box, {}));     // ends on the border
  EXPECT_TRUE(segment_crosses_obstacles({5, 5}, {50, 5}, {}, box));      // starts inside
  EXPECT_TRUE(segment_crosses_obstacles({5, 5}, {5, 5}, box, {}));
  EXPECT_FALSE(segment_crosses_obstacles({10, 5}, {10, 5}, box, {}));
  EXPECT_TRUE(segment_crosses_obstacles({-5, -5}, {15, 15}, box, {}));

  EXPECT_EQ(polyline_path_data({{0, 0}, {10, 5.5}, {20, 5.5}}), "M0,0L10,5.5L20,5.5");
  EXPECT_EQ(polyline_path_data({}), "");
}

}  // namespace
}  // namespace velmar::diagram
