/*
 * Compares the SipHash-1-3 of velmar::common with OpenSSL's SIPHASH MAC as an independent
 * reference. The same bytes are hashed in one call, in uneven pieces and through the typed writes,
 * so both the rounds and the buffering between writes are covered. The inputs come from generators
 * with fixed seeds, so a failing case returns on the next run; only the keys of random_sip_key
 * differ between runs.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "velmar/common/siphash.hpp"

namespace {

using velmar::common::SipHasher13;
using velmar::common::SipKey;

// OpenSSL's SipHash MAC with one compression and three finalisation rounds
// and an 8-byte tag, read back as the little-endian 64-bit value.
std::uint64_t openssl_siphash13(SipKey key, const std::string& data) {
  unsigned char key_bytes[16];
  // SipHash reads its 16-byte key as two little-endian words. A k0 of 0x0706050403020100 must
  // therefore become the bytes 00, 01, up to 07.
  for (int i = 0; i < 8; ++i) {
    key_bytes[i] = static_cast<unsigned char>(key.k0 >> (8 * i));
    key_bytes[8 + i] = static_cast<unsigned char>(key.k1 >> (8 * i));
  }
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EXPECT_NE(mac, nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // OpenSSL defaults to two and four rounds and a 16-byte tag, so all three values must be passed.
  // The parameters point at these locals, which must live until EVP_MAC_init has read them.
  unsigned int c_rounds = 1, d_rounds = 3;
  std::size_t size = 8;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  EXPECT_EQ(EVP_MAC_init(ctx, key_bytes, sizeof key_bytes, params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()), 1);
  unsigned char out[8] = {};
  std::size_t written = 0;
  EXPECT_EQ(EVP_MAC_final(ctx, out, &written, sizeof out), 1);
  EXPECT_EQ(written, 8u);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | out[i];
  return value;
}

TEST(SipHash13, EqualsOpenSslWithOneAndThreeRoundsOnRandomInputs) {
  std::mt19937_64 random(20251217);
  for (int round = 0; round < 400; ++round) {
    // Braces evaluate the two draws from left to right, which keeps the key reproducible.
    const SipKey key{random(), random()};
    // Lengths around every block boundary, then longer runs.
    const std::size_t length = round < 40 ? static_cast<std::size_t>(round) : random() % 4096;
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const std::uint64_t expected = openssl_siphash13(key, data);
    ASSERT_EQ(velmar::common::siphash13(key, data.data(), data.size()), expected) << "length " << length;
    // The same stream fed in uneven pieces.
    SipHasher13 pieces(key);
    for (std::size_t at = 0; at < data.size();) {
      // Pieces of 1 to 11 bytes end inside, at or beyond an 8-byte block. An empty input skips the
      // loop, so finish() then runs on a hasher that was never written to.
      const std::size_t take = std::min<std::size_t>(data.size() - at, 1 + random() % 11);
      pieces.write(data.data() + at, take);
      at += take;
    }
    ASSERT_EQ(pieces.finish(), expected) << "length " << length;
  }
}

TEST(SipHash13, IntegersAreFedLittleEndianAndKeysDiffer) {
  const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x90, 0x01};
  SipHasher13 fed(key);
  fed.write_u32(0x12345678).write_u32(0x90abcdef).write_u8(1);
  EXPECT_EQ(fed.finish(), velmar::common::siphash13(key, bytes, sizeof bytes));

  const SipKey a = velmar::common::random_sip_key();
  const SipKey b = velmar::common::random_sip_key();
  EXPECT_NE(a, b);
  EXPECT_NE(velmar::common::siphash13(a, "x", 1), velmar::common::siphash13(b, "x", 1));
}

// Integers and bytes fed after a prefix of every length up to two blocks:
// each write starts at every position of a block, so the whole-block and
// half-block shortcuts are taken as well as the byte-wise paths.
TEST(SipHash13, MixedWritesAtEveryBlockPositionEqualOneRun) {
  const SipKey key{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  std::mt19937_64 random(20261229);
  for (std::size_t prefix = 0; prefix < 16; ++prefix) {
    std::string bytes(prefix, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    SipHasher13 fed(key);
    fed.write(bytes.data(), bytes.size());
    // Builds the reference bytes with plain shifts, lowest byte first, without using the hasher
    // under test.
    const auto append = [&](std::uint64_t value, int width) {
      for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const std::uint64_t a = random();
    const auto b = static_cast<std::uint32_t>(random());
    const auto c = static_cast<std::uint32_t>(random());
    const std::string text = "segment";
    // With p as the prefix modulo 8, both write_u64 calls start at p and the two write_u32 calls
    // at p + 4 and p: the 0xFF byte and the seven letters together fill one block. The empty write
    // at the end must change nothing.
    fed.write_u64(a).write_u32(b).write_u32(c).write_u8(0xFF).write(text).write_u64(a).write(nullptr, 0);
    append(a, 8);
    append(b, 4);
    append(c, 4);
    append(0xFF, 1);
    bytes += text;
    append(a, 8);
    EXPECT_EQ(fed.finish(), openssl_siphash13(key, bytes)) << "prefix " << prefix;
  }
}

}  // namespace
