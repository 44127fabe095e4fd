/*
 * Wraps the action keyword usage parser with a fixed stop list, and separately tells from raw text
 * whether accept or send opens a clause with a payload.
 */
#include "velmar/sysml_parser/grammar/action_usages.hpp"

#include <array>

#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<ActionKeywordUsageDecl>> parse_body_action_keyword_usage(const ParseInput& input) {
  static constexpr std::array<std::string_view, 3> stops = {"while", "loop", "for"};
  return parse_action_keyword_usage(input, stops);
}

bool is_accept_or_send_clause(std::string_view text) noexcept {
  std::size_t i = 0;
  const bool accept = matches_keyword(text, "accept");
  if (accept) {
    // Length of the matched keyword, so "send  x;" starts at 4, skips two blanks and leaves "x;",
    // which gives true.
    i = 6;
  } else if (matches_keyword(text, "send")) {
    i = 4;
  } else {
    return false;
  }
  while (i < text.size() && is_wide_blank(static_cast<unsigned char>(text[i]))) ++i;
  // If only blanks follow, i equals text.size(); substr then yields an empty view instead of
  // throwing.
  const std::string_view rest = text.substr(i);
  if (rest.empty()) return false;
  const char next = rest.front();
  if (next == ';' || next == '{') return false;
  // An accepted payload may be declared beginning with a clause (": T",
  // "::> a", "[1] T", "ordered :> a"); what is sent is an expression.
  if (accept) return true;
  if (next == ':' || next == '[') return false;
  // An expression cannot open with these words, so "send ordered" gives false while "accept
  // ordered" has already returned true.
  return !starts_with_any_keyword(rest, {"typed", "defined", "subsets", "redefines", "references", "crosses",
                                         "intersects", "ordered", "nonunique"});
}

}  // namespace velmar::sysml_parser
