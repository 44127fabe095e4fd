#pragma once

// SipHash-1-3: a keyed 64-bit hash (one compression round per 8-byte block,
// three finalisation rounds) for the hash tables of the system. Every table
// draws its own 128-bit key from a per-process random source, so no
// iteration order over a table is the same from one run to the next, and
// nothing may depend on one.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmar::common {

/// A 128-bit SipHash key: k0 is the little-endian first half of the key
/// bytes, k1 the second.
struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  friend constexpr bool operator==(const SipKey&, const SipKey&) = default;
};

/// A fresh random key for one table. The process draws one random seed
/// from the system's random source the first time; each call then derives
/// a new key from it, so two tables never share a key.
[[nodiscard]] SipKey random_sip_key() noexcept;

/// SipHash-1-3 over one byte stream fed in pieces; the pieces are not
/// marked, so feeding "ab" equals feeding "a" then "b". Integers are fed
/// little-endian.
class SipHasher13 {
 public:
  explicit SipHasher13(SipKey key) noexcept;

  SipHasher13& write(const void* data, std::size_t size) noexcept;
  SipHasher13& write(std::string_view bytes) noexcept { return write(bytes.data(), bytes.size()); }
  SipHasher13& write_u8(std::uint8_t value) noexcept;
  SipHasher13& write_u32(std::uint32_t value) noexcept;
  SipHasher13& write_u64(std::uint64_t value) noexcept;
  /// The hash of everything written so far (the hasher stays usable).
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t block) noexcept;
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     ///< bytes not yet in a full block, little-endian
  std::uint64_t length_ = 0;   ///< bytes written in all
};

/// SipHash-1-3 of one byte run.
[[nodiscard]] std::uint64_t siphash13(SipKey key, const void* data, std::size_t size) noexcept;

}  // namespace velmar::common
