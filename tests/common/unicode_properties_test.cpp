#include <gtest/gtest.h>

#include "velmar/common/unicode_properties.hpp"

namespace {

using velmar::common::is_alphabetic_code_point;
using velmar::common::is_numeric_code_point;

TEST(UnicodeProperties, AlphabeticAndNumericCodePoints) {
  struct Case {
    char32_t c;
    bool alphabetic;
    bool numeric;
  };
  const Case cases[] = {
      {U'a', true, false},      {U'Z', true, false},     {U'0', false, true},     {U'_', false, false},
      {U'-', false, false},     {U' ', false, false},    {0xAA, true, false},      // feminine ordinal (Lo)
      {0xB2, false, true},      // superscript two (No)
      {0xE9, true, false},      // e acute
      {0x0345, true, false},    // combining ypogegrammeni: Other_Alphabetic, a mark
      {0x0669, false, true},    // Arabic-Indic nine (Nd)
      {0x2167, true, true},     // Roman numeral eight (Nl): both
      {0x4E2D, true, false},    // CJK ideograph
      {0x1F600, false, false},  // emoji
      {0x10FFFF, false, false}, {0x2028, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_alphabetic_code_point(c.c), c.alphabetic) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_numeric_code_point(c.c), c.numeric) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

}  // namespace
