#pragma once

// Semantic tokens: a line-by-line lexical scanner (keywords, strings,
// numbers, comments, operators and three guesses at names), the overlay
// that gives names the kinds the parse knows, and the protocol's relative
// encoding. `semantic_token_legend` is the one legend table the server
// announces. Scanner columns count code points; the encoding and the range
// filter count UTF-16 units.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::sysml_resolution::syntax {
class ParsedSource;
}

namespace velmar::lsp_server::semantic_tokens {

/// A token type code: its index in the legend.
enum class TokenKind : std::uint32_t {
  Keyword = 0, String = 1, Number = 2, Comment = 3, Operator = 4, Variable = 5,
  Type = 6, Namespace = 7, Class = 8, Interface = 9, Property = 10, Function = 11,
};

/// The token types, in code order ("keyword" ... "function"); there are no
/// modifiers.
[[nodiscard]] std::span<const std::string_view> semantic_token_legend() noexcept;
/// "KEYWORD" ... "FUNCTION", as the debug log writes a kind.
[[nodiscard]] std::string_view token_kind_log_name(std::uint32_t kind) noexcept;

/// One lexical token: 0-based line, start column and length in code points.
struct LexicalToken {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t kind = 0;
  friend constexpr bool operator==(const LexicalToken&, const LexicalToken&) = default;
};

/// A range the parse knows, in protocol positions (UTF-16 columns), with a
/// legend code (6 to 11).
struct SyntaxRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  std::uint32_t kind = 0;
  friend constexpr bool operator==(const SyntaxRange&, const SyntaxRange&) = default;
};

/// The lines of a text between LFs (a CR before the LF dropped); no empty
/// line after a final LF; the empty text has none.
[[nodiscard]] std::vector<std::string_view> split_text_lines(std::string_view text);

/// The lines of a text decoded once to code points, with the UTF-16 offset
/// of every code point kept for lines that hold one outside the BMP.
class DecodedLines {
 public:
  explicit DecodedLines(std::string_view text);
  [[nodiscard]] std::size_t size() const noexcept { return lines_.size(); }
  [[nodiscard]] std::u32string_view line(std::size_t i) const noexcept { return lines_[i]; }
  /// UTF-16 units before code point `column` of line `line` (the column
  /// clamped to the line).
  [[nodiscard]] std::uint32_t utf16_column(std::size_t line, std::uint32_t column) const noexcept;
  /// The code-point column of a UTF-16 character; none past the line or
  /// between the halves of a surrogate pair.
  [[nodiscard]] std::optional<std::uint32_t> code_point_column(std::size_t line, std::uint32_t character) const noexcept;

 private:
  std::vector<std::u32string> lines_;
  std::vector<std::vector<std::uint32_t>> utf16_prefix_;  // empty for lines within the BMP
};

/// Scans one line (code points) and appends its tokens; returns whether
/// the line ends inside a block comment.
bool lex_sysml_tokens(std::u32string_view line, std::uint32_t line_index, bool inside_block_comment,
                      std::vector<LexicalToken>& out);

/// A syntax range with code-point columns; none when a position does not
/// convert.
[[nodiscard]] std::optional<SyntaxRange> convert_syntax_range(const DecodedLines& lines, const SyntaxRange& range);

/// Gives keyword, variable, type and namespace tokens the kind of the
/// narrowest converted range that wholly holds them (the earlier of equal
/// widths); a type token keeps its kind against a property range, a
/// keyword changes only to a property range that covers exactly it. With a
/// log, appends the debug lines. Ranges are bucketed by line.
void build_semantic_tokens(std::vector<LexicalToken>& tokens, std::span<const SyntaxRange> ranges,
                           const DecodedLines& lines, std::vector<std::string>* log);

/// Five numbers per token: delta line, delta start, length (UTF-16), kind, 0.
[[nodiscard]] std::vector<std::uint32_t> encode_semantic_tokens(std::span<const LexicalToken> tokens,
                                                                const DecodedLines& lines);

struct SemanticTokensOutput {
  std::vector<std::uint32_t> data;
  std::vector<std::string> log;
};

/// The whole text's tokens, names overlaid with `ranges` when given.
[[nodiscard]] SemanticTokensOutput semantic_tokens_for_text(std::string_view text,
                                                            const std::vector<SyntaxRange>* ranges, bool debug);

/// The tokens that overlap the range (protocol positions; tokens that only
/// touch its ends are left out, partly covered ones kept whole).
struct ProtocolRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
};
[[nodiscard]] SemanticTokensOutput semantic_tokens_for_range(std::string_view text, const ProtocolRange& range,
                                                             const std::vector<SyntaxRange>* ranges, bool debug);

/// The parse's syntax ranges (`semantic_syntax_ranges`) in this form.
[[nodiscard]] std::vector<SyntaxRange> syntax_ranges_of(const sysml_resolution::syntax::ParsedSource& source);

}  // namespace velmar::lsp_server::semantic_tokens
