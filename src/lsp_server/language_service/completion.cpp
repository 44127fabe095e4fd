/*
 * Works out what the text before the cursor on a line calls for, builds keyword and snippet
 * candidates for it, and turns a candidate list into sorted completion entries. The detected
 * context, with its kind, typed prefix, qualifier, keyword and allowed metaclasses, steers both
 * the building and the scoring. Builders append to a caller's vector and set a starting tier and
 * bonus. Ranking rewrites those two numbers, and ordering reads them, so ranking has to come
 * before ordering. Apart from constant lookup tables nothing is kept between calls.
 */
#include "velmar/lsp_server/language_service/completion.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::lsp_server::language_service {
// A named namespace: the server's sources may be compiled together.
using sysml_resolution::syntax::TextRange;

namespace completion_detail {

// The start of the character that ends at `at` (`at` > 0).
std::size_t previous_start(std::string_view text, std::size_t at) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx), at most four bytes in all, so a malformed
  // run of them cannot drag the start far back. For the two bytes C3 A9 and `at` = 2 the result is
  // 0. The result is always below `at`, which lets the backward loops below end.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && at - start < 4) --start;
  return start;
}

bool is_white(char32_t c) { return common::is_white_space_code_point(c); }

// `text` without trailing Unicode white space.
std::string_view trim_end_white(std::string_view text) {
  // Walks backwards one whole character at a time, because Unicode white space can take several
  // bytes. Text that is all white gives an empty view. The result points into `text`, so it lives
  // only as long as the caller's buffer.
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    if (!is_white(common::decode_utf8_at(text, start).code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_start_white(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = common::decode_utf8_at(text, begin);
    if (!is_white(decoded.code_point)) break;
    begin += decoded.length;
  }
  return text.substr(begin);
}

// The separators `.`, `:` and `>` count as name characters, so a path such as `Pkg::Sub` or `a.b`
// stays one word and can be split later. This is also why a colon typed directly after a name ends
// up inside the word, which detect_completion_context has to undo.
bool is_name_character(char32_t c) {
  return common::is_alphanumeric_code_point(c) || c == '.' || c == ':' || c == '>' || c == '_' ||
         (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')));
}

// The start of the longest run of name characters that ends the text.
std::size_t trailing_word_start(std::string_view text) {
  // Returns text.size() when the last character is not a name character, which makes the caller's
  // word empty.
  std::size_t begin = text.size();
  while (begin > 0) {
    const std::size_t start = previous_start(text, begin);
    if (!is_name_character(common::decode_utf8_at(text, start).code_point)) break;
    begin = start;
  }
  return begin;
}

std::uint8_t code(std::string_view name) { return sysml_source::kind_from_name(name); }

// The metaclasses that may follow the colon in a declaration starting with `word`. A word other
// than these three gives an empty list, and with an empty list no candidate fits in
// rank_completion_candidates.
std::vector<std::uint8_t> allowed_kinds_of(std::string_view word) {
  std::vector<std::uint8_t> out;
  const auto add = [&](std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) out.push_back(code(name));
  };
  if (word == "part") add({"PartDefinition"});
  if (word == "port") add({"PortDefinition", "InterfaceDefinition"});
  if (word == "attribute") {
    add({"AttributeDefinition", "ItemDefinition", "EnumerationDefinition", "OccurrenceDefinition", "DataType",
         "Classifier", "Class", "Structure"});
  }
  return out;
}

CompletionContext make(CompletionContextKind kind, std::string_view prefix) {
  CompletionContext context;
  context.kind = kind;
  context.prefix = std::string(prefix);
  return context;
}

// The snippet table: label, detail, documentation, insert text.
struct Snippet {
  std::string_view label;
  std::string_view detail;
  std::string_view documentation;
  // Snippet syntax: `${1:Name}` is a tab stop with placeholder text and `$0` is where the cursor
  // ends up.
  std::string_view insert_text;
};
// The first entry has to stay `part def` for it to get the extra bonus, since snippet_completions
// picks it by position. Keep the array size equal to the number of rows: a larger size would
// compile and add empty snippets.
constexpr std::array<Snippet, 9> kSnippets = {{
    {"part def", "part definition", "Declare a reusable part definition", "part def ${1:Name} {\n\t$0\n}"},
    {"part", "part usage", "Declare a typed part usage", "part ${1:name} : ${2:Type}"},
    {"port", "port usage", "Declare a typed port usage", "port ${1:name} : ${2:PortType}"},
    {"attribute", "attribute usage", "Declare a typed attribute usage", "attribute ${1:name} : ${2:AttributeType}"},
    {"requirement def", "requirement definition", "Declare a reusable requirement definition",
     "requirement def ${1:Name} {\n\tdoc /* $2 */\n\t$0\n}"},
    {"interface def", "interface definition", "Declare a reusable interface definition",
     "interface def ${1:Name} {\n\t$0\n}"},
    {"action def", "action definition", "Declare a reusable action definition", "action def ${1:Name} {\n\t$0\n}"},
    {"connect", "connection usage", "Connect two ports or parts", "connect ${1:source} to ${2:target}"},
    {"import", "import statement", "Import a package or its members", "import ${1:Package::*}"},
}};

// Clamps in 64 bits before narrowing, so sums of tiers and bonuses stop at the int32 limits
// instead of wrapping and reversing the order.
std::int32_t saturating(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace completion_detail

// Matches only when the keyword is the whole text apart from surrounding white space: ` part `
// gives `part`, while `part x` gives nothing. The returned view refers to a string literal, not to
// `text`, so it outlives the argument.
std::optional<std::string_view> declaration_keyword_of(std::string_view text) noexcept {
  using namespace completion_detail;
  const std::string_view trimmed = trim_start_white(trim_end_white(text));
  for (const std::string_view keyword : {"def", "part", "port", "action", "package", "attribute"}) {
    if (trimmed == keyword) return keyword;
  }
  return std::nullopt;
}

// The checks run in order and the first match wins, so moving one changes the result for lines
// that satisfy several. `part ` and `part de` give AfterWord, `part x : En` gives
// TypedDeclaration, `a.b` gives MemberAccess, and `x { pa` gives AfterBrace with the prefix `pa`.
CompletionContext detect_completion_context(std::string_view line_prefix) {
  using namespace completion_detail;
  using Kind = CompletionContextKind;
  // After a lone declaration keyword and a space or tab.
  std::string_view spaced = line_prefix;
  while (!spaced.empty() && (spaced.back() == ' ' || spaced.back() == '\t')) spaced.remove_suffix(1);
  // A shorter `spaced` proves there was a space or tab after the keyword. With the cursor right
  // behind `part` the user is still typing that word, so it is handled further down as an ordinary
  // prefix.
  if (spaced.size() < line_prefix.size()) {
    if (const auto keyword = declaration_keyword_of(spaced)) {
      CompletionContext context = make(Kind::AfterWord, "");
      context.keyword = std::string(*keyword);
      return context;
    }
  }
  const std::string_view trimmed = trim_end_white(line_prefix);
  if (trimmed.empty()) return make(Kind::LineStart, "");
  // White space before the cursor: nothing typed at it yet.
  const bool spaced_cursor = trimmed.size() < line_prefix.size();
  // Comment lines become Other before any keyword or colon is looked at, so `// part x : E` is not
  // taken for a declaration.
  if (trim_start_white(trimmed).starts_with("//")) {
    return make(Kind::Other, spaced_cursor ? std::string_view() : trailing_identifier(trimmed));
  }
  // From here `word` is what is being typed and `before` is the rest of the line to its left. With
  // white space at the cursor `word` stays empty and `before` is the whole prefix.
  std::string_view word;
  std::string_view before = line_prefix;
  if (!spaced_cursor) {
    const std::size_t start = trailing_word_start(trimmed);
    word = trimmed.substr(start);
    before = trimmed.substr(0, start);
    // The cursor follows a single colon.
    if (word.ends_with(':') && (word == ":" || !word.ends_with("::"))) {
      // In `part x:` the trailing word is `x:`. Clearing it and giving the colon back to `before`
      // lets the type check below see it; otherwise `before` would be `part ` and the line would
      // count as AfterWord. A word ending in `::` is left alone, as it is an unfinished qualified
      // name.
      word = std::string_view();
      before = trimmed;
    }
  }
  // Drops the white space between the colon or brace and the word, so `part x :  En` and `part x :
  // En` are treated alike.
  const std::string_view head = trim_end_white(before);
  if (head.ends_with(':') && !head.ends_with("::")) {
    // Only the first word of the line decides the allowed kinds. For `attribute mass : Re` that is
    // `attribute`; a line such as `ref part x : E` starts with `ref` and falls through to the
    // later checks.
    const std::string_view rest = trim_start_white(head.substr(0, head.size() - 1));
    std::size_t end = 0;
    while (end < rest.size()) {
      const auto decoded = common::decode_utf8_at(rest, end);
      if (is_white(decoded.code_point)) break;
      end += decoded.length;
    }
    const std::string_view first = rest.substr(0, end);
    if (first == "part" || first == "port" || first == "attribute") {
      CompletionContext context = make(Kind::TypedDeclaration, word);
      context.allowed_kinds = allowed_kinds_of(first);
      // For a qualified type the prefix becomes just the last segment, because that is what
      // candidates are matched against and what gets replaced. An unqualified word stays the
      // prefix as it is.
      if (const auto split = split_last_qualifier(word)) {
        context.qualifier = std::string(split->first);
        context.prefix = std::string(split->second);
      }
      return context;
    }
  }
  // Reached with a partly typed word, as in `part de`, or when the white space after the keyword
  // is neither a space nor a tab, which the first check does not strip.
  if (const auto keyword = declaration_keyword_of(before)) {
    CompletionContext context = make(Kind::AfterWord, word);
    context.keyword = std::string(*keyword);
    return context;
  }
  // Tested before the `::` split, so `P::a.b` is member access on `P::a` with the prefix `b`. The
  // last dot splits the word: `a.b.c` gives the qualifier `a.b`. A word that starts with its only
  // dot has nothing to qualify and is passed on.
  if (const auto dot = word.rfind('.'); dot != std::string_view::npos && dot > 0) {
    CompletionContext context = make(Kind::MemberAccess, word.substr(dot + 1));
    context.qualifier = std::string(word.substr(0, dot));
    return context;
  }
  if (const auto split = split_last_qualifier(word)) {
    CompletionContext context = make(Kind::QualifiedName, split->second);
    context.qualifier = std::string(split->first);
    return context;
  }
  // Any text left of the word rules out LineStart; only a brace directly before it, ignoring white
  // space, gives AfterBrace.
  if (!trim_start_white(head).empty()) return make(head.ends_with('{') ? Kind::AfterBrace : Kind::Other, word);
  return make(Kind::LineStart, word);
}

// With nothing typed, these three kinds all collapse to the default context, so later steps can no
// longer tell them apart. Code that depends on the difference must read the kind before this call.
// The other kinds, and any context with a prefix, pass through unchanged.
CompletionContext normalize_completion_context(CompletionContext context) {
  using Kind = CompletionContextKind;
  if (context.prefix.empty() &&
      (context.kind == Kind::LineStart || context.kind == Kind::AfterBrace || context.kind == Kind::Other)) {
    return CompletionContext{};
  }
  return context;
}

// The range covers the typed prefix and ends at the cursor. Lengths are in UTF-16 units to match
// `character`: a cursor at 12 with the prefix `Eng` gives 9 to 12. A prefix longer than
// `character` starts the range at 0, since the unsigned subtraction would otherwise wrap.
TextRange completion_replace_range(std::uint32_t line, std::uint32_t character, std::string_view prefix) noexcept {
  const std::uint32_t length = utf16_length(prefix);
  return {line, length > character ? 0 : character - length, line, character};
}

CandidateKind candidate_kind_of_metaclass(std::uint8_t metaclass) noexcept {
  // Built once, on the first call, so later lookups are a single array access instead of name
  // comparisons. Metaclasses not named below stay Reference.
  static const std::array<CandidateKind, 102> table = [] {
    std::array<CandidateKind, 102> out{};
    out.fill(CandidateKind::Reference);
    const auto set = [&](CandidateKind kind, std::initializer_list<std::string_view> names) {
      for (const std::string_view name : names) {
        const std::uint8_t c = completion_detail::code(name);
        // Guards the write, so a name whose code lies beyond the table is skipped. If a name were
        // listed under two kinds, the later `set` call would win.
        if (c < out.size()) out[c] = kind;
      }
    };
    set(CandidateKind::Module, {"Namespace", "Package", "LibraryPackage"});
    set(CandidateKind::Class, {"PartDefinition", "EnumerationDefinition", "ItemDefinition", "OccurrenceDefinition",
                               "Definition", "Usage", "Classifier", "Class", "Structure", "Association",
                               "AssociationStructure", "DataType", "Metaclass"});
    set(CandidateKind::Interface, {"PortDefinition", "InterfaceDefinition", "InterfaceUsage"});
    set(CandidateKind::Function, {"ActionDefinition", "ActionUsage", "CalculationDefinition", "CalculationUsage",
                                  "Behavior", "Function", "Predicate", "Interaction", "Step", "Expression",
                                  "BooleanExpression"});
    set(CandidateKind::Property, {"AttributeDefinition", "AttributeUsage", "Feature"});
    set(CandidateKind::Variable,
        {"PartUsage", "ItemUsage", "PortUsage", "OccurrenceUsage", "ReferenceUsage", "ForLoopVariable"});
    set(CandidateKind::Event, {"ConstraintDefinition", "RequirementDefinition", "ConcernDefinition", "CaseDefinition",
                               "AnalysisCaseDefinition", "VerificationCaseDefinition", "UseCaseDefinition"});
    return out;
  }();
  // Codes of 102 and above, including the 255 that ranking treats as no match, also come out as
  // Reference.
  return metaclass < table.size() ? table[metaclass] : CandidateKind::Reference;
}

// The numbers are the CompletionItemKind values fixed by the Language Server Protocol, so they
// must not be renumbered to follow the enum. None gives no value, which lets a caller leave the
// field out.
std::optional<std::uint32_t> lsp_completion_item_kind(CandidateKind kind) noexcept {
  switch (kind) {
    case CandidateKind::Keyword:
      return 14;
    case CandidateKind::Snippet:
      return 15;
    case CandidateKind::Module:
      return 9;
    case CandidateKind::Class:
      return 7;
    case CandidateKind::Interface:
      return 8;
    case CandidateKind::Function:
      return 3;
    case CandidateKind::Property:
      return 10;
    case CandidateKind::Variable:
      return 6;
    case CandidateKind::Event:
      return 23;
    case CandidateKind::Reference:
      return 18;
    case CandidateKind::None:
      break;
  }
  return std::nullopt;
}

const std::vector<std::string_view>& completion_keywords() {
  // The order of this list has no effect on the final order, as candidates are sorted by tier,
  // bonus and label.
  static const std::vector<std::string_view> keywords = {
      "package", "library",  "part",       "attribute", "port",    "connection", "interface", "item",
      "action",  "requirement", "ref",     "in",        "out",     "bind",       "allocate",  "abstract",
      "def",     "variant",  "references", "private",   "public",  "entry",      "exit",      "state",
      "do",      "then",     "transition", "constraint", "exhibit"};
  return keywords;
}

void keyword_completions(const CompletionContext& context, const TextRange& range,
                         std::vector<CompletionCandidate>& out) {
  // Keywords are offered only where a new statement can begin. They are not filtered by the prefix
  // here; ranking merely scores matches higher.
  if (context.kind != CompletionContextKind::LineStart && context.kind != CompletionContextKind::AfterBrace) return;
  for (const std::string_view keyword : completion_keywords()) {
    CompletionCandidate candidate;
    candidate.sort_label = std::string(keyword);
    CompletionEntry& entry = candidate.entry;
    entry.label = std::string(keyword);
    entry.filter_text = entry.label;
    entry.new_text = entry.label;
    entry.detail = "keyword";
    if (const auto doc = keyword_hover_doc(keyword)) entry.documentation = std::string(doc->description);
    entry.range = range;
    entry.item_kind = CandidateKind::Keyword;
    candidate.tier = kKeywordTier;
    out.push_back(std::move(candidate));
  }
}

// The arguments are copied into the candidate, so a caller may pass a view of a temporary string,
// as the AfterWord case below does. Filtering uses the label while `new_text` holds the tab stops,
// which `snippet` marks as needing expansion.
CompletionCandidate snippet_candidate(std::string_view label, std::string_view detail, std::string_view documentation,
                                      std::string_view insert_text, const TextRange& range) {
  CompletionCandidate candidate;
  candidate.sort_label = std::string(label);
  CompletionEntry& entry = candidate.entry;
  entry.label = std::string(label);
  entry.filter_text = entry.label;
  entry.new_text = std::string(insert_text);
  entry.detail = std::string(detail);
  entry.resolve_detail = entry.detail;
  entry.documentation = std::string(documentation);
  entry.resolve_documentation = entry.documentation;
  entry.range = range;
  entry.snippet = true;
  entry.item_kind = CandidateKind::Snippet;
  candidate.tier = kSnippetTier;
  return candidate;
}

void snippet_completions(const CompletionContext& context, const TextRange& range,
                         std::vector<CompletionCandidate>& out) {
  if (context.kind == CompletionContextKind::AfterWord) {
    // The declaration keyword is already on the line, so the insert text begins at `def`: after
    // `part ` the line becomes `part def Name {`. It is the only snippet offered here.
    out.push_back(snippet_candidate("def", context.keyword + " definition", "Declare a reusable definition",
                                    "def ${1:Name} {\n\t$0\n}", range));
    return;
  }
  if (context.kind != CompletionContextKind::LineStart && context.kind != CompletionContextKind::AfterBrace) return;
  for (const auto& snippet : completion_detail::kSnippets) {
    out.push_back(snippet_candidate(snippet.label, snippet.detail, snippet.documentation, snippet.insert_text, range));
  }
  // Counts back from the end because `out` may already hold other candidates, such as keywords;
  // this is the first snippet just added.
  out[out.size() - completion_detail::kSnippets.size()].bonus = 40;
}

// Updates tier and bonus in place. The old bonus is the starting score, so a second run on the
// same list would add the points again. For the prefix `eng` after `part x :`, a `PartDefinition`
// labelled `Engine` with bonus 0 gets 420 + 300 = 720 and a tier of at least 5000; a candidate of
// another metaclass with that label gets 420 - 250 = 170 and a tier of at most 1000.
void rank_completion_candidates(const CompletionContext& context, const std::vector<std::string>& preferred_labels,
                                const std::vector<std::string>& detail_hints,
                                std::vector<CompletionCandidate>& candidates) {
  using Kind = CompletionContextKind;
  const std::string prefix = common::unicode_lower(context.prefix);
  for (CompletionCandidate& candidate : candidates) {
    std::int64_t tier = candidate.tier;
    std::int64_t score = candidate.bonus;
    if (!prefix.empty()) {
      const std::string label = common::unicode_lower(candidate.sort_label);
      // A match at the start of the label outweighs one inside it, and the two never add up. Both
      // sides are lowercased, so case does not matter. Candidates without a match remain in the
      // list.
      score += label.starts_with(prefix) ? 420 : (label.find(prefix) != std::string::npos ? 45 : 0);
    }
    bool fits = false;
    switch (context.kind) {
      case Kind::LineStart:
      case Kind::AfterBrace:
        fits = candidate.entry.item_kind == CandidateKind::Keyword || candidate.entry.item_kind == CandidateKind::Snippet;
        break;
      case Kind::TypedDeclaration:
        // A metaclass of 255 never fits, even if `allowed_kinds` holds that value too.
        fits = candidate.metaclass != 255 && std::find(context.allowed_kinds.begin(), context.allowed_kinds.end(),
                                                       candidate.metaclass) != context.allowed_kinds.end();
        break;
      case Kind::AfterWord:
        fits = candidate.sort_label == "def";
        break;
      case Kind::QualifiedName:
      case Kind::MemberAccess:
      case Kind::Other:
        break;
    }
    if (fits) {
      // Takes the maximum, so a candidate that already has a higher tier is not pulled down.
      tier = std::max<std::int64_t>(tier, 5000);
      score += 300;
    }
    // Preferred labels land above merely fitting ones, 6000 against 5000, and a candidate that is
    // both collects both scores.
    if (std::find(preferred_labels.begin(), preferred_labels.end(), candidate.sort_label) != preferred_labels.end()) {
      tier = std::max<std::int64_t>(tier, 6000);
      score += 500;
    }
    if (candidate.entry.detail) {
      const std::string& detail = *candidate.entry.detail;
      // Several matching hints still add 120 only once.
      if (std::any_of(detail_hints.begin(), detail_hints.end(),
                      [&](const std::string& hint) { return detail.find(hint) != std::string::npos; })) {
        score += 120;
      }
    }
    if (context.kind == Kind::AfterWord) score -= 140;
    if (context.kind == Kind::AfterBrace) score -= 20;
    // Runs after the preferred check on purpose: in a typed declaration a preferred label of the
    // wrong metaclass is still capped at 1000, though it keeps its 500 points less these 250.
    if (context.kind == Kind::TypedDeclaration && !fits) {
      tier = std::min<std::int64_t>(tier, 1000);
      score -= 250;
    }
    // Candidates that carry an import target keep the tier they came with, so neither fitting nor
    // preference can lift them; their bonus is still updated.
    if (!candidate.entry.import_target) candidate.tier = completion_detail::saturating(tier);
    candidate.bonus = completion_detail::saturating(score);
  }
}

// Label, detail and label description together form the identity, so equal labels with different
// details all survive. The first of several duplicates is kept, which makes the input order
// matter. A missing detail counts the same as an empty one.
std::vector<CompletionCandidate> dedupe_completion_candidates(std::vector<CompletionCandidate> candidates) {
  std::unordered_set<std::string> seen;
  seen.reserve(candidates.size());
  std::vector<CompletionCandidate> out;
  out.reserve(candidates.size());
  std::string key;
  for (CompletionCandidate& candidate : candidates) {
    key = candidate.sort_label;
    key += '|';
    key += candidate.entry.detail.value_or(std::string());
    key += '|';
    if (candidate.entry.label_details && candidate.entry.label_details->description) {
      key += *candidate.entry.label_details->description;
    }
    if (seen.insert(key).second) out.push_back(std::move(candidate));
  }
  return out;
}

// Sorts by higher tier, then higher bonus, then label; full ties keep their input order. The limit
// applies after sorting, so the lowest ranked are dropped, and a limit of 0 gives an empty list.
std::vector<CompletionEntry> order_completion_candidates(std::vector<CompletionCandidate> candidates, std::size_t limit) {
  // Sorted by position: the candidates themselves are large.
  std::vector<std::uint32_t> order(candidates.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const CompletionCandidate& a = candidates[x];
    const CompletionCandidate& b = candidates[y];
    if (a.tier != b.tier) return a.tier > b.tier;
    if (a.bonus != b.bonus) return a.bonus > b.bonus;
    return a.sort_label < b.sort_label;
  });
  std::vector<CompletionEntry> out;
  const std::size_t kept = std::min(order.size(), limit);
  out.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    CompletionCandidate& candidate = candidates[order[i]];
    // Clients sort by text in ascending order, so the tier is turned round: tier 5000 at position
    // 3 with the label `part` gives `4999_000003_part`. Zero padding keeps text order equal to
    // number order, and tiers from 0 to 9999 give exactly four digits. The position repeats the
    // order found here, including the bonus, which is not in the text itself.
    const std::int32_t first = completion_detail::saturating(std::int64_t{9999} - candidate.tier);
    char head[64];
    std::snprintf(head, sizeof head, "%04d_%06zu_", static_cast<int>(first), i);
    candidate.entry.sort_text = std::string(head) + candidate.sort_label;
    // Each position occurs once in `order`, so no entry is moved from twice; its label was read
    // just before.
    out.push_back(std::move(candidate.entry));
  }
  return out;
}

}  // namespace velmar::lsp_server::language_service
