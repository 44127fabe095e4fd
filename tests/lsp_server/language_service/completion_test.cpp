// Completion in the language service: the contexts of line prefixes, the
// replace range, the keyword and snippet suggestions, the ranking and the
// ordering with its sort texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/lsp_server/language_service/completion.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::lsp_server::language_service {
// A named namespace: the test sources may be compiled together.
namespace completion_test {

using Kind = CompletionContextKind;

// One row holds a text before the cursor and the context expected after normalisation. The keyword
// is non-empty only in the AfterWord rows. The allowed kinds have no column here and are checked
// after the loop.
struct ContextRow {
  std::string line_prefix;
  Kind kind;
  std::string prefix;
  std::optional<std::string> qualifier;
  std::string keyword;
};

TEST(CompletionContext, LinePrefixes) {
  // The rows fix where a prefix is cut. The last separator divides it from its qualifier, so
  // "a.b.c" gives "a.b" and "c". A typed declaration needs white space between the colon and a
  // typed name: "part p : Wh" style text qualifies, "part wheel :Wh" does not and keeps the colon
  // in its prefix. The keyword before the colon matters too, since "item i : It" is Other while
  // the same shape after "part" or "port" is typed.
  const std::vector<ContextRow> rows = {
      {"", Kind::LineStart, "", std::nullopt, ""},
      {"   \t", Kind::LineStart, "", std::nullopt, ""},
      {"  part ", Kind::AfterWord, "", std::nullopt, "part"},
      {"part", Kind::LineStart, "part", std::nullopt, ""},
      {"part x", Kind::AfterWord, "x", std::nullopt, "part"},
      {"part wheel : Wh", Kind::TypedDeclaration, "Wh", std::nullopt, ""},
      {"port p : Pkg::Po", Kind::TypedDeclaration, "Po", "Pkg", ""},
      {"part p : ", Kind::TypedDeclaration, "", std::nullopt, ""},
      {"part p:", Kind::TypedDeclaration, "", std::nullopt, ""},
      {"item i : It", Kind::Other, "It", std::nullopt, ""},
      {"part wheel :Wh", Kind::Other, ":Wh", std::nullopt, ""},
      {"import ISQ::", Kind::QualifiedName, "", "ISQ", ""},
      {"  x : Vehicles::Ca", Kind::QualifiedName, "Ca", "Vehicles", ""},
      {"a.b.c", Kind::MemberAccess, "c", "a.b", ""},
      {".x", Kind::LineStart, ".x", std::nullopt, ""},
      {"part x { pa", Kind::AfterBrace, "pa", std::nullopt, ""},
      {"   // see Pkg::El", Kind::Other, "Pkg::El", std::nullopt, ""},
      // Normalised: an empty word after a brace or other text starts a line.
      {"part x {", Kind::LineStart, "", std::nullopt, ""},
      {"x = ", Kind::LineStart, "", std::nullopt, ""},
      // White space before the cursor: nothing typed at it, so an accepted
      // item keeps the space.
      {"part x ", Kind::LineStart, "", std::nullopt, ""},
      {"part def ", Kind::LineStart, "", std::nullopt, ""},
      {"  pa ", Kind::LineStart, "", std::nullopt, ""},
      {"part x { pa\t", Kind::LineStart, "", std::nullopt, ""},
  };
  for (const ContextRow& row : rows) {
    // The guillemets show where the prefix ends in a failure message, which matters for rows that
    // differ only in trailing white space.
    SCOPED_TRACE("«" + row.line_prefix + "»");
    // The rows see detection and normalisation combined. A change in either step can fail a row,
    // so the plain detector is checked separately below.
    const CompletionContext context = normalize_completion_context(detect_completion_context(row.line_prefix));
    EXPECT_EQ(context.kind, row.kind);
    EXPECT_EQ(context.prefix, row.prefix);
    EXPECT_EQ(context.qualifier, row.qualifier);
    EXPECT_EQ(context.keyword, row.keyword);
  }
  // The allowed kinds are metaclass numbers. Vector equality also compares their order, so
  // reordering a list fails here just as adding a kind does.
  EXPECT_EQ(detect_completion_context("part wheel : Wh").allowed_kinds,
            std::vector<std::uint8_t>{sysml_source::kind_from_name("PartDefinition")});
  EXPECT_EQ(detect_completion_context("port p : P").allowed_kinds,
            (std::vector<std::uint8_t>{11, 18}));
  EXPECT_EQ(detect_completion_context("attribute a : A").allowed_kinds,
            (std::vector<std::uint8_t>{5, 9, 7, 14, 90, 85, 86, 87}));
  // Before normalisation the brace is seen.
  EXPECT_EQ(detect_completion_context("part x {").kind, Kind::AfterBrace);
  // Surrounding white space is dropped, but what is left must be exactly one keyword in its own
  // case: "Part" and "part def" give nothing.
  EXPECT_EQ(declaration_keyword_of("  attribute\t"), "attribute");
  EXPECT_FALSE(declaration_keyword_of("Part"));
  EXPECT_FALSE(declaration_keyword_of("part def"));
}

TEST(CompletionContext, ReplaceRangeCountsUtf16) {
  using sysml_resolution::syntax::TextRange;
  // The range ends at the cursor and starts the prefix's length before it. With an empty prefix
  // both ends meet, which makes it a plain insertion.
  EXPECT_EQ(completion_replace_range(2, 7, ""), (TextRange{2, 7, 2, 7}));
  // The four bytes are one character outside the basic plane, which takes two UTF-16 units, so the
  // start is 5 - 2 = 3. Counting bytes would give 1, counting code points 4.
  EXPECT_EQ(completion_replace_range(2, 5, "\xF0\x9D\x90\x80"), (TextRange{2, 3, 2, 5}));
  // Six units before column 2 would pass the start of the line; the start stops at 0 instead of
  // wrapping round as an unsigned number.
  EXPECT_EQ(completion_replace_range(0, 2, "longer"), (TextRange{0, 0, 0, 2}));
}

TEST(CompletionCandidates, KeywordsSnippetsAndKinds) {
  const sysml_resolution::syntax::TextRange range{0, 0, 0, 0};
  std::vector<CompletionCandidate> candidates;
  const CompletionContext start{};
  // Both functions append to the same list, so the order of these calls decides the indices below:
  // snippets first, then keywords, with index 9 used as the first keyword.
  snippet_completions(start, range, candidates);
  keyword_completions(start, range, candidates);
  ASSERT_EQ(candidates.size(), 38U);
  EXPECT_EQ(candidates[0].sort_label, "part def");
  EXPECT_EQ(candidates[0].bonus, 40);
  EXPECT_EQ(candidates[0].tier, kSnippetTier);
  EXPECT_TRUE(candidates[0].entry.snippet);
  EXPECT_EQ(candidates[0].entry.new_text, "part def ${1:Name} {\n\t$0\n}");
  EXPECT_EQ(candidates[0].entry.resolve_detail, "part definition");
  EXPECT_EQ(candidates[9].sort_label, "package");
  EXPECT_EQ(candidates[9].tier, kKeywordTier);
  EXPECT_EQ(candidates[9].entry.detail, "keyword");
  EXPECT_FALSE(candidates[9].entry.resolve_detail);
  // "in" and "out" share their description.
  const auto of = [&](std::string_view label) {
    // Starting at index 9 keeps the search among the keywords, so a snippet with the same label
    // cannot be found in their place.
    return std::find_if(candidates.begin() + 9, candidates.end(),
                        [&](const CompletionCandidate& c) { return c.sort_label == label; })
        ->entry.documentation;
  };
  // Without this check the next comparison would also pass if both descriptions were absent.
  EXPECT_TRUE(of("in"));
  EXPECT_EQ(of("in"), of("out"));

  CompletionContext after;
  after.kind = Kind::AfterWord;
  after.keyword = "port";
  candidates.clear();
  snippet_completions(after, range, candidates);
  keyword_completions(after, range, candidates);
  // After a declaration keyword the two calls together give a single candidate, "def", and its
  // detail is built from the context's keyword, here "port".
  ASSERT_EQ(candidates.size(), 1U);
  EXPECT_EQ(candidates[0].sort_label, "def");
  EXPECT_EQ(candidates[0].entry.detail, "port definition");
  // In these contexts names are wanted, not syntax, so neither function adds anything even though
  // a prefix has been typed.
  for (const Kind kind : {Kind::TypedDeclaration, Kind::QualifiedName, Kind::MemberAccess, Kind::Other}) {
    candidates.clear();
    CompletionContext other;
    other.kind = kind;
    other.prefix = "x";
    snippet_completions(other, range, candidates);
    keyword_completions(other, range, candidates);
    EXPECT_TRUE(candidates.empty());
  }

  const auto kind_of = [](std::string_view metaclass) {
    return candidate_kind_of_metaclass(sysml_source::kind_from_name(metaclass));
  };
  EXPECT_EQ(kind_of("LibraryPackage"), CandidateKind::Module);
  EXPECT_EQ(kind_of("PartDefinition"), CandidateKind::Class);
  EXPECT_EQ(kind_of("InterfaceUsage"), CandidateKind::Interface);
  EXPECT_EQ(kind_of("BooleanExpression"), CandidateKind::Function);
  EXPECT_EQ(kind_of("AttributeUsage"), CandidateKind::Property);
  EXPECT_EQ(kind_of("PartUsage"), CandidateKind::Variable);
  EXPECT_EQ(kind_of("UseCaseDefinition"), CandidateKind::Event);
  // Reference is also the answer for the bare number 110 below, so a metaclass without a more
  // specific kind still gets a usable one. None, by contrast, has no protocol number at all.
  EXPECT_EQ(kind_of("EnumerationUsage"), CandidateKind::Reference);
  EXPECT_EQ(candidate_kind_of_metaclass(110), CandidateKind::Reference);
  EXPECT_EQ(lsp_completion_item_kind(CandidateKind::Event), 23U);
  EXPECT_FALSE(lsp_completion_item_kind(CandidateKind::None));
}

// Builds a candidate as if it came from the model. The sort label must be copied before the label
// is moved into the entry. The default metaclass 3 is one that "part p : " accepts, as the typed
// case below shows.
CompletionCandidate element(std::string label, std::int32_t tier, std::uint8_t metaclass = 3) {
  CompletionCandidate candidate;
  candidate.sort_label = label;
  candidate.entry.label = std::move(label);
  candidate.tier = tier;
  candidate.metaclass = metaclass;
  candidate.entry.item_kind = candidate_kind_of_metaclass(metaclass);
  return candidate;
}

TEST(CompletionRanking, ScoresTiersAndSortTexts) {
  const sysml_resolution::syntax::TextRange range{0, 0, 0, 2};
  // «Pa» at the start of a line.
  CompletionContext pa;
  pa.prefix = "Pa";
  std::vector<CompletionCandidate> candidates;
  snippet_completions(pa, range, candidates);
  keyword_completions(pa, range, candidates);
  candidates.push_back(element("Compart", kDocumentMemberTier));
  // Ranking changes tiers and bonuses in place and leaves the positions alone, so the indices from
  // the calls above still hold until the list is ordered.
  rank_completion_candidates(pa, {}, {}, candidates);
  // The snippet started with a bonus of 40, and 40 + 720 = 760; "package" ends at 720. The
  // lower-case labels match the typed "Pa", so case does not count.
  EXPECT_EQ(candidates[0].bonus, 760);
  EXPECT_EQ(candidates[9].sort_label, "package");
  EXPECT_EQ(candidates[9].bonus, 720);
  EXPECT_EQ(candidates[9].tier, 5000);
  EXPECT_EQ(candidates.back().bonus, 45);
  EXPECT_EQ(candidates.back().tier, kDocumentMemberTier);
  const auto ordered = order_completion_candidates(dedupe_completion_candidates(candidates));
  // The typed prefix filters nothing out: the 38 snippets and keywords and the one added element
  // are all still there.
  EXPECT_EQ(ordered.size(), 39U);
  // A sort text is 9999 minus the tier, the position in six digits, then the label. Here 9999 -
  // 7000 = 2999, so a higher tier sorts first when a client compares the texts in ascending order.
  EXPECT_EQ(ordered[0].sort_text, "2999_000000_part def");

  // A part's type: part definitions rise, other kinds fall; an import keeps its tier.
  CompletionContext typed = detect_completion_context("part p : ");
  candidates = {element("Car", kMemberTier, 3), element("speed", kQualifiedMemberTier, 6),
                element("Imported", 3000, 3)};
  // An import target shields only the tier. The bonus of 300 for a fitting type is still given.
  candidates[2].entry.import_target = "id";
  rank_completion_candidates(typed, {}, {}, candidates);
  EXPECT_EQ(candidates[0].tier, 5000);
  EXPECT_EQ(candidates[0].bonus, 300);
  EXPECT_EQ(candidates[1].tier, 1000);
  EXPECT_EQ(candidates[1].bonus, -250);
  EXPECT_EQ(candidates[2].tier, 3000);
  EXPECT_EQ(candidates[2].bonus, 300);

  // After a keyword: the "def" snippet, then with a typed «d».
  for (const auto& [line, score] : std::vector<std::pair<std::string, std::int32_t>>{{"part ", 160}, {"part d", 580}}) {
    const CompletionContext context = detect_completion_context(line);
    candidates.clear();
    snippet_completions(context, range, candidates);
    rank_completion_candidates(context, {}, {}, candidates);
    // The two scores differ by 420, which is what typing the "d" adds.
    EXPECT_EQ(candidates[0].bonus, score) << line;
  }
  // A preferred label; equal ranks by label bytes; a body start's penalty.
  CompletionContext qualified = detect_completion_context("ISQ::");
  candidates = {element("alpha", kQualifiedMemberTier), element("Zeta", kQualifiedMemberTier),
                element("ISQ", kQualifiedMemberTier)};
  rank_completion_candidates(qualified, {"ISQ"}, {}, candidates);
  EXPECT_EQ(candidates[2].tier, 6000);
  EXPECT_EQ(candidates[2].bonus, 500);
  const auto sorted = order_completion_candidates(candidates);
  EXPECT_EQ(sorted[0].sort_text, "3999_000000_ISQ");
  // The comparison is by bytes, where upper case comes before lower case, so "Zeta" precedes
  // "alpha" although both have the same tier and bonus.
  EXPECT_EQ(sorted[1].label, "Zeta");
  EXPECT_EQ(sorted[2].sort_text, "4999_000002_alpha");
  CompletionContext brace = detect_completion_context("{ p");
  candidates.clear();
  keyword_completions(brace, range, candidates);
  rank_completion_candidates(brace, {}, {"keyword"}, candidates);
  EXPECT_EQ(candidates[0].bonus, 420 + 300 + 120 - 20);
  // Tiers past 9999 and an item at position 12.
  candidates = {element("big", 10000)};
  // The labels run from m10 to m21, all with two digits, so their byte order is also their numeric
  // order. With "big" in front and "z" behind, "z" lands at position 13.
  for (int i = 0; i < 12; ++i) candidates.push_back(element("m" + std::to_string(10 + i), 1000));
  candidates.push_back(element("z", 1000));
  const auto many = order_completion_candidates(candidates);
  // 9999 - 10000 is -1, padded to four characters with the sign included.
  EXPECT_EQ(many[0].sort_text, "-001_000000_big");
  EXPECT_EQ(many[13].sort_text, "8999_000013_z");
  EXPECT_TRUE(order_completion_candidates({}).empty());
  // A limit keeps the first entries as they are.
  const auto first = order_completion_candidates(candidates, 5);
  // Equality covers the sort texts as well, so the limit must not change how positions are
  // numbered.
  EXPECT_EQ(first, std::vector<CompletionEntry>(many.begin(), many.begin() + 5));

  // Candidates of one label differing only in detail both stay; exact repeats go.
  candidates.clear();
  snippet_completions(CompletionContext{}, range, candidates);
  keyword_completions(CompletionContext{}, range, candidates);
  keyword_completions(CompletionContext{}, range, candidates);
  // The second keyword call repeats each keyword entry. The count returns to the 38 that one call
  // of each function gave in the earlier test.
  EXPECT_EQ(dedupe_completion_candidates(candidates).size(), 38U);
}

}  // namespace completion_test
}  // namespace velmar::lsp_server::language_service
