// The byte hash of the table digests, compiled optimised even in the
// sanitizer build (see CMakeLists.txt): the digests of a release stratum
// hash hundreds of millions of bytes, all of them inside live objects that
// the digests' callers hand over.

#include "table_digest.hpp"

#include <cstring>

namespace velmar::sysml_resolution::lower::testing {
namespace {

constexpr std::uint64_t kPrime = 0x100000001b3ULL;

std::uint64_t step(std::uint64_t hash, std::uint64_t word) noexcept {
  hash = (hash ^ word) * kPrime;
  return hash ^ (hash >> 29);
}

}  // namespace

__attribute__((no_sanitize("address"))) std::uint64_t digest_bytes(std::uint64_t hash, const void* data,
                                                                      std::size_t size) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    hash = step(hash, word);
  }
  if (i < size) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + i, size - i);
    // The tail's length is hashed with it, so that trailing zero bytes count.
    hash = step(hash, word ^ (static_cast<std::uint64_t>(size - i) << 56));
  }
  return hash;
}

}  // namespace velmar::sysml_resolution::lower::testing
