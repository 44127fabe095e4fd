#pragma once

// Byte offsets of one text to editor positions, for offsets read mostly in
// order (the spans of a document's elements and references): the cursor
// keeps where the last offset fell among the line starts and the multi-byte
// characters, and finds the next from there by a step that grows only with
// the distance, instead of two searches over the whole text. The answers
// are exactly `syntax::position_of_offset`'s and `syntax::range_of_bytes`'s.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::index {

namespace position_cursor_detail {

// The number of leading items of `items` that satisfy `leading` (true for
// a prefix, false for the rest), found from `hint`, the answer for an
// earlier item: a doubling step away from it, then a search of the last
// step.
template <class T, class Leading>
std::size_t partition_near(std::span<const T> items, std::size_t hint, Leading leading) noexcept {
  const std::size_t n = items.size();
  if (hint > n) hint = n;
  std::size_t lo = 0;
  std::size_t hi = n;
  if (hint < n && leading(items[hint])) {
    // The answer is past the hint.
    lo = hint + 1;
    std::size_t step = 1;
    for (;;) {
      const std::size_t probe = lo + step - 1;
      if (probe >= n) break;
      if (!leading(items[probe])) {
        hi = probe;
        break;
      }
      lo = probe + 1;
      step *= 2;
    }
  } else if (hint > 0 && !leading(items[hint - 1])) {
    // The answer is before the hint.
    hi = hint - 1;
    std::size_t step = 1;
    for (;;) {
      if (hi < step) break;
      const std::size_t probe = hi - step;
      if (leading(items[probe])) {
        lo = probe + 1;
        break;
      }
      hi = probe;
      step *= 2;
    }
  } else {
    return hint;
  }
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (leading(items[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace position_cursor_detail

class PositionCursor {
 public:
  explicit PositionCursor(const syntax::LineIndex& index) noexcept : index_(&index) {}

  /// `syntax::position_of_offset` of the cursor's text.
  [[nodiscard]] std::optional<syntax::EditorPosition> position(std::uint64_t offset) noexcept {
    using position_cursor_detail::partition_near;
    const syntax::LineIndex& index = *index_;
    if (offset > std::numeric_limits<std::uint32_t>::max() || offset > index.text_len || index.line_starts.empty()) {
      return std::nullopt;
    }
    const auto at = static_cast<std::uint32_t>(offset);
    const std::span<const std::uint32_t> starts(index.line_starts);
    lines_ = partition_near(starts, lines_, [at](std::uint32_t start) { return start <= at; });
    if (lines_ == 0) return std::nullopt;
    const std::uint32_t line_start = starts[lines_ - 1];
    const auto line = static_cast<std::uint32_t>(lines_ - 1);
    const std::span<const syntax::MultiByteChar> chars(index.multi_byte_chars);
    if (chars.empty()) return syntax::EditorPosition{line, at - line_start};
    // The characters that end at or before the offset, and before the
    // line's start: their UTF-16 shifts.
    chars_ = partition_near(chars, chars_, [at](const syntax::MultiByteChar& c) { return c.end <= at; });
    if (chars_ < chars.size() && chars[chars_].start < at) return std::nullopt;
    const std::size_t before_line =
        partition_near(chars, chars_, [line_start](const syntax::MultiByteChar& c) { return c.end <= line_start; });
    const std::uint32_t shift_at = chars_ == 0 ? 0 : chars[chars_ - 1].utf16_shift;
    const std::uint32_t shift_line = before_line == 0 ? 0 : chars[before_line - 1].utf16_shift;
    return syntax::EditorPosition{line, (at - shift_at) - (line_start - shift_line)};
  }

 private:
  const syntax::LineIndex* index_;
  std::size_t lines_ = 0;  ///< the line starts at or before the last offset
  std::size_t chars_ = 0;  ///< the multi-byte characters ending at or before it
};

/// `syntax::range_of_bytes` of one text, for ranges read mostly in order:
/// the starts and the ends keep cursors of their own (an enclosing range
/// ends after the ranges it holds start).
class RangeCursor {
 public:
  explicit RangeCursor(const syntax::LineIndex& index) noexcept : starts_(index), ends_(index) {}

  [[nodiscard]] std::optional<syntax::TextRange> range(std::uint64_t offset, std::uint64_t length) noexcept {
    const std::uint64_t end = offset + length;
    if (end < offset) return std::nullopt;
    const auto start = starts_.position(offset);
    const auto stop = ends_.position(end);
    if (!start || !stop) return std::nullopt;
    return syntax::TextRange{start->line, start->character, stop->line, stop->character};
  }

 private:
  PositionCursor starts_;
  PositionCursor ends_;
};

}  // namespace velmar::sysml_resolution::index
