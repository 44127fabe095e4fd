#pragma once

// The resolution results of a build: the outcome of every reference, the
// implied relationships, the member tables name lookup consults, and the
// side records and flags of the library-default passes. Built once per
// build (`build_resolution_results`), then only read by the index, the
// checks and the queries. Until resolution runs, `unresolved_results` gives
// every reference the outcome "unresolved".

#include <cstdint>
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

/// How much work a build of the results did.
struct ResolutionCounts {
  /// Iterations of the outer loop.
  std::uint64_t outer_iterations = 0;
  /// Import and name iterations of the driver, over all outer iterations.
  std::uint64_t driver_iterations = 0;
  /// Outer iterations that took the implied relationships of the one before,
  /// since the driver gave the same outcomes, segments and triples.
  std::uint64_t repeated_steps = 0;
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
  std::vector<EffectiveName> effective_names;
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
  std::map<std::uint32_t, std::vector<ReferenceOutcome>> extra_outcomes;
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
  std::vector<MembershipInfo> membership;
  /// Relation and reference edges the index reads.
  std::vector<RelationEdge> relation_edges;
  std::vector<ReferenceEdge> reference_edges;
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
