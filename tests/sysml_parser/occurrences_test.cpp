/*
 * Parses occurrence and succession usages and compares each result with a one-line summary. The
 * two describe functions flatten a declaration into "key=value" words, and tables of source text
 * and expected summary drive the tests. An empty summary means that the rule must refuse the text,
 * and a refusal must also leave the context's qualified names as they were. The summaries hold
 * text cut from the source through spans and references, so they check the positions as well as
 * the structure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::names;

using testing::name_text;
using testing::print_expression;
using testing::span_text;
using testing::Text;

// The words come in the fixed order of the calls below, not in source order: "occurrence o : O
// [2];" gives mult before type. Clauses that are absent are left out, and body is always written.
// Prefix words such as "individual" or "snapshot" are not shown, so a row that uses them checks
// the other parts alone.
std::string describe(const ParseContext& c, const OccurrenceUsageDecl& d) {
  std::string out;
  const auto add = [&](const std::string& key, const std::string& value) {
    out += (out.empty() ? "" : " ") + key + "=" + value;
  };
  if (d.then_keyword) add("then", "1");
  if (d.event_keyword) add("event", "1");
  if (d.occurrence_keyword) add("occurrence", "1");
  if (d.name) add("name", span_text(c, d.name->span));
  if (d.event_reference) add("ref", name_text(c, *d.event_reference));
  if (d.multiplicity) add("mult", span_text(c, d.multiplicity->span));
  if (d.typing) add("type", (d.typing->payload.conjugated ? "~" : "") + names(c, d.typing->payload.types));
  if (d.multiplicity_properties.ordering) add("ordering", span_text(c, d.multiplicity_properties.ordering->span));
  if (d.relationships.subsets) add("subsets", names(c, d.relationships.subsets->targets));
  if (d.relationships.redefines) add("redefines", names(c, d.relationships.redefines->targets));
  if (d.value) add("value", print_expression(c, *d.value->payload.value));
  add("body", d.body.is_braced() ? "{}" : ";");
  return out;
}

struct OccurrenceRow {
  std::string text;
  std::string expected;  // empty: no occurrence usage
};

TEST(OccurrenceUsage, FormsAndClauses) {
  // Of two multiplicities the one after the name is kept, so "o [1] : O [2]" gives mult=[1].
  // Without a name a type is enough, but a multiplicity alone is not: "occurrence : O;" is read
  // and "occurrence [1];" is refused.
  for (const OccurrenceRow& row : std::vector<OccurrenceRow>{
           {"occurrence o : O;", "occurrence=1 name=o type=O body=;"},
           {"event occurrence e;", "event=1 occurrence=1 name=e body=;"},
           {"event e.start;", "event=1 ref=e.start body=;"},
           {"then event e.start;", "then=1 event=1 ref=e.start body=;"},
           {"individual x : X { }", "name=x type=X body={}"},
           {"snapshot s;", "name=s body=;"},
           {"individual part p;", ""},  // the next word is reserved: a part usage
           {"end x;", ""},              // the "end" form needs a keyword
           {"occurrence o : A, B;", "occurrence=1 name=o type=A,B body=;"},
           {"occurrence o : ~A;", "occurrence=1 name=o type=~A body=;"},
           {"occurrence o [1] : O [2];", "occurrence=1 name=o mult=[1] type=O body=;"},
           {"occurrence o : O [2];", "occurrence=1 name=o mult=[2] type=O body=;"},
           {"occurrence o :> a : O :> b;", "occurrence=1 name=o type=O subsets=b body=;"},
           {"occurrence o [*] ordered;", "occurrence=1 name=o mult=[*] ordering=ordered body=;"},
           {"occurrence o [1];", "occurrence=1 name=o mult=[1] body=;"},
           {"occurrence [1];", ""},
           {"occurrence o = x;", "occurrence=1 name=o value=x body=;"},
           {"occurrence : O;", "occurrence=1 type=O body=;"},
           {"member occurrence o;", ""},
           {"x occurrence o;", ""},
       }) {
    Text t(row.text);
    // The mark is taken before the rule runs, so a refused row can show that names read on the way
    // were dropped again.
    const RecordMark before = t.context().record_mark();
    auto r = try_occurrence_usage(t.input());
    if (row.expected.empty()) {
      EXPECT_FALSE(r.ok()) << row.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << row.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << row.text;
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
    // The rows have no leading blanks, so the span must cover the whole text up to the ";" or "}".
    // For "snapshot s;" that is 11 characters.
    EXPECT_EQ(r.value().span.len, row.text.size()) << row.text;
  }
}

TEST(OccurrenceUsage, LookaheadStepsOverTheEndFeature) {
  // The words between "end" and the keyword are stepped over only when "end" comes first and the
  // bracket is closed. The next two lines break one of these conditions each.
  EXPECT_TRUE(try_occurrence_usage(Text("end x [1] occurrence o;").input()).ok());
  EXPECT_FALSE(try_occurrence_usage(Text("[1] x occurrence o;").input()).ok());
  EXPECT_FALSE(try_occurrence_usage(Text("end [1 x occurrence o;").input()).ok());
  // The span starts after leading blanks, at "then".
  Text t("  then occurrence o;");
  auto r = try_occurrence_usage(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().span.offset, 2u);
}

// Source and target are always written, since an accepted succession has both ends. The type is a
// single reference here, not a list as it is for occurrences.
std::string describe(const ParseContext& c, const SuccessionUsageDecl& d) {
  std::string out;
  const auto add = [&](const std::string& key, const std::string& value) {
    out += (out.empty() ? "" : " ") + key + "=" + value;
  };
  if (d.succession_keyword) add("keyword", "1");
  if (d.name) add("name", span_text(c, d.name->span));
  if (d.typing) add("type", name_text(c, *d.typing));
  if (d.multiplicity) add("mult", span_text(c, d.multiplicity->span));
  if (d.source_multiplicity) add("source_mult", span_text(c, d.source_multiplicity->span));
  add("source", span_text(c, d.source_end.span));
  if (d.target_multiplicity) add("target_mult", span_text(c, d.target_multiplicity->span));
  add("target", span_text(c, d.target_end.span));
  add("body", d.body.is_braced() ? "{}" : ";");
  return out;
}

TEST(SuccessionUsage, FormsAndRefusals) {
  // "succession" may be left out before "first", and "first" may be left out after a named
  // "succession". A visibility word is accepted but not shown in the summary. "first a then;" is
  // refused after its source has been read, which makes it a useful row for the check on leftover
  // names.
  for (const OccurrenceRow& row : std::vector<OccurrenceRow>{
           {"first a then b;", "source=a target=b body=;"},
           {"succession s first a then b { }", "keyword=1 name=s source=a target=b body={}"},
           {"succession first a then b;", "keyword=1 source=a target=b body=;"},
           {"succession : S first a then b;", "keyword=1 type=S source=a target=b body=;"},
           {"first [1] a.x then [0..*] b.y;", "source_mult=[1] source=a.x target_mult=[0..*] target=b.y body=;"},
           {"succession s a then b;", "keyword=1 name=s source=a target=b body=;"},
           {"private succession s [2] first a then b;", "keyword=1 name=s mult=[2] source=a target=b body=;"},
           {"firstly then b;", ""},
           {"succession :> t first a then b;", ""},
           {"succession flow f from a to b;", ""},
           {"abstract succession s first a then b;", ""},
           {"first a then;", ""},
           {"first a;", ""},
       }) {
    Text t(row.text);
    const RecordMark before = t.context().record_mark();
    auto r = try_succession_usage_member(t.input());
    if (row.expected.empty()) {
      EXPECT_FALSE(r.ok()) << row.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << row.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << row.text;
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
