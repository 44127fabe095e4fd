#pragma once

// Pieces shared by the calc and constraint body dispatchers.

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/recovery.hpp"
#include "keyword_list.hpp"

namespace velmar::sysml_parser {

/// The words that begin an action member where a calc or constraint body
/// member is expected.
inline constexpr std::array<std::string_view, 32> action_words = {
    "case",    "analysis", "verification", "use",       "part",    "view",    "viewpoint", "rendering",
    "first",   "merge",    "decide",       "join",      "fork",    "action",  "if",        "while",
    "loop",    "for",      "assign",       "terminate", "then",    "perform", "send",      "accept",
    "exhibit", "state",    "item",         "flow",      "message", "ref",     "else",      "succession"};

/// Whether one of `action_words` follows the usage prefix words ("in",
/// "derived", "individual", "#M", ...) that a member starts with.
[[nodiscard]] inline bool action_word_after_prefixes(const ParseInput& input) {
  if (!starts_with_usage_prefix(input)) return false;
  for (const std::string_view word : action_words) {
    if (peek_keyword_after_prefixes(input, word)) return true;
  }
  return false;
}

/// The words of an occurrence prefix that an action node may start with.
inline constexpr std::array<std::string_view, 11> action_node_prefix_words = {
    "in", "out", "inout", "derived", "abstract", "variation", "constant", "ref", "individual", "snapshot", "timeslice"};
inline constexpr detail::KeywordList action_node_prefix_list{action_node_prefix_words};

/// The keywords of the action nodes.
inline constexpr std::array<std::string_view, 12> action_node_words = {
    "accept", "send", "if", "assign", "while", "loop", "for", "terminate", "merge", "decide", "join", "fork"};

/// Whether an action node keyword ("accept", "if", "merge" ...) follows the
/// occurrence prefix words ("in", "individual", "#M" ...) that the member
/// starts with, directly or after "action" and a declaration; false without
/// prefix words.
[[nodiscard]] inline bool action_node_after_prefix_words(const ParseInput& input) {
  if (!input.starts_with('#') && !action_node_prefix_list.starts(input.fragment)) return false;
  for (const std::string_view word : action_node_words) {
    if (peek_keyword_after_prefixes(input, word)) return true;
  }
  if (!peek_keyword_after_prefixes(input, "action")) return false;
  return probe(
      [](const ParseInput& at) -> ParseResult<Span> {
        auto header = parse_prefixed_action_header_with_stops(at, action_node_words);
        if (!header.ok()) return header.failed();
        const ParseInput next = skip_whitespace_and_comments(header.rest());
        if (!starts_with_any_keyword(next.fragment, action_node_words)) return mismatch(next, ParseFailureKind::Literal);
        return success(next, Span{});
      },
      input);
}

/// What a "return" member is: a result parameter, the expression of a
/// return statement, or the recovered text of neither.
using ReturnMember = std::variant<Node<ResultParameterDecl>, ExprBox, RecoveredMember>;

/// The "return" member at `input` (after blanks and notes): a mismatch for
/// "return" name ":" without a type; otherwise the result parameter, else
/// the return statement, else the member skipped and diagnosed with `kind`.
ParseResult<ReturnMember> parse_return_member(const ParseInput& input, const BodyKind& kind);

/// The member skipped as a block or statement and diagnosed with `kind`; a
/// mismatch when nothing can be skipped.
ParseResult<RecoveredMember> skip_and_diagnose_member(const ParseInput& input, const BodyKind& kind);

/// The kind word ("feature", "step", "expr", "bool" or "calc") that follows
/// the KerML feature prefix at the input; none otherwise. Consumes nothing
/// and leaves no records.
[[nodiscard]] std::optional<std::string_view> peek_directed_member_kind(const ParseInput& input);

/// The connector keyword ("connector", "binding" or "succession", or "flow"
/// for "succession flow") after the visibility, "member" and the KerML
/// feature prefix at the input; none otherwise. Consumes nothing and leaves
/// no records.
[[nodiscard]] std::optional<std::string_view> peek_kerml_connector_keyword(const ParseInput& input);

}  // namespace velmar::sysml_parser
