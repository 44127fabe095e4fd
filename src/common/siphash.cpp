#include "velmar/common/siphash.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <random>

namespace velmar::common {
namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

inline std::uint64_t load_le64(const unsigned char* p) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline std::uint32_t load_le32(const unsigned char* p) noexcept {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

// The `size` (< 8) bytes at `p` as the low bytes of a little-endian word,
// the rest zero; read in at most three loads of fixed size (no call), which
// may overlap: a byte read twice lands at the same place.
inline std::uint64_t load_le_partial(const unsigned char* p, std::size_t size) noexcept {
  if (size >= 4) {
    return load_le32(p) | (static_cast<std::uint64_t>(load_le32(p + size - 4)) << (8 * (size - 4)));
  }
  if (size == 0) return 0;
  return static_cast<std::uint64_t>(p[0]) | (static_cast<std::uint64_t>(p[size / 2]) << (8 * (size / 2))) |
         (static_cast<std::uint64_t>(p[size - 1]) << (8 * (size - 1)));
}

}  // namespace

SipHasher13::SipHasher13(SipKey key) noexcept
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t block) noexcept {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

SipHasher13& SipHasher13::write(const void* data, std::size_t size) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t filled = length_ % 8;
  length_ += size;
  // Complete the pending block first, its missing bytes in one load.
  if (filled != 0) {
    const std::size_t take = std::min(size, 8 - filled);
    tail_ |= load_le_partial(p, take) << (8 * filled);
    if (filled + take < 8) return *this;
    p += take;
    size -= take;
    compress(tail_);
    tail_ = 0;
  }
  for (; size >= 8; size -= 8, p += 8) compress(load_le64(p));
  // Here the pending block is empty: what is left starts a new one.
  tail_ = load_le_partial(p, size);
  return *this;
}

SipHasher13& SipHasher13::write_u8(std::uint8_t value) noexcept {
  const std::size_t filled = length_ % 8;
  ++length_;
  tail_ |= static_cast<std::uint64_t>(value) << (8 * filled);
  if (filled == 7) {
    compress(tail_);
    tail_ = 0;
  }
  return *this;
}

SipHasher13& SipHasher13::write_u32(std::uint32_t value) noexcept {
  // The integer goes into the pending block at its position; the bytes
  // that do not fit start the next block (most keys are runs of 4- and
  // 8-byte fields, often after a tag byte).
  const std::size_t filled = length_ % 8;
  length_ += 4;
  const auto word = static_cast<std::uint64_t>(value);
  if (filled < 4) {
    tail_ |= word << (8 * filled);
    return *this;
  }
  compress(tail_ | (word << (8 * filled)));
  tail_ = word >> (64 - 8 * filled);
  return *this;
}

SipHasher13& SipHasher13::write_u64(std::uint64_t value) noexcept {
  const std::size_t filled = length_ % 8;
  length_ += 8;
  if (filled == 0) {
    compress(value);
    return *this;
  }
  compress(tail_ | (value << (8 * filled)));
  tail_ = value >> (64 - 8 * filled);
  return *this;
}

std::uint64_t SipHasher13::finish() const noexcept {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t last = (length_ << 56) | tail_;
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(SipKey key, const void* data, std::size_t size) noexcept {
  return SipHasher13(key).write(data, size).finish();
}

SipKey random_sip_key() noexcept {
  static const SipKey seed = [] {
    std::random_device device;
    SipKey key;
    key.k0 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    key.k1 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return key;
  }();
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  SipKey key;
  key.k0 = SipHasher13(seed).write_u64(n).write_u8(0).finish();
  key.k1 = SipHasher13(seed).write_u64(n).write_u8(1).finish();
  return key;
}

}  // namespace velmar::common
