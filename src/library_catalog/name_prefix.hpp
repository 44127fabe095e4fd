#pragma once

// The qualified-name prefixes of a reference text, visited in place: the
// views `name_prefixes` copies out, without a string made for each.

#include <cstddef>
#include <string_view>

#include "ascii_text.hpp"

namespace velmar::library_catalog {

// Calls `visit` with each prefix of `text`, shortest first, at most
// `max_segments` of them (see `name_prefixes`). The views point into `text`.
template <typename Visit>
void for_each_name_prefix(std::string_view text, std::size_t max_segments, Visit&& visit) {
  text = ascii::trim_blanks(text);
  while (text.ends_with("::*")) text.remove_suffix(3);
  while (text.ends_with("::**")) text.remove_suffix(4);
  if (text.empty()) return;
  std::size_t search = 0;
  for (std::size_t made = 0; made < max_segments; ++made) {
    const std::size_t separator = text.find("::", search);
    if (separator == std::string_view::npos) {
      visit(text);
      return;
    }
    visit(text.substr(0, separator));
    search = separator + 2;
  }
}

}  // namespace velmar::library_catalog
