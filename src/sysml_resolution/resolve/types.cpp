/*
 * Looks up one target in a row of the type index by binary search and reads its flag byte. Flat
 * and layered rows share `find_edge`; closure rows use their own `find`, as they may end in a
 * descending tail.
 */
#include "resolve/types.hpp"

#include <algorithm>

namespace velmar::sysml_resolution::index {

namespace types_impl {

// The entry of `target` in a row ascending by target; null when absent.
const TypeEdge* find_edge(std::span<const TypeEdge> row, ElementIdx target) noexcept {
  const auto it = std::lower_bound(row.begin(), row.end(), target,
                                   [](const TypeEdge& edge, ElementIdx t) { return edge.target < t; });
  // In a row of targets 2, 5, 9, a search for 6 stops at 9 and gives null.
  return it == row.end() || it->target != target ? nullptr : &*it;
}

}  // namespace types_impl

std::optional<std::uint8_t> TypeIndex::closure_flags(ElementIdx element, ElementIdx target) const noexcept {
  const TypeEdge* edge = supertype_closure.row(element).find(target);
  if (edge == nullptr) return std::nullopt;
  return edge->flags;
}

bool range_row_contains(const LayeredRangeTable<TypeEdge>& table, std::uint64_t row, ElementIdx target,
                        std::uint8_t selector) noexcept {
  const TypeEdge* edge = types_impl::find_edge(table.row(row), target);
  // `selector` is a bit position, not a mask: 2 tests 1 << 2 = 4, `kSubsetting`. The bound comes
  // first, so a large selector never reaches the shift.
  return edge != nullptr && selector < 8 && (edge->flags & (1u << selector)) != 0;
}

bool range_row_contains(const ClosureTable& table, std::uint64_t row, ElementIdx target,
                        std::uint8_t selector) noexcept {
  const TypeEdge* edge = table.row(row).find(target);
  return edge != nullptr && selector < 8 && (edge->flags & (1u << selector)) != 0;
}

bool range_row_contains(const RangeTable<TypeEdge>& table, std::uint64_t row, ElementIdx target,
                        std::uint8_t selector) noexcept {
  const TypeEdge* edge = types_impl::find_edge(table.row(row), target);
  return edge != nullptr && selector < 8 && (edge->flags & (1u << selector)) != 0;
}

}  // namespace velmar::sysml_resolution::index
