#pragma once

// The identity index's groups, shared by the index and its lookup
// (identity.cpp) and the order (identity_order.cpp).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "publication_index/identity.hpp"

namespace velmar::sysml_resolution::index::identity_impl {

// The largest count an identity text, a class or a segment list may reach.
inline constexpr std::uint64_t kIdentityLimit = std::numeric_limits<std::uint32_t>::max();

// The number of decimal digits of `value`.
inline std::size_t decimal_digits(std::uint64_t value) noexcept {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The size of L(text) ":" text for a text of `length` bytes.
inline std::size_t counted_size(std::size_t length) noexcept { return decimal_digits(length) + 1 + length; }


// The elements of the documents of one URI: no element outside the group
// shares a sibling key, a path class or an identity text with one inside
// (every text starts with the counted URI), and the group's elements form
// one run of the order. Each group is indexed on its own.
struct IdentityGroup {
  std::string key;                  ///< the counted URI
  std::vector<ElementIdx> elements;  ///< ascending
  std::vector<ElementIdx> order;     ///< the group's elements by identity text
  std::optional<StorageError> error;
};

// The group's order, from the sibling ordinals in `index`, whose owners
// are checked already (each in the group, below its member, or one element
// before `first` that owns some of them). `local_of`
// maps an element from `first` on (at e - first) to its position in its
// group. Sets the group's error for a
// segment that cannot be written (`InvalidStorage`) or a text past 32 bits
// (`Capacity`), the first in element order.
void order_group(const lower::FrozenLoweredModel& model, IdentityGroup& group, const IdentityIndex& index,
                 std::uint32_t first, const std::vector<std::uint32_t>& local_of);

}  // namespace velmar::sysml_resolution::index::identity_impl
