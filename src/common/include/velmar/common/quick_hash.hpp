#pragma once

// A quick seeded hash of a short text, for the probed tables that look up
// many element ids at a time (a layout graph's node and edge ids): eight
// bytes at a time through one wide multiply each, so an id of a few bytes
// costs about a dozen instructions instead of a general string hash's
// ninety. A table draws its seed once (`quick_hash_seed`), so its probe
// order is not the same from one run to the next and nothing may depend
// on it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "velmar/common/siphash.hpp"

namespace velmar::common {

namespace quick_hash_detail {

__extension__ typedef unsigned __int128 Wide;

// The two halves of the 128-bit product folded into one word: every bit
// of either factor reaches the low bits that a table masks.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) noexcept {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t load64(const unsigned char* at) noexcept {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline std::uint64_t load32(const unsigned char* at) noexcept {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline constexpr std::uint64_t kOdd0 = 0xa0761d6478bd642fULL;
inline constexpr std::uint64_t kOdd1 = 0xe7037ed1a0b428dbULL;

}  // namespace quick_hash_detail

// A fresh random seed for one table.
[[nodiscard]] inline std::uint64_t quick_hash_seed() noexcept {
  const SipKey key = random_sip_key();
  return key.k0 ^ key.k1;
}

// Texts of one length that differ in any byte give different words before
// the last multiply: a text of up to eight bytes is read as one word (its
// first and last four bytes, which overlap below eight; for up to three
// bytes its first, middle and last byte), a longer one eight bytes at a
// time with the rest read that way.
[[nodiscard]] inline std::uint64_t quick_text_hash(std::uint64_t seed, std::string_view text) noexcept {
  using namespace quick_hash_detail;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  std::uint64_t state = fold_multiply(seed ^ kOdd0, text.size() ^ kOdd1);
  while (left > 8) {
    state = fold_multiply(state ^ load64(at), kOdd1);
    at += 8;
    left -= 8;
  }
  std::uint64_t last = 0;
  if (left >= 4) {
    last = (load32(at) << 32) | load32(at + left - 4);
  } else if (left > 0) {
    last = (std::uint64_t{at[0]} << 16) | (std::uint64_t{at[left >> 1]} << 8) | at[left - 1];
  }
  return fold_multiply(state ^ last, kOdd0);
}

}  // namespace velmar::common
