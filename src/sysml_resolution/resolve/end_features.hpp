#pragma once

// End features and crossing features.
//
// A type inherits the ends of the types it specializes, and its own ends
// take the place of the inherited ones position by position. The walk over
// the general graph gives every element its effective list (own items, then
// the inherited items no own item replaces); `resolve_end_features` derives
// from it the implied redefinitions of ends. An end usage may also name the
// feature it crosses, by a nested declaration or a `crosses` chain; the
// nested declaration subsets the crossing feature of every end the end
// usage redefines.
//
// Every walk uses an explicit stack; a general on a cycle through the
// element being finished is skipped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::index {

using lower::ElementIdx;
using AdjacencyLists = std::vector<std::vector<std::uint32_t>>;
/// (specific, general) pairs.
using EdgePairs = std::vector<std::pair<ElementIdx, ElementIdx>>;
/// An ordered set of (redefining, redefined) or (element, target) pairs.
using PairSet = std::set<std::pair<ElementIdx, ElementIdx>>;

/// An end value: the first three fields of an end record. Kind 2 compares
/// both values, kinds 0 and 1 the first only.
struct EndValue {
  std::uint32_t kind = lower::end_kind::kElement;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const EndValue& a, const EndValue& b) noexcept {
    if (a.kind != b.kind) return false;
    return a.kind == lower::end_kind::kElementAndReference ? a.first == b.first && a.second == b.second
                                                           : a.first == b.first;
  }
};

/// Per element, at its index, its two lists of a positional walk: the
/// effective list (own items, then the inherited ones no own item replaces)
/// and the replaced one. Most elements of a model have no end anywhere above
/// them and keep both lists empty: they hold only the position of their
/// pair (0: none), not two empty lists each.
template <class Item>
class PositionalListPairs {
 public:
  /// `count` elements without lists, room for `filled` pairs.
  void assign(std::size_t count, std::size_t filled) {
    at_.assign(count, 0);
    pairs_.clear();
    pairs_.reserve(filled);
  }
  [[nodiscard]] std::size_t size() const noexcept { return at_.size(); }
  [[nodiscard]] const std::vector<Item>& effective(std::size_t i) const noexcept {
    const std::uint32_t at = at_[i];
    return at != 0 ? pairs_[at - 1].first : none();
  }
  [[nodiscard]] const std::vector<Item>& replaced(std::size_t i) const noexcept {
    const std::uint32_t at = at_[i];
    return at != 0 ? pairs_[at - 1].second : none();
  }
  /// Whether either list of i is non-empty.
  [[nodiscard]] bool holds(std::size_t i) const noexcept {
    const std::uint32_t at = at_[i];
    return at != 0 && (!pairs_[at - 1].first.empty() || !pairs_[at - 1].second.empty());
  }
  /// Gives i these lists; whether they differ from those it had.
  bool set(std::size_t i, std::vector<Item>&& e, std::vector<Item>&& h) {
    const std::uint32_t at = at_[i];
    if (at == 0) {
      if (e.empty() && h.empty()) return false;
      pairs_.emplace_back(std::move(e), std::move(h));
      at_[i] = static_cast<std::uint32_t>(pairs_.size());
      return true;
    }
    auto& pair = pairs_[at - 1];
    if (pair.first == e && pair.second == h) return false;
    pair.first = std::move(e);
    pair.second = std::move(h);
    return true;
  }
  /// Appends the lists of `later`, whose element i becomes element
  /// `size() + i` here.
  void append(PositionalListPairs&& later) {
    const auto offset = static_cast<std::uint32_t>(pairs_.size());
    at_.reserve(at_.size() + later.at_.size());
    for (const std::uint32_t at : later.at_) at_.push_back(at != 0 ? at + offset : 0);
    pairs_.reserve(pairs_.size() + later.pairs_.size());
    for (Pair& pair : later.pairs_) pairs_.push_back(std::move(pair));
  }
  /// The effective lists one per element, for callers that keep them so.
  [[nodiscard]] std::vector<std::vector<Item>> take_effective() {
    std::vector<std::vector<Item>> out(at_.size());
    for (std::size_t i = 0; i < at_.size(); ++i) {
      if (at_[i] != 0) out[i] = std::move(pairs_[at_[i] - 1].first);
    }
    return out;
  }
  /// The bytes the lists hold beyond the object itself.
  [[nodiscard]] std::size_t heap_bytes() const noexcept {
    std::size_t total = at_.capacity() * sizeof(std::uint32_t) + pairs_.capacity() * sizeof(Pair);
    for (const Pair& pair : pairs_) total += (pair.first.capacity() + pair.second.capacity()) * sizeof(Item);
    return total;
  }
  /// Equal when every element has the same two lists in both.
  friend bool operator==(const PositionalListPairs& a, const PositionalListPairs& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a.effective(i) != b.effective(i) || a.replaced(i) != b.replaced(i)) return false;
    }
    return true;
  }

 private:
  using Pair = std::pair<std::vector<Item>, std::vector<Item>>;
  static const std::vector<Item>& none() noexcept {
    static const std::vector<Item> empty;
    return empty;
  }
  std::vector<std::uint32_t> at_;
  std::vector<Pair> pairs_;
};

/// Per specific element its generals in first-occurrence order, no repeats;
/// a specific element not below n fails with `InvalidStorage`.
[[nodiscard]] Indexed<AdjacencyLists> build_adjacency_lists(std::uint32_t n, EdgePairs pairs);
/// The effective lists of plain items (own lists may be fewer than n).
[[nodiscard]] Indexed<AdjacencyLists> inherit_positional_items(std::uint32_t n,
                                                               const std::vector<std::vector<std::uint32_t>>& own,
                                                               const AdjacencyLists& generals);
/// The effective end lists; own ends are the end records of each owner
/// (the end table is sorted by owner).
[[nodiscard]] Indexed<std::vector<std::vector<EndValue>>> effective_end_lists(
    std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, const AdjacencyLists& generals);
/// The same with the generals as the rows of a range table.
[[nodiscard]] Indexed<std::vector<std::vector<EndValue>>> effective_end_lists(
    std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, const RangeTable<std::uint32_t>& generals);
/// The same lists read in place (`effective(x)`), not one list per element.
[[nodiscard]] Indexed<PositionalListPairs<EndValue>> effective_end_list_pairs(
    std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, const RangeTable<std::uint32_t>& generals);
/// The implied end redefinitions (role `redefinition`), sorted by (source,
/// target), no repeats, leaving out pairs the explicit set holds.
[[nodiscard]] Indexed<std::vector<resolve::RelationEdge>> resolve_end_features(
    std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, EdgePairs pairs,
    const PairSet& explicit_redefinitions);

/// The walk and the implied end redefinitions of the owners below `first`,
/// kept so that a walk over a larger graph whose elements below `first`
/// have the same generals (and reach no element at or above `first`)
/// computes only the later elements.
struct EndFeatureBase {
  std::uint32_t first = 0;
  /// The effective and replaced lists of the elements below `first`.
  PositionalListPairs<EndValue> lists;
  std::vector<resolve::RelationEdge> edges;
};
/// The base of the elements below `first` (its edges unsorted): `pairs`
/// and `explicit_redefinitions` hold pairs of such elements (generals at or
/// above `first` are left out of the walk).
[[nodiscard]] Indexed<EndFeatureBase> end_feature_base(std::uint32_t first,
                                                       lower::LayeredView<lower::OwnershipLink> ends, EdgePairs pairs,
                                                       const PairSet& explicit_redefinitions);
/// The base of the elements below `first` made from `under` (a base of the
/// elements below `under.first`, which reach no later element): the later
/// elements walked over its lists, its lists and edges kept, then theirs.
/// `later_pairs` and `later_redefinitions` hold the pairs of the elements
/// from `under.first` to `first`, in their order among all pairs. What
/// `end_feature_base` gives over every pair.
[[nodiscard]] Indexed<EndFeatureBase> extend_end_feature_base(const EndFeatureBase& under, std::uint32_t first,
                                                              lower::LayeredView<lower::OwnershipLink> ends,
                                                              EdgePairs later_pairs,
                                                              const PairSet& later_redefinitions);
/// `extend_end_feature_base` given every element's pairs and stated
/// redefinitions (those of the elements below `under.first` left out
/// here). Builds with checks compare it with `end_feature_base` over them.
[[nodiscard]] Indexed<EndFeatureBase> extend_end_feature_base_over(
    const EndFeatureBase& under, std::uint32_t first, lower::LayeredView<lower::OwnershipLink> ends,
    const EdgePairs& pairs, std::span<const std::pair<ElementIdx, ElementIdx>> redefinitions);
/// `resolve_end_features` over n elements from the base: `later_pairs` and
/// `later_redefinitions` hold the pairs of the elements at or above
/// `base.first`, in their order among all pairs.
[[nodiscard]] Indexed<std::vector<resolve::RelationEdge>> resolve_end_features_from(
    const EndFeatureBase& base, std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, EdgePairs later_pairs,
    const PairSet& later_redefinitions);

/// One walk of the elements from a base's end to `n` over the base (what
/// `resolve_end_features_from` walks), with what it read besides the base
/// (the later pairs, stated redefinitions and ends) and what it gave (their
/// lists, and their implied end redefinitions in walk order, unsorted).
/// Another walk over the same base, `n` and inputs gives the same; the
/// base extended by it is what `extend_end_feature_base` gives to `n`.
struct LaterEndWalk {
  std::shared_ptr<const EndFeatureBase> base;
  std::uint32_t n = 0;
  EdgePairs later_pairs;
  PairSet later_redefinitions;
  /// The ends of the owners from the base's end on.
  std::vector<lower::OwnershipLink> later_ends;
  PositionalListPairs<EndValue> lists;
  std::vector<resolve::RelationEdge> edges;

  /// Whether a walk over these arguments reads what this one read.
  [[nodiscard]] bool reads(const EndFeatureBase* other_base, std::uint32_t other_n,
                           lower::LayeredView<lower::OwnershipLink> ends, const EdgePairs& pairs,
                           const PairSet& redefinitions) const;
  /// What `resolve_end_features_from` gives: the base's edges and these,
  /// sorted, no repeats.
  [[nodiscard]] std::vector<resolve::RelationEdge> sorted_edges() const;
  /// The base of the elements below `n`: the base's lists and edges, then
  /// these.
  [[nodiscard]] EndFeatureBase extended_base() const;
};
/// The walk `resolve_end_features_from` makes, kept whole.
[[nodiscard]] Indexed<LaterEndWalk> walk_later_end_features(std::shared_ptr<const EndFeatureBase> base,
                                                            std::uint32_t n,
                                                            lower::LayeredView<lower::OwnershipLink> ends,
                                                            EdgePairs later_pairs, PairSet later_redefinitions);

/// The end-feature walk of one fixed point, kept from one iteration to the
/// next. An update gives what `resolve_end_features` (without a base) or
/// `resolve_end_features_from` (with one) gives for the same arguments, but
/// walks again only the elements whose generals changed since the last
/// update and the elements that reach them; the others keep their lists.
/// While the graph has a cycle (other than an element naming itself), whose
/// lists depend on where the walk enters it, every update walks it whole.
/// The ends, n and the base must stay the same between updates; when one of
/// them differs, the update walks whole.
/// The generals an update gives one specific element in place of those it
/// had: all of them, in the order of its pairs, without repeats (held by
/// the caller for the update).
struct GeneralsEdit {
  ElementIdx specific = 0;
  std::span<const ElementIdx> generals;
};

class EndFeatureWalk {
 public:
  EndFeatureWalk();
  ~EndFeatureWalk();
  EndFeatureWalk(EndFeatureWalk&&) noexcept;
  EndFeatureWalk& operator=(EndFeatureWalk&&) noexcept;
  /// A walk in the state this one is in (its last update's rows, lists
  /// and edges), which updates as this one would.
  [[nodiscard]] EndFeatureWalk copy() const;

  /// `pairs` and `redefinitions` as `resolve_end_features` takes them, or
  /// as `resolve_end_features_from` takes its later ones when `base` is set.
  /// A caller that counts its changes of `redefinitions` gives the count
  /// (nonzero): two updates given one count are given the same set, which
  /// is then not compared (nor copied) for the next update; 0 compares it.
  [[nodiscard]] Indexed<std::vector<resolve::RelationEdge>> update(std::uint32_t n,
                                                                   lower::LayeredView<lower::OwnershipLink> ends,
                                                                   const EdgePairs& pairs,
                                                                   const PairSet& redefinitions,
                                                                   const EndFeatureBase* base = nullptr,
                                                                   std::uint64_t redefinitions_version = 0);
  /// The same as `update` after the last update (over the same n, ends and
  /// base), for its pairs with the generals of the edited specifics
  /// replaced: the caller, which knows what changed, gives only those,
  /// and the update costs what they reach instead of a pass over every
  /// pair. `InvalidStorage` when the last update failed or was over other
  /// arguments, or an edited specific lies outside the walked elements.
  [[nodiscard]] Indexed<std::vector<resolve::RelationEdge>> update_generals(
      std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, std::span<const GeneralsEdit> edits,
      const PairSet& redefinitions, const EndFeatureBase* base = nullptr, std::uint64_t redefinitions_version = 0);
  /// The elements the last update finished again (all it covers when it
  /// walked whole).
  [[nodiscard]] std::uint32_t last_walked() const noexcept;
  /// Whether the last update walked whole.
  [[nodiscard]] bool last_whole() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The crossing feature of an element.
struct CrossFeature {
  enum class Tag : std::uint32_t { Found = 0, Unresolved = 1, Absent = 2 };
  Tag tag = Tag::Absent;
  ElementIdx element = 0;  ///< Found
  friend constexpr bool operator==(const CrossFeature&, const CrossFeature&) = default;
};

/// The nested cross declaration of the element, else the second segment of
/// its first `crosses` chain of two or more segments (written in the
/// clause's own form), else `Absent`. `InvalidStorage` for an element
/// outside the table.
[[nodiscard]] Indexed<CrossFeature> cross_feature_of(const lower::LoweredTables& tables,
                                                     const resolve::ResolutionResults& resolution,
                                                     ElementIdx element);
/// The same, reading the element's references from its row of the element
/// index (references by element) instead of the whole table.
[[nodiscard]] Indexed<CrossFeature> cross_feature_of(const lower::LoweredTables& tables,
                                                     const resolve::ResolutionResults& resolution,
                                                     ElementIdx element, std::span<const std::uint32_t> references);
/// (end usage, nested declaration) for every end usage that declares one.
[[nodiscard]] std::vector<std::pair<ElementIdx, ElementIdx>> end_cross_declarations(const lower::LoweredTables& tables);
/// The same for the end usages of a range.
[[nodiscard]] std::vector<std::pair<ElementIdx, ElementIdx>> end_cross_declarations(const lower::LoweredTables& tables,
                                                                                   const resolve::PassRange& range);
/// The subsettings the nested declarations imply: (x, d, subsetting) for a
/// nested declaration x of an end usage that redefines an end h crossing d,
/// unless d is x or (x, d) is among the existing pairs. Sorted, no repeats.
/// Over a range, the nested declarations of the range's end usages.
[[nodiscard]] Indexed<std::vector<resolve::ImpliedRelationship>> implied_cross_subsettings(
    const lower::LoweredTables& tables, const resolve::ResolutionResults& resolution, const PairSet& relation_pairs,
    const PairSet& existing_pairs, const resolve::PassRange* range = nullptr);

}  // namespace velmar::sysml_resolution::index
