#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmar::sysml_parser {

/// Deepest brace nesting a document may have.
inline constexpr std::size_t max_nesting_depth = 32;

/// Brace counts of a whole text, outside quoted text and comments.
struct BraceScan {
  std::optional<std::uint64_t> last_closing_brace;  // offset of the last "}"
  std::optional<std::uint64_t> too_deep_at;         // first "{" that nests deeper than the limit
  std::uint64_t open_count = 0;
  std::uint64_t close_count = 0;

  friend constexpr bool operator==(const BraceScan&, const BraceScan&) = default;
};

/// One pass over the bytes; quoted text and comments are crossed with byte
/// searches. An unclosed quote or block comment ends the scan.
[[nodiscard]] BraceScan scan_brace_nesting(std::string_view text) noexcept;

/// The offset of the "}" that closes the "{" at `open`, quoted text and
/// comments crossed as by `scan_brace_nesting`; none when `open` holds no
/// "{" or the text ends first.
[[nodiscard]] std::optional<std::size_t> find_closing_brace(std::string_view text, std::size_t open) noexcept;

}  // namespace velmar::sysml_parser
