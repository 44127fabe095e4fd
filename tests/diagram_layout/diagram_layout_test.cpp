/*
 * Runs whole graphs through layout_dlk_json_graph and pins what comes back: the error text of a
 * refused input, or the ids, order and coordinates of a laid-out one. Most inputs are JSON texts
 * read by parse, while values that no text could carry, such as NaN or nesting past the reader's
 * limit, are built in memory. Other tests hold reads_back_unchanged against a real write and read,
 * and ask for equal output across runs and threads. The last ones describe graphs with LayoutGraph
 * and compare layout_graph with the layout of the same graph's to_dlk_json, walking both results
 * together.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"

namespace velmar::diagram_layout {
namespace {

using common::JsonValue;

// A text that does not parse fails the test but returns a default value, so the caller never reads
// through an empty result.
JsonValue parse(std::string_view text) {
  auto parsed = common::parse_json_value(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? std::move(*parsed) : JsonValue();
}

std::string compact(const JsonValue* value) { return value == nullptr ? "<none>" : common::write_json_compact(*value); }

// A layout that succeeds is recorded as a failure and answers an empty text, so error() is not
// read from a result that holds a value.
std::string message_of(const JsonValue& input) {
  auto result = layout_dlk_json_graph(input);
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? std::string() : result.error().message();
}

TEST(DiagramLayout, RefusedInputs) {
  EXPECT_EQ(message_of(parse("[]")), "DLK graph root must be a JSON object");
  // The walk goes depth first in document order, so the edges below b are named before those of c.
  // The empty list on a is no finding, and the numeric id 7 is shown as None because it is not a
  // string.
  EXPECT_EQ(message_of(parse(R"({"id":"r","children":[{"id":"a","edges":[]},{"id":"b","children":[{"id":7,
            "edges":[{"id":"x"}]}]},{"id":"c","edges":[{"id":"y"}]}]})")),
            "nested input node None contains edges; Velmar authors edges on the root");
  EXPECT_EQ(message_of(parse(R"({"id":"r","children":[{"id":"node7","edges":[{}]}]})")),
            "nested input node Some(\"node7\") contains edges; Velmar authors edges on the root");
  // Neither edge has sources or targets, yet the repeated id is what gets reported.
  EXPECT_EQ(message_of(parse(R"({"id":"r","edges":[{"id":"e1"},{"id":"e1"}]})")),
            "lyrix returned duplicate edge id e1");
  EXPECT_EQ(message_of(parse(R"({"children":[]})")), "lyrix layout failed: Every element must have an id.");
  EXPECT_EQ(message_of(parse(R"({"id":"r","layoutOptions":{"algorithm":"x"},"children":[{"id":"a"}]})")),
            "lyrix layout failed: Layout algorithm 'x' not found for r");
  EXPECT_EQ(DiagramLayoutError::invalid_input("general-view containment has no root").message(),
            "invalid DLK JSON input: general-view containment has no root");
  EXPECT_EQ(DiagramLayoutError::edge_without_id().message(), "lyrix returned an edge without an id!");

  // Numeric ids 1 and 1 pass the bridge's own check; the layout names them.
  auto numeric = layout_dlk_json_graph(parse(R"({"id":"r","layoutOptions":{"algorithm":"fixed"},
      "children":[{"id":"a"},{"id":"b"}],
      "edges":[{"id":1,"sources":["a"],"targets":["b"]},{"id":1,"sources":["b"],"targets":["a"]}]})"));
  ASSERT_TRUE(numeric.has_value()) << numeric.error().message();
  // Ids come back as strings, and an underscore keeps the second one apart from the first.
  EXPECT_EQ(compact(numeric->find("edges")->at(0).find("id")), R"("1")");
  EXPECT_EQ(compact(numeric->find("edges")->at(1).find("id")), R"("1_")");
}

// The input is walked once for nested edges, duplicate root edge ids and
// whether it reads back: a nested edge wins over a duplicate met before
// it and is found below the reader's depth limit; "children" and "edges"
// count only where nodes hold them.
TEST(DiagramLayout, InputChecksFollowTheNodes) {
  // Wraps the bottom node in the given number of parents, working outwards and moving the tree
  // built so far into its next parent. The edges therefore end up at the deepest place.
  auto chain = [](std::size_t levels) {
    JsonValue node = parse(R"({"id":"bottom","edges":[{"id":"x"}]})");
    for (std::size_t i = 0; i < levels; ++i) {
      JsonValue parent = JsonValue::object();
      parent.set("id", JsonValue::string("n" + std::to_string(i)));
      JsonValue children = JsonValue::array();
      children.push_back(std::move(node));
      parent.set("children", std::move(children));
      node = std::move(parent);
    }
    return node;
  };
  const std::string nested_bottom = "nested input node Some(\"bottom\") contains edges; Velmar authors edges on the root";
  EXPECT_EQ(message_of(chain(3)), nested_bottom);
  // A parent adds two levels of JSON, an object and its children array, so 100 parents nest past
  // 200 levels, where parsing a text would already fail. The value is therefore built in memory.
  EXPECT_EQ(message_of(chain(100)), nested_bottom);
  // The list [1] counts although its entry is no object.
  EXPECT_EQ(message_of(parse(R"({"id":"r","edges":[{"id":"e"},{"id":"e"}],
      "children":[{"id":"a"},{"id":"b","children":[{"id":"c","edges":[1]}]}]})")),
            "nested input node Some(\"c\") contains edges; Velmar authors edges on the root");
  // Neither a "children" array outside a node nor an "edges" array of a
  // label or port is a node's.
  auto kept = layout_dlk_json_graph(parse(R"({"id":"r","layoutOptions":{"algorithm":"fixed"},
      "extra":{"children":[{"id":"q","edges":[1]}]},
      "children":[{"id":"a","labels":[{"text":"t","edges":[2]}],"ports":[{"id":"p","edges":[3]}]}],
      "edges":[{"id":"e","sources":["a"],"targets":["p"]},{"id":"e2","sources":["p"],"targets":["a"],
        "children":[{"id":"z","edges":[4]}]}]})"));
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  EXPECT_EQ(kept->find("edges")->size(), 2u);
  // The checks are made while the engine imports; an import failure met
  // before a finding does not hide it, nor does a value that does not
  // read back after it.
  EXPECT_EQ(message_of(parse(R"({"id":"r",
      "children":[{"width":1},{"id":"b","children":[{"id":"c","edges":[1]}]}]})")),
            "nested input node Some(\"c\") contains edges; Velmar authors edges on the root");
  EXPECT_EQ(message_of(parse(R"({"id":"r","children":[{"id":"a"}],
      "edges":[{"id":"e","sources":["zz"],"targets":["a"]},{"id":"e"}]})")),
            "lyrix returned duplicate edge id e");
  JsonValue late_nan = parse(R"({"id":"r","children":[{"id":"a","children":[{"id":"c","edges":[1]}]},{"id":"d"}]})");
  // The NaN is set last, so the walk meets it after the nested edges; JSON has no form for NaN, so
  // this value cannot read back.
  late_nan.set("x", JsonValue::double_number(std::nan("")));
  EXPECT_EQ(message_of(late_nan), "nested input node Some(\"c\") contains edges; Velmar authors edges on the root");
  // A string that is not UTF-8 in the last root edge sends the whole
  // value through its text, which the reader refuses.
  JsonValue bad_text = parse(R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[{"id":"a"}],
      "edges":[{"id":"e","sources":["a"],"targets":["a"]},{"id":"f","sources":["a"],"targets":["a"]}]})");
  JsonValue last_edge = bad_text.find("edges")->at(1);
  last_edge.set("note", JsonValue::string("\xff"));
  JsonValue edges = JsonValue::array();
  edges.push_back(bad_text.find("edges")->at(0));
  edges.push_back(std::move(last_edge));
  bad_text.set("edges", std::move(edges));
  // Looking for the prefix at position 0 alone tests the start of the message and leaves the
  // reader's own words open.
  EXPECT_EQ(message_of(bad_text).rfind("lyrix layout failed: invalid JSON: ", 0), 0u);
  // A duplicate among several root edges is named at its first repeat.
  EXPECT_EQ(message_of(parse(R"({"id":"r","edges":[{"id":"a"},{"id":7},{"id":"b"},{"id":"b"},{"id":"a"}]})")),
            "lyrix returned duplicate edge id b");
}

TEST(DiagramLayout, RootEdgesKeepTheirOrderAndOthersFollowById) {
  auto result = layout_dlk_json_graph(parse(R"({"id":"r","layoutOptions":{"algorithm":"box"},
      "children":[{"id":"a"},{"id":"b"}],
      "edges":[{"id":"zz","sources":["a"],"targets":["b"]},{"id":9,"sources":["b"],"targets":["a"]},
        {"id":"m","sources":["b"],"targets":["b"]},{"id":10,"sources":["a"],"targets":["a"]}]})"));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const JsonValue& edges = *result->find("edges");
  std::vector<std::string> ids;
  // The numeric ids 9 and 10 fall behind the string ids and are sorted as text, which puts "10"
  // before "9".
  for (std::size_t i = 0; i < edges.size(); ++i) ids.push_back(edges.at(i).find("id")->as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"zz", "m", "10", "9"}));
}

// A value built in memory, nested past the reader's limit, fails with the
// reader's message; one level less passes.
TEST(DiagramLayout, DepthIsMeasuredBeforeWriting) {
  // One array to start with, levels - 2 wrapped around it and the root object make exactly levels:
  // for 127 that is 1 + 125 + 1.
  auto graph_with_depth = [](std::size_t levels) {
    JsonValue inner = JsonValue::array();
    for (std::size_t i = 2; i < levels; ++i) {
      JsonValue outer = JsonValue::array();
      outer.push_back(std::move(inner));
      inner = std::move(outer);
    }
    JsonValue root = JsonValue::object();
    root.set("id", JsonValue::string("r"));
    root.set("layoutOptions", parse(R"({"algorithm":"fixed"})"));
    root.set("deep", std::move(inner));
    return root;
  };
  EXPECT_TRUE(layout_dlk_json_graph(graph_with_depth(127)).has_value());
  const std::string refused = message_of(graph_with_depth(128));
  // The same value as graph_with_depth(128), as text: 127 arrays inside the root object, with the
  // members in the same order. Both refusals can then be compared word for word.
  std::string text = R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"deep":)";
  for (int i = 0; i < 127; ++i) text += "[";
  for (int i = 0; i < 127; ++i) text += "]";
  text += "}";
  auto parsed = common::parse_json_value(text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(refused, "lyrix layout failed: invalid JSON: " + parsed.error().to_string());
  EXPECT_EQ(refused.rfind("lyrix layout failed: invalid JSON: recursion limit exceeded", 0), 0u);
}

// A value that reads back unchanged is laid out without its text; the test
// holds the check to its promise both ways.
TEST(DiagramLayout, ValuesThatReadBackUnchanged) {
  // Adds two levels, the root object and its list, which the depth cases below count on.
  auto wrapped = [](JsonValue value) {
    JsonValue root = JsonValue::object();
    root.set("id", JsonValue::string("r"));
    JsonValue list = JsonValue::array();
    list.push_back(std::move(value));
    root.set("values", std::move(list));
    return root;
  };
  // Builds exactly levels arrays; the first one is made before the loop, which therefore starts at
  // 1.
  auto nested = [](std::size_t levels) {
    JsonValue inner = JsonValue::array();
    for (std::size_t i = 1; i < levels; ++i) {
      JsonValue outer = JsonValue::array();
      outer.push_back(std::move(inner));
      inner = std::move(outer);
    }
    return inner;
  };
  // The byte 0xff cannot occur in UTF-8. The good key holds a two-byte letter, a control character
  // and a quote, which need care in writing but are valid.
  JsonValue bad_key = JsonValue::object();
  bad_key.set("k\xff", JsonValue::null());
  JsonValue good_key = JsonValue::object();
  good_key.set("k\xc3\xa9\x01\"", JsonValue::boolean(true));
  // A non-negative signed number fails because its text does not tell that it was signed, and what
  // is read back is not equal to it. NaN and infinity have no JSON form, \xc3 is the first half of
  // a two-byte letter, and \xed\xa0\x80 would encode a surrogate. At the depth limit, 125 arrays
  // plus the two levels of wrapped make 127 and pass; 126 make 128 and fail.
  const std::pair<JsonValue, bool> cases[] = {
      {parse(R"({"id":"n","width":5,"x":-2,"y":2.5,"z":-0.0,"big":1e300,"t":"a\"\\\u0001\u00e9"})"), true},
      {wrapped(JsonValue::signed_number(-4)), true},
      {wrapped(JsonValue::signed_number(4)), false},
      {wrapped(JsonValue::signed_number(0)), false},
      {wrapped(JsonValue::double_number(std::nan(""))), false},
      {wrapped(JsonValue::double_number(-INFINITY)), false},
      {wrapped(JsonValue::string("\xc3")), false},
      {wrapped(JsonValue::string("\xed\xa0\x80")), false},
      {std::move(bad_key), false},
      {std::move(good_key), true},
      {nested(127), true},
      {nested(128), false},
      {wrapped(nested(125)), true},
      {wrapped(nested(126)), false},
  };
  for (const auto& [value, expected] : cases) {
    const std::string text = write_compact_text(value, common::kJsonValueDepthLimit);
    // The quick answer is held against expected first, then a real write, read and comparison has
    // to give the same one. A failed read ends the && before *read is touched.
    EXPECT_EQ(reads_back_unchanged(value), expected) << text;
    auto read = common::parse_json_value(text);
    EXPECT_EQ(read.has_value() && *read == value, expected) << text;
  }
}

// A text of any length with one byte at or above 0x80 at any place is no
// longer plain ASCII: a stray byte reads back only where the whole text is
// UTF-8, as a string or as a key.
TEST(DiagramLayout, EveryByteOfEveryTextIsChecked) {
  // Lengths 1 to 20 with the byte at each place make 210 pairs of texts, tested as a value and as
  // a key. A check that takes several bytes at a time has to be right at the ends too.
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string stray(length, 'a');
      stray[at] = '\xff';
      std::string accented = stray;
      // Replacing one byte with two makes the accented text valid UTF-8 and one byte longer than
      // the stray one.
      accented.replace(at, 1, "\xc3\xa9");
      for (const auto& [text, expected] : {std::pair{stray, false}, std::pair{accented, true}}) {
        JsonValue as_string = JsonValue::object();
        as_string.set("id", JsonValue::string(text));
        EXPECT_EQ(reads_back_unchanged(as_string), expected) << length << " " << at;
        JsonValue as_key = JsonValue::object();
        as_key.set(text, JsonValue::null());
        EXPECT_EQ(reads_back_unchanged(as_key), expected) << length << " " << at;
      }
    }
    JsonValue plain = JsonValue::object();
    plain.set(std::string(length, 'k'), JsonValue::string(std::string(length, '~')));
    EXPECT_TRUE(reads_back_unchanged(plain)) << length;
  }
}

TEST(DiagramLayout, NestedEdgesReturnToTheRootInItsFrame) {
  // Ends a and b both sit in c, so the edge is laid out in c's frame and has to be moved back,
  // while its place between z and k stays.
  auto result = layout_dlk_json_graph(parse(R"j({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[
      {"id":"outer","layoutOptions":{"algorithm":"fixed","position":"(100,200)"},"children":[
        {"id":"c","layoutOptions":{"algorithm":"fixed","position":"(10,20)"},"children":[
          {"id":"a","width":5,"height":5},{"id":"b","width":5,"height":5}]}]},
      {"id":"d"}],
    "edges":[
      {"id":"z","sources":["d"],"targets":["outer"]},
      {"id":"inner","sources":["a"],"targets":["b"],"labels":[{"text":"L","x":1,"y":1}],
       "layoutOptions":{"bendPoints":"(1,2),(3,4),(5,6)","junctionPoints":"(7,8)"}},
      {"id":"k","sources":["outer"],"targets":["d"]}]})j"));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const JsonValue& root = *result;
  const JsonValue& edges = *root.find("edges");
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(compact(edges.at(0).find("id")), R"("z")");
  EXPECT_EQ(compact(edges.at(1).find("id")), R"("inner")");
  EXPECT_EQ(compact(edges.at(2).find("id")), R"("k")");
  const JsonValue& inner = edges.at(1);
  // Shifted by c's absolute position (100 + 10, 200 + 20).
  const JsonValue& section = inner.find("sections")->at(0);
  // The first and last of the given bend points become the start and end of the section, leaving
  // the middle one as a bend: (1, 2) becomes (111, 222).
  EXPECT_EQ(compact(section.find("startPoint")), R"({"x":111.0,"y":222.0})");
  EXPECT_EQ(compact(section.find("bendPoints")), R"([{"x":113.0,"y":224.0}])");
  EXPECT_EQ(compact(section.find("endPoint")), R"({"x":115.0,"y":226.0})");
  EXPECT_EQ(compact(inner.find("labels")->at(0).find("x")), "111.0");
  EXPECT_EQ(compact(inner.find("junctionPoints")), R"([{"x":117.0,"y":228.0}])");
  // Node positions stay relative; nodes that held edges keep an empty list.
  const JsonValue& c = root.find("children")->at(0).find("children")->at(0);
  EXPECT_EQ(compact(c.find("x")), "10.0");
  EXPECT_EQ(compact(c.find("edges")), "[]");
  EXPECT_EQ(root.key_at(root.size() - 1), "edges");
}

std::string layout_text(const JsonValue& input) {
  auto result = layout_dlk_json_graph(input);
  return result.has_value() ? common::write_json_compact(*result) : result.error().message();
}

std::string edge_ids_or_message(const JsonValue& input) {
  auto result = layout_dlk_json_graph(input);
  if (!result.has_value()) return result.error().message();
  std::string ids;
  const JsonValue& edges = *result->find("edges");
  for (std::size_t i = 0; i < edges.size(); ++i) ids += (i > 0 ? " " : "") + edges.at(i).find("id")->as_string();
  return ids;
}

// Repeated root edge ids are refused whether the run succeeds, fails or
// files the edges in a compound node; ids the run had to change (a string
// id equal to a numeric one's text) are not repeats of each other, and the
// result's edges still come in the root's order.
TEST(DiagramLayout, RepeatedRootEdgeIdsAreRefusedWhateverTheRun) {
  // Ends with a comma inside the root object, so a case has to add its edges and the closing
  // brace. Nodes c and d lie in outer, which makes edges between them its own.
  const std::string head =
      R"({"id":"r","layoutOptions":{"algorithm":"fixed"},"children":[{"id":"a"},{"id":"b"},)"
      R"({"id":"outer","layoutOptions":{"algorithm":"fixed"},"children":[{"id":"c"},{"id":"d"}]}],)";
  // The id goes in as raw JSON, so "e" with its quotes is a string id and a bare 7 a number.
  const auto edge = [](const std::string& id, const char* source, const char* target) {
    return R"({"id":)" + id + R"(,"sources":[")" + source + R"("],"targets":[")" + target + R"("]})";
  };
  // In the second case b repeats before a does, so b is named. The unknown algorithm x would fail
  // by itself, but the repeat is reported. In "1 1_ 1__" the string 1, the number 1 and the string
  // 1_ all come out distinct, an underscore being added to a taken id. In the last case the
  // numeric 3 moves behind z and y, although it stood between them.
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {head + R"("edges":[)" + edge(R"("e")", "a", "b") + "," + edge(R"("e")", "b", "a") + "]}",
       "lyrix returned duplicate edge id e"},
      {head + R"("edges":[)" + edge(R"("a")", "a", "b") + "," + edge("7", "b", "a") + "," + edge(R"("b")", "a", "a") +
           "," + edge(R"("b")", "b", "b") + "," + edge(R"("a")", "a", "b") + "]}",
       "lyrix returned duplicate edge id b"},
      {head + R"("edges":[)" + edge(R"("in")", "c", "d") + "," + edge(R"("in")", "d", "c") + "]}",
       "lyrix returned duplicate edge id in"},
      {R"({"id":"r","layoutOptions":{"algorithm":"x"},"children":[{"id":"a"}],"edges":[)" + edge(R"("e")", "a", "a") +
           "," + edge(R"("e")", "a", "a") + "]}",
       "lyrix returned duplicate edge id e"},
      {head + R"("edges":[)" + edge(R"("1")", "a", "b") + "," + edge("1", "b", "a") + "," +
           edge(R"("1_")", "a", "a") + "]}",
       "1 1_ 1__"},
      {head + R"("edges":[)" + edge(R"("z")", "c", "d") + "," + edge("3", "a", "outer") + "," +
           edge(R"("y")", "a", "b") + "]}",
       "z y 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(edge_ids_or_message(parse(c.input)), c.expected) << c.input;
}

// Builds a chain whose sizes and positions follow from the index, so the same arguments give the
// same graph. Node n2 is 10 + 14 = 24 wide, 10 + 26 = 36 high and placed at (6, 10).
JsonValue generated_graph(const char* algorithm, int nodes) {
  std::string text = std::string(R"({"id":"root","layoutOptions":{"algorithm":")") + algorithm + R"("},"children":[)";
  for (int i = 0; i < nodes; ++i) {
    if (i > 0) text += ",";
    // The delimiter j is needed because the text holds a parenthesis followed by a quote, which
    // would end a plain raw string.
    text += R"({"id":"n)" + std::to_string(i) + R"(","width":)" + std::to_string(10 + (i * 7) % 40) +
            R"(,"height":)" + std::to_string(10 + (i * 13) % 30) + R"j(,"layoutOptions":{"position":"()j" +
            std::to_string(i * 3) + "," + std::to_string(i * 5) + R"j()"}})j";
  }
  text += R"(],"edges":[)";
  // The edges run from a node to the next, one fewer than the nodes. Writing i + 1 < nodes keeps
  // the last node from naming a successor.
  for (int i = 0; i + 1 < nodes; ++i) {
    if (i > 0) text += ",";
    text += R"({"id":"e)" + std::to_string(i) + R"(","sources":["n)" + std::to_string(i) + R"("],"targets":["n)" +
            std::to_string(i + 1) + R"("]})";
  }
  text += "]}";
  return parse(text);
}

TEST(DiagramLayout, OutputIsTheSameEveryTimeAndOnEveryThread) {
  for (const char* algorithm : {"fixed", "box", "random", "topdownpacking"}) {
    const JsonValue input = generated_graph(algorithm, 60);
    const std::string first = layout_text(input);
    // A failing run would repeat its message just as faithfully, so the first result has to be a
    // layout.
    ASSERT_EQ(first.find("lyrix layout failed"), std::string::npos) << first;
    for (int run = 0; run < 20; ++run) ASSERT_EQ(layout_text(input), first) << algorithm;
    // The vector has its full size before the threads start, and a thread writes one element of
    // its own, so they need no lock. The input is shared and only read.
    std::vector<std::string> outputs(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < outputs.size(); ++t) {
      // The index is captured by value, because the loop changes t while the threads run.
      threads.emplace_back([&, t] { outputs[t] = layout_text(input); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& output : outputs) EXPECT_EQ(output, first) << algorithm;
  }
}

TEST(DiagramLayout, RandomSeedsZeroAndOneAgree) {
  // A null seed leaves the option out; other texts go in as raw JSON, which makes them numbers.
  auto with_seed = [](const char* seed) {
    std::string text = R"({"id":"r","layoutOptions":{"algorithm":"random")";
    if (seed != nullptr) text += std::string(R"(,"randomSeed":)") + seed;
    text += R"(},"children":[{"id":"a","width":10,"height":10},{"id":"b","width":20,"height":5}],
      "edges":[{"id":"e","sources":["a"],"targets":["b"]}]})";
    auto result = layout_dlk_json_graph(parse(text));
    EXPECT_TRUE(result.has_value());
    // The seed itself is echoed among the options; compare the geometry.
    return result.has_value() ? compact(result->find("children")) + compact(result->find("edges")) : std::string();
  };
  const std::string none = with_seed(nullptr);
  // Leaving the seed out, 0 and 1 give one geometry. The last check shows that the seed has an
  // effect at all, without which the agreement would mean nothing.
  EXPECT_EQ(with_seed("0"), none);
  EXPECT_EQ(with_seed("1"), none);
  EXPECT_NE(with_seed("-1"), none);
}

// Has the signature that pthread_create asks for; the argument is the caller's vector, which has
// to live until the thread is joined. Results are passed back as text, and the checks are made on
// the calling thread.
void* chain_runs(void* argument) {
  auto* messages = static_cast<std::vector<std::string>*>(argument);
  for (const char* algorithm : {"fixed", "box", "random"}) {
    JsonValue root = JsonValue::object();
    root.set("id", JsonValue::string("root"));
    JsonValue options = JsonValue::object();
    options.set("algorithm", JsonValue::string(algorithm));
    root.set("layoutOptions", std::move(options));
    JsonValue children = JsonValue::array();
    JsonValue edges = JsonValue::array();
    for (int i = 0; i < 100000; ++i) {
      JsonValue node = JsonValue::object();
      node.set("id", JsonValue::string("n" + std::to_string(i)));
      node.set("width", JsonValue::unsigned_number(10));
      node.set("height", JsonValue::unsigned_number(10));
      children.push_back(std::move(node));
      // The first node has no node before it, so 100000 nodes make 99999 edges.
      if (i == 0) continue;
      JsonValue edge = JsonValue::object();
      edge.set("id", JsonValue::string("e" + std::to_string(i)));
      JsonValue sources = JsonValue::array();
      sources.push_back(JsonValue::string("n" + std::to_string(i - 1)));
      JsonValue targets = JsonValue::array();
      targets.push_back(JsonValue::string("n" + std::to_string(i)));
      edge.set("sources", std::move(sources));
      edge.set("targets", std::move(targets));
      edges.push_back(std::move(edge));
    }
    root.set("children", std::move(children));
    root.set("edges", std::move(edges));
    auto result = layout_dlk_json_graph(root);
    // One entry is added per algorithm: the edge count, or the message, which then shows up in the
    // final comparison.
    messages->push_back(result.has_value() ? std::to_string(result->find("edges")->size())
                                           : result.error().message());
  }
  return nullptr;
}

TEST(DiagramLayout, LongChainsRunOnASmallThread) {
  std::vector<std::string> messages;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // std::thread cannot choose a stack size, hence pthreads. With 2 MiB there are about 21 bytes
  // for each of 100000 nodes, so code that recursed along the chain would overflow.
  pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &chain_runs, &messages), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(messages, (std::vector<std::string>{"99999", "99999", "99999"}));
}

}  // namespace
}  // namespace velmar::diagram_layout

namespace velmar::diagram_layout {
namespace {

// A described graph laid out directly against the same graph laid out as
// its DLK JSON: every box (in the root's frame), node id and edge, or the
// same error.
void expect_laid_out_as_its_json(const LayoutGraph& graph, std::string_view name) {
  SCOPED_TRACE(std::string(name));
  const JsonValue json = graph.to_dlk_json();
  auto direct = layout_graph(graph);
  auto through_json = layout_dlk_json_graph(json);
  // Both routes have to agree on success before either value is read. If both fail, the errors
  // themselves have to be equal.
  ASSERT_EQ(direct.has_value(), through_json.has_value())
      << (direct ? through_json.error().message() : direct.error().message());
  if (!direct) {
    EXPECT_EQ(direct.error(), through_json.error());
    return;
  }
  ASSERT_EQ(direct->nodes.size(), graph.node_count());
  ASSERT_EQ(direct->node_ids.size(), graph.node_count());
  // Both trees depth first, side by side; the JSON tree's positions are
  // relative to the parent.
  struct Visit {
    // Pairs a node of the typed result with its JSON and carries the position in the root's frame,
    // summed up on the way down.
    LayoutGraph::Node node;
    const JsonValue* json;
    double x;
    double y;
  };
  std::vector<Visit> stack{{LayoutGraph::kRoot, &*through_json, 0.0, 0.0}};
  std::size_t visited = 0;
  while (!stack.empty()) {
    // Copied, because pop_back destroys the element that back refers to.
    const Visit visit = stack.back();
    stack.pop_back();
    ++visited;
    const LaidOutGraph::Box& box = direct->nodes[visit.node];
    EXPECT_EQ(direct->node_ids[visit.node], visit.json->find("id")->as_string());
    // The walk puts the root at (0, 0) by itself, not from the JSON, so there is no exported
    // position to compare it with here.
    if (visit.node != LayoutGraph::kRoot) {
      EXPECT_EQ(box.x, visit.x) << direct->node_ids[visit.node];
      EXPECT_EQ(box.y, visit.y) << direct->node_ids[visit.node];
    }
    EXPECT_EQ(box.width, visit.json->find("width")->as_double());
    EXPECT_EQ(box.height, visit.json->find("height")->as_double());
    const std::vector<LayoutGraph::Port>& ports = graph.ports(visit.node);
    const JsonValue* json_ports = visit.json->find("ports");
    ASSERT_EQ(ports.size(), json_ports == nullptr ? 0 : json_ports->size());
    for (std::size_t p = 0; p < ports.size(); ++p) {
      const LaidOutGraph::Port& port = direct->ports[ports[p]];
      const JsonValue& json_port = json_ports->at(p);
      EXPECT_EQ(port.id, json_port.find("id")->as_string());
      EXPECT_EQ(port.box.x, json_port.find("x")->as_double()) << port.id;
      EXPECT_EQ(port.box.y, json_port.find("y")->as_double()) << port.id;
      EXPECT_EQ(port.box.width, json_port.find("width")->as_double()) << port.id;
      const JsonValue* options = json_port.find("layoutOptions");
      const JsonValue* side = options != nullptr ? options->find("rer.areruvu.dur.port.side") : nullptr;
      // A side that the JSON leaves out has to be an empty optional in the typed port.
      EXPECT_EQ(port.side, side != nullptr ? std::optional(side->as_string()) : std::nullopt) << port.id;
      const JsonValue* labels = json_port.find("labels");
      ASSERT_EQ(port.labels.size(), labels == nullptr ? 0 : labels->size());
      for (std::size_t l = 0; l < port.labels.size(); ++l) {
        EXPECT_EQ(port.labels[l].text, labels->at(l).find("text")->as_string());
        EXPECT_EQ(port.labels[l].box.x, labels->at(l).find("x")->as_double());
        EXPECT_EQ(port.labels[l].box.y, labels->at(l).find("y")->as_double());
        EXPECT_EQ(port.labels[l].box.height, labels->at(l).find("height")->as_double());
      }
    }
    const std::vector<LayoutGraph::Node>& children = graph.children(visit.node);
    const JsonValue* json_children = visit.json->find("children");
    ASSERT_EQ(children.size(), json_children == nullptr ? 0 : json_children->size());
    // Pushed in reverse, so that the first child is popped first.
    for (std::size_t i = children.size(); i-- > 0;) {
      const JsonValue& child = json_children->at(i);
      // A child's x and y count from its parent, so adding the parent's sum gives the root's
      // frame: a node at 10 in a group at 100 is expected at 110.
      stack.push_back(Visit{children[i], &child, visit.x + child.find("x")->as_double(),
                            visit.y + child.find("y")->as_double()});
    }
  }
  EXPECT_EQ(visited, graph.node_count());
  const JsonValue* edges = through_json->find("edges");
  ASSERT_EQ(direct->edges.size(), edges == nullptr ? 0 : edges->size());
  // A coordinate the export writes as null is NaN in the typed edge.
  const auto coordinate = [](const JsonValue* value) {
    return value != nullptr && value->is_number() ? value->as_double() : std::nan("");
  };
  const auto same = [](double typed, double exported) {
    // NaN is unequal to itself, so two missing coordinates need a test of their own.
    return (std::isnan(typed) && std::isnan(exported)) || typed == exported;
  };
  const auto expect_point = [&](const LaidOutGraph::Point& point, const JsonValue& json) {
    EXPECT_TRUE(same(point.x, coordinate(json.find("x")))) << point.x << " " << compact(&json);
    EXPECT_TRUE(same(point.y, coordinate(json.find("y")))) << point.y << " " << compact(&json);
  };
  // Edges are paired by index, so their order has to agree as well.
  for (std::size_t i = 0; i < direct->edges.size(); ++i) {
    SCOPED_TRACE("edge " + std::to_string(i));
    const LaidOutGraph::Edge& edge = direct->edges[i];
    const JsonValue& json = edges->at(i);
    EXPECT_EQ(edge.id, json.find("id")->as_string());
    EXPECT_EQ(edge.source, json.find("sources")->at(0).as_string());
    EXPECT_EQ(edge.target, json.find("targets")->at(0).as_string());
    const JsonValue* sections = json.find("sections");
    ASSERT_EQ(edge.sections.size(), sections == nullptr ? 0 : sections->size());
    for (std::size_t k = 0; k < edge.sections.size(); ++k) {
      const LaidOutGraph::Section& section = edge.sections[k];
      expect_point(section.start, *sections->at(k).find("startPoint"));
      expect_point(section.end, *sections->at(k).find("endPoint"));
      const JsonValue* bends = sections->at(k).find("bendPoints");
      ASSERT_EQ(section.bends.size(), bends == nullptr ? 0 : bends->size());
      for (std::size_t b = 0; b < section.bends.size(); ++b) expect_point(section.bends[b], bends->at(b));
    }
    const JsonValue* labels = json.find("labels");
    ASSERT_EQ(edge.labels.size(), labels == nullptr ? 0 : labels->size());
    for (std::size_t l = 0; l < edge.labels.size(); ++l) {
      const JsonValue& label = labels->at(l);
      const JsonValue* id = label.find("id");
      EXPECT_EQ(edge.labels[l].id, id != nullptr ? id->as_string() : std::string());
      EXPECT_EQ(edge.labels[l].text, label.find("text")->as_string());
      EXPECT_TRUE(same(edge.labels[l].box.x, coordinate(label.find("x"))));
      EXPECT_TRUE(same(edge.labels[l].box.y, coordinate(label.find("y"))));
      EXPECT_TRUE(same(edge.labels[l].box.width, coordinate(label.find("width"))));
      EXPECT_TRUE(same(edge.labels[l].box.height, coordinate(label.find("height"))));
    }
  }
}

std::string text(std::string_view value) { return std::string(value); }

// Options are texts here, so numbers are quoted in the JSON, such as "30"; as_string reads them in
// the object's order.
LayoutOptions options_of(std::string_view json) {
  LayoutOptions options;
  const JsonValue object = parse(json);
  for (std::size_t i = 0; i < object.size(); ++i) options.set(object.key_at(i), object.at(i).as_string());
  return options;
}

LayoutGraph::Label label_of(std::string id) { return LayoutGraph::Label{std::move(id), "label", 40.0, 12.0}; }

TEST(DiagramLayout, ADescribedGraphIsLaidOutAsItsDlkJson) {
  {
    LayoutGraph flat("root");
    flat.options(LayoutGraph::kRoot) = options_of(R"({"dur.direction":"DOWN","dur.spacing.nodeNode":"30"})");
    for (int i = 0; i < 12; ++i) flat.add_node(LayoutGraph::kRoot, text("n" + std::to_string(i)), 40.0 + i, 30.0);
    for (int i = 1; i < 12; ++i) {
      // A star around n0: the edges e3, e6 and e9 carry a label, the other eight none.
      flat.add_edge(text("e" + std::to_string(i)), text("n0"), text("n" + std::to_string(i)),
                    i % 3 == 0 ? std::optional(label_of("e" + std::to_string(i) + "__label")) : std::nullopt);
    }
    expect_laid_out_as_its_json(flat, "flat, labelled");
  }
  {
    // Groups in one run: edges inside a group are the group's, and come
    // back in the root's frame.
    LayoutGraph nested("root");
    nested.options(LayoutGraph::kRoot) = options_of(R"({"dur.hierarchyHandling":"INCLUDE_CHILDREN"})");
    for (int g = 0; g < 3; ++g) {
      // The groups come without a size. Their boxes are compared for equality, which NaN would
      // fail, so the layout has to give them real numbers.
      const auto group = nested.add_node(LayoutGraph::kRoot, text("g" + std::to_string(g)), NAN, NAN);
      nested.options(group) = options_of(R"({"dur.padding":"[top=36,left=20,bottom=20,right=20]"})");
      for (int i = 0; i < 4; ++i) {
        nested.add_node(group, text("g" + std::to_string(g) + "n" + std::to_string(i)), 50.0, 20.0 + i);
      }
    }
    // Edges in and in2 stay within g1 and g2, while across leads from g0 to g2 and belongs to no
    // single group.
    nested.add_edge(text("in"), text("g1n0"), text("g1n3"), label_of("in__label"));
    nested.add_edge(text("across"), text("g0n1"), text("g2n2"), std::nullopt);
    nested.add_edge(text("in2"), text("g2n0"), text("g2n1"), std::nullopt);
    expect_laid_out_as_its_json(nested, "groups in one run");
  }
  {
    // A repeated id is renamed, and an edge names the node added last; a
    // numeric text is an id as any other.
    LayoutGraph repeated("root");
    repeated.add_node(LayoutGraph::kRoot, text("a"), 30.0, 30.0);
    repeated.add_node(LayoutGraph::kRoot, text("a"), 60.0, 30.0);
    repeated.add_node(LayoutGraph::kRoot, text("root"), 20.0, 20.0);
    repeated.add_node(LayoutGraph::kRoot, text("7"), 20.0, 20.0);
    repeated.add_edge(text("e"), text("a"), text("7"), std::nullopt);
    repeated.add_edge(text("3"), text("root"), text("a"), std::nullopt);
    expect_laid_out_as_its_json(repeated, "repeated and numeric ids");
    const auto laid_out = layout_graph(repeated);
    ASSERT_TRUE(laid_out.has_value());
    // The ids come in the order of adding, with the root at index 0. The root has taken its id
    // first, so the node root becomes root_.
    EXPECT_EQ(laid_out->node_ids, (std::vector<std::string>{"root", "a", "a_", "root_", "7"}));
  }
  {
    // Ports on fixed sides with labels, edges ending at ports or nodes,
    // labels with options of their own.
    LayoutGraph ported("root");
    ported.options(LayoutGraph::kRoot) = options_of(R"({"dur.direction":"RIGHT"})");
    for (int i = 0; i < 3; ++i) {
      const std::string id = "p" + std::to_string(i);
      const auto node = ported.add_node(LayoutGraph::kRoot, text(id), 80.0, 60.0);
      ported.options(node) = options_of(R"({"rer.areruvu.dur.portConstraints":"FIXED_ORDER"})");
      for (const char* side : {"WEST", "EAST"}) {
        LayoutGraph::Label port_label{id + side + "__label", std::string("port ") + side, 30.0, 10.0, {}};
        ported.add_port(node, text(id + side), 10.0, 10.0, {std::move(port_label)},
                        options_of(std::string(R"({"rer.areruvu.dur.port.side":")") + side + R"("})"));
      }
    }
    // Handles count from the root at 0, so 1 is p0 and 3 is p2.
    ported.add_port(1, text("bare"), 1.0, 1.0, {}, {});
    ported.add_port(3, text("bare"), 1.0, 1.0, {}, {});  // renamed, as the export renames it
    LayoutGraph::Label head{"c0__label", "go", 38.0, 16.0,
                            options_of(R"({"rer.areruvu.dur.edgeLabels.placement":"HEAD"})")};
    ported.add_edge(text("c0"), text("p0EAST"), text("p1WEST"), std::move(head));
    ported.add_edge(text("c1"), text("p1EAST"), text("p2WEST"), std::nullopt);
    ported.add_edge(text("c2"), text("p0"), text("bare"), std::nullopt);
    expect_laid_out_as_its_json(ported, "ports and label options");
    const JsonValue written = ported.to_dlk_json();
    // The port was added third, after the two with sides. Having no labels or options, it is
    // written without those members.
    EXPECT_EQ(compact(&written.find("children")->at(0).find("ports")->at(2)),
              R"({"id":"bare","width":1,"height":1})");
  }
  // Failures, with the JSON route's texts.
  const auto failing = [](auto describe, std::string_view name) {
    // The caller adds what makes the graph fail to two plain nodes. The second check is needed
    // since two routes that both succeed would pass the comparison.
    LayoutGraph graph("root");
    graph.add_node(LayoutGraph::kRoot, text("a"), 10.0, 10.0);
    graph.add_node(LayoutGraph::kRoot, text("b"), 10.0, 10.0);
    describe(graph);
    expect_laid_out_as_its_json(graph, name);
    EXPECT_FALSE(layout_graph(graph).has_value()) << name;
  };
  failing([](LayoutGraph& g) { g.add_edge(text("e"), text("a"), text("missing"), std::nullopt); }, "a missing end");
  failing(
      [](LayoutGraph& g) {
        g.add_edge(text("e"), text("a"), text("b"), std::nullopt);
        g.add_edge(text("e"), text("b"), text("a"), std::nullopt);
      },
      "repeated edge ids");
  failing(
      [](LayoutGraph& g) {
        // Two reasons to fail meet here, the unknown algorithm and the repeated id, and both
        // routes have to choose the same one.
        g.options(LayoutGraph::kRoot) = options_of(R"({"algorithm":"x"})");
        g.add_edge(text("e"), text("a"), text("b"), std::nullopt);
        g.add_edge(text("e"), text("b"), text("a"), std::nullopt);
      },
      "repeated edge ids in a failed run");
}

}  // namespace
}  // namespace velmar::diagram_layout
