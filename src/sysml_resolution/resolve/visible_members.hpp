#pragma once

// The visible-member index: for the root and for every element, the sorted
// list of the elements that are its members (declared, imported or
// inherited). Slot 0 is the root; element e has slot e + 1. A build on a
// library stratum reads the library's slots in place and holds only the
// root's row, the library scopes whose members it changed and its own.

#include <cstdint>
#include <span>
#include <utility>

#include "core/layered_range_table.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

struct VisibleMemberIndex {
  /// N + 1 rows; each run ascending and free of repeats. Rows that read the
  /// same inherited members alone share their values (rows may overlap).
  index::LayeredRangeTable<std::uint32_t> slots;

  [[nodiscard]] std::span<const std::uint32_t> root_members() const noexcept { return slots.row(0); }
  /// The members of element `e` (its slot e + 1); empty out of range.
  [[nodiscard]] std::span<const std::uint32_t> member_row(std::uint64_t e) const noexcept {
    return slots.row(e + 1);
  }
  friend bool operator==(const VisibleMemberIndex&, const VisibleMemberIndex&) = default;

  /// An index of `rows` alone, frozen at once, so that builds on it read its
  /// slots in place.
  [[nodiscard]] static VisibleMemberIndex frozen(index::RangeTable<std::uint32_t> rows) {
    VisibleMemberIndex index;
    index.slots = std::move(rows);
    index.slots.freeze();
    return index;
  }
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
