#pragma once

// Small pieces shared by the structure grammar files: moving a rule's node
// into a member enumeration, the ordered-choice test, keywords with the
// blanks after them, and the relationship clause written after a body.

#include <string_view>
#include <utility>

#include "grammar/memo.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::structure {

/// Whether an ordered choice stops at this result: a success, or a hard
/// failure that no later alternative may override.
template <class R>
[[nodiscard]] bool settled(const R& result) noexcept {
  return result.ok() || result.is_hard();
}

/// The rule's node as member `kind` of the enumeration `E`, spanning from
/// `start` to the rule's rest; a failure passes through.
template <class E, class T>
ParseResult<Node<E>> as_member(const ParseInput& start, ParseResult<Node<T>> result, typename E::Kind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, E(kind, StructureMemberValue(Box<Node<T>>(result.take())))));
}

/// An annotating member as member `kind` of `E`.
template <class E>
ParseResult<Node<E>> as_annotation(const ParseInput& start, ParseResult<AnnotatingMember> result,
                                   typename E::Kind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, E(kind, StructureMemberValue(result.take()))));
}

/// `Rule` under rollback, its failures remembered by rule and offset.
template <auto Rule>
auto remembered(const ParseInput& input) {
  return memoized<Rule>(input);
}

/// `Rule` under rollback as member `kind` of `E`.
template <class E, auto Rule>
ParseResult<Node<E>> alternative(const ParseInput& start, typename E::Kind kind) {
  return as_member<E>(start, rolled_back<Rule>(start), kind);
}

/// `Rule` under rollback, its failures remembered, as member `kind` of `E`.
template <class E, auto Rule>
ParseResult<Node<E>> remembered_alternative(const ParseInput& start, typename E::Kind kind) {
  return as_member<E>(start, remembered<Rule>(start), kind);
}

/// `remembered_alternative` when `keyword` follows the prefixes; otherwise a
/// mismatch at the unchanged input.
template <class E, auto Rule>
ParseResult<Node<E>> gated(const ParseInput& start, std::string_view keyword, typename E::Kind kind) {
  if (!peek_keyword_after_prefixes(start, keyword)) return mismatch(start, ParseFailureKind::Literal);
  return remembered_alternative<E, Rule>(start, kind);
}

/// `alternative` when `gate` holds; otherwise a mismatch at the unchanged
/// input (a cheap test of the first words before a rule that would fail on
/// them anyway).
template <class E, auto Rule>
ParseResult<Node<E>> alternative_when(bool gate, const ParseInput& start, typename E::Kind kind) {
  if (!gate) return mismatch(start, ParseFailureKind::Literal);
  return alternative<E, Rule>(start, kind);
}

/// The rule of a keyword that a body tries twice per member (with a usage
/// prefix first, then in its ordered choice): remembered when `keyword`
/// follows the prefixes, so that the second try does not parse again;
/// otherwise run once more under rollback.
template <class E, auto Rule>
ParseResult<Node<E>> retried_alternative(bool keyword_ahead, const ParseInput& start, typename E::Kind kind) {
  if (keyword_ahead) return remembered_alternative<E, Rule>(start, kind);
  return alternative<E, Rule>(start, kind);
}

/// Whether the member may be a flow usage ("flow", "message" or
/// "succession" after the prefixes).
inline bool flow_keyword_ahead(const ParseInput& start) noexcept {
  return peek_keyword_after_prefixes(start, "flow") || peek_keyword_after_prefixes(start, "message") ||
         peek_keyword_after_prefixes(start, "succession");
}

/// Whether the member may be a binding connector ("bind" or "binding" first).
inline bool binding_keyword_first(const ParseInput& start) noexcept {
  return matches_keyword(start.fragment, "bind") || matches_keyword(start.fragment, "binding");
}

/// Whether the member may be an occurrence usage ("occurrence" or "event"
/// after the prefixes).
inline bool occurrence_keyword_ahead(const ParseInput& start) noexcept {
  return peek_keyword_after_prefixes(start, "occurrence") || peek_keyword_after_prefixes(start, "event");
}

/// Whether an extended definition or usage may start here: a "#" after the
/// prefix words, and not a "/*" comment.
inline bool may_be_extended_member(const ParseInput& start) noexcept {
  return !start.starts_with("/*") && peek_metadata_after_prefixes(start);
}

/// `word` at the input (bytes only), then one or more blanks (consumed;
/// notes do not count): the rest after the blanks.
inline ParseResult<NoValue> word_then_blanks(const ParseInput& input, std::string_view word) {
  if (!input.starts_with(word)) return mismatch(input, ParseFailureKind::Literal);
  return whitespace1(input.advanced(word.size()));
}

/// After a keyword: one or more blanks (consumed), or, with none, one of the
/// punctuation characters `punctuation` directly after the keyword (left in
/// the input). Lets "connect(a, b)" and "flow;" read like their spaced
/// forms.
inline ParseResult<NoValue> blanks_or_punctuation(const ParseInput& after_keyword, std::string_view punctuation) {
  if (auto blanks = whitespace1(after_keyword); blanks.ok()) return blanks;
  if (!after_keyword.empty() && punctuation.find(after_keyword.fragment.front()) != std::string_view::npos &&
      !after_keyword.starts_with("/*")) {
    return success(after_keyword);
  }
  return mismatch(after_keyword, ParseFailureKind::Whitespace);
}

/// A relationship clause of one target written after a body: blanks and
/// notes, `symbol`, blanks and notes, one "::" qualified name. The
/// relationship spans from `input` (the end of the body) to the name.
ParseResult<FeatureRelationship> trailing_relationship(const ParseInput& input, std::string_view symbol,
                                                       FeatureRelationshipKind kind);

/// Blanks and notes, then ";": the rest after it.
ParseResult<NoValue> closing_semicolon(const ParseInput& input);

}  // namespace velmar::sysml_parser::structure
