#pragma once

// The resolution results of a build: the outcome of every reference, the
// implied relationships, the member tables name lookup consults, and the
// side records and flags of the library-default passes. Built once per
// build (`build_resolution_results`), then only read by the index, the
// checks and the queries. Until resolution runs, `unresolved_results` gives
// every reference the outcome "unresolved".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "lower/codes.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/outcomes.hpp"
#include "resolve/own_members.hpp"
#include "resolve/pass_records.hpp"
#include "resolve/scope_members.hpp"
#include "resolve/work_lists.hpp"

namespace velmar::sysml_resolution::resolve {

class LibraryPassShares;
struct LibraryStepState;

/// The segment outcomes of a build: over a frozen layer, the layer's rows
/// (every one of a reference before the build's own) are shared with the
/// layer (`earlier`), and the build's own are held beside them, so that a
/// build copies none of the layer's. Reads see one table, in reference
/// order.
class SegmentOutcomeTable {
 public:
  using value_type = SegmentOutcomeMap::value_type;
  /// Over the shared rows, then the own ones.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SegmentOutcomeMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return &*at_; }
    const_iterator& operator++() {
      ++at_;
      if (in_earlier_ && at_ == earlier_end_) {
        at_ = own_->begin();
        earlier_end_ = {};
        in_earlier_ = false;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.in_earlier_ == b.in_earlier_ && a.at_ == b.at_;
    }

   private:
    friend class SegmentOutcomeTable;
    const_iterator(SegmentOutcomeMap::const_iterator at, SegmentOutcomeMap::const_iterator earlier_end,
                   const SegmentOutcomeMap* own, bool in_earlier)
        : at_(at), earlier_end_(earlier_end), own_(own), in_earlier_(in_earlier) {}
    SegmentOutcomeMap::const_iterator at_{};
    SegmentOutcomeMap::const_iterator earlier_end_{};
    const SegmentOutcomeMap* own_ = nullptr;
    bool in_earlier_ = false;
  };

  SegmentOutcomeTable() = default;
  SegmentOutcomeTable(SegmentOutcomeMap own)  // NOLINT(google-explicit-constructor): a table of its own rows
      : own_(std::move(own)) {}

  [[nodiscard]] const_iterator begin() const {
    if (earlier_ != nullptr && !earlier_->empty()) return {earlier_->begin(), earlier_->end(), &own_, true};
    return {own_.begin(), {}, &own_, false};
  }
  [[nodiscard]] const_iterator end() const { return {own_.end(), {}, &own_, false}; }
  /// The row of reference `r`, or `end()`.
  [[nodiscard]] const_iterator find(std::uint32_t r) const {
    if (earlier_ != nullptr && !earlier_->empty() && r <= earlier_->rbegin()->first) {
      const auto it = earlier_->find(r);
      return it != earlier_->end() ? const_iterator(it, earlier_->end(), &own_, true) : end();
    }
    return {own_.find(r), {}, &own_, false};
  }
  [[nodiscard]] bool contains(std::uint32_t r) const { return find(r) != end(); }
  [[nodiscard]] std::size_t size() const noexcept { return own_.size() + (earlier_ ? earlier_->size() : 0); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

  /// The rows held beside the shared ones (all of them without a layer).
  [[nodiscard]] SegmentOutcomeMap& own() noexcept { return own_; }
  [[nodiscard]] const SegmentOutcomeMap& own() const noexcept { return own_; }
  [[nodiscard]] const std::shared_ptr<const SegmentOutcomeMap>& earlier() const noexcept { return earlier_; }
  /// Puts `earlier` under the own rows; every own row must come after its
  /// last.
  void set_earlier(std::shared_ptr<const SegmentOutcomeMap> earlier) { earlier_ = std::move(earlier); }
  /// Every row in one map.
  [[nodiscard]] SegmentOutcomeMap flattened() const {
    SegmentOutcomeMap out = earlier_ != nullptr ? *earlier_ : SegmentOutcomeMap();
    for (const auto& [r, outcomes] : own_) out.emplace_hint(out.end(), r, outcomes);
    return out;
  }

  /// Equal when they hold the same rows, however they are split.
  friend bool operator==(const SegmentOutcomeTable& a, const SegmentOutcomeTable& b) {
    if (a.earlier_ == b.earlier_) return a.own_ == b.own_;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const SegmentOutcomeTable& a, const SegmentOutcomeMap& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const SegmentOutcomeMap> earlier_;
  SegmentOutcomeMap own_;
};

/// How much work a build of the results did.
struct ResolutionCounts {
  /// Iterations of the outer loop.
  std::uint64_t outer_iterations = 0;
  /// Import and name iterations of the driver, over all outer iterations.
  std::uint64_t driver_iterations = 0;
  /// Outer iterations that took the implied relationships of the one before,
  /// since the driver gave the same outcomes, segments and triples.
  std::uint64_t repeated_steps = 0;
  /// Loops that ended on the tables of an import check that did not settle,
  /// without a run over them (nothing else had moved, and no reference
  /// reads what the check changed).
  std::uint64_t ended_on_checked_imports = 0;
  friend constexpr bool operator==(const ResolutionCounts&, const ResolutionCounts&) = default;
};

/// Where a build of the results spent its time, in nanoseconds over all
/// outer iterations (not part of the results: two builds of one model
/// differ here and nowhere else).
struct ResolutionTimes {
  /// The drivers' effective-name fixed points, and their passes after them
  /// (the complete inherited members, feature targets, connector ends,
  /// successions and paths).
  std::uint64_t names = 0;
  std::uint64_t late_passes = 0;
  /// The rest of the drivers: set-up, imports, type relationships,
  /// qualifiers and segments.
  std::uint64_t driver_other = 0;
  /// The implied steps between drivers, and the import checks after them
  /// (expansion with the iteration's inherited members, the repeat test).
  std::uint64_t implied_steps = 0;
  std::uint64_t import_checks = 0;
  /// After the loop: the library defaults and the type-index step.
  std::uint64_t after_loop = 0;
  /// Name iterations of the drivers that started from the same iteration
  /// of the run before (a count of work, like the times not part of the
  /// results).
  std::uint64_t replayed_name_iterations = 0;
  /// Drivers whose first import pass took what the import check after the
  /// run before made over the same tables.
  std::uint64_t checked_import_passes = 0;
};

/// What the last driver run of a build without a seed followed: kept in
/// its record so that builds that read it as a frozen library take them as
/// they stand instead of making them again.
struct ResolutionClosures {
  /// Specializations and conjugations, and what every element inherits
  /// along them (the typings are resolved with those).
  SupertypeClosure conjugation;
  InheritanceTable conjugation_inheritance;
  /// The closure every element's inherited members (`inheritance`) follow.
  SupertypeClosure type_relationship;
};

/// Where the loop of a build over a frozen layer ended, for the next build
/// on the same layer (a keystroke's after the last one's), whose loop starts
/// there instead of at the rule-table supertypes: where the keystroke
/// implies nothing new its first run hands the list back. The model's and
/// the layer's sizes it was made over; the later rows of the last list
/// (those whose sources follow the layer's elements), the list's rows
/// beyond the layer's seed, and the parameter links the last run was
/// handed beside it.
struct LoopEnd {
  std::size_t elements = 0;
  std::size_t layer_elements = 0;
  std::size_t layer_references = 0;
  std::vector<ImpliedRelationship> later;
  std::vector<ImpliedRelationship> beyond_seed;
  std::vector<ImpliedRelationship> parameter_links;
};

struct ResolutionResults {
  /// 1. The library anchors of the implied relationships, found once per
  /// build, with the name map every later library lookup goes through.
  ImpliedAnchors implied_anchors;
  /// 2-3. `Collections::Array` and `Performances::constructorEvaluations`,
  /// once their passes looked them up.
  std::optional<AnchorLookup> array_anchor;
  std::optional<AnchorLookup> constructor_evaluations_anchor;
  /// 4. One per recorded reference, in reference order.
  std::vector<ReferenceOutcome> outcomes;
  /// 5. The candidate lists of ambiguous outcomes; the inherited members of
  /// the last iteration; the effective names it resolved with.
  std::vector<ElementIdx> candidates;
  InheritanceTable inheritance;
  EffectiveNames effective_names;
  /// 6. Sorted by kind, source, target; no repeats.
  std::vector<ImpliedRelationship> implied_relationships;
  /// 7. The two-ended relationships whose ends both resolved, in row order.
  std::vector<EndpointPair> endpoint_pairs;
  /// 8. Per feature-chain reference, its segments in source order (the first
  /// is the chain's head).
  std::map<ReferenceIdx, std::vector<ChainSegment>> feature_chains;
  /// 9. The side records of the library-default passes.
  DefaultPassRecords pass_records;
  /// 10. The rows the alias step gave another outcome than `Resolved`.
  std::set<std::uint32_t> alias_rewritten_rows;
  /// 11. Per reference resolved segment by segment, one outcome per segment.
  SegmentOutcomeTable extra_outcomes;
  /// 12. The iterations stopped without reaching a fixed point.
  bool non_converged = false;
  /// 13. The driver's own fixed points gave up in the last iteration.
  bool driver_gave_up = false;
  /// 14. The status flags of the library-default passes.
  DefaultPassFlags pass_flags;
  /// 15-18. The member tables of the last iteration: own members (all
  /// visibilities, and the public ones), imported members (extended by the
  /// extra member pairs), publicly imported members; one membership record
  /// per element.
  ScopeMemberTable own_members;
  ScopeMemberTable own_public_members;
  ScopeMemberTable imported_members;
  ScopeMemberTable imported_public_members;
  MembershipRecords membership;
  /// How much work the build did.
  ResolutionCounts counts;
  ResolutionTimes times;
  /// Kept by a build without a seed that converged; null otherwise.
  std::shared_ptr<const ResolutionClosures> closures;
  /// The shares of the passes after the iterations over the whole model,
  /// kept by a build without a seed that converged (the passes over a
  /// library's range give the same): a stratum made of this build starts its
  /// pass shares with them. Null otherwise.
  std::shared_ptr<const LibraryPassShares> library_shares;
  /// What the passes of the last iteration held, kept by a build without a
  /// seed that converged over library documents alone, for the shares of a
  /// stratum made of it (which takes it out once they are made). Null
  /// otherwise.
  std::shared_ptr<const LibraryStepState> library_step;
  /// Kept by a build over a frozen layer whose loop converged on the later
  /// rows alone (`LoopEnd`); null otherwise.
  std::shared_ptr<const LoopEnd> loop_end;

  /// The target of a resolved reference; none otherwise or out of range.
  [[nodiscard]] std::optional<ElementIdx> target_of(ReferenceIdx reference) const noexcept {
    if (reference >= outcomes.size() || !outcomes[reference].is_resolved()) return std::nullopt;
    return outcomes[reference].target;
  }
  /// The segments of a feature chain; null when the reference has none.
  [[nodiscard]] const std::vector<ChainSegment>* chain_of(ReferenceIdx reference) const noexcept {
    const auto it = feature_chains.find(reference);
    return it == feature_chains.end() ? nullptr : &it->second;
  }
};

/// The results of a build before name resolution: `references` outcomes,
/// all unresolved.
[[nodiscard]] ResolutionResults unresolved_results(std::size_t references);

}  // namespace velmar::sysml_resolution::resolve
