/*
 * Checks the path from JSON text through import, layout and export back to JSON. Most tests send a
 * text through the whole path and read the resulting tree, often with the fixed algorithm, which
 * keeps given coordinates and so lets the import and export rules show. These rules cover how ids
 * are converted and made distinct, which options survive, which node an edge ends up in and which
 * error text a bad input gives. The watcher test also calls the import on its own, because it
 * looks at the order in which elements are reached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"

namespace velmar::lyrix {
namespace {

using common::JsonValue;

// Builds a new service for each call and drops it on return, so the result is read without it, and
// no state passes from one text to the next.
common::Result<JsonValue, std::string> run(std::string_view text) {
  const LayoutService service = build_layout_service();
  return layout_json_text(service, text);
}

std::string compact(const JsonValue& value) { return common::write_json_compact(value); }
std::string compact(const JsonValue* value) { return value == nullptr ? "<none>" : common::write_json_compact(*value); }

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns a string. An unexpected success gives an empty text, which then fails the caller's
// comparison too.
std::string error_of(std::string_view text) {
  auto result = run(text);
  EXPECT_FALSE(result.has_value()) << text;
  return result.has_value() ? std::string() : result.error();
}

std::string nested(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "[";
  for (std::size_t i = 0; i < levels; ++i) text += "]";
  return text;
}

TEST(JsonGraph, ErrorTextsComeBackWithoutOutput) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The order of the checks shows in a few rows. With a bad algorithm on both a and its child b,
  // the outer one is reported, so resolving goes from the outside in. A plain string for "sources"
  // counts as no source at all, whereas a list with a value of the wrong type has an error of its
  // own. The compaction row names no algorithm and reaches layered by default. In the last row the
  // stray x is the twelfth character, as columns count from 1.
  const Case cases[] = {
      {"[]", "graph must be a JSON object"},
      {"{}", "Every element must have an id."},
      {R"({"id":7.5})", "Id must be a string or an integer: '7.5'."},
      {R"({"id":true})", "Id must be a string or an integer: 'true'."},
      {R"({"id":"r","children":[{"id":[1]}]})", "Id must be a string or an integer: '[1]'."},
      {R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","sources":["a"],"targets":["n9"]}]})",
       "Referenced shape does not exist: n9"},
      {R"({"id":"r","children":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","sources":["a"],"targets":["b"],
          "sections":[{"id":"s","endPoint":{"x":1,"y":2}}]}]})",
       "All edge sections need a start point."},
      {R"({"id":"r","children":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","sources":["a"],"targets":["b"],
          "sections":[{"id":"s","startPoint":{"x":1,"y":2}}]}]})",
       "All edge sections need an end point."},
      {R"({"id":"r","children":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","sources":["a"],"targets":["b"],
          "sections":[{"id":"s","startPoint":{},"endPoint":{},"incomingSections":["t"]}]}]})",
       "Referenced edge section does not exist: t"},
      {R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","sources":"a","targets":["a"]}]})",
       "An edge must have at least one source and one target (edge id: 'Some(\"e\")')."},
      {R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","sources":[true],"targets":["a"]}]})",
       "edge source id must be string or number"},
      {R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","source":"x","target":"a"}]})",
       "An edge must have a source node."},
      {R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","source":"a","target":7.0}]})",
       "An edge must have a target node."},
      {R"({"id":"r","children":[{"id":"a","ports":[{"id":"p"}]},{"id":"b"}],
          "edges":[{"id":"e","source":"b","sourcePort":"p","target":"a"}]})",
       "The source port of an edge must be a port of the edge's source node."},
      {R"({"id":"r","children":[{"id":"a","layoutOptions":{"algorithm":"nonesuch"},"children":[{"id":"b",
          "layoutOptions":{"algorithm":"nosuch"},"children":[{"id":"c"}]}]}]})",
       "Layout algorithm 'nonesuch' not found for r > a"},
      {R"({"id":"root","layoutOptions":{"algorithm":"box"},"children":[{"id":"a","layoutOptions":{"algorithm":"box"},
          "children":[{"id":"b","layoutOptions":{"algorithm":"zzz"},"children":[{"id":"c"}]}]}]})",
       "Layout algorithm 'zzz' not found for root > a > b"},
      {R"({"id":"r","layoutOptions":{"layered.compaction.postCompaction.strategy":"LEFT","edgeRouting":"UNDEFINED"},
          "children":[{"id":"a"}]})",
       "Compaction not supported for UNDEFINED edges."},
      {R"({"id":"r","layoutOptions":{"algorithm":"force"},"children":[{"id":"a"},{"id":"b"}],
          "edges":[{"id":"e","sources":["a","b"],"targets":["b"]}]})",
       "Graph must not contain hyperedges."},
      {R"({"id":"r","layoutOptions":{"algorithm":"box","topdownLayout":true},"children":[{"id":"a"}]})",
       "Topdown layout is not implemented yet in lyrix."},
      {R"({"id":"r"} x)", "invalid JSON: trailing characters at line 1 column 12"},
  };
  for (const Case& row : cases) EXPECT_EQ(error_of(row.text), row.error) << row.text;

  // The surrounding object counts as a level too: 125 arrays make 126 levels and pass, 127 make
  // 128 and fail.
  EXPECT_TRUE(run(R"({"id":"r","k":)" + nested(125) + "}").has_value());
  const std::string deep = error_of(R"({"id":"r","k":)" + nested(127) + "}");
  // Only the beginning is compared, since the message goes on after it.
  EXPECT_EQ(deep.rfind("invalid JSON: recursion limit exceeded", 0), 0u) << deep;
}

TEST(JsonGraph, FixedLayoutRoundTripKeepsTheDrawing) {
  // The raw string needs the delimiter j because the bendPoints text contains a closing bracket
  // followed by a quote, which would end a plain raw string too early.
  auto result = run(R"j({"id":"r","layoutOptions":{"algorithm":"fixed","dur.direction":"DOWN","nonsense":"1"},
    "foo":1,
    "children":[
      {"id":"a","x":10,"y":20,"width":30,"height":40,"bar":[1],
       "labels":[{"text":"A","id":"la","x":1,"y":2,"width":3,"height":4},{"text":"B","id":""}]},
      {"id":"a","x":100,"y":20,"width":30,"height":40},
      {"id":"s0","x":50,"y":80,"width":10,"height":10}],
    "edges":[
      {"id":"e1","sources":["a"],"targets":["s0"],
       "sections":[{"id":"x","startPoint":{"x":1,"y":2},"endPoint":{"x":3,"y":4},
         "bendPoints":[{"x":5,"y":6}],"outgoingSections":["y"]},
         {"id":"y","startPoint":{"x":3,"y":4},"endPoint":{"x":7,"y":8},"incomingSections":["x"]}]},
      {"id":"e2","source":"s0","target":"a","layoutOptions":{"bendPoints":"(0,0),(9,9),(12,13)"}}]})j");
  ASSERT_TRUE(result.has_value()) << result.error();
  const JsonValue& root = *result;
  const std::string text = compact(root);
  // Unregistered members and options are dropped; a suffix comes back as
  // the full id.
  EXPECT_EQ(text.find("foo"), std::string::npos);
  EXPECT_EQ(text.find("bar"), std::string::npos);
  EXPECT_EQ(text.find("nonsense"), std::string::npos);
  EXPECT_EQ(root.find("layoutOptions")->find("rer.areruvu.dur.direction")->as_string(), "DOWN");

  const JsonValue& children = *root.find("children");
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children.at(0).find("id")->as_string(), "a");
  // The second node with the id "a" gets an underscore, while the first keeps its id. Import goes
  // on without an error.
  EXPECT_EQ(children.at(1).find("id")->as_string(), "a_");
  EXPECT_EQ(children.at(2).find("id")->as_string(), "s0");
  EXPECT_EQ(children.at(0).find("x")->as_double(), 10.0);
  EXPECT_EQ(children.at(0).find("y")->as_double(), 20.0);
  EXPECT_EQ(children.at(1).find("x")->as_double(), 100.0);
  // The order of members is part of the contract here: the id comes first and the labels follow it
  // directly, ahead of the coordinates.
  EXPECT_EQ(children.at(0).key_at(0), "id");
  EXPECT_EQ(children.at(0).key_at(1), "labels");
  const JsonValue& labels = *children.at(0).find("labels");
  EXPECT_EQ(labels.at(0).find("id")->as_string(), "la");
  // An empty label id is treated as none, so the member is left out instead of being written as an
  // empty string.
  EXPECT_EQ(labels.at(1).find("id"), nullptr);
  EXPECT_EQ(labels.at(0).find("x")->as_double(), 1.0);

  const JsonValue& edges = *root.find("edges");
  ASSERT_EQ(edges.size(), 2u);
  const JsonValue& e1 = edges.at(0);
  // The edge asked for "a", an id that two nodes gave. The later node wins the lookup, and the
  // export writes the id that node has by then, "a_".
  EXPECT_EQ(compact(e1.find("sources")), R"(["a_"])");
  EXPECT_EQ(compact(e1.find("targets")), R"(["s0"])");
  const JsonValue& sections = *e1.find("sections");
  // Compares the section as one text, which fixes the order of its members too. Whole numbers come
  // back with a decimal part, 1 as 1.0, because coordinates are stored as doubles. The link to the
  // other section is written by id.
  EXPECT_EQ(compact(sections.at(0)),
            R"({"id":"x","startPoint":{"x":1.0,"y":2.0},"endPoint":{"x":3.0,"y":4.0},"bendPoints":[{"x":5.0,"y":6.0}],)"
            R"("outgoingSections":["y"]})");
  EXPECT_EQ(compact(sections.at(1).find("incomingSections")), R"(["x"])");
  const JsonValue& e2 = edges.at(1);
  // This edge has no sections in the input, just a bendPoints option. The fixed run turns its
  // first point into the start, the last into the end and the one between into a bend.
  const JsonValue& fixed = e2.find("sections")->at(0);
  // An id made up by the export, counted from 0. It equals the id of a node in the same graph and
  // still gets no suffix, so section ids and node ids are kept distinct separately.
  EXPECT_EQ(fixed.find("id")->as_string(), "s0");
  EXPECT_EQ(compact(fixed.find("startPoint")), R"({"x":0.0,"y":0.0})");
  EXPECT_EQ(compact(fixed.find("bendPoints")), R"([{"x":9.0,"y":9.0}])");
  EXPECT_EQ(compact(fixed.find("endPoint")), R"({"x":12.0,"y":13.0})");
  // A primitive edge's section names no shapes; the fixed run adds none.
  EXPECT_EQ(fixed.find("incomingShape"), nullptr);
  EXPECT_EQ(compact(e1.find("sections")->at(0).find("incomingShape")), "<none>");
}

// Where an edge is written in the input does not decide where it ends up. Here "root_level" is
// written inside c but joins c and d, which are both children of the root, and "inner" is written
// at the root but joins two children of c, so the two change places.
TEST(JsonGraph, EdgesSettleInTheNodeThatContainsTheirEnds) {
  auto result = run(R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[
      {"id":"c","x":5,"y":7,"layoutOptions":{"algorithm":"fixed"},"children":[{"id":"a"},{"id":"b"}],
       "edges":[{"id":"root_level","sources":["c"],"targets":["d"]}]},
      {"id":"d"}],
    "edges":[{"id":"inner","sources":["a"],"targets":["b"]},{"id":"loop","sources":["r"],"targets":["r"]}]})");
  ASSERT_TRUE(result.has_value()) << result.error();
  const JsonValue& root = *result;
  // Root-level ends (also a loop on the root itself) stay on the root; the
  // edge between a and b moves into c.
  const JsonValue& edges = *root.find("edges");
  // The edges written at the root come before those written in its children, so "loop" precedes
  // "root_level" although c appears earlier in the text.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges.at(0).find("id")->as_string(), "loop");
  EXPECT_EQ(edges.at(1).find("id")->as_string(), "root_level");
  const JsonValue& inner = *root.find("children")->at(0).find("edges");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner.at(0).find("id")->as_string(), "inner");
  // The edges are the last member of a node, whatever other members it has.
  EXPECT_EQ(root.find("children")->at(0).key_at(root.find("children")->at(0).size() - 1), "edges");
}

TEST(JsonGraph, OptionValuesAndNumericIds) {
  // Values are given as numbers and not as text. The 5.0 is accepted for the node spacing but not
  // for the priority, whose option is then missing from the output, while the plain 5 is kept for
  // the random seed. A null padding does not make the import fail.
  auto result = run(R"({"id":7.0,"layoutOptions":{"algorithm":"fixed","spacing.nodeNode":5.0,
      "rer.areruvu.dur.priority":5.0,"dur.randomSeed":5,"padding":null},
    "children":[{"id":-3,"labels":[{"id":7.0,"text":4}]},{"id":"b"}],
    "edges":[{"id":1,"source":-3,"target":"b"}]})");
  ASSERT_TRUE(result.has_value()) << result.error();
  const JsonValue& root = *result;
  // A node id given as 7.0 is a whole number and becomes "7", yet the same value as a label id
  // stays "7.0" below. A label text that is not a string becomes empty.
  EXPECT_EQ(root.find("id")->as_string(), "7");
  const JsonValue& options = *root.find("layoutOptions");
  EXPECT_EQ(options.find("rer.areruvu.dur.spacing.nodeNode")->as_string(), "5.0");
  EXPECT_EQ(options.find("rer.areruvu.dur.priority"), nullptr);
  EXPECT_EQ(options.find("rer.areruvu.dur.randomSeed")->as_string(), "5");
  const JsonValue& child = root.find("children")->at(0);
  EXPECT_EQ(child.find("id")->as_string(), "-3");
  EXPECT_EQ(child.find("labels")->at(0).find("id")->as_string(), "7.0");
  EXPECT_EQ(child.find("labels")->at(0).find("text")->as_string(), "");
  // The edge named its source by the number -3, which is found because ids of nodes and references
  // to them are turned into text in the same way.
  EXPECT_EQ(root.find("edges")->at(0).find("id")->as_string(), "1");
}

// A watcher sees every element of the root's "children" and "edges"
// arrays: each object child just before its subtree is imported, other
// values as the import passes over them, the edges in order after all
// nodes. Answering false stops the import with a failure.
class RecordingWatcher final : public JsonImportWatcher {
 public:
  // Counts calls from 1, so stop_at 3 stops at the third element. With 0 the watcher never stops,
  // because at least one element has been recorded by the time the count is compared.
  explicit RecordingWatcher(std::size_t stop_at) : stop_at_(stop_at) {}
  bool root_child(const JsonValue& element) override { return note("c", element); }
  bool root_edge(const JsonValue& element) override { return note("e", element); }
  std::vector<std::string> seen;

 private:
  bool note(const char* kind, const JsonValue& element) {
    seen.push_back(kind + compact(element.kind() == JsonValue::Kind::Object ? element.find("id") : &element));
    // The element is recorded before the answer is given, so the one that stops the import is part
    // of the list.
    return seen.size() != stop_at_;
  }
  std::size_t stop_at_;
};

TEST(JsonGraph, WatcherSeesTheRootElementsAsTheImportReachesThem) {
  auto input = common::parse_json_value(R"({"id":"r","layoutOptions":{"algorithm":"fixed"},
      "children":[{"id":"a","layoutOptions":{"algorithm":"fixed"},"children":[{"id":"a1"}]},7,{"id":"b"}],
      "edges":[{"id":"e1","sources":["a"],"targets":["b"]},null,{"id":"e2","sources":["a1"],"targets":["b"]}]})");
  ASSERT_TRUE(input.has_value());
  const LayoutService service = build_layout_service();
  RecordingWatcher all(0);
  auto graph = import_json_graph(service, *input, &all);
  ASSERT_TRUE(graph.has_value()) << graph.error();
  // The 7 stands between a and b in the array but is reported first: values that are not objects
  // are passed over before the import goes down into the object children. The nested a1 is not an
  // element of the root's array and is not reported.
  EXPECT_EQ(all.seen, (std::vector<std::string>{"c7", "c\"a\"", "c\"b\"", "e\"e1\"", "enull", "e\"e2\""}));
  // The root, a, a1 and b make four nodes. The 7 and the null are reported to the watcher but add
  // nothing to the graph.
  EXPECT_EQ(graph->node_count(), 4u);
  EXPECT_EQ(graph->edge_count(), 2u);
  // Stops once at each position. The import must return no graph and must not call the watcher
  // again after a false, or the recorded list would be longer than the stop position.
  for (std::size_t stop = 1; stop <= all.seen.size(); ++stop) {
    RecordingWatcher stopping(stop);
    EXPECT_FALSE(import_json_graph(service, *input, &stopping).has_value()) << stop;
    EXPECT_EQ(stopping.seen.size(), stop);
  }
  // A complete layout has to show the watcher the same elements in the same order as the import on
  // its own.
  RecordingWatcher through_layout(0);
  auto laid_out = layout_json_value(service, *input, nullptr, &through_layout);
  ASSERT_TRUE(laid_out.has_value()) << laid_out.error();
  EXPECT_EQ(through_layout.seen, all.seen);
}

// JSON has no way to write NaN or infinity, so such a coordinate becomes null while the point
// keeps both members. An empty list gives an empty array, not null.
TEST(JsonGraph, PointsToJson) {
  EXPECT_EQ(compact(points_to_json({{1.5, -2.0}, {std::nan(""), INFINITY}})),
            R"([{"x":1.5,"y":-2.0},{"x":null,"y":null}])");
  EXPECT_EQ(compact(points_to_json({})), "[]");
}

// Underscores are added until the id is free. The third child asks for "a", finds "a" and "a_"
// taken and becomes "a__". The fourth asks for "a_" and has to go on to "a___". With 200 pairs the
// chain of taken ids grows long, and the set of 400 shows that no two children end up with the
// same id.
TEST(JsonGraph, ManyEqualIdsGetDistinctSuffixes) {
  std::string text = R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[)";
  for (int i = 0; i < 200; ++i) text += std::string(i > 0 ? "," : "") + R"({"id":"a"},{"id":"a_"})";
  text += "]}";
  auto result = run(text);
  ASSERT_TRUE(result.has_value()) << result.error();
  const JsonValue& children = *result->find("children");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < children.size(); ++i) ids.insert(children.at(i).find("id")->as_string());
  EXPECT_EQ(ids.size(), 400u);
  EXPECT_EQ(children.at(0).find("id")->as_string(), "a");
  EXPECT_EQ(children.at(1).find("id")->as_string(), "a_");
  EXPECT_EQ(children.at(2).find("id")->as_string(), "a__");
  EXPECT_EQ(children.at(3).find("id")->as_string(), "a___");
}

// Ids the export makes up ("s" and a count, for sections without one)
// step around the given ones, and given ids of the same form ("n1", "s2")
// get suffixes as any other would, whichever came first; forms that are
// not the prefix and a plain number ("s01", "s", a number past the
// element count) are ids like any other.
TEST(JsonGraph, MadeUpAndNumberedIdsGetDistinctSuffixes) {
  const auto section = [](const char* id) {
    return std::string(R"({"id":")") + id + R"(","startPoint":{"x":0,"y":0},"endPoint":{"x":1,"y":1}})";
  };
  // An edge made without sections carries a bendPoints option instead. The fixed run then gives it
  // a section that has no id, and the export has to make one up.
  const auto edge = [](int number, const std::string& sections) {
    const std::string head = R"({"id":"e)" + std::to_string(number) + R"(","sources":["n1"],"targets":["n2"],)";
    if (sections.empty()) return head + R"j("layoutOptions":{"bendPoints":"(0,0),(1,1)"}})j";
    return head + R"("sections":[)" + sections + "]}";
  };
  const std::string text =
      R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[{"id":"n1"},{"id":"n1"},{"id":"n01"},)"
      R"({"id":"n1_"},{"id":"n2"},{"id":"n"}],"edges":[)" +
      edge(1, section("s1") + "," + section("s01") + "," + section("s3")) + "," + edge(2, "") + "," + edge(3, "") +
      "," + edge(4, section("s1_")) + "," + edge(5, "") + "," + edge(6, section("s2")) + "," + edge(7, "") + "," +
      edge(8, section("s1")) + "," +
      edge(9, section("s99999999999") + "," + section("s") + "," + section("s4294967295")) + "]}";
  auto result = run(text);
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::string> node_ids;
  const JsonValue& children = *result->find("children");
  for (std::size_t i = 0; i < children.size(); ++i) node_ids.push_back(children.at(i).find("id")->as_string());
  // The second "n1" takes "n1_" first, so the fourth node, whose given id is exactly that, has to
  // move on to "n1__". The id "n01" is not a spelling of "n1" and stays as it is.
  EXPECT_EQ(node_ids, (std::vector<std::string>{"n1", "n1_", "n01", "n1__", "n2", "n"}));
  std::vector<std::string> section_ids;
  const JsonValue& edges = *result->find("edges");
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const JsonValue& sections = *edges.at(i).find("sections");
    for (std::size_t k = 0; k < sections.size(); ++k) section_ids.push_back(sections.at(k).find("id")->as_string());
  }
  // Ids are settled in the order of the output. Edge 2 gets the made-up "s0". Edge 3 would get
  // "s1", which edge 1 has taken, and becomes "s1_", so the given "s1_" of edge 4 becomes "s1__".
  // Edge 5 gets "s2" and pushes the given one of edge 6 to "s2_". Edge 7 finds "s3" taken. The
  // "s1" of edge 8 is the fourth in its chain and becomes "s1___". The ids of edge 9 stay as
  // given, even those with very large numbers.
  EXPECT_EQ(section_ids, (std::vector<std::string>{"s1", "s01", "s3", "s0", "s1_", "s1__", "s2", "s2_", "s3_",
                                                   "s1___", "s99999999999", "s", "s4294967295"}));
}

// Ids of many lengths, so the id tables keep their texts across several
// blocks, with one id longer than any block and an empty one: every edge
// finds its ends by id, and every id comes back as it was.
TEST(JsonGraph, IdsOfEveryLengthResolveAndComeBack) {
  std::vector<std::string> ids{""};
  for (std::size_t i = 0; i < 1500; ++i) {
    // The number at the end keeps these ids distinct, so none of them gets a suffix. One to 97
    // letters stand before it, which gives lengths from 2 up to 101.
    ids.push_back(std::string(1 + i % 97, static_cast<char>('a' + i % 26)) + std::to_string(i));
  }
  ids.push_back(std::string(70000, 'z'));
  std::string text = R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += std::string(i > 0 ? "," : "") + R"({"id":")" + ids[i] + R"("})";
  }
  text += R"(],"edges":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The step of 7 shares no factor with the 1502 ids, so each node is the target of exactly one
    // edge. For i = 0 the target is id 3, and no i leads to itself, as 6 * i + 3 is odd and cannot
    // be a multiple of 1502.
    const std::string& target = ids[(i * 7 + 3) % ids.size()];
    text += std::string(i > 0 ? "," : "") + R"({"id":"e)" + std::to_string(i) + R"(","sources":[")" + ids[i] +
            R"("],"targets":[")" + target + R"("]})";
  }
  text += "]}";
  auto result = run(text);
  ASSERT_TRUE(result.has_value()) << result.error();
  const JsonValue& children = *result->find("children");
  const JsonValue& edges = *result->find("edges");
  // Both counts are asserted first, because the loop reads children and edges at each index of
  // ids.
  ASSERT_EQ(children.size(), ids.size());
  ASSERT_EQ(edges.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Nodes and edges come back in input order, so the index is enough to compare them. Unlike an
    // empty label id, the empty node id at index 0 is written out and can be used as an edge end.
    EXPECT_EQ(children.at(i).find("id")->as_string(), ids[i]) << i;
    EXPECT_EQ(edges.at(i).find("sources")->at(0).as_string(), ids[i]) << i;
    EXPECT_EQ(edges.at(i).find("targets")->at(0).as_string(), ids[(i * 7 + 3) % ids.size()]) << i;
  }
}

}  // namespace
}  // namespace velmar::lyrix
