#pragma once

#include <string_view>

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Lookahead (consumes and records nothing): whether the next word after
/// blanks, notes, "#" metadata prefixes and prefix words (visibility,
/// direction, "end", "derived", "abstract", ...) is `keyword` as a whole word.
[[nodiscard]] bool peek_keyword_after_prefixes(const ParseInput& input, std::string_view keyword) noexcept;

}  // namespace velmar::sysml_parser
