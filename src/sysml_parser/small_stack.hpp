#pragma once

// A last-in first-out stack that keeps its first N entries inline. The
// explicit stacks of the expression walk and of expression-tree destruction
// hold a handful of entries for almost every tree; a std::vector would cost
// an allocation per walked or destroyed expression.

#include <array>
#include <cstddef>
#include <vector>

namespace velmar::sysml_parser {

template <class T, std::size_t N>
class SmallStack {
 public:
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      overflow_.push_back(value);
    }
    ++size_;
  }

  [[nodiscard]] T& back() noexcept { return (*this)[size_ - 1]; }

  void pop_back() noexcept {
    if (size_ > N) overflow_.pop_back();
    --size_;
  }

  void clear() noexcept {
    overflow_.clear();
    size_ = 0;
  }

  [[nodiscard]] T& operator[](std::size_t i) noexcept { return i < N ? inline_[i] : overflow_[i - N]; }

 private:
  std::array<T, N> inline_{};
  std::vector<T> overflow_;
  std::size_t size_ = 0;
};

}  // namespace velmar::sysml_parser
