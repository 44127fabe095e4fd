/*
 * Checks how allocation definitions, allocation usages and the allocate member are read, mostly
 * one rule at a time. Tables feed each row's text to a parse function through a fresh Text and
 * compare success, the unread rest and the fields. For usages, describe flattens the tree into one
 * line, so a row states the whole expected shape. The last test runs a full package through
 * parse_source to see how an error inside a definition body is reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::rest_of;
using testing::span_text;
using testing::Text;

// Parts are printed in a fixed order and left out when absent, apart from the body, which is
// always printed. An unexpected part therefore breaks the comparison too: "allocation a : A [2];"
// has to give exactly "name=a typed=1 mult=[2] body=;".
std::string describe(const ParseContext& c, const AllocationUsageDecl& d) {
  std::string out;
  const auto add = [&](const std::string& key, const std::string& value) {
    out += (out.empty() ? "" : " ") + key + "=" + value;
  };
  if (d.visibility.visibility) add("vis", "1");
  if (d.abstract_keyword) add("abstract", span_text(c, *d.abstract_keyword));
  if (d.short_name) add("short", span_text(c, d.short_name->span));
  if (d.name) add("name", span_text(c, d.name->span));
  if (d.specialization.typing) add("typed", "1");
  if (d.specialization.multiplicity) {
    const std::string m = span_text(c, d.specialization.multiplicity->span);
    // Blanks at the start of the multiplicity's span are cut, so " [2]" would print as "[2]".
    add("mult", m.substr(m.find_first_not_of(" ")));
  }
  if (!d.ends.empty()) add("ends", std::to_string(d.ends.size()));
  if (d.source_end) add("source", "1");
  if (d.target_end) add("target", "1");
  add("body", d.body.is_braced() ? "{}" : ";");
  return out;
}

TEST(AllocationDefinition, Header) {
  struct Row {
    std::string text;
    bool matches;
    std::string name;
  };
  // The word "def" is what separates a definition from a usage: "allocation a;" is refused here
  // but accepted by the usage rule below, and "defA" is not the keyword.
  for (const Row& row : std::vector<Row>{
           {"allocation def A;", true, "A"},
           {"allocation def A { }", true, "A"},
           {"abstract allocation def A;", true, "A"},
           {"private allocation def <a> A :> B;", true, "A"},
           {"allocation a;", false, ""},
           {"allocation defA;", false, ""},
       }) {
    Text t(row.text);
    auto r = parse_allocation_definition(t.input());
    ASSERT_EQ(r.ok(), row.matches) << row.text;
    if (!r.ok()) continue;
    EXPECT_EQ(rest_of(r), "") << row.text;
    const DefinitionDecl& d = r.value().payload;
    ASSERT_TRUE(d.header.identification.name) << row.text;
    EXPECT_EQ(span_text(t.context(), d.header.identification.name->span), row.name) << row.text;
    EXPECT_EQ(d.member_prefix.member_kind_code, 0);
  }
  Text abstract("abstract allocation def A;");
  auto r = parse_allocation_definition(abstract.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().payload.header.abstract_or_variation.has_value());
}

TEST(AllocationUsage, DeclarationsWithoutEnds) {
  struct Row {
    std::string text;
    std::string expected;  // empty: a mismatch
  };
  for (const Row& row : std::vector<Row>{
           {"allocation a;", "name=a body=;"},
           {"allocation { }", "body={}"},
           {"allocation;", "body=;"},
           {"allocation a : A [2];", "name=a typed=1 mult=[2] body=;"},
           {"abstract allocation a;", "abstract=abstract name=a body=;"},
           {"abstractallocation a;", ""},
           {"public allocation <s> a;", "vis=1 short=s name=a body=;"},
           {"allocation a allocatex to y;", ""},  // no "allocate" part, then no body
           {"allocation a { doc /* d */ }", "name=a body={}"},
       }) {
    Text t(row.text);
    auto r = parse_allocation_usage(t.input());
    ASSERT_EQ(r.ok(), !row.expected.empty()) << row.text;
    if (!r.ok()) continue;
    EXPECT_EQ(rest_of(r), "") << row.text;
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
    EXPECT_EQ(r.value().payload.prefix_form, 1);
  }
}

TEST(AllocateMember, KeywordAndBlanks) {
  // None of these is an allocate member: the keyword stands alone, runs into a longer word, is
  // followed by a parenthesised list, or is missing.
  for (const std::string text : {"allocate;", "allocatex to y;", "allocate (x, y);", "x to y;"}) {
    Text t(text);
    EXPECT_FALSE(parse_allocate_member(t.input()).ok()) << text;
  }
}

TEST(AllocationDefinition, InPackageBodyWithRecovery) {
  const ParseOutput out = parse_source("package P { allocation def A { ?? x; doc /* d */ } allocation a; }", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics.front().code.value_or(""), "recovered_definition_body_element");
}

}  // namespace
}  // namespace velmar::sysml_parser
