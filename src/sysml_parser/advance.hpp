#pragma once

// Moving a cursor over bytes whose line feeds are known (private to the
// module): the scans that step over blanks, notes, names and comment
// bodies count them as they go, or know there are none, instead of having
// `ParseInput::advanced` count them again byte by byte.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::detail {

/// The number of line feeds in `text`.
[[nodiscard]] inline std::uint32_t count_line_feeds(std::string_view text) noexcept {
  std::uint32_t count = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    ++count;
    p = static_cast<const char*>(hit) + 1;
  }
  return count;
}

/// `input.advanced(n)` for `n` (at most the fragment's length) bytes that
/// hold `line_feeds` line feeds.
[[nodiscard]] inline ParseInput advanced_over(const ParseInput& input, std::size_t n, std::uint32_t line_feeds) noexcept {
  ParseInput rest = input;
  rest.fragment.remove_prefix(n);
  rest.offset += n;
  rest.line += line_feeds;
  return rest;
}

}  // namespace velmar::sysml_parser::detail
