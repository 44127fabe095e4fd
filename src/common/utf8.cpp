/*
 * Checks, decodes, encodes and cleans UTF-8, and converts it to and from UTF-16. There are two
 * decoding paths: find_utf8_error reports the first bad stretch of a text, and lossy_utf8 and the
 * trimming helpers build on it, while decode_utf8_at reads one code point and marks failure as
 * U+FFFD with length 1. Code that writes code points goes through append_utf8_code_point, which
 * never emits a surrogate or a value above U+10FFFF.
 */
#include "velmar/common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmar::common {

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      // The mask tests the top bit of all eight bytes at once, so byte order does not matter. On a
      // hit, i stays at the start of the word and the code below steps through it byte by byte.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    // These bounds apply to the second byte only; later bytes may be anything from 0x80 to 0xBF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      width = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      width = 3;
      if (c == 0xE0) lo = 0xA0; // overlong
      if (c == 0xED) hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      width = 4;
      if (c == 0xF0) lo = 0x90; // overlong
      if (c == 0xF4) hi = 0x8F; // above U+10FFFF
    } else {
      // A stray continuation byte, C0 or C1 (which could only start overlong forms), or a lead
      // above F4.
      return Utf8Error{i, 1, false};
    }
    for (std::size_t k = 1; k < width; ++k) {
      // The bytes so far are valid but the text ends: E2 82 at the end gives length 2 and
      // incomplete set, so more input could still complete it.
      if (i + k >= n) return Utf8Error{i, k, true};
      const unsigned char b = s[i + k];
      const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      // k counts the good bytes before the offending one, which is left out of the error. E2 82 41
      // reports length 2, and 41 is then read as a character of its own.
      if (!ok) return Utf8Error{i, k, false};
    }
    i += width;
  }
  return std::nullopt;
}

std::string describe_utf8_error(const Utf8Error& error) {
  if (error.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(error.index);
  return "invalid utf-8 sequence of " + std::to_string(error.invalid_length) + " bytes from index " +
         std::to_string(error.index);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto error = find_utf8_error(bytes);
    if (!error) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, error->index));
    // One replacement character stands for the whole bad stretch, not for each of its bytes: 61 E2
    // 82 62 becomes a, U+FFFD, b.
    out += "\xEF\xBF\xBD";
    // An incomplete sequence runs to the end of the text, so nothing is left to copy.
    if (error->incomplete) break;
    bytes.remove_prefix(error->index + error->invalid_length);
  }
  return out;
}

// The caller must keep `at` below bytes.size(). Every failure has length 1, so a loop that adds
// the length always advances, and a real U+FFFD is told apart by its length of 3.
DecodedCodePoint decode_utf8_at(std::string_view bytes, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (at + length > bytes.size()) return {0xFFFD, 1};
  // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[at + k]);
    if ((byte & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (byte & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0xFFFD, 1};
  return {value, length};
}

namespace {

// Whether a terminal could take the code point as a command, or a viewer
// reorder the text around it.
bool steers_terminal(char32_t c, bool keep_line_feeds) noexcept {
  // Tabs pass in either mode, and a carriage return is escaped even when line feeds are kept.
  if (c < 0x20) return c != '\t' && !(keep_line_feeds && c == '\n');
  if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Digits are produced lowest first and then written in reverse. With braces 0x202E gives {202e}
// after the prefix; without them a single digit is padded to two. The do-while makes zero yield
// one digit.
void append_escape(std::string& out, std::string_view prefix, std::uint32_t value, bool braces) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += prefix;
  if (braces) out += '{';
  if (!braces && count == 1) out += '0';
  while (count > 0) out += digits[--count];
  if (braces) out += '}';
}

}  // namespace

std::string terminal_safe_text(std::string_view text, bool keep_line_feeds) {
  // Most texts hold nothing to escape: they are copied whole.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A non-ASCII byte also ends the fast path, since it must be decoded before it can be judged.
    if (byte >= 0x80 || steers_terminal(byte, keep_line_feeds)) break;
    ++at;
  }
  if (at == text.size()) return std::string(text);
  std::string out(text.substr(0, at));
  out.reserve(text.size() + 16);
  while (at < text.size()) {
    const DecodedCodePoint decoded = decode_utf8_at(text, at);
    if (decoded.code_point == 0xFFFD && decoded.length == 1) {
      // The raw byte is shown rather than U+FFFD, so different malformed inputs stay
      // distinguishable.
      append_escape(out, "\\x", static_cast<unsigned char>(text[at]), false);
    } else if (steers_terminal(decoded.code_point, keep_line_feeds)) {
      append_escape(out, "\\u", decoded.code_point, true);
    } else {
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

// The code points with the Unicode White_Space property. The zero width space U+200B is not one of
// them, so trimming leaves it in place.
bool is_white_space_code_point(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The code point of the well-formed sequence of `length` bytes at `text`.
char32_t utf8_sequence_value(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead;
  char32_t value = lead >= 0xF0 ? (lead & 0x07) : lead >= 0xE0 ? (lead & 0x0F) : (lead & 0x1F);
  for (std::size_t i = 1; i < text.size(); ++i) value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return value;
}

// The length of the well-formed sequence at `text[0]`, or 0.
std::size_t utf8_sequence_length(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  // A lead of F8 or above also gets length 4 here; find_utf8_error then rejects it. The text must
  // not be empty.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > text.size()) return 0;
  const std::string_view sequence = text.substr(0, length);
  return find_utf8_error(sequence) ? 0 : length;
}

}  // namespace

// Returns a view into the caller's bytes. Trimming at either end stops at the first malformed
// sequence, which is kept.
std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0 || !is_white_space_code_point(utf8_sequence_value(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = text.substr(start);
    // The sequence must fill `last` exactly; otherwise stray continuation bytes follow a shorter
    // character and trimming stops.
    if (utf8_sequence_length(last) != last.size() || !is_white_space_code_point(utf8_sequence_value(last))) break;
    text.remove_suffix(last.size());
  }
  return text;
}

// Counts by lead bytes alone and skips continuation bytes, so the result is exact only for
// well-formed text. An ASCII letter, a three-byte character and a four-byte one give 1 + 1 + 2 =
// 4.
std::uint32_t utf16_length(std::string_view text) noexcept {
  std::uint64_t units = 0;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      units += 1;
    } else if (b >= 0xF0) {
      units += 2;
    } else if (b >= 0xC0) {
      units += 1;
    }
  }
  return static_cast<std::uint32_t>(units);
}

std::u16string collect_utf16(std::string_view text) {
  std::u16string units;
  // No sequence yields more units than it has bytes, so one allocation is enough.
  units.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      units.push_back(lead);
      ++at;
      continue;
    }
    const DecodedCodePoint decoded = decode_utf8_at(text, at);
    at += decoded.length;
    const char32_t c = decoded.code_point;
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits DE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

void append_utf8_code_point(std::string& out, char32_t c) {
  // Replaced before the width is chosen, so the output stays valid UTF-8.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void push_utf16_lossy(std::string& out, std::span<const char16_t> units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // A high surrogate counts only with a low one right after it, which ++i then skips. D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8_code_point(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    // A lone surrogate comes out as U+FFFD.
    append_utf8_code_point(out, unit);
  }
}

} // namespace velmar::common
