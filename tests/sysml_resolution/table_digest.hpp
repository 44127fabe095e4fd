#pragma once

// The byte hash under the tests' table digests.

#include <cstddef>
#include <cstdint>

namespace velmar::sysml_resolution::lower::testing {

/// `hash` followed by the `size` bytes at `data`: eight bytes at a time,
/// each step a bijection of the hash (a change of one word always changes
/// the result), the bits of each word mixed into the low ones.
[[nodiscard]] std::uint64_t digest_bytes(std::uint64_t hash, const void* data, std::size_t size) noexcept;

}  // namespace velmar::sysml_resolution::lower::testing
