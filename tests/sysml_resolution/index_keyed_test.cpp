// The keys of the model's hash tables, and the two digests of a publication
// and of a library stratum.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "velmar/sysml_resolution/index/keyed.hpp"
#include "velmar/sysml_resolution/lower/intern.hpp"

namespace velmar::sysml_resolution::index {
namespace {

TEST(KeyedTables, KeysHashTheirFieldsInTheirOrder) {
  const SipKey key{0x1234, 0x5678};
  std::array<std::uint8_t, 32> digest{};
  digest[0] = 7;
  // Source key: language as 8 bytes, the length 32 as 8 bytes, the digest.
  {
    common::SipHasher13 expected(key);
    expected.write_u64(1).write_u64(32).write(digest.data(), 32);
    EXPECT_EQ(hash_source_key(key, 1, digest), expected.finish());
    EXPECT_NE(hash_source_key(key, 0, digest), hash_source_key(key, 1, digest));
  }
  // Element identity key: an owner identity of 0 is not an absent owner.
  {
    const ElementIdentityKey none{3, std::nullopt, 9};
    const ElementIdentityKey zero{3, 0, 9};
    EXPECT_NE(none, zero);
    EXPECT_NE(hash_element_identity_key(key, none), hash_element_identity_key(key, zero));
    common::SipHasher13 expected(key);
    expected.write_u32(3).write_u64(1).write_u64(0).write_u32(9);
    EXPECT_EQ(hash_element_identity_key(key, zero), expected.finish());
  }
  // Intern and id-list keys: the length leads; empty lists are keys too.
  {
    const std::vector<std::uint32_t> ids{1, 2};
    common::SipHasher13 expected(key);
    expected.write_u8(5).write_u64(2).write_u32(1).write_u32(2);
    EXPECT_EQ(hash_intern_key(key, 5, ids), expected.finish());
    EXPECT_NE(hash_intern_key(key, 5, {}), hash_intern_key(key, 6, {}));
    EXPECT_NE(hash_id_list_key(key, {}), hash_id_list_key(key, ids));
  }
  // Text key: the bytes and 0xFF; the empty text is a key.
  {
    common::SipHasher13 expected(key);
    expected.write_u8(0xFF);
    EXPECT_EQ(hash_text_key(key, ""), expected.finish());
    EXPECT_NE(hash_text_key(key, "a"), hash_text_key(key, ""));
  }
}

TEST(KeyedTables, InternersFindTextsAndPathsUnderFreshKeys) {
  lower::TextInterner a;
  lower::TextInterner b;
  for (const char* text : {"", "Vehicle", "engine", "Vehicle"}) {
    EXPECT_EQ(a.intern(text).value(), b.intern(text).value());
  }
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a.find(""), std::optional<lower::TextId>(0));
  EXPECT_EQ(a.find("engine"), std::optional<lower::TextId>(2));
  EXPECT_EQ(a.find("wheel"), std::nullopt);
  lower::PathInterner paths;
  const std::vector<lower::TextId> ids{1, 2};
  const auto plain = paths.intern(ids, 0).value();
  const auto global = paths.intern(ids, 1).value();
  EXPECT_NE(plain, global);
  EXPECT_EQ(paths.find(ids, 1), std::optional<lower::PathId>(global));
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
