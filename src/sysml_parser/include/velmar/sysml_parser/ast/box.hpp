#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace velmar::sysml_parser {

/// An owning pointer with value semantics for syntax-tree children that are
/// large or recursive: copying copies the pointee, comparing compares it.
/// Never null except after being moved from.
template <class T>
class Box {
 public:
  Box() : ptr_(std::make_unique<T>()) {}
  // A template, so that testing whether a Box can be copied does not need
  // the complete pointee (recursive node types hold boxes of themselves).
  template <class U, std::enable_if_t<std::is_same_v<std::remove_cvref_t<U>, T>, int> = 0>
  Box(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT(google-explicit-constructor)
  Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  [[nodiscard]] T& operator*() noexcept { return *ptr_; }
  [[nodiscard]] const T& operator*() const noexcept { return *ptr_; }
  [[nodiscard]] T* operator->() noexcept { return ptr_.get(); }
  [[nodiscard]] const T* operator->() const noexcept { return ptr_.get(); }
  [[nodiscard]] T* get() noexcept { return ptr_.get(); }
  [[nodiscard]] const T* get() const noexcept { return ptr_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace velmar::sysml_parser
