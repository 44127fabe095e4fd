#pragma once

// `LayeredRangeTable<V>`: a range table whose leading rows may be a shared,
// immutable base (a finished library's table) and whose later rows are its
// own, addressed by one row position over both. A build on a library reads
// the library's rows in place instead of holding a copy of them.
//
// A build may also add values to base rows (a library type gains the
// workspace's subtypes): such a row is replaced, for this table only, by a
// row of the overlay that holds the base row's values and the added ones.
// The base itself is never written.
//
// The own rows over a base keep only the run from the first to the last
// row that holds values: in a large workspace most per-element tables have
// values for few elements (typings, type operands, end features), and the
// empty rows around that run read as empty without taking two words each.
//
// A table over a frozen layered table (a layer's, itself over the
// library's) may read that table's rows in place too (`over_shared`): its
// base rows are then the frozen table's, layers and all, rather than a
// flat copy of them.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::index {

template <class V>
class LayeredRangeTable {
 public:
  using Base = std::shared_ptr<const RangeTable<V>>;

  LayeredRangeTable() = default;
  /// A table of its own rows only, no base.
  LayeredRangeTable(RangeTable<V> rows)  // NOLINT: implicit by design
      : own_(std::move(rows)), own_count_(own_.rows.size()) {}

  /// A table that starts with `frozen`'s rows and has none of its own yet:
  /// `frozen`'s base when it has neither own rows nor an overlay (nothing is
  /// copied); else a flat copy of its rows becomes the base.
  [[nodiscard]] static LayeredRangeTable over(const LayeredRangeTable& frozen) {
    LayeredRangeTable table;
    if (frozen.own_count_ == 0 && frozen.replaced_.empty()) {
      table.base_ = frozen.base_;
      table.parent_ = frozen.parent_;
      table.depth_ = frozen.depth_;
      table.base_rows_ = frozen.base_rows_;
    } else {
      table.base_ = std::make_shared<const RangeTable<V>>(frozen.flat());
      table.base_rows_ = table.base_->rows.size();
    }
    table.own_start_ = table.base_rows_;
    return table;
  }
  /// The same, reading the rows of a layered `frozen` in place (held by
  /// the pointer) instead of copying them flat: what a build on a layer
  /// takes of the layer's tables. A table read so is read in place in turn
  /// only by tables of a few levels: one over that many is a flat copy, so
  /// that layers made one from the other neither keep every earlier layer
  /// alive nor read a row through all of them.
  [[nodiscard]] static LayeredRangeTable over_shared(std::shared_ptr<const LayeredRangeTable> frozen) {
    if ((frozen->own_count_ == 0 && frozen->replaced_.empty()) || frozen->depth_ >= kMaxDepth) return over(*frozen);
    LayeredRangeTable table;
    table.base_rows_ = frozen->row_count();
    table.own_start_ = table.base_rows_;
    table.depth_ = frozen->depth_ + 1;
    table.parent_ = std::move(frozen);
    return table;
  }

  /// The values of row `r`; empty for a row out of range or malformed.
  [[nodiscard]] std::span<const V> row(std::uint64_t r) const noexcept {
    // A row before the kept run wraps past the own rows: empty.
    if (r >= base_rows_) return own_.row(r - own_start_);
    if (!replaced_.empty()) return replaced_or_base_row(r);
    if (parent_) [[unlikely]] return parent_->row(r);
    return base_->row(r);
  }
  /// The values of row `r` of a table the index built: empty for a row out
  /// of range; a malformed row is a broken invariant (`InternalError`).
  [[nodiscard]] std::span<const V> checked_row(std::uint64_t r) const {
    if (r >= base_rows_) return index_range_row(own_, r - own_start_);
    if (!replaced_.empty()) {
      if (const auto slot = replacement_of(r); slot < replaced_.size()) return index_range_row(overlay_, slot);
    }
    if (parent_) return parent_->checked_row(r);
    return index_range_row(*base_, r);
  }
  [[nodiscard]] std::size_t row_count() const noexcept { return base_rows_ + own_count_; }
  /// The values over every row (each replaced base row counted once).
  [[nodiscard]] std::size_t value_count() const noexcept {
    std::size_t count = (base_ ? base_->values.size() : 0) + (parent_ ? parent_->value_count() : 0) +
                        own_.values.size();
    for (std::size_t k = 0; k < replaced_.size(); ++k) {
      count += overlay_.row(k).size();
      count -= base_row(replaced_[k]).size();
    }
    return count;
  }

  /// The rows after the base's. Over a base, only the run from the first
  /// to the last row with values is kept (the values as they are).
  void set_own_rows(RangeTable<V> rows) {
    const std::size_t count = rows.rows.size();
    set_own_rows(std::move(rows), count);
  }
  /// The same for `count` rows after the base's, of which `rows` gives the
  /// first ones: the rows past them are empty.
  void set_own_rows(RangeTable<V> rows, std::size_t count) {
    if (count < rows.rows.size()) throw InternalError("LayeredRangeTable: more own rows than the table counts");
    own_count_ = count;
    own_start_ = base_rows_;
    if (base_ || parent_) {
      const auto holds = [](const RangeRow& row) { return row.end > row.start; };
      const auto first = std::find_if(rows.rows.begin(), rows.rows.end(), holds);
      const auto last = std::find_if(rows.rows.rbegin(), std::make_reverse_iterator(first), holds).base();
      if (first != rows.rows.begin() || last != rows.rows.end()) {
        own_start_ += static_cast<std::size_t>(first - rows.rows.begin());
        rows.rows = std::vector<RangeRow>(first, last);
      }
    }
    own_ = std::move(rows);
  }
  /// Base rows `rows` (ascending, distinct, below the base's count) read as
  /// the rows of `table`, in that order.
  void set_overlay(std::vector<std::uint32_t> rows, RangeTable<V> table) {
    if (rows.size() != table.rows.size() || !std::is_sorted(rows.begin(), rows.end()) ||
        std::adjacent_find(rows.begin(), rows.end()) != rows.end() || (!rows.empty() && rows.back() >= base_rows_)) {
      throw InternalError("LayeredRangeTable: an overlay that does not replace distinct base rows");
    }
    replaced_ = std::move(rows);
    overlay_ = std::move(table);
  }
  /// Base rows gaining values: `added` holds (row, value) pairs, rows
  /// below the base's count, grouped by ascending row, each row's values
  /// in `less` order; each such row is read as the base row's values and
  /// its added ones merged by `less` (the base row's values first among
  /// equals). The table must have no overlay yet.
  template <class Less>
  void overlay_added(const std::vector<std::pair<std::uint32_t, V>>& added, Less less) {
    if (added.empty()) return;
    if (!replaced_.empty()) throw InternalError("LayeredRangeTable: values added over an overlay");
    std::vector<std::uint32_t> rows;
    RangeTable<V> table;
    std::vector<V> gained;
    for (std::size_t i = 0; i < added.size();) {
      const std::uint32_t r = added[i].first;
      if (r >= base_rows_ || (!rows.empty() && r <= rows.back())) {
        throw InternalError("LayeredRangeTable: added values out of order or past the base");
      }
      gained.clear();
      for (; i < added.size() && added[i].first == r; ++i) gained.push_back(added[i].second);
      const std::span<const V> kept = base_row(r);
      const auto start = static_cast<std::uint32_t>(table.values.size());
      std::merge(kept.begin(), kept.end(), gained.begin(), gained.end(), std::back_inserter(table.values), less);
      rows.push_back(r);
      table.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(table.values.size())});
    }
    set_overlay(std::move(rows), std::move(table));
  }
  /// Turns the own rows into the shared base when there is neither a base
  /// nor an overlay yet (a move, no copy); a layered table keeps its layers.
  void freeze() {
    if (base_ || parent_) return;
    own_.rows.shrink_to_fit();
    own_.values.shrink_to_fit();
    base_rows_ = own_.rows.size();
    base_ = std::make_shared<const RangeTable<V>>(std::move(own_));
    own_ = RangeTable<V>();
    own_count_ = 0;
    own_start_ = base_rows_;
  }

  /// The shared base (null without one, or over a layered table read in
  /// place) and its row count.
  [[nodiscard]] const Base& base() const noexcept { return base_; }
  /// The layered table whose rows are the base rows (null when they are a
  /// flat base's).
  [[nodiscard]] const std::shared_ptr<const LayeredRangeTable>& layered_base() const noexcept { return parent_; }
  [[nodiscard]] std::size_t base_row_count() const noexcept { return base_rows_; }
  /// The own rows kept, from `own_start()` on (over a base, the run of
  /// rows with values; the rows after the base's otherwise).
  [[nodiscard]] const RangeTable<V>& own_rows() const noexcept { return own_; }
  /// The row the first kept own row stands for.
  [[nodiscard]] std::size_t own_start() const noexcept { return own_start_; }
  /// The replaced base rows, ascending.
  [[nodiscard]] const std::vector<std::uint32_t>& replaced_rows() const noexcept { return replaced_; }

  /// One flat table of every row.
  [[nodiscard]] RangeTable<V> flat() const {
    RangeTable<V> table;
    table.rows.reserve(row_count());
    table.values.reserve(value_count());
    append_flat_rows(table, 0, row_count());
    return table;
  }
  /// Appends rows `from .. to - 1` to `table` as `flat` lays them out:
  /// each row's values after those before it. Stretches of rows that lie
  /// end to end in a flat base's values or in the own values (most rows of
  /// a built table) are copied at once, their ranges moved.
  void append_flat_rows(RangeTable<V>& table, std::size_t from, std::size_t to) const {
    std::size_t r = from;
    while (r < to) {
      std::size_t next = r;
      if (r < base_rows_) {
        if (!parent_ && base_) {
          // Up to the next base row the overlay replaces.
          const auto replaced = std::lower_bound(replaced_.begin(), replaced_.end(), r);
          const std::size_t limit = replaced == replaced_.end() ? base_rows_ : *replaced;
          // (A few rows between two replaced ones are read as they come.)
          if (limit >= r + kStretchRows) next = append_stretch(table, *base_, 0, r, std::min(to, limit));
        }
      } else if (r >= own_start_) {
        next = append_stretch(table, own_, own_start_, r, std::min(to, own_start_ + own_.rows.size()));
      }
      if (next > r) {
        r = next;
        continue;
      }
      const auto values = row(r);
      const auto start = static_cast<std::uint32_t>(table.values.size());
      table.values.insert(table.values.end(), values.begin(), values.end());
      table.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(table.values.size())});
      ++r;
    }
  }

  /// Equal as the rows they read, whatever their layers.
  friend bool operator==(const LayeredRangeTable& a, const LayeredRangeTable& b) {
    if (a.row_count() != b.row_count()) return false;
    for (std::size_t r = 0; r < a.row_count(); ++r) {
      const auto x = a.row(r);
      const auto y = b.row(r);
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
    }
    return true;
  }

 private:
  // A base row read through the overlay. Kept out of line so that `row`,
  // read in the hottest loops of the index, stays small enough to inline.
  [[gnu::noinline]] std::span<const V> replaced_or_base_row(std::uint64_t r) const noexcept {
    if (const auto slot = replacement_of(r); slot < replaced_.size()) return overlay_.row(slot);
    return base_row(r);
  }
  // Base row `r` as the base (flat or layered) holds it.
  [[nodiscard]] std::span<const V> base_row(std::uint64_t r) const noexcept {
    return parent_ ? parent_->row(r) : base_->row(r);
  }

  // Appends rows `from` on (below `to`), row t being `source`'s row
  // t - `offset`, each row's values after those before it (a row whose
  // range does not fit the values reads as empty); gives `to` (`from` when
  // the rows are not `source`'s). Rows that lie end to end in `source`
  // (most rows of a built table) have their values copied as one piece,
  // rows that share values or lie apart one piece each.
  [[nodiscard]] static std::size_t append_stretch(RangeTable<V>& table, const RangeTable<V>& source,
                                                  std::size_t offset, std::size_t from, std::size_t to) {
    const std::size_t first = from - offset;
    const std::size_t last = to - offset;
    if (first >= last || last > source.rows.size()) return from;
    const RangeRow* in = source.rows.data();
    const std::size_t values = source.values.size();
    const std::size_t rows_at = table.rows.size();
    table.rows.resize(rows_at + (last - first));
    RangeRow* out = table.rows.data() + rows_at;
    // The piece of `source`'s values being gathered, and where the next
    // row's values go.
    std::uint32_t piece_begin = 0;
    std::uint32_t piece_end = 0;
    auto at = static_cast<std::uint32_t>(table.values.size());
    const auto flush = [&] {
      table.values.insert(table.values.end(), source.values.begin() + piece_begin, source.values.begin() + piece_end);
    };
    for (std::size_t k = first; k < last; ++k) {
      const RangeRow row = in[k];
      if (row.end <= row.start || row.end > values) {
        *out++ = RangeRow{at, at};
        continue;
      }
      if (row.start != piece_end || piece_begin == piece_end) {
        flush();
        piece_begin = row.start;
      }
      piece_end = row.end;
      const std::uint32_t next = at + (row.end - row.start);
      *out++ = RangeRow{at, next};
      at = next;
    }
    flush();
    return to;
  }

  // The overlay slot of base row `r`; `replaced_.size()` when it has none.
  [[nodiscard]] std::size_t replacement_of(std::uint64_t r) const noexcept {
    const auto it = std::lower_bound(replaced_.begin(), replaced_.end(), r);
    return it != replaced_.end() && *it == r ? static_cast<std::size_t>(it - replaced_.begin()) : replaced_.size();
  }

  /// The fewest rows `append_flat_rows` copies as one stretch.
  static constexpr std::size_t kStretchRows = 16;
  /// The levels of layered tables read in place under a table of them.
  static constexpr std::uint32_t kMaxDepth = 2;

  Base base_;
  /// A frozen layered table read in place of a flat base, and how many
  /// such tables lie under this one.
  std::shared_ptr<const LayeredRangeTable> parent_;
  std::uint32_t depth_ = 0;
  std::size_t base_rows_ = 0;
  RangeTable<V> own_;
  // The own rows the table stands for (kept or not), and the row that
  // `own_`'s first row stands for.
  std::size_t own_count_ = 0;
  std::size_t own_start_ = 0;
  std::vector<std::uint32_t> replaced_;
  RangeTable<V> overlay_;
};

/// The members of row `e` of a layered table the index built (see
/// `LayeredRangeTable::checked_row`).
template <class V>
[[nodiscard]] std::span<const V> index_range_row(const LayeredRangeTable<V>& table, std::uint64_t e) {
  return table.checked_row(e);
}

}  // namespace velmar::sysml_resolution::index
