#pragma once

#include <type_traits>
#include <utility>

namespace velmar::sysml_parser {

/// The operations a `Box` performs on its pointee. They are only declared
/// here: the syntax tree is a few hundred node types deep, and a translation
/// unit that could see these bodies would compile the destructor, copy and
/// comparison of every node below each box it touches. The bodies live in
/// the library (`ast/box_ops.hpp`), instantiated once for every boxed type
/// in `ast/box_instances_*.cpp`; a new boxed type that is missing there shows
/// as an undefined `BoxOps<...>` symbol when linking.
template <class T>
struct BoxOps {
  static T* make();
  static T* make_from(T&& value);
  static T* make_copy(const T& value);
  static void destroy(T* p) noexcept;
  static bool equal(const T& a, const T& b);
};

/// An owning pointer with value semantics for syntax-tree children that are
/// large or recursive: copying copies the pointee, comparing compares it.
/// Never null except after being moved from.
template <class T>
class Box {
 public:
  Box() : ptr_(BoxOps<T>::make()) {}
  // A template, so that testing whether a Box can be copied does not need
  // the complete pointee (recursive node types hold boxes of themselves).
  template <class U, std::enable_if_t<std::is_same_v<std::remove_cvref_t<U>, T>, int> = 0>
  Box(U&& value) : ptr_(adopt_value(std::forward<U>(value))) {}  // NOLINT(google-explicit-constructor)
  Box(const Box& other) : ptr_(other.ptr_ ? BoxOps<T>::make_copy(*other.ptr_) : nullptr) {}
  Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Box& operator=(const Box& other) {
    if (this != &other) reset(other.ptr_ ? BoxOps<T>::make_copy(*other.ptr_) : nullptr);
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  ~Box() {
    if (ptr_ != nullptr) BoxOps<T>::destroy(ptr_);
  }

  [[nodiscard]] T& operator*() noexcept { return *ptr_; }
  [[nodiscard]] const T& operator*() const noexcept { return *ptr_; }
  [[nodiscard]] T* operator->() noexcept { return ptr_; }
  [[nodiscard]] const T* operator->() const noexcept { return ptr_; }
  [[nodiscard]] T* get() noexcept { return ptr_; }
  [[nodiscard]] const T* get() const noexcept { return ptr_; }

  friend bool operator==(const Box& a, const Box& b) {
    if (a.ptr_ == nullptr || b.ptr_ == nullptr) return a.ptr_ == b.ptr_;
    return BoxOps<T>::equal(*a.ptr_, *b.ptr_);
  }

 private:
  template <class U>
  static T* adopt_value(U&& value) {
    if constexpr (std::is_rvalue_reference_v<U&&> && !std::is_const_v<std::remove_reference_t<U>>) {
      return BoxOps<T>::make_from(std::move(value));
    } else {
      return BoxOps<T>::make_copy(value);
    }
  }

  void reset(T* replacement) noexcept {
    T* old = std::exchange(ptr_, replacement);
    if (old != nullptr) BoxOps<T>::destroy(old);
  }

  T* ptr_;
};

}  // namespace velmar::sysml_parser
