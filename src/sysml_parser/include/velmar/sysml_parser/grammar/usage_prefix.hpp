#pragma once

// Usage prefixes and the keyword lookaheads past them.
//
// Prefix words are matched at a word boundary, and every parser that takes
// a keyword also skips the whitespace and notes after it. The lookaheads
// consume nothing and build nothing; body parsers ask them whether an
// alternative's keyword is next before running the alternative.

#include <optional>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Whitespace and notes, `word` at a word boundary, whitespace and notes;
/// the rest and the word's span. A mismatch after the leading skip when the
/// word is not there.
ParseResult<Span> parse_keyword_token(const ParseInput& input, std::string_view word);
/// `word` (or a symbol) at the input, whitespace and notes after it.
ParseResult<Span> parse_symbol(const ParseInput& input, std::string_view word);

/// "inout", "in" or "out" at a word boundary, whitespace after it; absent
/// with the input unchanged. Never fails.
ParseResult<std::optional<SpannedKeyword<FeatureDirection>>> parse_direction_keyword(const ParseInput& input);
/// Direction, "derived", "abstract" or "variation", "constant", in this
/// order, each at most once. Never fails.
ParseResult<BasicUsagePrefix> parse_basic_usage_prefix(const ParseInput& input);
struct BasicUsagePrefixWithRef {
  BasicUsagePrefix basic;
  std::optional<Span> reference;
};
/// The basic prefix, then an optional "ref". Never fails.
ParseResult<BasicUsagePrefixWithRef> parse_basic_usage_prefix_with_ref(const ParseInput& input);
/// Whitespace, then the prefix of a usage (with "end" and its cross feature,
/// or the basic words, "ref", "individual", "snapshot"/"timeslice"), then
/// "#" metadata. Never fails; the empty prefix when none is written.
ParseResult<UsagePrefix> parse_occurrence_prefix(const ParseInput& input);
/// The prefix of a control node. Never fails.
ParseResult<ControlNodePrefix> parse_control_node_prefix(const ParseInput& input);
/// The declaration after "end" and its whitespace, recognised only when a
/// reserved word (the usage keyword) follows it.
ParseResult<Node<EndCrossFeature>> parse_end_cross_feature(const ParseInput& input);
/// Whether "end" and a cross feature start here ("end ::> a attribute;",
/// "end : T #M;"): the usage's own words follow the declaration. Consumes
/// nothing; the record lists are restored.
[[nodiscard]] bool starts_with_end_cross_feature(const ParseInput& input);
/// Whitespace, "#", a metadata name whose first segment is not reserved.
ParseResult<Node<PrefixMetadata>> parse_prefix_metadata(const ParseInput& input);
/// Zero or more "#" metadata entries. Never fails.
ParseResult<std::vector<Node<PrefixMetadata>>> parse_prefix_metadata_list(const ParseInput& input);

/// Whether `keyword` is the next word once whitespace, notes, "#" metadata
/// and prefix words (and, after "end", names and bracketed runs) are passed.
[[nodiscard]] bool peek_keyword_after_prefixes(const ParseInput& input, std::string_view keyword) noexcept;
/// Whether a "#" follows the prefix words.
[[nodiscard]] bool peek_metadata_after_prefixes(const ParseInput& input) noexcept;
/// Whether `first` and then `second` (separated by blanks only) follow the
/// prefix words.
[[nodiscard]] bool peek_keyword_pair_after_prefixes(const ParseInput& input, std::string_view first,
                                                    std::string_view second) noexcept;
/// Whether the next run of name characters is a reserved word.
[[nodiscard]] bool next_word_is_reserved(const ParseInput& input) noexcept;
/// Whether a usage prefix starts here: "#", "ref" or "end", possibly after
/// direction, "derived", "abstract", "variation", "constant", "individual",
/// "snapshot" and "timeslice" words.
[[nodiscard]] bool starts_with_usage_prefix(ParseInput cursor) noexcept;

}  // namespace velmar::sysml_parser
