#pragma once

// `SharedTable<T>`: a table held by value semantics but stored once and
// shared by every copy of its holder. A copy of a publication whose step
// leaves a table as it is (a layout-only move) costs a reference count for
// it, not a copy of its rows.
//
// The held table is never written while another holder shares it: reading
// is `*`, `->` or the implicit conversion to `const T&` (all const), and the
// only way to write is `edit()`, which first copies the table when it is
// shared (detaches), so that a write through one holder never reaches
// another. Assigning a new table replaces this holder's table alone.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace velmar::sysml_resolution::index {

template <class T>
class SharedTable {
 public:
  SharedTable() : table_(std::make_shared<T>()) {}
  /// Holds `table` alone.
  SharedTable(T table)  // NOLINT: implicit by design (the table types assign into their holders)
      : table_(std::make_shared<T>(std::move(table))) {}

  // A move is a copy of the reference: a moved-from holder still holds its
  // table, so that no reader of it ever meets a null.
  SharedTable(const SharedTable&) = default;
  SharedTable& operator=(const SharedTable&) = default;
  SharedTable(SharedTable&& other) noexcept : table_(other.table_) {}
  SharedTable& operator=(SharedTable&& other) noexcept {
    table_ = other.table_;
    return *this;
  }
  SharedTable& operator=(T table) {
    table_ = std::make_shared<T>(std::move(table));
    return *this;
  }

  [[nodiscard]] const T& get() const noexcept { return *table_; }
  [[nodiscard]] const T& operator*() const noexcept { return *table_; }
  [[nodiscard]] const T* operator->() const noexcept { return table_.get(); }
  operator const T&() const noexcept { return *table_; }  // NOLINT: implicit by design (readers take `const T&`)

  /// The table for writing: this holder's own, copied first when another
  /// holder shares it.
  [[nodiscard]] T& edit() {
    if (table_.use_count() != 1) {
      table_ = std::make_shared<T>(*table_);
    } else {
      // The last other holder let go of it on another thread: what it read
      // happens before what is written here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *table_;
  }

  /// Whether the two holders hold the same table (not a copy of it).
  [[nodiscard]] bool shares_with(const SharedTable& other) const noexcept { return table_ == other.table_; }

  // Reads of a table that is a sequence, as on the table itself.
  [[nodiscard]] auto size() const noexcept
    requires requires(const T& t) { t.size(); }
  {
    return table_->size();
  }
  [[nodiscard]] bool empty() const noexcept
    requires requires(const T& t) { t.empty(); }
  {
    return table_->empty();
  }
  [[nodiscard]] auto begin() const noexcept
    requires requires(const T& t) { t.begin(); }
  {
    return table_->begin();
  }
  [[nodiscard]] auto end() const noexcept
    requires requires(const T& t) { t.end(); }
  {
    return table_->end();
  }
  [[nodiscard]] decltype(auto) operator[](std::size_t i) const noexcept
    requires requires(const T& t) { t[std::size_t{}]; }
  {
    return (*table_)[i];
  }

  friend bool operator==(const SharedTable& a, const SharedTable& b) {
    return a.table_ == b.table_ || *a.table_ == *b.table_;
  }

 private:
  // Never null.
  std::shared_ptr<T> table_;
};

}  // namespace velmar::sysml_resolution::index
