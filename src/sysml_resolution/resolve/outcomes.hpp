#pragma once

// The records of resolution every stage shares: the outcome of a reference,
// the segments of a resolved feature chain, relation and reference edges,
// and implied relationships with their canonical order.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "lower/codes.hpp"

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

/// Per reference resolved segment by segment, its outcome per segment.
using SegmentOutcomeMap = std::map<std::uint32_t, std::vector<ReferenceOutcome>>;

}  // namespace velmar::sysml_resolution::resolve
