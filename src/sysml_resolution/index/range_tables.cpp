/*
 * Builds and searches tables whose rows are slices of one flat value array. Resolved references
 * are grouped by target with a counting sort, and membership in an edge row is found by binary
 * search, which needs that row sorted by target.
 */
#include "velmar/sysml_resolution/index/range_tables.hpp"

namespace velmar::sysml_resolution::index {

// Values are positions in bindings. With n = 3 and targets 2, unresolved, 0, 2, the rows are
// [0,1), [1,1), [1,3) and the values 2, 0, 3.
Indexed<RangeTable<std::uint32_t>> build_reference_rows(std::uint32_t n,
                                                        std::span<const resolve::ReferenceOutcome> bindings) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Positions run from 0 to kMax, so one more binding than kMax still fits.
  if (bindings.size() > kMax + 1) return StorageError::capacity();
  std::vector<std::uint32_t> counts(n, 0);
  for (const resolve::ReferenceOutcome& binding : bindings) {
    if (!binding.is_resolved()) continue;
    if (binding.target >= n) return StorageError::invalid();
    if (counts[binding.target] == kMax) return StorageError::capacity();
    ++counts[binding.target];
  }
  RangeTable<std::uint32_t> table;
  table.rows.resize(n);
  std::uint64_t sum = 0;
  for (std::uint32_t e = 0; e < n; ++e) {
    table.rows[e].start = static_cast<std::uint32_t>(sum);
    sum += counts[e];
    if (sum > kMax) return StorageError::capacity();
    table.rows[e].end = static_cast<std::uint32_t>(sum);
  }
  table.values.resize(sum);
  std::vector<std::uint32_t> next(n);
  for (std::uint32_t e = 0; e < n; ++e) next[e] = table.rows[e].start;
  // Walking the bindings in order keeps the positions within each row ascending.
  for (std::size_t p = 0; p < bindings.size(); ++p) {
    if (bindings[p].is_resolved()) table.values[next[bindings[p].target]++] = static_cast<std::uint32_t>(p);
  }
  return table;
}

bool range_row_contains(const RangeTable<TypeEdge>& table, std::uint64_t row, std::uint32_t target,
                        std::uint8_t selector) noexcept {
  // The selector is a bit number from 0 to 3, not a mask.
  if (selector > 3) return false;
  const auto values = table.row(row);
  const auto it = std::lower_bound(values.begin(), values.end(), target,
                                   [](const TypeEdge& edge, std::uint32_t t) { return edge.target < t; });
  return it != values.end() && it->target == target && (it->flags & (1u << selector)) != 0;
}

}  // namespace velmar::sysml_resolution::index
