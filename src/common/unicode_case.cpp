/*
 * Maps UTF-8 text to lower or upper case one code point at a time, without looking at neighbouring
 * characters. Lowering asks utf8proc for the mapping, while uppering searches an included table
 * whose entries may hold several code points. Both handle ASCII directly and copy malformed bytes
 * through unchanged, so neither rejects its input.
 */
#include "velmar/common/unicode_case.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "velmar/common/utf8.hpp"

namespace velmar::common {
namespace {

struct UpperMapping {
  char32_t code_point;
  // Only the first `length` slots of `upper` are read.
  std::size_t length;
  char32_t upper[3];
};

#include "velmar_unicode_case_tables.inc"

static_assert(kUpperMappingLength <= 3, "an upper-case mapping longer than the table's slots");

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    // Just one byte is passed on, so decoding starts afresh at the very next byte.
    if (length <= 0) {
      out += text[at++];
      continue;
    }
    at += static_cast<std::size_t>(length);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // The one unconditional mapping to several code points: capital I with
    // dot above lowers to i and a combining dot above.
    if (c == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    utf8proc_uint8_t encoded[4];
    const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(c), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
  }
  return out;
}

std::string unicode_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out += static_cast<char>(lead >= 'a' && lead <= 'z' ? lead - ('a' - 'A') : lead);
      ++at;
      continue;
    }
    const DecodedCodePoint decoded = decode_utf8_at(text, at);
    // A byte that starts no well-formed sequence stays as it is (a real
    // U+FFFD is three bytes long).
    if (decoded.code_point == 0xFFFD && decoded.length == 1) {
      out += text[at++];
      continue;
    }
    // The binary search needs kUpperMappings sorted by ascending code_point. A code point without
    // an entry is its own upper case, and its original bytes are copied. An entry may lengthen the
    // text, so the reserved size is only a first guess.
    const auto* found = std::lower_bound(std::begin(kUpperMappings), std::end(kUpperMappings), decoded.code_point,
                                         [](const UpperMapping& m, char32_t c) { return m.code_point < c; });
    if (found != std::end(kUpperMappings) && found->code_point == decoded.code_point) {
      for (std::size_t i = 0; i < found->length; ++i) append_utf8_code_point(out, found->upper[i]);
    } else {
      out.append(text, at, decoded.length);
    }
    at += decoded.length;
  }
  return out;
}

}  // namespace velmar::common
