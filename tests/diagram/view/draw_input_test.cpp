// The draw-input records read from JSON values: the edge cases of their
// readers as one table of exact messages, the payload reader's refusals
// with their positions, and what the readers make of what they accept.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "velmar/common/json_value.hpp"
#include "view_test_support.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;


// A reader run on a value: its message, or "" when it reads.
using Reader = std::function<std::string(JsonValue)>;

// Wraps one typed reader so that readers with different result types fit a single table. It is a
// template because each reader returns its own record type; the wrapper drops the record and keeps
// the outcome as text. What a record holds after a successful read is therefore checked in the
// later tests, not through this wrapper.
template <typename Read>
Reader reader(Read read) {
  // The reader is captured by value, so the stored function stays valid after this call returns.
  return [read](JsonValue value) -> std::string {
    // The lambda owns its argument, so it can hand the tree on to the reader without keeping it.
    auto result = read(std::move(value));
    // Success is reported as the empty string, so a reader that failed with an empty message would
    // look the same as one that succeeded. The test relies on every refusal carrying some text.
    return result ? std::string() : result.error().message;
  };
}

// One row of the edge-case table: which reader to run, the JSON text to give it and the exact
// outcome. The comparison covers the whole message, so a change of wording in a reader breaks rows
// here.
struct Case {
  // A key of readers(), which is not in every case a struct name: "Points", "LaidOutNodes" and
  // "InterconnectionLayoutNodes" stand for readers of whole sequences.
  const char* record;
  const char* json;
  const char* message;  // "" when the value reads
};

// Finds a reader by the name used in the rows. A new reader needs an entry here before a row can
// name it, and an entry that no row names goes unnoticed by the test.
const std::map<std::string, Reader>& readers() {
  // Built once, on the first call, and shared by later calls, so the loop over the rows does not
  // rebuild the map each time.
  static const std::map<std::string, Reader> table = {
      {"PreparedView", reader(read_prepared_view)},
      {"PreparedNode", reader(read_prepared_node)},
      {"PreparedEdge", reader(read_prepared_edge)},
      {"BehaviorDrawInput", reader(read_behavior_draw_input)},
      {"BehaviorLayoutResult", reader(read_behavior_layout_result)},
      {"LaidOutRect", reader(read_laid_out_rect)},
      {"DlkLabelBox", reader(read_dlk_label_box)},
      {"Point", reader(read_point)},
      {"Points", reader(read_points)},
      {"EdgeSection", reader(read_edge_section)},
      {"EdgeLabelBox", reader(read_edge_label_box)},
      {"EdgeLayout", reader(read_edge_layout)},
      {"CompartmentsWire", reader(read_compartments_wire)},
      {"CompartmentsHeaderWire", reader(read_compartments_header_wire)},
      {"SectionWire", reader(read_section_wire)},
      {"DetailItemWire", reader(read_detail_item_wire)},
      {"GeneralViewGraph", reader(read_general_view_graph)},
      {"LaidOutNode", reader(read_laid_out_node)},
      {"LaidOutNodes", reader(read_laid_out_nodes)},
      {"LaidOutEdge", reader(read_laid_out_edge)},
      {"InterconnectionViewGraph", reader(read_interconnection_view_graph)},
      {"InterconnectionLayoutDto", reader(read_interconnection_layout)},
      {"InterconnectionLayoutNodeDto", reader(read_interconnection_layout_node)},
      {"InterconnectionLayoutNodes", reader(read_interconnection_layout_nodes)},
      {"InterconnectionLayoutEdgeDto", reader(read_interconnection_layout_edge)},
      {"InterconnectionLayoutContainerDto", reader(read_interconnection_layout_container)},
      {"InterconnectionLayoutPortAnchor", reader(read_port_anchor)},
      {"InterconnectionLayoutPortLabel", reader(read_port_label)},
      {"InterconnectionLayoutPortDrawOrder", reader(read_port_draw_order)},
  };
  return table;
}

// The rows also fix which error wins. A bad value that is present beats a missing field: a
// LaidOutNode with no id but with "x": null reports the null. With several fields missing, the
// first in record order is named, so {} as a Point reports `x`. In a sequence the earlier element
// wins: LaidOutNodes reports the second node's missing `kind`, not the third node's null x.
// Unknown keys are skipped and key case matters, so "X" does not supply `x`.
TEST(DrawInput, EdgeCasesOfTheReaders) {
  // Records read from an object or from an array by position. In a short array the reported length
  // is the position that could not be filled, not the array's size: ["T"] as a GeneralViewGraph
  // says 2, because the view at position 1 may be left out but the nodes at position 2 may not. An
  // array that is too long reports its full size. The two forms differ on optional fields: {}
  // reads as an EdgeSection, while [null, []] is refused for lacking its third element.
  const Case cases[] = {
      // Prepared views.
      {"PreparedView", R"({"title": "T", "view": "grid-view", "nodes": [], "edges": []})", ""},
      {"PreparedView", R"({"view": "grid-view", "nodes": [], "edges": []})", "missing field `title`"},
      {"PreparedView", R"({"title": null, "view": "v", "nodes": [], "edges": []})",
       "invalid type: null, expected a string"},
      {"PreparedView", R"({"title": "T", "view": "v"})", "missing field `nodes`"},
      {"PreparedView", R"(["T", "v", [], []])", ""},
      {"PreparedView", R"(["T", "v", []])", "invalid length 3, expected struct PreparedView with 5 elements"},
      {"PreparedView", R"(["T", "v", [], [], null, 0])", "invalid length 6, expected fewer elements in array"},
      {"PreparedView", R"({"title": "T", "view": "v", "nodes": [5], "edges": []})",
       "invalid type: integer `5`, expected struct PreparedNode"},
      {"PreparedView", "null", "invalid type: null, expected struct PreparedView"},
      {"PreparedNode", R"({"id": "a", "label": "A"})", ""},
      {"PreparedNode", R"(["a", "A"])", ""},
      {"PreparedNode", R"({"id": "a", "label": "A", "kind": null})", "invalid type: null, expected a string"},
      {"PreparedNode", R"({"id": "a", "label": "A", "attributes": null})", "invalid type: null, expected a map"},
      {"PreparedNode", R"(["a"])", "invalid length 1, expected struct PreparedNode with 4 elements"},
      {"PreparedEdge", R"({"id": "e", "source": "a", "target": "b", "label": ""})", ""},
      {"PreparedEdge", R"({"id": "e", "source": "a", "target": "b", "label": "", "edgeKind": null})", ""},
      {"PreparedEdge", R"({"id": "e", "source": "a", "target": "b"})", "missing field `label`"},
      {"PreparedEdge", R"(["e", "a", "b", "l"])", ""},
      {"PreparedEdge", R"(["e", "a", "b"])", "invalid length 3, expected struct PreparedEdge with 6 elements"},
      // Behaviour layouts.
      {"BehaviorDrawInput", R"({"prepared": ["T", "v", [], []]})", "missing field `behaviorLayout`"},
      {"BehaviorDrawInput", "{}", "missing field `prepared`"},
      {"BehaviorDrawInput", R"([["T", "v", [], []], [{}], 1])", "invalid length 3, expected fewer elements in array"},
      {"BehaviorDrawInput", R"([["T", "v", [], []]])", "invalid length 1, expected struct BehaviorDrawInput with 2 elements"},
      {"BehaviorLayoutResult", R"({"positions": {}})", ""},
      {"BehaviorLayoutResult", R"([{}])", ""},
      {"BehaviorLayoutResult", "{}", "missing field `positions`"},
      {"BehaviorLayoutResult", R"({"positions": null})", "invalid type: null, expected a map"},
      {"BehaviorLayoutResult", R"({"positions": {}, "edgeLabelsById": null})", "invalid type: null, expected a map"},
      {"BehaviorLayoutResult", R"({"positions": {}, "edgeLabelsById": {"e": null}})",
       "invalid type: null, expected a sequence"},
      {"BehaviorLayoutResult", R"({"positions": {}, "sharedLabelEdgeIds": ["a", 3]})",
       "invalid type: integer `3`, expected a string"},
      {"BehaviorLayoutResult", R"({"positions": {}, "sharedLabelEdgeIds": null})",
       "invalid type: null, expected a sequence"},
      {"LaidOutRect", R"({"x": 1, "y": 2, "width": 3})", "missing field `height`"},
      {"LaidOutRect", R"({"x": null, "y": 2, "width": 3, "height": 4})", "invalid type: null, expected double"},
      {"LaidOutRect", R"([1, 2, 3, 4])", ""},
      {"LaidOutRect", R"([1, 2, 3])", "invalid length 3, expected struct LaidOutRect with 4 elements"},
      {"DlkLabelBox", R"({"id": "l", "x": 0, "y": 0, "width": 1, "height": 1})", "missing field `text`"},
      {"DlkLabelBox", R"({"id": "l", "text": "", "x": 0, "y": 0, "width": 1, "height": 1})", ""},
      // Geometry.
      {"Point", R"({"y": 2, "x": 1, "z": 9})", ""},
      {"Point", R"({"x": 1})", "missing field `y`"},
      {"Point", "{}", "missing field `x`"},
      {"Point", "[1]", "invalid length 1, expected struct Point with 2 elements"},
      {"Point", "[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
      {"Point", R"({"x": "1", "y": 2})", "invalid type: string \"1\", expected double"},
      {"Point", R"({"X": 1, "y": 2})", "missing field `x`"},
      {"Points", R"([{"x": 0, "y": 0}, {"x": 1}])", "missing field `y`"},
      {"EdgeSection", "{}", ""},
      {"EdgeSection", R"({"bendPoints": null})", "invalid type: null, expected a sequence"},
      {"EdgeSection", "[null, [], null]", ""},
      {"EdgeSection", R"([{"x": 0, "y": 0}])", "invalid length 2, expected struct EdgeSection with 3 elements"},
      {"EdgeSection", "[null, []]", "invalid length 2, expected struct EdgeSection with 3 elements"},
      {"EdgeLabelBox", "[]", ""},
      {"EdgeLabelBox", R"({"width": null})", "invalid type: null, expected double"},
      {"EdgeLayout", "[]", ""},
      {"EdgeLayout", R"({"sections": null})", "invalid type: null, expected a sequence"},
      {"EdgeLayout", "null", "invalid type: null, expected struct EdgeLayout"},
      // Compartments.
      {"CompartmentsWire", R"({"header": {"stereotype": "part def", "name": "Engine"}, "typedByName": null})", ""},
      {"CompartmentsWire", "{}", "missing field `header`"},
      {"CompartmentsWire", R"({"header": null})", "invalid type: null, expected struct CompartmentsHeaderWire"},
      {"CompartmentsWire", R"({"header": ["", ""], "typedByName": 5})", "invalid type: integer `5`, expected a string"},
      {"CompartmentsWire", R"({"header": ["", ""], "attributes": null})", "invalid type: null, expected a sequence"},
      {"CompartmentsWire", R"([["part", "e"]])", ""},
      {"CompartmentsWire", "[]", "invalid length 0, expected struct CompartmentsWire with 7 elements"},
      {"CompartmentsWire", R"([["p", "e"], null, null, [], [], [], [], 1])",
       "invalid length 8, expected fewer elements in array"},
      {"CompartmentsHeaderWire", R"({"name": "n"})", "missing field `stereotype`"},
      {"SectionWire", R"({"key": "k", "title": "T", "collapsed": false})", ""},
      {"SectionWire", R"({"key": "k", "title": "T"})", "missing field `collapsed`"},
      {"SectionWire", R"({"key": "k", "title": "T", "collapsed": 0})", "invalid type: integer `0`, expected a boolean"},
      {"SectionWire", R"(["k", "T", [], true])", ""},
      {"SectionWire", R"(["k", "T", []])", "invalid length 3, expected struct SectionWire with 4 elements"},
      {"SectionWire", R"({"key": "k", "title": "T", "collapsed": true, "items": [{"declaredIn": "P"}]})",
       "missing field `displayText`"},
      {"DetailItemWire", R"(["mass"])", ""},
      {"DetailItemWire", R"({"displayText": "m", "declaredIn": null, "color": "red"})", ""},
      {"DetailItemWire", "[]", "invalid length 0, expected struct DetailItemWire with 2 elements"},
      // General views.
      {"GeneralViewGraph", R"({"title": "T", "view": "general-view", "nodes": [], "edges": []})", ""},
      {"GeneralViewGraph", R"({"title": "T", "nodes": []})", "missing field `edges`"},
      {"GeneralViewGraph", R"({"edges": []})", "missing field `title`"},
      {"GeneralViewGraph", R"({"title": "T", "nodes": null, "edges": []})", "invalid type: null, expected a sequence"},
      {"GeneralViewGraph", R"({"title": "T", "nodes": {}, "edges": []})", "invalid type: map, expected a sequence"},
      {"GeneralViewGraph", R"(["T", null, [], []])", ""},
      {"GeneralViewGraph", R"(["T"])", "invalid length 2, expected struct GeneralViewGraph with 4 elements"},
      {"GeneralViewGraph", R"(["T", null, [], [], 1])", "invalid length 5, expected fewer elements in array"},
      {"LaidOutNode", R"({"id": "n", "label": "N", "kind": "part"})", ""},
      {"LaidOutNode", R"({"id": "n", "label": "N", "kind": "part", "x": "1"})", "invalid type: string \"1\", expected double"},
      {"LaidOutNode", R"({"id": "n", "label": "N", "kind": "part", "attributes": null})",
       "invalid type: null, expected a map"},
      {"LaidOutNode", R"({"id": "n", "label": "N", "kind": "part", "compartments": null})", ""},
      {"LaidOutNode", R"({"kind": "part"})", "missing field `id`"},
      {"LaidOutNode", R"({"label": "N", "kind": "part", "x": null})", "invalid type: null, expected double"},
      {"LaidOutNode", R"({"ID": "n", "label": "N", "kind": "part"})", "missing field `id`"},
      {"LaidOutNode", R"(["n", "N", "part"])", ""},
      {"LaidOutNode", R"(["n", "N", "part", {}, 0, 0, 0, 0, null, 1])", "invalid length 10, expected fewer elements in array"},
      {"LaidOutNode", R"("n")", "invalid type: string \"n\", expected struct LaidOutNode"},
      {"LaidOutNodes", R"([["a", "A", "k"], {"id": "b", "label": "B"}, {"id": "c", "label": "C", "kind": "k", "x": null}])",
       "missing field `kind`"},
      {"LaidOutEdge", R"({"id": "e", "source": "a", "target": "b", "label": "", "edgeKind": null, "layout": null})", ""},
      {"LaidOutEdge", R"({"id": "e", "source": "a", "target": "b"})", "missing field `label`"},
      {"LaidOutEdge", R"({"id": "e", "source": "a", "target": "b", "label": "", "edgeKind": 3})",
       "invalid type: integer `3`, expected a string"},
      {"LaidOutEdge", R"(["e", "a", "b", "", null, {}, null])", ""},
      {"LaidOutEdge", R"(["e", "a", "b", "", null, {}])", "invalid length 6, expected struct LaidOutEdge with 7 elements"},
      // Interconnection views.
      {"InterconnectionViewGraph", R"({"title": "T", "nodes": [], "edges": [], "interconnectionLayout": null})", ""},
      {"InterconnectionViewGraph", R"({"nodes": [], "edges": []})", "missing field `title`"},
      {"InterconnectionViewGraph", R"({"title": "T", "edges": []})", "missing field `nodes`"},
      {"InterconnectionViewGraph", R"(["T", null, [], []])", ""},
      {"InterconnectionViewGraph", R"(["T"])",
       "invalid length 2, expected struct InterconnectionViewGraph with 5 elements"},
      {"InterconnectionViewGraph", R"(["T", {}, [], [], null, 0])", "invalid length 6, expected fewer elements in array"},
      {"InterconnectionViewGraph", R"({"title": "T", "nodes": [], "edges": [], "interconnectionLayout": 5})",
       "invalid type: integer `5`, expected struct InterconnectionLayoutDto"},
      {"InterconnectionLayoutDto", "[]", ""},
      {"InterconnectionLayoutDto", R"({"containers": null})", "invalid type: null, expected a sequence"},
      {"InterconnectionLayoutNodeDto", R"({"id": "p", "x": 3, "y": 0, "width": 10, "height": 5, "portDrawOrder": null})", ""},
      {"InterconnectionLayoutNodeDto", R"({"id": "p", "x": "3", "y": 0, "width": 10, "height": 5})",
       "invalid type: string \"3\", expected double"},
      {"InterconnectionLayoutNodeDto", R"({"id": "p", "x": 0, "y": 0, "width": 1, "height": 1, "portAnchors": []})",
       "invalid type: sequence, expected a map"},
      {"InterconnectionLayoutNodeDto",
       R"({"id": "p", "x": 0, "y": 0, "width": 1, "height": 1, "portAnchors": {"b": {"x": 1, "y": 2}}})",
       "missing field `side`"},
      {"InterconnectionLayoutNodes", R"([{"id": "p", "x": 0, "y": 0, "width": 1, "height": 1}, {"id": "q", "x": 0, "y": 0, "width": 1}])",
       "missing field `height`"},
      {"InterconnectionLayoutPortAnchor", R"({"x": 1, "y": 2, "side": "WEST", "label": null})", ""},
      {"InterconnectionLayoutPortAnchor", R"([1, 2, "west"])", ""},
      {"InterconnectionLayoutPortAnchor", "[1, 2]",
       "invalid length 2, expected struct InterconnectionLayoutPortAnchor with 4 elements"},
      {"InterconnectionLayoutPortLabel", R"({"x": 0, "y": 0, "width": 4, "height": 2})", "missing field `text`"},
      {"InterconnectionLayoutContainerDto", R"({"id": "c", "x": 0, "y": 0, "width": 1, "height": 1})",
       "missing field `label`"},
      {"InterconnectionLayoutContainerDto", R"({"id": "c", "label": null, "x": 0, "y": 0, "width": 1, "height": 1})",
       "invalid type: null, expected a string"},
      {"InterconnectionLayoutEdgeDto", R"(["e"])", ""},
      {"InterconnectionLayoutEdgeDto", "[]", "invalid length 0, expected struct InterconnectionLayoutEdgeDto with 2 elements"},
      {"InterconnectionLayoutPortDrawOrder", R"({"west": ["p1", 2]})", "invalid type: integer `2`, expected a string"},
      {"InterconnectionLayoutPortDrawOrder", R"({"west": "p1"})", "invalid type: string \"p1\", expected a sequence"},
      {"InterconnectionLayoutPortDrawOrder", R"(["p1"])", "invalid type: string \"p1\", expected a sequence"},
      {"InterconnectionLayoutPortDrawOrder", R"([["p1"]])", ""},
  };
  for (const Case& c : cases) {
    // Looked up with find because the table is const and a misspelt name must show up as a failure
    // rather than add an empty reader.
    const auto found = readers().find(c.record);
    // This has to be fatal, since the next line dereferences the iterator. It ends the whole test,
    // so the rows after a bad name do not run.
    ASSERT_NE(found, readers().end()) << c.record;
    // A mismatch here is not fatal, so one run lists all the rows that differ. The record and its
    // JSON are printed because many rows expect the same message.
    EXPECT_EQ(found->second(parse(c.json)), c.message) << c.record << " " << c.json;
  }
}

// Covers what the table of messages cannot show: defaults, number forms, ordering, duplicates and
// normalisation. Each result is asserted before it is dereferenced, because a refused read has no
// record to look into.
TEST(DrawInput, WhatTheReadersMakeOfWhatTheyAccept) {
  // The positional form at each level: the node gives two of its four elements and the edge four
  // of its six, so the checks below see the defaults for the rest.
  auto view = read_prepared_view(parse(R"(["T", "v", [["a", "A"]], [["e", "a", "b", ""]]])"));
  ASSERT_TRUE(view) << view.error().message;
  // A meta that was left out reads as a JSON null, so code using the view can inspect it without
  // first asking whether it is there.
  EXPECT_TRUE(view->meta.is_null());
  EXPECT_EQ(view->nodes.at(0).kind, "");
  EXPECT_TRUE(view->nodes.at(0).attributes.empty());
  // A missing edge kind is absent, whereas a missing node kind is an empty string; code that tests
  // for one must not treat the other the same way.
  EXPECT_FALSE(view->edges.at(0).edge_kind);
  auto with_meta = read_prepared_view(parse(R"({"title": "T", "view": "v", "nodes": [], "edges": [], "meta": {"b": 1, "a": [2.0]}})"));
  ASSERT_TRUE(with_meta);
  // Meta is kept as written: "b" stays before "a", and 2.0 does not shrink to 2. Attribute maps,
  // checked further down, are ordered by key instead.
  EXPECT_EQ(common::write_json_compact(with_meta->meta), R"({"b":1,"a":[2.0]})");

  // Numbers: integers read as doubles; the largest unsigned as 2^64.
  auto point = read_point(parse(R"({"x": 3, "y": -4})"));
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, (Point{3.0, -4.0}));
  // 18446744073709551615 is 2^64 - 1, which a double cannot hold. Doubles just below 2^64 lie 2048
  // apart, so the nearest one is 2^64 itself.
  auto big = read_point(parse("[18446744073709551615, -0]"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->x, 18446744073709551616.0);
  // Negative zero compares equal to zero, so an equality check would pass even if the sign had
  // been lost; the sign bit has to be read directly.
  EXPECT_TRUE(std::signbit(big->y));

  // Attribute maps and map fields iterate by bytes; numbers keep their form.
  auto node = read_laid_out_node(parse(R"({"id": "n", "label": "N", "kind": "k", "attributes": {"b": 5, "a": 5.0, "B": null}})"));
  ASSERT_TRUE(node);
  std::vector<std::string> keys;
  for (const auto& [key, value] : node->attributes) keys.push_back(key);
  // The input order was b, a, B. Upper-case letters have smaller byte values than lower-case ones,
  // so "B" comes first, which a case-blind or locale-aware sort would not give.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
  // 5 and 5.0 are equal as numbers, so the check is on the kind: the integer stays unsigned and
  // the one written with a decimal point stays a double.
  EXPECT_EQ(node->attributes.find("b")->kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(node->attributes.find("a")->kind(), JsonValue::Kind::Double);
  // One map may mix the two forms of a record: "p9" is given as an object and "p10" by position,
  // with the side as its third element.
  auto anchors = read_port_anchors(parse(R"({"p9": {"x": 0, "y": 0, "side": "EAST"}, "p10": [1, 1, "WEST"]})"));
  ASSERT_TRUE(anchors);
  // "p10" sorts before "p9" because the byte for 1 is smaller than the byte for 9. The order is
  // neither numeric nor that of the input, which had "p9" first.
  EXPECT_EQ(anchors->entries().front().first, "p10");
  auto layout = read_behavior_layout_result(parse(R"({"positions": {}, "sharedLabelEdgeIds": ["e2", "e1", "e2"]})"));
  ASSERT_TRUE(layout);
  // These ids act as a set: e2, e1, e2 comes back sorted with the repeat dropped. Code using them
  // cannot recover the order or the number of mentions in the input.
  EXPECT_EQ(layout->shared_label_edge_ids.texts(), (std::vector<std::string>{"e1", "e2"}));

  // Compartments of a laid-out node are normalised; read alone they are not.
  const char* compartments = R"({"header": ["part", "e"], "typedByName": "", "multiplicity": " ",
      "attributes": [{"displayText": "", "declaredIn": ""}],
      "collapsibleSections": [{"key": "k", "title": "T", "collapsed": false, "items": [["x", ""], ["y", " "]]}]})";
  auto raw = read_compartments_wire(parse(compartments));
  ASSERT_TRUE(raw);
  // Present but empty, which is different from absent. The same text read as part of a node,
  // below, loses this value.
  EXPECT_EQ(raw->typed_by_name, "");
  // Puts the same compartments text inside a node, so any difference from the raw read comes from
  // the path taken and not from the input. The final brace closes the node object.
  auto normalised = read_laid_out_node(parse(std::string(R"({"id": "n", "label": "N", "kind": "k", "compartments": )") +
                                             compartments + "}"));
  ASSERT_TRUE(normalised) << normalised.error().message;
  // A reference into the node held by `normalised`, valid only while that result lives.
  const CompartmentsWire& wire = *normalised->compartments;
  // Normalising turns an empty optional text into an absent one, so later code has a single way to
  // see that no type name was given.
  EXPECT_FALSE(wire.typed_by_name);
  // A single space survives: the rule is about empty text, and blanks are not trimmed.
  EXPECT_EQ(wire.multiplicity, " ");
  // The display text is a required field, as the table's missing-field row shows, so it has no
  // absent state and its empty string is kept. The optional declared_in of the same item does
  // become absent.
  EXPECT_EQ(wire.attributes.at(0).display_text, "");
  EXPECT_FALSE(wire.attributes.at(0).declared_in);
  // The rule also reaches items nested in collapsible sections. Of the two items there, ["x", ""]
  // loses its declared_in and ["y", " "] keeps its space.
  EXPECT_FALSE(wire.collapsible_sections.at(0).items.at(0).declared_in);
  EXPECT_EQ(wire.collapsible_sections.at(0).items.at(1).declared_in, " ");

  // Two nodes with one id both stay, in order.
  auto nodes = read_laid_out_nodes(parse(R"([["a", "1", "k"], ["a", "2", "k"]])"));
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->size(), 2u);
  // Finding the label "2" at the second place shows that the later node neither replaced the
  // earlier one nor was merged into it. Code that looks nodes up by id has to expect repeats.
  EXPECT_EQ(nodes->at(1).label, "2");
}

// These lookups turn a JSON key into an enum value and give an empty result for a name the record
// does not have. Matching is exact, so "X" and "EdgeKind" are unknown although "x" and "edgeKind"
// are known.
TEST(DrawInput, FieldNamesOfTheRecords) {
  EXPECT_EQ(laid_out_node_field("compartments"), LaidOutNodeField::Compartments);
  EXPECT_EQ(laid_out_node_field("x"), LaidOutNodeField::X);
  EXPECT_FALSE(laid_out_node_field("X"));
  EXPECT_EQ(laid_out_edge_field("edgeKind"), LaidOutEdgeField::EdgeKind);
  EXPECT_FALSE(laid_out_edge_field("EdgeKind"));
  EXPECT_EQ(interconnection_node_dto_field("portDrawOrder"), InterconnectionNodeDtoField::PortDrawOrder);
  // "view" is a key of the graph records, not of a layout node, so this lookup must not accept it.
  EXPECT_FALSE(interconnection_node_dto_field("view"));
}

// A coordinate that is not finite arrives in the draw input as null, and a
// reader refuses it as it refuses any null number.
TEST(DrawInput, ANonFiniteCoordinateArrivesAsNullAndIsRefused) {
  LaidOutNode node;
  node.id = "n";
  node.label = "N";
  node.kind = "part";
  // JSON numbers cannot express NaN or infinity, so the writer has to put something else in their
  // place; both kinds are tried here.
  node.x = std::nan("");
  node.width = INFINITY;
  GeneralViewGraph graph{"T", JsonValue(), {node}, {}};
  const JsonValue written = general_view_graph_to_json(graph);
  // The key must still be there, holding null. If the writer dropped it, the read below would
  // succeed, because a node without `x` is accepted, and the bad coordinate would turn into a
  // default without any error.
  EXPECT_TRUE(written.find("nodes")->at(0).find("x")->is_null());
  EXPECT_TRUE(written.find("nodes")->at(0).find("width")->is_null());
  // Reads back the very value that was written, so the writer and the reader are checked against
  // each other rather than against hand-made JSON.
  auto read = read_general_view_graph(written);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "invalid type: null, expected double");
  // Negative infinity follows the same rule, and points are written with it as well as nodes.
  EXPECT_TRUE(point_to_json(Point{-INFINITY, 1}).find("x")->is_null());
}

TEST(DrawInput, PayloadsAreOneJsonValue) {
  // Each pair holds the input bytes and the message without its common prefix. Columns count from
  // 1 and point at the offending byte: in "{} x" the x is the fourth. Input that ends right after
  // a line feed reports column 0 of the next line. A byte order mark is not skipped, so it is
  // refused at column 1. With 128 opening brackets the error falls on the last of them.
  const std::pair<std::string, std::string> refused[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [bytes, message] : refused) {
    auto payload = parse_view_payload(bytes);
    ASSERT_FALSE(payload) << bytes;
    // The prefix marks errors in the payload text itself; errors in decoding a well-formed value
    // carry a different one.
    EXPECT_EQ(payload.error().text(), "invalid visualization payload: " + message);
  }
  // Whitespace on either side of the value is allowed; only other text after it counts as trailing
  // characters.
  auto spaced = parse_view_payload(" \n\t{}\r\n");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->kind(), JsonValue::Kind::Object);
  // 127 levels is the deepest nesting accepted, one less than the refused row above, so the two
  // together pin the limit from both sides.
  EXPECT_TRUE(parse_view_payload(std::string(127, '[') + std::string(127, ']')));
  auto repeated = parse_view_payload(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(repeated);
  // A repeated key keeps its first position but takes its last value: a is still written before b,
  // now with 3 instead of 1.
  EXPECT_EQ(common::write_json_compact(*repeated), R"({"a":3,"b":2})");
  auto zero = parse_view_payload("-0");
  ASSERT_TRUE(zero);
  // An integer has no negative zero, so "-0" is stored as a double to keep its sign. This is what
  // lets a point's coordinate keep the sign through reading.
  EXPECT_EQ(zero->kind(), JsonValue::Kind::Double);
  EXPECT_TRUE(std::signbit(zero->as_double()));
}

// A million nested arrays on a 2 MiB stack: refused at the 128th level,
// with no deep recursion.
TEST(DrawInput, DeepPayloadsAreRefusedOnASmallStack) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // 2 << 20 is 2,097,152 bytes. The text is captured by reference, so it has to outlive the run on
  // the other thread.
  testing::run_on_thread_with_stack(2 << 20, [&deep] {
    auto payload = parse_view_payload(deep);
    // Inside the lambda a fatal assertion leaves only the lambda, not the enclosing test, and
    // needs it to return nothing.
    ASSERT_FALSE(payload);
    // The position matches that of the 128-bracket input: parsing stops at the bracket that passes
    // the limit, so the length of the rest makes no difference.
    EXPECT_EQ(payload.error().text(), "invalid visualization payload: recursion limit exceeded at line 1 column 128");
  });
}

// The message is built in layers: a prefix for bad draw input, the name of the input being
// decoded, then the reader's own message unchanged. The reader texts fixed in the table therefore
// show up here as endings.
TEST(DrawInput, DecodeErrorsNameTheDrawInput) {
  const JsonValue grid = parse(R"({"view": "grid-view", "nodes": [], "edges": []})");
  // A copy taken before decoding, to compare with afterwards.
  const JsonValue before = grid;
  // The name is passed in by the caller here, while the other decoders below take just the value
  // and supply their own.
  auto decoded = decode_prepared_view(grid, kGridViewDrawInput);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(),
            "invalid native draw input: failed to decode grid-view draw input: missing field `title`");
  // A failed decode leaves the caller's value as it was, so the same value can still be used
  // afterwards.
  EXPECT_EQ(grid, before);
  auto general = decode_general_view_graph(parse(R"({"title": "T", "edges": []})"));
  ASSERT_FALSE(general);
  EXPECT_EQ(general.error().text(),
            "invalid native draw input: failed to decode general-view draw input: missing field `nodes`");
  // One decoder serves two kinds of view, so its message names both.
  auto behaviour = decode_behavior_draw_input(parse("{}"));
  EXPECT_EQ(behaviour.error().text(),
            "invalid native draw input: failed to decode action-flow/state-transition draw input: missing field "
            "`prepared`");
  // An empty array is a valid shape for the record, so the refusal is about length, at position 0
  // where the title belongs, and not about type.
  auto interconnection = decode_interconnection_view_graph(parse("[]"));
  EXPECT_EQ(interconnection.error().text(),
            "invalid native draw input: failed to decode interconnection-view draw input: invalid length 0, expected "
            "struct InterconnectionViewGraph with 5 elements");

  EXPECT_EQ(DrawError::from_input(DrawInputError::unsupported_view("matrix-view")).text(),
            "diagram_draw has no native renderer for view `matrix-view`");
  // An empty view name is still quoted, leaving two backticks side by side, so the message shows
  // that the name was blank.
  EXPECT_EQ(DrawError::from_input(DrawInputError::unsupported_view("")).text(),
            "diagram_draw has no native renderer for view ``");
  // Layout errors are checked through fmt_draw_error, which puts its own heading before the
  // message given to the error.
  EXPECT_EQ(fmt_draw_error(DrawError::layout("lyrix layout failed: x")),
            "Native diagram layout failed: lyrix layout failed: x");
  // This is the same prefix the payload parser's refusals carry above, so changing it here changes
  // those messages too.
  EXPECT_EQ(DrawError::invalid_payload("m").text(), "invalid visualization payload: m");
}

}  // namespace
}  // namespace velmar::diagram
