#pragma once

// The line index of a text: byte offsets to the positions editor clients
// and reports receive (0-based line, 0-based column in UTF-16 code units)
// and back. Lines break only at "\n"; a "\r" before it is one column of the
// line it ends. Coordinates are 32-bit. Conversions are binary searches and
// never allocate; an impossible input gives no result.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmar::sysml_resolution::syntax {

/// A character whose UTF-8 form takes more than one byte.
struct MultiByteChar {
  std::uint32_t start = 0;        ///< offset of its first byte
  std::uint32_t end = 0;          ///< offset just after its last byte
  std::uint32_t utf16_end = 0;    ///< UTF-16 offset (from the text start) just after it
  /// Running total over this record and all before it of (UTF-8 length
  /// minus UTF-16 length).
  std::uint32_t utf16_shift = 0;
  friend constexpr bool operator==(const MultiByteChar&, const MultiByteChar&) = default;
};

/// Built once per text, immutable afterwards. `line_starts` begins with 0
/// and holds one more entry per "\n" (the offset after it).
/// `multi_byte_chars` is empty for ASCII text. A byte that is not part of a
/// well-formed UTF-8 character counts as one column.
struct LineIndex {
  std::vector<std::uint32_t> line_starts;
  std::vector<MultiByteChar> multi_byte_chars;
  std::uint32_t text_len = 0;
  friend bool operator==(const LineIndex&, const LineIndex&) = default;
};

/// An editor position: 0-based line and 0-based UTF-16 character.
struct EditorPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend constexpr bool operator==(const EditorPosition&, const EditorPosition&) = default;
  friend constexpr auto operator<=>(const EditorPosition&, const EditorPosition&) = default;
};
using Position = EditorPosition;

/// A range of editor positions: 0-based start line and character, end line
/// and character (UTF-16 code units). Ordered by start, then end.
struct TextRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  [[nodiscard]] constexpr EditorPosition start() const noexcept { return {start_line, start_character}; }
  [[nodiscard]] constexpr EditorPosition end() const noexcept { return {end_line, end_character}; }
  friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
  friend constexpr auto operator<=>(const TextRange&, const TextRange&) = default;
};

/// One linear pass. A text longer than 4,294,967,295 bytes is outside the
/// 32-bit coordinate domain: `std::length_error` ("source exceeds the 32-bit
/// source coordinate domain"), a broken invariant of the caller.
[[nodiscard]] LineIndex build_line_index(std::string_view text);

/// The index of `text` made from `before`, the index of a text that holds
/// the same bytes but those of [changed_from, changed_to) (its common prefix
/// and suffix with `text` around them): the lines before the change's line
/// are kept, those after the first line break past it moved, and only the
/// lines between are read. Equal to `build_line_index(text)`; bounds that do
/// not fit the two lengths give that.
[[nodiscard]] LineIndex update_line_index(const LineIndex& before, std::string_view text, std::uint32_t changed_from,
                                          std::uint32_t changed_to);

/// The position of a byte offset; none past the end of the text (the end
/// itself is valid) or inside a multi-byte character.
[[nodiscard]] std::optional<EditorPosition> position_of_offset(const LineIndex& index, std::uint64_t offset) noexcept;

/// The range of the bytes [offset, offset + length); none when either end
/// has no position (or the end overflows).
[[nodiscard]] std::optional<TextRange> range_of_bytes(const LineIndex& index, std::uint64_t offset,
                                                      std::uint64_t length) noexcept;

/// The byte offset of a position; none for a line past the last, a
/// character past its line's end (which would land on a later line) or
/// inside a surrogate pair: the offset must convert back to exactly the
/// position.
[[nodiscard]] std::optional<std::uint32_t> offset_of_position(const LineIndex& index, std::uint32_t line,
                                                              std::uint32_t character) noexcept;

/// The position of a 0-based byte column of a 0-based line, the column
/// clamped to the line's end (its "\n", or the end of the text).
[[nodiscard]] std::optional<EditorPosition> position_of_line_byte_column(const LineIndex& index, std::uint32_t line,
                                                                         std::uint32_t byte_column) noexcept;

/// Whether the occurrence of `needle` at byte `start` of `haystack` is a
/// whole word: neither the character before it nor the one after it is a
/// word character (Unicode alphabetic or numeric, "-" or "_").
[[nodiscard]] bool is_whole_word_match(std::string_view haystack, std::string_view needle, std::size_t start) noexcept;

}  // namespace velmar::sysml_resolution::syntax
