#pragma once

// Action keyword usages in front of loop bodies and the test that tells an
// accept or send clause from a declared name.

#include <string_view>

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// "action", blanks, then a declaration unless the whole word "while",
/// "loop" or "for" follows (that word is not consumed).
ParseResult<Node<ActionKeywordUsageDecl>> parse_body_action_keyword_usage(const ParseInput& input);

/// Whether `text` starts with the word "accept" or "send" that begins an
/// accept or send clause rather than the declared name of an action: false
/// when the word is followed (after blanks) by nothing, ";" or "{", and
/// "send" also when ":", "[", "typed", "defined", "subsets", "redefines",
/// "references", "crosses", "intersects", "ordered" or "nonunique" follows
/// (an accepted payload may be declared beginning with a clause).
[[nodiscard]] bool is_accept_or_send_clause(std::string_view text) noexcept;

}  // namespace velmar::sysml_parser
