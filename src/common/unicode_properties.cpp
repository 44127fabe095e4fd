/*
 * Tells whether a code point is alphabetic or numeric, by direct comparison for ASCII and by
 * binary search in included range tables for the rest.
 */
#include "velmar/common/unicode_properties.hpp"

#include <algorithm>
#include <iterator>

namespace velmar::common {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "velmar_unicode_tables.inc"

template <std::size_t N>
bool in_code_point_ranges(const CodePointRange (&ranges)[N], char32_t c) noexcept {
  // The first range that ends at or after c.
  const auto* it = std::lower_bound(std::begin(ranges), std::end(ranges), c,
                                    [](const CodePointRange& r, char32_t value) { return r.last < value; });
  // Both ends are inclusive, and the ranges must be sorted and disjoint. If c lies in a gap, the
  // range found starts after it.
  return it != std::end(ranges) && it->first <= c;
}

}  // namespace

bool is_alphabetic_code_point(char32_t code_point) noexcept {
  // Setting bit 0x20 folds A-Z onto a-z: 0x41 becomes 0x61.
  if (code_point < 0x80) return (code_point | 0x20) >= 'a' && (code_point | 0x20) <= 'z';
  return in_code_point_ranges(kAlphabeticRanges, code_point);
}

bool is_numeric_code_point(char32_t code_point) noexcept {
  if (code_point < 0x80) return code_point >= '0' && code_point <= '9';
  return in_code_point_ranges(kNumericRanges, code_point);
}

}  // namespace velmar::common
