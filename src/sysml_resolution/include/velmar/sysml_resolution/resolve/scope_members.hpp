#pragma once

// Scope member tables: which elements are known under a name in a scope.
// A table is built once from (scope, name, member) pairs and never changed
// in place; a changed table is rebuilt from pairs. Lookups are a binary
// search over the packed keys and hand out a borrowed run of members, so
// they never allocate. Every member table of name resolution has this
// shape: the own members (all and public), the imported members (all and
// public) and the inherited members.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/lower/intern.hpp"

namespace velmar::sysml_resolution::resolve {

using ElementIdx = std::uint32_t;
/// An interned name of the lowered model (its text pool id).
using NameId = lower::TextId;
using index::Indexed;
using index::StorageError;

/// The key of one table entry: a scope (absent for the root, where the
/// elements without an owner live) and a name. Keys without a scope sort
/// before all keys with one; the scope index of a key without a scope takes
/// no part in comparisons.
struct ScopeMemberKey {
  std::uint32_t has_scope = 0;
  ElementIdx scope = 0;
  NameId name = 0;

  [[nodiscard]] static constexpr ScopeMemberKey of(std::optional<ElementIdx> scope, NameId name) noexcept {
    return scope ? ScopeMemberKey{1, *scope, name} : ScopeMemberKey{0, 0, name};
  }
  [[nodiscard]] constexpr std::optional<ElementIdx> scope_element() const noexcept {
    return has_scope != 0 ? std::optional<ElementIdx>(scope) : std::nullopt;
  }
  friend constexpr bool operator==(const ScopeMemberKey& a, const ScopeMemberKey& b) noexcept {
    return (a.has_scope != 0) == (b.has_scope != 0) && (a.has_scope == 0 || a.scope == b.scope) && a.name == b.name;
  }
  friend constexpr std::strong_ordering operator<=>(const ScopeMemberKey& a, const ScopeMemberKey& b) noexcept {
    const bool sa = a.has_scope != 0;
    const bool sb = b.has_scope != 0;
    if (sa != sb) return sa ? std::strong_ordering::greater : std::strong_ordering::less;
    if (sa && a.scope != b.scope) return a.scope <=> b.scope;
    return a.name <=> b.name;
  }
};

/// One input pair of a table: a key and one member under it.
struct ScopeMemberPair {
  ScopeMemberKey key;
  ElementIdx member = 0;
  friend constexpr bool operator==(const ScopeMemberPair&, const ScopeMemberPair&) = default;
};

/// The run of one key's members.
struct MemberRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  friend constexpr bool operator==(const MemberRange&, const MemberRange&) = default;
};

/// One entry of a scope: a name and its members.
struct ScopeEntry {
  NameId name = 0;
  std::span<const ElementIdx> members;
};

class ScopeMemberTable;

/// The entries of one scope in name order. Entries whose range does not fit
/// the members are skipped.
class ScopeEntries {
 public:
  class iterator {
   public:
    using value_type = ScopeEntry;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const ScopeMemberTable* table, std::uint32_t at, std::uint32_t end) noexcept;
    ScopeEntry operator*() const noexcept;
    iterator& operator++() noexcept;
    iterator operator++(int) noexcept {
      iterator copy = *this;
      ++*this;
      return copy;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    void skip_broken() noexcept;
    const ScopeMemberTable* table_ = nullptr;
    std::uint32_t at_ = 0;
    std::uint32_t end_ = 0;
  };
  ScopeEntries(const ScopeMemberTable* table, std::uint32_t first, std::uint32_t end) noexcept
      : table_(table), first_(first), end_(end) {}
  [[nodiscard]] iterator begin() const noexcept { return iterator(table_, first_, end_); }
  [[nodiscard]] iterator end() const noexcept { return iterator(table_, end_, end_); }
  [[nodiscard]] bool empty() const noexcept { return begin() == end(); }

 private:
  const ScopeMemberTable* table_;
  std::uint32_t first_;
  std::uint32_t end_;
};

/// Keys strictly ascending, one range per key, the ranges tiling the
/// members in key order, members ascending and distinct within a key.
class ScopeMemberTable {
 public:
  ScopeMemberTable() = default;

  /// The members known under `name` in `scope` (none: the root); empty when
  /// the name is not known there.
  [[nodiscard]] std::span<const ElementIdx> lookup(std::optional<ElementIdx> scope, NameId name) const noexcept;
  /// The entries of one scope (none: the root), in name order.
  [[nodiscard]] ScopeEntries entries(std::optional<ElementIdx> scope) const noexcept;
  /// Whether the scope has at least one entry.
  [[nodiscard]] bool has_entries(std::optional<ElementIdx> scope) const noexcept { return !entries(scope).empty(); }

  [[nodiscard]] const std::vector<ScopeMemberKey>& keys() const noexcept { return keys_; }
  [[nodiscard]] const std::vector<MemberRange>& ranges() const noexcept { return ranges_; }
  [[nodiscard]] const std::vector<ElementIdx>& members() const noexcept { return members_; }
  [[nodiscard]] bool empty() const noexcept { return keys_.empty(); }
  /// The members of the entry at key position i; empty when its range does
  /// not fit.
  [[nodiscard]] std::span<const ElementIdx> members_at(std::size_t i) const noexcept;

  friend bool operator==(const ScopeMemberTable&, const ScopeMemberTable&) = default;

 private:
  friend Indexed<ScopeMemberTable> build_scope_member_table(std::vector<ScopeMemberPair> pairs);
  friend Indexed<ScopeMemberTable> concatenate_scope_member_tables(const ScopeMemberTable& front,
                                                                   const ScopeMemberTable& back);
  std::vector<ScopeMemberKey> keys_;
  std::vector<MemberRange> ranges_;
  std::vector<ElementIdx> members_;
};

/// The table of the given pairs in whatever order: pairs sorted, repeats
/// dropped, grouped by key. `Capacity` when a range passes 32 bits.
[[nodiscard]] Indexed<ScopeMemberTable> build_scope_member_table(std::vector<ScopeMemberPair> pairs);
/// The table of the pairs of both, when every key of `back` comes after
/// every key of `front`; `InvalidStorage` otherwise or when a range of
/// either leaves its members, `Capacity` past 32 bits.
[[nodiscard]] Indexed<ScopeMemberTable> concatenate_scope_member_tables(const ScopeMemberTable& front,
                                                                        const ScopeMemberTable& back);
/// A table with every pair of `table` and the extra pairs. `InvalidStorage`
/// when a range of `table` leaves its members.
[[nodiscard]] Indexed<ScopeMemberTable> extend_scope_member_table(ScopeMemberTable table,
                                                                  std::span<const ScopeMemberPair> extra);
[[nodiscard]] inline ScopeMemberTable empty_scope_member_table() { return ScopeMemberTable(); }
/// Key by key equality of two key runs of the same length.
[[nodiscard]] bool reference_keys_equal(std::span<const ScopeMemberKey> a, std::span<const ScopeMemberKey> b) noexcept;

}  // namespace velmar::sysml_resolution::resolve
