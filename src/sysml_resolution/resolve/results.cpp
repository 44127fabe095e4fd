/*
 * Creates the starting results of a build, keeps lists of implied relationships sorted and free of
 * repeats, and builds, reads and compares the index of members visible in each scope. The index is
 * a table of rows addressed by slot: slot 0 stands for no scope, and slot e + 1 for element e. The
 * builder fills the rows in slot order into one shared value array and then freezes the table. A
 * frozen index may also carry tails beside its slots, which is why reading a row can yield several
 * pieces.
 */
#include "resolve/results.hpp"

#include <algorithm>
#include <iterator>

#include "resolve/sorted_merge.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::resolve {

ResolutionResults unresolved_results(std::size_t references) {
  ResolutionResults results;
  results.outcomes.assign(references, ReferenceOutcome{});
  return results;
}

void normalize_implied_relationships(std::vector<ImpliedRelationship>& list) {
  // Lists are mostly a long sorted run with a few relationships appended:
  // only the rest is sorted, then merged into the run.
  const auto run_end = std::is_sorted_until(list.begin(), list.end());
  // For example, 1 4 7 3 1 has the run 1 4 7; the rest becomes 1 3, the merge gives 1 1 3 4 7, and
  // removing repeats leaves 1 3 4 7. The merge must come first, since `std::unique` drops only
  // adjacent repeats.
  if (run_end != list.end()) {
    std::sort(run_end, list.end());
    std::inplace_merge(list.begin(), run_end, list.end());
  }
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::vector<ImpliedRelationship> merge_implied_relationships(std::vector<ImpliedRelationship> current,
                                                            std::vector<ImpliedRelationship> additions) {
  const auto sorted_without_repeats = [](const std::vector<ImpliedRelationship>& list) {
    // Looks for a neighbour pair that does not strictly increase, so an equal pair such as 2 2
    // fails the test as well as a descending one.
    return std::adjacent_find(list.begin(), list.end(), [](const auto& a, const auto& b) { return !(a < b); }) ==
           list.end();
  };
  // The common case is a long sorted list and a few additions: the
  // additions are put in order and the two lists merged in one pass.
  if (sorted_without_repeats(current)) {
    normalize_implied_relationships(additions);
    // `additions` is already normalized here, so either list can be returned as it stands when the
    // other is empty.
    if (additions.empty()) return current;
    if (current.empty()) return additions;
    std::vector<ImpliedRelationship> merged;
    merged.reserve(current.size() + additions.size());
    merge_into(current, additions, merged);
    return merged;
  }
  // `current` is out of order or has repeats, so the joined list is normalized as a whole.
  current.insert(current.end(), additions.begin(), additions.end());
  normalize_implied_relationships(current);
  current.shrink_to_fit();
  return current;
}

bool reference_outcomes_equal(std::span<const ReferenceOutcome> a, std::span<const ReferenceOutcome> b) noexcept {
  // Passing both ends makes spans of different lengths unequal instead of reading past the shorter
  // one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::span<const std::uint32_t> VisibleMemberIndex::library_tail(std::uint64_t slot) const noexcept {
  // Slots past the base rows, and base rows that were replaced, have no library tail. The binary
  // search relies on `replaced_rows()` being in ascending order.
  if (slot >= slots.base_row_count()) return {};
  const std::vector<std::uint32_t>& replaced = slots.replaced_rows();
  if (std::binary_search(replaced.begin(), replaced.end(), slot)) return {};
  return library_tails->row(slot);
}

index::RangeTable<std::uint32_t> VisibleMemberIndex::flat() const {
  // Without tails the slots already hold complete rows.
  if (tails == nullptr && library_tails == nullptr) return slots.flat();
  index::RangeTable<std::uint32_t> table;
  table.rows.reserve(row_count());
  for (std::size_t r = 0; r < row_count(); ++r) {
    const auto start = static_cast<std::uint32_t>(table.values.size());
    // Joins the pieces of a row end to end: pieces of two and one values in the first row give the
    // range 0 to 3, and the next row starts at 3.
    for (const auto piece : row(r).pieces()) table.values.insert(table.values.end(), piece.begin(), piece.end());
    table.rows.push_back(index::RangeRow{start, static_cast<std::uint32_t>(table.values.size())});
  }
  return table;
}

bool operator==(const VisibleMemberIndex& a, const VisibleMemberIndex& b) noexcept {
  // Must precede the loop, which indexes `b` by the row count of `a`.
  if (a.row_count() != b.row_count()) return false;
  for (std::size_t r = 0; r < a.row_count(); ++r) {
    if (!(a.row(r) == b.row(r))) return false;
  }
  return true;
}

VisibleMemberIndex empty_visible_member_index(std::uint32_t elements) {
  index::RangeTable<std::uint32_t> slots;
  slots.rows.assign(std::size_t{elements} + 1, index::RangeRow{});
  return VisibleMemberIndex::frozen(std::move(slots));
}

index::Indexed<VisibleMemberIndex> build_visible_member_index(std::uint32_t elements, const ScopeMemberTable& first,
                                                             const ScopeMemberTable& second,
                                                             const InheritanceTable& inheritance) {
  // The table needs one row more than there are elements, a count that would not fit in 32 bits
  // here.
  if (elements == UINT32_MAX) return index::StorageError::capacity();
  index::RangeTable<std::uint32_t> slots;
  slots.rows.reserve(std::size_t{elements} + 1);
  std::vector<ElementIdx> scratch;
  std::vector<ElementIdx> kept;
  const auto gather = [&scratch](const ScopeMemberTable& table, std::optional<ElementIdx> scope) {
    for (const ScopeEntry entry : table.entries(scope)) scratch.insert(scratch.end(), entry.members.begin(), entry.members.end());
  };
  for (std::uint64_t slot = 0; slot <= elements; ++slot) {
    scratch.clear();
    const std::optional<ElementIdx> scope =
        slot == 0 ? std::nullopt : std::optional<ElementIdx>(static_cast<ElementIdx>(slot - 1));
    gather(first, scope);
    gather(second, scope);
    if (scope) {
      // Less what a renamed redefinition takes out of what the scope inherits.
      if (const auto representative = inheritance.representative(*scope)) {
        for (const ScopeEntry entry : inheritance.members.entries(representative)) {
          // `kept` is passed to every call, so the members are copied into `scratch` before the
          // next call can reuse it.
          const auto members = inheritance.unredefined(scope, entry.members, kept);
          scratch.insert(scratch.end(), members.begin(), members.end());
        }
      }
    }
    // A member may arrive from both tables and by inheritance; sorting brings its copies together,
    // so each row ends up ascending with every member once.
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    const std::size_t start = slots.values.size();
    // Tested before the values are appended, so both row bounds below fit in 32 bits.
    if (start + scratch.size() > UINT32_MAX) return index::StorageError::capacity();
    slots.values.insert(slots.values.end(), scratch.begin(), scratch.end());
    slots.rows.push_back(
        index::RangeRow{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(slots.values.size())});
  }
  return VisibleMemberIndex::frozen(std::move(slots));
}

}  // namespace velmar::sysml_resolution::resolve
