/*
 * Turns parser spans, which are byte offsets, into zero-based line and byte-column ranges, and
 * turns those ranges into editor positions through the same line index. The first step always
 * yields a range; the second may yield none, so its result must be tested.
 */
#include "syntax/byte_range.hpp"

#include <algorithm>
#include <limits>

#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::syntax {

ByteRange span_byte_range(const LineIndex& index, std::string_view text, const sysml_parser::Span& span) noexcept {
  constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
  if (sysml_parser::span_fits_text(text, span) && !index.line_starts.empty()) {
    const auto place = [&](std::uint64_t offset, std::uint32_t& line, std::uint32_t& column) {
      // Finds the first line start past the offset; the row before it holds the offset. With line
      // starts 0, 10 and 25, offset 10 gives row 1, column 0. The subtraction relies on the first
      // line starting at or before the offset.
      const auto it = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
      const auto row = static_cast<std::size_t>(it - index.line_starts.begin()) - 1;
      line = static_cast<std::uint32_t>(row);
      column = static_cast<std::uint32_t>(offset - index.line_starts[row]);
    };
    ByteRange range;
    place(span.offset, range.start_line, range.start_column);
    place(span.end(), range.end_line, range.end_column);
    return range;
  }
  ByteRange range;
  range.start_line = span.line == 0 ? 0 : span.line - 1;
  const std::uint64_t column = span.column == 0 ? 0 : std::min<std::uint64_t>(span.column - 1, max32);
  range.start_column = static_cast<std::uint32_t>(column);
  range.end_line = range.start_line;
  // Compares against the room left before adding, so the end saturates instead of wrapping.
  const std::uint64_t end = span.len > max32 - column ? max32 : column + span.len;
  range.end_column = static_cast<std::uint32_t>(end);
  return range;
}

std::optional<TextRange> to_text_range(const LineIndex& index, const ByteRange& range) noexcept {
  const auto start = position_of_line_byte_column(index, range.start_line, range.start_column);
  const auto end = position_of_line_byte_column(index, range.end_line, range.end_column);
  if (!start || !end) return std::nullopt;
  return TextRange{start->line, start->character, end->line, end->character};
}

}  // namespace velmar::sysml_resolution::syntax
