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

TEST(UnicodeUpper, FullMappingWithSpecialCasings) {
  const struct {
    const char* text;
    const char* uppered;
  } cases[] = {
      {"", ""},
      {"power unit 2", "POWER UNIT 2"},
      {"stra\xC3\x9F" "e", "STRASSE"},                           // ß gives SS, not U+1E9E
      {"\xC3\xA4rger", "\xC3\x84RGER"},                          // ärger
      {"\xC5\x89", "\xCA\xBCN"},                                  // ŉ: two code points
      {"\xEF\xAC\x83", "FFI"},                                    // the ffi ligature
      {"\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3"},                // final and medial sigma
      {"i", "I"},                                                // no dotted capital I
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},                // Deseret
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},                          // no case
      {"a\xFF" "b", "A\xFF" "B"},                               // a stray byte stays
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_upper(c.text), c.uppered) << c.text;
}

}  // namespace
}  // namespace velmar::common
