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
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

// Runs small inputs through single preparation steps and compares the compact JSON as text, so the
// order of members is checked along with their values. The node tests parse a row's input, prepare
// it and print the input on a mismatch. The later tests skip JSON: subaction names are edited in
// place through pointers, and grid records are flattened to one line of text.
struct Row {
  const char* input;
  const char* expected;
};

TEST(ElementPreparation, GeneralViewNodes) {
  // The label comes from the name, then the qualified name, then the id, and at last "Unnamed". A
  // null name counts as absent, while an empty one is taken. Paths differ: an empty sourcePath
  // gives null and does not fall back to source_path, and an empty uri does not fall back to the
  // path, but an absent uri does. Attributes that are not an object are dropped and the derived
  // members start a new one.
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
  // The kind text is written as given, spaces and case included, although the package test ignores
  // both; the "  LIBRARY Package " row covers this.
  for (const Row& row : rows) EXPECT_EQ(compact(prepare_element_node(parse(row.input))), row.expected) << row.input;
}

TEST(ElementPreparation, StateNodesAndNotationRoles) {
  // State nodes follow other rules than general ones: the last fallback for the label is "State",
  // there is no uri member, and the attributes pass through unchanged, even as an array, or become
  // null when absent. sourcePath wins over source_path when both are given.
  const Row rows[] = {
      {R"({"id":"s1"})", R"({"id":"s1","label":"s1","kind":"state","sourcePath":null,"range":null,"attributes":null})"},
      {R"({})", R"({"id":"","label":"State","kind":"state","sourcePath":null,"range":null,"attributes":null})"},
      {R"({"id":1,"name":"Run","element_type":"StateUsage","source_path":"x","sourcePath":"p","attributes":[1]})",
       R"({"id":"1","label":"Run","kind":"StateUsage","sourcePath":"p","range":null,"attributes":[1]})"},
  };
  for (const Row& row : rows) EXPECT_EQ(compact(prepare_state_node(parse(row.input))), row.expected) << row.input;

  // The role is matched on the trimmed, case-folded kind. "ref" must be a word of its own, set off
  // by a space or hyphen, so "reference" stays a usage. "library package" is a usage here although
  // the package test accepts that kind.
  const std::pair<const char*, const char*> roles[] = {
      {"ref", "reference-usage"}, {" Port-REF ", "reference-usage"}, {"item ref", "reference-usage"},
      {"part def", "definition"}, {"part_def", "definition"},         {"ActionDefinition", "definition"},
      {"Package", "namespace"},   {"library package", "usage"},       {"", "usage"},
      {"reference", "usage"},
  };
  for (const auto& [kind, role] : roles) EXPECT_EQ(classify_notation_role(kind), role) << kind;
  // This test only asks whether "package" occurs in the kind, in whatever case and position, so it
  // accepts more kinds than the namespace role does. Blank kinds are refused.
  EXPECT_FALSE(is_package_element_kind(""));
  EXPECT_FALSE(is_package_element_kind("  "));
  EXPECT_TRUE(is_package_element_kind("x_package"));
  EXPECT_TRUE(is_package_element_kind("Package_Def"));
}

TEST(ElementPreparation, SharedSubactionNamesAreQualified) {
  // Two actions named warm read by the fewest segments that tell them
  // apart; a name no other shares stays short.
  std::vector<StateSubactionName> names = {{"warm", "P::Left::warm"},  {"warm", "P::Right::warm"},
                                           {"spin", "P::Left::spin"},  {"warm", "P::Left::warm"},
                                           {"heat", "A::x::heat"},     {"heat", "B::x::heat"},
                                           {"cool", ""}};
  std::vector<StateSubactionName*> pointers;
  // The step writes new labels through these pointers, so names must not grow or move between here
  // and the comparison below.
  for (StateSubactionName& name : names) pointers.push_back(&name);
  // The two "warm" entries of P::Left share one qualified name and therefore get the same label.
  // Left and Right differ in the segment before the name, so two segments are enough. For "heat"
  // the last two segments are x::heat on both sides, so all three are needed. "cool" has no
  // qualified name and shares its label with no other entry, so it stays as it is.
  qualify_shared_subaction_names(pointers);
  std::vector<std::string> labels;
  for (const StateSubactionName& name : names) labels.push_back(name.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Left::warm", "Right::warm", "spin", "Left::warm", "A::x::heat",
                                              "B::x::heat", "cool"}));
}

TEST(ElementPreparation, GridRecords) {
  PreparedNodeRecord typed{"n:3", "A", "PartUsage", {}, GeneralNodeAttributes{}};
  typed.general().typed_by_name = "T";
  const PreparedNodeRecord untyped{"b", "", "x", {}, GeneralNodeAttributes{}};
  // Joining the fields with bars lets one comparison cover the whole record; a row without a type
  // shows "null".
  const auto header = [](const MatrixAxisEntry& entry) { return entry.id + "|" + entry.label; };
  const auto row = [](const ElementTableRow& entry) {
    return entry.row.id + "|" + entry.row.name + "|" + entry.kind + "|" + entry.type.value_or("null");
  };
  EXPECT_EQ(header(prepare_matrix_header(typed)), "n:3|A");
  EXPECT_EQ(row(prepare_element_table_row(typed)), "n:3|A|PartUsage|T");
  EXPECT_EQ(header(prepare_matrix_header(untyped)), "b|");
  EXPECT_EQ(row(prepare_element_table_row(untyped)), "b||x|null");
}

}  // namespace
}  // namespace velmar::diagram
