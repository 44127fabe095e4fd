#pragma once

// `IdTable`: a table by record id (a node's, port's or edge's `value`)
// that costs what the ids written into it span, not what the store holds.
// A step that works on one nested graph of a large store looks up only
// the records of that graph; a plain vector by id would be sized, filled
// and faulted in to the whole store once per nested graph. Entries live in
// pages of 2^PageBits, each allocated on the first write into it and
// filled with the table's fill value; an entry never written reads as the
// fill. Reads and writes behave as those of a vector by id that grows as
// needed, so a step gives the same result with either.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace velmar::lyrix {

template <class T, unsigned PageBits = 8>
class IdTable {
 public:
  static constexpr std::size_t page_size = std::size_t{1} << PageBits;

  IdTable() = default;
  explicit IdTable(T fill) : fill_(std::move(fill)) {}

  // The entry, or the fill when its page was never written.
  const T& get(std::uint32_t id) const {
    const std::size_t page = id >> PageBits;
    if (page >= pages_.size() || !pages_[page]) return fill_;
    return pages_[page][id & mask];
  }
  // The entry for writing: its page is allocated and filled when new. A
  // written page is answered inline; a new one out of line, so that the
  // usual call stays small enough to inline.
  T& at(std::uint32_t id) {
    const std::size_t page = id >> PageBits;
    if (page < pages_.size() && pages_[page]) [[likely]] return pages_[page][id & mask];
    return at_new_page(id);
  }
  // Whether a page holds the id (an entry written near it); `get` is the
  // fill otherwise.
  bool holds(std::uint32_t id) const {
    const std::size_t page = id >> PageBits;
    return page < pages_.size() && pages_[page] != nullptr;
  }
  // Calls `visit(id, entry)` for every entry of the written pages, by
  // ascending id.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t page = 0; page < pages_.size(); ++page) {
      if (!pages_[page]) continue;
      const auto first = static_cast<std::uint32_t>(page << PageBits);
      for (std::size_t i = 0; i < page_size; ++i) visit(first + static_cast<std::uint32_t>(i), pages_[page][i]);
    }
  }
  // Every entry back to the fill, over the written pages only.
  void reset() {
    for (const std::uint32_t page : used_) {
      for (std::size_t i = 0; i < page_size; ++i) pages_[page][i] = fill_;
    }
  }
  // The pages freed as well.
  void clear() {
    pages_.clear();
    used_.clear();
  }

 private:
  static constexpr std::uint32_t mask = static_cast<std::uint32_t>(page_size - 1);

  [[gnu::noinline]] T& at_new_page(std::uint32_t id) {
    const std::size_t page = id >> PageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    std::unique_ptr<T[]>& entries = pages_[page];
    if (!entries) {
      // Filled once: not value-initialised first.
      entries.reset(new T[page_size]);
      std::fill_n(entries.get(), page_size, fill_);
      used_.push_back(static_cast<std::uint32_t>(page));
    }
    return entries[id & mask];
  }

  T fill_{};
  std::vector<std::unique_ptr<T[]>> pages_;
  std::vector<std::uint32_t> used_;
};

}  // namespace velmar::lyrix
