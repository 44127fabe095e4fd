#pragma once

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// The result of a rule whose grammar is not written yet: a mismatch at the
/// input, so that dispatchers go on with their next alternative.
[[nodiscard]] inline Failed not_parsed_yet(const ParseInput& input) noexcept {
  return mismatch(input, ParseFailureKind::Literal);
}

}  // namespace velmar::sysml_parser
