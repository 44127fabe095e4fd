#pragma once

// Positions as the syntax walkers of the editor queries keep them: 0-based
// line and 0-based byte column within the line, found through the line
// index by binary search, and their conversion to editor positions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmar/sysml_parser/span.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::syntax {

struct ByteRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  friend constexpr bool operator==(const ByteRange&, const ByteRange&) = default;
};

/// The span's range. A span that leaves the text or does not fall on
/// character boundaries gets a one-line range from its own fields: start
/// (line - 1, column - 1), end column start + length, saturating at
/// 4294967295.
[[nodiscard]] ByteRange span_byte_range(const LineIndex& index, std::string_view text,
                                        const sysml_parser::Span& span) noexcept;

/// Both ends through `position_of_line_byte_column` (columns clamped to the
/// line); none when a line does not exist.
[[nodiscard]] std::optional<TextRange> to_text_range(const LineIndex& index, const ByteRange& range) noexcept;

/// Whether `inner` lies within `outer` (positions compared line first).
[[nodiscard]] constexpr bool range_contains(const TextRange& outer, const TextRange& inner) noexcept {
  return outer.start() <= inner.start() && inner.end() <= outer.end();
}

}  // namespace velmar::sysml_resolution::syntax
