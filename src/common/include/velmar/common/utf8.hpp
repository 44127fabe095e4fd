#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmar::common {

// Where UTF-8 validation stopped: the bytes before `index` are well-formed;
// at `index` starts a sequence that is either ill-formed after
// `invalid_length` bytes (at least 1) or cut off by the end of the text.
struct Utf8Error {
  std::size_t index = 0;
  std::size_t invalid_length = 1;
  bool incomplete = false;

  bool operator==(const Utf8Error&) const = default;
};

// The first ill-formed sequence of `bytes` (overlong forms, surrogates and
// values above U+10FFFF count as ill-formed), or nullopt when there is none.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes) noexcept;

// True when `bytes` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view bytes) noexcept { return !find_utf8_error(bytes).has_value(); }

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string describe_utf8_error(const Utf8Error& error);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD, for
// showing operating-system strings (paths, arguments) in messages.
std::string lossy_utf8(std::string_view bytes);

// One character of `bytes` at byte `at` (which must be inside `bytes`): its
// code point and its length in bytes. A byte that does not start a
// well-formed sequence gives U+FFFD and length 1.
struct DecodedCodePoint {
  char32_t code_point = 0;
  std::size_t length = 1;
};
DecodedCodePoint decode_utf8_at(std::string_view bytes, std::size_t at) noexcept;

// `text` as a terminal may show it without being steered by it: the C0
// controls (but for tab, and line feed when `keep_line_feeds`), DEL, the
// C1 controls and the bidirectional embeddings, overrides and isolates
// written as `\u{1b}`, and each byte that is not well-formed UTF-8 as
// `\xff`. Everything else, backslashes included, is kept as it is.
std::string terminal_safe_text(std::string_view text, bool keep_line_feeds = false);

// Whether a code point has the Unicode White_Space property.
bool is_white_space_code_point(char32_t code_point) noexcept;

// `text` without the White_Space code points at both ends. Bytes that are
// not well-formed UTF-8 end the trimming where they stand.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// The length of `text` in UTF-16 code units, counted from its bytes: one
// for each byte below 0x80 and each lead byte from 0xC0 to 0xEF, two for
// each lead byte from 0xF0, none for continuation bytes (so a character
// outside the Basic Multilingual Plane counts two).
[[nodiscard]] std::uint32_t utf16_length(std::string_view text) noexcept;

// `text` as UTF-16 code units, characters outside the Basic Multilingual
// Plane as surrogate pairs; a byte that starts no well-formed sequence
// gives U+FFFD.
[[nodiscard]] std::u16string collect_utf16(std::string_view text);

// Appends the characters of UTF-16 code units to `out` as UTF-8: a
// surrogate pair is one character, every unpaired surrogate U+FFFD.
void push_utf16_lossy(std::string& out, std::span<const char16_t> units);

// Appends one code point as UTF-8 (a surrogate or a value above U+10FFFF
// as U+FFFD).
void append_utf8_code_point(std::string& out, char32_t code_point);

} // namespace velmar::common
