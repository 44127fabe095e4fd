#pragma once

// The connector-end forms that the general usage and the general KerML
// feature grammars share: a keyword and an end, two ends with their keywords,
// a parenthesised list of two or more ends, and a flow's payload and ends.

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

/// A flow's optional `of` payload and optional `from end to end` pair; the
/// input stops after whichever came last.
ParseResult<NoValue> read_flow_payload_and_ends(const ParseInput& input,
                                                std::optional<Node<FlowPayloadClause>>& payload,
                                                std::vector<GeneralUsageEnd>& ends);

}  // namespace velmar::sysml_parser
