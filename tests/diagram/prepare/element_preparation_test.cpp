// The element preparation steps over small JSON inputs: general-view and
// state nodes, interconnection part records, state subaction labels,
// nesting depth, member indices, point offsets, action-flow nodes and grid
// records. Each table row is one input and the compact JSON it must give.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../view/view_test_support.hpp"
#include "velmar/diagram/prepare/element_preparation.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

struct Row {
  const char* input;
  const char* expected;
};

TEST(ElementPreparation, GeneralViewNodes) {
  const Row rows[] = {
      {R"({"id":"a"})",
       R"({"id":"a","label":"a","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
      // The empty name is present: no fallback to the qualified name or id.
      {R"({"id":"a","name":"","qualifiedName":"Q"})",
       R"({"id":"a","label":"","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"Q","isPackage":false,"notationRole":"usage"}})"},
      {R"({"name":null,"qualifiedName":"P::q"})",
       R"({"id":"","label":"P::q","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"P::q","isPackage":false,"notationRole":"usage"}})"},
      {R"({"name":5,"type":"package"})",
       R"({"id":"","label":"5","kind":"package","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":true,"notationRole":"namespace"}})"},
      {R"({"type":"  LIBRARY Package "})",
       R"({"id":"","label":"Unnamed","kind":"  LIBRARY Package ","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":true,"notationRole":"usage"}})"},
      {R"({"type":"part def","range":[1,2]})",
       R"({"id":"","label":"Unnamed","kind":"part def","sourcePath":null,"uri":null,"range":[1,2],)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"definition"}})"},
      // A kind given only as element_kind: the kind, but the role of an empty kind.
      {R"({"element_kind":"part def"})",
       R"({"id":"","label":"Unnamed","kind":"part def","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
      {R"({"attributes":{"elementKind":"ref"},"type":null})",
       R"({"id":"","label":"Unnamed","kind":"ref","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"elementKind":"ref","qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
      // The element's qualified name replaces the attribute's in its place.
      {R"({"qualifiedName":"E","attributes":{"qualifiedName":"A","second":1}})",
       R"({"id":"","label":"E","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"E","second":1,"isPackage":false,"notationRole":"usage"}})"},
      {R"({"attributes":{"qualifiedName":"A"}})",
       R"({"id":"","label":"Unnamed","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"A","isPackage":false,"notationRole":"usage"}})"},
      {R"({"attributes":[1,2],"type":"x-ref"})",
       R"({"id":"","label":"Unnamed","kind":"x-ref","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"reference-usage"}})"},
      {R"({"sourcePath":"","source_path":"b.sysml"})",
       R"({"id":"","label":"Unnamed","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
      {R"({"uri":"","sourcePath":"a.sysml"})",
       R"({"id":"","label":"Unnamed","kind":"Element","sourcePath":"a.sysml","uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
      {R"({"source_path":"b.sysml"})",
       R"({"id":"","label":"Unnamed","kind":"Element","sourcePath":"b.sysml","uri":"b.sysml","range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
      {R"("not an object")",
       R"({"id":"","label":"Unnamed","kind":"Element","sourcePath":null,"uri":null,"range":null,)"
       R"("attributes":{"qualifiedName":"","isPackage":false,"notationRole":"usage"}})"},
  };
  for (const Row& row : rows) EXPECT_EQ(compact(prepare_element_node(parse(row.input))), row.expected) << row.input;
}

TEST(ElementPreparation, StateNodesAndNotationRoles) {
  const Row rows[] = {
      {R"({"id":"s1"})", R"({"id":"s1","label":"s1","kind":"state","sourcePath":null,"range":null,"attributes":null})"},
      {R"({})", R"({"id":"","label":"State","kind":"state","sourcePath":null,"range":null,"attributes":null})"},
      {R"({"id":1,"name":"Run","element_type":"StateUsage","source_path":"x","sourcePath":"p","attributes":[1]})",
       R"({"id":"1","label":"Run","kind":"StateUsage","sourcePath":"p","range":null,"attributes":[1]})"},
  };
  for (const Row& row : rows) EXPECT_EQ(compact(prepare_state_node(parse(row.input))), row.expected) << row.input;

  const std::pair<const char*, const char*> roles[] = {
      {"ref", "reference-usage"}, {" Port-REF ", "reference-usage"}, {"item ref", "reference-usage"},
      {"part def", "definition"}, {"part_def", "definition"},         {"ActionDefinition", "definition"},
      {"Package", "namespace"},   {"library package", "usage"},       {"", "usage"},
      {"reference", "usage"},
  };
  for (const auto& [kind, role] : roles) EXPECT_EQ(classify_notation_role(kind), role) << kind;
  EXPECT_FALSE(is_package_element_kind(""));
  EXPECT_FALSE(is_package_element_kind("  "));
  EXPECT_TRUE(is_package_element_kind("x_package"));
  EXPECT_TRUE(is_package_element_kind("Package_Def"));
}

TEST(ElementPreparation, SourceLocationsOfProducts) {
  const JsonValue documents = parse(R"([{"uri":"file:///a.sysml"},{"uri":3}])");
  const JsonValue sources = parse(R"([{"document":0,"range":[1,2,3,4]},{"document":1,"range":[1,2,3]},{"document":9}])");
  const Row rows[] = {
      {"0", R"({"uri":"file:///a.sysml","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}})"},
      {"1", R"({"uri":null,"range":{}})"},
      {"2", R"({"uri":null,"range":{}})"},
      {"3", R"({"uri":null,"range":{}})"},
      {"0.0", R"({"uri":null,"range":{}})"},
      {"null", R"({"uri":null,"range":{}})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(compact(resolve_source_location(documents, sources, parse(row.input))), row.expected) << row.input;
  }
}

// Nodes of an interconnection view: 0 container part C, 1 port outer (in
// C), 2 port inner (in outer), 3 part sensor (in inner), 4 a port cycle
// with 5, 6 a part in the cycle, 7 an unnamed part owned by a node in
// neither set, 8 an item in C.
struct PartViewFixture {
  JsonValue nodes = parse(R"([
      {"name":"C","notationRole":"usage"},
      {"name":"outer","owner":0},
      {"name":"inner","owner":1},
      {"name":"sensor","owner":2,"notationRole":"usage","reference":0,"source":0,
       "typing":{"types":[{"label":"Sensor"},{"label":7},{"label":"Part"}]}},
      {"name":"p4","owner":5},
      {"name":"p5","owner":4},
      {"name":"inCycle","owner":4,"notationRole":"definition","reference":1},
      {"owner":8,"notationRole":"reference-usage","reference":9,"typing":{"types":[{"name":"x"}]},"source":1},
      {"name":"cargo","owner":0,"metaclass":"ItemUsage","direction":"out","notationRole":"usage"},
      {"name":"load","owner":0,"metaclass":"itemusage","notationRole":"usage"},
      {"name":"fuel","owner":0,"metaclass":"ItemUsage","direction":"in","notationRole":"definition"}])");
  JsonValue edges = parse(R"([{"kind":"noncomposite-membership","target":3},{"kind":"noncomposite-membership","target":8},
                             {"kind":"noncomposite-membership","target":10},{"kind":"other","target":9}])");
  JsonValue references = parse(R"([{"qualifiedName":"C::sensor"},{"qualifiedName":""}])");
  JsonValue documents = parse(R"([{"uri":"file:///v.sysml"}])");
  JsonValue sources = parse(R"([{"document":0,"range":[1,2,3,4]},{"document":0,"range":[1,2,3,"x"]}])");
  NodeIndexSet containers{0, 8};
  NodeIndexSet ports{1, 2, 4, 5};
  NodeIndexSet targets = collect_noncomposite_targets(edges);
};

TEST(ElementPreparation, InterconnectionPartRecords) {
  const PartViewFixture f;
  const auto resolve = [&](const JsonValue& source) { return resolve_source_location(f.documents, f.sources, source); };
  const PartRecordContext context{f.nodes, f.containers, f.ports, f.targets, resolve, f.references};
  const Row rows[] = {
      {"3", R"({"id":"n:3","semanticId":"C::sensor","qualifiedName":"C::sensor","name":"outer.inner.sensor","kind":"part",)"
            R"("displayKind":"ref part","notationRole":"reference-usage","typeName":"Sensor & Part","parentId":"n:0",)"
            R"("uri":"file:///v.sysml","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}})"},
      {"6", R"({"id":"n:6","semanticId":"inCycle","qualifiedName":"inCycle","name":"inCycle","kind":"def",)"
            R"("displayKind":"part def","notationRole":"definition","typeName":null,"parentId":null,"uri":null,"range":null})"},
      {"7", R"({"id":"n:7","semanticId":"n:7","qualifiedName":"n:7","name":"n:7","kind":"ref",)"
            R"("displayKind":"ref part","notationRole":"reference-usage","typeName":null,"parentId":"n:8",)"
            R"("uri":"file:///v.sysml","range":null})"},
      {"8", R"({"id":"n:8","semanticId":"cargo","qualifiedName":"cargo","name":"cargo","kind":"part",)"
            R"("displayKind":"out item","notationRole":"usage","typeName":null,"parentId":"n:0","uri":null,"range":null})"},
      {"9", R"({"id":"n:9","semanticId":"load","qualifiedName":"load","name":"load","kind":"part",)"
            R"("displayKind":"part","notationRole":"usage","typeName":null,"parentId":"n:0","uri":null,"range":null})"},
      {"10", R"({"id":"n:10","semanticId":"fuel","qualifiedName":"fuel","name":"fuel","kind":"def",)"
             R"("displayKind":"in item def","notationRole":"definition","typeName":null,"parentId":"n:0","uri":null,"range":null})"},
      {"0", R"({"id":"n:0","semanticId":"C","qualifiedName":"C","name":"C","kind":"part",)"
            R"("displayKind":"part","notationRole":"usage","typeName":null,"parentId":null,"uri":null,"range":null})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(compact(build_interconnection_part_record(context, std::stoul(row.input))), row.expected) << row.input;
  }
  // A port chain that ends at a node in neither set names no ports.
  const JsonValue loose = parse(R"([{"name":"x"},{"name":"p","owner":0},{"name":"leaf","owner":1,"notationRole":"usage"}])");
  const NodeIndexSet none;
  const NodeIndexSet port{1};
  const JsonValue empty = JsonValue::array();
  const PartRecordContext loose_context{loose, none, port, none, resolve, empty};
  EXPECT_EQ(json_member_text(build_interconnection_part_record(loose_context, 2), "name"), "leaf");
  EXPECT_EQ(node_display_name(loose, 5), "n:5");
  // A directed item keeps its own role; an undirected one targeted by the
  // edge becomes a reference.
  const JsonValue item = parse(R"([{"name":"i","metaclass":"ItemUsage","direction":"out","notationRole":"reference-usage"}])");
  const NodeIndexSet target{0};
  const PartRecordContext item_context{item, none, none, target, resolve, empty};
  EXPECT_EQ(json_member_text(build_interconnection_part_record(item_context, 0), "displayKind"), "out ref item");
  const JsonValue undirected = parse(R"([{"name":"i","metaclass":"ItemUsage","direction":null,"notationRole":"usage"}])");
  const PartRecordContext undirected_context{undirected, none, none, target, resolve, empty};
  EXPECT_EQ(json_member_text(build_interconnection_part_record(undirected_context, 0), "displayKind"), "ref item");
}

TEST(ElementPreparation, SharedSubactionNamesAreQualified) {
  // Two actions named warm read by the fewest segments that tell them
  // apart; a name no other shares stays short.
  std::vector<StateSubactionName> names = {{"warm", "P::Left::warm"},  {"warm", "P::Right::warm"},
                                           {"spin", "P::Left::spin"},  {"warm", "P::Left::warm"},
                                           {"heat", "A::x::heat"},     {"heat", "B::x::heat"},
                                           {"cool", ""}};
  std::vector<StateSubactionName*> pointers;
  for (StateSubactionName& name : names) pointers.push_back(&name);
  qualify_shared_subaction_names(pointers);
  std::vector<std::string> labels;
  for (const StateSubactionName& name : names) labels.push_back(name.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Left::warm", "Right::warm", "spin", "Left::warm", "A::x::heat",
                                              "B::x::heat", "cool"}));
}

TEST(ElementPreparation, PointOffsets) {
  const Row points[] = {
      {R"({"x":10,"y":20,"z":1})", R"({"x":15.0,"y":0.0})"},
      {R"({"y":-3})", R"({"x":5.0,"y":-23.0})"},
      {R"({"x":1.5e308,"y":"7"})", R"({"x":null,"y":-20.0})"},
      {R"([1,2])", R"({"x":5.0,"y":-20.0})"},
  };
  for (const Row& row : points) {
    const double dx = std::string_view(row.input).find("1.5e308") != std::string_view::npos ? 1.7e308 : 5.0;
    EXPECT_EQ(compact(offset_point(parse(row.input), dx, -20.0)), row.expected) << row.input;
  }
}

TEST(ElementPreparation, GridRecords) {
  const JsonValue nodes = parse(R"([{"id":3,"label":"A","kind":"PartUsage","attributes":{"typedByName":"T"}},
                                    {"id":"b","kind":"x"},{"attributes":{}}])");
  const char* headers[] = {R"({"id":3,"label":"A"})", R"({"id":"b","label":null})", R"({"id":null,"label":null})"};
  const char* table[] = {R"({"id":3,"name":"A","kind":"PartUsage","type":"T"})", R"({"id":"b","name":null,"kind":"x","type":null})",
                         R"({"id":null,"name":null,"kind":null,"type":null})"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(compact(prepare_matrix_header(nodes, i)), headers[i]);
    EXPECT_EQ(compact(prepare_element_table_row(nodes, i)), table[i]);
  }
}

}  // namespace
}  // namespace velmar::diagram
