/*
 * Names storage errors and turns sorted keys into one range of positions per row.
 */
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::index {

std::string_view storage_error_name(StorageError::Kind kind) noexcept {
  switch (kind) {
    case StorageError::Kind::Capacity:
      return "Capacity";
    case StorageError::Kind::InvalidStorage:
      return "InvalidStorage";
    case StorageError::Kind::DocumentCapacity:
      return "DocumentCapacity";
    case StorageError::Kind::InvalidDocumentStorage:
      return "InvalidDocumentStorage";
  }
  return "Unknown";
}

// Counts the keys of each row, then sums the counts: 3 rows with keys 0, 0, 2 give {0, 2}, {2, 2},
// {2, 3}. Keys at or above `row_count` are skipped, so they must sort last for the ranges to match
// positions in `keys`.
std::vector<RangeRow> rows_from_sorted_keys(std::uint32_t row_count, std::span<const std::uint32_t> keys) {
  std::vector<std::uint32_t> counts(row_count, 0);
  for (const std::uint32_t key : keys) {
    if (key < row_count) ++counts[key];
  }
  std::vector<RangeRow> rows(row_count);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < row_count; ++i) {
    rows[i] = RangeRow{sum, sum + counts[i]};
    sum += counts[i];
  }
  return rows;
}

}  // namespace velmar::sysml_resolution::index
