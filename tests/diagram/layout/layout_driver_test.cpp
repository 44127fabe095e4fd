// The layout drivers: the root options, option texts and page fit, the
// general view's DLK graph (chunks, package groups, label boxes), the
// containment grid, the laid-out general and containment views, the
// errors, determinism across threads and a deep containment chain on a
// small stack.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "../layout_json_road.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/node/edge_labels.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;

// A parse failure is recorded with the offending text, and a default JsonValue is returned, so the
// calling test runs on. ASSERT_TRUE cannot be used here because it returns void and this function
// returns a value.
JsonValue parse(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : JsonValue();
}

// The keys come back in stored order, so comparing them with a vector checks the order of the
// members as well as their presence.
std::vector<std::string> keys_of(const JsonValue& object) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < object.size(); ++i) keys.emplace_back(object.key_at(i));
  return keys;
}

// The first argument selects a preset: 0 has 14 options, 1 has 15 and 3 has 10. The second is a
// list of overrides, where a text sets an option and nullopt removes it. Positions are checked as
// well as values, since the order of the options is part of the JSON that is written.
TEST(RootLayoutOptions, PresetsOverridesAndRemoval) {
  const JsonValue general = root_layout_options(0, {}).to_json();
  ASSERT_EQ(general.size(), 14u);
  EXPECT_EQ(general.key_at(0), "dur.algorithm");
  EXPECT_EQ(general.key_at(4), "dur.json.edgeCoords");
  EXPECT_EQ(general.key_at(13), "rer.areruvu.dur.portConstraints");
  // Numbers and booleans are texts in the options too; no member of this preset has another JSON
  // kind.
  for (std::size_t i = 0; i < general.size(); ++i) EXPECT_EQ(general.at(i).kind(), JsonValue::Kind::String);
  // Removing an option that the preset does not hold changes nothing, neither the members nor
  // their order.
  EXPECT_EQ(root_layout_options(0, {{"dur.hierarchyHandling", std::nullopt}}).to_json(), general);

  // An option new to the preset is appended. The 14 presets fill the places 0 to 13, so this one
  // gets 14.
  const JsonValue hierarchy = root_layout_options(0, {{"dur.hierarchyHandling", "INCLUDE_CHILDREN"}}).to_json();
  ASSERT_EQ(hierarchy.size(), 15u);
  EXPECT_EQ(hierarchy.key_at(14), "dur.hierarchyHandling");

  // Overriding an option that the preset already has changes its value in place; it stays at 5 and
  // does not move to the end.
  const JsonValue right = root_layout_options(0, {{"dur.direction", "RIGHT"}}).to_json();
  EXPECT_EQ(right.key_at(5), "dur.direction");
  EXPECT_EQ(right.at(5).as_string(), "RIGHT");

  // Preset 2 has no direction of its own, so the same override that replaced a value in preset 0
  // appends one here, at 14.
  const JsonValue state = root_layout_options(2, {{"dur.direction", "DOWN"}}).to_json();
  ASSERT_EQ(state.size(), 15u);
  EXPECT_EQ(state.key_at(14), "dur.direction");

  // Removal fills the gap with the last member. The port constraints move from place 13 to place
  // 0, and the edge routing keeps place 1 because nothing is shifted.
  const JsonValue removed = root_layout_options(0, {{"dur.algorithm", std::nullopt}}).to_json();
  ASSERT_EQ(removed.size(), 13u);
  EXPECT_EQ(removed.key_at(0), "rer.areruvu.dur.portConstraints");
  EXPECT_EQ(removed.key_at(1), "dur.edgeRouting");
  EXPECT_EQ(root_layout_options(1, {}).to_json().size(), 15u);
  EXPECT_EQ(root_layout_options(3, {}).to_json().size(), 10u);
}

// A whole number is written without a decimal point, and a fraction with the digits that read back
// as the same double, so 82.19999999999999 is not rounded to 82.2.
TEST(LayoutNumbers, OptionTextsAndPageFit) {
  EXPECT_EQ(option_number_text(40.0), "40");
  EXPECT_EQ(option_number_text(108.0), "108");
  EXPECT_EQ(option_number_text(82.19999999999999), "82.19999999999999");
  EXPECT_EQ(option_number_text(0.5), "0.5");
  // Width and height are not interchangeable: the same box scores 0.7717 lying down and 0.6775
  // standing up.
  EXPECT_NEAR(page_fit_score(1200, 300), 0.7717, 1e-4);
  EXPECT_NEAR(page_fit_score(300, 1200), 0.6775, 1e-4);
  EXPECT_EQ(page_fit_score(10, 10), 1.0);
  // Sizes without a usable value still give a number. NaN or a negative height yields the 1.0 of a
  // small box, so a comparison of scores does not meet a NaN.
  EXPECT_EQ(page_fit_score(NAN, NAN), 1.0);
  EXPECT_EQ(page_fit_score(0.2, -5), 1.0);
}

TEST(JsonMembers, RemovalMovesTheLastMemberIntoThePlace) {
  JsonValue object = parse(R"({"a":1,"b":2,"c":3,"d":4})");
  auto removed = object.remove_member("b");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->as_unsigned(), 2u);
  // "d" was last and takes index 1, the place of "b"; "c" stays at 2. An erase that shifted the
  // members would give a, c, d instead.
  EXPECT_EQ(keys_of(object), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_FALSE(object.remove_member("zz").has_value());
  // After the first removal "c" is the last member, so this one has nothing to move and the others
  // keep their places.
  EXPECT_TRUE(object.remove_member("c").has_value());
  EXPECT_EQ(keys_of(object), (std::vector<std::string>{"a", "d"}));

  // Layout options alike.
  diagram_layout::LayoutOptions options;
  for (const char* key : {"k1", "k2", "k3"}) options.set(key, key);
  // Setting a key again replaces its value and keeps its place, so "k1" is still first in the next
  // check.
  options.set("k1", "true");
  EXPECT_EQ(keys_of(options.to_json()), (std::vector<std::string>{"k1", "k2", "k3"}));
  // "k3" moves from the end into the first place. The second call finds no such key and reports
  // that with false.
  EXPECT_TRUE(options.remove("k1"));
  EXPECT_FALSE(options.remove("k1"));
  EXPECT_EQ(keys_of(options.to_json()), (std::vector<std::string>{"k3", "k2"}));
  ASSERT_NE(options.find("k3"), nullptr);
  EXPECT_EQ(options.find("k1"), nullptr);
}

// A laid-out edge read as the drawing takes it: a coordinate the engine
// left without a value (NaN) leaves the edge unread, as the exported null
// did; a number that overflowed on the way into the root's frame is still
// a number.
TEST(LaidOutEdges, CoordinatesWithoutAValue) {
  using Edge = diagram_layout::LaidOutGraph::Edge;
  // The two special values must be told apart: NaN stands for a coordinate without a value, while
  // infinity counts as a number. A check with std::isfinite would wrongly treat both alike.
  const double none = std::nan("");
  const double huge = HUGE_VAL;
  Edge edge;
  edge.id = "e";
  // A section is its start, its list of bends and its end, so this edge runs from (0,1) through
  // (2,3) to (4,5).
  edge.sections = {{{0, 1}, {{2, 3}}, {4, 5}}};
  edge.labels = {{"e__label", "text", {6, 7, 8, 9}}};
  const EdgeLayout read = laid_out_edge_layout(edge);
  ASSERT_EQ(read.sections.size(), 1u);
  EXPECT_EQ(read.sections[0], (EdgeSection{Point{0, 1}, {Point{2, 3}}, Point{4, 5}}));
  EXPECT_EQ(read.labels, (std::vector<EdgeLabelBox>{{6, 7, 8, 9}}));
  EXPECT_FALSE(read.edge_owner_offset.has_value());

  // An unread edge is not an empty one: it has no labels and a single section whose ends are NaN.
  // The size is tested before the section is indexed, so an empty list gives false and no access
  // out of range.
  const auto unread = [](const EdgeLayout& layout) {
    return layout.labels.empty() && layout.sections.size() == 1 && std::isnan(layout.sections[0].start_point->x) &&
           std::isnan(layout.sections[0].end_point->y);
  };
  // One NaN in a bend is enough to drop the whole edge, its valid start, end and label included.
  // Each variant starts from a fresh copy of the good edge, so that it has a single defect.
  Edge bend = edge;
  bend.sections[0].bends[0].y = none;
  EXPECT_TRUE(unread(laid_out_edge_layout(bend)));
  // The same defect shows as nullopt here, where the edge layout shows it as a section of NaN
  // points.
  EXPECT_FALSE(laid_out_sections(bend).has_value());
  Edge label = edge;
  // A NaN in a label box makes the full edge layout unread as well, although the route itself is
  // complete.
  label.labels[0].box.height = none;
  EXPECT_TRUE(unread(laid_out_edge_layout(label)));
  ASSERT_TRUE(laid_out_sections(label).has_value());  // the sections do not read the labels
  EXPECT_EQ(laid_out_sections(label)->size(), 1u);
  Edge overflowed = edge;
  overflowed.sections[0].start.x = huge;
  EXPECT_EQ(laid_out_edge_layout(overflowed).sections[0].start_point->x, huge);
  // Each coordinate is replaced on its own: the NaN x becomes 0 and the y of 3 is kept.
  EXPECT_EQ(edge_point_or_zero({none, 3}), (Point{0, 3}));
  // An edge without sections has no coordinate that could lack a value. It is read successfully as
  // an empty list, which differs from the nullopt of an unreadable edge.
  Edge empty;
  EXPECT_TRUE(laid_out_edge_layout(empty).sections.empty());
  EXPECT_TRUE(laid_out_sections(empty).has_value());
}

// A kind of nullopt means that the edge has no kind at all. The label cases depend on this, since
// the same text is shown with a kind and hidden without one.
LaidOutEdge edge_with_label(std::string label, std::optional<std::string> kind = std::nullopt) {
  LaidOutEdge edge;
  edge.id = "e";
  edge.source = "a";
  edge.target = "b";
  edge.label = std::move(label);
  edge.edge_kind = std::move(kind);
  return edge;
}

TEST(GeneralEdgeLabelBox, TextsAndBoxes) {
  // A text of nullopt means that no box is expected; the width of such a case is then not
  // compared.
  struct Case {
    std::string label;
    std::optional<std::string> kind;
    std::optional<std::string> text;
    double width;
  };
  // The width is 6.6 per character plus 8, rounded up: "abc" gives 19.8 + 8 = 27.8, so 28.
  // Characters are counted as UTF-16 units, which makes the emoji two and the emoji with "x"
  // three. The long label has 21 characters and is cut to 17 plus three dots, 20 in all. A blank
  // label falls back to a text for its kind, as with "bind" and "allocate".
  const std::vector<Case> cases = {
      {"0123456789", "dependency", "0123456789", 74},
      {"abc", "dependency", "abc", 28},
      // Without a kind, a one-word label is its own style key: not shown.
      {"abc", std::nullopt, std::nullopt, 0},
      {"", std::nullopt, std::nullopt, 0},
      {"  owns ", std::nullopt, std::nullopt, 0},
      {"Typing", "typing", std::nullopt, 0},
      {"", "allocate", "\u00ABallocate\u00BB", std::ceil(10 * 6.6 + 8)},
      {" ", "bind", "=", std::ceil(6.6 + 8)},
      {"a label of many words", "dependency", "a label of many w...", std::ceil(20 * 6.6 + 8)},
      {"\U0001F600x", "dependency", "\U0001F600x", std::ceil(3 * 6.6 + 8)},
  };
  for (const Case& c : cases) {
    const auto box = general_edge_label_box(edge_with_label(c.label, c.kind));
    // This must be an ASSERT: if a box appeared where none is expected, the lines below would
    // dereference an empty text.
    ASSERT_EQ(box.has_value(), c.text.has_value()) << c.label;
    if (!box) continue;
    EXPECT_EQ(box->text, *c.text);
    EXPECT_EQ(box->width, c.width) << c.label;
    EXPECT_EQ(box->height, 16.0);
  }
}

// The list is returned without its brackets, so callers can join several lists with a comma, as
// the group test does. Ids count from zero, so a count of 2 gives n0 and n1, and edges written by
// hand can rely on them.
std::string nodes_json(std::size_t count, std::string_view prefix = "n") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ",";
    out += R"({"id":")" + std::string(prefix) + std::to_string(i) + R"(","label":"Node )" + std::to_string(i) +
           R"(","kind":"part def","attributes":{}})";
  }
  return out;
}

// A general view's graph from its prepared JSON, as view data gives it.
GeneralViewGraph unplaced(std::string_view text) {
  // The text goes through the same reader as view data, so the drawability rules and defaults of
  // that reader apply before the graph is built.
  return unplaced_general_view(read_view_data(parse(text))).graph;
}

// The DLK JSON graph of a general view without containment.
std::optional<JsonValue> general_dlk_graph(GeneralViewGraph view) {
  // The view is moved on because the graph builder takes it by value. A failure is reduced to
  // nullopt, and its error text is not passed on.
  auto graph = general_layout_graph(std::move(view));
  if (!graph) return std::nullopt;
  return graph->to_dlk_json();
}

TEST(GeneralDlkGraph, ChunksGroupsAndLabels) {
  // Eight unlinked nodes stay direct children of the root; this is the largest count tested here
  // that is not split into chunks.
  const auto eight = general_dlk_graph(unplaced(R"({"view":"general-view","nodes":[)" + nodes_json(8) + "]}"));
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(eight->find("children")->size(), 8u);
  EXPECT_EQ(eight->find("layoutOptions")->size(), 14u);

  // A ninth unlinked node brings in the chunks. Nine nodes in chunks of two make five, and the
  // last one holds a single node.
  const auto nine = general_dlk_graph(unplaced(R"({"view":"general-view","nodes":[)" + nodes_json(9) + "]}"));
  ASSERT_TRUE(nine.has_value());
  const JsonValue& chunks = *nine->find("children");
  ASSERT_EQ(chunks.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(chunks.at(k).find("id")->as_string(), "root#chunk" + std::to_string(k));
    EXPECT_EQ(chunks.at(k).find("children")->size(), k < 4 ? 2u : 1u);
  }
  // The chunks are containers below the root, and their children take part in the same layout run
  // only with this option, which the flat graph of eight does not have (14 options).
  EXPECT_EQ(nine->find("layoutOptions")->find("dur.hierarchyHandling")->as_string(), "INCLUDE_CHILDREN");

  // The same nine nodes with edges between them are not chunked; all of them remain direct
  // children of the root.
  const auto linked = general_dlk_graph(unplaced(
      R"({"view":"general-view","nodes":[)" + nodes_json(9) +
      R"(],"edges":[{"id":"e1","source":"n0","target":"n1","label":"0123456789","edgeKind":"dependency"},{"id":"e2","source":"n1","target":"n2"}]})"));
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->find("children")->size(), 9u);
  const JsonValue& edges = *linked->find("edges");
  ASSERT_EQ(edges.size(), 2u);
  const JsonValue& label = edges.at(0).find("labels")->at(0);
  EXPECT_EQ(label.find("id")->as_string(), "e1__label");
  EXPECT_EQ(label.find("width")->as_double(), 74.0);
  EXPECT_EQ(label.find("height")->as_double(), 16.0);
  // An edge without a label to show has no "labels" member at all, rather than an empty list.
  EXPECT_EQ(edges.at(1).find("labels"), nullptr);

  // This builds the quoted ids "g0" to "g19" with commas between them, matching the ids that
  // nodes_json makes with the prefix "g".
  std::string members;
  for (std::size_t i = 0; i < 20; ++i) members += (i ? ",\"g" : "\"g") + std::to_string(i) + "\"";
  const auto grouped = general_dlk_graph(unplaced(
      R"({"view":"general-view","nodes":[)" + nodes_json(20, "g") + "," + nodes_json(2, "x") +
      R"(],"meta":{"packageContainerGroups":[{"id":"G","memberIds":[)" + members +
      R"(]},{"id":"H","memberIds":["nobody"]}]}})"));
  ASSERT_TRUE(grouped.has_value());
  const JsonValue& top = *grouped->find("children");
  // The group H names no node of the view, so it gets no container. Two loose nodes beside a group
  // are too few for chunks and stay as they are.
  ASSERT_EQ(top.size(), 3u);  // the group G, then x0 and x1
  EXPECT_EQ(top.at(0).find("id")->as_string(), "G");
  const JsonValue& group_chunks = *top.at(0).find("children");
  // The twenty members are split in threes: six full chunks hold 18, and the seventh holds the
  // remaining two. Chunk ids start with the id of the container, so those of a group do not clash
  // with those of the root.
  ASSERT_EQ(group_chunks.size(), 7u);
  EXPECT_EQ(group_chunks.at(0).find("id")->as_string(), "G#chunk0");
  EXPECT_EQ(group_chunks.at(6).find("children")->size(), 2u);
  EXPECT_EQ(top.at(1).find("id")->as_string(), "x0");
}

TEST(ContainmentGrid, WorkedExamples) {
  // The sizes follow from a padding of 24 on each side and a gap of 24 between cells. Two columns
  // are 48 + 2 * 100 + 24 = 272 wide, and two rows are 48 + 2 * 50 + 24 = 172 high. The third
  // child stands alone in the second row, which still has its full height.
  const std::vector<ChildBox> three(3, ChildBox{100, 50});
  const GridMetrics two = containment_grid_metrics(three, 2, 0, 0);
  EXPECT_EQ(two.column_widths, (std::vector<double>{100, 100}));
  EXPECT_EQ(two.row_heights, (std::vector<double>{50, 50}));
  EXPECT_EQ(two.width, 272);
  EXPECT_EQ(two.height, 172);
  EXPECT_EQ(search_grid_columns(three, 0, 0), 2u);
  // Without children only the padding is left, 24 + 24 in both directions; no gap is counted and
  // nothing goes negative.
  const GridMetrics none = containment_grid_metrics({}, 1, 0, 0);
  EXPECT_EQ(none.width, 48);
  EXPECT_EQ(none.height, 48);

  // With three columns the width is 48 + 3 * 300 + 2 * 24 = 996 and the height 48 + 2 * 200 + 24 =
  // 472. The search prefers this to two columns, which are 672 wide but need three rows.
  const std::vector<ChildBox> six(6, ChildBox{300, 200});
  EXPECT_EQ(containment_grid_metrics(six, 2, 0, 0).width, 672);
  EXPECT_EQ(containment_grid_metrics(six, 3, 0, 0).width, 996);
  EXPECT_EQ(containment_grid_metrics(six, 3, 0, 0).height, 472);
  EXPECT_EQ(search_grid_columns(six, 0, 0), 3u);

  const std::vector<ChildBox> pair(2, ChildBox{100, 50});
  EXPECT_EQ(search_grid_columns(pair, 80, 40), 1u);
  // The last argument is added to the height above the grid: 40 + 48 + 2 * 50 + 24 = 212. With one
  // child and 60 it is 60 + 48 + 50 = 158.
  EXPECT_EQ(containment_grid_metrics(pair, 1, 80, 40).height, 212);
  EXPECT_EQ(containment_grid_metrics({ChildBox{100, 50}}, 1, 200, 60).height, 158);
}

TEST(ContainmentGrid, FiveThousandChildrenChooseQuickly) {
  std::vector<ChildBox> children;
  // The widths run from 100 to 106, so the widest child of a column depends on the number of
  // columns and cannot be taken from a single shared size.
  for (std::size_t i = 0; i < 5000; ++i) children.push_back({100.0 + static_cast<double>(i % 7), 50.0});
  // The thread's own CPU time, so a loaded machine does not fail the bound
  // (about 0.35 s under the sanitizers; a search that grew by another factor
  // of the child count would take minutes).
  const auto cpu_seconds = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  // The clock starts after the children are built, so the bound covers the search alone.
  const double start = cpu_seconds();
  const std::size_t columns = search_grid_columns(children, 120, 40);
  EXPECT_GE(columns, 1u);
  EXPECT_LT(cpu_seconds() - start, 3.0);
}

// A member that is absent fails the test and yields NAN. Comparisons with NAN are false, so
// callers that go on computing do not pass by accident.
double number(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  EXPECT_NE(value, nullptr) << key;
  EXPECT_TRUE(value != nullptr && value->is_number()) << key;
  return value != nullptr ? value->as_double() : NAN;
}

// The point must lie within the box, widened by the tolerance, and also close to one of its sides.
// Closeness alone is not enough: for a box of 100 by 50 at the origin, the point (100, 80) is on
// the line of the right side but well below the box.
bool on_border(const JsonValue& point, const JsonValue& node, double tolerance) {
  const double x = number(point, "x");
  const double y = number(point, "y");
  const double left = number(node, "x");
  const double top = number(node, "y");
  const double right = left + number(node, "width");
  const double bottom = top + number(node, "height");
  const bool inside_x = x >= left - tolerance && x <= right + tolerance;
  const bool inside_y = y >= top - tolerance && y <= bottom + tolerance;
  const bool on_vertical = std::abs(x - left) <= tolerance || std::abs(x - right) <= tolerance;
  const bool on_horizontal = std::abs(y - top) <= tolerance || std::abs(y - bottom) <= tolerance;
  return inside_x && inside_y && (on_vertical || on_horizontal);
}

// The pointer refers into the given list, so it is valid only while that list lives and is
// unchanged. An unknown id gives nullptr, which callers must check.
const JsonValue* node_by_id(const JsonValue& nodes, std::string_view id) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const JsonValue* node_id = nodes.at(i).find("id");
    if (node_id != nullptr && node_id->as_string() == id) return &nodes.at(i);
  }
  return nullptr;
}

// Every node has a finite box and every routed edge ends on the borders of
// its nodes (a container's header band counts).
void expect_sound_general_layout(const JsonValue& layout, double tolerance) {
  const JsonValue& nodes = *layout.find("nodes");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const char* key : {"x", "y", "width", "height"}) EXPECT_TRUE(std::isfinite(number(nodes.at(i), key))) << key;
  }
  const JsonValue& edges = *layout.find("edges");
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const JsonValue& edge = edges.at(i);
    const JsonValue* edge_layout = edge.find("layout");
    // An ASSERT in a helper leaves the helper and not the test that called it, so the test
    // continues with its own checks after a failure here.
    ASSERT_TRUE(edge_layout != nullptr && edge_layout->kind() == JsonValue::Kind::Object);
    // The ends are compared directly with the node boxes, which works because points and nodes are
    // both given in the frame of the whole drawing, even for nested nodes.
    const JsonValue& section = edge_layout->find("sections")->at(0);
    const JsonValue* source = node_by_id(nodes, edge.find("source")->as_string());
    const JsonValue* target = node_by_id(nodes, edge.find("target")->as_string());
    ASSERT_TRUE(source != nullptr && target != nullptr);
    EXPECT_TRUE(on_border(*section.find("startPoint"), *source, tolerance)) << write_json_compact(edge);
    EXPECT_TRUE(on_border(*section.find("endPoint"), *target, tolerance)) << write_json_compact(edge);
  }
}

std::string read_text(const std::string& path) {
  // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives
  // an empty string and no error of its own.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(GeneralViewLayout, ViewDataFixtureLaysOut) {
  const JsonValue prepared = parse(read_text(std::string(VIEW_DATA_DIR) + "/general.prepared.json"));
  // The prepared value is const, so this picks the overload that copies it. The other tests that
  // pass a temporary use the overload that moves it.
  auto layout = layout_prepared_view(prepared);
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  EXPECT_EQ(keys_of(*layout), (std::vector<std::string>{"title", "meta", "nodes", "edges"}));
  EXPECT_EQ(layout->find("nodes")->size(), 3u);
  EXPECT_EQ(layout->find("edges")->size(), 2u);
  expect_sound_general_layout(*layout, 1.0);
  const JsonValue& node = layout->find("nodes")->at(0);
  EXPECT_NE(node.find("compartments"), nullptr);
}

std::string containment_view(const std::string& extra_edges = "") {
  // The two hierarchy edges nest C in B and B in A, while D and E stay at the top. The remaining
  // edges cover three routes: d1 leaves a container, d2 joins a container to a node inside it, and
  // d3 links two top-level boxes. Extra edges are put directly behind d3, so their text must start
  // with a comma.
  return R"({"title":"T","view":"general-view","meta":{},"nodes":[
    {"id":"A","label":"Alpha","kind":"part def","attributes":{}},
    {"id":"B","label":"Beta","kind":"part","attributes":{}},
    {"id":"C","label":"Gamma","kind":"part","attributes":{}},
    {"id":"D","label":"Delta","kind":"part def","attributes":{}},
    {"id":"E","label":"Epsilon","kind":"part def","attributes":{}}],
   "edges":[{"id":"h1","source":"A","target":"B","label":"owns","edgeKind":"hierarchy"},
    {"id":"h2","source":"B","target":"C","label":"owns","edgeKind":"hierarchy"},
    {"id":"d1","source":"C","target":"D","label":"uses","edgeKind":"dependency"},
    {"id":"d2","source":"A","target":"C","label":"","edgeKind":"dependency"},
    {"id":"d3","source":"D","target":"E","label":"","edgeKind":"dependency"})" +
         extra_edges + "]}";
}

TEST(GeneralViewLayout, ContainmentNestsAndRoutes) {
  auto layout = layout_prepared_view(parse(containment_view()));
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  const JsonValue& nodes = *layout->find("nodes");
  ASSERT_EQ(nodes.size(), 5u);
  // Pre-order: A, B, C, then the other top-level boxes.
  EXPECT_EQ(nodes.at(0).find("id")->as_string(), "A");
  EXPECT_EQ(nodes.at(1).find("id")->as_string(), "B");
  EXPECT_EQ(nodes.at(2).find("id")->as_string(), "C");
  const JsonValue& a = nodes.at(0);
  const JsonValue& b = nodes.at(1);
  // The header height is read from the layout result rather than written here as a number, so the
  // check does not depend on how high the label of A turns out.
  const double header = a.find("attributes")->find("generalContainerHeaderHeight")->as_double();
  // Node positions are absolute, hence the subtraction. The first child lies one padding of 24 in
  // from the left, and one padding below the header of its container.
  EXPECT_EQ(number(b, "x") - number(a, "x"), 24.0);
  EXPECT_EQ(number(b, "y") - number(a, "y"), header + 24.0);
  // The right and bottom edges of B may touch those of A but not pass them; together with the
  // offsets above, this puts B fully inside A.
  EXPECT_LE(number(b, "x") + number(b, "width"), number(a, "x") + number(a, "width"));
  EXPECT_LE(number(b, "y") + number(b, "height"), number(a, "y") + number(a, "height"));
  const JsonValue& edges = *layout->find("edges");
  ASSERT_EQ(edges.size(), 3u);  // the hierarchy edges are shown by nesting
  // One routed section, nothing else.
  const JsonValue& routed = *edges.at(0).find("layout");
  EXPECT_EQ(routed.find("sections")->size(), 1u);
  // The two offsets are present as null and the labels as an empty list, although d1 has the label
  // "uses". Readers of the layout can rely on these members being there.
  EXPECT_TRUE(routed.find("edgeOwnerOffset")->is_null());
  EXPECT_TRUE(routed.find("lcaOffset")->is_null());
  EXPECT_EQ(routed.find("labels")->size(), 0u);
  expect_sound_general_layout(*layout, 0.5);
}

TEST(GeneralViewLayout, Errors) {
  // A whole-number edge id is read as its text, which the drawing matches.
  auto numbered = layout_prepared_view(parse(
      R"({"view":"general-view","nodes":[)" + nodes_json(2) + R"(],"edges":[{"id":7,"source":"n0","target":"n1"}]})"));
  ASSERT_TRUE(numbered.has_value()) << numbered.error().message();
  const JsonValue& numbered_edge = numbered->find("edges")->at(0);
  EXPECT_EQ(numbered_edge.find("id")->as_string(), "7");
  EXPECT_EQ(numbered_edge.find("layout")->find("sections")->size(), 1u);

  // Containment in a cycle: no node is without a parent.
  auto rootless = layout_prepared_view(parse(
      R"({"view":"general-view","nodes":[)" + nodes_json(2) +
      R"(],"edges":[{"id":"a","source":"n0","target":"n1","edgeKind":"owns"},{"id":"b","source":"n1","target":"n0","edgeKind":"owns"}]})"));
  // A cycle must end in an error value. Both nodes have a parent, so a walk down from the roots
  // would have nowhere to start.
  ASSERT_FALSE(rootless.has_value());
  EXPECT_EQ(rootless.error().message(), "invalid DLK JSON input: general-view containment has no root");

  // No drawable node: empty lists, no engine call.
  auto empty = layout_prepared_view(parse(
      R"({"title":"E","view":"general-view","nodes":[{"id":"c","kind":"Comment"}],"edges":[]})"));
  ASSERT_TRUE(empty.has_value());
  // The comment node is left out, and the answer still has all four members; a view without "meta"
  // gets null for it.
  EXPECT_EQ(write_json_compact(*empty), R"({"title":"E","meta":null,"nodes":[],"edges":[]})");

  // The keys are out of alphabetical order and one number is written as 2.0, so the comparison
  // would show any reordering or rewriting of a view that is passed through. The value is an
  // lvalue and is copied, which leaves it intact for that comparison.
  auto grid = parse(R"({"view":"grid-view","z":1,"a":[1,2.0]})");
  auto passed = layout_prepared_view(grid);
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(write_json_compact(*passed), write_json_compact(grid));
}

TEST(GeneralViewLayout, SameBytesOnEveryThread) {
  const JsonValue prepared = parse(containment_view());
  const std::string first = write_json_compact(*layout_prepared_view(prepared));
  // The slots exist before the threads start and each thread writes to its own, so the vector does
  // not grow while in use and no lock is needed. The prepared view is shared and only read.
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < outputs.size(); ++t) {
    // The index is captured by value because the loop changes it while the threads are already
    // running.
    threads.emplace_back([&, t] {
      for (int run = 0; run < 3; ++run) outputs[t] = write_json_compact(*layout_prepared_view(prepared));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& output : outputs) EXPECT_EQ(output, first);
}

// Runs the function on a thread with a 2 MiB stack.
template <typename F>
void on_small_stack(F function) {
  // The pthread interface is used because std::thread has no way to set the stack size.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2u << 20);
  pthread_t thread;
  // The thread gets its own copy of the function on the heap and deletes it after the call.
  auto* task = new F(std::move(function));
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  auto* f = static_cast<F*>(argument);
                  (*f)();
                  delete f;
                  return nullptr;
                },
                task),
            0);
  // Joining before the return keeps everything that the function captured by reference alive while
  // the thread runs, and makes its results visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(GeneralViewLayout, DeepContainmentChainOnASmallStack) {
  constexpr std::size_t kDepth = 10000;
  std::string edges;
  // The chain has one edge fewer than nodes: 9999 edges, from n0 to n1 up to n9998 to n9999.
  // Writing the bound as i + 1 avoids an unsigned subtraction.
  for (std::size_t i = 0; i + 1 < kDepth; ++i) {
    if (i != 0) edges += ",";
    edges += R"({"id":"h)" + std::to_string(i) + R"(","source":"n)" + std::to_string(i) + R"(","target":"n)" +
             std::to_string(i + 1) + R"(","edgeKind":"owns"})";
  }
  // Parsing happens on the test's normal stack, so the small one is spent on the layout, the copy
  // it makes and the release of its result. One stack frame per nesting level would have about 200
  // bytes at this depth.
  const JsonValue prepared =
      parse(R"({"view":"general-view","nodes":[)" + nodes_json(kDepth) + R"(],"edges":[)" + edges + "]}");
  bool ok = false;
  double last_y = 0;
  on_small_stack([&] {
    auto layout = layout_prepared_view(prepared);
    ok = layout.has_value();
    // In pre-order the last node of a single chain is the deepest one. Its position is the sum of
    // all the offsets above it, so a positive y shows that the placement reached the end of the
    // chain.
    if (ok) last_y = layout->find("nodes")->at(kDepth - 1).find("y")->as_double();
  });
  EXPECT_TRUE(ok);
  EXPECT_GT(last_y, 0.0);
}

}  // namespace
}  // namespace velmar::diagram
