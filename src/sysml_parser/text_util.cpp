/*
 * Decodes, repairs, trims and cuts UTF-8 text, and fills placeholders in message patterns. Repair
 * and cutting share one check that measures the well-formed sequence at a byte, so they agree on
 * what a character is. The trimming and cutting functions allocate nothing: they return a view
 * into the caller's text or a length.
 */
#include "text_util.hpp"

#include <cstdint>
#include <initializer_list>

namespace velmar::sysml_parser::detail {
namespace {

// Length of the well-formed sequence at `i`, or 0 when the byte at `i`
// starts none; `bad` receives the length of the maximal invalid subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Limits for the second byte only; later bytes may be anything from 0x80 to 0xBF. The narrowed
  // limits reject overlong forms (after E0 and F0), surrogates (after ED) and values above
  // U+10FFFF (after F4).
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if (b0 >= 0xE1 && b0 <= 0xEC) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (b0 >= 0xEE && b0 <= 0xEF) {
    need = 2;
  } else if (b0 == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Text ending inside a sequence counts the bytes present as one bad piece: F0 9F 98 at the end
    // gives bad = 3.
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is left out of the bad piece, as it may start a character itself. For
      // E2 82 41 bad is 2, and the next call sees 41 as "A".
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Decodes the code point ending at `end` (exclusive) in valid UTF-8.
char32_t last_code_point(std::string_view s, std::size_t end, std::size_t& start) noexcept {
  // Needs end > 0. The loop below steps back over continuation bytes to the lead byte.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  start = i;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return b0;
  // The lead byte's length marks are masked off, then each further byte adds six bits: E3 80 80
  // gives 3, 0xC0, 0x3000, the ideographic space.
  char32_t cp = b0 >= 0xF0 ? (b0 & 0x07) : b0 >= 0xE0 ? (b0 & 0x0F) : (b0 & 0x1F);
  for (std::size_t k = i + 1; k < end; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return cp;
}

char32_t first_code_point(std::string_view s, std::size_t begin, std::size_t& next) noexcept {
  std::size_t bad = 0;
  std::size_t len = sequence_length(s, begin, bad);
  // Moves past a malformed piece by at least one byte, so the trimming loop that calls this makes
  // progress.
  if (len == 0) len = bad;
  next = begin + len;
  const auto b0 = static_cast<unsigned char>(s[begin]);
  if (b0 < 0x80) return b0;
  char32_t cp = b0 >= 0xF0 ? (b0 & 0x07) : b0 >= 0xE0 ? (b0 & 0x0F) : (b0 & 0x1F);
  for (std::size_t k = begin + 1; k < next; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return cp;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Each maximal malformed piece becomes one U+FFFD. E2 82 41 gives one replacement and "A"; the
// encoded surrogate ED A0 80 gives three, since A0 is refused after ED and neither A0 nor 80 can
// start a sequence. The output can be longer than the input, so the reserve is only a first size.
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(bytes, i, bad);
    if (len != 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = 0;
    if (!is_white_space(last_code_point(text, end, start))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_whitespace(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = 0;
    if (!is_white_space(first_code_point(text, begin, next))) break;
    begin = next;
  }
  return trim_unicode_whitespace_end(text.substr(begin));
}

// Returns the longest length up to max that splits no character. For the bytes 61 E2 82 AC 62 and
// max 3, the walk accepts 61, finds that the next three bytes would reach 4, and returns 1.
std::size_t cut_on_char_boundary(std::string_view text, std::size_t max) noexcept {
  if (max >= text.size()) return text.size();
  // Walk the well-formed sequences; stop before one that crosses `max`.
  std::size_t i = 0;
  while (i < max) {
    std::size_t bad = 0;
    std::size_t len = sequence_length(text, i, bad);
    if (len == 0) len = 1;  // an invalid byte stands alone
    if (i + len > max) break;
    i += len;
  }
  return i;
}

// For "\r\n" this is the index of the '\r', so a caller must step over both. A start past the end
// gives npos.
std::size_t find_line_break(std::string_view text, std::size_t from) noexcept {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') return i;
  }
  return std::string_view::npos;
}

// Comparing single bytes is enough, because ASCII values never occur inside a multi-byte UTF-8
// character. Unlike trim_unicode_whitespace, this leaves vertical tabs and non-ASCII spaces in
// place.
std::string_view skip_wide_blanks(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  return text.substr(i);
}

std::string_view trim_wide_blanks_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const char c = text[end - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') break;
    --end;
  }
  return text.substr(0, end);
}

// Each "{}" takes the next argument in order. Once the arguments run out, further "{}" are copied
// as they stand, and surplus arguments are ignored. Inserted text is not scanned again, so an
// argument containing "{}" is kept literally: "a {} b" with "{}" gives "a {} b".
std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace velmar::sysml_parser::detail
