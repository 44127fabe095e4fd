// Node compartments from prepared attributes, their rows, and the JSON they
// travel in from layout to drawing.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../view/view_test_support.hpp"
#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/keywords.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

AttributeMap attrs(std::string_view json) { return build_attribute_map(parse(json)); }

// Each row becomes one string, with "@" and the declaring owner added when there is one. A row
// with an owner therefore differs from the same row without.
std::vector<std::string> texts(const std::vector<DetailItemWire>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.display_text + (item.declared_in ? "@" + *item.declared_in : ""));
  return out;
}

TEST(Keywords, LabelsAndCuts) {
  // The names match by exact case: "PartDefinition" is shortened, "partDefinition" is not. A
  // leading "ref " or "end " is kept as a prefix and the rest shortened, while a bare "ref" or
  // "end" is left as it is.
  struct Case {
    std::string_view name;
    std::string_view label;
  } cases[] = {{"PartDefinition", "«part def»"},       {"ref PartUsage", "«ref part»"},
               {"ReferenceUsage", "«ref»"},            {"ref ReferenceUsage", "«ref ref»"},
               {"Custom_Element_Kind", "«Custom Element Kind»"}, {"partDefinition", "«partDefinition»"},
               {"ref", "«ref»"},                       {"ref ", "«ref »"},
               {"Ref PartUsage", "«Ref PartUsage»"},   {"", "«»"},
               {"end PortUsage", "«end port»"},        {"end", "«end»"},
               {"PerformActionUsage", "«perform action»"}, {"ExhibitStateUsage", "«exhibit state»"}};
  for (const Case& c : cases) EXPECT_EQ(metaclass_keyword_label(c.name), c.label) << c.name;
  // The limit includes the ellipsis: at 4, "Vehicle" keeps three letters. A text of exactly four
  // characters, as in the next case, is not cut.
  EXPECT_EQ(truncate_chars_with_ellipsis("Vehicle", 4), "Veh…");
  EXPECT_EQ(truncate_chars_with_ellipsis("abcd", 4), "abcd");
  EXPECT_EQ(truncate_chars_with_ellipsis("0123456789", 1), "…");
  // Even a limit of 0 gives the ellipsis for a text that is cut, so the result can be longer than
  // the limit. An empty text is not cut and stays empty.
  EXPECT_EQ(truncate_chars_with_ellipsis("0123456789", 0), "…");
  EXPECT_EQ(truncate_chars_with_ellipsis("", 0), "");
  // Characters are counted, not bytes: these three take four bytes each in UTF-8 and still fit a
  // limit of 3. With a fourth character, two remain before the ellipsis.
  EXPECT_EQ(truncate_chars_with_ellipsis("\U0001F600\U0001F601\U0001F602", 3), "\U0001F600\U0001F601\U0001F602");
  EXPECT_EQ(truncate_chars_with_ellipsis("\U0001F600\U0001F601\U0001F602x", 3), "\U0001F600\U0001F601…");
}

TEST(DetailItems, RowsFromItemsAndMembers) {
  // A text in displayText wins over the name, so an empty one gives no row, while the number 5 is
  // passed over and the name used. Doubled brackets shrink when both kinds occur: "[[1..*]]"
  // becomes "[1..*]", but "x]]" stays.
  struct Case {
    std::string_view json;
    std::string_view row;  // "-" for nothing
  } items[] = {{R"("  Speed  ")", "Speed"},
               {R"("   ")", "-"},
               {R"({"name":" engine "})", "engine"},
               {R"({"name":"engine","displayText":5})", "engine"},
               {R"({"name":"engine","displayText":""})", "-"},
               {R"({"displayText":"x","declaredIn":""})", "x"},
               {R"({"displayText":"x","declaredIn":" Vehicle "})", "x@ Vehicle "},
               {R"({})", "-"}, {"null", "-"}, {"true", "-"}, {"42", "-"}, {"[]", "-"},
               {R"("[[1..*]]")", "[1..*]"}, {R"("x]]")", "x]]"}, {R"("[[[x]]]")", "[x]"},
               {R"("a]][[b")", "a][b"}};
  for (const Case& c : items) {
    auto row = detail_item_from_json(parse(c.json));
    EXPECT_EQ(row ? texts({*row})[0] : "-", c.row) << c.json;
  }
  // A missing name gives "Unnamed", an empty one leaves the place blank, as in ": Real", and a
  // blank one without a type gives no row. The "~" needs both a type and the boolean true; the
  // text "true" does not count. A multiplicity that is not text is left out.
  Case members[] = {{R"({"name":"speed","typeName":"Real","direction":"in","conjugated":false,"multiplicity":"[1]"})",
                     "in speed : Real [1]"},
                    {R"({"name":"speed","typeName":"Real","direction":"in","conjugated":true,"multiplicity":"[1]"})",
                     "in speed : ~Real [1]"},
                    {R"("speed")", "Unnamed"},
                    {R"({"typeName":"Real"})", "Unnamed : Real"},
                    {R"({"name":"","typeName":"Real"})", ": Real"},
                    {R"({"name":"p","conjugated":true})", "p"},
                    {R"({"name":"p","typeName":"T","conjugated":"true"})", "p : T"},
                    {R"({"name":"p","multiplicity":2})", "p"},
                    {R"({"name":"p","multiplicity":"[[2]]"})", "p [2]"},
                    {R"({"name":"   "})", "-"}};
  for (const Case& c : members) {
    auto row = port_detail_item(parse(c.json));
    EXPECT_EQ(row ? texts({*row})[0] : "-", c.row) << c.json;
    if (row) {
      // Rows for ports have no declaring owner, unlike the item rows above.
      EXPECT_FALSE(row->declared_in);
    }
  }
}

TEST(NodeCompartments, HeaderTypingAndLists) {
  // An empty kind and an empty label are replaced by "element" and "Unnamed", so the header has
  // text even without any attributes.
  CompartmentsWire empty = build_node_compartments("", "", attrs("{}"));
  EXPECT_EQ(empty.header.stereotype, "element");
  EXPECT_EQ(empty.header.name, "Unnamed");
  EXPECT_FALSE(empty.typed_by_name || empty.multiplicity);
  EXPECT_TRUE(empty.attributes.empty() && empty.parts.empty() && empty.ports.empty() && empty.collapsible_sections.empty());

  // An empty typedByName does not end the search for a type; the next filled key supplies it.
  // Numbers and booleans are accepted and written as text.
  EXPECT_EQ(build_node_compartments("a", "k", attrs(R"({"typedByName":"","partType":"Wheel"})")).typed_by_name, "Wheel");
  EXPECT_EQ(build_node_compartments("a", "k", attrs(R"({"type":5})")).typed_by_name, "5");
  EXPECT_EQ(build_node_compartments("a", "k", attrs(R"({"type":true})")).typed_by_name, "true");
  EXPECT_EQ(build_node_compartments("a", "k", attrs(R"({"typedByName":"Port","conjugated":true})")).typed_by_name, "~Port");
  EXPECT_EQ(build_node_compartments("a", "k", attrs(R"({"typedByName":"Port","conjugated":"true"})")).typed_by_name, "Port");
  // Without a type there is nothing to put "~" before, so the conjugation alone gives no typing.
  EXPECT_FALSE(build_node_compartments("a", "k", attrs(R"({"conjugated":true})")).typed_by_name);
  // The direction goes before the name after an empty one has been replaced. It must match by
  // case, so "IN" below is ignored.
  EXPECT_EQ(build_node_compartments("", "k", attrs(R"({"direction":"inout"})")).header.name, "inout Unnamed");
  EXPECT_EQ(build_node_compartments("p", "k", attrs(R"({"direction":"IN"})")).header.name, "p");
  // Both flags are set here, and the constraint wins: neither the kind nor "ref " appears in the
  // stereotype.
  EXPECT_EQ(build_node_compartments("p", "PartUsage", attrs(R"({"requiredConstraint":true,"authoredReference":true})"))
                .header.stereotype,
            "require constraint");
  EXPECT_EQ(build_node_compartments("p", "PartUsage", attrs(R"({"authoredReference":true})")).header.stereotype,
            "ref PartUsage");
  // "ref " is not put before the replacement "element"; it needs a kind to stand in front of.
  EXPECT_EQ(build_node_compartments("p", "", attrs(R"({"authoredReference":true})")).header.stereotype, "element");
  EXPECT_EQ(build_node_compartments("p", "K", attrs(R"({"authoredReference":"true"})")).header.stereotype, "K");

  // An empty direct list counts as absent and the plain list is used. When the direct list has
  // rows, as in the next case, it replaces the plain one and the two are not merged.
  EXPECT_EQ(texts(build_node_compartments("p", "K", attrs(R"({"generalViewDirectAttributes":[],"attributes":["a"]})")).attributes),
            std::vector<std::string>{"a"});
  EXPECT_EQ(texts(build_node_compartments("p", "K", attrs(R"({"generalViewDirectAttributes":["x"],"attributes":["a"]})"))
                      .attributes),
            std::vector<std::string>{"x"});
}

TEST(NodeCompartments, Sections) {
  // Key, title and state are joined into one string, so a single comparison covers all three and
  // the order of the sections.
  const auto keys = [](const CompartmentsWire& c) {
    std::vector<std::string> out;
    for (const auto& s : c.collapsible_sections) out.push_back(s.key + "|" + s.title + "|" + (s.collapsed ? "c" : "o"));
    return out;
  };
  // Typed compartments come first in their own order, then the fixed sections, whatever their
  // order in the JSON. "Inherited" with a capital counts as direct, and a compartment without any
  // usable row is dropped. In the title "ßx" becomes "SSx", one letter growing to two.
  EXPECT_EQ(keys(build_node_compartments("p", "K", attrs(R"({"typedCompartments":[
      {"kind":"ports","provenance":"inherited","members":[{"name":"a"}]},
      {"kind":"ports","provenance":"Inherited","members":[{"name":"a"}]},
      {"members":[{"name":"a"}]}, {"kind":"","members":[{"name":"a"}]},
      {"kind":"ßx","members":[{"name":"a"}]},
      {"kind":"none","members":[]}, {"kind":"none"}, {"kind":"none","members":{}}, {"kind":"none","members":[{"name":" "}]},
      7],
      "generalViewImports":["i"], "generalViewInheritedParts":["p"], "generalViewInheritedAttributes":["a"],
      "generalViewPackageMembers":["a"], "packageMembers":["b"], "members":["a"]})"))),
            (std::vector<std::string>{"inherited-ports|Inherited ports|c", "direct-ports|Ports|o", "direct-members|Members|o",
                                      "direct-|Members|o", "direct-ßx|SSx|o", "inherited-attributes|Inherited attributes|c",
                                      "inherited-parts|Inherited parts|c", "package-members|Members|o", "imports|Imports|c"}));
  // The state says whether a section is open, so false collapses direct-k and true opens the
  // inherited parts. The text "no" is not a boolean, so imports keep their default and stay
  // closed. Both sections with the key direct-k are kept and follow the one state.
  const CompartmentsWire twice = build_node_compartments("p", "K", attrs(R"({"typedCompartments":[
      {"kind":"k","members":["x"]},{"kind":"k","members":["y"]}],
      "generalViewInheritedParts":["p"], "imports":["i"],
      "compartmentSectionState":{"direct-k":false,"inherited-parts":true,"imports":"no"}})"));
  EXPECT_EQ(keys(twice), (std::vector<std::string>{"direct-k|K|c", "direct-k|K|c", "inherited-parts|Inherited parts|o",
                                                   "imports|Imports|c"}));
  const CompartmentsWire members = build_node_compartments("p", "K", attrs(R"({"generalViewPackageMembers":["a"],
      "packageMembers":["b"], "members":["a"]})"));
  // The three member lists are joined in a fixed order into one section, and the repeated "a" is
  // kept.
  EXPECT_EQ(texts(members.collapsible_sections.at(0).items), (std::vector<std::string>{"a", "b", "a"}));
}

// Compartments built from generated attributes of every shape, written as
// the layout writes them and read back as the drawing reads them, equal
// the record.
TEST(NodeCompartments, WrittenCompartmentsReadBackEqual) {
  std::mt19937 random(117);
  // Several shapes here give no row, such as 7, null and an empty displayText, so lists can end up
  // shorter than written or empty. The last one puts characters of more than one byte through the
  // writer and reader.
  const std::vector<std::string> item_shapes = {
      R"("plain")", R"("  padded  ")", R"({"name":"n"})", R"({"displayText":"d","declaredIn":"Owner"})",
      R"({"displayText":"d","declaredIn":""})", R"({"name":"[[2]]"})", "7", "null", R"({"displayText":""})",
      R"("\u00e9\ud83d\ude00")"};
  const std::vector<std::string> member_shapes = {
      R"({"name":"m","typeName":"T","direction":"out","conjugated":true,"multiplicity":"[0..*]"})", R"("m")",
      R"({"typeName":"T"})", R"({"name":"  "})"};
  // Draws zero to four shapes, repeats allowed. The generator is captured by reference, so each
  // call moves the same sequence on.
  const auto array_of = [&](const std::vector<std::string>& shapes) {
    std::string out = "[";
    const int n = static_cast<int>(random() % 5);
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + shapes[random() % shapes.size()];
    return out + "]";
  };
  const std::vector<std::string> list_keys = {"generalViewDirectAttributes", "attributes", "generalViewDirectParts",
                                              "parts", "generalViewDirectPorts", "ports", "generalViewInheritedAttributes",
                                              "generalViewInheritedParts", "generalViewPackageMembers", "packageMembers",
                                              "members", "generalViewImports", "imports"};
  for (int round = 0; round < 200; ++round) {
    std::string json = "{";
    for (const std::string& key : list_keys) {
      // The comma after each list is valid because typedCompartments is written after them in
      // every round.
      if (random() % 2) json += "\"" + key + "\":" + array_of(item_shapes) + ",";
    }
    json += R"("typedCompartments":[)";
    for (int i = 0, n = static_cast<int>(random() % 3); i < n; ++i) {
      json += std::string(i ? "," : "") + R"({"kind":")" + (random() % 2 ? "ports" : "") + R"(","provenance":")" +
              (random() % 2 ? "inherited" : "direct") + R"(","members":)" + array_of(member_shapes) + "}";
    }
    json += "]";
    if (random() % 2) json += R"(,"typedByName":"")";
    // Together with the line before, this can put typedByName into the object twice. That does no
    // harm to the check, which compares the built record with its own round trip and not with the
    // input.
    if (random() % 2) json += R"(,"typedByName":"Engine","multiplicity":"[1]")";
    if (random() % 2) json += R"(,"compartmentSectionState":{"imports":false,"direct-ports":true})";
    json += "}";
    const CompartmentsWire built = build_node_compartments("Node " + std::to_string(round), "PartUsage", attrs(json));
    // The record passes through actual JSON text and is parsed again, so escaping and number forms
    // are tested along with the two conversions.
    auto read = read_compartments_wire(parse(compact(compartments_wire_to_json(built))));
    // Stops the test here, as the next line dereferences the result.
    ASSERT_TRUE(read) << json;
    EXPECT_EQ(normalize_compartments_wire(std::move(*read)), built) << json;
  }
}

}  // namespace
}  // namespace velmar::diagram
