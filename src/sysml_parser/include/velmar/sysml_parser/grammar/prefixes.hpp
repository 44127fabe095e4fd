#pragma once

#include <string_view>
#include <type_traits>

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Lookahead (consumes and records nothing): whether the next word after
/// blanks, notes, "#" metadata prefixes and prefix words (visibility,
/// direction, "end", "derived", "abstract", ...) is `keyword` as a whole word.
[[nodiscard]] bool peek_keyword_after_prefixes(const ParseInput& input, std::string_view keyword) noexcept;

/// The shape of most `try_<kind>` rules: when the next word after the
/// prefixes is `keyword`, runs `rule` under `attempt_with_rollback`;
/// otherwise a mismatch of kind Literal at the unchanged input.
template <class Rule>
auto keyword_gated(std::string_view keyword, Rule&& rule, const ParseInput& input)
    -> std::invoke_result_t<Rule&, const ParseInput&> {
  if (!peek_keyword_after_prefixes(input, keyword)) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(rule, input);
}

}  // namespace velmar::sysml_parser
