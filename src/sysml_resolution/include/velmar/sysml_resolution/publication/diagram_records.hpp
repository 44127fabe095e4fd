#pragma once

// The records a diagram query shares with its users, as far as the model
// queries need them now: where an occurrence sits in a view, the steps of a
// sequence-ordering cycle, and the reasons a diagram is incomplete with
// their total order. Every record compares member by member in declaration
// order; lists element by element, then by length (a prefix first).

#include <compare>
#include <cstdint>
#include <set>
#include <variant>
#include <vector>

namespace velmar::sysml_resolution::model {

/// Where an occurrence sits in a view: element ordinals from the view root
/// down to the occurrence (never empty), and a key that travels with them.
struct DiagramOccurrencePath {
  std::vector<std::uint32_t> steps;
  std::vector<std::uint8_t> key;
  friend auto operator<=>(const DiagramOccurrencePath&, const DiagramOccurrencePath&) = default;
  friend bool operator==(const DiagramOccurrencePath&, const DiagramOccurrencePath&) = default;
};

/// One step of a sequence-ordering cycle: the message before, the message
/// after, the event paths that link them (empty for a direct precedence)
/// and whether the precedence is direct (1) or derived (0).
struct SequenceCycleStep {
  DiagramOccurrencePath preceding;
  DiagramOccurrencePath following;
  std::vector<DiagramOccurrencePath> events;
  std::uint8_t direct = 0;
  friend auto operator<=>(const SequenceCycleStep&, const SequenceCycleStep&) = default;
  friend bool operator==(const SequenceCycleStep&, const SequenceCycleStep&) = default;
};

namespace incomplete_reason_detail {
// A reason without payload, one with an exposure element and one with a
// relationship kind; the number only tells the reasons apart.
template <int N>
struct Marker {
  friend auto operator<=>(const Marker&, const Marker&) = default;
};
template <int N>
struct Exposure {
  std::uint32_t exposure = 0;
  friend auto operator<=>(const Exposure&, const Exposure&) = default;
};
template <int N>
struct Relationship {
  std::uint8_t relationship_kind = 0;
  friend auto operator<=>(const Relationship&, const Relationship&) = default;
};
}  // namespace incomplete_reason_detail

/// Why a diagram shows less than its view asks for. The alternative's
/// position is the reason's tag (0 to 15).
struct IncompleteReason {
  using ParseRecovery = incomplete_reason_detail::Marker<0>;
  struct UnsupportedSyntax {
    std::vector<std::uint64_t> diagnostics;
    friend auto operator<=>(const UnsupportedSyntax&, const UnsupportedSyntax&) = default;
    friend bool operator==(const UnsupportedSyntax&, const UnsupportedSyntax&) = default;
  };
  using NonConverged = incomplete_reason_detail::Marker<2>;
  using ExposureUnresolved = incomplete_reason_detail::Exposure<3>;
  using ExposureAmbiguous = incomplete_reason_detail::Exposure<4>;
  using ExposureUnsupported = incomplete_reason_detail::Exposure<5>;
  using RelationshipUnresolved = incomplete_reason_detail::Relationship<6>;
  using RelationshipAmbiguous = incomplete_reason_detail::Relationship<7>;
  using RelationshipUnsupported = incomplete_reason_detail::Relationship<8>;
  using ViewFilterUnresolved = incomplete_reason_detail::Marker<9>;
  using ViewFilterAmbiguous = incomplete_reason_detail::Marker<10>;
  using ViewFilterUnsupported = incomplete_reason_detail::Marker<11>;
  using GeometryFactsUnavailable = incomplete_reason_detail::Marker<12>;
  using SequenceMessageEndpointOutsideLifeline = incomplete_reason_detail::Marker<13>;
  struct SequenceOrderingCycle {
    std::vector<SequenceCycleStep> witness;
    friend auto operator<=>(const SequenceOrderingCycle&, const SequenceOrderingCycle&) = default;
    friend bool operator==(const SequenceOrderingCycle&, const SequenceOrderingCycle&) = default;
  };
  struct SequenceContentOmitted {
    std::vector<DiagramOccurrencePath> elements;
    friend auto operator<=>(const SequenceContentOmitted&, const SequenceContentOmitted&) = default;
    friend bool operator==(const SequenceContentOmitted&, const SequenceContentOmitted&) = default;
  };

  using Value = std::variant<ParseRecovery, UnsupportedSyntax, NonConverged, ExposureUnresolved, ExposureAmbiguous,
                             ExposureUnsupported, RelationshipUnresolved, RelationshipAmbiguous,
                             RelationshipUnsupported, ViewFilterUnresolved, ViewFilterAmbiguous,
                             ViewFilterUnsupported, GeometryFactsUnavailable, SequenceMessageEndpointOutsideLifeline,
                             SequenceOrderingCycle, SequenceContentOmitted>;
  Value value;

  [[nodiscard]] std::uint8_t tag() const noexcept { return static_cast<std::uint8_t>(value.index()); }
  /// By tag, then by the payload field by field.
  friend bool operator<(const IncompleteReason& a, const IncompleteReason& b) { return a.value < b.value; }
  friend bool operator==(const IncompleteReason& a, const IncompleteReason& b) { return a.value == b.value; }
};

/// The incompleteness reasons of one diagram query: each reason once, in
/// the reasons' order.
using IncompleteReasonSet = std::set<IncompleteReason>;

}  // namespace velmar::sysml_resolution::model
