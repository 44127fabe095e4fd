#include "velmar/common/unicode_case.hpp"

#include <gtest/gtest.h>

namespace velmar::common {
namespace {

TEST(UnicodeLower, FullMapping) {
  const struct {
    const char* text;
    const char* lowered;
  } cases[] = {
      {"", ""},
      {"Vehicle PART", "vehicle part"},
      {"\xC3\x84RGER \xC3\x9C", "\xC3\xA4rger \xC3\xBC"},       // ÄRGER Ü
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                 // ΣΑ
      {"\xC4\xB0", "i\xCC\x87"},                                // İ: two code points
      {"\xF0\x9D\x94\xB8", "\xF0\x9D\x94\xB8"},                 // 𝔸 has no lower case
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                 // Deseret capital long I
      {"a\xFF" "B", "a\xFF" "b"},                               // a stray byte stays
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace velmar::common
