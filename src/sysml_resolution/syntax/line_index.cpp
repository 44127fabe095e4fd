#include "velmar/sysml_resolution/syntax/line_index.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::sysml_resolution::syntax {
namespace {

constexpr std::uint64_t kCoordinateLimit = std::numeric_limits<std::uint32_t>::max();

// The length of the well-formed UTF-8 character at `i`, or 1 for a byte
// that does not start one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) noexcept {
  return common::decode_utf8_at(text, i).length;
}

// The UTF-16 shift of all multi-byte characters that end at or before
// `offset`, and how many there are.
std::pair<std::size_t, std::uint32_t> shift_at(const LineIndex& index, std::uint32_t offset) noexcept {
  const auto& chars = index.multi_byte_chars;
  const auto it = std::partition_point(chars.begin(), chars.end(),
                                       [offset](const MultiByteChar& c) { return c.end <= offset; });
  const std::size_t k = static_cast<std::size_t>(it - chars.begin());
  return {k, k == 0 ? 0 : chars[k - 1].utf16_shift};
}

bool is_word_code_point(char32_t c) noexcept {
  return c == '-' || c == '_' || common::is_alphanumeric_code_point(c);
}

}  // namespace

namespace {

// Appends to `index` the line starts and multi-byte characters of the bytes
// [from, to) of `text`, `from` the start of a line (or of a character after
// one) at which the UTF-16 shift so far is `shift` and the UTF-16 offset
// `utf16`; both are carried to `to`.
void scan_lines(std::string_view text, std::size_t from, std::size_t to, LineIndex& index, std::uint32_t& shift,
                std::uint64_t& utf16) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t i = from; i < to;) {
    // Eight bytes at a time while they hold neither a line break nor a
    // byte of a multi-byte character (most of any text).
    while (i + 8 <= to) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      const std::uint64_t breaks = word ^ (kOnes * '\n');
      const std::uint64_t flagged = (word | ((breaks - kOnes) & ~breaks)) & kHighBits;
      if (flagged != 0) {
        // The lowest flag marks the first such byte exactly (a borrow only
        // runs upwards): the plain bytes before it are passed in one step.
        if constexpr (std::endian::native == std::endian::little) {
          const auto plain = static_cast<std::size_t>(std::countr_zero(flagged) / 8);
          i += plain;
          utf16 += plain;
        }
        break;
      }
      i += 8;
      utf16 += 8;
    }
    if (i >= to) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '\n') index.line_starts.push_back(static_cast<std::uint32_t>(i + 1));
      ++i;
      ++utf16;
      continue;
    }
    // A character is read whole even where it runs past `to`: callers end
    // at a line start, which no character crosses.
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 1) {  // a stray byte: one column, no record
      ++i;
      ++utf16;
      continue;
    }
    const std::uint32_t units = length == 4 ? 2 : 1;
    utf16 += units;
    shift += static_cast<std::uint32_t>(length) - units;
    index.multi_byte_chars.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + length),
                                      static_cast<std::uint32_t>(utf16), shift});
    i += length;
  }
}

}  // namespace

LineIndex build_line_index(std::string_view text) {
  if (text.size() > kCoordinateLimit) throw std::length_error("source exceeds the 32-bit source coordinate domain");
  LineIndex index;
  index.text_len = static_cast<std::uint32_t>(text.size());
  index.line_starts.push_back(0);
  std::uint32_t shift = 0;
  std::uint64_t utf16 = 0;
  scan_lines(text, 0, text.size(), index, shift, utf16);
  index.line_starts.shrink_to_fit();
  index.multi_byte_chars.shrink_to_fit();
  return index;
}

LineIndex update_line_index(const LineIndex& before, std::string_view text, std::uint32_t changed_from,
                            std::uint32_t changed_to) {
  if (text.size() > kCoordinateLimit) throw std::length_error("source exceeds the 32-bit source coordinate domain");
  const std::uint32_t old_len = before.text_len;
  const std::uint32_t suffix = old_len - changed_to;
  if (changed_from > changed_to || changed_to > old_len || before.line_starts.empty() ||
      before.line_starts.front() != 0 || text.size() < std::size_t{changed_from} + suffix) {
    return build_line_index(text);
  }
  const auto new_len = static_cast<std::uint32_t>(text.size());
  const std::uint32_t new_changed_to = new_len - suffix;
  const auto& starts = before.line_starts;
  const auto& chars = before.multi_byte_chars;
  LineIndex index;
  index.text_len = new_len;
  // The lines before the one the change begins on are kept, and so are the
  // characters before that line's start (none crosses a line start).
  const auto first_line =
      std::partition_point(starts.begin(), starts.end(), [&](std::uint32_t s) { return s <= changed_from; }) - 1;
  const std::uint32_t start = *first_line;
  index.line_starts.assign(starts.begin(), first_line + 1);
  const auto first_char = std::partition_point(chars.begin(), chars.end(),
                                               [&](const MultiByteChar& c) { return c.end <= start; });
  index.multi_byte_chars.assign(chars.begin(), first_char);
  std::uint32_t shift = first_char == chars.begin() ? 0 : (first_char - 1)->utf16_shift;
  std::uint64_t utf16 = start - shift;
  // The lines the change touches are read again, up to the start of the
  // first line after its last byte; from there on the text is the text
  // before, moved.
  const void* feed = new_changed_to < new_len
                         ? std::memchr(text.data() + new_changed_to, '\n', new_len - new_changed_to)
                         : nullptr;
  const std::uint32_t resume =
      feed == nullptr ? new_len : static_cast<std::uint32_t>(static_cast<const char*>(feed) - text.data()) + 1;
  scan_lines(text, start, resume, index, shift, utf16);
  if (feed == nullptr) {
    index.line_starts.shrink_to_fit();
    index.multi_byte_chars.shrink_to_fit();
  } else {
    // The same line start in the text before: the bytes from the change's
    // end on are the same there.
    const std::uint32_t old_resume = resume - new_changed_to + changed_to;
    const auto old_line =
        std::partition_point(starts.begin(), starts.end(), [&](std::uint32_t s) { return s <= old_resume; });
    const auto old_char = std::partition_point(chars.begin(), chars.end(),
                                               [&](const MultiByteChar& c) { return c.end <= old_resume; });
    const std::uint32_t old_shift = old_char == chars.begin() ? 0 : (old_char - 1)->utf16_shift;
    // Unsigned arithmetic modulo 2^32: every result is a coordinate again.
    const std::uint32_t bytes = new_changed_to - changed_to;
    const std::uint32_t shifts = shift - old_shift;
    const std::uint32_t units = bytes - shifts;
    index.line_starts.reserve(index.line_starts.size() + static_cast<std::size_t>(starts.end() - old_line));
    for (auto it = old_line; it != starts.end(); ++it) index.line_starts.push_back(*it + bytes);
    index.multi_byte_chars.reserve(index.multi_byte_chars.size() + static_cast<std::size_t>(chars.end() - old_char));
    for (auto it = old_char; it != chars.end(); ++it) {
      index.multi_byte_chars.push_back({it->start + bytes, it->end + bytes, it->utf16_end + units,
                                        it->utf16_shift + shifts});
    }
  }
  return index;
}

namespace {

// The first of [first, last) at which `below` stops holding (it holds for a
// prefix): the next few looked at in turn, as what is sought mostly lies
// close to `first`, the rest searched by halves.
template <class It, class Below>
It first_not_below(It first, It last, Below below) {
  for (int step = 0; step < 4; ++step, ++first) {
    if (first == last || !below(*first)) return first;
  }
  return std::partition_point(first, last, below);
}

// The position of `offset`, its line searched from line `from` on (a line
// that starts at or before it). Texts without multi-byte characters (most)
// skip the UTF-16 shifts; the characters before the offset are searched
// from those before its line's start.
std::optional<EditorPosition> position_from_line(const LineIndex& index, std::uint64_t offset,
                                                 std::uint32_t from) noexcept {
  if (offset > kCoordinateLimit || offset > index.text_len || index.line_starts.empty()) return std::nullopt;
  const auto at = static_cast<std::uint32_t>(offset);
  const auto& starts = index.line_starts;
  const auto line_it = from == 0 ? std::partition_point(starts.begin(), starts.end(),
                                                        [at](std::uint32_t start) { return start <= at; })
                                 : first_not_below(starts.begin() + from, starts.end(),
                                                   [at](std::uint32_t start) { return start <= at; });
  if (line_it == starts.begin()) return std::nullopt;
  const auto line = static_cast<std::uint32_t>(line_it - starts.begin() - 1);
  const std::uint32_t line_start = *(line_it - 1);
  const auto& chars = index.multi_byte_chars;
  if (chars.empty()) return EditorPosition{line, at - line_start};
  const auto line_k = shift_at(index, line_start);
  const auto at_it = first_not_below(chars.begin() + static_cast<std::ptrdiff_t>(line_k.first), chars.end(),
                                     [at](const MultiByteChar& c) { return c.end <= at; });
  const auto k = static_cast<std::size_t>(at_it - chars.begin());
  if (k < chars.size() && chars[k].start < at) return std::nullopt;
  const std::uint32_t shift_o = k == 0 ? 0 : chars[k - 1].utf16_shift;
  return EditorPosition{line, (at - shift_o) - (line_start - line_k.second)};
}

}  // namespace

std::optional<EditorPosition> position_of_offset(const LineIndex& index, std::uint64_t offset) noexcept {
  return position_from_line(index, offset, 0);
}

std::optional<TextRange> range_of_bytes(const LineIndex& index, std::uint64_t offset, std::uint64_t length) noexcept {
  const std::uint64_t end = offset + length;
  if (end < offset) return std::nullopt;
  const auto start = position_of_offset(index, offset);
  if (!start) return std::nullopt;
  // The end is at or after the start, so its line is the start's or later.
  const auto stop = position_from_line(index, end, start->line);
  if (!stop) return std::nullopt;
  return TextRange{start->line, start->character, stop->line, stop->character};
}

std::optional<std::uint32_t> offset_of_position(const LineIndex& index, std::uint32_t line,
                                                std::uint32_t character) noexcept {
  if (line >= index.line_starts.size()) return std::nullopt;
  const std::uint32_t s = index.line_starts[line];
  const auto [k, shift_s] = shift_at(index, s);
  if (k < index.multi_byte_chars.size() && index.multi_byte_chars[k].start < s) return std::nullopt;
  const std::uint64_t target = std::uint64_t{s - shift_s} + character;
  if (target > kCoordinateLimit) return std::nullopt;
  const auto& chars = index.multi_byte_chars;
  const auto it = std::partition_point(chars.begin(), chars.end(),
                                       [target](const MultiByteChar& c) { return c.utf16_end <= target; });
  const std::uint64_t byte = target + (it == chars.begin() ? 0 : (it - 1)->utf16_shift);
  if (byte > kCoordinateLimit) return std::nullopt;
  const auto back = position_of_offset(index, byte);
  if (!back || back->line != line || back->character != character) return std::nullopt;
  return static_cast<std::uint32_t>(byte);
}

std::optional<EditorPosition> position_of_line_byte_column(const LineIndex& index, std::uint32_t line,
                                                           std::uint32_t byte_column) noexcept {
  if (line >= index.line_starts.size()) return std::nullopt;
  const std::uint64_t start = index.line_starts[line];
  if (start + byte_column > kCoordinateLimit) return std::nullopt;
  const std::uint64_t end = line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : index.text_len;
  return position_of_offset(index, std::min(start + byte_column, end));
}

bool is_whole_word_match(std::string_view haystack, std::string_view needle, std::size_t start) noexcept {
  if (start > haystack.size()) return false;
  if (start > 0) {
    std::size_t before = start - 1;
    // Back to the first byte of the character before `start`.
    for (std::size_t steps = 0; before > 0 && steps < 3 &&
                                (static_cast<unsigned char>(haystack[before]) & 0xC0) == 0x80;
         ++steps) {
      --before;
    }
    if (before + utf8_sequence_length(haystack, before) != start) before = start - 1;
    if (is_word_code_point(common::decode_utf8_at(haystack, before).code_point)) return false;
  }
  const std::size_t after = start + needle.size();
  return after >= haystack.size() || !is_word_code_point(common::decode_utf8_at(haystack, after).code_point);
}

}  // namespace velmar::sysml_resolution::syntax
