#pragma once

// Effective feature typings: a feature is typed by its own typings and by
// the typings of every feature it subsets or redefines, directly or along
// a chain, each inherited typing marked with the feature that declares it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

/// One typing of a feature: own, or inherited from the declaring feature
/// (for an own typing, the feature itself). Ordered by type, then own
/// before inherited, then declaring feature.
///
/// A feature has at most one inherited entry per type, however many of the
/// features above it write that type: its declaring feature is the one
/// declared last (the greatest element: a workspace feature before a
/// library one, another library's before the standard library's, in the
/// order the sources are lowered). Keeping one per
/// type keeps a row as long as the feature's distinct types, not as long
/// as the chain above it.
struct TypingEntry {
  ElementIdx type = 0;
  bool inherited = false;
  ElementIdx declaring = 0;
  friend constexpr auto operator<=>(const TypingEntry&, const TypingEntry&) = default;
};

/// Of two features that both pass a type on, the one an inherited entry
/// names (see `TypingEntry`).
[[nodiscard]] constexpr bool declares_before(ElementIdx a, ElementIdx b) noexcept { return a > b; }

/// Where a typing starts spreading: `type`, declared by `declaring`,
/// reaches every row below row `start` and, when `at_start`, row `start`
/// itself (a typing a library general passes on reaches the specific that
/// names it; an own typing reaches its own row only along a cycle).
struct TypingSeed {
  ElementIdx type = 0;
  ElementIdx declaring = 0;
  std::uint32_t start = 0;
  bool at_start = false;
};

/// Spreads the seeds down over `rows` rows (`below(r, visit)` calls
/// `visit(s)` for each row s that subsets or redefines row r) and calls `add(row, type, declaring)` once per
/// (row, type) reached, with the declaring feature an inherited entry
/// names. Per type the seeds walk in that order, each row reached at most
/// once per type: the first seed to reach a row declares before every
/// later one, and everything below that row is reached by it too, so a
/// later walk stops there. `reached` holds a stamp per row (`rows` of them,
/// zero at the first call); false when its stamps run out.
/// Puts the seeds in the order `spread_typings` walks them: by type, then
/// the declaring feature that declares first, then start row. Seeds equal
/// in all three (they differ at most in `at_start`) add the same entries
/// in either order.
void sort_typing_seeds(std::vector<TypingSeed>& seeds);

template <class Below, class Add>
bool spread_typings(std::vector<TypingSeed>& seeds, const Below& below, std::vector<std::uint32_t>& reached,
                    std::uint32_t& stamp, const Add& add) {
  sort_typing_seeds(seeds);
  std::vector<std::uint32_t> queue;
  for (std::size_t k = 0; k < seeds.size();) {
    const ElementIdx type = seeds[k].type;
    if (stamp == UINT32_MAX) return false;
    ++stamp;
    for (; k < seeds.size() && seeds[k].type == type; ++k) {
      const TypingSeed& seed = seeds[k];
      if (reached[seed.start] == stamp) continue;
      if (seed.at_start) {
        reached[seed.start] = stamp;
        add(seed.start, type, seed.declaring);
      }
      queue.assign(1, seed.start);
      for (std::size_t at = 0; at < queue.size(); ++at) {
        below(queue[at], [&](std::uint32_t s) {
          if (reached[s] == stamp) return;
          reached[s] = stamp;
          add(s, type, seed.declaring);
          queue.push_back(s);
        });
      }
    }
  }
  return true;
}

/// Drops from a row sorted in entry order every inherited entry but the
/// one per type whose declaring feature declares before the others.
void keep_one_inherited_per_type(std::vector<TypingEntry>& row);

/// The edges the effective typings walk: each feature's own typings as
/// (element, type) and the (general, specific) pairs of subsettings and
/// redefinitions, from the resolved references (those past `outcomes`
/// count as unresolved), `derived` and the implicit specializations; each
/// list sorted, without repeats. `InvalidStorage` for an index outside the
/// element table.
/// Whether the effective typings read relationships of `kind`: typings,
/// subsettings and redefinitions (of every form). A list that gains only
/// relationships of other kinds gives the same typings.
[[nodiscard]] bool typings_read(lower::ReferenceKind kind) noexcept;

struct TypingEdges {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> specializers;
};
[[nodiscard]] index::Indexed<TypingEdges> gather_typing_edges(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived,
    std::span<const std::pair<ElementIdx, ElementIdx>> implicit_specializations = {});
/// The same edges in the order they were read (the references, then
/// `derived`, then the implicit specializations), repeats kept: for a walk
/// whose table drops repeats itself, which need not sort the lists.
[[nodiscard]] index::Indexed<TypingEdges> gather_typing_edges_in_order(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived,
    std::span<const std::pair<ElementIdx, ElementIdx>> implicit_specializations = {});

/// Per element its typings, in entry order: an own typing once, an
/// inherited one once per type (see `TypingEntry`).
/// Edges are the resolved references and `derived` (`featureTyping` types,
/// subsettings and redefinitions generalize) and the (general, specific)
/// pairs of implicit specializations. `InvalidStorage` for an index outside
/// the element table; `Capacity` past 32 bits.
[[nodiscard]] index::Indexed<index::RangeTable<TypingEntry>> compute_effective_typings(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived,
    std::span<const std::pair<ElementIdx, ElementIdx>> implicit_specializations = {});

/// The same for the elements of a range that follows the library's: row
/// `e - first` for element e. The edges are the range's references and the
/// implied relationships whose sources lie in the range; what a library
/// element passes on is its row of `library` (the library's own table, whose
/// rows depend on library rows only: no library element specialises a later
/// one).
[[nodiscard]] index::Indexed<index::RangeTable<TypingEntry>> compute_effective_typings_after(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, const PassRange& range,
    const index::RangeTable<TypingEntry>& library);

/// What `compute_effective_typings_since` keeps of its last computation:
/// the edges it read (own typings as (element, type), the range's
/// (general, specific) pairs and the (library general, specific) pairs, the
/// range's elements counted from its first) and the table they gave.
struct TypingsMemo {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> below;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> library_generals;
  const index::RangeTable<TypingEntry>* library = nullptr;
  PassRange range;
  std::optional<index::RangeTable<TypingEntry>> table;
  std::size_t rows_recomputed = 0;  ///< rows computed again from the edges, over every call
  std::size_t tables_kept = 0;      ///< calls that kept the last table whole
};

/// `compute_effective_typings_after` (over the whole model: `range` every
/// row and `library` empty), computed again only for the rows whose edges
/// changed since the memo's computation and the rows below them; the rest
/// are the memo's rows. The same table as computing it whole. The table is
/// the memo's own, handed on in place (each call would otherwise copy every
/// row): it stays valid until the memo's next call or its end.
[[nodiscard]] index::Indexed<const index::RangeTable<TypingEntry>*> compute_effective_typings_since(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, const PassRange& range,
    const index::RangeTable<TypingEntry>& library, TypingsMemo& memo);

/// The rows of `compute_effective_typings` (without implicit
/// specializations) one element at a time: the edges are placed once per
/// element, without sorting them, and a row is the walk up from its element
/// along what it subsets or redefines. A pass that reads the typings of a
/// few elements of a large model needs no table of every element. The walk
/// keeps scratch: one caller at a time.
class TypingRows {
 public:
  /// The edges of the resolved references (those past `outcomes` count as
  /// unresolved) and of `derived`. `InvalidStorage` where
  /// `gather_typing_edges` gives it; `Capacity` past 32 bits.
  [[nodiscard]] static index::Indexed<TypingRows> gather(const lower::LoweredTables& tables,
                                                         std::span<const ReferenceOutcome> outcomes,
                                                         std::span<const ImpliedRelationship> derived);
  /// Element `e`'s row into `out` (emptied first); empty past the elements.
  void row(ElementIdx e, std::vector<TypingEntry>& out) const;
  [[nodiscard]] std::uint32_t size() const noexcept { return n_; }

 private:
  std::uint32_t n_ = 0;
  // Per element its own types and what it subsets or redefines: element
  // e's are [starts[e], starts[e + 1]) of the values.
  std::vector<std::uint32_t> own_starts_;
  std::vector<ElementIdx> own_types_;
  std::vector<std::uint32_t> above_starts_;
  std::vector<ElementIdx> above_;
  // The walk's scratch: a stamp per element, per row walked.
  mutable std::vector<std::uint32_t> reached_;
  mutable std::vector<ElementIdx> queue_;
  mutable std::uint32_t stamp_ = 0;
};

}  // namespace velmar::sysml_resolution::resolve
