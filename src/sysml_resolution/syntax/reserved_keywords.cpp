#include "velmar/sysml_resolution/syntax/reserved_keywords.hpp"

#include <span>

#include "velmar/sysml_parser/keywords.hpp"

namespace velmar::sysml_resolution::syntax {

bool is_reserved_keyword(std::string_view word) noexcept {
  const std::span<const std::string_view> table = sysml_parser::reserved_keywords(sysml_parser::Dialect::SysML);
  if (table.size() != 128) return sysml_parser::lookup_reserved_keyword(sysml_parser::Dialect::SysML, word);
  // Halving: each step moves the base up when the probe is not above the
  // word; the table order is byte order with a prefix first, as
  // `string_view` compares.
  std::size_t base = 0;
  for (std::size_t step = 64; step > 0; step /= 2) {
    base += static_cast<std::size_t>(table[base + step] <= word) * step;
  }
  return table[base] == word;
}

}  // namespace velmar::sysml_resolution::syntax
