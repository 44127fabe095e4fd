#pragma once

// Inherited members: for every element the one member of a given sort that
// it declares, or else inherits from its general types. A member declared
// lower in the hierarchy hides the members it redefines or inherits; two
// inherited members that hide neither one another make the answer
// ambiguous.
//
// One iterative depth-first walk serves both entry points: each element is
// finished after its general types (post-order), and the members each
// declared member overrides, directly or transitively, are kept in an
// override map that later elements read. A general type still on the walk
// (a cycle through the element) contributes nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::resolve {

using ElementIdx = std::uint32_t;

struct InheritedMember {
  enum class Tag : std::uint32_t { Unique = 0, Ambiguous = 1, None = 2 };
  Tag tag = Tag::None;
  std::uint32_t member = 0;  ///< meaningful for `Unique`
  [[nodiscard]] static constexpr InheritedMember unique(std::uint32_t member) noexcept {
    return {Tag::Unique, member};
  }
  [[nodiscard]] static constexpr InheritedMember ambiguous() noexcept { return {Tag::Ambiguous, 0}; }
  friend constexpr bool operator==(const InheritedMember&, const InheritedMember&) = default;
};

/// The member each element declares, one entry per element.
struct DeclaredMembers {
  std::vector<std::optional<std::uint32_t>> declared;
  /// 1 when the element declared more than one different member.
  std::vector<std::uint8_t> conflict;

  explicit DeclaredMembers(std::size_t elements = 0) : declared(elements), conflict(elements, 0) {}
  /// Records `member` for `element`: the first member stays; a different one
  /// marks a conflict. `InvalidStorage` for an element outside the table,
  /// `Capacity` for a position past 32 bits.
  [[nodiscard]] index::Indexed<bool> record(std::uint64_t element, std::uint32_t member);
};

/// (redefining member, redefined member) pairs.
using RedefinitionPairs = std::set<std::pair<std::uint32_t, std::uint32_t>>;

/// Walks the direct general types of the type index from each start.
[[nodiscard]] index::Indexed<std::vector<InheritedMember>> resolve_inherited_members(
    const DeclaredMembers& declared, const index::TypeIndex& types, const RedefinitionPairs& explicit_pairs,
    std::span<const std::uint32_t> starts);
/// Walks the caller's general types (one ordered set per element) from each
/// position first .. end - 1; a start past 32 bits fails with `Capacity`.
[[nodiscard]] index::Indexed<std::vector<InheritedMember>> resolve_inherited_members_in_range(
    const DeclaredMembers& declared, const std::vector<std::set<std::uint32_t>>& generals,
    const RedefinitionPairs& explicit_pairs, std::uint64_t first, std::uint64_t end);

/// Keeps the entries whose key is an element whose metaclass conforms to
/// `Function` or `Expression`; the others are dropped.
void retain_callable_entries(std::map<std::uint32_t, std::vector<std::uint32_t>>& entries,
                             lower::LayeredView<lower::ElementRow> elements);

// ---------------------------------------------------------------------------
// The two collection steps of the walk

/// What the candidates of one element are collected from: the pairs of its
/// own key in the pair relation, its direct relatives, and the walk's visit
/// states and results.
struct InheritedCandidateSource {
  const RedefinitionPairs* pairs = nullptr;     ///< absent: no pair range
  std::optional<std::vector<ElementIdx>> relatives;
  std::span<const std::uint8_t> states;         ///< 2 = finished
  std::span<const InheritedMember> results;
  std::uint32_t key = 0;
};
/// The results of the finished relatives with one member other than the key,
/// then the second members of the key's pairs other than the key; repeats
/// kept, nothing sorted.
[[nodiscard]] std::vector<std::uint32_t> collect_inherited_members(InheritedCandidateSource source);

/// Override sets by member: every member the key member overrides.
using OverrideMap = std::map<std::uint32_t, std::set<std::uint32_t>>;
/// The members of `candidates` that another candidate's override set holds,
/// ascending.
[[nodiscard]] std::vector<std::uint32_t> collect_redundant_inherited_members(const std::set<std::uint32_t>& candidates,
                                                                             const OverrideMap& overrides);

// ---------------------------------------------------------------------------
// The walk over part of the model

/// The walk over the elements `first .. first + results.size() - 1`: each
/// one's result, and the override set of every member they declare.
struct InheritedWalk {
  std::uint32_t first = 0;
  std::vector<InheritedMember> results;
  OverrideMap overrides;
  /// A walk of the leading elements that this one extends and whose
  /// override sets it reads in place: `overrides` then holds the sets of
  /// the members the later elements declare (a set there stands for one of
  /// the same member below). Null when `overrides` holds every set.
  std::shared_ptr<const InheritedWalk> extended;
  /// The result of `e`; null outside the walked elements.
  [[nodiscard]] const InheritedMember* result(std::uint64_t e) const noexcept {
    return e >= first && e - first < results.size() ? &results[e - first] : nullptr;
  }
  /// The override set of `member`; null when the walk holds none.
  [[nodiscard]] const std::set<std::uint32_t>* override_set(std::uint32_t member) const {
    for (const InheritedWalk* walk = this; walk != nullptr; walk = walk->extended.get()) {
      if (const auto it = walk->overrides.find(member); it != walk->overrides.end()) return &it->second;
    }
    return nullptr;
  }
  /// Every override set, those of the walks it extends among them.
  [[nodiscard]] OverrideMap all_overrides() const {
    OverrideMap all = overrides;
    for (const InheritedWalk* walk = extended.get(); walk != nullptr; walk = walk->extended.get()) {
      all.insert(walk->overrides.begin(), walk->overrides.end());
    }
    return all;
  }
  /// The same results and override sets, however they are held.
  friend bool operator==(const InheritedWalk& a, const InheritedWalk& b) {
    if (a.first != b.first || a.results != b.results) return false;
    if (!a.extended && !b.extended) return a.overrides == b.overrides;
    return a.all_overrides() == b.all_overrides();
  }
};

/// The walk of `resolve_inherited_members_in_range` over the elements
/// `first .. end - 1`, every element a start in turn. `declared` and
/// `generals` (ascending and distinct) hold entry `e - first` for element
/// e. The elements below `first` were walked before (the library's, whose
/// general types never lie later): finished, with the results and override
/// sets of `earlier`, which must cover exactly them. A general at or past
/// `end` is left out.
[[nodiscard]] index::Indexed<InheritedWalk> walk_inherited_members(
    const DeclaredMembers& declared, std::span<const std::vector<std::uint32_t>> generals,
    const RedefinitionPairs& explicit_pairs, std::uint32_t first, std::uint32_t end, const InheritedWalk* earlier);
/// The same walk over general types laid out in one flat table: entry
/// `e - first` is `values[starts[e - first] .. starts[e - first + 1])`, so
/// that a pass with such a table makes no list per element.
[[nodiscard]] index::Indexed<InheritedWalk> walk_inherited_members(
    const DeclaredMembers& declared, std::span<const std::uint32_t> starts, std::span<const std::uint32_t> values,
    const RedefinitionPairs& explicit_pairs, std::uint32_t first, std::uint32_t end, const InheritedWalk* earlier);

}  // namespace velmar::sysml_resolution::resolve
