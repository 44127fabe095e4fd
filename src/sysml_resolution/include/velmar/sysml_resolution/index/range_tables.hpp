#pragma once

// Building range tables: an unordered list of (row, value) records becomes
// one table with a row per element, values sorted and distinct inside each
// row; the per-target rows of resolved references; and the flag test on
// tables of (target, flags) values.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/index/types.hpp"
#include "velmar/sysml_resolution/resolve/results.hpp"

namespace velmar::sysml_resolution::index {

/// One input record: the row and the value.
template <class V>
using RangeRecord = std::pair<std::uint32_t, V>;

/// Sorts the records by (row, value) (an absent optional field before a
/// present one), drops repeated records and cuts n rows. A record whose row
/// is n or more fails with `InvalidStorage`; a value count past 32 bits with
/// `Capacity`.
template <class V>
[[nodiscard]] Indexed<RangeTable<V>> build_range_table(std::uint32_t n, std::vector<RangeRecord<V>> records) {
  if (records.size() > 1) std::stable_sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  if (records.size() > std::numeric_limits<std::uint32_t>::max()) return StorageError::capacity();
  if (!records.empty() && records.back().first >= n) return StorageError::invalid();
  RangeTable<V> table;
  table.rows.resize(n);
  table.values.reserve(records.size());
  std::size_t at = 0;
  for (std::uint32_t r = 0; r < n; ++r) {
    table.rows[r].start = static_cast<std::uint32_t>(table.values.size());
    for (; at < records.size() && records[at].first == r; ++at) table.values.push_back(std::move(records[at].second));
    table.rows[r].end = static_cast<std::uint32_t>(table.values.size());
  }
  return table;
}

/// Per target element, the positions of the references resolved to it, in
/// ascending order. A target of n or more fails with `InvalidStorage`.
[[nodiscard]] Indexed<RangeTable<std::uint32_t>> build_reference_rows(
    std::uint32_t n, std::span<const resolve::ReferenceOutcome> bindings);

/// Whether row `row` holds `target` with the flag bit `selector` (0 to 3)
/// set; false for a missing, malformed or empty row or an absent target.
[[nodiscard]] bool range_row_contains(const RangeTable<TypeEdge>& table, std::uint64_t row, std::uint32_t target,
                                      std::uint8_t selector) noexcept;

}  // namespace velmar::sysml_resolution::index
