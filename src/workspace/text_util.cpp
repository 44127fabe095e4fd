/*
 * Decodes UTF-8 that may be damaged and builds the relative path text that glob patterns are
 * matched against. One strict decoder does the byte work, and the lossy helpers call it in a loop
 * until the text is used up, so they agree on what counts as one invalid sequence.
 */
#include "text_util.hpp"

#include <algorithm>

#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::workspace {

// `pos` must be below the text's size, as the first byte is read unchecked. Each call moves `pos`
// forward, so loops over it end. For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
std::uint32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char c = s[pos];
  if (c < 0x80) {
    ++pos;
    return c;
  }
  std::size_t width = 0;
  std::uint32_t cp = 0;
  // Bounds for the second byte only. The tighter ones below rule out overlong forms (E0, F0),
  // surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    width = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    width = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    width = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < width; ++k) {
    if (pos + k >= n) {
      pos += k;
      return 0xFFFD;
    }
    const unsigned char b = s[pos + k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      // Skips the good bytes but not the bad one, which may start a character: E2 82 41 gives one
      // U+FFFD and then "A".
      pos += k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += width;
  return cp;
}

std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<char32_t>(next_code_point(text, pos)));
  return out;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::uint32_t cp = next_code_point(text, pos);
    // A length of 3 does not prove a real U+FFFD, since a cut-off F0 9F 98 also advances by three;
    // hence the text comparison.
    if (cp == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// Compares only the component counts, so the caller must check containment first. Equal paths give
// true with an empty `out`; after false, `out` may hold a partial path.
bool relative_candidate(const std::filesystem::path& path, const std::filesystem::path& base, std::string& out) {
  const auto all = sysml_source::path_components(path);
  const auto prefix = sysml_source::path_components(base);
  if (prefix.size() > all.size()) return false;
  out.clear();
  for (std::size_t k = prefix.size(); k < all.size(); ++k) {
    const std::string_view part = all[k];
    if (part == "/" || part == "..") return false;
    if (!out.empty()) out += '/';
    out += part;
  }
  out = utf8_lossy(out);
  std::replace(out.begin(), out.end(), '\\', '/');
  return true;
}

}  // namespace velmar::workspace
