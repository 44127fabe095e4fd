#include "velmar/common/quick_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using velmar::common::quick_hash_seed;
using velmar::common::quick_text_hash;

// Every byte of a text counts, at every length around the word sizes the
// hash reads (a byte it skipped would make two ids share every slot).
TEST(QuickHash, EveryByteAndTheLengthCount) {
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, quick_hash_seed()}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string text(length, 'a');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
      const std::uint64_t base = quick_text_hash(seed, text);
      for (std::size_t i = 0; i < length; ++i) {
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_NE(quick_text_hash(seed, changed), base) << "seed " << seed << " length " << length << " byte " << i;
      }
      // A trailing zero byte is not the end of the text.
      EXPECT_NE(quick_text_hash(seed, text + std::string(1, '\0')), base) << length;
      EXPECT_EQ(quick_text_hash(seed, text), base);
    }
  }
}

// Ids as layout graphs name their elements spread over a table's slots
// about as well as random values would, and another seed gives others.
TEST(QuickHash, ElementIdsSpreadOverTheSlots) {
  const std::uint64_t seed = quick_hash_seed();
  std::vector<std::string> ids;
  for (int i = 0; i < 16384; ++i) {
    ids.push_back("n" + std::to_string(i));
    for (int k = 1; k <= 3; ++k) ids.push_back("e" + std::to_string(i) + "_" + std::to_string(k));
  }
  // 65,536 texts into 65,536 slots: random values fill 1 - 1/e of them.
  std::unordered_set<std::uint64_t> slots;
  std::size_t same_under_other_seed = 0;
  for (const std::string& id : ids) {
    slots.insert(quick_text_hash(seed, id) & 0xFFFF);
    if (quick_text_hash(seed, id) == quick_text_hash(seed + 1, id)) ++same_under_other_seed;
  }
  EXPECT_GT(slots.size(), 40000u);
  EXPECT_LT(slots.size(), 43000u);
  EXPECT_EQ(same_under_other_seed, 0u);
}

}  // namespace
