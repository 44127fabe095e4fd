/*
 * Tests the clauses that follow a feature's name: typing, multiplicity, ordering and uniqueness
 * words, relationships such as `:>` and `:>>`, and the prefix words before it. The single clause
 * parsers come first, then the merging of relationships and spans, and finally the parser that
 * accepts the clauses in mixed order. A table row names the expected targets, bounds and unread
 * rest, with "-" standing for an absent part. Three outcomes are kept apart: a clause that is
 * present, one that is absent, which is a success that consumes nothing, and a mismatch, after
 * which the context must hold no more name records than before.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_text;
using testing::print_expression;
using testing::rest_of;
using testing::Text;

// Joins the names in list order, so a comparison also checks the order of the targets: two
// references print as `a,b`, an empty list as an empty string. The cast is needed because the Text
// arrives as const while context() is called on a non-const one.
std::string names(const Text& t, const std::vector<QualifiedNameRef>& refs) {
  std::string out;
  for (const QualifiedNameRef& r : refs) out += (out.empty() ? "" : ",") + name_text(const_cast<Text&>(t).context(), r);
  return out;
}

// "-" means that the clause is missing, which differs from the empty string that a present clause
// without targets would give.
std::string relationship(const Text& t, const std::optional<FeatureRelationship>& r) {
  return r ? names(t, r->targets) : "-";
}

// After a failed attempt both record lists are back at their entry lengths.
void expect_refused_without_records(const std::string& text,
                                    const std::function<bool(const ParseInput&)>& attempt) {
  Text t(text);
  const RecordMark before = t.context().record_mark();
  // The attempt hands back just a bool, so its result is gone by the time the marks are compared;
  // the records live in the context and would still be there.
  EXPECT_FALSE(attempt(t.input())) << text;
  EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << text;
  EXPECT_EQ(t.context().record_mark().name_segments, before.name_segments) << text;
}

// ` :> y`, ` ::> y` and ` := 1` begin with a colon but are other operators, and ` typedValue` is
// one longer word: all of these count as absent, with even the leading blank left unread. Once a
// typing operator has been recognised a type must follow, so `: 123` and `: ~` are mismatches, and
// so is ` typed T`, which lacks its `by`.
TEST(TypingClause, PresentAbsentAndRefused) {
  struct TypingCase {
    std::string text;
    int outcome;  // 1 present, 0 absent, -1 mismatch
    std::string types = "";
    TypingOperator op = TypingOperator::Colon;
    // One flag for the whole clause, not one per type: `: ~A, B, ~C` gives the names A,B,C without
    // their tildes and a single true.
    bool conjugated = false;
    std::string rest = "";
  };
  // A comma is consumed only together with a type behind it. `: A,;` therefore succeeds with A and
  // leaves `,;` for the caller instead of failing.
  for (const TypingCase& c : std::vector<TypingCase>{
           {" :> y", 0, "", {}, false, " :> y"},
           {" ::> y", 0, "", {}, false, " ::> y"},
           {" :>> y", 0, "", {}, false, " :>> y"},
           {" := 1", 0, "", {}, false, " := 1"},
           {" typedValue", 0, "", {}, false, " typedValue"},
           {" definedness", 0, "", {}, false, " definedness"},
           {" typed by T;", 1, "T", TypingOperator::TypedBy, false, ";"},
           {" defined by A::B", 1, "A::B", TypingOperator::DefinedBy},
           {": ~A, B, ~C", 1, "A,B,C", TypingOperator::Colon, true},
           {": A,;", 1, "A", TypingOperator::Colon, false, ",;"},
           {": A ,\n B [1]", 1, "A,B", TypingOperator::Colon, false, " [1]"},
           {":~ T", 1, "T", TypingOperator::Colon, true},
           {" typed T", -1},
           {": 123", -1},
           {":", -1},
           {": ~", -1},
       }) {
    Text t(c.text);
    const RecordMark before = t.context().record_mark();
    auto r = parse_typing_clause(t.input());
    if (c.outcome < 0) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
    // Rows for an absent clause end here, so their operator and conjugation columns are
    // placeholders that nothing compares.
    if (c.outcome == 0) {
      EXPECT_FALSE(r.value()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.value()) << c.text;
    EXPECT_EQ(names(t, r.value()->types), c.types) << c.text;
    EXPECT_EQ(r.value()->op, c.op) << c.text;
    EXPECT_EQ(r.value()->conjugated, c.conjugated) << c.text;
    // The clause span starts at the first byte given to the parser, so it includes the blank in `
    // typed by T;`.
    EXPECT_EQ(r.value()->span.offset, 0u) << c.text;
  }
}

// The text between the brackets is split at the first `..` that is not inside nested brackets.
// `[a[1..2]..b]` gives a[1..2] and b, and `[1..2..3]` gives 1 and the range 2..3. Without such a
// `..` the single bound is the upper one and the lower is absent.
TEST(Multiplicity, BoundsAndRangeSplit) {
  struct MultiplicityCase {
    std::string text;
    std::string lower;  // "-" absent
    std::string upper;  // empty: refused
    std::string rest = "";
  };
  for (const MultiplicityCase& c : std::vector<MultiplicityCase>{
           {"[1..*]", "1", "*"},
           {"[5] x", "-", "5", " x"},
           {"[ n ]", "-", "n"},
           {"[0..n-1]", "0", "(- n 1)"},
           {"[a[1..2]..b]", "([ a (.. 1 2))", "b"},
           {"[1..2..3]", "1", "(.. 2 3)"},
           {"[*]", "-", "*"},
           {"[m/s^2]", "-", "(/ m (^ s 2))"},
           {" // note\n [1]", "-", "1"},
           {"[\"a]\"]", "-", "\"a", "\"]"},
           {"[1 2]", "-", ""},
           {"[1 /* c */]", "-", ""},
           {"[]", "-", ""},
           {"[..3]", "-", ""},
           {"[3..]", "-", ""},
           {"[1", "-", ""},
           {"[1..3e]", "-", ""},
           {"[a..b c]", "-", ""},
           {"1", "-", ""},
       }) {
    Text t(c.text);
    const RecordMark before = t.context().record_mark();
    auto r = parse_multiplicity(t.input());
    if (c.upper.empty()) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << c.text;
      EXPECT_EQ(t.context().record_mark().name_segments, before.name_segments) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    const MultiplicityClause& m = r.value().payload;
    // The lower bound is an optional box, hence two dereferences; the upper bound is present
    // whenever the parse succeeds and needs one.
    EXPECT_EQ(m.lower ? print_expression(t.context(), **m.lower) : "-", c.lower) << c.text;
    EXPECT_EQ(print_expression(t.context(), *m.upper), c.upper) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
    EXPECT_EQ(r.value().span, m.span) << c.text;
    // Blanks and a line note in front of the bracket are inside the span, as the row with ` //
    // note` shows.
    EXPECT_EQ(m.span.offset, 0u) << c.text;
  }
}

TEST(Multiplicity, UnclosedBracketIsRefusedJustAfterIt) {
  Text t("  [1");
  auto r = parse_multiplicity(t.input());
  ASSERT_TRUE(r.is_mismatch());
  // The bracket is at offset 2, so 3 is the byte behind it; the text itself ends at offset 4.
  EXPECT_EQ(r.failure().position.offset, 3u);
}

TEST(Multiplicity, BoundsKeepTheirPositionsAndStayInsideTheirSlice) {
  Text t("x\n [ 1 ..\n n ]");
  // Starts at the newline, so the line and column of the bounds must be those of the full text,
  // although each bound is parsed from a slice of it.
  auto r = parse_multiplicity(t.at(1));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r.value().payload.lower)->span, (Span{5, 2, 4, 1}));
  EXPECT_EQ(r.value().payload.upper->span, (Span{11, 3, 2, 1}));

  // A backslash that ends a bound's slice does not reach the "]".
  Text u("[\"a\\]");
  auto s = parse_multiplicity(u.input());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().payload.upper->payload.kind(), ExpressionKind::StringLiteral);
  // The string is the three bytes `"a\`. Its slice ends before the `]` at offset 4, so the
  // backslash has nothing to escape, and the clause still closes with the rest at offset 5.
  EXPECT_EQ(s.value().payload.upper->span, (Span{1, 1, 2, 3}));
  EXPECT_EQ(s.rest().offset, 5u);
}

// There is one slot for ordering and one for uniqueness, filled in either order. A word whose slot
// is already taken is left unread together with its blank: `ordered ordered` leaves ` ordered`.
TEST(MultiplicityProperties, WordsAndSlots) {
  struct PropertiesCase {
    std::string text;
    std::optional<OrderingKeyword> ordering;
    std::optional<UniquenessKeyword> uniqueness;
    std::string rest;
  };
  for (const PropertiesCase& c : std::vector<PropertiesCase>{
           {" ordered nonunique;", OrderingKeyword::Ordered, UniquenessKeyword::Nonunique, ";"},
           {"nonunique ordered", OrderingKeyword::Ordered, UniquenessKeyword::Nonunique, ""},
           {"ordered ordered", OrderingKeyword::Ordered, std::nullopt, " ordered"},
           {"orderedness", std::nullopt, std::nullopt, "orderedness"},
           {"unique", std::nullopt, UniquenessKeyword::Unique, ""},
           {"nonordered unique x", OrderingKeyword::Nonordered, UniquenessKeyword::Unique, " x"},
       }) {
    Text t(c.text);
    auto r = parse_multiplicity_properties({}, t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    // A slot also carries the span of its word; the table compares the keyword alone.
    EXPECT_EQ(r.value().ordering ? std::optional(r.value().ordering->value) : std::nullopt, c.ordering) << c.text;
    EXPECT_EQ(r.value().uniqueness ? std::optional(r.value().uniqueness->value) : std::nullopt, c.uniqueness)
        << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  Text t(" nonordered");
  MultiplicityProperties filled;
  // The caller may pass in slots filled earlier. ` nonordered` then neither replaces the value nor
  // is consumed, which lets a larger parser call this one again after other clauses without losing
  // what it has.
  filled.ordering = SpannedKeyword<OrderingKeyword>{OrderingKeyword::Ordered, Span{}};
  auto r = parse_multiplicity_properties(filled, t.input());
  EXPECT_EQ(r.rest().offset, 0u);
  EXPECT_EQ(r.value().ordering->value, OrderingKeyword::Ordered);
}

TEST(RelationshipClauses, MergedByKind) {
  Text t(":> a, b :>> c subsets d");
  auto r = parse_feature_relationship_clauses(t.input(), true);
  ASSERT_TRUE(r.ok());
  const FeatureRelationshipSet& set = r.value();
  EXPECT_TRUE(set.any_clause);
  EXPECT_EQ(relationship(t, set.subsets), "a,b,d");
  // The first and the last clause are both subsettings, so the joined span runs from byte 0 to 23
  // and also covers the `:>> c` that stands between them.
  EXPECT_EQ(set.subsets->span, (Span{0, 1, 1, 23}));
  // The merged clause keeps the form of the first one, `:>`, although `subsets d` was written with
  // the keyword.
  EXPECT_FALSE(set.subsets->keyword_form);
  EXPECT_EQ(relationship(t, set.redefines), "c");
  EXPECT_EQ(relationship(t, set.references), "-");

  struct SetCase {
    std::string text;
    // With false, the `= 5` behind a subsetting stays unread for the caller.
    bool allow_value;
    std::string subsets, redefines, references, crosses, intersects, value, rest;
  };
  // A set has room for one value. In `:> a = 5 :> b = 6` the second clause is left unread as a
  // whole, not just its value, while `:> a = 5 :> b` still merges b into the targets. An `=` with
  // no expression behind it is left over too, and the clause before it stands.
  for (const SetCase& c : std::vector<SetCase>{
           {":>> c", true, "-", "c", "-", "-", "-", "-", ""},
           {"redefines c", true, "-", "c", "-", "-", "-", "-", ""},
           {"::> r", true, "-", "-", "r", "-", "-", "-", ""},
           {"references r;", true, "-", "-", "r", "-", "-", "-", ";"},
           {"=> x", true, "-", "-", "-", "x", "-", "-", ""},
           {"crosses x", true, "-", "-", "-", "x", "-", "-", ""},
           {"intersects a, b", true, "-", "-", "-", "-", "a,b", "-", ""},
           {"intersectsX", true, "-", "-", "-", "-", "X", "-", ""},
           {"subsets(a)", true, "-", "-", "-", "-", "-", "-", "subsets(a)"},
           {"redefines/*c*/ x", true, "-", "-", "-", "-", "-", "-", "redefines/*c*/ x"},
           {":> a = 5;", true, "a", "-", "-", "-", "-", "5", ";"},
           {":> a = 5", false, "a", "-", "-", "-", "-", "-", " = 5"},
           {":> a = 5 :> b = 6", true, "a", "-", "-", "-", "-", "5", " :> b = 6"},
           {":> a = 5 :> b", true, "a,b", "-", "-", "-", "-", "5", ""},
           {":> a =", true, "a", "-", "-", "-", "-", "-", " ="},
           {":> a => b", true, "a", "-", "-", "b", "-", "-", ""},
           {":> a.b.c", true, "a.b.c", "-", "-", "-", "-", "-", ""},
           {":> a,;", true, "a", "-", "-", "-", "-", "-", ",;"},
           {"subsets\n a", true, "a", "-", "-", "-", "-", "-", ""},
           {"", true, "-", "-", "-", "-", "-", "-", ""},
       }) {
    Text u(c.text);
    auto s = parse_feature_relationship_clauses(u.input(), c.allow_value);
    ASSERT_TRUE(s.ok()) << c.text;
    EXPECT_EQ(relationship(u, s.value().subsets), c.subsets) << c.text;
    EXPECT_EQ(relationship(u, s.value().redefines), c.redefines) << c.text;
    EXPECT_EQ(relationship(u, s.value().references), c.references) << c.text;
    EXPECT_EQ(relationship(u, s.value().crosses), c.crosses) << c.text;
    EXPECT_EQ(relationship(u, s.value().intersects), c.intersects) << c.text;
    EXPECT_EQ(s.value().subsetting_value ? print_expression(u.context(), **s.value().subsetting_value) : "-", c.value)
        << c.text;
    EXPECT_EQ(rest_of(s), c.rest) << c.text;
    // The flag must agree with the consumed text: it is true exactly when the rest differs from
    // the input, so an empty or unrecognised text gives false.
    EXPECT_EQ(s.value().any_clause, c.rest != c.text) << c.text;
  }
}

TEST(RelationshipClauses, KeywordFormAndOrderedList) {
  Text t(" subsets a :> b ::> c => d :>> e : T");
  // This variant keeps the clauses as a list in source order: the two subsettings stay separate
  // entries, and a typing is accepted among them. parse_feature_relationship_clauses merges by
  // kind and so loses that order.
  auto r = parse_feature_relationships_b(t.input(), true);
  ASSERT_TRUE(r.ok());
  const auto& entries = r.value();
  ASSERT_EQ(entries.size(), 6u);
  // Three alternatives are in play: subsettings have a type of their own, references, crosses and
  // redefines share FeatureRelationship and differ in `kind`, and a typing is a node.
  const auto* first = std::get_if<SubsettingClause>(&entries[0].value);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->relationship.keyword_form);
  EXPECT_EQ(names(t, first->relationship.targets), "a");
  EXPECT_NE(std::get_if<SubsettingClause>(&entries[1].value), nullptr);
  EXPECT_EQ(std::get<FeatureRelationship>(entries[2].value).kind, FeatureRelationshipKind::References);
  EXPECT_EQ(std::get<FeatureRelationship>(entries[3].value).kind, FeatureRelationshipKind::Crosses);
  EXPECT_EQ(std::get<FeatureRelationship>(entries[4].value).kind, FeatureRelationshipKind::Redefines);
  EXPECT_NE(std::get_if<Node<TypingClause>>(&entries[5].value), nullptr);
}

TEST(RelationshipClauses, OptionalRedefinitionAndSymbolicForms) {
  // `redefinesX` is just a longer word, so the clause is absent and the parse succeeds with no
  // value. In `redefines(x)` the keyword is complete but no name follows it, which is a mismatch.
  Text a("redefinesX");
  auto ra = parse_redefinition_clause(a.input());
  ASSERT_TRUE(ra.ok());
  EXPECT_FALSE(ra.value());
  Text b("redefines(x)");
  EXPECT_TRUE(parse_redefinition_clause(b.input()).is_mismatch());
  Text c(" :>> x, y");
  auto rc = parse_redefinition_clause(c.input());
  ASSERT_TRUE(rc.ok() && rc.value());
  EXPECT_EQ(names(c, rc.value()->targets), "x,y");
  EXPECT_EQ(rc.value()->span.offset, 0u);

  Text d("subsets x");
  auto rd = parse_symbolic_specialization(d.input());
  ASSERT_TRUE(rd.ok());
  // The symbolic form does not react to keywords: `subsets x` counts as absent.
  EXPECT_FALSE(rd.value());
  Text e(" :>> x.y");
  auto re = parse_symbolic_specialization(e.input());
  ASSERT_TRUE(re.ok() && re.value());
  EXPECT_EQ(re.value()->kind, FeatureRelationshipKind::Redefines);
  // Reads one plain name and stops at the dot, whereas the clause parser above takes `a.b.c` as
  // one target.
  EXPECT_EQ(rest_of(re), ".y");
}

TEST(RelationshipClauses, SpanJoinAndMerges) {
  // From the earlier start to the later end: 10 to 20 + 3 = 23, so the length is 13 and the gap
  // between the spans is included. Line and column come from the earlier span, whichever argument
  // it is.
  EXPECT_EQ(join_spans(Span{10, 1, 11, 5}, Span{20, 1, 21, 3}), (Span{10, 1, 11, 13}));
  EXPECT_EQ(join_spans(Span{20, 1, 21, 3}, Span{10, 1, 11, 5}), (Span{10, 1, 11, 13}));
  // Made by hand with no context behind them; the merge carries the references along and does not
  // look up their names.
  const QualifiedNameRef x{1, false};
  const QualifiedNameRef y{2, false};
  auto merged = merge_feature_relationships(single_target_subsetting(Span{10, 1, 11, 5}, x),
                                            single_target_subsetting(Span{20, 1, 21, 3}, y));
  ASSERT_TRUE(merged);
  // The targets of the left argument come first, so the source order survives when clauses are
  // merged from left to right.
  EXPECT_EQ(merged->targets, (std::vector<QualifiedNameRef>{x, y}));
  EXPECT_EQ(merged->span.len, 13u);
  EXPECT_FALSE(merge_feature_relationships(std::nullopt, std::nullopt));
}

// Sets merged with an empty side, and with both sides holding the same
// kind: every slot, the value and the flag survive.
TEST(RelationshipClauses, SetMergesKeepEverySlot) {
  const QualifiedNameRef x{1, false};
  const QualifiedNameRef y{2, false};
  FeatureRelationshipSet full;
  full.subsets = single_target_subsetting(Span{10, 1, 11, 5}, x);
  full.redefines = single_target_relationship(Span{20, 1, 21, 3}, FeatureRelationshipKind::Redefines, y);
  full.crosses = single_target_relationship(Span{30, 1, 31, 2}, FeatureRelationshipKind::Crosses, x);
  // Set by hand, as the slots are filled here without a parse.
  full.any_clause = true;
  // An empty set changes nothing on either side, so a merge can begin with one.
  EXPECT_EQ(merge_feature_relationship_sets(full, FeatureRelationshipSet{}), full);
  EXPECT_EQ(merge_feature_relationship_sets(FeatureRelationshipSet{}, full), full);
  EXPECT_EQ(merge_feature_relationship_sets(FeatureRelationshipSet{}, FeatureRelationshipSet{}), FeatureRelationshipSet{});

  FeatureRelationshipSet more;
  more.subsets = single_target_subsetting(Span{40, 1, 41, 4}, y);
  more.intersects = single_target_relationship(Span{50, 1, 51, 2}, FeatureRelationshipKind::Intersects, y);
  more.any_clause = true;
  const FeatureRelationshipSet merged = merge_feature_relationship_sets(full, more);
  ASSERT_TRUE(merged.subsets);
  EXPECT_EQ(merged.subsets->targets, (std::vector<QualifiedNameRef>{x, y}));
  // From 10 to 40 + 4 = 44, hence 34. The spans of the other slots that lie between do not matter,
  // as each slot is joined by itself.
  EXPECT_EQ(merged.subsets->span, (Span{10, 1, 11, 34}));
  EXPECT_EQ(merged.redefines, full.redefines);
  EXPECT_EQ(merged.crosses, full.crosses);
  EXPECT_EQ(merged.intersects, more.intersects);
  EXPECT_FALSE(merged.references);
  EXPECT_TRUE(merged.any_clause);
}

struct PartCase {
  std::string text;
  // For false the columns behind it are ignored, and the check is that no records were left.
  bool ok;
  std::string typing = "-";
  std::string multiplicity = "-";
  std::string subsets = "-";
  std::string ordering = "-";
  std::string rest = "";
};

std::string describe_multiplicity(Text& t, const std::optional<Node<MultiplicityClause>>& m) {
  if (!m) return "-";
  // Rebuilds the split of the bounds: `[0..*]` prints as `0..*`, and a range held inside one bound
  // would show as `(.. a b)` instead.
  std::string out = m->payload.lower ? print_expression(t.context(), **m->payload.lower) + ".." : "";
  return out + print_expression(t.context(), *m->payload.upper);
}

// The clauses may come in any order and may be interleaved. Typings and subsettings can repeat and
// are merged, so ` : T :> a : U` gives T,U. A second multiplicity or a second ordering word ends
// the part and is left unread, as the rest ` [4]` shows. An empty part is a success and does not
// consume the blank before `{`.
TEST(FeatureSpecializationPart, AcceptedOrders) {
  // A second subsetting value refuses the entire part, although parse_feature_relationship_clauses
  // by itself would stop in front of that clause and succeed.
  for (const PartCase& c : std::vector<PartCase>{
           {"", true},
           {";", true, "-", "-", "-", "-", ";"},
           {" {", true, "-", "-", "-", "-", " {"},
           {" : T [0..*] ordered :> y;", true, "T", "0..*", "y", "ordered", ";"},
           {" [1] :> y : T", true, "T", "1", "y"},
           {" :> y : T [2]", true, "T", "2", "y"},
           {" : T [1] ordered :> a", true, "T", "1", "a", "ordered"},
           {" ordered : T", true, "T", "-", "-", "ordered"},
           {" : T :> a [1] nonunique :> b", true, "T", "1", "a,b"},
           {" : T :> a [3] ordered :> b", true, "T", "3", "a,b", "ordered"},
           {" : T [3] :> a [4]", true, "T", "3", "a", "-", " [4]"},
           {" : T :> a : U", true, "T,U", "-", "a"},
           {" : A [1] : B", true, "A,B", "1"},
           {" : T ordered : U", true, "T,U", "-", "-", "ordered"},
           {" [1] : T [2]", true, "T", "1", "-", "-", " [2]"},
           {" [1] ordered ordered", true, "-", "1", "-", "ordered", " ordered"},
           {" :> a = 1 :> b = 2", false},
           {" : ", false},
       }) {
    Text t(c.text);
    const RecordMark before = t.context().record_mark();
    auto r = parse_feature_specialization_part(t.input());
    if (!c.ok) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << c.text;
      EXPECT_EQ(t.context().record_mark().name_segments, before.name_segments) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    const FeatureSpecializationPart& p = r.value();
    EXPECT_EQ(p.typing ? names(t, p.typing->payload.types) : "-", c.typing) << c.text;
    EXPECT_EQ(describe_multiplicity(t, p.multiplicity), c.multiplicity) << c.text;
    EXPECT_EQ(relationship(t, p.subsets), c.subsets) << c.text;
    // Shows just whether the ordering slot is filled, not with which word; `nonunique` goes to the
    // other slot and leaves "-" here.
    EXPECT_EQ(p.properties.ordering ? "ordered" : "-", c.ordering) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

TEST(FeatureSpecializationPart, SubsettingValueTravelsWithTheNode) {
  Text t("x :> a = 1 :> b");
  auto r = parse_named_feature_specialization(t.input());
  ASSERT_TRUE(r.ok());
  const FeatureSpecialization& f = r.value().payload;
  ASSERT_TRUE(f.identification.name);
  EXPECT_EQ(f.identification_span, (Span{0, 1, 1, 1}));
  // The node reaches from the name to the last target, 15 bytes, while the identification span
  // above covers just the `x`.
  EXPECT_EQ(r.value().span, (Span{0, 1, 1, 15}));
  ASSERT_TRUE(f.subsets);
  // The value stands between two subsettings in the text; after the merge it belongs to the joined
  // clause and not to the target `a`.
  EXPECT_EQ(names(t, f.subsets->relationship.targets), "a,b");
  ASSERT_TRUE(f.subsets->value);
  EXPECT_EQ(print_expression(t.context(), **f.subsets->value), "1");
}

// The words are tried once each in a fixed order: direction, `derived`, `abstract` or `variation`,
// `constant`. `constant derived x` therefore takes `constant` and leaves `derived x`. A word
// counts only with a blank behind it, and that blank is consumed, so `out` at the end of the text
// stays a possible name.
TEST(FeaturePrefixFlags, WordsFollowedByBlanks) {
  struct FlagsCase {
    std::string text;
    FeaturePrefixFlags flags;
    std::string rest;
  };
  for (const FlagsCase& c : std::vector<FlagsCase>{
           {"in derived x", {FeatureDirection::In, true, std::nullopt, false}, "x"},
           {"derived abstract constant x", {std::nullopt, true, AbstractOrVariation::Abstract, true}, "x"},
           {"constant derived x", {std::nullopt, false, std::nullopt, true}, "derived x"},
           {"derivedx", {}, "derivedx"},
           {"in /*n*/ derived x", {FeatureDirection::In, false, std::nullopt, false}, "/*n*/ derived x"},
           {"inout variation y", {FeatureDirection::InOut, false, AbstractOrVariation::Variation, false}, "y"},
           {"out", {}, "out"},
       }) {
    Text t(c.text);
    auto r = parse_feature_prefix_flags(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.flags) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

TEST(FeatureClauses, FailedAttemptsLeaveNoRecords) {
  // The names of both bounds can be recorded before the leftover `c` shows that the clause fails,
  // so the records have to be taken back. The next text adds a name inside nested brackets.
  expect_refused_without_records("[a..b c]", [](const ParseInput& in) { return parse_multiplicity(in).ok(); });
  expect_refused_without_records("[a[b]..c d]", [](const ParseInput& in) { return parse_multiplicity(in).ok(); });
  // The failure comes late: a, b and c have been read when the second value refuses the part, and
  // the records of all three must go.
  expect_refused_without_records(" :> a, b = 1 :> c = 2",
                                 [](const ParseInput& in) { return parse_feature_specialization_part(in).ok(); });
}

}  // namespace
}  // namespace velmar::sysml_parser
