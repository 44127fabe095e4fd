/*
 * Maps between line and column positions, with columns counted in UTF-16 units, and byte offsets
 * in UTF-8 text. Lines are split at LF only, and both the offset lookup and the line extraction
 * build on the same two helpers for line start and column. On top of these sit a translation of
 * positions between two versions of a text, a backward scan for the identifier before a cursor,
 * and line ending conversion. The string views returned point into the caller's text, which must
 * outlive them.
 */
#include "velmar/lsp_server/language_service/text.hpp"

#include <algorithm>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::lsp_server::language_service {

namespace text_detail {

// Code points from 0x10000 up need a surrogate pair in UTF-16, hence two units.
std::uint32_t units_of(char32_t code_point) { return code_point >= 0x10000 ? 2 : 1; }

// The start of split line `line` (LF only), or none.
std::optional<std::size_t> split_line_start(std::string_view text, std::uint32_t line) noexcept {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return std::nullopt;
    start = lf + 1;
  }
  return start;
}

// Byte offset within `line` of a UTF-16 column, or none.
std::optional<std::size_t> column_offset(std::string_view line, std::uint32_t character) noexcept {
  std::size_t bytes = 0;
  std::uint64_t units = 0;
  while (bytes < line.size()) {
    if (units == character) return bytes;
    const auto decoded = common::decode_utf8_at(line, bytes);
    bytes += decoded.length;
    units += units_of(decoded.code_point);
    // The column falls between the two halves of a surrogate pair, which has no byte offset. With
    // "a", a four-byte character and "b", column 1 gives byte 1, column 2 gives none and column 3
    // gives byte 5.
    if (units > character) return std::nullopt;
  }
  return units == character ? std::optional<std::size_t>(bytes) : std::nullopt;
}

}  // namespace text_detail

// The row keeps a CR that precedes the LF, so the column just after that CR is still valid here,
// unlike in line_text.
std::optional<std::size_t> position_to_byte_offset(std::string_view text, std::uint32_t line,
                                                   std::uint32_t character) noexcept {
  const auto start = text_detail::split_line_start(text, line);
  if (!start) return std::nullopt;
  const std::size_t lf = text.find('\n', *start);
  const std::string_view row = text.substr(*start, lf == std::string_view::npos ? std::string_view::npos : lf - *start);
  const auto column = text_detail::column_offset(row, character);
  if (!column) return std::nullopt;
  return *start + *column;
}

std::string_view line_text(std::string_view text, std::uint32_t line) noexcept {
  const auto start = text_detail::split_line_start(text, line);
  if (!start || *start >= text.size()) return {};
  const std::size_t lf = text.find('\n', *start);
  std::string_view row = text.substr(*start, lf == std::string_view::npos ? std::string_view::npos : lf - *start);
  // CR is dropped only as part of a CRLF; one at the end of an unterminated last line stays.
  if (lf != std::string_view::npos && !row.empty() && row.back() == '\r') row.remove_suffix(1);
  return row;
}

std::string line_prefix_to_position(std::string_view text, std::uint32_t line, std::uint32_t character) {
  const std::string_view row = line_text(text, line);
  const auto column = text_detail::column_offset(row, character);
  // A column past the end of the line falls back to the whole line instead of failing.
  return std::string(row.substr(0, column.value_or(row.size())));
}

TextPosition text_end_position(std::string_view text) noexcept {
  const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t last = text.rfind('\n');
  const std::string_view tail = last == std::string_view::npos ? text : text.substr(last + 1);
  return {lines, utf16_length(tail)};
}

// Treats the difference between the texts as one changed region between a common prefix and a
// common suffix. Positions in the prefix keep their offset, those in the suffix shift by the size
// difference, and those strictly inside the region collapse to its start.
TextPosition translate_position_to_base(std::string_view base, std::string_view current, std::uint32_t line,
                                        std::uint32_t character) noexcept {
  if (base == current) return {line, character};
  // Common prefix and suffix on character boundaries.
  std::size_t prefix = 0;
  while (prefix < base.size() && prefix < current.size()) {
    const auto a = common::decode_utf8_at(base, prefix);
    const auto b = common::decode_utf8_at(current, prefix);
    if (a.length != b.length || base.substr(prefix, a.length) != current.substr(prefix, b.length)) break;
    prefix += a.length;
  }
  std::size_t suffix = 0;
  // Bounding by what remains after the prefix keeps the two from overlapping: for base "aa" and
  // current "aaa" the prefix takes 2 bytes, leaving no suffix.
  while (suffix < base.size() - prefix && suffix < current.size() - prefix) {
    // Back one character in each remainder.
    auto back = [](std::string_view s, std::size_t end, std::size_t floor) {
      std::size_t at = end - 1;
      while (at > floor && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
      return at;
    };
    const std::size_t a = back(base, base.size() - suffix, prefix);
    const std::size_t b = back(current, current.size() - suffix, prefix);
    const std::size_t la = base.size() - suffix - a;
    const std::size_t lb = current.size() - suffix - b;
    if (la != lb || base.substr(a, la) != current.substr(b, lb)) break;
    suffix += la;
  }
  const auto offset = position_to_byte_offset(current, line, character);
  if (!offset) return {0, 0};
  // For base "abc" and current "abXc", prefix is 2 and suffix is 1, so offset 3, just before "c",
  // maps to 3 + 3 - 4 = 2. Adding before subtracting keeps the unsigned result from depending on a
  // negative difference.
  std::size_t mapped = prefix;
  if (*offset <= prefix) mapped = *offset;
  else if (*offset >= current.size() - suffix) mapped = *offset + base.size() - current.size();
  return text_end_position(base.substr(0, mapped));
}

// Skips white space at the end, then extends left while characters fit, so "x = a::b " gives
// "a::b". A '>' is accepted but '-' is not, so "a->b" gives ">b".
std::string_view trailing_identifier(std::string_view text) noexcept {
  std::size_t end = text.size();
  // Trailing white space, character by character from the end.
  auto previous = [&](std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && at - start < 4) --start;
    return start;
  };
  while (end > 0) {
    const std::size_t start = previous(end);
    if (!common::is_white_space_code_point(common::decode_utf8_at(text, start).code_point)) break;
    end = start;
  }
  std::size_t begin = end;
  while (begin > 0) {
    const std::size_t start = previous(begin);
    const char32_t c = common::decode_utf8_at(text, start).code_point;
    if (!(common::is_alphanumeric_code_point(c) || c == ':' || c == '>' || c == '_' ||
          (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))))) {
      break;
    }
    begin = start;
  }
  return text.substr(begin, end - begin);
}

// Splits at the last "::", so "a::b::c" gives "a::b" and "c"; either half may be empty, as in
// "a::".
std::optional<std::pair<std::string_view, std::string_view>> split_last_qualifier(std::string_view text) noexcept {
  const std::size_t at = text.rfind("::");
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(text.substr(0, at), text.substr(at + 2));
}

// The first line break decides for the whole text; text without one counts as LF.
std::string_view document_line_ending(std::string_view text) noexcept {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? std::string_view("\r\n")
                                                                         : std::string_view("\n");
}

// Expects LF-only input: with a CRLF ending, a CR already before an LF would be kept and doubled.
std::string with_line_ending(std::string_view lf_text, std::string_view ending) {
  if (ending == "\n") return std::string(lf_text);
  std::string out;
  out.reserve(lf_text.size() + lf_text.size() / 16);
  for (const char c : lf_text) {
    if (c == '\n') out += ending;
    else out += c;
  }
  return out;
}

}  // namespace velmar::lsp_server::language_service
