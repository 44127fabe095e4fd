#pragma once

// The visible-member index: for the root and for every element, the sorted
// list of the elements that are its members (declared, imported or
// inherited). Slot 0 is the root; element e has slot e + 1. A build on a
// library stratum reads the library's slots in place and holds only the
// root's row, the library scopes whose members it changed and its own.
//
// A row is a head and a tail, the tail's members all after the head's: the
// links of a chain declared against its order each see what the chain's top
// inherits from the library (the head, shared by them all) and the members
// of every later link (the tail, an end of one run the chain's links read),
// so the chain holds the run once instead of a row per link. Most rows have
// no tail and read as their head alone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <utility>

#include "core/layered_range_table.hpp"
#include "core/position_iterator.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

/// The members of one slot, ascending and free of repeats: the head, then
/// the tail (every member of which lies after the head's).
class MemberRow {
 public:
  // What an iterator reads: both pieces (it outlives the row object).
  struct Pieces {
    const std::uint32_t* head = nullptr;
    std::size_t head_size = 0;
    const std::uint32_t* tail = nullptr;
    [[nodiscard]] const std::uint32_t& at(std::size_t k) const noexcept {
      return k < head_size ? head[k] : tail[k - head_size];
    }
  };
  using iterator = index::PositionIterator<Pieces, std::uint32_t>;
  using const_iterator = iterator;
  using value_type = std::uint32_t;

  MemberRow() = default;
  MemberRow(std::span<const std::uint32_t> head) noexcept : head_(head) {}  // NOLINT: a row without a tail
  MemberRow(std::span<const std::uint32_t> head, std::span<const std::uint32_t> tail) noexcept
      : head_(head), tail_(tail) {}

  [[nodiscard]] std::size_t size() const noexcept { return head_.size() + tail_.size(); }
  [[nodiscard]] bool empty() const noexcept { return head_.empty() && tail_.empty(); }
  [[nodiscard]] const std::uint32_t& operator[](std::size_t k) const noexcept {
    return k < head_.size() ? head_[k] : tail_[k - head_.size()];
  }
  [[nodiscard]] const std::uint32_t& front() const noexcept { return (*this)[0]; }
  [[nodiscard]] const std::uint32_t& back() const noexcept { return tail_.empty() ? head_.back() : tail_.back(); }
  [[nodiscard]] iterator begin() const noexcept { return iterator(Pieces{head_.data(), head_.size(), tail_.data()}, 0); }
  [[nodiscard]] iterator end() const noexcept { return iterator(Pieces{head_.data(), head_.size(), tail_.data()}, size()); }
  /// The head: the whole row when `tail()` is empty.
  [[nodiscard]] std::span<const std::uint32_t> head() const noexcept { return head_; }
  [[nodiscard]] std::span<const std::uint32_t> tail() const noexcept { return tail_; }
  /// Both pieces, for loops that read them one after the other.
  [[nodiscard]] std::array<std::span<const std::uint32_t>, 2> pieces() const noexcept { return {head_, tail_}; }
  /// Whether `m` is a member (a search of each piece).
  [[nodiscard]] bool contains(std::uint32_t m) const noexcept {
    const std::span<const std::uint32_t> piece = !tail_.empty() && tail_.front() <= m ? tail_ : head_;
    return std::binary_search(piece.begin(), piece.end(), m);
  }
  /// Where the row is read from: rows equal in these read the same values.
  struct Place {
    const std::uint32_t* head = nullptr;
    const std::uint32_t* tail = nullptr;
    std::size_t size = 0;
    friend constexpr bool operator==(const Place&, const Place&) = default;
  };
  [[nodiscard]] Place place() const noexcept { return Place{head_.data(), tail_.data(), size()}; }
  struct PlaceHash {
    std::size_t operator()(const Place& place) const noexcept {
      const std::size_t head = std::hash<const void*>{}(place.head);
      const std::size_t tail = std::hash<const void*>{}(place.tail);
      return head ^ (tail * 0x9e3779b97f4a7c15ULL) ^ (place.size * 0xc2b2ae3d27d4eb4fULL);
    }
  };

  friend bool operator==(const MemberRow& a, const MemberRow& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::span<const std::uint32_t> head_;
  std::span<const std::uint32_t> tail_;
};

/// The tails of the rows from slot `first` on (empty for a slot without
/// one); the runs of several rows may overlap.
struct MemberTails {
  std::size_t first = 0;
  index::RangeTable<std::uint32_t> rows;
  [[nodiscard]] std::span<const std::uint32_t> row(std::uint64_t slot) const noexcept {
    return slot < first ? std::span<const std::uint32_t>() : rows.row(slot - first);
  }
};

struct VisibleMemberIndex {
  /// N + 1 rows, the heads of the slots; each run ascending and free of
  /// repeats. Rows that read the same inherited members alone share their
  /// values (rows may overlap).
  index::LayeredRangeTable<std::uint32_t> slots;
  /// The tails of this index's rows (null: none has one), and those of the
  /// library's rows it reads in place (a replaced library row has none).
  std::shared_ptr<const MemberTails> tails;
  std::shared_ptr<const MemberTails> library_tails;

  [[nodiscard]] std::span<const std::uint32_t> root_members() const noexcept { return slots.row(0); }
  /// The members of element `e` (its slot e + 1); empty out of range.
  [[nodiscard]] MemberRow member_row(std::uint64_t e) const noexcept { return row(e + 1); }
  /// The members of slot `slot`; empty out of range.
  [[nodiscard]] MemberRow row(std::uint64_t slot) const noexcept {
    const std::span<const std::uint32_t> head = slots.row(slot);
    if (tails != nullptr && slot >= tails->first) return MemberRow(head, tails->row(slot));
    if (library_tails != nullptr) return MemberRow(head, library_tail(slot));
    return MemberRow(head);
  }
  [[nodiscard]] std::size_t row_count() const noexcept { return slots.row_count(); }
  /// The values held (a shared head or tail counted once).
  [[nodiscard]] std::size_t value_count() const noexcept {
    return slots.value_count() + (tails != nullptr ? tails->rows.values.size() : 0);
  }
  /// One flat table of every row as read.
  [[nodiscard]] index::RangeTable<std::uint32_t> flat() const;

  /// Equal as the rows they read, whatever their pieces and layers.
  friend bool operator==(const VisibleMemberIndex& a, const VisibleMemberIndex& b) noexcept;

  /// An index of `rows` alone (and their `tails`), frozen at once, so that
  /// builds on it read its slots in place.
  [[nodiscard]] static VisibleMemberIndex frozen(index::RangeTable<std::uint32_t> rows,
                                                 std::shared_ptr<const MemberTails> tails = nullptr) {
    VisibleMemberIndex index;
    index.slots = std::move(rows);
    index.slots.freeze();
    index.tails = std::move(tails);
    return index;
  }

 private:
  // The tail of a library row read in place: none for a replaced one.
  [[nodiscard]] std::span<const std::uint32_t> library_tail(std::uint64_t slot) const noexcept;
};

/// The index of a build whose resolution has not listed any member: N + 1
/// empty slots.
[[nodiscard]] VisibleMemberIndex empty_visible_member_index(std::uint32_t elements);

/// The visible members of the root and of `elements` elements: per slot
/// the members of every entry of its scope in `first` (the own members) and
/// `second` (the imported members), and, for an element with a
/// representative in `inheritance`, the members it inherits; sorted, repeats
/// dropped. `Capacity` when a run passes 32 bits.
[[nodiscard]] index::Indexed<VisibleMemberIndex> build_visible_member_index(std::uint32_t elements,
                                                                           const ScopeMemberTable& first,
                                                                           const ScopeMemberTable& second,
                                                                           const InheritanceTable& inheritance);

}  // namespace velmar::sysml_resolution::resolve
