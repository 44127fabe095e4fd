#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmar::sysml_parser {

/// Deepest brace nesting a document may have.
inline constexpr std::size_t max_nesting_depth = 32;

/// What the text ends inside of: a block comment, a string or a quoted name.
enum class OpenLexeme : std::uint8_t { Comment, String, QuotedName };

/// The start of a comment, string or quoted name that is never closed.
struct UnterminatedLexeme {
  OpenLexeme kind = OpenLexeme::Comment;
  std::uint64_t at = 0;  // offset of "/*" or of the opening quote

  friend constexpr bool operator==(const UnterminatedLexeme&, const UnterminatedLexeme&) = default;
};

/// A block that opens deeper than the limit: its "{" and the "}" that
/// closes it (none when the text ends first).
struct DeepBlock {
  std::uint64_t open = 0;
  std::optional<std::uint64_t> close;

  friend constexpr bool operator==(const DeepBlock&, const DeepBlock&) = default;
};

/// Brace counts of a whole text, outside quoted text and comments.
struct BraceScan {
  std::optional<std::uint64_t> last_closing_brace;  // offset of the last "}"
  std::optional<std::uint64_t> too_deep_at;         // first "{" that nests deeper than the limit
  std::uint64_t open_count = 0;
  std::uint64_t close_count = 0;
  std::vector<DeepBlock> deep_blocks;              // outermost blocks past the limit, in text order
  std::optional<UnterminatedLexeme> unterminated;  // where the scan ran into the end of the text

  friend constexpr bool operator==(const BraceScan&, const BraceScan&) = default;
};

/// One pass over the bytes; quoted text and comments are crossed with byte
/// searches. An unclosed quote or block comment ends the scan and is kept in
/// `unterminated`; an unclosed "//*" note is read as a line note.
[[nodiscard]] BraceScan scan_brace_nesting(std::string_view text) noexcept;

/// The offset of the "}" that closes the "{" at `open`, quoted text and
/// comments crossed as by `scan_brace_nesting`; none when `open` holds no
/// "{" or the text ends first.
[[nodiscard]] std::optional<std::size_t> find_closing_brace(std::string_view text, std::size_t open) noexcept;

}  // namespace velmar::sysml_parser
