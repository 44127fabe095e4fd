// The behaviour layouts: node sizes and kinds, shared transition ports,
// the flat graph's options, the succession chain, the nested levels and
// their composition, the parameter pins, the direction choice and the
// action-flow marks, the fixtures through diagram-dump (exit codes, SVG
// cards read back), determinism across threads and a deep nested flow on
// a small stack.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "../layout_json_road.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"

namespace velmar::diagram {
namespace {

namespace fs = std::filesystem;
using common::JsonValue;

// A failed parse is reported here with its text and gives back a null JSON value, so the helper
// does not dereference an empty result and the caller goes on with a value.
JsonValue parse_json(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : JsonValue();
}

// A view, or one node of a view, read from its JSON as the layout reads it.
BehaviorView view_of(std::string_view text) { return behavior_view_of_json(parse_json(text)); }
// Nodes are read as part of a view, so the text is wrapped in a one-node view and node 0 is taken
// out. The return by value copies the node before the temporary view ends; a reference here would
// dangle.
BehaviorNode node_of(std::string_view text) {
  return view_of(R"({"nodes":[)" + std::string(text) + "]}").nodes.at(0);
}

// A missing or non-numeric member gives NAN, for which ordered comparisons and equality are false.
// A box without the asked coordinate therefore fails the EXPECT_GE, EXPECT_LE and EXPECT_LT checks
// below instead of passing as 0.
double num(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && value->is_number() ? value->as_double() : NAN;
}

TEST(BehaviorNodes, StateBoxesKindsAndSizes) {
  EXPECT_EQ(behavior_state_node_size(node_of(R"({"label":"Ignition","attributes":{}})")), (NodeSize{120, 56}));
  // The empty "entry" gives way to "entryAction", so the box has one behaviour row and is 78 high.
  // The row of 25 characters, not the label of 10, takes the width past 120.
  EXPECT_EQ(behavior_state_node_size(
                node_of(R"({"label":"0123456789","attributes":{"entry":"","entryAction":"abcdefghijklmnopqrstuvwxy"}})")),
            (NodeSize{198, 78}));
  // The number 3 counts as a behaviour like the two strings. Three rows give 110 against 78 for
  // one row above, so a further row adds 16.
  EXPECT_EQ(behavior_state_node_size(node_of(R"({"label":"","name":"N","attributes":{"entry":"a","do":3,"exit":"c"}})"))
                .height,
            110);
  // The kind is lower-cased, an empty one falls back to "action", and a JSON number is read as its
  // text.
  EXPECT_EQ(behavior_node_kind(node_of(R"({"kind":"InitialState"})")), "initialstate");
  EXPECT_EQ(behavior_node_kind(node_of(R"({"kind":""})")), "action");
  EXPECT_EQ(behavior_node_kind(node_of(R"({"kind":3})")), "3");

  struct Case {
    const char* node;
    // Passed on as the second argument of compute_behavior_node_size: true for the cases sized as
    // nodes of a state-transition view.
    bool state_transition;
    NodeSize size;
  };
  // The action cases show what takes precedence: a given layoutSize replaces the computed size,
  // five inputs raise the box to 100, and with pinsTopAndBottom the pins leave the side columns
  // and the box is 68 high.
  const std::vector<Case> cases = {
      {R"({"kind":"initial"})", true, {34, 34}},
      {R"({"kind":"composite","label":"C"})", true, {340, 320}},
      {R"({"kind":"fork"})", false, {220, 14}},
      {R"({"kind":"decision"})", false, {76, 76}},
      {R"({"kind":"done"})", false, {40, 40}},
      {R"({"kind":"action","attributes":{"layoutSize":[160,60]}})", false, {160, 60}},
      {R"({"kind":"action","attributes":{"inputs":[1,2,3,4,5]}})", false, {220, 100}},
      {R"({"kind":"action","attributes":{"pinsTopAndBottom":true,"inputs":["ab"]}})", false, {220, 68}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_behavior_node_size(node_of(c.node), c.state_transition), c.size) << c.node;
  }
  // These widths are sums of fractions such as 4.6, so they are compared within 1e-9; the row
  // without pins is the plain number 16 and can be compared exactly.
  EXPECT_NEAR(pin_row_min_width(node_of(R"({"attributes":{"inputs":["ab"]}})")), 93.6, 1e-9);
  EXPECT_EQ(pin_row_min_width(node_of(R"({"attributes":{}})")), 16);
  // The empty "inputs" array does not hide "inputParameters", whose entries may be plain strings
  // or objects with a name. The longest name decides: "abc" has 3 characters, so the column is 3 *
  // 4.6 + 12 + 6 = 31.8.
  EXPECT_NEAR(pin_label_column_width(
                  node_of(R"({"attributes":{"inputs":[],"inputParameters":["ab",{"name":"abc"}]}})").inputs),
              3 * 4.6 + 12 + 6, 1e-9);
  EXPECT_EQ(pin_label_column_width(node_of(R"({"attributes":{}})").inputs), 0);
}

TEST(BehaviorNodes, SharedTransitionPortsAndLabels) {
  // Edges e1, e2 and e3 enter T with the same label once the blanks of " go " are trimmed, so they
  // form one group. e4 has a label that normalizes to nothing, and e5 starts and ends at T;
  // neither takes a shared port.
  const BehaviorView view = view_of(R"({"view":"state-transition-view","title":"","nodes":[
      {"id":"A","kind":"state"},{"id":"B","kind":"state"},{"id":"C","kind":"state"},{"id":"T","kind":"state"}],
    "edges":[{"id":"e1","source":"A","target":"T","label":"go"},{"id":"e2","source":"B","target":"T","label":" go "},
      {"id":"e3","source":"C","target":"T","label":"go"},{"id":"e4","source":"A","target":"B","label":" Entry "},
      {"id":"e5","source":"T","target":"T","label":"go"}]})");
  const BehaviorGraphInput input = whole_behavior_graph(view);
  const SharedTransitionPorts ports = group_shared_transition_labels(input.edges);
  ASSERT_EQ(ports.size(), 3u);
  // The flag marks the edge that carries the label for its group: the first in edge order, e1, has
  // true, and the later ones have false but the same port.
  EXPECT_EQ(ports.at("e1"), std::make_pair(std::string("T::shared-transition-0"), true));
  EXPECT_EQ(ports.at("e3"), std::make_pair(std::string("T::shared-transition-0"), false));
  // Only a label that is the word "entry" as a whole, in either case, is dropped. A longer label
  // that starts with it is kept, trimmed.
  EXPECT_EQ(normalize_edge_label(" ENTRY "), "");
  EXPECT_EQ(normalize_edge_label(" entry point "), "entry point");

  // Child 3 is T, the fourth node, as children keep the order of the view. Its single 1 by 1 port
  // is the point where the grouped edges meet, and e1 targets that port instead of the node.
  const JsonValue graph = behavior_layout_graph(input, true, true).to_dlk_json();
  EXPECT_EQ(graph.find("id")->as_string(), "behavior");
  const JsonValue& t = graph.find("children")->at(3);
  EXPECT_EQ(common::write_json_compact(*t.find("ports")), R"([{"id":"T::shared-transition-0","width":1,"height":1}])");
  const JsonValue& edges = *graph.find("edges");
  EXPECT_EQ(edges.at(0).find("targets")->at(0).as_string(), "T::shared-transition-0");
  const JsonValue& label = edges.at(0).find("labels")->at(0);
  EXPECT_EQ(label.find("width")->as_double(), 38);
  EXPECT_EQ(common::write_json_compact(*label.find("layoutOptions")),
            R"({"rer.areruvu.dur.edgeLabels.placement":"HEAD","rer.areruvu.dur.edgeLabels.inline":"true"})");
  // e2 has the text of e1, but the label goes to the engine once for the group, so this edge
  // carries none.
  EXPECT_EQ(edges.at(1).find("labels"), nullptr);
  EXPECT_EQ(edges.at(3).find("labels"), nullptr);  // "Entry"

  auto flat = build_behavior_dlk_graph(input, true, true);
  ASSERT_TRUE(flat.has_value()) << flat.error().message();
  // The layout remembers the edges whose label was left out, e2 and e3. The one that kept it, e1,
  // is not in the list.
  EXPECT_EQ(flat->layout.shared, (std::vector<std::string>{"e2", "e3"}));
}

TEST(BehaviorNodes, FlatGraphSpacings) {
  struct Case {
    const char* view;
    bool horizontal;
    // Both spacings are compared as the text handed to the engine, so the way a number is written
    // counts as well as its value.
    const char* within;
    const char* between;
  };
  // A label of 10 characters widens the gap between layers from 64 to 84 in a vertical flow and to
  // 108 in a horizontal one, where the text runs along the gap. An output name widens the spacing
  // within a layer instead. The long decimal 82.19999999999999 is the sum as doubles give it;
  // adding the same terms in another order could change its last digits and fail the comparison.
  const std::vector<Case> cases = {
      {R"({"nodes":[{"id":"a"}],"edges":[]})", true, "40", "64"},
      {R"({"nodes":[{"id":"a"}],"edges":[]})", false, "40", "64"},
      {R"({"nodes":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","source":"a","target":"b","label":"0123456789"}]})", false,
       "40", "84"},
      {R"({"nodes":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","source":"a","target":"b","label":"0123456789"}]})", true,
       "40", "108"},
      {R"({"nodes":[{"id":"a","attributes":{"outputs":["abcdefg"]}}],"edges":[]})", false, "82.19999999999999", "64"},
  };
  for (const Case& c : cases) {
    const BehaviorView view = view_of(c.view);
    const JsonValue graph = behavior_layout_graph(whole_behavior_graph(view), c.horizontal, false).to_dlk_json();
    const JsonValue& options = *graph.find("layoutOptions");
    EXPECT_EQ(options.find("dur.direction")->as_string(), c.horizontal ? "RIGHT" : "DOWN");
    EXPECT_EQ(options.find("dur.spacing.nodeNode")->as_string(), c.within) << c.view;
    EXPECT_EQ(options.find("dur.layered.spacing.nodeNodeBetweenLayers")->as_string(), c.between) << c.view;
  }
}

// Builds a chain a0 to a(n-1) of 160 by 60 actions, joined by successions s0 to s(n-2). With typed
// false the meta flag is the string "true" instead of the boolean, which the chain layout has to
// tell apart.
std::string chain_view(std::size_t n, bool typed = true) {
  std::string nodes;
  std::string edges;
  for (std::size_t i = 0; i < n; ++i) {
    nodes += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) +
             R"(","kind":"action","attributes":{"layoutSize":[160,60]}})";
    // Written as i + 1 < n, since n is unsigned and n - 1 would wrap round for an empty chain. The
    // last node has no successor and so adds no edge.
    if (i + 1 < n) {
      edges += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) + R"(","source":"a)" + std::to_string(i) +
               R"(","target":"a)" + std::to_string(i + 1) + R"(","label":"","attributes":{"succession":true}})";
    }
  }
  return R"({"view":"action-flow-view","meta":{"typedProjection":)" + std::string(typed ? "true" : "\"true\"") +
         R"(},"nodes":[)" + nodes + R"(],"edges":[)" + edges + "]}";
}

TEST(SuccessionChain, FiveNodesOnASerpentine) {
  const BehaviorView view = view_of(chain_view(5));
  const auto layout = layout_succession_chain(whole_behavior_graph(view));
  ASSERT_TRUE(layout.has_value());
  // The chain runs in rows of two that change direction: a0 and a1 go right, a2 sits below a1, a3
  // goes back left and a4 is below a3. One step is the box plus 56: 160 + 56 = 216 across, from 80
  // to 296, and 60 + 56 = 116 down, from 80 to 196.
  const std::vector<std::pair<double, double>> corners = {{80, 80}, {296, 80}, {296, 196}, {80, 196}, {80, 312}};
  for (std::size_t i = 0; i < 5; ++i) {
    const LaidOutRect* box = layout->positions.find("a" + std::to_string(i));
    ASSERT_NE(box, nullptr) << i;
    EXPECT_EQ(box->x, corners[i].first) << i;
    EXPECT_EQ(box->y, corners[i].second) << i;
  }
  // The layout is const, so the draft works on a copy and the checks after it still see the
  // original. The sections are straight lines between the middles of facing sides: s0 leaves a0 at
  // x = 80 + 160 = 240 and y = 80 + 30 = 110, and s1 drops from the bottom of a1 at x = 296 + 80 =
  // 376.
  const JsonValue written = behavior_layout_result_to_json(finished_behavior_layout(BehaviorLayoutDraft(*layout)));
  EXPECT_EQ(common::write_json_compact(*written.find("edgeSectionsById")),
            R"({"s0":[{"startPoint":{"x":240.0,"y":110.0},"bendPoints":[],"endPoint":{"x":296.0,"y":110.0}}],)"
            R"("s1":[{"startPoint":{"x":376.0,"y":140.0},"bendPoints":[],"endPoint":{"x":376.0,"y":196.0}}],)"
            R"("s2":[{"startPoint":{"x":296.0,"y":226.0},"bendPoints":[],"endPoint":{"x":240.0,"y":226.0}}],)"
            R"("s3":[{"startPoint":{"x":160.0,"y":256.0},"bendPoints":[],"endPoint":{"x":160.0,"y":312.0}}]})");
  EXPECT_TRUE(layout->edge_labels.empty());
  EXPECT_TRUE(layout->shared.empty());
  // The chain layout declines with an empty result when the typed flag is not a boolean, and also
  // for a chain of two nodes.
  const BehaviorView untyped = view_of(chain_view(5, false));
  EXPECT_FALSE(layout_succession_chain(whole_behavior_graph(untyped)).has_value());
  const BehaviorView short_chain = view_of(chain_view(2));
  EXPECT_FALSE(layout_succession_chain(whole_behavior_graph(short_chain)).has_value());
}

TEST(ParameterPins, GeometryAndRowExtent) {
  const std::vector<std::string> labels = {"a", "abcde"};
  // Pin geometry is relative to the box's corner, hence the box position of 100 and 50 added in
  // the checks. The last argument chooses pins on top and bottom over pins at the sides.
  const PinGeometry first = parameter_pin_geometry(true, 0, labels, 220, 68, false, true);
  const PinGeometry second = parameter_pin_geometry(true, 1, labels, 220, 68, false, true);
  EXPECT_EQ(100 + first.pin_x, 116);
  // The pin sits outside the box: its top is 12 above the box's upper edge, 50 - 12 = 38.
  EXPECT_EQ(50 + first.pin_y, 38);
  // The second pin starts after the first pin and its label, so its place depends on the text "a".
  // Its anchor, where an edge attaches, is 6 further right, the middle of a pin 12 wide.
  EXPECT_NEAR(100 + second.pin_x, 149.4, 1e-9);
  EXPECT_NEAR(100 + second.anchor_x, 155.4, 1e-9);
  EXPECT_EQ(second.side, RouteSide::Top);

  const BehaviorView view = view_of(R"({"view":"action-flow-view","nodes":[{"id":"n","kind":"action",
      "attributes":{"inputs":[{"id":"p1","name":"a"},{"id":"p2","name":"abcde"}]}}],"edges":[]})");
  BehaviorLayoutResult layout;
  layout.positions.insert_or_assign("n", LaidOutRect{100, 50, 220, 68});
  // The routing changes the layout in place, so a copy is kept to show that a view without edges
  // leaves it untouched.
  const BehaviorLayoutResult before = layout;
  const auto extents = route_parameter_pins(whole_behavior_graph(view), layout, false);
  // Extents are keyed by node id and by whether the row holds the inputs. The value is measured
  // from the box's left edge: the second pin starts at 49.4, and with its label "abcde" the row
  // ends at 91.4, well inside the box of 220.
  ASSERT_EQ(extents.count({"n", true}), 1u);
  EXPECT_NEAR(extents.at({"n", true}), 91.4, 1e-9);
  EXPECT_EQ(layout, before);  // nothing rerouted: the layout is as it was

  // With pins at the sides the anchor lies 12 to the left of the box, 100 - 12 = 88, and the index
  // moves the pin down instead of across.
  const PinGeometry side = parameter_pin_geometry(true, 1, labels, 220, 68, false, false);
  EXPECT_EQ(100 + side.anchor_x, 88);
  EXPECT_EQ(50 + side.anchor_y, 88);
  EXPECT_EQ(side.side, RouteSide::Left);
}

TEST(ParameterPins, FlowsRunPinToPin) {
  const BehaviorView view = view_of(R"({"view":"action-flow-view","nodes":[
      {"id":"a","kind":"action","attributes":{"outputs":[{"id":"out","name":"x"}]}},
      {"id":"b","kind":"action","attributes":{"inputs":[{"id":"in","name":"y"}]}}],
    "edges":[{"id":"f","source":"a","target":"b","attributes":{"sourceParameter":"out","targetParameter":"in"}}]})");
  // The layout starts with boxes but no section for f, so the section read below comes from the
  // pin routing alone.
  BehaviorLayoutResult layout;
  layout.positions.insert_or_assign("a", LaidOutRect{80, 80, 220, 68});
  layout.positions.insert_or_assign("b", LaidOutRect{80, 300, 220, 68});
  (void)route_parameter_pins(whole_behavior_graph(view), layout, false);
  const EdgeSection& section = layout.edge_sections_by_id.find("f")->at(0);
  // The edge runs between the outer ends of the pins, not between the boxes. Across, 22 is the
  // first pin's offset of 16 plus half its width of 12. Down, it starts 12 below a, at 160, and
  // ends 12 above b, at 288.
  EXPECT_EQ(section.start_point, (Point{80 + 22, 80 + 68 + 12}));
  EXPECT_EQ(section.end_point, (Point{80 + 22, 300 - 12}));
  EXPECT_TRUE(layout.edge_labels_by_id.empty());
}

TEST(NestedBehavior, ContainersHoldTheirChildren) {
  // The three edges cover the cases of nesting: ab stays inside container C, aX leaves it for a
  // node of the level above, and CX joins two nodes of the top level.
  const JsonValue view = parse_json(R"({"view":"action-flow-view","title":"N","meta":{"layoutDirection":"vertical"},
    "nodes":[{"id":"C","label":"Container","kind":"action","attributes":{}},
      {"id":"a","label":"A","kind":"action","attributes":{"containerId":"C"}},
      {"id":"b","label":"B","kind":"action","attributes":{"containerId":"C"}},
      {"id":"X","label":"X","kind":"action","attributes":{}}],
    "edges":[{"id":"ab","source":"a","target":"b","label":""},{"id":"aX","source":"a","target":"X","label":""},
      {"id":"CX","source":"C","target":"X","label":""}]})");
  auto answer = layout_prepared_view(view);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const JsonValue& prepared = *answer->find("prepared");
  // Vertical: the nodes that contain nothing get top-and-bottom pins.
  EXPECT_EQ(prepared.find("nodes")->at(0).find("attributes")->find("pinsTopAndBottom"), nullptr);
  EXPECT_TRUE(prepared.find("nodes")->at(1).find("attributes")->find("pinsTopAndBottom")->as_bool());
  const JsonValue& layout = *answer->find("behaviorLayout");
  const JsonValue& positions = *layout.find("positions");
  // The children enter before their container.
  const BehaviorView typed = behavior_view_of_json(view);
  // The result is checked twice because it has two layers: the outer one tells an error, the inner
  // one whether there is a layout at all.
  auto nested = layout_behavior_view(whole_behavior_graph(typed), false, false);
  ASSERT_TRUE(nested.has_value() && nested->has_value());
  EXPECT_EQ((*nested)->positions.entries().at(0).first, "a");
  EXPECT_EQ((*nested)->positions.entries().at(2).first, "C");
  // The smallest corner over the boxes must be the margin of 80 on both axes, so the composed
  // levels are measured as one picture rather than level by level.
  double min_x = INFINITY;
  double min_y = INFINITY;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    min_x = std::fmin(min_x, num(positions.at(i), "x"));
    min_y = std::fmin(min_y, num(positions.at(i), "y"));
  }
  EXPECT_EQ(min_x, 80);
  EXPECT_EQ(min_y, 80);
  const JsonValue& c = *positions.find("C");
  for (const char* child : {"a", "b"}) {
    const JsonValue& box = *positions.find(child);
    // Children keep 28 from the container's left edge and 44 + 28 = 72 from its top. To the right
    // and below they need only stay within the container.
    EXPECT_GE(num(box, "x"), num(c, "x") + 28) << child;
    EXPECT_GE(num(box, "y"), num(c, "y") + 44 + 28) << child;
    EXPECT_LE(num(box, "x") + num(box, "width"), num(c, "x") + num(c, "width")) << child;
    EXPECT_LE(num(box, "y") + num(box, "height"), num(c, "y") + num(c, "height")) << child;
  }
  // The edge between levels is routed by the driver and ends on its boxes.
  const JsonValue& section = layout.find("edgeSectionsById")->find("aX")->at(0);
  const JsonValue& x = *positions.find("X");
  const double end_x = num(*section.find("endPoint"), "x");
  const double end_y = num(*section.find("endPoint"), "y");
  // The end may lie on whichever side of X the router chose, so the four sides are tried in turn,
  // with half a unit of tolerance.
  EXPECT_TRUE(std::abs(end_y - num(x, "y")) < 0.5 || std::abs(end_y - num(x, "y") - num(x, "height")) < 0.5 ||
              std::abs(end_x - num(x, "x")) < 0.5 || std::abs(end_x - num(x, "x") - num(x, "width")) < 0.5);
}

TEST(BehaviorDirection, StateTransitionChoiceAndWrittenDirection) {
  // The members are held without outer braces so that the same states can follow different view,
  // title and meta members below.
  const std::string states = R"("nodes":[{"id":"i","kind":"initial"},{"id":"s","label":"S","kind":"state"}],
      "edges":[{"id":"t","source":"i","target":"s","label":"go"}])";
  auto automatic = layout_prepared_view(parse_json(R"({"view":"state-transition-view","title":"M",)" + states + "}"));
  ASSERT_TRUE(automatic.has_value()) << automatic.error().message();
  // Two small layouts both fit a page: the horizontal one wins the tie.
  EXPECT_EQ(automatic->find("prepared")->find("meta")->find("layoutDirection")->as_string(), "horizontal");
  auto upper = layout_prepared_view(
      parse_json(R"({"view":"state-transition-view","meta":{"layoutDirection":"VERTICAL","k":1},)" + states + "}"));
  ASSERT_TRUE(upper.has_value());
  // A direction written in capitals is accepted and comes back in lower case, and the unrelated
  // member k survives in its place.
  EXPECT_EQ(common::write_json_compact(*upper->find("prepared")->find("meta")),
            R"({"layoutDirection":"vertical","k":1})");
  const JsonValue& positions = *upper->find("behaviorLayout")->find("positions");
  // The vertical direction must reach the boxes and not just the meta: the initial node lies above
  // the state.
  EXPECT_LT(num(*positions.find("i"), "y"), num(*positions.find("s"), "y"));
  // For the same area, a wide layout scores higher than a tall one.
  EXPECT_EQ(page_fit_score(1200, 300) > page_fit_score(300, 1200), true);
}

struct DumpRun {
  // The exit code of the tool, or -1 when it did not end by exiting, for example after a signal.
  int status = -1;
  std::string out;
  std::string err;
};

// Read in binary so that two outputs can be compared byte by byte.
std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the tool through the shell and waits for it. The arguments go in unquoted, so callers quote
// their own paths, and the prefix stands before the program, as "taskset -c 0 " does below. The
// folder is named by the process id and removed at the end, so calls within one process have to
// follow one another.
DumpRun run_dump(const std::string& arguments, const std::string& prefix = "") {
  const fs::path dir = fs::temp_directory_path() / ("velmar-layout-dump-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string command = prefix + std::string(DIAGRAM_DUMP) + " " + arguments + " > '" + (dir / "out").string() +
                              "' 2> '" + (dir / "err").string() + "'";
  const int raw = std::system(command.c_str());
  DumpRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Both files are read before the folder is removed.
  run.out = slurp(dir / "out");
  run.err = slurp(dir / "err");
  fs::remove_all(dir);
  return run;
}

// The single quotes keep a path with blanks together as one shell argument; options such as
// --depth are added after the closing quote.
std::string fixture(const char* name) { return std::string("'") + VIEW_DATA_DIR + "/" + name + "'"; }

// The fixtures laid out through the tool: kinds, exit codes, the pictures
// read back by an XML parser of its own and rendered.
TEST(LayoutDump, FixturesThroughTheTool) {
  struct Case {
    const char* file;
    int status;
    // Looked for in the standard output when the run exits with 0, otherwise in the error output.
    const char* needle;
  };
  const std::vector<Case> cases = {
      {"general.json", 0, "\"edges\""},
      {"action-flow.json", 0, "\"behaviorLayout\""},
      {"state-graph.json", 0, "\"behaviorLayout\""},
      {"state-machine.json", 0, "\"behaviorLayout\""},
      {"grid-table.json", 0, "\"grid-view\""},
      {"interconnection-missing.json", 0, "\"interconnectionLayout\":{\"nodes\":[]"},
      {"interconnection-collisions.json", 0, "\"fuel_in#2\""},
  };
  for (const Case& c : cases) {
    const DumpRun run = run_dump(std::string("layout ") + fixture(c.file));
    EXPECT_EQ(run.status, c.status) << c.file << run.err;
    EXPECT_NE((run.status == 0 ? run.out : run.err).find(c.needle), std::string::npos) << c.file;
  }
  // The golden products: an initial state that transitions enter is not
  // pinned to the first layer (the engine would refuse it).
  for (const char* file : {"general-view.json", "action-flow-view.json", "state-transition-view.json",
                           "sequence-view.json"}) {
    const DumpRun run = run_dump(std::string("layout '") + GOLDEN_DIR + "/" + file + "'");
    EXPECT_EQ(run.status, 0) << file << run.err;
  }
  for (const char* depth : {" --depth 1", " --depth 2", " --depth all"}) {
    const DumpRun run = run_dump(std::string("layout '") + GOLDEN_DIR + "/interconnection-view.json'" + depth);
    EXPECT_EQ(run.status, 0) << depth << run.err;
    EXPECT_NE(run.out.find("\"interconnectionLayout\""), std::string::npos) << depth;
  }
  // One core or many, the same bytes.
  for (const char* file : {"general.json", "state-machine.json", "action-flow.json", "interconnection-collisions.json"}) {
    const DumpRun plain = run_dump(std::string("layout ") + fixture(file));
    // The pinned run may use just one core. Equal bytes show that the result does not hang on how
    // many threads run or which finishes first.
    const DumpRun pinned = run_dump(std::string("layout ") + fixture(file), "taskset -c 0 ");
    EXPECT_EQ(pinned.status, 0) << file;
    EXPECT_EQ(pinned.out, plain.out) << file;
  }
  // A depth that is neither a number nor "all" is a usage error with exit code 2; a valid depth is
  // accepted for a general view too.
  EXPECT_EQ(run_dump("layout " + fixture("general.json") + " --depth nope").status, 2);
  EXPECT_EQ(run_dump("layout " + fixture("general.json") + " --depth 1").status, 0);

  const fs::path dir = fs::temp_directory_path() / ("velmar-layout-cards-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* file : {"general.json", "action-flow.json", "state-graph.json", "state-machine.json",
                           "interconnection-collisions.json", "interconnection-facing-away.json"}) {
    const fs::path svg = dir / (std::string(file) + ".svg");
    // The steps are joined with &&, so the first failure decides the exit code: writing the SVG,
    // rendering it with rsvg-convert, then parsing it in Python, where malformed XML raises an
    // error. The search for NaN and inf covers the whole text, labels included, so the fixtures
    // listed here must not hold those letters in a name.
    const std::string command = std::string(DIAGRAM_DUMP) + " layout " + fixture(file) + " --svg > '" + svg.string() +
                                "' && rsvg-convert '" + svg.string() + "' -o '" + (dir / file).string() +
                                ".png' && python3 -c \"import sys,xml.etree.ElementTree as E;"
                                "r=E.parse(sys.argv[1]).getroot();"
                                "t=open(sys.argv[1]).read();"
                                "sys.exit(1 if ('NaN' in t or 'inf' in t or not r.tag.endswith('svg')) else 0)\" '" +
                                svg.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << file;
  }
  fs::remove_all(dir);
}

TEST(LayoutDeterminism, SameBytesOnEightThreads) {
  std::vector<JsonValue> views;
  for (const char* file : {"general.json", "action-flow.json", "state-graph.json", "state-machine.json"}) {
    const DumpRun run = run_dump(std::string("prepare ") + fixture(file));
    ASSERT_EQ(run.status, 0) << file;
    views.push_back(parse_json(run.out));
  }
  views.push_back(parse_json(chain_view(7)));
  std::vector<std::string> expected;
  // The expected texts are made on this thread before the others start. From then on the views and
  // these texts are only read, so the threads share them without a lock.
  for (const JsonValue& view : views) expected.push_back(common::write_json_compact(*layout_prepared_view(view)));
  // One counter for each thread, an int in its own memory location, so the increments need no
  // lock. The counts are checked after the join.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The thread index is captured by value because the loop goes on changing t; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int run = 0; run < 3; ++run) {
        for (std::size_t v = 0; v < views.size(); ++v) {
          if (common::write_json_compact(*layout_prepared_view(views[v])) != expected[v]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

TEST(NestedBehavior, DeepNestedFlowOnASmallStack) {
  // Node n(i) is contained in n(i-1), giving 5000 levels. The ids "n4999" below are written out by
  // hand and have to change together with this number.
  constexpr std::size_t kDepth = 5000;
  std::string nodes;
  for (std::size_t i = 0; i < kDepth; ++i) {
    nodes += std::string(i ? "," : "") + R"({"id":"n)" + std::to_string(i) + R"(","label":"N","kind":"action",)" +
             R"("attributes":{)" + (i ? R"("containerId":"n)" + std::to_string(i - 1) + "\"" : std::string()) + "}}";
  }
  const JsonValue view = parse_json(R"({"view":"action-flow-view","meta":{"layoutDirection":"horizontal"},"nodes":[)" +
                                    nodes + R"(],"edges":[{"id":"e","source":"n0","target":"n4999","label":""}]})");
  bool ok = false;
  double inner_x = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 2 MiB for 5000 levels leaves about 419 bytes a level, so a layout that used a larger stack
  // frame for each level would overflow here.
  pthread_attr_setstacksize(&attributes, 2u << 20);
  // A pthread entry is a plain function, so its lambda cannot capture; this carries pointers to
  // the test's locals instead. They stay valid because the thread is joined before the test
  // returns.
  struct Task {
    const JsonValue* view;
    bool* ok;
    double* inner_x;
  } task{&view, &ok, &inner_x};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  auto* t = static_cast<Task*>(argument);
                  auto answer = layout_prepared_view(*t->view);
                  *t->ok = answer.has_value();
                  // On a failed layout inner_x keeps its 0, and both checks after the join report
                  // it.
                  if (*t->ok) {
                    *t->inner_x = answer->find("behaviorLayout")->find("positions")->find("n4999")->find("x")->as_double();
                  }
                  return nullptr;
                },
                &task),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(ok);
  // Each level moves its child right by the padding of 28, starting from the margin of 80: 80 + 28
  // * 4999 = 140052. The value is a whole number that a double holds exactly.
  EXPECT_EQ(inner_x, 80 + 28.0 * (kDepth - 1));
}

}  // namespace
}  // namespace velmar::diagram
