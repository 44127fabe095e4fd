#pragma once

// Reading text and positions back out of a parsed document. The syntax tree
// holds spans, name tokens and qualified-name records, never text; these
// accessors give the text behind them. None trusts a span: a span outside
// the text, or one that starts or ends inside a multi-byte character, gives
// no result. Text comes back as a view of the document unless unquoting or
// normalising changed it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/maybe_owned_text.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

struct ParseOutput;
class SourceText;

/// Where a span starts and (exclusively) ends: byte offsets, 1-based lines
/// and 1-based byte columns.
struct SourceLineRange {
  std::uint64_t start_offset = 0;
  std::uint64_t start_column = 1;
  std::uint32_t start_line = 1;
  std::uint64_t end_offset = 0;
  std::uint64_t end_column = 1;
  std::uint32_t end_line = 1;

  friend constexpr bool operator==(const SourceLineRange&, const SourceLineRange&) = default;
};

/// Whether the span lies inside `text` with both ends on character
/// boundaries (the end of the text is one).
[[nodiscard]] bool span_fits_text(std::string_view text, const Span& span) noexcept;

/// The text covered by the span.
[[nodiscard]] std::optional<std::string_view> span_text(const ParseOutput& document, const Span& span);
/// The qualified-name record `id` with its segments and its text.
[[nodiscard]] std::optional<QualifiedReferenceView> qualified_reference_at(const ParseOutput& document,
                                                                           std::uint32_t id);
/// The value of the double-quoted literal the span covers (see
/// `unquote_string_literal`); none when the text does not start with '"'.
[[nodiscard]] std::optional<MaybeOwnedText> span_string_text(const ParseOutput& document, const Span& span);
/// The comment body the span covers, normalised (`normalize_comment_body`).
[[nodiscard]] std::optional<MaybeOwnedText> span_comment_text(const ParseOutput& document, const Span& span);
/// The name a token stands for, quotes removed and escaped quotes resolved;
/// none for an unquoted reserved word and for a malformed quoted name.
[[nodiscard]] std::optional<MaybeOwnedText> identifier_text(const ParseOutput& document, const NameToken& name);
/// The start and end positions of the span.
[[nodiscard]] std::optional<SourceLineRange> span_line_range(const ParseOutput& document, const Span& span);

/// The declared names of the document's root packages and library packages,
/// in document order (a package without a name adds nothing). A library
/// file that declares exactly one is catalogued under that name.
[[nodiscard]] std::vector<std::string> top_level_names(const ParseOutput& document);

/// The content of a double-quoted string literal as written: the opening
/// quote and (when present) the closing quote dropped, every backslash
/// followed by '"' turned into '"', nothing else interpreted. None when the
/// text does not begin with '"'. A view of `text` unless a quote was
/// unescaped.
[[nodiscard]] std::optional<MaybeOwnedText> unquote_string_literal(std::string_view text);
/// `unquote_string_literal` of the text under the span; none when the span
/// does not fit the text.
[[nodiscard]] std::optional<MaybeOwnedText> span_literal_text(const SourceText& source, const Span& span);

}  // namespace velmar::sysml_parser
