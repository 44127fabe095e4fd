// Display texts of JSON values, the attribute readers and the kind-name
// classification, as tables.

#include <gtest/gtest.h>

#include <string>

#include "velmar/common/json_value.hpp"
#include "view_test_support.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;


TEST(DisplayText, OneTextPerValue) {
  // Strings come out without quotes and untrimmed. A number keeps the form it was parsed as: 3
  // stays whole, 3.0 shows its fraction. The largest row is 2^64 - 1, which a double would round
  // up by one. Exponents start between 1e15 and 1e16 and between 0.00001 and 0.000001. Null, lists
  // and objects have no display text and give the fallback.
  const std::pair<const char*, const char*> cases[] = {
      {R"("  spaced  ")", "  spaced  "},
      {R"("")", ""},
      {"true", "true"},
      {"false", "false"},
      {"3", "3"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"3.0", "3.0"},
      {"0.1", "0.1"},
      {"1e21", "1e+21"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"0.000001", "1e-6"},
      {"0.00001", "0.00001"},
      {"1e-7", "1e-7"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"null", "<fallback>"},
      {"[]", "<fallback>"},
      {"{}", "<fallback>"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(stringify_json_value_or(parse(json), "<fallback>"), text) << json;
  EXPECT_EQ(stringify_json_value_or(JsonValue::double_number(0.1 + 0.2), ""), "0.30000000000000004");
  // An empty fallback is returned as it is, so here an empty result does not tell an absent text
  // from an empty one.
  EXPECT_EQ(stringify_json_value_or(JsonValue(), ""), "");
  // A null pointer stands for a value that is absent and gives the fallback. A value of false is
  // present, so the check below expects "false" and not the fallback.
  EXPECT_EQ(stringify_optional_json_value_or(nullptr, "fb"), "fb");
  const JsonValue no = JsonValue::boolean(false);
  EXPECT_EQ(stringify_optional_json_value_or(&no, "fb"), "false");
  EXPECT_EQ(json_member_text(parse(R"({"id": 5})"), "id"), "5");
  // A member without a display text, and a value that is not an object at all, both give an empty
  // string and no error.
  EXPECT_EQ(json_member_text(parse(R"({"id": {}})"), "id"), "");
  EXPECT_EQ(json_member_text(parse("[1]"), "id"), "");
}

TEST(DisplayText, AttributeReaders) {
  // One attribute for each kind of value, with blanks, an empty string and line feeds at both ends
  // to tell the two readers apart.
  const AttributeMap attributes = build_attribute_map(parse(R"({
      "role": " definition ", "blank": "   ", "empty": "", "no": false, "n": 42, "neg": -7, "three": 3.0,
      "half": 0.5, "tiny": 0.00001, "tinier": 0.000001, "big": 1e16, "negzero": -0.0, "null": null, "list": [1],
      "map": {"a": 1}, "lines": "\nkeep\ninner\n"})"));
  // The member text is what read_attribute_text must return: trimmed, and empty when there is
  // nothing to show. The member string is what read_attribute_string must return: untrimmed, and
  // nullopt for a missing key, null, a list, an object or an empty string. So "blank" gives an
  // empty text but a string of three spaces, and "lines" loses its outer line feeds only as text.
  // "Role" finds nothing, because keys are matched with their case.
  const struct {
    const char* key;
    const char* text;
    std::optional<std::string> string;
  } cases[] = {
      {"role", "definition", " definition "},
      {"blank", "", "   "},
      {"empty", "", std::nullopt},
      {"no", "false", "false"},
      {"n", "42", "42"},
      {"neg", "-7", "-7"},
      {"three", "3.0", "3.0"},
      {"half", "0.5", "0.5"},
      {"tiny", "0.00001", "0.00001"},
      {"tinier", "1e-6", "1e-6"},
      {"big", "1e+16", "1e+16"},
      {"negzero", "-0.0", "-0.0"},
      {"null", "", std::nullopt},
      {"list", "", std::nullopt},
      {"map", "", std::nullopt},
      {"missing", "", std::nullopt},
      {"Role", "", std::nullopt},
      {"lines", "keep\ninner", "\nkeep\ninner\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_attribute_text(attributes, c.key), c.text) << c.key;
    EXPECT_EQ(read_attribute_string(attributes, c.key), c.string) << c.key;
  }
  EXPECT_EQ(read_attribute_text(AttributeMap(), "role"), "");

  // Keys in byte order; numbers keep their form; of equal names the last.
  const AttributeMap map = build_attribute_map(parse(R"({"b": 5, "a": 5.0, "B": 1})"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  // Upper case sorts before lower case in bytes, B being 0x42 and a 0x61, although the input lists
  // them as b, a, B.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
  // 5 and 5.0 are equal as numbers but not in kind, and the kind decides the display text, "5" or
  // "5.0".
  EXPECT_EQ(map.find("b")->kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(map.find("a")->kind(), JsonValue::Kind::Double);
  // A value that is not an object gives an empty map and not a failure.
  EXPECT_TRUE(build_attribute_map(parse("[1]")).empty());
}

TEST(KindNames, RelationshipStyles) {
  // Kinds are trimmed and lower-cased first, and a blank one is a plain relationship. Where two
  // words compete the more specific one wins: "binding connector" is bind and "Interface
  // Connection" is interface, though "connector" and "connection" alone give connection. Hyphen
  // and space can differ: "Reference-Subsetting" has its own key, while "reference subsetting"
  // becomes reference. A kind that fits no rule is kept as text, each run of other characters
  // turned into one underscore: "a..b" gives "a_b", and the two bytes of É give one. Hyphens stay,
  // as in "composite-membership".
  const std::pair<const char*, const char*> cases[] = {
      {"", "relationship"},
      {" \t ", "relationship"},
      {"  CONNECTION  ", "connection"},
      {"flow connection", "flow"},
      {"ItemFlow", "flow"},
      {"item_flow_usage", "flow"},
      {"succession flow", "flow"},
      {"Interface Connection", "interface"},
      {"interface-usage", "interface"},
      {"binding connector", "bind"},
      {"Binding-Connection", "bind"},
      {"bind", "bind"},
      {"binding", "bind"},
      {"connector", "connection"},
      {"connect", "connection"},
      {"connection usage", "connection"},
      {"Reference-Subsetting", "reference-subsetting"},
      {"reference subsetting", "reference"},
      {"noncomposite-membership", "noncomposite-membership"},
      {"ref", "reference"},
      {"satisfy requirement", "satisfy"},
      {"verify", "verify"},
      {"derive", "derivation"},
      {"DerivationConnection", "connection"},
      {"defined by", "typing"},
      {"typing", "typing"},
      {"feature typing", "feature_typing"},
      {"dependency", "dependency"},
      {"depends on", "dependency"},
      {"usage", "usage"},
      {"redefinition", "redefinition"},
      {"owns", "hierarchy"},
      {"Containment", "hierarchy"},
      {"allocation", "allocate"},
      {"transition", "transition"},
      {"specialization", "specializes"},
      {"specializes", "specializes"},
      {"composition", "composition"},
      {"composite-membership", "composite-membership"},
      {"two words", "two_words"},
      {"a..b", "a_b"},
      {"\xC4\xB0" "mport", "i_mport"},  // İ lowers to i and a combining dot
      {"caf\xC3\x89", "caf_"},
  };
  for (const auto& [kind, style] : cases) EXPECT_EQ(classify_relationship_style(kind), style) << kind;
}

// Every key the classifier gives reads back as its style; only a kind no
// row takes, kept as text, is `Other`.
TEST(KindNames, RelationshipStyleKeysReadBack) {
  // Each row is checked along two paths that must agree: straight from the kind to the style, and
  // through the text key. "feature typing" ends as Other because its key "feature_typing" is only
  // the kind kept as text.
  const struct {
    std::string_view kind;
    RelationshipStyle style;
  } cases[] = {
      {"", RelationshipStyle::Relationship},
      {"Reference-Subsetting", RelationshipStyle::ReferenceSubsetting},
      {"noncomposite-membership", RelationshipStyle::NoncompositeMembership},
      {"ItemFlow", RelationshipStyle::Flow},
      {"interface-usage", RelationshipStyle::Interface},
      {"binding connector", RelationshipStyle::Bind},
      {"binding", RelationshipStyle::Bind},
      {"connector", RelationshipStyle::Connection},
      {"ref", RelationshipStyle::Reference},
      {"satisfy requirement", RelationshipStyle::Satisfy},
      {"verify", RelationshipStyle::Verify},
      {"derive", RelationshipStyle::Derivation},
      {"defined by", RelationshipStyle::Typing},
      {"depends on", RelationshipStyle::Dependency},
      {"usage", RelationshipStyle::Usage},
      {"redefinition", RelationshipStyle::Redefinition},
      {"Containment", RelationshipStyle::Hierarchy},
      {"allocation", RelationshipStyle::Allocate},
      {"transition", RelationshipStyle::Transition},
      {"specialization", RelationshipStyle::Specializes},
      {"composition", RelationshipStyle::Composition},
      {"feature typing", RelationshipStyle::Other},
      {"composite-membership", RelationshipStyle::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relationship_style_of_kind(c.kind), c.style) << c.kind;
    // The key, not the kind, goes into relationship_style_of. "binding" becomes the key "bind" and
    // reads back as Bind, while the raw word "binding" is refused further down.
    EXPECT_EQ(relationship_style_of(classify_relationship_style(c.kind)), c.style) << c.kind;
  }
  // A key is read exactly: a kind text is no key.
  EXPECT_EQ(relationship_style_of("binding"), RelationshipStyle::Other);
  EXPECT_EQ(relationship_style_of("Hierarchy"), RelationshipStyle::Other);
}

// Edge kinds are read exactly, case and spaces included.
TEST(KindNames, EdgeKindsFromTheirTexts) {
  // Near twins keep their own values here: bind and binding, or specializes and specialization,
  // which the style classifier would merge. Nothing is trimmed or folded, so a second space inside
  // "succession  flow" is enough to give Other.
  const struct {
    std::string_view text;
    EdgeKind kind;
  } cases[] = {
      {"containment", EdgeKind::Containment},
      {"noncomposite-membership", EdgeKind::NoncompositeMembership},
      {"composite-member", EdgeKind::CompositeMember},
      {"noncomposite-member", EdgeKind::NoncompositeMember},
      {"hierarchy", EdgeKind::Hierarchy},
      {"redefinition", EdgeKind::Redefinition},
      {"reference-subsetting", EdgeKind::ReferenceSubsetting},
      {"flow", EdgeKind::Flow},
      {"succession", EdgeKind::Succession},
      {"succession flow", EdgeKind::SuccessionFlow},
      {"first", EdgeKind::First},
      {"bind", EdgeKind::Bind},
      {"binding", EdgeKind::Binding},
      {"perform", EdgeKind::Perform},
      {"connector", EdgeKind::Connector},
      {"connection", EdgeKind::Connection},
      {"specializes", EdgeKind::Specializes},
      {"specialization", EdgeKind::Specialization},
      {"Flow", EdgeKind::Other},
      {" flow", EdgeKind::Other},
      {"succession  flow", EdgeKind::Other},
      {"", EdgeKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(edge_kind_of(c.text), c.kind) << c.text;
}

// The connector kinds a drawing tells apart, from the style keys and the
// prepared edges' kind texts; every other text is drawn in no notation.
TEST(KindNames, ConnectorKindsFromTheirTexts) {
  // Both "bind", the style key, and "binding", an edge's own text, lead to the same connector
  // kind. Case counts, and a valid style key such as "satisfy" still gives Other when it has no
  // connector notation.
  const struct {
    std::string_view text;
    ConnectorKind kind;
  } cases[] = {
      {"connection", ConnectorKind::Connection}, {"flow", ConnectorKind::Flow},
      {"interface", ConnectorKind::Interface},   {"bind", ConnectorKind::Binding},
      {"binding", ConnectorKind::Binding},       {"reference", ConnectorKind::Reference},
      {"relationship", ConnectorKind::Relationship}, {"hierarchy", ConnectorKind::Hierarchy},
      {"Connection", ConnectorKind::Other},      {"satisfy", ConnectorKind::Other},
      {"", ConnectorKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(connector_kind_of(c.text), c.kind) << c.text;
  // Every style key the classifier gives a connector word names its kind.
  EXPECT_EQ(connector_kind_of(classify_relationship_style("binding connector")), ConnectorKind::Binding);
  // Two steps in a row: "owns" is classified as "hierarchy", and that key names the connector
  // kind. Passing "owns" directly would skip the step that understands it.
  EXPECT_EQ(connector_kind_of(classify_relationship_style("owns")), ConnectorKind::Hierarchy);
}

TEST(KindNames, PackageElementAndConnectionUsageKinds) {
  // The three answers come from separate functions, so a row shows how they combine. Package and
  // element never hold together in these rows, but a comment, an import or an unresolved
  // diagnostic is neither. Package and import are matched as whole kinds, so "packages" and
  // "import all" count as elements. A connection usage is an element too, and needs the word
  // usage: "binding connector usage" qualifies, "binding connector" does not. Spaces, hyphens,
  // underscores and case make no difference to it.
  const struct {
    const char* kind;
    bool package;
    bool element;
    bool connection_usage;
  } cases[] = {
      {"", true, false, false},
      {"package", true, false, false},
      {" Library Package ", true, false, false},
      {"standard_library_package", true, false, false},
      {"package_definition", true, false, false},
      {"packages", false, true, false},
      {"library", false, true, false},
      {"comment", false, false, false},
      {"DOCUMENTATION", false, false, false},
      {"import", false, false, false},
      {"import all", false, true, false},
      {"unresolved diagnostic", false, false, false},
      {"part", false, true, false},
      {"port def", false, true, false},
      {"Connection Usage", false, true, true},
      {"connection-usage", false, true, true},
      {"connection_usage", false, true, true},
      {"ConnectionUsage", false, true, true},
      {"flow connection usage", false, true, true},
      {"binding connector usage", false, true, true},
      {"connection", false, true, false},
      {"interface usage", false, true, false},
      {"binding connector", false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_package_kind(c.kind), c.package) << c.kind;
    EXPECT_EQ(is_element_node_kind(c.kind), c.element) << c.kind;
    EXPECT_EQ(is_connection_usage_kind(c.kind), c.connection_usage) << c.kind;
  }
  // Case is kept, and both bytes of é are dropped, since neither is ASCII.
  EXPECT_EQ(keep_ascii_alphanumerics("a-b_C 1\xC3\xA9!"), "abC1");
}

}  // namespace
}  // namespace velmar::diagram
