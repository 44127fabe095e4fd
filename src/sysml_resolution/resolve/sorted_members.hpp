#pragma once

// Sorting lists of elements (the members of a visible-member row) without
// repeats.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::sysml_resolution::resolve {

/// Sorts the values of `values` from position `from` on, ascending, and
/// drops their repeats; the values before `from` stay as they are. A long
/// run over a narrow span of elements (a package's imported members,
/// thousands of the library's) is placed by a bit per element of its span
/// instead of compared: its values set their bits, which are read back in
/// order and cleared (the room, kept per thread, is clear between runs);
/// shorter or sparser runs are sorted.
inline void sort_unique_members(std::vector<std::uint32_t>& values, std::size_t from = 0) {
  if (from >= values.size()) return;
  const auto begin = values.begin() + static_cast<std::ptrdiff_t>(from);
  const std::size_t count = values.size() - from;
  // Below this many a sort costs about what reading the bits back would.
  constexpr std::size_t kPlacedFrom = 64;
  if (count >= kPlacedFrom) {
    const auto [low, high] = std::minmax_element(begin, values.end());
    const std::size_t first_word = *low >> 6;
    const std::size_t words = (*high >> 6) - first_word + 1;
    // At most four words read back per value.
    if (words <= 4 * count) {
      thread_local std::vector<std::uint64_t> bits;
      if (bits.size() < words) bits.resize(words, 0);
      for (auto it = begin; it != values.end(); ++it) bits[(*it >> 6) - first_word] |= std::uint64_t{1} << (*it & 63);
      auto out = begin;
      for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t word = bits[w];
        if (word == 0) continue;
        bits[w] = 0;
        const auto base = static_cast<std::uint32_t>((first_word + w) << 6);
        for (; word != 0; word &= word - 1) *out++ = base | static_cast<std::uint32_t>(std::countr_zero(word));
      }
      values.erase(out, values.end());
      return;
    }
  }
  std::sort(begin, values.end());
  values.erase(std::unique(begin, values.end()), values.end());
}

}  // namespace velmar::sysml_resolution::resolve
