#pragma once

// Pieces shared by the calc and constraint body dispatchers.

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/recovery.hpp"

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
