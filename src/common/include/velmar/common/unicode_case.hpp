#pragma once

// Case mapping with the full Unicode mappings (a code point may map to
// several). Bytes that are not UTF-8 are kept as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::common {

// Lower case, for comparisons that ignore case: U+0130 lowers to "i" and a
// combining dot above.
[[nodiscard]] std::string unicode_lower(std::string_view text);

// Upper case with the unconditional special casings: "ß" gives "SS",
// U+0149 gives U+02BC and "N"; no mapping depends on a language or on the
// characters around it.
[[nodiscard]] std::string unicode_upper(std::string_view text);

// Whether `text` equals `lower` (ASCII lower case) with ASCII letters
// compared without case; other bytes must match exactly.
[[nodiscard]] inline bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace velmar::common
