#pragma once

// What stands at a cursor: the code-position test (outside comments and
// double-quoted strings), the unit bracket of a quantity literal on a line
// and the name under the cursor among the token ranges.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velmar/sysml_resolution/syntax/editor_queries.hpp"

namespace velmar::sysml_resolution::syntax {

/// The innermost "[...]" group of the line that encloses the byte column
/// and follows a number (blanks between them allowed).
[[nodiscard]] std::optional<UnitBracket> unit_bracket_on_line(std::string_view text, const LineIndex& index,
                                                              std::uint32_t line, std::uint32_t byte_column);

/// The narrowest token range of `tokens` on the position's line that holds
/// it; else the word of name characters around the byte offset.
[[nodiscard]] std::optional<CursorWord> word_under_cursor(std::string_view text, const LineIndex& index,
                                                          std::span<const TokenPosition> tokens,
                                                          EditorPosition position, std::uint32_t offset);

}  // namespace velmar::sysml_resolution::syntax
