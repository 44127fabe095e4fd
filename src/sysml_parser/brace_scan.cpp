#include "velmar/sysml_parser/brace_scan.hpp"

#include <array>

namespace velmar::sysml_parser {
namespace {

constexpr std::array<bool, 256> make_attention_table() {
  std::array<bool, 256> table{};
  table['"'] = table['\''] = table['/'] = table['{'] = table['}'] = true;
  return table;
}
constexpr std::array<bool, 256> attention = make_attention_table();

}  // namespace

BraceScan scan_brace_nesting(std::string_view text) noexcept {
  BraceScan scan;
  std::uint64_t depth = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (!attention[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    switch (c) {
      case '"':
      case '\'': {
        const char quote_and_escape[3] = {c, '\\', '\0'};
        std::size_t j = i + 1;
        for (;;) {
          j = text.find_first_of(std::string_view(quote_and_escape, 2), j);
          if (j == std::string_view::npos) return scan;
          if (text[j] == '\\') {
            j += 2;
            continue;
          }
          break;
        }
        i = j + 1;
        break;
      }
      case '/': {
        if (i + 1 < n && text[i + 1] == '*') {
          const std::size_t close = text.find("*/", i + 2);
          if (close == std::string_view::npos) return scan;
          i = close + 2;
        } else if (i + 2 < n && text[i + 1] == '/' && text[i + 2] == '*') {
          const std::size_t close = text.find("*/", i + 3);
          if (close == std::string_view::npos) return scan;
          i = close + 2;
        } else if (i + 1 < n && text[i + 1] == '/') {
          const std::size_t br = text.find_first_of("\n\r", i + 2);
          i = br == std::string_view::npos ? n : br;
        } else {
          ++i;
        }
        break;
      }
      case '{':
        ++scan.open_count;
        ++depth;
        if (depth > max_nesting_depth && !scan.too_deep_at) scan.too_deep_at = i;
        ++i;
        break;
      default:  // '}'
        ++scan.close_count;
        scan.last_closing_brace = i;
        if (depth > 0) --depth;
        ++i;
        break;
    }
  }
  return scan;
}

}  // namespace velmar::sysml_parser
