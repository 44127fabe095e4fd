#pragma once

// `LayeredRows<T>`: a row table whose leading rows may be a shared,
// immutable base (a finished library's rows) and whose later rows are its
// own. Rows are addressed by one position over both layers, so a table
// joined onto a library reads the library's rows in place instead of
// holding a copy of them.
//
// Reading never copies; `LayeredView` reads such a table, or one run of
// rows, through one position without copying either. Changing a base row (`edit`, or `pop_back` and
// `resize` below the base) first copies the base into the own rows and
// drops it: a base is never written through. A few base rows can instead
// be replaced in place (`replace`): the base stays shared and those rows
// read the replacement (a per-document table of an index whose base holds
// the edited document with the rows of its other members). A run of base
// rows can be replaced so too (`replace_run`): a shared run read in place
// of those rows (a stratum whose edited document moved: its rows after the
// change, the rows before and the library's still the base's). The base
// rows before the first replaced one read the base at once.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmar::sysml_resolution::lower {

namespace layered_detail {

/// A random-access iterator over the positions of a table that reads its
/// rows through `operator[]` (a row may lie in either layer).
template <class Rows, class T>
class PositionIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  PositionIterator() = default;
  PositionIterator(const Rows* rows, std::size_t at) noexcept : rows_(rows), at_(at) {}
  reference operator*() const noexcept { return (*rows_)[at_]; }
  pointer operator->() const noexcept { return &(*rows_)[at_]; }
  reference operator[](difference_type n) const noexcept { return (*rows_)[at_ + n]; }
  PositionIterator& operator++() noexcept { return ++at_, *this; }
  PositionIterator operator++(int) noexcept { return PositionIterator(rows_, at_++); }
  PositionIterator& operator--() noexcept { return --at_, *this; }
  PositionIterator operator--(int) noexcept { return PositionIterator(rows_, at_--); }
  PositionIterator& operator+=(difference_type n) noexcept { return at_ += n, *this; }
  PositionIterator& operator-=(difference_type n) noexcept { return at_ -= n, *this; }
  friend PositionIterator operator+(PositionIterator it, difference_type n) noexcept { return it += n; }
  friend PositionIterator operator+(difference_type n, PositionIterator it) noexcept { return it += n; }
  friend PositionIterator operator-(PositionIterator it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const PositionIterator& a, const PositionIterator& b) noexcept {
    return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
  }
  friend bool operator==(const PositionIterator& a, const PositionIterator& b) noexcept { return a.at_ == b.at_; }
  friend auto operator<=>(const PositionIterator& a, const PositionIterator& b) noexcept { return a.at_ <=> b.at_; }

 private:
  const Rows* rows_ = nullptr;
  std::size_t at_ = 0;
};

}  // namespace layered_detail

template <class T>
class LayeredRows {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using Base = std::shared_ptr<const std::vector<T>>;

  using const_iterator = layered_detail::PositionIterator<LayeredRows, T>;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  LayeredRows() = default;
  /// A table of its own rows only, no base.
  explicit LayeredRows(std::vector<T> rows) : rows_(std::move(rows)) {}
  LayeredRows(std::initializer_list<T> rows) : rows_(rows) {}
  /// The table becomes `rows`, its own, without a base.
  LayeredRows& operator=(std::vector<T> rows) {
    base_.reset();
    base_size_ = 0;
    plain_ = 0;
    replaced_.clear();
    run_.reset();
    run_start_ = 0;
    rows_ = std::move(rows);
    return *this;
  }
  LayeredRows& operator=(std::initializer_list<T> rows) { return *this = std::vector<T>(rows); }
  LayeredRows(const LayeredRows&) = default;
  LayeredRows(LayeredRows&&) noexcept = default;
  LayeredRows& operator=(const LayeredRows&) = default;
  LayeredRows& operator=(LayeredRows&&) noexcept = default;

  /// Appends `rows` after the own rows (moved in whole when there are none).
  void append(std::vector<T> rows) {
    if (rows_.empty()) {
      rows_ = std::move(rows);
    } else {
      rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
  }

  /// A table that starts with `frozen`'s rows: its base when `frozen` has
  /// no own rows (nothing is copied), else its base and a copy of its own
  /// rows.
  [[nodiscard]] static LayeredRows over(const LayeredRows& frozen) {
    LayeredRows rows;
    rows.base_ = frozen.base_;
    rows.base_size_ = frozen.base_size_;
    rows.plain_ = frozen.plain_;
    rows.rows_ = frozen.rows_;
    rows.replaced_ = frozen.replaced_;
    rows.run_ = frozen.run_;
    rows.run_start_ = frozen.run_start_;
    return rows;
  }

  /// A table whose rows are `base`'s, shared (none without one), and no
  /// own rows yet.
  [[nodiscard]] static LayeredRows over_base(Base base) {
    LayeredRows rows;
    rows.base_size_ = base ? base->size() : 0;
    rows.plain_ = rows.base_size_;
    rows.base_ = std::move(base);
    return rows;
  }

  [[nodiscard]] std::size_t size() const noexcept { return base_size_ + rows_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const T& operator[](std::size_t i) const noexcept {
    if (i < plain_) [[likely]] return (*base_)[i];
    if (i >= base_size_) return rows_[i - base_size_];
    return replaced_or_base(i);
  }
  /// Row `i`, checked as a vector's `at`.
  [[nodiscard]] const T& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("LayeredRows::at");
    return (*this)[i];
  }
  [[nodiscard]] const T& front() const noexcept { return (*this)[0]; }
  [[nodiscard]] const T& back() const noexcept { return (*this)[size() - 1]; }
  [[nodiscard]] const_iterator begin() const noexcept { return const_iterator(this, 0); }
  [[nodiscard]] const_iterator end() const noexcept { return const_iterator(this, size()); }
  [[nodiscard]] const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  [[nodiscard]] const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  /// Row `i` reads `row` from now on: a base row is replaced beside the
  /// base, which stays shared (a row replaced before is replaced again); an
  /// own row is overwritten.
  void replace(std::size_t i, T row) {
    if (i >= base_size_) {
      rows_.at(i - base_size_) = std::move(row);
      return;
    }
    const auto at = std::lower_bound(replaced_.begin(), replaced_.end(), i,
                                     [](const auto& entry, std::size_t position) { return entry.first < position; });
    if (at != replaced_.end() && at->first == i) {
      at->second = std::move(row);
    } else {
      replaced_.emplace(at, i, std::move(row));
    }
    plain_ = std::min(plain_, i);
  }
  /// The base rows replaced in place, by position ascending (empty without).
  [[nodiscard]] const std::vector<std::pair<std::size_t, T>>& replaced() const noexcept { return replaced_; }

  /// The base rows from `start` on read `rows` from now on, the base
  /// staying shared: the run must lie within the base and cover the run
  /// replaced before, if any (it replaces it whole); rows replaced one by
  /// one within it read the run's.
  void replace_run(std::size_t start, std::vector<T> rows) {
    if (start + rows.size() > base_size_ ||
        (run_ && (start > run_start_ || start + rows.size() < run_start_ + run_->size()))) {
      throw std::logic_error("LayeredRows::replace_run: the run does not fit the base or the run before");
    }
    const std::size_t end = start + rows.size();
    std::erase_if(replaced_, [&](const auto& entry) { return entry.first >= start && entry.first < end; });
    if (rows.empty()) {
      run_.reset();
      run_start_ = 0;
    } else {
      run_ = std::make_shared<const std::vector<T>>(std::move(rows));
      run_start_ = start;
    }
    reset_plain();
  }
  /// The run of base rows replaced in place (null without) and its first
  /// position.
  [[nodiscard]] const Base& replaced_run() const noexcept { return run_; }
  [[nodiscard]] std::size_t replaced_run_start() const noexcept { return run_start_; }

  /// Appends rows [from, to) to `out` as they read: the stretches of each
  /// layer (the base, the run replaced in place, the own rows) copied in
  /// one go each, rows replaced one by one read one by one.
  void append_rows(std::vector<T>& out, std::size_t from, std::size_t to) const {
    to = std::min(to, size());
    if (from >= to) return;
    out.reserve(out.size() + (to - from));
    if (!replaced_.empty()) {
      for (std::size_t i = from; i < to; ++i) out.push_back((*this)[i]);
      return;
    }
    const auto take = [&](const std::vector<T>& rows, std::size_t first, std::size_t last) {
      out.insert(out.end(), rows.begin() + static_cast<std::ptrdiff_t>(first),
                 rows.begin() + static_cast<std::ptrdiff_t>(last));
    };
    std::size_t i = from;
    while (i < to) {
      if (i >= base_size_) {
        take(rows_, i - base_size_, to - base_size_);
        break;
      }
      if (run_ && i >= run_start_ && i - run_start_ < run_->size()) {
        const std::size_t end = std::min(to, run_start_ + run_->size());
        take(*run_, i - run_start_, end - run_start_);
        i = end;
        continue;
      }
      std::size_t end = std::min(to, base_size_);
      if (run_ && run_start_ > i) end = std::min(end, run_start_);
      take(*base_, i, end);
      i = end;
    }
  }

  /// Row `i` to change; a base row first moves the base into the own rows.
  T& edit(std::size_t i) {
    if (i < base_size_) detach();
    return rows_[i - base_size_];
  }
  void push_back(const T& row) { rows_.push_back(row); }
  void push_back(T&& row) { rows_.push_back(std::move(row)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return rows_.emplace_back(std::forward<Args>(args)...);
  }
  /// No rows and no base.
  void clear() noexcept {
    base_.reset();
    base_size_ = 0;
    plain_ = 0;
    rows_.clear();
    replaced_.clear();
    run_.reset();
    run_start_ = 0;
  }
  void pop_back() {
    if (rows_.empty()) detach();
    rows_.pop_back();
  }
  void resize(std::size_t n) {
    if (n < base_size_) detach();
    rows_.resize(n - base_size_);
  }
  /// Room for `n` rows in all.
  void reserve(std::size_t n) {
    if (n > base_size_) rows_.reserve(n - base_size_);
  }
  [[nodiscard]] std::size_t capacity() const noexcept { return base_size_ + rows_.capacity(); }
  /// Frees the room the own rows do not use (all of it without rows).
  void shrink_to_fit() {
    if (rows_.empty()) {
      std::vector<T>().swap(rows_);
    } else {
      rows_.shrink_to_fit();
    }
  }

  /// Turns the own rows into the shared base when there is no base yet (a
  /// move, no copy); a table with a base keeps its layers.
  void freeze() {
    if (base_ || rows_.empty()) return;
    rows_.shrink_to_fit();
    base_size_ = rows_.size();
    plain_ = base_size_;
    base_ = std::make_shared<const std::vector<T>>(std::move(rows_));
    rows_ = std::vector<T>();
  }
  /// The shared base (null without one) and its row count; a base row
  /// replaced in place (one by one or in a run) reads its replacement
  /// through the table, not here.
  [[nodiscard]] const Base& base() const noexcept { return base_; }
  [[nodiscard]] std::size_t base_size() const noexcept { return base_size_; }
  /// The own rows, after the base's.
  [[nodiscard]] const std::vector<T>& own_rows() const noexcept { return rows_; }
  /// The own rows to change in place (reorder, rewrite); the base is not
  /// reached through them.
  [[nodiscard]] std::vector<T>& edit_own_rows() noexcept { return rows_; }
  /// Every row as one own run: the base is copied in and dropped (for a
  /// change that reaches base rows, such as a sort of the whole table).
  std::vector<T>& flatten() {
    detach();
    return rows_;
  }

  /// Equal as the rows they read, whatever their layers.
  friend bool operator==(const LayeredRows& a, const LayeredRows& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  void detach() {
    if (!base_) return;
    std::vector<T> all;
    all.reserve(base_size_ + rows_.size());
    all.insert(all.end(), base_->begin(), base_->end());
    all.insert(all.end(), std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()));
    if (run_) std::copy(run_->begin(), run_->end(), all.begin() + static_cast<std::ptrdiff_t>(run_start_));
    for (auto& [i, row] : replaced_) all[i] = std::move(row);
    replaced_.clear();
    run_.reset();
    run_start_ = 0;
    rows_ = std::move(all);
    base_.reset();
    base_size_ = 0;
    plain_ = 0;
  }
  // The base rows before the first replaced one read the base at once.
  void reset_plain() noexcept {
    plain_ = base_size_;
    if (!replaced_.empty()) plain_ = std::min(plain_, replaced_.front().first);
    if (run_) plain_ = std::min(plain_, run_start_);
  }
  [[nodiscard]] const T& replaced_or_base(std::size_t i) const noexcept {
    if (!replaced_.empty()) {
      const auto at = std::lower_bound(replaced_.begin(), replaced_.end(), i,
                                       [](const auto& entry, std::size_t position) { return entry.first < position; });
      if (at != replaced_.end() && at->first == i) return at->second;
    }
    if (run_ && i - run_start_ < run_->size()) return (*run_)[i - run_start_];
    return (*base_)[i];
  }

  Base base_;
  std::size_t base_size_ = 0;
  /// The base rows below it are read from the base directly: the base size
  /// when no row of it is replaced, else the first replaced position.
  std::size_t plain_ = 0;
  std::vector<T> rows_;
  /// Base rows read in place of the base's, by position ascending.
  std::vector<std::pair<std::size_t, T>> replaced_;
  /// A run of base rows read in place of the base's (from `run_start_`).
  Base run_;
  std::size_t run_start_ = 0;
};

/// A read-only view of rows that may lie in two layers: a `LayeredRows`
/// (its base, a run of base rows replaced in place, and its own rows) or
/// one contiguous run. It is what a reader takes that accepts either
/// without copying; it reads as a span does (positions, iterators,
/// `subspan`), one branch per base row read before the replaced run.
template <class T>
class LayeredView {
 public:
  using const_iterator = layered_detail::PositionIterator<LayeredView, T>;
  using iterator = const_iterator;
  using value_type = T;
  using size_type = std::size_t;

  LayeredView() = default;
  LayeredView(std::span<const T> rows) noexcept : base_(rows), split_(rows.size()) {}     // NOLINT: implicit by design
  LayeredView(const std::vector<T>& rows) noexcept : base_(rows), split_(rows.size()) {}  // NOLINT
  /// (Not of a table with base rows replaced one by one: the view reads
  /// the layers' runs.)
  LayeredView(const LayeredRows<T>& rows) noexcept  // NOLINT
      : base_(rows.base() ? std::span<const T>(*rows.base()) : std::span<const T>()),
        own_(rows.own_rows()),
        run_(rows.replaced_run() ? std::span<const T>(*rows.replaced_run()) : std::span<const T>()),
        run_start_(rows.replaced_run() ? rows.replaced_run_start() : 0),
        split_(rows.replaced_run() ? run_start_ : base_.size()) {
    assert(rows.replaced().empty());
  }
  LayeredView(std::span<const T> base, std::span<const T> own) noexcept
      : base_(base), own_(own), split_(base.size()) {}

  [[nodiscard]] std::size_t size() const noexcept { return base_.size() + own_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const T& operator[](std::size_t i) const noexcept {
    if (i < split_) [[likely]] return base_[i];
    if (i >= base_.size()) return own_[i - base_.size()];
    return i - run_start_ < run_.size() ? run_[i - run_start_] : base_[i];
  }
  [[nodiscard]] const T& front() const noexcept { return (*this)[0]; }
  [[nodiscard]] const T& back() const noexcept { return (*this)[size() - 1]; }
  [[nodiscard]] const_iterator begin() const noexcept { return const_iterator(this, 0); }
  [[nodiscard]] const_iterator end() const noexcept { return const_iterator(this, size()); }
  /// The `count` rows from `offset` (to the end by default), as a span's.
  [[nodiscard]] LayeredView subspan(std::size_t offset, std::size_t count = std::dynamic_extent) const noexcept {
    if (count == std::dynamic_extent) count = size() - offset;
    const std::size_t in_base = offset < base_.size() ? std::min(count, base_.size() - offset) : 0;
    const std::size_t own_offset = offset < base_.size() ? 0 : offset - base_.size();
    LayeredView view(in_base > 0 ? base_.subspan(offset, in_base) : std::span<const T>(),
                     own_.subspan(own_offset, count - in_base));
    // The part of the replaced run within the view's base rows.
    const std::size_t from = std::max(run_start_, offset);
    const std::size_t to = std::min(run_start_ + run_.size(), offset + in_base);
    if (!run_.empty() && from < to) {
      view.run_ = run_.subspan(from - run_start_, to - from);
      view.run_start_ = from - offset;
      view.split_ = view.run_start_;
    }
    return view;
  }
  [[nodiscard]] LayeredView first(std::size_t count) const noexcept { return subspan(0, count); }
  /// The rows as one contiguous run when they lie in one layer; none when
  /// they straddle both or the base holds a replaced run.
  [[nodiscard]] std::optional<std::span<const T>> contiguous() const noexcept {
    if (base_.empty()) return own_;
    if (!run_.empty()) return std::nullopt;
    if (own_.empty()) return base_;
    return std::nullopt;
  }

 private:
  std::span<const T> base_;
  std::span<const T> own_;
  /// Base rows read in place of `base_`'s from `run_start_` on.
  std::span<const T> run_;
  std::size_t run_start_ = 0;
  /// The positions below it read `base_` at once.
  std::size_t split_ = 0;
};

}  // namespace velmar::sysml_resolution::lower
