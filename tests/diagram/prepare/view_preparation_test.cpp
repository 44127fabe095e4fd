// View preparation of view data: the dispatch and its pass-through, diagram
// selection, node aliases, the general, action-flow, sequence, browser,
// geometry and interconnection kinds, the golden view-data fixtures, and the
// walks that must stay bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../view/view_test_support.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/read_back.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

// One table row: `input` is usually JSON text for `parse`, and `expected` is the exact text the
// result must have. Rows compare whole strings, so member order and spacing of the compact form
// count as well as the values. Some tables put a short answer such as "0", "none" or a state kind
// in `expected` instead.
struct ViewCase {
  const char* input;
  const char* expected;
};

// Takes JSON text through the whole path, parse, `prepare_view`, compact text, so that a row can
// state the full view as one string and an added, missing or reordered member shows up as a
// difference.
std::string prepared(const char* input) { return compact(prepare_view(parse(input))); }

TEST(ViewPreparation, DispatchAndPassThrough) {
  const ViewCase rows[] = {
      // Null data, an array, a missing or non-text view: a general view with no graph.
      {"null", R"({"title":"SysML View","view":"general-view","nodes":[],"edges":[]})"},
      {"[1,2]", R"({"title":"SysML View","view":"general-view","nodes":[],"edges":[]})"},
      {R"({"view":[1]})", R"({"title":"SysML View","view":"general-view","nodes":[],"edges":[]})"},
      // A number is an unknown kind, prepared as a general view under its text.
      {R"({"view":7})", R"({"title":"SysML View","view":"7","nodes":[],"edges":[]})"},
      {R"({"view":"Browser-View"})", R"({"title":"SysML View","view":"Browser-View","nodes":[],"edges":[]})"},
      // A prepared view passes through whole, whatever the outer kind.
      {R"({"view":"grid-view","preparedView":{"title":"T","view":"x","nodes":[],"edges":[],"cells":[1]}})",
       R"({"title":"T","view":"x","nodes":[],"edges":[],"cells":[1]})"},
      // One whose nodes is an object is ignored.
      {R"({"preparedView":{"title":"T","view":"x","nodes":{},"edges":[]}})",
       R"({"title":"SysML View","view":"general-view","nodes":[],"edges":[]})"},
      // Interconnection without a usable scene: the diagnostic view.
      {R"({"view":"interconnection-view","interconnectionScene":{"schemaVersion":"13"}})",
       R"({"title":"Interconnection View","view":"interconnection-view","nodes":[],"edges":[],"meta":{"diagnostics":[{"severity":"error","code":"missing_interconnection_scene","message":"Interconnection view requires interconnectionScene from the language server."}]}})"},
      {R"({"view":"interconnection-view","interconnectionScene":[]})",
       R"({"title":"Interconnection View","view":"interconnection-view","nodes":[],"edges":[],"meta":{"diagnostics":[{"severity":"error","code":"missing_interconnection_scene","message":"Interconnection view requires interconnectionScene from the language server."}]}})"},
      // Browser: Hierarchy with a capital H is flat; rows by qualified name b, a.c, a -> a, a.c, b.
      {R"({"view":"browser-view","projectionHints":{"browserLayout":"Hierarchy"},"graph":{"nodes":[{"id":"b"},{"id":"a.c"},{"id":"a"}]}})",
       R"({"title":"Browser View","view":"browser-view","nodes":[{"id":"a","label":"a","kind":"element","uri":null,"range":null,"attributes":{"id":"a","label":"a","kind":"element","parentId":"","qualifiedName":"a","depth":0,"hasChildren":false,"uri":null,"range":null}},{"id":"a.c","label":"a.c","kind":"element","uri":null,"range":null,"attributes":{"id":"a.c","label":"a.c","kind":"element","parentId":"","qualifiedName":"a.c","depth":0,"hasChildren":false,"uri":null,"range":null}},{"id":"b","label":"b","kind":"element","uri":null,"range":null,"attributes":{"id":"b","label":"b","kind":"element","parentId":"","qualifiedName":"b","depth":0,"hasChildren":false,"uri":null,"range":null}}],"edges":[],"meta":{"rows":[{"id":"a","label":"a","kind":"element","parentId":"","qualifiedName":"a","depth":0,"hasChildren":false,"uri":null,"range":null},{"id":"a.c","label":"a.c","kind":"element","parentId":"","qualifiedName":"a.c","depth":0,"hasChildren":false,"uri":null,"range":null},{"id":"b","label":"b","kind":"element","parentId":"","qualifiedName":"b","depth":0,"hasChildren":false,"uri":null,"range":null}],"hierarchyLayout":false,"provisional":true}})"},
      // Geometry: no nodes array, title from an object falls back.
      {R"({"view":"geometry-view","selectedViewName":{}})",
       R"({"title":"Geometry View","view":"geometry-view","nodes":[],"edges":[],"meta":{"elements":[],"geometryMode":"2d","geometryProjection":"orthographic","provisional":true}})"},
      // Sequence without diagrams and with only generalViewGraph: a general view over a null graph.
      {R"({"view":"sequence-view","sequenceDiagrams":[],"generalViewGraph":{"nodes":[{"id":"a","type":"part"}]}})",
       R"({"title":"SysML View","view":"sequence-view","nodes":[],"edges":[]})"},
  };
  // The input is streamed into the failure message because all rows share this one line and would
  // otherwise look alike when one of them fails.
  for (const ViewCase& row : rows) EXPECT_EQ(prepared(row.input), row.expected) << row.input;
}

TEST(ViewPreparation, SelectDiagram) {
  const JsonValue diagrams = parse(
      R"([{"name":"Door","package_path":"Vehicle"},{"name":"Engine","package_path":"Vehicle"}])");
  const JsonValue single = parse(R"([{"name":"Only"}])");
  const JsonValue numbered = parse(R"([{"id":"a"},{"id":42}])");
  // Points at one of the three lists above, which stay alive for the whole test. `name` and
  // `selection` are passed on as the second and third arguments of `select_diagram`.
  struct Row {
    const JsonValue* diagrams;
    const char* name;
    const char* selection;
    const char* expected;  // compact copy, or "none"
  };
  // With two diagrams, the joined path "Vehicle::Engine" matches, the dotted "vehicle.ENGINE"
  // matches whatever its case, the part "Eng" is enough, and outer spaces are ignored. A list of
  // one also answers a request that matches nothing, and even one of two spaces, but two empty
  // strings still choose none. A numeric id is compared by its text, so "42" finds 42.
  const Row rows[] = {
      {&diagrams, "Vehicle::Engine", "", R"({"name":"Engine","package_path":"Vehicle"})"},
      {&diagrams, "", "vehicle.ENGINE", R"({"name":"Engine","package_path":"Vehicle"})"},
      {&diagrams, "Eng", "", R"({"name":"Engine","package_path":"Vehicle"})"},
      {&diagrams, "  Vehicle::Door ", "", R"({"name":"Door","package_path":"Vehicle"})"},
      {&diagrams, "Nothing", "", "none"},
      {&diagrams, "  ", "  ", "none"},
      {&single, "", "", "none"},
      {&single, "  ", "  ", R"({"name":"Only"})"},
      {&single, "Nothing", "", R"({"name":"Only"})"},
      {&numbered, "42", "", R"({"id":42})"},
  };
  for (const Row& row : rows) {
    const auto chosen = select_diagram(*row.diagrams, row.name, row.selection);
    EXPECT_EQ(chosen ? compact(*chosen) : std::string("none"), row.expected) << row.name << "|" << row.selection;
  }
  // An object in place of the list yields no choice, although it holds a member whose name is the
  // one asked for.
  EXPECT_FALSE(select_diagram(parse(R"({"a":{"name":"A"}})"), "A", ""));
}

TEST(ViewPreparation, NodeAliases) {
  // The order of the registrations matters here: an alias belongs to the first node that claims
  // it, so the calls below build on each other.
  NodeAliasIndex index;
  register_node_aliases(index, parse(R"("  Pkg::Sub::Car ")"), "n:1");
  register_node_aliases(index, parse(R"("Car")"), "n:2");
  register_node_aliases(index, parse(R"("")"), "n:3");
  // The first name is trimmed and gives three keys: the full name with "::", the same with dots,
  // and the last segment "Car". The second call finds "Car" taken by n:1 and adds nothing, and the
  // empty name adds nothing either, so the size stays 3.
  EXPECT_EQ(index.size(), 3U);
  EXPECT_EQ(index.at("Pkg::Sub::Car"), "n:1");
  EXPECT_EQ(index.at("Pkg.Sub.Car"), "n:1");
  EXPECT_EQ(index.at("Car"), "n:1");

  // An index with the single key "Engine" shows what the lookup tries by itself: the trimmed text,
  // the last segment of "Vehicle::Engine" and the leading part of "Engine.start". A name without a
  // match comes back as it is, and null becomes the empty string.
  const NodeAliasIndex engine{{"Engine", "n:4"}};
  const ViewCase rows[] = {
      {R"(" Engine ")", "n:4"}, {R"("Vehicle::Engine")", "n:4"}, {R"("Engine.start")", "n:4"},
      {R"("Other")", "Other"},  {"null", ""},
  };
  for (const ViewCase& row : rows) EXPECT_EQ(resolve_node_alias(parse(row.input), engine), row.expected) << row.input;
  EXPECT_EQ(resolve_node_alias(parse("5"), NodeAliasIndex{}), "5");

  // Both nodes carry the label Alpha, so the node that comes first keeps that alias. The second
  // can still be reached by its id, and the qualified name in the attributes is indexed in its
  // dotted form too.
  const std::vector<JsonValue> nodes = {parse(R"({"id":"a","label":"Alpha","attributes":{"qualifiedName":"P::Alpha"}})"),
                                        parse(R"({"id":"b","label":"Alpha"})")};
  const NodeAliasIndex built = build_node_alias_index(nodes);
  EXPECT_EQ(built.at("Alpha"), "a");
  EXPECT_EQ(built.at("P.Alpha"), "a");
  EXPECT_EQ(built.at("b"), "b");
}

TEST(ViewPreparation, NodeFromElement) {
  // An empty element takes its id, label and kind from the three fallbacks. A given id is copied
  // into `qualifiedName`, while a name used as the id is not. An id of the wrong kind goes to the
  // fallback node-0 and not to the name. A qualified name found in the attributes stays there and
  // does not become the id. An empty uri next to a sourcePath leaves both null, and a `parentId`
  // of 0 is kept as a value.
  const ViewCase rows[] = {
      {"{}", R"({"id":"node-0","label":"Node 1","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{}})"},
      {R"({"id":"A","name":"Car"})",
       R"({"id":"A","label":"Car","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{"qualifiedName":"A"}})"},
      {R"({"name":"Car"})", R"({"id":"Car","label":"Car","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{}})"},
      {R"({"id":[1],"name":"Car"})",
       R"({"id":"node-0","label":"Car","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{}})"},
      {R"({"qualifiedName":"","attributes":{"qualifiedName":"P::A"}})",
       R"({"id":"node-0","label":"Node 1","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{"qualifiedName":"P::A"}})"},
      {R"({"parentId":0,"parent":null,"uri":"","sourcePath":"b.sysml"})",
       R"({"id":"node-0","label":"Node 1","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{"parentId":0}})"},
  };
  // The braces hold the fallback id, label and kind, in that order. They are the same for every
  // row, so a difference between two results comes from the element alone.
  for (const ViewCase& row : rows) {
    EXPECT_EQ(compact(prepare_node_from_element(parse(row.input), {"node-0", "Node 1", "state"})), row.expected) << row.input;
  }
}

TEST(ViewPreparation, GeneralView) {
  // Package-like and annotation kinds, and no kind, are left out.
  const ViewCase kinds[] = {{R"({"type":" Package "})", "0"},      {R"({"type":"Library Package"})", "0"},
                            {R"({"type":"part_package"})", "0"},   {R"({"type":"package_definition"})", "0"},
                            {R"({"type":"COMMENT"})", "0"},         {"{}", "0"},
                            {R"({"type":"part def"})", "1"},        {R"({"type":"PackageDefinition"})", "1"}};
  // The boolean is turned into "1" or "0" so that `ViewCase` can be reused. Spaces, underscores
  // and case do not hide a package kind, but "PackageDefinition", written as one word, does count
  // as a node.
  for (const ViewCase& row : kinds) EXPECT_EQ(is_general_view_node(parse(row.input)) ? "1" : "0", std::string(row.expected));
  // Groups P and Q; an edge to a left-out element is dropped but counted.
  const JsonValue view = prepare_view(parse(
      R"({"graph":{"nodes":[{"id":"P::a","type":"part"},{"id":"P::b","type":"part"},{"id":"Q::c","type":"part"},{"id":"::x","type":"part"},{"id":"K","type":"package"}],)"
      R"("edges":[{"source":"P::a","target":"K"},{"source":"P::a","target":"Q::c"}]}})"));
  // The text before "::" names the group, so P::a and P::b share P while Q::c is alone in Q. "::x"
  // has nothing before the separator and joins no group, and K was left out as a package.
  EXPECT_EQ(compact(*view.find("meta")),
            R"({"packageContainerGroups":[{"id":"package:P","name":"P","memberIds":["P::a","P::b"]},{"id":"package:Q","name":"Q","memberIds":["Q::c"]}]})");
  ASSERT_EQ(view.find("edges")->size(), 1U);
  // The edge from P::a to K had index 0 and is gone because K is not in the view. The remaining
  // edge keeps the number of its place in the input, 1, and is not renumbered to 0.
  EXPECT_EQ(json_member_text(view.find("edges")->at(0), "id"), "edge-1");
  // All under one package: no meta at all.
  EXPECT_EQ(prepare_view(parse(R"({"graph":{"nodes":[{"id":"P::a","type":"part"}]}})")).find("meta"), nullptr);
}

TEST(ViewPreparation, ActionFlowSelectionAndSwimLanes) {
  // Score 30 (three nodes, no edges) beats 29 (two nodes, nine flows).
  const JsonValue view = prepare_view(parse(
      R"({"view":"action-flow-view","activityDiagrams":[{"id":"a","nodes":[{},{}],"flows":[1,2,3,4,5,6,7,8,9]},{"id":"b","nodes":[{},{},{}]}]})"));
  // A node weighs ten and an edge or flow one: three nodes give 3 * 10 = 30, two nodes with nine
  // flows give 2 * 10 + 9 = 29. So b wins although a has more entries in total.
  EXPECT_EQ(json_member_text(*view.find("meta"), "selectedDiagramId"), "b");
  // `nodes` is present but is an object, so it counts 0 and `actions` is not used in its place,
  // which would have added 10. `edges` is taken before `flows`, hence 0 * 10 + 2 = 2.
  EXPECT_EQ(view_size_score(parse(R"({"nodes":{},"actions":[1],"edges":[1,2],"flows":[1]})")), 2U);
  // Data that is not an object scores 0 instead of failing.
  EXPECT_EQ(view_size_score(parse("[1]")), 0U);
  // Edges are read from flows even when the score counts edges.
  const JsonValue both = prepare_view(parse(
      R"({"view":"action-flow-view","activityDiagrams":[{"nodes":[{"id":"x"},{"id":"y"}],"edges":[{"from":"y","to":"x"}],"flows":[{"from":"x","to":"y"}]}]})"));
  // The two lists run in opposite directions, so the source tells which one was read: x comes from
  // `flows`, and `edges` would have given y.
  EXPECT_EQ(json_member_text(both.find("edges")->at(0), "source"), "x");
  // Lanes: swim_lane copied to swimLane, a number becomes text, first occurrence order.
  const JsonValue lanes = prepare_view(parse(
      R"({"view":"action-flow-view","activityDiagrams":[{"nodes":[{"id":"p","attributes":{"swim_lane":"L"}},{"id":"q","attributes":{"swimLane":2}},{"id":"r","attributes":{"swimLane":"L"}}]}]})"));
  // The old spelling stays beside the new one, and `qualifiedName` is filled from the id. The new
  // members follow the given one, which matters because the text is compared as a whole.
  EXPECT_EQ(compact(*lanes.find("nodes")->at(0).find("attributes")), R"({"swim_lane":"L","qualifiedName":"p","swimLane":"L"})");
  // Node p brings L, q brings the number 2 as text, and r repeats L, which is not listed again.
  EXPECT_EQ(compact(*lanes.find("meta")->find("swimLanes")), R"(["L","2"])");
  // No diagrams: falls back everywhere.
  EXPECT_EQ(prepared(R"({"view":"action-flow-view"})"),
            R"({"title":"Action Flow View","view":"action-flow-view","nodes":[],"edges":[],"meta":{"selectedDiagramId":"","nodeCount":0,"edgeCount":0,"layoutDirection":"vertical","activityDiagram":null,"parentContext":"","swimLanes":[]}})");
}

TEST(ViewPreparation, GridTableAndMatrix) {
  // Two edges A to B give one cell x, y; the reverse cell is empty; an empty id is no matrix row.
  const JsonValue matrix = prepare_view(parse(
      R"({"view":"grid-view","projectionHints":{"gridSubtype":"relationship_matrix"},"graph":{"nodes":[{"id":"B"},{"id":"A"},{"name":"n"}],)"
      R"("edges":[{"source":"A","target":"B","name":"x"},{"source":"A","target":"B","label":"y"},{"source":"A","target":"B"}]}})"));
  // A reference into `matrix`, which has to stay alive as long as `meta` is used.
  const JsonValue& meta = *matrix.find("meta");
  // Rows sort by qualified name: A, B, then the id-less row (read by its name n).
  EXPECT_EQ(compact(*meta.find("matrixRowIds")), R"(["A","B"])");
  // Two row ids and two column ids give 2 * 2 = 4 cells, listed row by row, with the empty ones
  // included. The third edge has neither a name nor a label, so it adds no text to the cell A to
  // B.
  EXPECT_EQ(compact(*meta.find("matrixCells")),
            R"([{"source":"A","target":"A","present":false,"labels":[]},{"source":"A","target":"B","present":true,"labels":["x","y"]},)"
            R"({"source":"B","target":"A","present":false,"labels":[]},{"source":"B","target":"B","present":false,"labels":[]}])");
  EXPECT_EQ(json_member_text(matrix.find("nodes")->at(1), "id"), "B");
  // The row without an id still appears in the table and gets an id made from its position, 2. It
  // stays out of the matrix, whose ids above are A and B alone.
  EXPECT_EQ(json_member_text(matrix.find("nodes")->at(2), "id"), "grid-row-2");
  // Ids holding "::" do not run into each other: (A::B, C) and (A, B::C) are different cells.
  const JsonValue scoped = prepare_view(parse(
      R"({"view":"grid-view","projectionHints":{"gridSubtype":"relationship_matrix"},"graph":{"nodes":[{"id":"A"},{"id":"A::B"},{"id":"B::C"},{"id":"C"}],)"
      R"("edges":[{"source":"A::B","target":"C","name":"k"}]}})"));
  // Joined with a plain "::", the pairs (A::B, C) and (A, B::C) would both read A::B::C, and the
  // one edge would mark two cells. Counting the cells that are present shows that such a key is
  // not in use.
  std::size_t present = 0;
  for (const JsonValue& cell : json_elements(scoped.find("meta")->find("matrixCells"))) present += cell.find("present")->as_bool() ? 1 : 0;
  EXPECT_EQ(present, 1U);
  // Table form: a hyphenated subtype, no columns -> no columns key and provisional false.
  EXPECT_EQ(prepared(R"({"view":"grid-view","projectionHints":{"gridSubtype":"relationship-matrix"}})"),
            R"({"title":"Grid View","view":"grid-view","nodes":[],"edges":[],"meta":{"cells":[],"relationshipMatrix":false,"matrixRowIds":[],"matrixColIds":[],"matrixCells":[],"provisional":false}})");
  // Columns go through two steps, first the definition and then its normalization. A known
  // rendering type without a label gets the label Column. Without a rendering type the column is
  // marked unsupported, but it keeps the label it was given.
  const ViewCase columns[] = {
      {R"({"renderingType":"asTextualNotation"})", R"({"key":"name","label":"Column","renderingType":"asTextualNotation","notationStatus":"normative"})"},
      {R"({"label":"T"})", R"({"key":"unsupportedRendering","label":"T","renderingType":"","notationStatus":"unsupported"})"},
  };
  for (const ViewCase& row : columns) {
    EXPECT_EQ(compact(normalize_grid_column(prepare_grid_column_definition(parse(row.input)))), row.expected);
  }
  // One column view, even an empty one, is enough to make the grid provisional. The request above
  // without any columns gave false.
  EXPECT_EQ(compact(*prepare_view(parse(R"({"view":"grid-view","projectionHints":{"columnViews":[{}]}})")).find("meta")->find("provisional")), "true");
  // Normalization called directly, without the preparing step, writes null for a missing label or
  // rendering type. The text "true" does not count as the boolean for `supported`.
  EXPECT_EQ(compact(normalize_grid_column(parse(R"({"supported":"true"})"))),
            R"({"key":"unsupportedRendering","label":null,"renderingType":null,"notationStatus":"unsupported"})");
}

TEST(ViewPreparation, StateTransitionForms) {
  // Regions without ids: region-0 / region 1 and region-1 / region 2.
  const JsonValue machine = prepare_view(parse(
      R"({"view":"state-transition-view","stateDiagrams":[{"states":[{"id":"P","type":"composite"}],"regions":[{"parentId":"P"},{"parent_id":"P"}]}]})"));
  // Both spellings, `parentId` and `parent_id`, attach a region to P. Made-up ids count from 0 and
  // made-up names from 1, so the first region is region-0 with the name "region 1".
  EXPECT_EQ(compact(*machine.find("nodes")->at(0).find("attributes")),
            R"({"qualifiedName":"P","regions":[{"id":"region-0","name":"region 1"},{"id":"region-1","name":"region 2"}]})");
  EXPECT_EQ(json_member_text(*machine.find("meta"), "layoutDirection"), "auto");
  // No regions: members by regionId; the members stay unchanged.
  const JsonValue members = prepare_view(parse(
      R"({"view":"state-transition-view","stateMachines":[{"states":[{"id":"C","type":"Composite"},{"id":"S1","name":"One","regionId":"C"}]}]})"));
  // The value of `regionId` is matched against the id of the composite, so S1 becomes a region
  // entry of C. S1 also stays a node of its own, as the next check shows.
  EXPECT_EQ(compact(*members.find("nodes")->at(0).find("attributes")), R"({"qualifiedName":"C","regions":[{"name":"One","id":"S1"}]})");
  EXPECT_EQ(compact(*members.find("nodes")->at(1).find("attributes")), R"({"qualifiedName":"S1","regionId":"C"})");
  // State kinds in their fixed order; a number guard; self loops.
  const ViewCase kinds[] = {{R"({"type":"InitialState"})", "initial"}, {R"({"type":"FinalState"})", "final"},
                            {R"({"type":"terminate final"})", "terminate"}, {R"({"kind":null,"type":"final"})", "final"},
                            {R"({"element":{"type":"initial","kind":"final"}})", "initial"}, {R"({"type":"COMPOSITE"})", "composite"},
                            {R"({"element":{"type":"StateUsage"}})", "state"}};
  // The order of the tests decides mixed names: "terminate final" is a terminate state, although
  // it contains final as well. A null kind gives way to the type, and inside an element the type
  // comes before the kind. The 3 is the index of the state and does not affect its kind.
  for (const ViewCase& row : kinds) EXPECT_EQ(json_member_text(prepare_state_node(parse(row.input), 3), "kind"), row.expected) << row.input;
  // Without any data the index appears in the id, state-3, while the label and the kind are fixed
  // words.
  EXPECT_EQ(compact(prepare_state_node(parse("{}"), 3)),
            R"({"id":"state-3","label":"State","kind":"state","sourcePath":null,"uri":null,"range":null,"attributes":{}})");
  // The alias index maps a and b to themselves, so the rows below show how the endpoints are
  // picked and not how names are translated.
  const NodeAliasIndex aliases{{"a", "a"}, {"b", "b"}};
  const TextSet ids{"a", "b"};
  // A number guard becomes "[5]" in the label but stays a number in the attributes, and a guard
  // that already has brackets gets a second pair. An explicit false for `selfLoop` holds even when
  // both ends are a, and the text "true" is not taken for true. An empty source does not fall back
  // to `sourceName`, so there is no edge. A trigger alone leaves the label empty.
  const ViewCase transitions[] = {
      {R"({"from":"a","to":"b","guard":5})", R"({"id":"transition-0","source":"a","target":"b","label":"[5]","attributes":{"selfLoop":false,"relationType":"transition","trigger":null,"guard":5,"effect":null,"accept":null,"send":null}})"},
      {R"({"source":"a","target":"a","selfLoop":false,"guard":"[x]"})", R"({"id":"transition-0","source":"a","target":"a","label":"[[x]]","attributes":{"selfLoop":false,"relationType":"transition","trigger":null,"guard":"[x]","effect":null,"accept":null,"send":null}})"},
      {R"({"source":"","sourceName":"a","target":"b"})", "none"},
      {R"({"source":"a","target":"b","selfLoop":"true","trigger":"go"})", R"({"id":"transition-0","source":"a","target":"b","label":"","attributes":{"selfLoop":false,"relationType":"transition","trigger":"go","guard":null,"effect":null,"accept":null,"send":null}})"},
  };
  for (const ViewCase& row : transitions) {
    // The result may be empty, so it is tested before it is read. The index 0 supplies the id
    // transition-0.
    const auto edge = prepare_transition_edge(aliases, ids, 0, parse(row.input));
    EXPECT_EQ(edge ? compact(*edge) : std::string("none"), row.expected) << row.input;
  }
  // Graph form: the synthetic initial only for the boolean true and without an initial node.
  const char* graph = R"("graph":{"nodes":[{"id":"s1","type":"state"},{"id":"s2","type":"State"},{"id":"a","type":"action"}],"edges":[{"source":"s1","target":"a"},{"source":"s1","target":"s2"}]})";
  // The same graph text is spliced into this request and into the one further down. They differ
  // only in whether the flag is the boolean true or the text "true".
  const JsonValue synthetic = prepare_view(parse(std::string(R"({"view":"state-transition-view","synthesizeInitialState":true,)") + graph + "}"));
  EXPECT_EQ(json_member_text(synthetic.find("nodes")->at(0), "id"), "__synthetic_initial__");
  // The added edge comes first and leads to s1, the first state in the graph.
  EXPECT_EQ(compact(synthetic.find("edges")->at(0)),
            R"({"id":"transition-synthetic-initial","source":"__synthetic_initial__","target":"s1","label":"initial"})");
  // The edge from s1 to a is dropped because a is an action and not a state. The edge to s2 keeps
  // its input index 1, and the synthetic edge does not shift that number.
  EXPECT_EQ(json_member_text(synthetic.find("edges")->at(1), "id"), "transition-1");
  const JsonValue text_true = prepare_view(parse(std::string(R"({"view":"state-transition-view","synthesizeInitialState":"true",)") + graph + "}"));
  EXPECT_EQ(compact(*text_true.find("meta")), R"({"syntheticInitial":false})");
  const JsonValue labelled = prepare_view(parse(
      R"({"view":"state-transition-view","synthesizeInitialState":true,"graph":{"nodes":[{"id":"s","name":"INITIAL","type":"state"}]}})"));
  // The name INITIAL marks the node as an initial state although its type is plain state, so no
  // second one is added.
  EXPECT_EQ(labelled.find("nodes")->size(), 1U);
  // With no state to point at, no initial state is made even though the flag is true, and the meta
  // reports false.
  EXPECT_EQ(prepared(R"({"view":"state-transition-view","synthesizeInitialState":true})"),
            R"({"title":"State Transition View","view":"state-transition-view","nodes":[],"edges":[],"meta":{"syntheticInitial":false}})");
}

// Each view-data fixture prepares to its golden view; set
// VELMAR_UPDATE_GOLDEN=1 to write the goldens, then review them.
TEST(ViewPreparation, GoldenViewDataFixtures) {
  // The path starts from a source directory set at compile time, so the test does not depend on
  // the directory it is run from.
  const std::filesystem::path dir = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data";
  // Only the presence of the variable is tested, so setting it to 0 turns updating on as well.
  const bool update = std::getenv("VELMAR_UPDATE_GOLDEN") != nullptr;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::filesystem::path path = entry.path();
    // The goldens lie beside their inputs. For "a.prepared.json" the stem is "a.prepared", whose
    // own extension is ".prepared", so it is skipped here and not prepared as if it were an input.
    if (path.extension() != ".json" || path.stem().extension() == ".prepared") continue;
    ++count;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const JsonValue data = parse(text);
    // View data must not be taken for a product payload. If it were, the golden would describe the
    // wrong path, so the test stops at once.
    ASSERT_EQ(prepare_view_from_product(read_product_payload(data)).status, PreparationStatus::NotApplicable) << path;
    const std::string out = compact(prepare_view(data)) + "\n";
    std::filesystem::path golden = path;
    // Replaces just the last extension: "a.json" becomes "a.prepared.json", which the filter above
    // recognizes.
    golden.replace_extension(".prepared.json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the read that follows sees the new text. Without the update switch, a missing golden
    // reads as empty text and fails the comparison.
    if (update) std::ofstream(golden, std::ios::binary) << out;
    std::ifstream expected_in(golden, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(expected_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(out, expected) << path;
    // A prepared view handed back as such comes back byte-identical.
    const std::string wrapped = "{\"preparedView\":" + out + "}";
    // The newline at the end of `out` lands inside the wrapper, where JSON allows white space. The
    // compact form drops it, so it is added again before comparing.
    EXPECT_EQ(compact(prepare_view(parse(wrapped))) + "\n", out) << path;
  }
  // An empty directory would pass the loop without checking anything. This lower bound catches
  // that and still lets fixtures be added.
  EXPECT_GE(count, 10U);
}

std::string read_text_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives
  // an empty string and no error of its own.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The prepared view of every golden product, handed back as a prepared view,
// comes back byte-identical.
TEST(ViewPreparation, PreparedProductViewsPassThrough) {
  const std::filesystem::path dir = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/golden";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.path().string().ends_with(".compact.json")) continue;
    const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(parse(read_text_file(entry.path()))));
    // The view is meaningful only for this status, so the test ends here before the view is read.
    ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << entry.path();
    const std::string view = compact(prepared_view_json(outcome.view));
    EXPECT_EQ(compact(prepare_view(parse("{\"preparedView\":" + view + "}"))), view) << entry.path();
    ++count;
  }
  // The count is exact, so adding or removing a golden product means changing this number too.
  EXPECT_EQ(count, 8U);
}

// A copy of an object without the keys `dropped`.
JsonValue without_keys(const JsonValue& object, std::initializer_list<std::string_view> dropped) {
  JsonValue out = JsonValue::object();
  for (std::size_t i = 0; i < object.size(); ++i) {
    const std::string_view key = object.key_at(i);
    // Only the top level is filtered, and nested objects are copied whole. The remaining members
    // are appended in their old order, which the later comparison as text depends on.
    if (std::find(dropped.begin(), dropped.end(), key) == dropped.end()) out.append_member(key, object.at(i));
  }
  return out;
}

// The canonical scene of the interconnection product, sent as view data,
// prepares to the product's view less the typed projection and the
// connector annotations the product path adds.
TEST(ViewPreparation, CanonicalSceneAsViewData) {
  const JsonValue product = parse(read_text_file(std::filesystem::path(VELMAR_SOURCE_DIR) /
                                                 "tests/diagram/golden/interconnection-view.compact.json"));
  // The product path gives the reference. The same product is then read into records, and the view
  // data is built from those, so both views describe one scene.
  const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(product));
  ASSERT_EQ(outcome.status, PreparationStatus::Prepared);
  const auto records = read_diagram_product(product);
  ASSERT_TRUE(records) << records.error().to_string();
  JsonValue data = JsonValue::object();
  data.append_member("view", JsonValue::string("interconnection-view"));
  data.append_member("selectedViewName", JsonValue::string(records->selected_view.name));
  data.append_member("interconnectionScene", interconnection_scene_json(collect_interconnection_scene(*records), *records));
  const JsonValue from_data = prepare_view(data);

  const JsonValue prepared = prepared_view_json(outcome.view);
  // Starts from a copy of the product's view and takes out just the known additions, so any other
  // difference between the two paths still fails the test.
  JsonValue expected = prepared;
  expected.set("meta", without_keys(*prepared.find("meta"), {"typedProjection", "portFamilies"}));
  JsonValue edges = JsonValue::array();
  for (const JsonValue& edge : json_elements(prepared.find("edges"))) {
    // Each edge is copied before its attributes are replaced, since `prepared` is const and is
    // still being walked.
    JsonValue plain = edge;
    plain.set("attributes",
              without_keys(*edge.find("attributes"), {"typedProjection", "connectorOwner", "portFamily", "portFamilyLabel"}));
    edges.push_back(std::move(plain));
  }
  expected.set("edges", std::move(edges));
  // Two views without nodes could be equal and prove nothing, so at least one node is required.
  ASSERT_GT(from_data.find("nodes")->size(), 0U);
  EXPECT_EQ(compact(from_data), compact(expected));
}

// Mutated view data (values swapped for other kinds, keys dropped, lists
// cut) never throws and always gives the five-key shape or a pass-through.
TEST(ViewPreparation, MutatedViewDataNeverFails) {
  const std::filesystem::path dir = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data";
  // Covers each basic JSON kind, with empty text, list and object and with several forms of
  // number, so that a swap usually changes the kind a reader expects.
  const JsonValue replacements[] = {JsonValue::null(), JsonValue::boolean(true), JsonValue::unsigned_number(7),
                                    JsonValue::signed_number(-1), JsonValue::double_number(1.5), JsonValue::string(""),
                                    JsonValue::array(), JsonValue::object()};
  // A fixed start value makes the sequence repeatable. It must not be zero, because the shifts and
  // xors below would then yield zero for ever. Which edits a fixture receives also depends on the
  // order in which the directory is listed.
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  const auto next = [&] {
    seed ^= seed << 13U;
    seed ^= seed >> 7U;
    seed ^= seed << 17U;
    return seed;
  };
  // Replaces one value somewhere in the tree, walked with an explicit stack.
  const auto mutate = [&](JsonValue& root) {
    // Lists every value of the tree with the root at index 0. The list grows while it is walked,
    // so the loop uses an index, which stays valid when the vector reallocates. The pointers refer
    // to the tree itself, which does not change until the end.
    std::vector<JsonValue*> values{&root};
    for (std::size_t i = 0; i < values.size(); ++i) {
      JsonValue& value = *values[i];
      if (value.kind() == JsonValue::Kind::Array || value.kind() == JsonValue::Kind::Object) {
        for (std::size_t k = 0; k < value.size(); ++k) values.push_back(&value.at(k));
      }
    }
    // Skips index 0 so that the root is not replaced: with 5 values the pick is from 1 to 4. The
    // root needs at least one child, or this would divide by zero. Edits replace members and do
    // not remove them, so a root that starts with children keeps them through repeated edits.
    JsonValue& target = *values[1 + next() % (values.size() - 1)];
    // This may destroy values that other pointers in the list refer to, so it comes last and the
    // list is rebuilt for the next edit.
    target = replacements[next() % std::size(replacements)];
  };
  std::size_t runs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().string().ends_with(".prepared.json")) continue;
    const JsonValue original = parse(read_text_file(entry.path()));
    for (int round = 0; round < 150; ++round) {
      // Each round starts from the unchanged fixture, so damage does not build up beyond the one
      // to four edits made below.
      JsonValue data = original;
      for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) mutate(data);
      JsonValue view;
      ASSERT_NO_THROW(view = prepare_view(data)) << entry.path() << " round " << round;
      EXPECT_TRUE(view.find("title") != nullptr && view.find("nodes") != nullptr && view.find("edges") != nullptr);
      ++runs;
    }
  }
  // Ten fixtures with 150 rounds each give the 1500 expected here.
  EXPECT_GE(runs, 1500U);
}

TEST(ViewPreparation, BrowserCycleAndDeepChainStayBounded) {
  // A named root on a parent cycle: each row once per path.
  const JsonValue cycle = prepare_view(parse(
      R"({"view":"browser-view","projectionHints":{"browserLayout":"hierarchy","treeRoots":["A"]},"graph":{"nodes":[{"id":"A","parentId":"B"},{"id":"B","parentId":"A"},{"id":"S","parentId":"S"}]}})"));
  // From the root A the walk reaches B and stops where A would come again, which leaves two rows.
  // S is its own parent and cannot be reached from A, so it is not listed.
  EXPECT_EQ(cycle.find("nodes")->size(), 2U);
  // A 100,000-row parent chain on a 2 MiB thread.
  std::string text = R"({"view":"browser-view","projectionHints":{"browserLayout":"hierarchy"},"graph":{"nodes":[)";
  constexpr std::size_t kRows = 100000;
  // Row r0 has no parent and each later row names the one before it, so the tree is as deep as it
  // has rows, while the JSON text itself stays shallow.
  for (std::size_t i = 0; i < kRows; ++i) {
    if (i != 0) text += ',';
    text += "{\"id\":\"r" + std::to_string(i) + "\"" + (i == 0 ? std::string() : ",\"parentId\":\"r" + std::to_string(i - 1) + "\"") + "}";
  }
  text += "]}}";
  // Parsed on the normal thread, so that the small stack below is used for preparing the view and
  // not for reading the text.
  const JsonValue data = parse(text);
  std::size_t rows = 0;
  // 2 << 20 is 2097152 bytes. A walk that recursed once per row would run out of this stack long
  // before 100000 levels. The temporary view is also destroyed on that thread.
  velmar::testing::run_on_thread_with_stack(2U << 20U, [&] { rows = prepare_view(data).find("nodes")->size(); });
  EXPECT_EQ(rows, kRows);
}

// Every view-data fixture prepares to the same bytes 20 times over from 8
// threads at once.
TEST(ViewPreparation, DeterministicAcrossThreads) {
  const std::filesystem::path dir = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data";
  std::vector<JsonValue> inputs;
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().string().ends_with(".prepared.json")) continue;
    inputs.push_back(parse(read_text_file(entry.path())));
    // The expected bytes are made on one thread before the others start, so each parallel result
    // is compared with a sequential one.
    expected.push_back(compact(prepare_view(inputs.back())));
  }
  ASSERT_GE(inputs.size(), 10U);
  // One counter per thread. Each thread writes only its own element, so no lock is needed, and the
  // checks are made afterwards on the main thread.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Everything else
    // is shared by reference and outlives the threads, since they are joined below.
    threads.emplace_back([&, t] {
      for (int run = 0; run < 20; ++run) {
        for (std::size_t i = 0; i < inputs.size(); ++i) mismatches[t] += compact(prepare_view(inputs[i])) != expected[i] ? 1 : 0;
      }
    });
  }
  // All threads must have finished before the counters are read.
  for (std::thread& thread : threads) thread.join();
  for (const int count : mismatches) EXPECT_EQ(count, 0);
}

TEST(ReadBackUtilities, Tables) {
  // UTF-16 back to text: an unpaired high surrogate gives U+FFFD and the next unit stands alone.
  std::string text;
  // 0xD83D before 0x0041 has no partner, and 0xDC00 is a low surrogate without a high one, so each
  // gives U+FFFD. The last two units form a pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const char16_t units[] = {0xD83D, 0x0041, 0xDC00, 0xD83D, 0xDE00};
  common::push_utf16_lossy(text, units);
  // The literals are split because a hex escape takes in every hex digit that follows, and "\xBDA"
  // would swallow the A.
  EXPECT_EQ(text, "\xEF\xBF\xBD" "A" "\xEF\xBF\xBD" "\xF0\x9F\x98\x80");
  // Bend points: numbers only; a non-object entry is (0, 0).
  std::vector<Point> points;
  read_bend_points(parse(R"([{"x":"10","y":2},7,{"x":-1.5,"y":3}])"), points);
  // The text "10" is not converted and reads as 0, and the entry 7 still takes its place in the
  // list. The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(points, (std::vector<Point>{{0, 2}, {0, 0}, {-1.5, 3}}));
  // Lifeline keys: a null id does not fall back to the name.
  std::vector<SequenceLifeline> lifelines;
  for (const char* text : {R"({"id":null,"name":"n"})", R"({"name":"B"})", "3", R"({"id":7})"}) {
    lifelines.push_back(read_sequence_lifeline(parse(text)));
  }
  // Positions start at 40 and step by 100, so the four lifelines lie at 40, 140, 240 and 340. One
  // without a usable key gets an empty key and still takes its place.
  const auto keys = lifeline_key_positions(lifelines, 0, 40.0, 100.0);
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(keys.size(), 4U);
  EXPECT_EQ(keys[0], (std::pair<std::string, double>{"", 40.0}));
  EXPECT_EQ(keys[1], (std::pair<std::string, double>{"B", 140.0}));
  EXPECT_EQ(keys[2], (std::pair<std::string, double>{"", 240.0}));
  EXPECT_EQ(keys[3], (std::pair<std::string, double>{"7", 340.0}));
}

TEST(ReadBackUtilities, UnexcludedLaidOutRectsKeepNodeOrder) {
  // "b" is excluded although it has an entry, "c" has none, "d" a non-object
  // entry, the id 7 is read as its display text; lenient numbers read as 0.
  const JsonValue layout = parse(R"({"positions":{
      "a":{"x":1,"y":2,"width":3,"height":4}, "b":{"x":9}, "d":[1,2], "7":{"x":-1.5,"y":"2"},
      "":{"x":5}, "e":{"x":8,"y":8,"width":2,"height":2}}})");
  const JsonValue prepared = parse(R"([{"id":"e"},{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":7},{"name":"x"}])");
  // These pointers refer to the elements inside `prepared`, which must stay alive and unchanged
  // while they are used.
  std::vector<const JsonValue*> nodes;
  for (const JsonValue& node : json_elements(prepared)) nodes.push_back(&node);
  struct Row {
    std::unordered_set<std::string> excluded;
    std::vector<LaidOutRect> expected;
  };
  // The order follows the nodes and not the layout, so e comes before a. The node without an id is
  // looked up under the empty string and finds the entry with x 5. Excluding the empty string
  // leaves that node out, as the last row shows.
  const Row rows[] = {
      {{"b"}, {{8, 8, 2, 2}, {1, 2, 3, 4}, {-1.5, 0, 0, 0}, {5, 0, 0, 0}}},
      {{}, {{8, 8, 2, 2}, {1, 2, 3, 4}, {9, 0, 0, 0}, {-1.5, 0, 0, 0}, {5, 0, 0, 0}}},
      {{"e", "a", "7", ""}, {{9, 0, 0, 0}}},
  };
  for (const Row& row : rows) {
    UnexcludedLaidOutRects rects(nodes, row.excluded, layout);
    std::vector<LaidOutRect> got;
    while (auto rect = rects.next_unexcluded_laid_out_rect()) got.push_back(*rect);
    // The sizes of the excluded sets are 1, 0 and 4, so this number is enough to tell which row
    // failed.
    EXPECT_EQ(got, row.expected) << row.excluded.size();
    // Once the rects are used up, a further call still gives nothing and does not start again.
    EXPECT_FALSE(rects.next_unexcluded_laid_out_rect());
  }
  // Without a "positions" object nothing is yielded.
  const std::unordered_set<std::string> none;
  // The second text has a list under "positions", which is treated like a missing member, although
  // its entry looks like a rect.
  for (const char* result : {"{}", R"({"positions":[{"x":1}]})"}) {
    const JsonValue without = parse(result);
    UnexcludedLaidOutRects rects(nodes, none, without);
    EXPECT_FALSE(rects.next_unexcluded_laid_out_rect()) << result;
  }
  EXPECT_EQ(laid_out_rect_for_id(layout, "a"), (LaidOutRect{1, 2, 3, 4}));
  // An entry that is not an object gives no rect at all, while an object with missing numbers
  // gives a rect with zeros in their place.
  EXPECT_FALSE(laid_out_rect_for_id(layout, "d"));
}

}  // namespace
}  // namespace velmar::diagram
