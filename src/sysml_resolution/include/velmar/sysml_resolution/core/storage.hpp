#pragma once

// What every index builder shares: the storage error it fails with, the
// result type that carries a value or that error, the internal error that a
// broken invariant raises, and the range table in which nearly every
// per-element relation of the index is kept.

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::sysml_resolution::index {

/// The failure of the model storage and the index builders: a variant and,
/// for the two document variants, the document it names.
struct StorageError {
  enum class Kind : std::uint32_t {
    Capacity = 0,                ///< a 32-bit count, offset or index would overflow
    InvalidStorage = 1,          ///< an index points outside its table
    DocumentCapacity = 2,        ///< as `Capacity`, in one document
    InvalidDocumentStorage = 3,  ///< as `InvalidStorage`, in one document
  };
  Kind kind = Kind::InvalidStorage;
  std::uint32_t document = 0;

  [[nodiscard]] static constexpr StorageError capacity() noexcept { return {Kind::Capacity, 0}; }
  [[nodiscard]] static constexpr StorageError invalid() noexcept { return {Kind::InvalidStorage, 0}; }
  friend constexpr bool operator==(const StorageError&, const StorageError&) = default;
};

/// The variant name ("Capacity", "InvalidStorage", ...).
[[nodiscard]] std::string_view storage_error_name(StorageError::Kind kind) noexcept;

/// A broken invariant of the model or an index: never ordinary input. It is
/// thrown, and caught at the worker or command boundary.
class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& what) : std::logic_error(what) {}
};

/// The value of a builder, or its `StorageError`.
template <class T>
class [[nodiscard]] Indexed {
 public:
  Indexed(T value) : value_(std::move(value)) {}                    // NOLINT: implicit by design
  Indexed(StorageError error) : error_(error), ok_(false) {}         // NOLINT
  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] T& value() & noexcept { return value_; }
  [[nodiscard]] const T& value() const& noexcept { return value_; }
  [[nodiscard]] T&& value() && noexcept { return std::move(value_); }
  [[nodiscard]] StorageError error() const noexcept { return error_; }

 private:
  T value_{};
  StorageError error_{};
  bool ok_ = true;
};

/// One row of a range table: its values run from `start` up to, not
/// including, `end`.
struct RangeRow {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend constexpr bool operator==(const RangeRow&, const RangeRow&) = default;
};

/// One row per element over one flat value vector. In a built table the rows
/// are contiguous and in order (row 0 starts at 0, each starts where the one
/// before ends). A row index past the rows, or a row whose bounds are
/// inverted or leave the values, reads as empty through `row`.
template <class V>
struct RangeTable {
  std::vector<RangeRow> rows;
  std::vector<V> values;

  /// The values of row `r`; empty for a row out of range or malformed.
  [[nodiscard]] std::span<const V> row(std::uint64_t r) const noexcept {
    if (r >= rows.size()) return {};
    const RangeRow& range = rows[r];
    if (range.end < range.start || range.end > values.size()) return {};
    return std::span<const V>(values.data() + range.start, range.end - range.start);
  }
  [[nodiscard]] std::size_t row_count() const noexcept { return rows.size(); }
  friend bool operator==(const RangeTable&, const RangeTable&) = default;
};

/// The members of row `e` of a table the index built: empty for a row out of
/// range; a malformed row is a broken invariant (`InternalError`).
template <class V>
[[nodiscard]] std::span<const V> index_range_row(const RangeTable<V>& table, std::uint64_t e) {
  if (e >= table.rows.size()) return {};
  const RangeRow& range = table.rows[e];
  if (range.start > range.end || range.end > table.values.size()) {
    throw InternalError("index_range_row: a row of a built range table leaves its values");
  }
  return std::span<const V>(table.values.data() + range.start, range.end - range.start);
}

/// A range table from (row, value) records in any order: sorted by row,
/// then value (an absent optional before a present one), repeats dropped.
/// A record whose row is not below `n` fails with `InvalidStorage`; more
/// than 2^32 - 1 records with `Capacity`. The records are placed by a count
/// per row, then each row is sorted on its own (rows are short; no sort of
/// the whole table).
template <class V>
[[nodiscard]] Indexed<RangeTable<V>> build_range_table(std::uint32_t n, std::vector<std::pair<std::uint32_t, V>> records) {
  // The table's own rows do the counting and the placing: a row's `end`
  // counts its records, then (with `start` set by the running sum) is the
  // cursor its records are placed at, so the build needs no array of its
  // own beside the records and the values.
  RangeTable<V> table;
  table.rows.resize(n);
  for (const auto& record : records) {
    if (record.first >= n) return StorageError::invalid();
    ++table.rows[record.first].end;
  }
  if (records.size() > UINT32_MAX) return StorageError::capacity();
  std::uint32_t sum = 0;
  for (RangeRow& range : table.rows) {
    const std::uint32_t count = range.end;
    range = RangeRow{sum, sum};
    sum += count;
  }
  std::vector<V> placed;
  placed.reserve(records.size());
  placed.resize(records.size());
  for (auto& record : records) placed[table.rows[record.first].end++] = std::move(record.second);
  std::vector<std::pair<std::uint32_t, V>>().swap(records);
  // Each row sorted and its repeats dropped, moved down over the repeats
  // of the rows before it (a row never starts before the values kept).
  std::size_t kept = 0;
  for (RangeRow& range : table.rows) {
    const auto first = placed.begin() + range.start;
    const auto last = placed.begin() + range.end;
    if (last - first > 1) std::sort(first, last);
    const auto row_start = kept;
    for (auto it = first; it != last; ++it) {
      if (kept > row_start && placed[kept - 1] == *it) continue;
      if (placed.begin() + static_cast<std::ptrdiff_t>(kept) != it) placed[kept] = std::move(*it);
      ++kept;
    }
    range = RangeRow{static_cast<std::uint32_t>(row_start), static_cast<std::uint32_t>(kept)};
  }
  placed.resize(kept);
  table.values = std::move(placed);
  return table;
}

/// A range table of `n` rows whose first rows are the rows of `base` as they
/// stand (copied flat) and whose later rows are built from `records` as
/// `build_range_table` builds them. A record of a row of `base` is a broken
/// invariant (`InternalError`): such a row is final. A record not below `n`
/// fails with `InvalidStorage`, more than 2^32 - 1 values with `Capacity`.
template <class V>
[[nodiscard]] Indexed<RangeTable<V>> extend_range_table(const RangeTable<V>& base, std::uint32_t n,
                                                        std::vector<std::pair<std::uint32_t, V>> records) {
  const auto first = static_cast<std::uint32_t>(base.rows.size());
  if (first > n || (first > 0 && base.rows.back().end != base.values.size())) return StorageError::invalid();
  std::stable_sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  if (!records.empty() && records.front().first < first) {
    throw InternalError("extend_range_table: a later record falls in a row of the base");
  }
  if (!records.empty() && records.back().first >= n) return StorageError::invalid();
  if (base.values.size() + records.size() > UINT32_MAX) return StorageError::capacity();
  RangeTable<V> table;
  table.rows.reserve(n);
  table.rows.assign(base.rows.begin(), base.rows.end());
  table.values.reserve(base.values.size() + records.size());
  table.values.assign(base.values.begin(), base.values.end());
  std::size_t next = 0;
  for (std::uint32_t r = first; r < n; ++r) {
    const auto start = static_cast<std::uint32_t>(table.values.size());
    for (; next < records.size() && records[next].first == r; ++next) table.values.push_back(std::move(records[next].second));
    table.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(table.values.size())});
  }
  return table;
}

/// A range table of `n` rows: each row of `base` with the values of
/// `records` for that row after its own, then the later rows from
/// `records`; records sorted by row then value, repeats dropped. Every added
/// value of a row of `base` must order after the row's own values (the
/// order a build of the whole table gives), else `InternalError`.
template <class V>
[[nodiscard]] Indexed<RangeTable<V>> merge_range_table(const RangeTable<V>& base, std::uint32_t n,
                                                       std::vector<std::pair<std::uint32_t, V>> records) {
  const auto first = static_cast<std::uint32_t>(base.rows.size());
  if (first > n || (first > 0 && base.rows.back().end != base.values.size())) return StorageError::invalid();
  std::stable_sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  if (!records.empty() && records.back().first >= n) return StorageError::invalid();
  if (base.values.size() + records.size() > UINT32_MAX) return StorageError::capacity();
  RangeTable<V> table;
  table.rows.resize(n);
  table.values.reserve(base.values.size() + records.size());
  std::size_t next = 0;
  std::uint32_t r = 0;
  while (r < first) {
    const std::uint32_t stop = next < records.size() ? std::min(records[next].first, first) : first;
    if (stop > r) {
      // Rows r .. stop - 1 take nothing: one copy, their bounds shifted.
      const std::uint32_t from = base.rows[r].start;
      const std::uint32_t to = base.rows[stop - 1].end;
      if (from > to || to > base.values.size()) return StorageError::invalid();
      const auto at = static_cast<std::uint32_t>(table.values.size());
      table.values.insert(table.values.end(), base.values.begin() + from, base.values.begin() + to);
      for (std::uint32_t k = r; k < stop; ++k) {
        const RangeRow own = base.rows[k];
        if (own.start < from || own.end > to || own.start > own.end) return StorageError::invalid();
        table.rows[k] = RangeRow{own.start - from + at, own.end - from + at};
      }
      r = stop;
      continue;
    }
    const RangeRow own = base.rows[r];
    if (own.start > own.end || own.end > base.values.size()) return StorageError::invalid();
    const auto at = static_cast<std::uint32_t>(table.values.size());
    table.values.insert(table.values.end(), base.values.begin() + own.start, base.values.begin() + own.end);
    if (own.end > own.start && !(base.values[own.end - 1] < records[next].second)) {
      throw InternalError("merge_range_table: an added value orders before a value of its base row");
    }
    for (; next < records.size() && records[next].first == r; ++next) table.values.push_back(std::move(records[next].second));
    table.rows[r] = RangeRow{at, static_cast<std::uint32_t>(table.values.size())};
    ++r;
  }
  for (; r < n; ++r) {
    const auto at = static_cast<std::uint32_t>(table.values.size());
    for (; next < records.size() && records[next].first == r; ++next) table.values.push_back(std::move(records[next].second));
    table.rows[r] = RangeRow{at, static_cast<std::uint32_t>(table.values.size())};
  }
  return table;
}

/// Rows over values that are already sorted by row key: `keys[i]` is the row
/// of value i; keys at or past `row_count` sort last and belong to no row.
/// Counts one 32-bit counter per row, then prefix sums (the order of the
/// keys does not change the counts).
[[nodiscard]] std::vector<RangeRow> rows_from_sorted_keys(std::uint32_t row_count,
                                                          std::span<const std::uint32_t> keys);

}  // namespace velmar::sysml_resolution::index
