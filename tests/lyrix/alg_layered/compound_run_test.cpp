/*
 * Lays out whole JSON graphs with compound nodes and judges the JSON that comes back. A test
 * writes its input as text, filling placeholders or joining fragments, and hands it to
 * layout_json_text with a service it has built itself. The geometric tests stop on an error
 * result, then walk the document with collect, which turns positions relative to a parent into
 * root positions, and compare boxes looked up by id. Ids must therefore be unique in a graph,
 * nodes and ports together. The edge maps point into the laid out document, which has to outlive
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"

namespace velmar::lyrix {
namespace {

using common::JsonValue;

// Two compound nodes (one holding another) with ports of each constraint
// kind, edges within and across levels, to and from compound ports, labels
// at the centre, head and tail of crossing edges and a self loop inside.
constexpr const char* kNested = R"({"id":"root","layoutOptions":{"algorithm":"layered",
  "hierarchyHandling":"INCLUDE_CHILDREN","direction":"DIRECTION","portConstraints":"FIXED_SIDE",
  "spacing.edgeEdge":"16","padding":"[top=100,left=100,bottom=100,right=100]"},
 "children":[
  {"id":"A","layoutOptions":{"portConstraints":"FIXED_SIDE","padding":"[top=12,left=12,bottom=12,right=12]"},
   "ports":[{"id":"Ain","width":6,"height":6,"layoutOptions":{"port.side":"WEST"}},
            {"id":"Aout","width":6,"height":6,"layoutOptions":{"port.side":"EAST"}}],
   "children":[{"id":"a1","width":30,"height":20},{"id":"a2","width":30,"height":20}]},
  {"id":"B","layoutOptions":{"portConstraints":"FIXED_POS"},
   "ports":[{"id":"Bin","x":-6,"y":10,"width":6,"height":6,"layoutOptions":{"port.side":"WEST"}}],
   "children":[{"id":"b1","width":30,"height":20},
     {"id":"C","ports":[{"id":"Cp","width":6,"height":6}],
      "children":[{"id":"c1","width":20,"height":20},{"id":"c2","width":20,"height":20}]}]},
  {"id":"x","width":40,"height":30},{"id":"y","width":40,"height":30}],
 "edges":[
  {"id":"e1","sources":["a1"],"targets":["a2"]},
  {"id":"e2","sources":["Ain"],"targets":["a1"]},
  {"id":"e3","sources":["a2"],"targets":["Aout"]},
  {"id":"e4","sources":["a2"],"targets":["c1"],"labels":[
     {"text":"t","width":10,"height":8,"layoutOptions":{"edgeLabels.placement":"TAIL"}},
     {"text":"m","width":12,"height":8},
     {"text":"h","width":14,"height":8,"layoutOptions":{"edgeLabels.placement":"HEAD"}}]},
  {"id":"e5","sources":["x"],"targets":["c2"]},
  {"id":"e6","sources":["c1"],"targets":["c2"]},
  {"id":"e7","sources":["c2"],"targets":["c2"]},
  {"id":"e8","sources":["Aout"],"targets":["Bin"]},
  {"id":"e9","sources":["Bin"],"targets":["b1"]},
  {"id":"e10","sources":["b1"],"targets":["Cp"]},
  {"id":"e11","sources":["c1"],"targets":["y"]},
  {"id":"e12","sources":["x"],"targets":["Ain"]}]})";

// The key in kNested is the lower-case "direction", so the search for the upper-case word finds
// the value and swaps exactly its 9 characters. If the placeholder were renamed in kNested alone,
// find would return npos and replace would throw std::out_of_range.
std::string nested_graph(const std::string& direction) {
  std::string text = kNested;
  text.replace(text.find("DIRECTION"), 9, direction);
  return text;
}

// A rectangle by its upper left corner and size, y growing downwards. Looking up an id with
// boxes[...] that the output lacks does not fail but inserts this zero box at the origin.
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

double number(const JsonValue& object, std::string_view key) {
  const JsonValue* member = object.find(key);
  return member == nullptr ? 0.0 : member->as_double();
}

// Every node's box in root coordinates by id, each port's box too, and
// each node's or port's parent node.
void collect(const JsonValue& node, double x, double y, std::map<std::string, Box>& boxes,
             std::map<std::string, std::string>& parents) {
  // Port positions are relative to the node owning them, whose root position is x, y here: a port
  // at -6, 10 of a node at 100, 50 gets the corner 94, 60. The node passed in gets no box itself,
  // so the root is missing from boxes though it appears as a parent.
  if (const JsonValue* ports = node.find("ports")) {
    for (std::size_t i = 0; i < ports->size(); ++i) {
      const JsonValue& port = ports->at(i);
      boxes[port.find("id")->as_string()] = {x + number(port, "x"), y + number(port, "y"), number(port, "width"),
                                             number(port, "height")};
      parents[port.find("id")->as_string()] = node.find("id")->as_string();
    }
  }
  if (const JsonValue* children = node.find("children")) {
    for (std::size_t i = 0; i < children->size(); ++i) {
      const JsonValue& child = children->at(i);
      const double cx = x + number(child, "x");
      const double cy = y + number(child, "y");
      boxes[child.find("id")->as_string()] = {cx, cy, number(child, "width"), number(child, "height")};
      parents[child.find("id")->as_string()] = node.find("id")->as_string();
      collect(child, cx, cy, boxes, parents);
    }
  }
}

// Every edge of the drawing by id, wherever the export put it.
void collect_edges(const JsonValue& node, std::map<std::string, const JsonValue*>& edges) {
  if (const JsonValue* list = node.find("edges")) {
    // The map keeps the address of the element inside the document, so the JSON value must stay
    // alive and unchanged while the map is used. A second edge with the same id would replace the
    // first entry.
    for (std::size_t i = 0; i < list->size(); ++i) edges[list->at(i).find("id")->as_string()] = &list->at(i);
  }
  if (const JsonValue* children = node.find("children")) {
    for (std::size_t i = 0; i < children->size(); ++i) collect_edges(children->at(i), edges);
  }
}

// True if the port meets the node's outline, not merely its area: the boxes must meet on both
// axes, and the port must also abut or straddle one of the four border lines. A 6 x 6 port at -6,
// 10 on a node 30 x 20 at the origin has its right edge on the west border and passes; at 10, 5 it
// lies inside, reaches none of the lines and fails.
bool touches_border(const Box& port, const Box& node) {
  constexpr double tolerance = 1e-6;
  const bool across_x = port.x <= node.x + node.w + tolerance && port.x + port.w >= node.x - tolerance;
  const bool across_y = port.y <= node.y + node.h + tolerance && port.y + port.h >= node.y - tolerance;
  const bool on_vertical = std::abs(port.x + port.w - node.x) < tolerance || std::abs(port.x - node.x - node.w) < tolerance ||
                           (port.x <= node.x + tolerance && port.x + port.w >= node.x - tolerance) ||
                           (port.x <= node.x + node.w + tolerance && port.x + port.w >= node.x + node.w - tolerance);
  const bool on_horizontal = std::abs(port.y + port.h - node.y) < tolerance || std::abs(port.y - node.y - node.h) < tolerance ||
                             (port.y <= node.y + tolerance && port.y + port.h >= node.y - tolerance) ||
                             (port.y <= node.y + node.h + tolerance && port.y + port.h >= node.y + node.h - tolerance);
  return across_x && across_y && (on_vertical || on_horizontal);
}

// An edge such as e4, from a2 in A to c1 in C in B, crosses three borders and is laid out in
// pieces; the output has to show it as one edge with one section and its three labels again. With
// both directions the fixed sides lie along the flow once and across it once.
TEST(CompoundRun, CrossingEdgesComeBackWholeAndCompoundPortsLieOnTheirBorders) {
  const LayoutService service = build_layout_service();
  for (const std::string direction : {"RIGHT", "DOWN"}) {
    SCOPED_TRACE(direction);
    auto laid = layout_json_text(service, nested_graph(direction));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    const JsonValue* value = &*laid;
    std::map<std::string, Box> boxes;
    std::map<std::string, std::string> parents;
    collect(*value, 0, 0, boxes, parents);
    std::map<std::string, const JsonValue*> edges;
    collect_edges(*value, edges);
    ASSERT_EQ(edges.size(), 12u);
    for (const auto& [id, edge] : edges) {
      const JsonValue* sections = edge->find("sections");
      ASSERT_NE(sections, nullptr) << id;
      EXPECT_EQ(sections->size(), 1u) << id;
    }
    const JsonValue& e4 = *edges.at("e4");
    ASSERT_NE(e4.find("labels"), nullptr);
    EXPECT_EQ(e4.find("labels")->size(), 3u);
    // No made-up element reaches the output: only the input's ports.
    for (const auto& [id, parent] : parents) {
      if (id == "Ain" || id == "Aout" || id == "Bin" || id == "Cp") {
        EXPECT_TRUE(touches_border(boxes[id], boxes[parent])) << id;
      }
    }
    // Ten nodes (A, a1, a2, B, b1, C, c1, c2, x, y) and four ports; the root has no box. A port
    // made for a crossing would push the count above 14.
    EXPECT_EQ(boxes.size(), 14u);
  }
}

// A compound node's north or south port wired only from inside names the
// dummy of its nested graph; a placement of the outer graph must not take
// that dummy for one of its own.
TEST(CompoundRun, EveryPlacementLaysOutCompoundPortsWiredFromInside) {
  constexpr const char* kInsideOnly = R"({"id":"root","layoutOptions":{"algorithm":"layered",
    "hierarchyHandling":"INCLUDE_CHILDREN","portConstraints":"FIXED_SIDE",
    "layered.nodePlacement.strategy":"PLACER"},
   "children":[{"id":"A","layoutOptions":{"portConstraints":"FIXED_SIDE"},
     "ports":[{"id":"An","width":8,"height":8,"layoutOptions":{"port.side":"NORTH"}},
              {"id":"As","width":8,"height":8,"layoutOptions":{"port.side":"SOUTH"}}],
     "children":[{"id":"a1","width":20,"height":20},{"id":"a2","width":20,"height":20}]},
    {"id":"b","width":30,"height":30}],
   "edges":[{"id":"e1","sources":["a1"],"targets":["a2"]},{"id":"e2","sources":["An"],"targets":["a1"]},
            {"id":"e3","sources":["a2"],"targets":["As"]},{"id":"e4","sources":["b"],"targets":["a1"]}]})";
  const LayoutService service = build_layout_service();
  for (const char* placer : {"BRANDES_KOEPF", "NETWORK_SIMPLEX", "LINEAR_SEGMENTS", "SIMPLE"}) {
    SCOPED_TRACE(placer);
    std::string text = kInsideOnly;
    text.replace(text.find("PLACER"), 6, placer);
    auto laid = layout_json_text(service, text);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    std::map<std::string, Box> boxes;
    std::map<std::string, std::string> parents;
    collect(*laid, 0, 0, boxes, parents);
    EXPECT_TRUE(touches_border(boxes["An"], boxes["A"]));
    EXPECT_TRUE(touches_border(boxes["As"], boxes["A"]));
    for (const char* child : {"a1", "a2"}) {
      const Box& inner = boxes[child];
      const Box& outer = boxes["A"];
      EXPECT_TRUE(inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
                  inner.y + inner.h <= outer.y + outer.h)
          << child;
    }
  }
}

// Two compound nodes with north and south ports, each holding a compound
// node with one west port: edges between their leaves, and between the
// leaves of the inner ones, put a south port's dummy alone into the last
// layer of a nested graph (laid out rightwards), where no east or west port
// dummies are.
TEST(CompoundRun, ANestedGraphEndingInASouthPortDummyIsLaidOut) {
  // A template for one compound node. The capital P starts its ids and occurs nowhere else in the
  // text, so exchanging that letter renames the whole node: with A, the ports become AN and AS and
  // the inner node Ad gets the port Adp. An option value containing a capital P would be damaged
  // by the exchange.
  constexpr const char* kCompound = R"({"id":"P","layoutOptions":{"portConstraints":"FIXED_SIDE"},
    "ports":[{"id":"PN","width":8,"height":8,"layoutOptions":{"port.side":"NORTH"}},
             {"id":"PS","width":8,"height":8,"layoutOptions":{"port.side":"SOUTH"}}],
    "children":[{"id":"Pn0","width":20,"height":15},{"id":"Pn1","width":25,"height":18},
      {"id":"Pd","ports":[{"id":"Pdp","width":6,"height":6,"layoutOptions":{"port.side":"WEST"}}],
       "children":[{"id":"Pd0","width":20,"height":20},{"id":"Pd1","width":20,"height":20}]}]})";
  const auto compound = [&](char name) {
    std::string text = kCompound;
    for (std::size_t at = text.find('P'); at != std::string::npos; at = text.find('P', at + 1)) text[at] = name;
    return text;
  };
  // A wire's index is the number in its edge id, e0 to e14, by which the checks below find the
  // edge. Six wires belong to A, six to B, and the last three join the two; Ad1 to Bd0 crosses the
  // four borders of Ad, A, B and Bd.
  const std::vector<std::pair<std::string, std::string>> wires = {
      {"An0", "An1"}, {"AN", "An0"}, {"An1", "AS"}, {"An0", "Adp"}, {"Adp", "Ad0"}, {"Ad0", "Ad1"},
      {"Bn0", "Bn1"}, {"BN", "Bn0"}, {"Bn1", "BS"}, {"Bn0", "Bdp"}, {"Bdp", "Bd0"}, {"Bd0", "Bd1"},
      {"AS", "BN"},   {"An1", "Bn1"}, {"Ad1", "Bd0"}};
  const LayoutService service = build_layout_service();
  for (const std::string direction : {"DOWN", "RIGHT"}) {
    SCOPED_TRACE(direction);
    std::string text = R"({"id":"root","layoutOptions":{"algorithm":"layered","hierarchyHandling":"INCLUDE_CHILDREN",
      "dur.direction":")" + direction + R"(","portConstraints":"FIXED_SIDE"},"children":[)" +
                       compound('A') + "," + compound('B') + R"(],"edges":[)";
    for (std::size_t i = 0; i < wires.size(); ++i) {
      text += std::string(i == 0 ? "" : ",") + R"({"id":"e)" + std::to_string(i) + R"(","sources":[")" +
              wires[i].first + R"("],"targets":[")" + wires[i].second + R"("]})";
    }
    text += "]}";
    auto laid = layout_json_text(service, text);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    std::map<std::string, Box> boxes;
    std::map<std::string, std::string> parents;
    collect(*laid, 0, 0, boxes, parents);
    // Each edge with the root position of the node that holds it (its
    // points are relative to that node).
    std::map<std::string, std::pair<const JsonValue*, Box>> edges;
    // A lambda cannot name itself in its own body, so it receives itself as self. The explicit
    // void return type lets the body make that call before a type could be deduced. Unlike
    // collect_edges it stores the holder's root position with the edge; width and height of that
    // Box stay 0.
    const auto collect_framed = [&](const auto& self, const JsonValue& node, double x, double y) -> void {
      if (const JsonValue* list = node.find("edges")) {
        for (std::size_t i = 0; i < list->size(); ++i) edges[list->at(i).find("id")->as_string()] = {&list->at(i), {x, y}};
      }
      if (const JsonValue* children = node.find("children")) {
        for (std::size_t i = 0; i < children->size(); ++i) {
          const JsonValue& child = children->at(i);
          self(self, child, x + number(child, "x"), y + number(child, "y"));
        }
      }
    };
    collect_framed(collect_framed, *laid, 0, 0);
    // Every node inside its parent and clear of its siblings.
    for (const auto& [id, parent] : parents) {
      // Ports may stick out of the border and are left out. They are known by their ids: an N or S
      // as in AN and BS, or a final p as in Adp, while nodes such as An0 have a lower-case n. A
      // and B are left out too, since their parent, the root, has no box.
      if (!boxes.contains(parent) || id.find('N') != std::string::npos || id.find('S') != std::string::npos ||
          id.back() == 'p') {
        continue;
      }
      const Box& inner = boxes[id];
      const Box& outer = boxes[parent];
      EXPECT_TRUE(inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
                  inner.y + inner.h <= outer.y + outer.h)
          << id;
      for (const auto& [other, other_parent] : parents) {
        // Ids compare as strings, so a pair of siblings is tested once and a node never with
        // itself: An0 meets An1, but An1 skips An0.
        if (other <= id || other_parent != parent || other.find('N') != std::string::npos ||
            other.find('S') != std::string::npos || other.back() == 'p') {
          continue;
        }
        const Box& b = boxes[other];
        // The comparisons are strict, so boxes sharing a border line do not overlap: 0 to 20
        // beside 20 to 45 passes.
        EXPECT_FALSE(inner.x < b.x + b.w && b.x < inner.x + inner.w && inner.y < b.y + b.h && b.y < inner.y + inner.h)
            << id << " overlaps " << other;
      }
    }
    for (const char* port : {"AN", "AS", "BN", "BS", "Adp", "Bdp"}) {
      EXPECT_TRUE(touches_border(boxes[port], boxes[parents[port]])) << port;
    }
    // Every edge routed, from its source to its target.
    ASSERT_EQ(edges.size(), wires.size());
    // True if a route point lies in the box of the named node or port, border included. The point
    // 5, 10 in a frame at 100, 50 is tested as 105, 60.
    const auto at_end = [&](const std::string& end, const JsonValue* point, const Box& frame) {
      const Box& box = boxes[end];
      const double x = frame.x + number(*point, "x");
      const double y = frame.y + number(*point, "y");
      constexpr double tolerance = 1e-6;
      return x >= box.x - tolerance && x <= box.x + box.w + tolerance && y >= box.y - tolerance &&
             y <= box.y + box.h + tolerance;
    };
    for (std::size_t i = 0; i < wires.size(); ++i) {
      const auto& [edge, frame] = edges.at("e" + std::to_string(i));
      const JsonValue* sections = edge->find("sections");
      ASSERT_TRUE(sections != nullptr && sections->size() == 1) << i;
      // Start and end follow the wire's own order, so an edge turned during the layout must come
      // back in its input direction.
      EXPECT_TRUE(at_end(wires[i].first, sections->at(0).find("startPoint"), frame)) << wires[i].first;
      EXPECT_TRUE(at_end(wires[i].second, sections->at(0).find("endPoint"), frame)) << wires[i].second;
    }
  }
}

// The layout must depend on the input alone, not on earlier runs or timing. One run gives the
// reference text, 19 repeat it, then eight threads share the same service and input at once.
// Comparing text catches a changed order of elements as well as changed coordinates.
TEST(CompoundRun, OutputIsTheSameOverRunsAndThreads) {
  const LayoutService service = build_layout_service();
  const std::string input = nested_graph("DOWN");
  const auto laid_text = [&] {
    auto laid = layout_json_text(service, input);
    // An error comes back as text too. Identical errors would pass the comparisons, which is why
    // the first text must contain a section before the others are held against it.
    return laid.has_value() ? common::write_json_compact(*laid) : laid.error();
  };
  const std::string first = laid_text();
  ASSERT_NE(first.find("\"sections\""), std::string::npos) << first;
  for (int run = 0; run < 19; ++run) ASSERT_EQ(laid_text(), first) << run;
  // Sized before the threads start: each writes its own element and the vector is not resized
  // meanwhile, so no lock is needed. The elements are read after the joins.
  std::vector<std::string> texts(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    threads.emplace_back([&, t] {
      texts[t] = laid_text();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : texts) EXPECT_EQ(text, first);
}

// Between leaf61 in L61 and the root lie 62 borders, so e has to be carried through each of the 63
// graphs; f enters L0 down to L30 and crosses 31 borders.
TEST(CompoundRun, SixtyThreeNestedGraphs) {
  const LayoutService service = build_layout_service();
  // 63 graphs, the root's and 62 nested ones (as deep as the JSON reader
  // goes), an edge from the deepest leaf out to the root's own node and one
  // from there into the middle.
  std::string deep = R"({"id":"root","layoutOptions":{"algorithm":"layered","hierarchyHandling":"INCLUDE_CHILDREN"},
    "children":[{"id":"out","width":10,"height":10})";
  std::string closing;
  // Level 0 writes node L0 with its child leaf0 and leaves the children list open; level 1 starts
  // with a comma and so becomes leaf0's sibling inside L0. The closing brackets are gathered, one
  // pair for each level, and appended at the end.
  for (int level = 0; level < 62; ++level) {
    deep += ",{\"id\":\"L" + std::to_string(level) + "\",\"children\":[{\"id\":\"leaf" + std::to_string(level) +
            "\",\"width\":10,\"height\":10}";
    closing += "]}";
  }
  deep += closing + R"(],"edges":[{"id":"e","sources":["leaf61"],"targets":["out"]},
      {"id":"f","sources":["out"],"targets":["leaf30"]}]})";
  auto laid_deep = layout_json_text(service, deep);
  ASSERT_TRUE(laid_deep.has_value()) << laid_deep.error().substr(0, 300);
  EXPECT_NE(common::write_json_compact(*laid_deep).find("\"sections\""), std::string::npos);
}

// A holds a 2 x 2 child and has zero padding, so its content alone could not bring it to 20; the
// size has to come from the minimum size option.
TEST(CompoundRun, ACompoundNodeKeepsTheDefaultMinimumSize) {
  const LayoutService service = build_layout_service();
  auto laid = layout_json_text(service, R"({"id":"root","layoutOptions":{"algorithm":"layered",
      "hierarchyHandling":"INCLUDE_CHILDREN"},"children":[
      {"id":"A","layoutOptions":{"padding":"[top=0,left=0,bottom=0,right=0]","nodeSize.constraints":"MINIMUM_SIZE",
        "nodeSize.options":"DEFAULT_MINIMUM_SIZE"},"children":[{"id":"a","width":2,"height":2}]},
      {"id":"b","width":10,"height":10}],
      "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})");
  ASSERT_TRUE(laid.has_value()) << laid.error();
  std::map<std::string, Box> boxes;
  std::map<std::string, std::string> parents;
  collect(*laid, 0, 0, boxes, parents);
  EXPECT_GE(boxes.at("A").w, 20.0);
  EXPECT_GE(boxes.at("A").h, 20.0);
}

// A compound node with FIXED_ORDER ports wired to its own children keeps
// their order: clockwise, so its west side runs bottom to top by index,
// whatever order the children would rather have. Ports wired from outside
// too, and a compound node lying on the far side of the flow, keep it.
TEST(CompoundRun, FixedOrderPortsWiredFromInsideKeepTheirOrder) {
  const LayoutService service = build_layout_service();
  struct Case {
    const char* name;
    bool wired_outside;
  };
  for (const Case c : {Case{"inside only", false}, Case{"inside and outside", true}}) {
    SCOPED_TRACE(c.name);
    std::string text = R"({"id":"root","layoutOptions":{"algorithm":"layered",
      "hierarchyHandling":"INCLUDE_CHILDREN","direction":"RIGHT"},"children":[
      {"id":"A","layoutOptions":{"portConstraints":"FIXED_ORDER"},"ports":[
        {"id":"p0","width":6,"height":6,"layoutOptions":{"port.side":"WEST","port.index":"0"}},
        {"id":"p1","width":6,"height":6,"layoutOptions":{"port.side":"WEST","port.index":"1"}},
        {"id":"p2","width":6,"height":6,"layoutOptions":{"port.side":"WEST","port.index":"2"}}],
       "children":[{"id":"c0","width":30,"height":20},{"id":"c1","width":30,"height":20},
                   {"id":"c2","width":30,"height":20}]})";
    if (c.wired_outside) {
      text += R"(,{"id":"o0","width":20,"height":20},{"id":"o1","width":20,"height":20},{"id":"o2","width":20,"height":20})";
    }
    text += R"(],"edges":[{"id":"e0","sources":["p0"],"targets":["c0"]},{"id":"e1","sources":["p1"],"targets":["c1"]},
      {"id":"e2","sources":["p2"],"targets":["c2"]})";
    if (c.wired_outside) {
      text += R"(,{"id":"f0","sources":["o0"],"targets":["p0"]},{"id":"f1","sources":["o1"],"targets":["p1"]},
        {"id":"f2","sources":["o2"],"targets":["p2"]})";
    }
    text += "]}";
    auto laid = layout_json_text(service, text);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    std::map<std::string, Box> boxes;
    std::map<std::string, std::string> parents;
    collect(*laid, 0, 0, boxes, parents);
    for (const char* port : {"p0", "p1", "p2"}) EXPECT_TRUE(touches_border(boxes[port], boxes["A"])) << port;
    // With y growing downwards, index 0 at the bottom has the largest y. Since pN is wired to cN,
    // placing c0 above c1 must not tempt the layout to reorder the ports.
    EXPECT_GT(boxes["p0"].y, boxes["p1"].y);
    EXPECT_GT(boxes["p1"].y, boxes["p2"].y);
  }
}

// 2 MiB for 100,000 nodes is about 21 bytes a node, less than a call frame, so a step that
// recursed along the chain would overflow the stack. The last edge leaves C and brings the
// handling of crossing edges under the same limit.
TEST(CompoundRunScale, ChainOf100000NodesInsideOneCompoundNode) {
  const LayoutService service = build_layout_service();
  // 100,000 nodes in a chain inside one compound node, the last one wired
  // to a node outside, on a 2 MiB stack.
  constexpr int n = 100000;
  std::string chain = R"({"id":"root","layoutOptions":{"algorithm":"layered","hierarchyHandling":"INCLUDE_CHILDREN"},
    "children":[{"id":"out","width":10,"height":10},{"id":"C","children":[)";
  std::string edges;
  for (int i = 0; i < n; ++i) {
    if (i > 0) chain += ",";
    chain += "{\"id\":\"n" + std::to_string(i) + "\",\"width\":10,\"height\":10}";
    // Edge i joins i - 1 to i, so 99,999 are written. Each ends in a comma because the edge x
    // follows them; its source n99999 is spelled out and must change along with n.
    if (i > 0) {
      edges += "{\"id\":\"e" + std::to_string(i) + "\",\"sources\":[\"n" + std::to_string(i - 1) +
               "\"],\"targets\":[\"n" + std::to_string(i) + "\"]},";
    }
  }
  chain += "]}],\"edges\":[" + edges + R"({"id":"x","sources":["n99999"],"targets":["out"]}]})";
  testing::on_small_stack([&] {
    auto laid = layout_json_text(service, chain);
    ASSERT_TRUE(laid.has_value()) << laid.error();
  });
}

}  // namespace
}  // namespace velmar::lyrix
