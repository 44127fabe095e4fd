#pragma once

// `InlineList<T, N>`: a list of small trivially copyable values that holds
// its first N values in place and moves to one heap block beyond them. Most
// edges have one source, one target and one section, so their lists cost
// no allocation of their own; the list is as large as a `std::vector`.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <vector>

namespace velmar::lyrix {

template <typename T, std::size_t N>
class InlineList {
  static_assert(std::is_trivially_copyable_v<T>, "values are copied as bytes");
  static_assert(N > 0);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  InlineList() noexcept = default;
  InlineList(std::initializer_list<T> values) {
    for (const T& value : values) push_back(value);
  }
  InlineList(const InlineList& other) { append(other); }
  InlineList(InlineList&& other) noexcept { take(other); }
  InlineList& operator=(const InlineList& other) {
    if (this != &other) {
      clear();
      append(other);
    }
    return *this;
  }
  InlineList& operator=(InlineList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineList() { release(); }

  T* data() noexcept { return on_heap() ? storage_.heap : in_place(); }
  const T* data() const noexcept { return on_heap() ? storage_.heap : in_place(); }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

  T& operator[](std::size_t index) noexcept { return data()[index]; }
  const T& operator[](std::size_t index) const noexcept { return data()[index]; }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ == capacity_) reserve(2 * static_cast<std::size_t>(capacity_));
    new (data() + size_) T(value);
    ++size_;
  }
  // Inserts the value before `position` (at most the end); later values
  // move back by one.
  T* insert(const T* position, const T& value) {
    const std::size_t index = static_cast<std::size_t>(position - data());
    const T copy = value;
    if (size_ == capacity_) reserve(2 * static_cast<std::size_t>(capacity_));
    T* at = data() + index;
    std::memmove(static_cast<void*>(at + 1), at, (size_ - index) * sizeof(T));
    new (at) T(copy);
    ++size_;
    return at;
  }
  // Removes every value equal to `value`, keeping the others' order; the
  // count removed.
  friend std::size_t erase(InlineList& list, const T& value) {
    T* const first = list.begin();
    T* const kept_end = std::remove(first, list.end(), value);
    const auto removed = static_cast<std::size_t>(list.end() - kept_end);
    list.size_ = static_cast<std::uint32_t>(kept_end - first);
    return removed;
  }
  // Keeps the room the list has.
  void clear() noexcept { size_ = 0; }
  void pop_back() noexcept { --size_; }
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    T* block = static_cast<T*>(::operator new(count * sizeof(T)));
    if (size_ > 0) std::memcpy(static_cast<void*>(block), data(), size_ * sizeof(T));
    release();
    storage_.heap = block;
    capacity_ = static_cast<std::uint32_t>(count);
  }

  friend bool operator==(const InlineList& a, const InlineList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  // The same values in the same order as the vector.
  friend bool operator==(const InlineList& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  bool on_heap() const noexcept { return capacity_ > N; }
  T* in_place() noexcept { return std::launder(reinterpret_cast<T*>(storage_.bytes)); }
  const T* in_place() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_.bytes)); }

  void append(const InlineList& other) {
    reserve(other.size_);
    if (other.size_ > 0) std::memcpy(static_cast<void*>(data()), other.data(), other.size_ * sizeof(T));
    size_ = other.size_;
  }
  // This list holds no heap block; it takes the other's values and leaves
  // the other empty.
  void take(InlineList& other) noexcept {
    std::memcpy(static_cast<void*>(&storage_), &other.storage_, sizeof storage_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = N;
  }
  void release() noexcept {
    if (on_heap()) ::operator delete(storage_.heap);
    capacity_ = N;
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = N;
  union Storage {
    alignas(T) unsigned char bytes[N * sizeof(T)];
    T* heap;
  } storage_{};
};

}  // namespace velmar::lyrix
