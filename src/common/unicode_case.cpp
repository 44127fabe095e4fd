#include "velmar/common/unicode_case.hpp"

#include <utf8proc.h>

namespace velmar::common {

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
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

}  // namespace velmar::common
