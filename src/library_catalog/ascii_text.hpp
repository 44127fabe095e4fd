#pragma once

// ASCII character classes and trimming, for the texts of the catalog's
// formats (names, versions, requirements).

#include <string_view>

namespace velmar::library_catalog::ascii {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Space, tab, line feed, carriage return, form feed, vertical tab.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace velmar::library_catalog::ascii
