#pragma once

#include <cstdint>
#include <string_view>

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Two keywords with the codes that `parse_keyword_choice` gives for them
/// (for example "snapshot" 0 and "timeslice" 1).
struct KeywordChoice {
  std::string_view first;
  std::uint8_t first_code = 0;
  std::string_view second;
  std::uint8_t second_code = 1;
};

/// The code `parse_keyword_choice` gives when neither keyword is there.
inline constexpr std::uint8_t no_keyword_choice = 2;

struct ChosenKeyword {
  std::uint8_t code = no_keyword_choice;
  Span span;  // the keyword (empty when none)
};

/// The first keyword, else the second, at the input (a keyword of name
/// characters must end at a word boundary), with the blanks and notes after
/// it; `no_keyword_choice` and the unchanged input when neither is there.
/// Never fails.
ParseResult<ChosenKeyword> parse_keyword_choice(const ParseInput& input, const KeywordChoice& choice);

}  // namespace velmar::sysml_parser
