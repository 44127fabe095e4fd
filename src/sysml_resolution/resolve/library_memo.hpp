#pragma once

// What builds on the library's seed compute over the library's own
// elements, kept with the seed for the session. The library never sees a
// workspace element, so a table row of a library element depends only on
// library rows of its inputs: a build hands the memo those rows, and when
// they are the ones an entry was made from, the entry's rows stand and only
// the workspace's rows are computed. Entries are made by the first build
// that needs them and compared on every use, so a build gets exactly what
// it would compute itself. Safe to share between concurrent builds.
//
// The library stratum fills the memo once it is made (the entries every
// build on it asks for), so that the first build on a new stratum costs
// what later ones do. Entries of different slots are made under their own
// locks, so they can be made at the same time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <span>
#include <vector>

#include "resolve/end_features.hpp"
#include "resolve/child_namespaces.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/outcomes.hpp"

namespace velmar::sysml_resolution::resolve {

/// Whether the relationships `all` implies for the elements below
/// `leading_elements` are `leading`, in the same order: a record whose
/// list does so extends the leading one.
[[nodiscard]] bool leads_relationships(std::span<const ImpliedRelationship> leading,
                                       std::span<const ImpliedRelationship> all, std::size_t leading_elements);

class LibraryMemo {
 public:
  LibraryMemo() = default;
  /// A memo holding the entries `other` holds now (shared, not copied);
  /// later entries of either are its own.
  LibraryMemo(const LibraryMemo& other);
  LibraryMemo& operator=(const LibraryMemo&) = delete;

  /// The full inherited-member table of the first `library` elements over
  /// `closure` and the own members of those elements; null when one of them
  /// reaches a later element (the rows would not stand).
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceTable>> library_inheritance(
      lower::LayeredView<lower::ElementRow> elements, std::uint32_t library, const ScopeMemberTable& own_members,
      const SupertypeClosure& closure);

  /// The end-feature walk of the first `library` elements over their
  /// (specific, general) pairs, in order, and their explicit redefinitions
  /// (sorted, distinct); null when a pair leads out of the library. Made
  /// from the memo this one extends, the later elements' walk is `walked`
  /// where that extends the same walk of the leading elements over the same
  /// later pairs (a layer's build walked them so), instead of walked again.
  [[nodiscard]] Indexed<std::shared_ptr<const index::EndFeatureBase>> library_end_features(
      std::uint32_t library, lower::LayeredView<lower::OwnershipLink> ends,
      const std::vector<std::pair<ElementIdx, ElementIdx>>& pairs,
      const std::vector<std::pair<ElementIdx, ElementIdx>>& redefinitions,
      const index::LaterEndWalk* walked = nullptr);

  /// Takes `under`, the memo of the first `leading` elements of this memo's
  /// rows (a layer's rows extend a stratum's), whose end-feature walks of
  /// those elements stand for theirs in a walk of more elements here.
  void extend(std::shared_ptr<const LibraryMemo> under, std::uint32_t leading);

  /// The closure of the given kind over the first `library` elements and
  /// their edges (in the order they were gathered); null when an edge leads
  /// out of the library.
  [[nodiscard]] Indexed<std::shared_ptr<const SupertypeClosure>> library_closure(
      ClosureKind kind, std::uint32_t library, const std::vector<std::pair<ElementIdx, ElementIdx>>& edges);

  /// The closure kept in `slot`, made by `build` on the first call; every
  /// later call gets that closure, whatever its `build`. For what builds on
  /// a frozen library make from the library's final record alone, so that
  /// every call would make the same closure.
  [[nodiscard]] Indexed<std::shared_ptr<const SupertypeClosure>> frozen_closure(
      std::uint8_t slot, const std::function<Indexed<SupertypeClosure>()>& build);
  /// Keeps `made` in `slot` unless a closure is kept there already, and
  /// returns the one kept: for a closure made elsewhere over the same rows
  /// as `frozen_closure`'s `build` would read.
  std::shared_ptr<const SupertypeClosure> adopt_frozen_closure(std::uint8_t slot,
                                                               std::shared_ptr<const SupertypeClosure> made);
  /// The same for an inherited-member table.
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceTable>> frozen_inheritance(
      std::uint8_t slot, const std::function<Indexed<InheritanceTable>()>& build);

  /// The same for the walk of what the library's elements inherit.
  [[nodiscard]] Indexed<std::shared_ptr<const InheritanceFrontiers>> frozen_frontiers(
      std::uint8_t slot, const std::function<Indexed<std::shared_ptr<const InheritanceFrontiers>>()>& build);
  /// The same for the end-feature walk of the library's elements.
  [[nodiscard]] Indexed<std::shared_ptr<const index::EndFeatureBase>> frozen_end_features(
      const std::function<Indexed<index::EndFeatureBase>()>& build);
  /// What an import of a library namespace brings under `key` (the target
  /// and the import's form), made by `build` on the first call.
  [[nodiscard]] std::shared_ptr<const std::vector<std::pair<NameId, ElementIdx>>> frozen_import(
      std::uint64_t key, const std::function<std::vector<std::pair<NameId, ElementIdx>>()>& build);
  /// The same for per-element lists (the library's child namespaces).
  using ElementLists = ChildNamespaceRuns;
  [[nodiscard]] std::shared_ptr<const ElementLists> frozen_lists(std::uint8_t slot,
                                                                 const std::function<ElementLists()>& build);

  /// The same for a list of relationships (the library's alias targets).
  [[nodiscard]] std::shared_ptr<const std::vector<ImpliedRelationship>> frozen_relationships(
      std::uint8_t slot, const std::function<std::vector<ImpliedRelationship>()>& build);

  /// The same for a list of row positions (the library's alias bindings).
  [[nodiscard]] std::shared_ptr<const std::vector<std::uint32_t>> frozen_positions(
      const std::function<std::vector<std::uint32_t>()>& build);
  /// The library's segment outcomes in one map, made once by `build`.
  [[nodiscard]] std::shared_ptr<const SegmentOutcomeMap> frozen_segments(
      const std::function<std::shared_ptr<const SegmentOutcomeMap>()>& build);
  /// The library's effective names in one list, made once by `build`.
  [[nodiscard]] std::shared_ptr<const std::vector<EffectiveName>> frozen_names(
      const std::function<std::shared_ptr<const std::vector<EffectiveName>>()>& build);
  /// The same for the library's membership records.
  [[nodiscard]] std::shared_ptr<const std::vector<MembershipInfo>> frozen_membership(
      const std::function<std::shared_ptr<const std::vector<MembershipInfo>>()>& build);
  /// Whether the rows over this memo extend those of the stratum they were
  /// made on as they stand (`LibraryBase::extended_base`), found once by
  /// `find`.
  [[nodiscard]] bool frozen_extends(const std::function<bool()>& find);
  /// `frozen_extends` of the usual test: the relationships `all` implies
  /// for the elements below `leading_elements` are `leading`, in the same
  /// order.
  [[nodiscard]] bool frozen_extends(std::span<const ImpliedRelationship> leading,
                                    std::span<const ImpliedRelationship> all, std::size_t leading_elements);
  /// The bytes the entries hold.
  [[nodiscard]] std::size_t byte_size() const;

  struct InheritanceEntry;
  struct EndFeatureEntry;
  struct ClosureEntry;

 private:
  [[nodiscard]] Indexed<std::optional<index::EndFeatureBase>> extended_end_features(
      std::uint32_t library, lower::LayeredView<lower::OwnershipLink> library_ends,
      const std::vector<std::pair<ElementIdx, ElementIdx>>& pairs,
      const std::vector<std::pair<ElementIdx, ElementIdx>>& redefinitions,
      const index::LaterEndWalk* walked) const;

  mutable std::mutex mutex_;
  /// Most recently used first.
  std::vector<std::shared_ptr<const InheritanceEntry>> inheritance_;
  std::vector<std::shared_ptr<const EndFeatureEntry>> end_features_;
  std::vector<std::shared_ptr<const ClosureEntry>> closures_;
  /// The memo this one extends and the elements it covers (`extend`).
  std::shared_ptr<const LibraryMemo> under_;
  std::uint32_t under_elements_ = 0;
  static constexpr std::size_t kFrozenSlots = 6;
  /// A frozen entry and the lock it is made under: a slow first build of
  /// one slot never holds up another slot or the entries above.
  template <class T>
  struct FrozenSlot {
    mutable std::mutex mutex;
    std::shared_ptr<const T> value;
  };
  FrozenSlot<SupertypeClosure> frozen_closures_[kFrozenSlots];
  FrozenSlot<InheritanceTable> frozen_inheritance_[kFrozenSlots];
  FrozenSlot<ElementLists> frozen_lists_[kFrozenSlots];
  FrozenSlot<index::EndFeatureBase> frozen_end_features_[1];
  FrozenSlot<InheritanceFrontiers> frozen_frontiers_[kFrozenSlots];
  FrozenSlot<std::vector<ImpliedRelationship>> frozen_relationships_[kFrozenSlots];
  FrozenSlot<std::vector<std::uint32_t>> frozen_positions_[1];
  FrozenSlot<SegmentOutcomeMap> frozen_segments_[1];
  FrozenSlot<std::vector<EffectiveName>> frozen_names_[1];
  FrozenSlot<std::vector<MembershipInfo>> frozen_membership_[1];
  FrozenSlot<bool> frozen_extends_[1];
  /// Guards the imports only.
  mutable std::mutex frozen_mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<std::pair<NameId, ElementIdx>>>> frozen_imports_;
};

}  // namespace velmar::sysml_resolution::resolve
