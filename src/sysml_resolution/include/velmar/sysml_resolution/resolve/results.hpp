#pragma once

// The part of the resolution results of a build that the index stages read:
// one outcome per recorded reference, the resolved segments of feature
// chains, and the relation and reference edges. Name resolution fills it;
// until it runs, `unresolved_results` gives every reference the outcome
// "unresolved" and no chain, edge or implied relationship.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/lower/codes.hpp"
#include "velmar/sysml_resolution/resolve/implied_anchors.hpp"

namespace velmar::sysml_resolution::resolve {

using ElementIdx = std::uint32_t;
using ReferenceIdx = std::uint32_t;
using lower::ReferenceKind;

/// How a reference resolved (one enum for every stage).
enum class ReferenceOutcomeTag : std::uint8_t {
  Resolved = 0,
  Unresolved = 1,
  Ambiguous = 2,
  Pending = 3,
  NotConverged = 4,
};

/// The outcome of one reference: its target when resolved, its candidates
/// (a run of `ResolutionResults::candidates`) when ambiguous.
struct ReferenceOutcome {
  ReferenceOutcomeTag tag = ReferenceOutcomeTag::Unresolved;
  ElementIdx target = 0;
  std::uint32_t first_candidate = 0;
  std::uint32_t candidate_count = 0;
  [[nodiscard]] static constexpr ReferenceOutcome resolved(ElementIdx target) noexcept {
    return {ReferenceOutcomeTag::Resolved, target, 0, 0};
  }
  [[nodiscard]] static constexpr ReferenceOutcome unresolved() noexcept { return {}; }
  [[nodiscard]] static constexpr ReferenceOutcome ambiguous(std::uint32_t first, std::uint32_t count) noexcept {
    return {ReferenceOutcomeTag::Ambiguous, 0, first, count};
  }
  [[nodiscard]] static constexpr ReferenceOutcome pending() noexcept { return {ReferenceOutcomeTag::Pending, 0, 0, 0}; }
  [[nodiscard]] static constexpr ReferenceOutcome not_converged() noexcept {
    return {ReferenceOutcomeTag::NotConverged, 0, 0, 0};
  }
  [[nodiscard]] bool is_resolved() const noexcept { return tag == ReferenceOutcomeTag::Resolved; }
  /// Tags equal; for `Resolved` the targets, for `Ambiguous` the candidate
  /// runs equal. Other fields take no part.
  friend constexpr bool operator==(const ReferenceOutcome& a, const ReferenceOutcome& b) noexcept {
    if (a.tag != b.tag) return false;
    if (a.tag == ReferenceOutcomeTag::Resolved) return a.target == b.target;
    if (a.tag == ReferenceOutcomeTag::Ambiguous) {
      return a.first_candidate == b.first_candidate && a.candidate_count == b.candidate_count;
    }
    return true;
  }
};
/// The names other stages give the same record.
using ReferenceResolution = ReferenceOutcome;
using ResolutionOutcome = ReferenceOutcome;

/// One segment of a resolved feature chain: status 0 when it resolved, its
/// element, and a value of the resolver's own.
struct ChainSegment {
  std::uint32_t status = 1;
  ElementIdx element = 0;
  std::uint32_t extra = 0;
  [[nodiscard]] bool resolved() const noexcept { return status == 0; }
  friend constexpr bool operator==(const ChainSegment&, const ChainSegment&) = default;
};

/// A relationship the resolution derives without a reference of its own.
struct RelationEdge {
  ElementIdx source = 0;
  ElementIdx target = 0;
  ReferenceKind role = ReferenceKind::Specialization;
  friend constexpr bool operator==(const RelationEdge&, const RelationEdge&) = default;
};

/// A resolved reference with the reference that produced it.
struct ReferenceEdge {
  ElementIdx source = 0;
  ElementIdx target = 0;
  ReferenceIdx reference = 0;
  ReferenceKind role = ReferenceKind::Specialization;
  friend constexpr bool operator==(const ReferenceEdge&, const ReferenceEdge&) = default;
};

/// An implied relationship: kind, source and target, ordered in that
/// order. Lists of them are kept in this order without repeats.
struct ImpliedRelationship {
  ReferenceKind kind = ReferenceKind::Specialization;
  ElementIdx source = 0;
  ElementIdx target = 0;
  friend constexpr auto operator<=>(const ImpliedRelationship&, const ImpliedRelationship&) = default;
};
/// The names other stages give the same record.
using DerivedRelationship = ImpliedRelationship;

/// Sorts a list of implied relationships into their order and drops
/// repeats.
void normalize_implied_relationships(std::vector<ImpliedRelationship>& list);
/// `current` and `additions` as one list in order without repeats.
[[nodiscard]] std::vector<ImpliedRelationship> merge_implied_relationships(std::vector<ImpliedRelationship> current,
                                                                         std::vector<ImpliedRelationship> additions);
/// Same length and equal position by position.
[[nodiscard]] bool reference_outcomes_equal(std::span<const ReferenceOutcome> a,
                                            std::span<const ReferenceOutcome> b) noexcept;

struct ResolutionResults {
  /// One per recorded reference, in reference order.
  std::vector<ReferenceOutcome> outcomes;
  /// The candidate lists of ambiguous outcomes.
  std::vector<ElementIdx> candidates;
  /// Per feature-chain reference, its segments in source order (the first
  /// is the chain's head).
  std::map<ReferenceIdx, std::vector<ChainSegment>> feature_chains;
  /// Sorted by kind, source, target; no repeats.
  std::vector<ImpliedRelationship> implied_relationships;
  std::vector<RelationEdge> relation_edges;
  std::vector<ReferenceEdge> reference_edges;
  bool non_converged = false;
  /// The library anchors of the implied relationships, found once per build
  /// before the resolution loop, with the name map every later library
  /// lookup of the build goes through.
  ImpliedAnchors implied_anchors;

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
