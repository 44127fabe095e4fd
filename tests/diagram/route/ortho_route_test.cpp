// The orthogonal router: the cases of its rules, routes around generated
// obstacles, and the fixtures drawn as SVG cards that a viewer takes (the
// XML parser, xmllint and rsvg-convert); the PNGs are kept beside the test
// program (diagram-route-cards/) for a person to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/svg_check.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/route/route_helpers.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {
namespace {

namespace fs = std::filesystem;
using Points = std::vector<Point>;

// Moves each side out by d, so the size grows by 2d: a box {10, 10, 20, 20} with d = 9.5 becomes
// {0.5, 0.5, 39, 39}.
LaidOutRect inflate(const LaidOutRect& box, double d) { return {box.x - d, box.y - d, box.width + 2 * d, box.height + 2 * d}; }

// Every segment is horizontal or vertical, and none but the first and the
// last comes closer than margin - 0.5 to an obstacle.
void expect_clear_orthogonal(const Points& route, const std::vector<LaidOutRect>& obstacles, double margin,
                             const std::string& what) {
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // statement.
  ASSERT_GE(route.size(), 2u) << what;
  std::vector<LaidOutRect> inflated;
  // The half unit of slack keeps rounding from failing a segment that runs exactly at the margin:
  // with margin 10 the box grows by 9.5, so a segment 10 away stays outside.
  for (const LaidOutRect& box : obstacles) inflated.push_back(inflate(box, margin - 0.5));
  for (std::size_t k = 0; k + 1 < route.size(); ++k) {
    const Point& a = route[k];
    const Point& b = route[k + 1];
    EXPECT_TRUE(std::fabs(a.x - b.x) < 0.01 || std::fabs(a.y - b.y) < 0.01) << what << " segment " << k;
    // The end segments touch the source and target boxes, which callers add to the obstacles, so
    // they must cross the inflated boxes. A route of two or three points therefore gets the
    // direction check alone.
    if (k == 0 || k + 2 == route.size()) continue;
    EXPECT_FALSE(segment_crosses_obstacles(a, b, inflated, {})) << what << " segment " << k;
  }
}

// One picture: the router's inputs and its answer. The route stays empty until the router has run,
// and an empty one is drawn as a card without a path.
struct Card {
  std::string name;
  LaidOutRect source;
  LaidOutRect target;
  std::vector<LaidOutRect> obstacles;
  std::vector<RouteContainer> containers;
  std::optional<Points> route;
};

SvgElement rect_element(const LaidOutRect& box, const std::string& fill, const std::string& stroke) {
  return new_svg_element("rect")
      .with_svg_number_attribute("x", box.x)
      .with_svg_number_attribute("y", box.y)
      .with_svg_number_attribute("width", box.width)
      .with_svg_number_attribute("height", box.height)
      .with_svg_style("fill", fill)
      .with_svg_style("stroke", stroke);
}

// Finds the box around everything to be drawn, adds a margin and paints from back to front. Two
// boxes spanning (0, 0) to (300, 50) give a viewBox that starts at (-24, -40) and is 348 wide and
// 114 high.
std::string draw_card(const Card& card) {
  double min_x = std::min(card.source.x, card.target.x);
  double min_y = std::min(card.source.y, card.target.y);
  double max_x = std::max(card.source.x + card.source.width, card.target.x + card.target.width);
  double max_y = std::max(card.source.y + card.source.height, card.target.y + card.target.height);
  const auto widen = [&](const LaidOutRect& b) {
    min_x = std::min(min_x, b.x);
    min_y = std::min(min_y, b.y);
    max_x = std::max(max_x, b.x + b.width);
    max_y = std::max(max_y, b.y + b.height);
  };
  for (const auto& b : card.obstacles) widen(b);
  for (const auto& c : card.containers) widen({c.x, c.y, c.width, c.height});
  // A route may run outside all the boxes, so each of its points widens the frame too, as a box of
  // no size.
  if (card.route) {
    for (const Point& p : *card.route) widen({p.x, p.y, 0, 0});
  }
  constexpr double margin = 24;
  min_x -= margin;
  // The extra 16 on top makes room for the caption, whose baseline then lies 24 above the topmost
  // shape.
  min_y -= margin + 16;
  max_x += margin;
  max_y += margin;
  SvgElement root = new_svg_element("svg")
                        .with_svg_attribute("class", "route-card")
                        .with_svg_number_attribute("width", max_x - min_x)
                        .with_svg_number_attribute("height", max_y - min_y)
                        .with_svg_attribute("viewBox", format_svg_number(min_x) + " " + format_svg_number(min_y) + " " +
                                                           format_svg_number(max_x - min_x) + " " +
                                                           format_svg_number(max_y - min_y))
                        .with_svg_extra_attribute("xmlns", "http://www.w3.org/2000/svg");
  // SVG paints in document order, so the background has to be the first child or it would hide
  // what comes before it.
  root.with_svg_child(rect_element({min_x, min_y, max_x - min_x, max_y - min_y}, "#ffffff", "none"));
  root.with_svg_child(new_svg_element("text")
                          .with_svg_number_attribute("x", min_x + 8)
                          .with_svg_number_attribute("y", min_y + 16)
                          .with_svg_style("font-size", "12px")
                          .with_svg_text(card.name + (card.route ? "" : " (no route)")));
  // Containers go below the obstacles and end boxes they surround; the header strip is painted
  // over the top of its container's outline.
  for (const RouteContainer& c : card.containers) {
    root.with_svg_child(rect_element({c.x, c.y, c.width, c.height}, "none", "#6b7280").with_svg_style("stroke-dasharray", "4 3"));
    root.with_svg_child(rect_element({c.x, c.y, c.width, c.header_height}, "#eef0f4", "#6b7280"));
  }
  for (const LaidOutRect& b : card.obstacles) root.with_svg_child(rect_element(b, "#d1d5db", "#374151"));
  root.with_svg_child(rect_element(card.source, "#dbeafe", "#2563eb"));
  root.with_svg_child(rect_element(card.target, "#dcfce7", "#16a34a"));
  // Drawn last so that no box covers the route. Without the fill of "none", SVG would fill the
  // area enclosed by the bends in black.
  if (card.route) {
    root.with_svg_child(new_svg_element("path")
                            .with_svg_attribute("d", polyline_path_data(*card.route))
                            .with_svg_style("fill", "none")
                            .with_svg_style("stroke", "#d97706")
                            .with_svg_style("stroke-width", "2px"));
  }
  std::string out;
  write_svg_element(root, out);
  return out;
}

// In the one-bend case both routes are 325 long: 150 right and 175 down from A's right side, or
// 175 down and 150 right from its bottom. The expected points thus pin the tie-break as well as
// the length.
TEST(OrthoRoute, FixturesOfTheRules) {
  // Equal boxes side by side: the stubs on one line simplify away.
  EXPECT_EQ(route_between_boxes({0, 0, 100, 50}, {200, 0, 100, 50}, {}, {}, 10), (Points{{100, 25}, {200, 25}}));
  // One bend; the equal-cost route through A's bottom loses on queue order.
  EXPECT_EQ(route_between_boxes({0, 0, 100, 50}, {200, 200, 100, 50}, {}, {}, 10),
            (Points{{100, 25}, {250, 25}, {250, 200}}));
  // Facing points on one line.
  EXPECT_EQ(route_between_points({0, 10}, RouteSide::Right, {100, 10}, RouteSide::Left, {}, 10), (Points{{0, 10}, {100, 10}}));
  // The straight fallback: facing side middles; one centre gives right sides.
  // A box hemmed in by boxes that touch it has no route.
  const LaidOutRect hemmed{100, 100, 50, 50};
  // Each neighbour shares a full edge with the hemmed box, for example the upper one ends at y =
  // 100 where the box begins, so all four side middles are blocked at once.
  EXPECT_FALSE(route_between_boxes(hemmed, {400, 100, 50, 50},
                                   {{100, 50, 50, 50}, {100, 150, 50, 50}, {50, 100, 50, 50}, {150, 100, 50, 50}}, {}, 10));
}

// The router gives up by count: 161 obstacles are refused and 160 are routed. The boxes all start
// at (400, 400) or beyond, far from the direct line, so a refusal here can't come from a blocked
// way.
TEST(OrthoRoute, ObstacleLimit) {
  std::vector<LaidOutRect> many;
  // Twenty boxes to a row, 40 apart; the integer division i / 20 gives the row.
  for (int i = 0; i < 161; ++i) many.push_back({static_cast<double>(i % 20) * 40 + 400, static_cast<double>(i / 20) * 40 + 400, 10, 10});
  EXPECT_FALSE(route_between_boxes({0, 0, 50, 50}, {200, 0, 50, 50}, many, {}, 10));
  EXPECT_FALSE(route_between_points({0, 0}, RouteSide::Right, {100, 0}, RouteSide::Left, many, 10));
  std::vector<RouteContainer> eleven(11, RouteContainer{1000, 1000, 10, 10, 2});
  // Containers count toward the limit too: 150 obstacles alone are under it, and the 11 containers
  // bring the total to 161.
  EXPECT_FALSE(route_between_boxes({0, 0, 50, 50}, {200, 0, 50, 50},
                                   std::vector<LaidOutRect>(many.begin(), many.begin() + 150), eleven, 10));
  // Down to 160 obstacles, and the straight route comes back.
  many.pop_back();
  EXPECT_EQ(route_between_boxes({0, 0, 50, 50}, {200, 0, 50, 50}, many, {}, 10), (Points{{50, 25}, {200, 25}}));
}

// The two ends differ by 0.004 in y, which is under the merging tolerance of 0.01, so one
// candidate line serves both and no small jog appears between them.
TEST(OrthoRoute, QueueOrderAndLineMerging) {
  // A candidate line within 0.01 of another merges into the smaller one;
  // stubs are found on it by tolerance.
  const auto route = route_between_points({0, 10.004}, RouteSide::Right, {100, 10}, RouteSide::Left, {}, 10);
  ASSERT_TRUE(route);
  // Compared exactly, because the route has to keep the caller's own end points and not move them
  // onto the merged line.
  EXPECT_EQ(route->front().y, 10.004);
  EXPECT_EQ(route->back().y, 10);
  EXPECT_EQ(route->size(), 2u);
}

// The wall spans y 40 to 180 and blocks the direct line at y = 80. Passing just above it at y = 30
// would run through the header, which ends at y = 40, so the router has to find another way round.
TEST(OrthoRoute, ContainersKeepRoutesOffHeadersAndBorders) {
  const RouteContainer container{0, 0, 400, 300, 40};
  const LaidOutRect a{40, 60, 80, 40};
  const LaidOutRect b{280, 60, 80, 40};
  const LaidOutRect wall{170, 40, 60, 140};
  const auto route = route_between_boxes(a, b, {wall}, {container}, 10);
  ASSERT_TRUE(route);
  expect_clear_orthogonal(*route, {wall, a, b}, 10, "container");
  for (std::size_t k = 0; k + 1 < route->size(); ++k) {
    const Point& p = (*route)[k];
    const Point& q = (*route)[k + 1];
    // With these numbers no horizontal segment may lie strictly between y = -9.5 and y = 49.5. The
    // check looks at y alone, so a run at such a height beside the container would fail as well.
    if (std::fabs(p.y - q.y) < 0.01) {
      EXPECT_FALSE(p.y > container.y - 9.5 && p.y < container.y + container.header_height + 9.5) << k;
    }
  }
}

// The seed is fixed and the C++ standard fixes the sequence of mt19937, so each run sees the same
// fields. Taking remainders directly avoids the library's distributions, whose results may differ
// between implementations.
TEST(OrthoRoute, GeneratedObstacleFields) {
  std::mt19937 random(51108);
  int found = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<LaidOutRect> obstacles;
    const int count = 5 + static_cast<int>(random() % 36);
    for (int i = 0; i < count; ++i) {
      // Left edges run from 100 to 999 and widths from 20 to 79, so obstacles stay between the
      // source, which ends at 60, and the target, which starts at 1100. They may overlap each
      // other. The braces guarantee that the draws happen in the order x, y, width, height.
      obstacles.push_back({static_cast<double>(random() % 900) + 100, static_cast<double>(random() % 600),
                           static_cast<double>(20 + random() % 60), static_cast<double>(20 + random() % 40)});
    }
    const LaidOutRect source{0, static_cast<double>(random() % 500), 60, 40};
    const LaidOutRect target{1100, static_cast<double>(random() % 500), 60, 40};
    const auto route = route_between_boxes(source, target, obstacles, {}, 6);
    // A field may be truly blocked, so a missing route is no failure by itself; the count after
    // the loop keeps this skip from emptying the test.
    if (!route) continue;
    ++found;
    auto all = obstacles;
    // The end boxes count as obstacles for the middle segments, so a route may not hug or cut
    // through its own source or target.
    all.push_back(source);
    all.push_back(target);
    expect_clear_orthogonal(*route, all, 6, "round " + std::to_string(round));
    // The same input must give the same points, including the choice among routes of equal cost.
    EXPECT_EQ(route_between_boxes(source, target, obstacles, {}, 6), route) << "deterministic";
  }
  EXPECT_GT(found, 20);
}

TEST(OrthoRoute, CardsTakenByAViewer) {
  std::vector<Card> cards = {
      {"side by side", {0, 0, 100, 50}, {200, 0, 100, 50}, {}, {}, {}},
      {"one bend", {0, 0, 100, 50}, {200, 200, 100, 50}, {}, {}, {}},
      {"around a box", {0, 0, 100, 50}, {300, 0, 100, 50}, {{150, -20, 100, 90}}, {}, {}},
      {"inside a container", {40, 60, 80, 40}, {280, 60, 80, 40}, {{170, 40, 60, 140}}, {{0, 0, 400, 300, 40}}, {}},
      {"hemmed in", {100, 100, 50, 50}, {400, 100, 50, 50},
       {{100, 50, 50, 50}, {100, 150, 50, 50}, {50, 100, 50, 50}, {150, 100, 50, 50}}, {}, {}},
  };
  std::vector<LaidOutRect> field;
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    field.push_back({static_cast<double>(random() % 700) + 100, static_cast<double>(random() % 400),
                     static_cast<double>(20 + random() % 50), static_cast<double>(20 + random() % 30)});
  }
  cards.push_back({"forty obstacles", {0, 200, 60, 40}, {900, 100, 60, 40}, field, {}, {}});
  // On Linux this link names the running program, so the cards land beside it whatever the working
  // directory is.
  const fs::path kept = fs::read_symlink("/proc/self/exe").parent_path() / "diagram-route-cards";
  fs::create_directories(kept);
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    Card& card = cards[i];
    card.route = route_between_boxes(card.source, card.target, card.obstacles, card.containers, 10);
    // Tied to the card's name: renaming "hemmed in" in the list means changing it here too.
    EXPECT_EQ(card.route.has_value(), card.name != "hemmed in") << card.name;
    if (card.route) {
      auto all = card.obstacles;
      all.push_back(card.source);
      all.push_back(card.target);
      expect_clear_orthogonal(*card.route, all, 10, card.name);
    }
    files.push_back(kept / ("route-" + std::to_string(i) + ".svg"));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // checker reads it.
    std::ofstream(files.back(), std::ios::binary) << draw_card(card);
  }
  EXPECT_EQ(testing::check_svg_files(files, kept, true), "");
  // The PNG keeps the full SVG name, as in route-0.svg.png.
  for (const fs::path& file : files) EXPECT_TRUE(fs::exists(file.string() + ".png")) << file;
}

}  // namespace
}  // namespace velmar::diagram
