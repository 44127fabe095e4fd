#pragma once

// The connector-end forms that the general usage and the general KerML
// feature grammars share: a keyword and an end, two ends with their keywords,
// and a parenthesised list of two or more ends.

#include <optional>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

/// A keyword (none when empty) and the connector end after it.
ParseResult<GeneralUsageEnd> keyword_and_end(const ParseInput& input, std::string_view keyword);

/// `[first] end second end`, appended to `ends`.
ParseResult<NoValue> read_end_pair(const ParseInput& input, std::string_view first_keyword,
                                   std::string_view second_keyword, std::vector<GeneralUsageEnd>& ends);

/// `"(" end "," end ("," end)* ")"`, appended to `ends`; `closing` takes the ")".
ParseResult<NoValue> read_end_list(const ParseInput& input, std::vector<GeneralUsageEnd>& ends,
                                   std::optional<Span>& closing);

}  // namespace velmar::sysml_parser
