#pragma once

#include <string_view>
#include <type_traits>

#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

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
