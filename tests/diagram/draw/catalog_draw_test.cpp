// Sequence, grid, matrix, browser and geometry drawings: the exact texts
// of small views, the fallbacks and lookups that decide a row's or a
// message's place, and large views on a small stack.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../../support/temp_dir.hpp"
#include "../draw_json_road.hpp"
#include "../support/svg_check.hpp"
#include "draw_inputs.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;

// A parse failure is recorded by the non-fatal EXPECT and a default JsonValue is returned, because
// a value-returning helper cannot use ASSERT. The calling test therefore runs on and may report
// follow-on failures; the first one, which prints the input text, is the one to read.
JsonValue catalog_json(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.has_value() ? std::move(*value) : JsonValue();
}

// Goes from JSON text to the typed view in one step, so the tests state their input as a client
// would write it and still call the renderers directly.
PreparedView catalog_view(std::string_view text) { return testing::read_prepared(catalog_json(text)); }

// Writes the bare element without the surrounding document, so the expected substrings below
// depend on the writer's attribute order and number format as well as on the geometry.
std::string catalog_svg(const SvgElement& element) {
  std::string out;
  write_svg_element(element, out);
  return out;
}

bool has_text(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The search resumes one character after the last hit, so overlapping hits count too. Callers that
// put the closing quote into the searched text do it to keep longer class names out: a name ending
// in "row" is then not found inside one ending in "rows".
std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// ---- Sequence views ----

TEST(SequenceView, TwoLifelinesAndOneMessage) {
  // A is a node and a lifeline, B is a lifeline without a node. Both must be drawn, since the
  // columns come from the lifelines of the meta and not from the node list.
  const PreparedView view = catalog_view(
      R"({"title":"S","view":"sequence-view","nodes":[{"id":"A","label":"A","kind":"lifeline"}],"edges":[],)"
      R"("meta":{"sequenceDiagram":{"lifelines":[{"id":"A"},{"id":"B"}],)"
      R"("messages":[{"id":"m","name":"m","from":"A","to":"B","order":1}]}}})");
  // A viewport of 0 by 0 leaves the drawing at its natural size. The centres are then 80 and 228,
  // a pitch of 148, and each 132 wide heading starts 66 left of its centre: 80 - 66 = 14 and 228 -
  // 66 = 162. The message of order 1 lies at y 112.
  const RenderedView drawn = render_sequence_view(view, LIGHT_THEME, 0, 0);
  const std::string text = catalog_svg(drawn.element);
  EXPECT_TRUE(has_text(text, R"(data-node-id="A" style="cursor: ;")")) << text;
  EXPECT_TRUE(has_text(text, R"(class="sequence-lifeline" data-node-id="B")"));
  EXPECT_TRUE(has_text(text, R"(x="14" y="0" width="132" height="38")"));
  EXPECT_TRUE(has_text(text, R"(x="162" y="0" width="132" height="38")"));
  EXPECT_TRUE(has_text(text, R"(<line x1="80" y1="54" x2="80" y2="200")"));
  EXPECT_TRUE(has_text(text, R"(<line x1="228" y1="54" x2="228" y2="200")"));
  EXPECT_TRUE(has_text(text, R"(class="sequence-message" x1="80" y1="112" x2="228" y2="112")"));
  // The scene (0, 0)-(310, 224) holds everything drawn; the frame is
  // drawn around it.
  EXPECT_EQ(drawn.bounds, draw_view_frame("S", SvgBounds{0, 0, 310, 224}, LIGHT_THEME).frame);
  // The fragments group lies just before the messages.
  EXPECT_LT(text.find("sequence-fragments"), text.find("sequence-messages"));
  // SVG paints in document order, so the order of the groups is the stacking order: fragment boxes
  // cover the lifelines, and messages stay visible on top of the boxes.
  EXPECT_LT(text.find("sequence-lifelines"), text.find("sequence-fragments"));
  // With a viewport 1000 wide the columns are centred.
  EXPECT_TRUE(has_text(catalog_svg(render_sequence_view(view, LIGHT_THEME, 1000, 600).element), R"(x1="360" y1="54")"));
}

// Checks the box of a combined fragment twice over the same messages, first with one operand and
// then with two, so that the difference between the drawings is what a second operand adds.
TEST(SequenceView, FragmentBoxAroundItsMessages) {
  // Three lifelines 150 apart from x 100: m1 runs from the first to the
  // third in row 1, m2 back from the second to the first in row 3.
  const std::string lifelines = R"("lifelines":[{"id":"A"},{"id":"B"},{"id":"C"}],)"
                                R"("messages":[{"id":"m1","from":"A","to":"C","order":1},)"
                                R"({"id":"m2","name":"abcdefghijklmnopqrstu","from":"B","to":"A","order":3}],)";
  // Splices the operands into an otherwise fixed view. The viewport width of 632 gives round
  // centres: the three columns span 300, and (632 - 132 - 300) / 2 = 100 places the first lifeline
  // at 100, the others at 250 and 400.
  auto draw = [&](const std::string& operands) {
    return catalog_svg(render_sequence_view(
        catalog_view(R"({"title":"","view":"sequence-view","nodes":[],"edges":[],"meta":{"sequenceDiagram":{)" +
                lifelines + R"("fragments":[{"kind":"alt","operands":)" + operands + "}]}}}"),
        LIGHT_THEME, 632, 0).element);
  };
  // The box reaches 58 beyond the outermost lifelines its messages touch, from 100 - 58 = 42 to
  // 400 + 58 = 458, hence the width 416. Vertically it reaches 34 beyond its rows: row 1 at 112
  // gives the top 78, row 3 at 200 gives the bottom 234, hence the height 156.
  const std::string one = draw(R"([{"message_ids":["m1","m2"],"guard":"x > 0"}])");
  EXPECT_TRUE(has_text(one, R"(class="sequence-fragment sequence-fragment-alt"><rect x="42" y="78" width="416" height="156" rx="4")")) << one;
  // The corner tab with the fragment's kind is 24 high, from the box top at 78 down to 102, with
  // its right side slanting from 132 to 114.
  EXPECT_TRUE(has_text(one, R"(d="M42,102 L114,102 L132,78 L42,78")"));
  EXPECT_TRUE(has_text(one, R"(<text x="52" y="94")"));
  // The guard is user text, so its ">" must arrive escaped; the brackets are added by the drawing.
  EXPECT_TRUE(has_text(one, ">[x &gt; 0]</text>"));
  // The second operand uses the other spellings, "messageIds" and "condition", and gives a boolean
  // instead of text; it must read the same way and print as "true". Two operands make the box 28
  // higher, 184 instead of 156.
  const std::string two = draw(R"([{"message_ids":["m1"],"guard":"a"},{"messageIds":["m2"],"condition":true}])");
  EXPECT_TRUE(has_text(two, R"(width="416" height="184")")) << two;
  // The separator runs the full width of the box. The second guard sits 16 below it, at 134 + 16 =
  // 150, and 28 below the first guard at 122.
  EXPECT_TRUE(has_text(two, R"(<line x1="42" x2="458" y1="134" y2="134")"));
  EXPECT_TRUE(has_text(two, R"(y="122" style="font-size: 9px; fill: #6b7280;">[a]</text>)"));
  EXPECT_TRUE(has_text(two, R"(y="150" style="font-size: 9px; fill: #6b7280;">[true]</text>)"));
}

// Pins how the fields of a single message and lifeline are read, apart from any drawing, because a
// wrong order value would otherwise show up only as a misplaced row.
TEST(SequenceView, MessageOrdersAndLabels) {
  struct Case {
    const char* order;  // the JSON text of "order", or nullptr for none
    std::optional<double> value;
  };
  // Numeric text counts as a number, with one optional leading plus, but surrounding space, a
  // second sign, infinities, NaN and booleans give no order. The number 1e308 is finite and still
  // refused, so finiteness alone is not the rule. The "-0" case cannot tell the sign, since -0.0
  // == 0.0.
  const std::vector<Case> cases = {
      {nullptr, std::nullopt}, {"1", 1.0},     {"\"2\"", 2.0},         {"2.5", 2.5},
      {"\"+2\"", 2.0},         {"\"-0\"", -0.0}, {"\" 2\"", std::nullopt}, {"\"x\"", std::nullopt},
      {"\"inf\"", std::nullopt}, {"\"-Infinity\"", std::nullopt}, {"\"NaN\"", std::nullopt},
      {"\"1e999\"", std::nullopt}, {"1e308", std::nullopt},      {"true", std::nullopt},
      {"\"1e3\"", 1000.0},     {"\".5\"", 0.5}, {"\"+-2\"", std::nullopt}};
  for (const Case& c : cases) {
    const JsonValue message = catalog_json(c.order != nullptr ? std::string(R"({"order":)") + c.order + "}" : "{}");
    EXPECT_EQ(read_sequence_message(message).order, c.value) << (c.order != nullptr ? c.order : "none");
  }
  // The separator " : " appears when both the name and the payload are non-empty. With one of them
  // empty the other stands alone, and a message that is not an object has an empty label instead
  // of failing.
  const auto label = [](std::string_view text) { return read_sequence_message(catalog_json(text)).label; };
  EXPECT_EQ(label(R"({"name":"m","payloadName":"Data"})"), "m : Data");
  EXPECT_EQ(label(R"({"name":"","payloadName":"Data"})"), "Data");
  EXPECT_EQ(label(R"({"label":"m","payloadName":""})"), "m");
  EXPECT_EQ(label("3"), "");
  // A column must fit the wider of the two heading texts. The first case is decided by a 20 letter
  // name; in the second the name is one letter, so the 216 comes from the type name.
  const auto width = [](std::string_view text) {
    return lifeline_column_width(std::vector<SequenceLifeline>{read_sequence_lifeline(catalog_json(text))});
  };
  EXPECT_EQ(width(R"({"name":"abcdefghijklmnopqrst"})"), 164.0);
  EXPECT_EQ(width(R"({"name":"a","typeName":"abcdefghijklmnopqrstuvwxyz0123"})"), 216.0);
}

// Packs the awkward inputs into one view: a repeated lifeline id, a repeated message id, unusable
// orders, a message to an unknown lifeline and an activation on one. They interact through the
// sorted message list, so changing one order here moves the expected rows and activations of the
// others.
TEST(SequenceView, RowsActivationsAndLookups) {
  const PreparedView view = catalog_view(
      R"({"title":"","view":"sequence-view","nodes":[],"edges":[],"meta":{"sequenceDiagram":{)"
      R"("lifelines":[{"id":"A","typeName":"T"},{"id":"B"},{"id":"A"}],)"
      R"("messages":[{"id":"late","from":"A","to":"B","order":"inf"},{"id":"x","from":"A","to":"B","order":3},)"
      R"({"id":"x","from":"B","to":"A","order":"2"},{"id":"self","from":"B","to":"B","order":1,"kind":"Reply"},)"
      R"({"id":"ghost","from":"A","to":"nobody","order":1e308}],)"
      R"("activations":[{"on":"A","start":"self","finish":"x"},{"lifeline":"B","start":"x"},{"on":"Z"}]},)"
      R"("projectionLimitations":[{"code":"a"},{"code":"b"},{"code":"a"},{}]}})");
  // Unusable orders must be replaced before any coordinate is computed; a NaN or an infinity that
  // slipped through would be printed into the attributes, which these two searches would catch.
  const std::string text = catalog_svg(render_sequence_view(view, LIGHT_THEME, 0, 0).element);
  EXPECT_FALSE(has_text(text, "NaN"));
  EXPECT_FALSE(has_text(text, "inf"));
  // An unusable order sorts as 0 and is drawn in row 1; "2" is row 2.
  EXPECT_TRUE(has_text(text, R"(class="sequence-message" x1="80" y1="112" x2="256" y2="112" data-edge-id="late")")) << text;
  // Rows are 44 apart, so row 2 is 112 + 44 = 156. The message runs from B to A, so x1 is the
  // larger value: the direction is kept and the ends are not sorted.
  EXPECT_TRUE(has_text(text, R"(x1="256" y1="156" x2="80" y2="156")"));
  // A message to its own lifeline is a curve that leaves at its row, 112, and comes back 28 lower
  // at 140. The kind "Reply" gets the return class in spite of its capital letter.
  EXPECT_TRUE(has_text(text, R"(class="sequence-message sequence-message-self sequence-message-return" d="M256,112 C340,94 340,146 256,140")"));
  EXPECT_FALSE(has_text(text, "ghost"));
  // Both lifelines with the key A stand at the first one's centre.
  EXPECT_EQ(count_of(text, R"(<line x1="80" y1="54")"), 2u);
  // The message to no lifeline widens the pitch to 176 unrounded; the
  // lifelines end below the last sorted message's row 3.
  EXPECT_TRUE(has_text(text, R"(y2="288")"));
  // Activations: from "self" (row 1) to the last "x" (row 3); from the
  // last "x" with no finish; the unknown lifeline draws nothing.
  EXPECT_TRUE(has_text(text, R"(class="sequence-activation" x="73" y="118" width="14" height="106")"));
  // Bars are 14 wide and centred, so 256 - 7 = 249, and start 6 below their message. In the input
  // the "x" of order 3 stands before the one of order 2, so "last" means last after sorting: the
  // start is 200 + 6 = 206. Without a finish the bar ends at 206 + 62 = 268, which is 20 above the
  // lifeline's end at 288.
  EXPECT_TRUE(has_text(text, R"(class="sequence-activation" x="249" y="206" width="14" height="62")"));
  EXPECT_EQ(count_of(text, "sequence-activation\""), 2u);
  // Codes are listed once each in the order of first appearance; the repeated "a" and the entry
  // without a code add nothing.
  EXPECT_TRUE(has_text(text, ">Incomplete projection: a, b</text>"));
}

// With neither lifelines nor messages a sentence takes the place of the diagram, and which
// sentence depends on what the meta says about the source.
TEST(SequenceView, EmptyStates) {
  auto text_of = [](const std::string& meta) {
    return catalog_svg(render_sequence_view(
        catalog_view(R"({"title":"","view":"sequence-view","nodes":[],"edges":[],"meta":)" + meta + "}"), LIGHT_THEME,
        400, 200).element);
  };
  // The text is centred in the viewport: half of 400 by 200 is (200, 100). A null meta must be
  // accepted like one without sequence data.
  EXPECT_TRUE(has_text(text_of("null"), R"(x="200" y="100" text-anchor="middle")"));
  EXPECT_TRUE(has_text(text_of("null"), ">No sequence lifelines or messages in the selected scope<"));
  // The count is given as text here and as a number in the next case. Being above zero, it shows
  // that the source did have messages, so the plain "nothing selected" sentence would mislead.
  EXPECT_TRUE(has_text(text_of(R"({"sequenceDiagram":{"sourceMessageCount":"3"}})"),
                       ">Source messages have no drawable endpoints or order. Inspect the projection details.<"));
  // A limitation takes precedence over the source count. The decision rests on the list having an
  // entry, not on a code being there, which is why the list of codes in the sentence is empty.
  EXPECT_TRUE(has_text(text_of(R"({"sequenceDiagram":{"sourceMessageCount":3},"projectionLimitations":[{}]})"),
                       ">Sequence projection incomplete: . Inspect the projection details.<"));
}

// ---- Shared catalogue operations ----

TEST(CatalogRows, ResolveRowNodeId) {
  // The order of the nodes matters: "e7" with the label Engine stands before "r1", so a single
  // pass that accepted either an id or a label would give the wrong node for the second case.
  const std::vector<PreparedNode> nodes = {{"B", "X", "", {}}, {"A", "Y", "", {}}, {"e7", "Engine", "", {}},
                                           {"r1", "Other", "", {}}, {"n", "Wheel", "", {}}, {"42", "", "", {}}};
  struct Case {
    const char* row;
    const char* expected;
  };
  // The lookup tries the row's id among all node ids first, then its name text among the labels,
  // then keeps the row's own id, and finally builds one from prefix and index. A null label falls
  // through to "name", and the numeric id 42 is compared as the text "42".
  const std::vector<Case> cases = {
      {R"({"id":"A"})", "A"},
      {R"({"id":"r1","label":"Engine"})", "r1"},  // its own node, though another shares the name
      {R"({"id":"gone","label":"Engine"})", "e7"},
      {R"({"id":"m","label":"Motor"})", "m"},
      {R"({"label":null,"name":"Wheel"})", "n"},
      {R"({"id":42,"label":"zz"})", "42"},
      {R"({"id":"B","label":"Y"})", "B"},
      {R"({})", "42"},  // the empty name text matches the empty label
  };
  // The prepared index and the free function must give the same answer for the same nodes, so both
  // are checked against one table; a change of the lookup order has to be made for both.
  const RowNodeIndex index(nodes);
  for (const Case& c : cases) {
    const CatalogRowName row = read_catalog_row_name(catalog_json(c.row));
    EXPECT_EQ(index.resolve(row, "grid-row", 3), c.expected) << c.row;
    EXPECT_EQ(resolve_row_node_id(row, nodes, "grid-row", 3), c.expected) << c.row;
  }
  // No node here has an empty label, so a row without names reaches the last step, prefix and
  // index. A row that is not an object behaves like an empty one.
  const std::vector<PreparedNode> named = {{"a", "A", "", {}}};
  EXPECT_EQ(resolve_row_node_id(read_catalog_row_name(catalog_json("{}")), named, "grid-row", 3), "grid-row-3");
  EXPECT_EQ(resolve_row_node_id(read_catalog_row_name(catalog_json("7")), named, "browser-row", 4), "browser-row-4");
}

TEST(CatalogRows, ShortNamesAndKindLabels) {
  // The last non-empty segment is taken, so a trailing "::" falls back to the segment before it. A
  // segment of spaces is not empty: it is chosen and then trimmed to nothing. Text without a
  // usable segment, "::", stays whole. Long names keep 8 characters and two dots.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Vehicles::Car::Engine", "Engine"}, {"Vehicles::Car::", "Car"}, {"Pkg::ControllerUnit", "Controll.."},
      {"Pkg::   ", ""},                    {"::", "::"},               {"", ""},
      {"A::", "A"}};
  for (const auto& [text, expected] : names) EXPECT_EQ(short_qualified_name(text), expected) << text;
  // The two specialization spellings are matched exactly, without folding case or trimming;
  // anything else is put in guillemets as it stands. Empty text stays empty, so no bare pair of
  // guillemets is drawn.
  EXPECT_EQ(relationship_kind_label("specialization"), "specializes");
  EXPECT_EQ(relationship_kind_label("specializes"), "specializes");
  EXPECT_EQ(relationship_kind_label("Specialization"), "\xC2\xABSpecialization\xC2\xBB");
  EXPECT_EQ(relationship_kind_label(" specializes"), "\xC2\xAB specializes\xC2\xBB");
  EXPECT_EQ(relationship_kind_label(""), "");
  const std::string light = catalog_svg(draw_provisional_view_badge(LIGHT_THEME, "t"));
  EXPECT_EQ(light,
            R"(<g class="provisional-view-badge"><rect x="22" y="42" width="176" height="24" rx="5" )"
            R"(style="fill: #f6f7f9; stroke: #374151; stroke-dasharray: 4,3;"></rect><text x="34" y="58" )"
            R"(style="font-size: 10px; fill: #6b7280;">t</text></g>)");
}

// ---- Grid tables and matrices ----

TEST(GridView, TableTexts) {
  // The meta gives "relationshipMatrix" as the text "true", which is not the boolean, so a table
  // is drawn and not a matrix. With no columns or cells in the meta, the table takes its default
  // columns and builds its rows from the nodes.
  const PreparedView view = catalog_view(
      R"({"title":"","view":"grid-view","nodes":[{"id":"e","label":"Engine","kind":"part",)"
      R"("attributes":{"id":"e","name":"  Engine  ","kind":"part","attributeCount":3,"portCount":123456789}},)"
      R"({"id":"w","label":"Wheel","kind":"part","attributes":{"name":"abcdefghijklmnopqrstuvwxyz0123"}}],"edges":[],)"
      R"("meta":{"relationshipMatrix":"true","provisional":true}})");
  const RenderedView drawn = render_grid_view(view, LIGHT_THEME);
  const std::string text = catalog_svg(drawn.element);
  EXPECT_EQ(drawn.bounds, (SvgBounds{0, 0, 742, 292}));
  EXPECT_TRUE(has_text(text, ">Grid View</text><g class=\"provisional-view-badge\">"));
  // The rows are the nodes' attributes: the first names its node by "id",
  // the second by no id or label of a node.
  EXPECT_TRUE(has_text(text, R"~(<g class="grid-row" data-node-id="e" transform="translate(0,30)">)~")) << text;
  // The index in the made-up id counts from 0, so the second row is "grid-row-1". Its name matches
  // no label, as the node is called Wheel and the attributes say something else.
  EXPECT_TRUE(has_text(text, R"~(<g class="grid-row" data-node-id="grid-row-1" transform="translate(0,60)">)~"));
  EXPECT_TRUE(has_text(text, ">Engine</text>"));
  // Texts are cut to their column: the port count keeps 6 characters before the dots, the name in
  // its 220 wide column keeps 26. The spaces around "  Engine  " are trimmed before drawing.
  EXPECT_TRUE(has_text(text, ">123456..</text>"));
  EXPECT_TRUE(has_text(text, ">abcdefghijklmnopqrstuvwxyz..</text>"));
  // The same first cell is expected in two fills, which shows that the row bands alternate.
  EXPECT_TRUE(has_text(text, R"(<rect class="grid-cell" x="0" width="220" height="30" style="fill: #ffffff;)"));
  EXPECT_TRUE(has_text(text, R"(<rect class="grid-cell" x="0" width="220" height="30" style="fill: #f6f7f9;)"));
  // The second and third column entries, an empty object and a number, still become columns, with
  // the defaults key "name", label "Column" and width 220. That is why "n" is drawn twice and the
  // third heading starts at 2 * 220 + 10 = 450.
  const PreparedView columns = catalog_view(
      R"({"title":"T","view":"grid-view","nodes":[],"edges":[],"meta":{"columns":[{"key":"a","label":"A",)"
      R"("notationStatus":"provisional"},{},3],"cells":[{"a":"x","name":"n"}]}})");
  const RenderedView three = render_grid_view(columns, LIGHT_THEME);
  const std::string three_text = catalog_svg(three.element);
  EXPECT_EQ(three.bounds.max_x, 792.0);
  EXPECT_TRUE(has_text(three_text, R"(<text x="450" y="20")"));
  EXPECT_TRUE(has_text(three_text, R"(<text x="10" y="20" data-notation-status="provisional")"));
  EXPECT_EQ(count_of(three_text, "data-notation-status"), 1u);
  EXPECT_EQ(count_of(three_text, ">n</text>"), 2u);
  EXPECT_TRUE(has_text(three_text, "data-node-id=\"grid-row-0\""));
}

TEST(GridView, RelationshipMatrix) {
  // The four cells cover a cell with two labels, a second cell on the same pair without an edge
  // id, a source that is no row and a target that is no column.
  const PreparedView small = catalog_view(
      R"({"title":"","view":"grid-view","nodes":[],"edges":[],"meta":{"relationshipMatrix":true,)"
      R"("matrixRows":[{"id":"e","label":"Engine"}],"matrixColumns":[{"id":"p","label":"Part"}],)"
      R"("matrixCells":[{"source":"e","target":"p","edgeId":"e1","labels":["a","b"]},)"
      R"({"source":"e","target":"p","kind":"specialization"},{"source":"x","kind":"b"},)"
      R"({"source":"e","target":"q","kind":"specializes"}]}})");
  // The heights carry the fraction of 20 times the square root of 2, 28.2842712474619. They are
  // compared in their written form, which is what ends up in the file.
  const RenderedView drawn = render_grid_view(small, LIGHT_THEME);
  const std::string text = catalog_svg(drawn.element);
  EXPECT_EQ(format_svg_number(drawn.bounds.max_x), "340");
  EXPECT_EQ(format_svg_number(drawn.bounds.max_y), "228.2842712474619");
  // The legend also names kinds of cells that lie off the axes. Repeats are dropped by kind, not
  // by printed label: "b" appears once though two cells have it, while "specialization" and
  // "specializes" are two kinds with one label, so that label is listed twice.
  EXPECT_TRUE(has_text(text, ">Relationship Matrix</text>"));
  EXPECT_TRUE(has_text(text, "rows: source \xC2\xB7 columns: target \xC2\xB7 \xE2\x97\x8F \xC2\xAB" "a\xC2\xBB, \xC2\xAB"
                             "b\xC2\xBB, specializes, specializes</text>"));
  // Edge ids are collected per label: the first cell has one edge and two labels, giving "e1 e1",
  // and the second cell has no edge id and adds nothing.
  EXPECT_TRUE(has_text(text, R"(data-row-id="e" data-col-id="p" data-edge-ids="e1 e1")")) << text;
  EXPECT_TRUE(has_text(text, R"(<text x="83" y="73.2842712474619" text-anchor="middle")"));
  EXPECT_TRUE(has_text(text, R"(<text x="103" y="73.2842712474619")"));
  EXPECT_TRUE(has_text(text, "<title>Engine \xE2\x86\x92 Part: \xC2\xAB" "a\xC2\xBB, \xC2\xAB" "b\xC2\xBB, specializes</title>"));
  // "matrixRows" is present, so it decides the rows even though its entry has no id and is
  // dropped; "matrixRowIds" is not consulted. Of the six column ids, null and the empty text are
  // dropped, leaving four.
  const PreparedView empty = catalog_view(
      R"({"title":"","view":"grid-view","nodes":[],"edges":[],"meta":{"relationshipMatrix":true,)"
      R"("matrixRows":[{"label":"no id"}],"matrixRowIds":["A"],"matrixColIds":["Pkg::Sub::Engine",7,true,null,"",)"
      R"("Pkg::VeryLongName"]}})");
  const RenderedView ids = render_grid_view(empty, LIGHT_THEME);
  const std::string ids_text = catalog_svg(ids.element);
  EXPECT_FALSE(has_text(ids_text, "grid-relationship-matrix-row"));
  EXPECT_EQ(count_of(ids_text, "grid-relationship-matrix-column"), 4u);
  EXPECT_TRUE(has_text(ids_text, ">VeryLong..</text>"));
  // With no entry list the ids serve as entries. The id is kept as text and the label is its short
  // name, so 7 becomes "7" and true becomes "true".
  const JsonValue ids_list = catalog_json(R"(["Pkg::Sub::Engine", 7, true, null, ""])");
  const std::vector<MatrixAxisEntry> labels = matrix_axis_entries(read_matrix_axis(nullptr, &ids_list));
  // Must stop the test on a wrong size, since the lines below index into the vector.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].label, "Engine");
  EXPECT_EQ(labels[1].id, "7");
  EXPECT_EQ(labels[2].label, "true");
  // A matrix without rows and columns is still framed, and at the same width of 340 as the one
  // with a single column, so a minimum width applies.
  const RenderedView none = render_grid_view(
      catalog_view(R"({"title":"","view":"grid-view","nodes":[],"edges":[],"meta":{"relationshipMatrix":true}})"), LIGHT_THEME);
  EXPECT_EQ(format_svg_number(none.bounds.max_x), "340");
  EXPECT_EQ(format_svg_number(none.bounds.max_y), "192.2842712474619");
}

// Every cell group of a matrix drawing, in order.
std::vector<std::string> matrix_cell_groups(const std::string& text) {
  // Relies on a cell group holding no inner group: the first closing tag after the start ends the
  // cell, and the 4 takes in that tag. The closing quote in the search text keeps the differently
  // named group of empty cells out.
  std::vector<std::string> groups;
  const std::string open = "<g class=\"grid-relationship-matrix-cell\"";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    groups.push_back(text.substr(at, text.find("</g>", at) + 4 - at));
  }
  return groups;
}

TEST(GridView, ColumnsAndMatrixAxesFromMeta) {
  const std::vector<JsonValue> entries{catalog_json("{}"), catalog_json(R"({"key":"", "label":3, "notationStatus":true})"),
                                       catalog_json("\"x\"")};
  // Defaults replace missing fields, not empty ones: the second entry keeps its empty key, while
  // the entry without a key gets "name". Numbers and booleans are taken as text, and an entry that
  // is not an object gets the defaults throughout.
  const std::vector<GridColumn> columns = read_grid_columns(entries);
  ASSERT_EQ(columns.size(), 3U);
  EXPECT_EQ(columns[0].key + "|" + columns[0].label + "|" + columns[0].notation_status, "name|Column|");
  EXPECT_EQ(columns[1].key + "|" + columns[1].label + "|" + columns[1].notation_status, "|3|true");
  EXPECT_EQ(columns[2].key + "|" + columns[2].label, "name|Column");
  EXPECT_EQ(columns[2].width, 220.0);
  // An axis entry needs a non-empty id, because cells find their row and column by it; a label
  // alone is not enough. A missing label is left empty here and is not filled in from the id.
  const JsonValue axis_list = catalog_json(R"([{"label":"a"}, {"id":""}, {"id":3}, {"id":"r","label":"R"}])");
  const std::vector<MatrixAxisEntry> read = read_matrix_axis(&axis_list, &axis_list).entries;
  ASSERT_EQ(read.size(), 2U);
  EXPECT_EQ(read[0].id + "|" + read[0].label, "3|");
  EXPECT_EQ(read[1].id + "|" + read[1].label, "r|R");
}

TEST(GridView, LargeMatrixDrawsTheEmptyCellsAsDashedLines) {
  // 6 rows x 5 columns, a repeated column id, a cell with two labels,
  // two cells of one pair, a cell to no column and one from no row.
  std::string text = R"({"title":"M","view":"grid-view","nodes":[],"edges":[],"meta":{"relationshipMatrix":true,"matrixRows":[)";
  for (int i = 0; i < 6; ++i) text += std::string(i ? "," : "") + R"({"id":"r)" + std::to_string(i) + R"(","label":"Row )" + std::to_string(i) + "\"}";
  text += R"(],"matrixColumns":[)";
  // The fifth column takes the id c2 again, so ids run c0, c1, c2, c3, c2. A cell to c2 must then
  // be marked in both columns.
  for (int j = 0; j < 5; ++j) text += std::string(j ? "," : "") + R"({"id":"c)" + std::to_string(j == 4 ? 2 : j) + R"(","label":"Column )" + std::to_string(j) + "\"}";
  text += R"(],"matrixCells":[{"source":"r0","target":"c0","edgeId":"e1","kind":"k"},)"
          R"({"source":"r3","target":"c2","edgeId":"e2","labels":["a","b"]},{"source":"r3","target":"c2","edgeId":"e3","kind":"k"},)"
          R"({"source":"r5","target":"c3","kind":"specialization"},{"source":"r2","target":"c9","kind":"k"},)"
          R"({"source":"x","target":"c1","kind":"k"},{"source":"r5","target":"c0","edgeId":"e4","kind":"k"}]}})";
  const PreparedView view = catalog_view(text);
  // The last argument is the cell count above which the compact form is used: 0 forces it, and the
  // default is far above the 30 cells here. Both calls get the same view, so any difference comes
  // from the form alone.
  const RenderedView each = render_relationship_matrix(view, DARK_THEME);
  const RenderedView compact = render_relationship_matrix(view, DARK_THEME, 0);
  // Choosing the form must not move or resize anything around the matrix.
  EXPECT_EQ(each.bounds, compact.bounds);
  const std::string each_text = catalog_svg(each.element);
  const std::string compact_text = catalog_svg(compact.element);
  EXPECT_EQ(matrix_cell_groups(each_text).size(), 6u * 5u);
  EXPECT_FALSE(has_text(each_text, "grid-relationship-matrix-empty-cells"));
  // The compact form: the marked groups of the full one, in the same order.
  std::vector<std::string> marked;
  // A title is written for cells that have a relationship, so its presence separates marked cells
  // from empty ones. The strings are moved out of a temporary vector that lives until the loop
  // ends.
  for (std::string& group : matrix_cell_groups(each_text)) {
    if (has_text(group, "<title>")) marked.push_back(std::move(group));
  }
  EXPECT_EQ(marked.size(), 5u);  // r0 x c0, r3 x c2 twice (columns 2 and 4), r5 x c0 and c3
  EXPECT_EQ(matrix_cell_groups(compact_text), marked);
  // The 25 empty cells of the 30 are covered by two path elements in a single group, which is
  // where the compact form saves its size.
  EXPECT_EQ(count_of(compact_text, "<path "), 2u);
  EXPECT_EQ(count_of(compact_text, "class=\"grid-relationship-matrix-empty-cells\""), 1u);
  EXPECT_EQ(count_of(compact_text, "grid-relationship-matrix-row\""), 6u);
  EXPECT_EQ(count_of(compact_text, "grid-relationship-matrix-column\""), 5u);
  // The default keeps one group per cell up to the documented size.
  EXPECT_EQ(catalog_svg(render_grid_view(view, DARK_THEME).element), each_text);

  // Both render alike, in both themes, and pass the viewer's checks.
  const velmar::testing::TempDir dir;
  // Comparing text cannot show that shared dashed lines look like separate cell borders, so the
  // files are also rendered and compared pixel by pixel.
  for (const Theme* theme : {&LIGHT_THEME, &DARK_THEME}) {
    const std::filesystem::path each_file = dir.path() / "each.svg";
    const std::filesystem::path compact_file = dir.path() / "compact.svg";
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before the checker and the script open it.
    std::ofstream(each_file) << write_rendered_view(*theme, "M", render_relationship_matrix(view, *theme), std::nullopt);
    std::ofstream(compact_file) << write_rendered_view(*theme, "M", render_relationship_matrix(view, *theme, 0), std::nullopt);
    EXPECT_EQ(velmar::testing::check_svg_files({each_file, compact_file}, {}, true, true), "");
    // At zoom 1.5 odd coordinates fall between pixels, where smoothing would show dashes or
    // borders that are slightly off and that zoom 1 could hide.
    for (const char* zoom : {"1", "1.5"}) {
      // The system directories are put first so that their python3 is the one found, with the
      // caller's PATH behind them. The script's exit status carries the verdict, and 2>&1 keeps
      // its messages in the test's output.
      const std::string command = "PATH=/usr/bin:/bin:\"$PATH\" python3 '" +
                                  (std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/support/same_pixels.py").string() +
                                  "' --zoom " + zoom + " '" + each_file.string() + "' '" + compact_file.string() + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "the compact matrix renders differently at zoom " << zoom;
    }
  }
}

// ---- Browser views ----

TEST(BrowserView, RowsTogglesAndLabels) {
  // Row b is collapsed, so its child c goes. Row d is a child of a and stays, though it is deeper
  // than b: hiding follows the parent ids, not the depth. The last row names an unknown parent and
  // has no id, and is drawn all the same.
  const PreparedView view = catalog_view(
      R"({"title":"","view":"browser-view","nodes":[{"id":"a","label":"A","kind":"PartUsage"}],"edges":[],)"
      R"("meta":{"hierarchyLayout":true,"collapsedRowIds":["b"],"rows":[)"
      R"({"id":"a","label":"A","kind":"PartUsage","hasChildren":true,"depth":0,"visibility":"Public","membership":"inherited"},)"
      R"({"id":"b","name":"B","kind":"ref PartUsage","parentId":"a","hasChildren":true,"depth":1},)"
      R"({"id":"c","parentId":"b","depth":2},)"
      R"({"id":"d","parentId":"a","depth":2,"hasChildren":true,"members":"unloaded","key":"k1","kind":"VerificationCaseDefinition"},)"
      R"({"parentId":"zz","depth":2,"kind":"Custom_Kind","label":"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh"}]}})");
  const RenderedView drawn = render_browser_view(view, LIGHT_THEME, 0);
  const std::string text = catalog_svg(drawn.element);
  // Four of the five rows are drawn at 28 each; the hidden one leaves no gap. Row d is the third
  // drawn one and so stands 2 * 28 = 56 below the first, at y 144.
  EXPECT_EQ(drawn.bounds, (SvgBounds{0, 0, 652, 28 * 4 + 168}));
  EXPECT_FALSE(has_text(text, "provisional-view-badge"));
  EXPECT_FALSE(has_text(text, "data-node-id=\"c\""));
  EXPECT_TRUE(has_text(text, R"~(<g class="browser-row" data-node-id="d" transform="translate(52,144)">)~")) << text;
  // Row d has children that are not loaded, so its toggle carries the row's key for loading them
  // and reads as not expanded. Toggles move 16 to the right per depth: b at depth 1 has x 24, d at
  // depth 2 has x 40, with its label 18 further on.
  EXPECT_TRUE(has_text(text, R"(data-browser-load="k1" role="button" tabindex="0" aria-expanded="false"><text x="40" y="18")"));
  EXPECT_TRUE(has_text(text, R"(<text x="58" y="18")"));
  EXPECT_TRUE(has_text(text, "aria-expanded=\"false\"><text x=\"24\" y=\"18\""));
  // The plus sign stands for public and the caret for inherited; the capital in "Public" does not
  // matter.
  EXPECT_TRUE(has_text(text, ">+ ^A</text>"));
  EXPECT_TRUE(has_text(text, "\xC2\xABref part\xC2\xBB"));
  // Kind labels are shortened too, at 22 characters and two dots; underscores in an unknown kind
  // become spaces, as the next check shows.
  EXPECT_TRUE(has_text(text, "\xC2\xABVerificationCaseDefini..\xC2\xBB"));
  EXPECT_TRUE(has_text(text, "\xC2\xAB" "Custom Kind\xC2\xBB"));
  // The number in the made-up id is the row's place in the full list, not among the drawn rows,
  // where it would be 3. The id therefore stays the same when another row is collapsed or opened.
  EXPECT_TRUE(has_text(text, "data-node-id=\"browser-row-4\""));
  EXPECT_TRUE(has_text(text, ">abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst..</text>"));
  // Bands alternate by drawn rows.
  EXPECT_EQ(count_of(text, "fill: #f6f7f9; stroke: #374151; stroke-width: 1px; opacity: 0.9;"), 2u);
  // Outside hierarchy mode every row is drawn, indented by qualified name.
  const PreparedView flat = catalog_view(
      R"({"title":"T","view":"browser-view","nodes":[],"edges":[],"meta":{"hierarchyLayout":"true",)"
      R"("collapsedRowIds":["a"],"rows":[{"id":"a"},{"id":"b","parentId":"a","qualifiedName":"A::B::C"}]}})");
  // Here "hierarchyLayout" is text and not the boolean, so the view is not in hierarchy mode: the
  // collapsed id is ignored and the badge appears. The indent comes from the two "::" in A::B::C,
  // since the row has no depth.
  const std::string flat_text = catalog_svg(render_browser_view(flat, LIGHT_THEME, 800).element);
  EXPECT_TRUE(has_text(flat_text, "provisional-view-badge"));
  EXPECT_TRUE(has_text(flat_text, R"(<text x="46" y="18")"));
  EXPECT_TRUE(has_text(flat_text, R"(width="680" height="25")"));
}

TEST(BrowserView, VisibilityFollowsTheNearestEarlierParent) {
  // The id b occurs twice, at positions 1 and 3, once under a and once without a parent. A child
  // belongs to the closest row above it with the parent's id, so c hangs on the first b and e on
  // the second.
  std::vector<BrowserTreeRow> rows;
  for (const char* text : {R"({"id":"a"})", R"({"id":"b","parentId":"a"})", R"({"id":"c","parentId":"b"})",
                           R"({"id":"b"})", R"({"id":"e","parentId":"b"})", R"({"id":"f","parentId":"none"})"}) {
    rows.push_back(read_browser_row(catalog_json(text)));
  }
  // Collapsing a hides the first b and, through it, c; e stays because its b is not under a.
  // Collapsing b hides the children of both, while the b rows themselves stay.
  EXPECT_EQ(browser_row_visibility(rows, true, {"a"}), (std::vector<bool>{true, false, false, true, true, true}));
  EXPECT_EQ(browser_row_visibility(rows, true, {"b"}), (std::vector<bool>{true, true, false, true, false, true}));
  // The collapsed id is compared with the parent id as written, so f is hidden although no row is
  // called "none". Outside hierarchy mode, the last case, collapsed ids have no effect.
  EXPECT_EQ(browser_row_visibility(rows, true, {"none"}), (std::vector<bool>{true, true, true, true, true, false}));
  EXPECT_EQ(browser_row_visibility(rows, false, {"a"}), std::vector<bool>(6, true));
}

// ---- Geometry views ----

TEST(GeometryView, CardsOnTheirGrid) {
  // Ten cards fill a grid of four columns and so need three rows. Cards are 128 apart across and
  // 72 apart down, inside a margin of 12: g5 is column 1 of row 1, at 12 + 128 = 140 and 12 + 72 =
  // 84, and the panel is 4 * 128 + 24 = 536 by 3 * 72 + 24 = 240.
  std::string elements;
  for (int i = 0; i < 10; ++i) elements += std::string(i ? "," : "") + R"({"id":"g)" + std::to_string(i) + R"("})";
  const PreparedView view = catalog_view(
      R"({"title":"","view":"geometry-view","nodes":[],"edges":[],"meta":{"provisional":true,"elements":[)" + elements +
      "]}}");
  const RenderedView drawn = render_geometry_view(view, LIGHT_THEME);
  const std::string text = catalog_svg(drawn.element);
  EXPECT_EQ(drawn.bounds, (SvgBounds{0, 0, 656, 424}));
  EXPECT_TRUE(has_text(text, R"~(<g class="geometry-object" data-node-id="g5" transform="translate(140,84)">)~"));
  EXPECT_TRUE(has_text(text, R"(<rect width="536" height="240" rx="8")"));
  EXPECT_TRUE(has_text(text, ">one card per element</text>"));
  EXPECT_FALSE(has_text(text, "preview"));
  const PreparedView labels = catalog_view(
      R"({"title":"G","view":"geometry-view","nodes":[{"id":"n","label":"","kind":"part"}],"edges":[],"meta":{)"
      R"("geometryMode":"3d","provisional":"true","elements":[{"label":null,"name":"Wheel","id":"w1"},)"
      R"({"label":"Transmission Housing","kind":null},4]}})");
  // The text "true" does not turn the badge on, unlike the boolean above. A null label falls back
  // to the name, and a long label keeps 14 characters before the dots.
  const std::string label_text = catalog_svg(render_geometry_view(labels, LIGHT_THEME).element);
  EXPECT_FALSE(has_text(label_text, "provisional-view-badge"));
  EXPECT_TRUE(has_text(label_text, ">Wheel</text>"));
  EXPECT_TRUE(has_text(label_text, ">Transmission H..</text>"));
  EXPECT_TRUE(has_text(label_text, "data-node-id=\"n\""));  // the empty label matches the node's
  const RenderedView empty = render_geometry_view(
      catalog_view(R"({"title":"","view":"geometry-view","nodes":[],"edges":[],"meta":null})"), LIGHT_THEME);
  // Without elements the panel keeps the width of one column, 128 + 24 = 152, and no rows; with
  // the same surround as above, 120 by 184, that gives 272 by 208.
  EXPECT_EQ(empty.bounds, (SvgBounds{0, 0, 272, 208}));
}

// ---- Dispatch ----

TEST(CatalogDispatch, EveryKindDrawsThroughTheEntry) {
  // Uses the public entry, which takes JSON and returns the whole document or an error, where the
  // tests above call the renderers one by one.
  const std::vector<std::string> kinds = {"sequence-view", "grid-view", "browser-view", "geometry-view"};
  for (const std::string& kind : kinds) {
    const JsonValue input = catalog_json(R"({"title":"K","view":")" + kind +
                                 R"(","nodes":[{"id":"a","label":"A","kind":"part"}],"edges":[],"meta":{}})");
    auto drawn = draw_prepared_view(input, DARK_THEME, 0, 0);
    ASSERT_TRUE(drawn.has_value()) << kind << ": " << drawn.error().text();
    EXPECT_TRUE(has_text(*drawn, "<svg")) << kind;
    // The arrow marker definitions belong to sequence drawings; the equality checks both that they
    // are there and that the other kinds do not carry them.
    EXPECT_EQ(has_text(*drawn, "id=\"sequence-arrow-sync\""), kind == "sequence-view") << kind;
    // A view without nodes is the empty state, whatever its kind.
    const JsonValue empty = catalog_json(R"({"title":"K","view":")" + kind + R"(","nodes":[],"edges":[],"meta":{}})");
    EXPECT_TRUE(has_text(draw_prepared_view(empty, LIGHT_THEME, 0, 0).value(), "viz-empty-state")) << kind;
    // The node list is empty as well, so this also shows that decoding comes first: a title of the
    // wrong type is refused and not passed over in favour of the empty state.
    const JsonValue broken = catalog_json(R"({"title":3,"view":")" + kind + R"(","nodes":[]})");
    auto refused = draw_prepared_view(broken, LIGHT_THEME, 0, 0);
    ASSERT_FALSE(refused.has_value()) << kind;
    EXPECT_TRUE(has_text(refused.error().text(), "failed to decode " + kind + " draw input")) << refused.error().text();
  }
}

// ---- Large views ----

TEST(CatalogLarge, DeepBrowserAndWideMatrixOnASmallStack) {
  // The rows form one chain, each the child of the one before. Code that recursed along parents
  // would need 100,000 nested calls, for which a 2 MiB stack leaves about 20 bytes each, so
  // walking the chain has to be iterative.
  constexpr int kRows = 100000;
  JsonValue rows = JsonValue::array();
  rows.reserve(kRows);
  JsonValue nodes = JsonValue::array();
  for (int i = 0; i < kRows; ++i) {
    JsonValue row = JsonValue::object();
    row.append_member("id", JsonValue::string("r" + std::to_string(i)));
    row.append_member("label", JsonValue::string("row " + std::to_string(i)));
    if (i > 0) row.append_member("parentId", JsonValue::string("r" + std::to_string(i - 1)));
    row.append_member("depth", JsonValue::unsigned_number(static_cast<std::uint64_t>(i)));
    // The last row ends the chain and so has no children.
    row.append_member("hasChildren", JsonValue::boolean(i + 1 < kRows));
    rows.push_back(std::move(row));
  }
  // One node is enough, but it is needed: a view without nodes would be drawn as the empty state
  // and the rows would never be reached.
  JsonValue node = JsonValue::object();
  node.set("id", JsonValue::string("r0"));
  node.set("label", JsonValue::string("row 0"));
  nodes.push_back(std::move(node));
  JsonValue browser = JsonValue::object();
  browser.set("title", JsonValue::string("Deep"));
  browser.set("view", JsonValue::string("browser-view"));
  browser.set("nodes", std::move(nodes));
  browser.set("edges", JsonValue::array());
  JsonValue meta = JsonValue::object();
  meta.set("hierarchyLayout", JsonValue::boolean(true));
  meta.set("rows", std::move(rows));
  JsonValue collapsed = JsonValue::array();
  // Collapsing a row in the middle makes 39,999 descendants hidden through ever longer chains of
  // parents, while r0 to r60000, 60,001 rows, remain.
  collapsed.push_back(JsonValue::string("r60000"));
  meta.set("collapsedRowIds", std::move(collapsed));
  browser.set("meta", std::move(meta));

  constexpr int kAxis = 300;
  std::string matrix = R"({"title":"M","view":"grid-view","nodes":[{"id":"x","label":"x"}],"edges":[],)"
                       R"("meta":{"relationshipMatrix":true,"matrixRowIds":[)";
  for (int i = 0; i < kAxis; ++i) matrix += std::string(i ? "," : "") + "\"P::row" + std::to_string(i) + "\"";
  matrix += R"(],"matrixColIds":[)";
  for (int i = 0; i < kAxis; ++i) matrix += std::string(i ? "," : "") + "\"P::col" + std::to_string(i) + "\"";
  matrix += R"(],"matrixCells":[)";
  // Spreads the cells so that no pair repeats: every run of 300 fills each row once and shifts the
  // columns by 7. The last run is number 33, and 33 * 7 = 231 is below 300, so the shift never
  // comes round. For example, i = 9999 is row 99 and column (99 + 231) % 300 = 30. The 10,000
  // cells thus mark 10,000 places.
  for (int i = 0; i < 10000; ++i) {
    matrix += std::string(i ? "," : "") + R"({"source":"P::row)" + std::to_string(i % kAxis) + R"(","target":"P::col)" +
              std::to_string((i % kAxis + (i / kAxis) * 7) % kAxis) + R"(","edgeId":"e)" + std::to_string(i) + R"(","kind":"k)" +
              std::to_string(i % 5) + "\"}";
  }
  matrix += "]}}";
  const JsonValue matrix_view = catalog_json(matrix);

  // The inputs are built outside, so the small stack of 2 MiB is spent on decoding, layout and
  // drawing alone. An ASSERT in here leaves just the lambda, so a failed browser drawing also
  // skips the matrix.
  velmar::testing::run_on_thread_with_stack(2 << 20, [&] {
    auto drawn = draw_prepared_view(browser, LIGHT_THEME, 0, 0);
    ASSERT_TRUE(drawn.has_value());
    // Rows up to the collapsed one are drawn, its descendants are not.
    EXPECT_EQ(count_of(*drawn, "class=\"browser-row\""), 60001u);
    EXPECT_TRUE(has_text(*drawn, "data-node-id=\"r60000\""));
    EXPECT_FALSE(has_text(*drawn, "data-node-id=\"r60001\""));
    auto grid = draw_prepared_view(matrix_view, LIGHT_THEME, 0, 0);
    ASSERT_TRUE(grid.has_value());
    // 300 x 300 is above the size drawn cell by cell: the 10,000 marked cells only.
    EXPECT_EQ(count_of(*grid, "class=\"grid-relationship-matrix-cell\""), 10000u);
    // One dot per marked cell; a dot drawn for an empty cell would raise the count.
    EXPECT_EQ(count_of(*grid, "\xE2\x97\x8F</text>"), 10000u);
    EXPECT_TRUE(has_text(*grid, "data-edge-ids=\"e0\""));
  });
}

}  // namespace
}  // namespace velmar::diagram
