// The interconnection renderer: milliseconds of draw_prepared_view for a
// laid-out view of 100, 1,000 and (with 2,000 connectors) the issue's
// 1,000-part view: parts on a grid with an in and an out port each, every
// part joined to its right and lower neighbours by typed, labelled
// connections with port families, routed out of the port, along a lane and
// into the other port. The "label_ms" counter is the part of one drawing
// spent placing the connector labels, and BM_IbdLabelsScan places the same
// labels by the scan of every part, route segment and placed box per
// candidate that the renderer's grids replace (the same positions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/route_geometry.hpp"

#include "draw_json_road.hpp"

namespace {

using velmar::common::JsonValue;
namespace diagram = velmar::diagram;

// Builds the same graph for the same number of parts, with nodes and edges in the order of their
// layout records. BM_IbdLabelsScan relies on that order when it pairs edge e with route e. The
// number of parts must be above 0 for the modulos to hold.
diagram::InterconnectionViewGraph wide_view(int parts) {
  diagram::InterconnectionViewGraph graph;
  graph.title = "Wide";
  graph.meta = JsonValue::object();
  JsonValue families = JsonValue::array();
  for (int f = 0; f < 14; ++f) families.push_back(JsonValue::string("Family " + std::to_string(f)));
  graph.meta.set("portFamilies", std::move(families));
  // Read from the meta just filled, so the port families have to be set before this line.
  graph.drawn_meta = diagram::read_interconnection_meta(graph.meta);
  diagram::InterconnectionLayoutDto layout;
  const int columns = 40;
  for (int i = 0; i < parts; ++i) {
    diagram::LaidOutNode node;
    node.id = "p" + std::to_string(i);
    node.label = "part " + std::to_string(i);
    node.kind = "part";
    node.x = (i % columns) * 320.0;
    // Integer division gives the row: part 85 is in column 5 of row 2, at x = 1600 and y = 520.
    // Parts of 200 by 140 on steps of 320 by 260 leave gaps of 120 both ways for routes and
    // labels.
    node.y = (i / columns) * 260.0;
    node.width = 200;
    node.height = 140;
    // The port ids are derived from the node id, such as p3.in and p3.out, so the id must be set
    // before this text is put together.
    auto details = velmar::common::parse_json_value(R"([{"name":"in","id":")" + node.id +
                                                    R"(.in","direction":"in"},{"name":"out","id":")" + node.id +
                                                    R"(.out","direction":"out"}])");
    node.attributes.insert_or_assign("portDetails", std::move(*details));
    node.attributes.insert_or_assign("notationRole", JsonValue::string("usage"));
    // Derived from the attributes, so it has to follow both insertions above; attributes added
    // later would not be reflected in it.
    node.part = diagram::read_interconnection_part_facts(node.attributes);
    diagram::InterconnectionLayoutNodeDto record;
    record.id = node.id;
    record.x = node.x;
    record.y = node.y;
    // Anchors are relative to the part's corner: (0, 70) is the middle of the left edge and,
    // below, (200, 70) the middle of the right edge. The edge loop repeats these offsets for its
    // route ends, so they must change together.
    record.port_anchors.insert_or_assign("in", diagram::InterconnectionLayoutPortAnchor{0, 70, "WEST", std::nullopt});
    record.port_anchors.insert_or_assign(
        "out", diagram::InterconnectionLayoutPortAnchor{200, 70, "EAST",
                                                        diagram::InterconnectionLayoutPortLabel{170, 56, 18, 10, "out"}});
    record.port_draw_order = diagram::InterconnectionLayoutPortDrawOrder{{"in"}, {"out"}};
    layout.nodes.push_back(std::move(record));
    graph.nodes.push_back(std::move(node));
  }
  for (int e = 0; e < 2 * parts; ++e) {
    const int from = e % parts;
    // The first half of the edges joins each part to the next one, the second half to the part 40
    // further on. With 1,000 parts, edge 5 runs p5 to p6 and edge 1005 runs p5 to p45. The modulo
    // wraps at the end, so edge 999 runs p999 to p0.
    const int to = e < parts ? (from + 1) % parts : (from + columns) % parts;
    diagram::LaidOutEdge edge;
    edge.id = "c" + std::to_string(e);
    edge.source = "p" + std::to_string(from);
    edge.target = "p" + std::to_string(to);
    edge.label = "link " + std::to_string(e);
    edge.edge_kind = "connection";
    edge.attributes.insert_or_assign("typedProjection", JsonValue::boolean(true));
    edge.attributes.insert_or_assign("relationType", JsonValue::string("connector"));
    // Stays within 0 to 13, matching the 14 family names put into the meta.
    edge.attributes.insert_or_assign("portFamily", JsonValue::unsigned_number(static_cast<std::uint64_t>(e % 14)));
    edge.connector = diagram::read_interconnection_connector_facts(edge.attributes);
    const diagram::LaidOutNode& a = graph.nodes[static_cast<std::size_t>(from)];
    const diagram::LaidOutNode& b = graph.nodes[static_cast<std::size_t>(to)];
    const diagram::Point p{a.x + 200, a.y + 70};
    const diagram::Point q{b.x, b.y + 70};
    // Puts the vertical lane 40, 50 or 60 to the right of the out port, so neighbouring connectors
    // do not all share one line.
    const double mx = p.x + 40 + (e % 3) * 10;
    // Edge 0, from p0 to p1, becomes (200,70), (240,70), (240,50), (300,50), (300,70), (320,70).
    // The route arrives 20 above the port, drops to its height and enters from the left. The id is
    // copied here, before the edge itself is moved.
    layout.edges.push_back({edge.id, {p, {mx, p.y}, {mx, q.y - 20}, {q.x - 20, q.y - 20}, {q.x - 20, q.y}, q}});
    graph.edges.push_back(std::move(edge));
  }
  graph.interconnection_layout = std::move(layout);
  return graph;
}

JsonValue wide_input(int parts) {
  JsonValue input = diagram::interconnection_view_graph_to_json(wide_view(parts));
  // The kind of view is added to the finished JSON so that draw_prepared_view can tell which
  // drawing is wanted.
  input.set("view", JsonValue::string("interconnection-view"));
  return input;
}

void BM_DrawInterconnection(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const JsonValue input = wide_input(parts);
  // The same view as a struct, since the separately timed runs below call the renderer directly
  // and skip the reading of JSON.
  const diagram::InterconnectionViewGraph graph = wide_view(parts);
  double label_ms = 0.0;
  double drawing_ms = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(diagram::draw_prepared_view(input, diagram::LIGHT_THEME, 0, 0));
  }
  // One drawing with the placement timed, for its share.
  for (int run = 0; run < 3; ++run) {
    diagram::ConnectorDrawingTimes times;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(diagram::draw_interconnection_diagram(graph, diagram::LIGHT_THEME, nullptr, &times));
    drawing_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    label_ms += times.label_placement_ms;
  }
  state.counters["label_ms"] = label_ms / 3.0;
  state.counters["label_share"] = label_ms / drawing_ms;
}

// The scan: each candidate box against every part, every route segment and
// every box placed before it.
void BM_IbdLabelsScan(benchmark::State& state) {
  const diagram::InterconnectionViewGraph graph = wide_view(static_cast<int>(state.range(0)));
  // Left, top, right and bottom in drawing coordinates, with y growing downwards, so t is the
  // smaller of the two heights.
  struct Box {
    double l, t, r, b;
  };
  std::vector<std::vector<diagram::Point>> routes;
  for (const auto& edge : graph.interconnection_layout->edges) routes.push_back(edge.route_points);
  std::size_t placed_count = 0;
  for (auto _ : state) {
    // Starts empty in every iteration; labels kept from an earlier one would block the places they
    // had taken.
    std::vector<Box> taken;
    for (const auto& node : graph.interconnection_layout->nodes) {
      for (const auto& [id, anchor] : node.port_anchors) {
        if (anchor.label) {
          // Port labels are stored relative to their part, so the part's position is added. For p0
          // the box is x 170 to 188 and y 56 to 68, including 2 extra below.
          taken.push_back({node.x + anchor.label->x, node.y + anchor.label->y, node.x + anchor.label->x + anchor.label->width,
                           node.y + anchor.label->y + anchor.label->height + 2});
        }
      }
    }
    // Captures taken by reference, so each call also sees the labels placed since the last one.
    // Clearances are 14 to parts, 3 to routes and 5 to other boxes. All comparisons are strict, so
    // a box exactly 14 away from a part counts as free.
    const auto free = [&](const Box& q) {
      for (const diagram::LaidOutNode& n : graph.nodes) {
        if (q.r + 14 > n.x && n.x + n.width + 14 > q.l && n.y + n.height + 14 > q.t && q.b + 14 > n.y) return false;
      }
      for (const auto& route : routes) {
        // Written as p + 1 < size so that an empty route or a single point gives no segment,
        // instead of wrapping below zero.
        for (std::size_t p = 0; p + 1 < route.size(); ++p) {
          const diagram::Point& a = route[p];
          const diagram::Point& b = route[p + 1];
          // A segment may run in either direction, hence min and max. The label's own route is
          // tested too; candidates sit 10 away from their segment, which is more than the 3 asked
          // for here.
          if (std::min(a.x, b.x) < q.r + 3 && std::min(a.y, b.y) < q.b + 3 && q.l < std::max(a.x, b.x) + 3 &&
              q.t < std::max(a.y, b.y) + 3) {
            return false;
          }
        }
      }
      for (const Box& o : taken) {
        if (q.r + 5 > o.l && o.r + 5 > q.l && o.b + 5 > q.t && q.b + 5 > o.t) return false;
      }
      return true;
    };
    placed_count = 0;
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
      // Estimates the label width from its number of bytes: "link 7" has 6, giving 49.
      const double w = 6.5 * static_cast<double>(graph.edges[e].label.size()) + 10;
      std::vector<diagram::IndexedRouteSegment> segments = diagram::indexed_route_segments(routes[e], 0);
      // Horizontal segments come first, longer before shorter. The stable sort keeps equal ones in
      // their previous order, so the chosen positions are repeatable.
      std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
        if (a.horizontal != b.horizontal) return a.horizontal;
        return a.length > b.length;
      });
      bool placed = false;
      for (const auto& s : segments) {
        if (placed) break;
        // A horizontal segment needs the label's width plus 12, a vertical one its height of 16
        // plus 12. Edge 0 finds no place: its longest horizontal piece is 60, below 49 + 12 = 61,
        // and its vertical ones are 20.
        if (s.horizontal ? s.length < w + 12 : s.length < 28) continue;
        // Tries the middle first, then the two quarter points.
        for (const double f : {0.5, 0.25, 0.75}) {
          const double x = s.x1 + (s.x2 - s.x1) * f;
          const double y = s.y1 + (s.y2 - s.y1) * f;
          std::vector<Box> boxes;
          if (s.horizontal) {
            // The label may not reach past the ends of its segment. On a length of 100 a label
            // 68.5 wide fits at the middle only, since at a quarter it would start at 25 - 34.25.
            // The continue moves on to the next fraction.
            if (x - w / 2 < std::min(s.x1, s.x2) || x + w / 2 > std::max(s.x1, s.x2)) continue;
            // Above the line is preferred to below it; for vertical segments, left is preferred to
            // right.
            boxes = {{x - w / 2, y - 26, x + w / 2, y - 10}, {x - w / 2, y + 10, x + w / 2, y + 26}};
          } else {
            if (y - 8 < std::min(s.y1, s.y2) || y + 8 > std::max(s.y1, s.y2)) continue;
            boxes = {{x - w - 10, y - 8, x - 10, y + 8}, {x + 10, y - 8, x + 10 + w, y + 8}};
          }
          for (const Box& box : boxes) {
            if (!free(box)) continue;
            // From here on later edges have to avoid this label, so the result depends on the
            // order of the edges.
            taken.push_back(box);
            placed = true;
            ++placed_count;
            break;
          }
          // Leaves the loop over fractions; the check at the top of the segment loop then ends the
          // search for this edge. An edge whose candidates all fail simply stays without a label
          // and is not counted.
          if (placed) break;
        }
      }
    }
    benchmark::DoNotOptimize(taken);
  }
  state.counters["placed"] = static_cast<double>(placed_count);
}

}  // namespace

BENCHMARK(BM_DrawInterconnection)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
// The same sizes as the drawing benchmark, so its label_ms can be read against these times. An
// argument of 4,000 parts means 8,000 connectors.
BENCHMARK(BM_IbdLabelsScan)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
