#pragma once

// A table a query over the finished publication makes from it on first use:
// once, by whichever reader asks first, while other readers wait (the
// publication is shared between threads without locks otherwise). The slot
// holds one table of a type the query stage above owns; a copied index
// starts with an empty slot, so a table is never read over a model it was
// not made of.

#include <memory>
#include <mutex>
#include <utility>

namespace velmar::sysml_resolution::index {

class QueryTablesMemo {
 public:
  QueryTablesMemo() : state_(std::make_shared<State>()) {}
  QueryTablesMemo(const QueryTablesMemo&) : state_(std::make_shared<State>()) {}
  QueryTablesMemo& operator=(const QueryTablesMemo& other) {
    if (this != &other) state_ = std::make_shared<State>();
    return *this;
  }
  QueryTablesMemo(QueryTablesMemo&&) noexcept = default;
  QueryTablesMemo& operator=(QueryTablesMemo&&) noexcept = default;

  /// The table, made by `make` (returning a `std::shared_ptr<const T>`) for
  /// the first reader. One slot serves one table type; an exception of
  /// `make` leaves the slot empty for the next reader.
  template <class T, class Make>
  [[nodiscard]] const T& get(Make&& make) const {
    std::call_once(state_->made, [&] { state_->table = std::forward<Make>(make)(); });
    return *static_cast<const T*>(state_->table.get());
  }

  /// Every memo reads as equal: it holds what the index's tables give.
  friend bool operator==(const QueryTablesMemo&, const QueryTablesMemo&) noexcept { return true; }

 private:
  struct State {
    std::once_flag made;
    std::shared_ptr<const void> table;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmar::sysml_resolution::index
