// Occurrence usages (also "event" usages and usages that are occurrences by
// their "individual", "snapshot" or "timeslice" prefix) and succession
// usages.

#include <array>

#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"

namespace velmar::sysml_parser {
namespace {

bool starts_with_any(const ParseInput& p, std::initializer_list<std::string_view> words) noexcept {
  return starts_with_any_keyword(p.fragment, words);
}

// Steps over a quoted name, a bracketed run or a name after "end"; false
// when a quote or bracket is not closed or nothing can be stepped over.
bool step_over_end_feature_part(ParseInput& p) noexcept {
  // The text must not be empty, since `front()` on an empty view is undefined.
  // `occurrence_usage_ahead` tests for that before it calls.
  const std::string_view t = p.fragment;
  std::size_t i = 0;
  // A backslash takes the next character with it, so an escaped quote does not close the name: in
  // 'a\'b' the index goes 1, 2, 4, 5 and ends at 6, just past the closing quote. The step of two
  // can pass the end of the text, hence the `>=` below.
  if (t.front() == '\'') {
    i = 1;
    while (i < t.size() && t[i] != '\'') i += t[i] == '\\' ? 2 : 1;
    if (i >= t.size()) return false;
    ++i;
  } else if (t.front() == '[') {
    // The run starts at "[", so `depth` is at least 1 before a "]" is met and cannot wrap below
    // zero. In "[a[1]]" it goes 1, 2, 1, 0 and the scan stops at the last bracket.
    std::size_t depth = 0;
    for (; i < t.size(); ++i) {
      if (t[i] == '[') ++depth;
      if (t[i] == ']' && --depth == 0) break;
    }
    if (i >= t.size()) return false;
    ++i;
  } else if (is_name_start(static_cast<unsigned char>(t.front()))) {
    while (i < t.size() && is_name_char(static_cast<unsigned char>(t[i]))) ++i;
  } else {
    // Punctuation such as ":" or ";" is refused, which keeps the lookahead from running on past
    // the names of the end feature.
    return false;
  }
  // `p` moves only on success, and then by at least one character, which the loop of
  // `occurrence_usage_ahead` needs in order to end.
  p = p.advanced(i);
  return true;
}

// Whether an occurrence usage may start here: its keywords, possibly after
// the prefix words (and, after "end", the end feature's names and
// multiplicities).
bool occurrence_usage_ahead(const ParseInput& input) noexcept {
  static constexpr std::array<std::string_view, 16> prefix_words = {
      "then", "assert",  "not",     "member",   "public",    "private",  "protected", "inout",
      "in",   "out",     "end",     "derived",  "abstract",  "variation", "constant", "ref"};
  ParseInput p = skip_whitespace_and_comments(input);
  // A quick test of the first word, made before the loop. "assert", "not" and "member" are absent
  // here although `prefix_words` has them: they are stepped over only behind another word, as in
  // "then assert".
  if (!p.starts_with('#') &&
      !starts_with_any(p, {"then", "event", "public", "private", "protected", "occurrence", "end", "in", "inout",
                           "out", "derived", "abstract", "variation", "constant", "ref", "individual", "snapshot",
                           "timeslice"})) {
    return false;
  }
  bool after_end = false;
  // Each turn returns or moves `p` forward. In "end a [1] occurrence b" the turns step over "end",
  // "a" and "[1]", then find "occurrence". In "ref a" the name follows no "end", so the answer is
  // false. In "end part p : T" the words "part" and "p" are stepped over as names and ":" ends the
  // search with false.
  for (;;) {
    p = skip_whitespace_and_comments(p);
    if (p.empty()) return false;
    // True means only that a usage may start here. The full rule still decides, so a "#" is enough
    // without a look at what follows it.
    if (p.starts_with('#') || starts_with_any(p, {"event", "occurrence", "individual", "snapshot", "timeslice"})) {
      return true;
    }
    bool stepped = false;
    for (const std::string_view word : prefix_words) {
      if (matches_keyword(p.fragment, word)) {
        p = p.advanced(word.size());
        after_end = after_end || word == "end";
        stepped = true;
        break;
      }
    }
    if (stepped) continue;
    if (!after_end || !step_over_end_feature_part(p)) return false;
  }
}

// `get_if` gives null when the prefix has another kind of head, and such a prefix never counts as
// an occurrence word.
bool has_occurrence_prefix_word(const UsagePrefix& prefix) noexcept {
  const auto* basic = std::get_if<BasicUsagePrefixHead>(&prefix.head);
  return basic != nullptr && (basic->individual || basic->portion);
}

// Blanks and notes, then a qualified name ("::" or ".") as a node spanning
// the name.
ParseResult<Node<QualifiedNameRef>> qualified_name_as_node(const ParseInput& input) {
  // The blanks are skipped first so that the node's span starts at the name itself.
  const ParseInput at = skip_whitespace_and_comments(input);
  auto name = parse_dotted_qualified_name(at);
  if (!name.ok()) return name.failed();
  return success(name.rest(), with_span(at, name.rest(), name.value()));
}

// A missing multiplicity is a success with an empty value, so callers test the value as well as
// `ok()` and move their position only when something was read.
ParseResult<std::optional<Node<MultiplicityClause>>> multiplicity_after_blanks(const ParseInput& input) {
  return parse_optional_multiplicity(skip_whitespace_and_comments(input));
}

// One end of a succession: an optional multiplicity and a qualified name.
ParseResult<std::pair<std::optional<Node<MultiplicityClause>>, Node<QualifiedNameRef>>> succession_end(
    const ParseInput& input) {
  auto multiplicity = multiplicity_after_blanks(input);
  if (!multiplicity.ok()) return multiplicity.failed();
  // Without a multiplicity the name is read from the original position. For "[1] a.b" it is read
  // after the bracket.
  const ParseInput after = multiplicity.value() ? multiplicity.rest() : input;
  auto name = qualified_name_as_node(after);
  if (!name.ok()) return name.failed();
  return success(name.rest(), std::pair{std::move(multiplicity.value()), name.take()});
}

}  // namespace

// ---- occurrence usages ----

ParseResult<Node<OccurrenceUsageDecl>> try_occurrence_usage(const ParseInput& input) {
  // The lookahead spares the full attempt for members that cannot be occurrence usages. Its
  // refusal is placed at `input`, with nothing read.
  if (!occurrence_usage_ahead(input)) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_occurrence_usage, input);
}

// Reads the parts in a fixed order, each continuing where the last one stopped. Relationship
// clauses and a multiplicity may stand on either side of the typing, so both places are read and
// then merged into one declaration.
ParseResult<Node<OccurrenceUsageDecl>> parse_occurrence_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  OccurrenceUsageDecl decl;
  ParseInput p = start;
  if (auto then = parse_keyword_token(p, "then"); then.ok()) {
    decl.then_keyword = then.value();
    p = then.rest();
  }
  auto visibility = parse_visibility_keyword(p);
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  if (!prefix.ok()) return prefix.failed();
  decl.prefix = prefix.take();
  p = prefix.rest();
  if (auto event = parse_keyword_token(p, "event"); event.ok()) {
    decl.event_keyword = event.value();
    p = event.rest();
  }
  if (auto occurrence = parse_keyword_token(p, "occurrence"); occurrence.ok()) {
    decl.occurrence_keyword = occurrence.value();
    p = occurrence.rest();
  }
  // Without "event" or "occurrence", the prefix must make the usage an occurrence, and the next
  // word must not be reserved. "individual a : T;" passes, while "snapshot part p;" is refused
  // here because "part" begins a usage of another kind.
  if (!decl.event_keyword && !decl.occurrence_keyword) {
    if (!has_occurrence_prefix_word(decl.prefix) || next_word_is_reserved(p)) {
      return mismatch(p, ParseFailureKind::Literal);
    }
  }

  auto short_name = parse_short_name(p);
  if (!short_name.ok()) return short_name.failed();
  decl.short_name = short_name.value();
  p = skip_whitespace_and_comments(short_name.rest());
  // After "event" alone the name refers to an occurrence and is required, so "event a.b;" fills
  // `event_reference`. In "event occurrence e;" the name is declared instead and goes to `name`.
  if (decl.event_keyword && !decl.occurrence_keyword) {
    auto reference = parse_dotted_qualified_name(p);
    if (!reference.ok()) return reference.failed();
    decl.event_reference = reference.value();
    p = reference.rest();
  } else if (!p.starts_with(':') && !p.starts_with(';') && !p.starts_with('{')) {
    // The name may be absent: "occurrence : T;", "occurrence;" and "occurrence { }" do not come
    // here.
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    decl.name = name.value();
    p = name.rest();
  }

  auto multiplicity = multiplicity_after_blanks(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  if (multiplicity.value()) p = multiplicity.rest();
  decl.multiplicity = std::move(multiplicity.value());
  auto first = parse_feature_relationship_clauses(p, true);
  if (!first.ok()) return first.failed();
  auto typing = parse_typing_clause(first.rest());
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
    // The span is copied first because a braced list is evaluated from left to right: the clause
    // would already be moved from when its span was read.
    const Span span = typing.value()->span;
    decl.typing = Node<TypingClause>{std::move(*typing.value()), span};
  }
  p = typing.rest();
  auto second_multiplicity = multiplicity_after_blanks(p);
  if (!second_multiplicity.ok()) return second_multiplicity.failed();
  if (second_multiplicity.value()) {
    p = second_multiplicity.rest();
    // The first multiplicity wins. In "occurrence a [1] : T [2];" the second is read, so that
    // parsing can go on after it, but [1] is kept.
    if (!decl.multiplicity) decl.multiplicity = std::move(second_multiplicity.value());
  }
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, p);
  decl.multiplicity_properties = properties.value();
  auto second = parse_feature_relationship_clauses(properties.rest(), true);
  if (!second.ok()) return second.failed();

  FeatureRelationshipSet& one = first.value();
  FeatureRelationshipSet& two = second.value();
  FeatureRelationshipSet& merged = decl.relationships;
  // For a clause given on both sides of the typing, the later one is kept; otherwise whichever is
  // present.
  const auto pick = [](std::optional<FeatureRelationship>& a, std::optional<FeatureRelationship>& b) {
    return b ? std::move(b) : std::move(a);
  };
  // The subsets and their value are taken from the same side, so that a value is never joined to
  // the subsets of the other one.
  if (two.subsets) {
    merged.subsets = std::move(two.subsets);
    merged.subsetting_value = std::move(two.subsetting_value);
  } else {
    merged.subsets = std::move(one.subsets);
    merged.subsetting_value = std::move(one.subsetting_value);
  }
  merged.redefines = pick(one.redefines, two.redefines);
  merged.references = pick(one.references, two.references);
  merged.crosses = pick(one.crosses, two.crosses);
  merged.intersects = pick(one.intersects, two.intersects);
  merged.any_clause = one.any_clause || two.any_clause;

  p = second.rest();
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    decl.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto body = parse_occurrence_usage_body(p);
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  // The span runs from the first word, including "then" and the visibility, but leaves out the
  // blanks before it.
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

ParseResult<DeclarationBody<DefinitionBodyElement>> parse_occurrence_usage_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  auto semicolon = parse_semicolon_body<DefinitionBodyElement>(at);
  // A soft failure here means that the body is not ";", and the braced form is tried. Only that
  // form goes through the stack guard.
  if (semicolon.ok() || semicolon.is_hard()) return semicolon;
  return with_stack_guard(parse_occurrence_body, at);
}

// ---- succession usages ----

ParseResult<Node<SuccessionUsageDecl>> try_succession_usage_member(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  // Both spellings are let through: "succession" after possible prefix words, and the short form
  // that begins with "first".
  if (!peek_keyword_after_prefixes(p, "succession") && !matches_keyword(p.fragment, "first")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_succession_usage_member, input);
}

// The name and typing are read only after "succession"; both spellings then share the code for the
// two ends. "succession s : T first a then b;" gives the name "s", the typing "T", the source "a"
// and the target "b", while "first a then b;" gives only the ends.
ParseResult<Node<SuccessionUsageDecl>> parse_succession_usage_member(const ParseInput& input) {
  SuccessionUsageDecl decl;
  auto visibility = parse_visibility_keyword(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  ParseInput p = visibility.rest();
  if (auto keyword = parse_keyword_token(p, "succession"); keyword.ok()) {
    decl.succession_keyword = keyword.value();
    auto short_name = parse_short_name(keyword.rest());
    if (!short_name.ok()) return short_name.failed();
    decl.short_name = short_name.value();
    p = skip_whitespace_and_comments(short_name.rest());
    // A lone ":" here means an unnamed usage with a type, as in "succession : T first a then b;".
    // ":>" is excluded because it is a different operator that starts with the same character.
    const bool colon_typing = p.starts_with(':') && !p.starts_with(":>");
    if (!matches_keyword(p.fragment, "first") && !matches_keyword(p.fragment, "flow") && !p.starts_with('[') &&
        !colon_typing) {
      auto name = parse_name(p);
      if (!name.ok()) return name.failed();
      decl.name = name.value();
      p = name.rest();
    }
    p = skip_whitespace_and_comments(p);
    // The test is repeated because `p` may have moved past a name since `colon_typing` was
    // computed.
    if (p.starts_with(':') && !p.starts_with(":>")) {
      auto type = parse_plain_qualified_name(skip_whitespace_and_comments(p.advanced(1)));
      if (!type.ok()) return type.failed();
      decl.typing = type.value();
      p = type.rest();
    }
  }
  // A multiplicity before "first" belongs to the succession, one after it to the source end: in
  // "succession [1] first [2] a then b;" [1] goes to `multiplicity` and [2] to
  // `source_multiplicity`. With "first" left out, a leading bracket is taken here and the source
  // end has none.
  auto multiplicity = multiplicity_after_blanks(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  if (multiplicity.value()) p = multiplicity.rest();
  decl.multiplicity = std::move(multiplicity.value());

  if (auto first = parse_keyword_then_blanks(skip_whitespace_and_comments(p), "first"); first.ok()) p = first.rest();
  auto source = succession_end(p);
  if (!source.ok()) return source.failed();
  decl.source_multiplicity = std::move(source.value().first);
  decl.source_end = std::move(source.value().second);
  const ParseInput then = skip_whitespace_and_comments(source.rest());
  // "then" is required between the ends, unlike "first". The four letters are stepped over by
  // hand, and `succession_end` skips the blanks that follow.
  if (!then.starts_with("then")) return mismatch(then, ParseFailureKind::Literal);
  auto target = succession_end(then.advanced(4));
  if (!target.ok()) return target.failed();
  decl.target_multiplicity = std::move(target.value().first);
  decl.target_end = std::move(target.value().second);
  auto body = parse_ref_usage_body(target.rest());
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

}  // namespace velmar::sysml_parser
