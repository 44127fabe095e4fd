#pragma once

// A random-access iterator over a row read by position: rows made of
// pieces (a head and a tail, a skipped entry) cannot hand out pointers, so
// their iterators hold what the row reads and ask it for the k-th value.

#include <compare>
#include <cstddef>
#include <iterator>

namespace velmar::sysml_resolution::index {

/// Iterates `Source::at(k)` for k in [0, size): `Source` is a small value
/// (spans, pointers, counts) the iterator copies, so it outlives the row
/// object it came from.
template <class Source, class T>
class PositionIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  PositionIterator() = default;
  PositionIterator(const Source& source, std::size_t at) noexcept : source_(source), at_(at) {}

  reference operator*() const noexcept { return source_.at(at_); }
  pointer operator->() const noexcept { return &source_.at(at_); }
  reference operator[](difference_type k) const noexcept { return source_.at(at_ + k); }
  PositionIterator& operator++() noexcept {
    ++at_;
    return *this;
  }
  PositionIterator operator++(int) noexcept {
    PositionIterator it = *this;
    ++at_;
    return it;
  }
  PositionIterator& operator--() noexcept {
    --at_;
    return *this;
  }
  PositionIterator operator--(int) noexcept {
    PositionIterator it = *this;
    --at_;
    return it;
  }
  PositionIterator& operator+=(difference_type k) noexcept {
    at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + k);
    return *this;
  }
  PositionIterator& operator-=(difference_type k) noexcept { return *this += -k; }
  friend PositionIterator operator+(PositionIterator it, difference_type k) noexcept { return it += k; }
  friend PositionIterator operator+(difference_type k, PositionIterator it) noexcept { return it += k; }
  friend PositionIterator operator-(PositionIterator it, difference_type k) noexcept { return it -= k; }
  friend difference_type operator-(const PositionIterator& a, const PositionIterator& b) noexcept {
    return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
  }
  friend bool operator==(const PositionIterator& a, const PositionIterator& b) noexcept { return a.at_ == b.at_; }
  friend auto operator<=>(const PositionIterator& a, const PositionIterator& b) noexcept { return a.at_ <=> b.at_; }

 private:
  Source source_{};
  std::size_t at_ = 0;
};

}  // namespace velmar::sysml_resolution::index
