#pragma once

// The records of the diagram occurrence query and of its users: where an
// occurrence sits in a view, the view kinds, the view catalogue, the nodes,
// relationships and edges of a projection, its port families and its scene,
// the steps of a sequence-ordering cycle, and the reasons a diagram is
// incomplete with their total order. Every record compares member by member
// in declaration order; lists element by element, then by length (a prefix
// first).

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmar::sysml_resolution::model {

/// Where an occurrence sits in a view: element ordinals from the view root
/// down to the occurrence (never empty), and its key: for each step the
/// decimal byte length of the step's identity text, ":" and the text.
struct DiagramOccurrencePath {
  std::vector<std::uint32_t> steps;
  std::vector<std::uint8_t> key;
  friend auto operator<=>(const DiagramOccurrencePath&, const DiagramOccurrencePath&) = default;
  friend bool operator==(const DiagramOccurrencePath&, const DiagramOccurrencePath&) = default;
};
/// The identity of one occurrence of a projection.
using DiagramOccurrenceIdentity = DiagramOccurrencePath;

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

// ---------------------------------------------------------------------------
// View kinds

/// The eight kinds of diagram view; a view is of a kind when it is typed by
/// the standard library's view definition of that name.
enum class DiagramViewKind : std::uint8_t {
  GeneralView = 0,
  InterconnectionView = 1,
  ActionFlowView = 2,
  StateTransitionView = 3,
  SequenceView = 4,
  BrowserView = 5,
  GridView = 6,
  GeometryView = 7,
};
inline constexpr std::uint8_t kDiagramViewKindCount = 8;
/// A request's kind byte that accepts a view of any kind.
inline constexpr std::uint8_t kAnyDiagramViewKind = 255;

inline constexpr std::array<std::string_view, kDiagramViewKindCount> kDiagramViewKindLabels = {
    "general-view",  "interconnection-view", "action-flow-view", "state-transition-view",
    "sequence-view", "browser-view",         "grid-view",        "geometry-view"};
inline constexpr std::array<std::string_view, kDiagramViewKindCount> kDiagramViewKindNames = {
    "GeneralView",  "InterconnectionView", "ActionFlowView", "StateTransitionView",
    "SequenceView", "BrowserView",         "GridView",       "GeometryView"};

/// "general-view", "interconnection-view", ...
[[nodiscard]] constexpr std::string_view diagram_view_kind_label(DiagramViewKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  return code < kDiagramViewKindCount ? kDiagramViewKindLabels[code] : std::string_view{};
}
/// "GeneralView", ...: the declared name of the kind's view definition.
[[nodiscard]] constexpr std::string_view diagram_view_kind_name(DiagramViewKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  return code < kDiagramViewKindCount ? kDiagramViewKindNames[code] : std::string_view{};
}
/// The kind whose label is exactly `label`.
[[nodiscard]] constexpr std::optional<DiagramViewKind> diagram_view_kind_of_label(std::string_view label) noexcept {
  for (std::uint8_t code = 0; code < kDiagramViewKindCount; ++code) {
    if (kDiagramViewKindLabels[code] == label) return static_cast<DiagramViewKind>(code);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Locations and the catalogue

/// Where an element is declared, as diagrams show it: a 1-based document
/// number and a 0-based range (UTF-16 characters); absent when the element
/// cannot be placed. A named element is placed at its name.
struct DiagramLocation {
  std::uint32_t document = 0;
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  bool present = false;
  friend auto operator<=>(const DiagramLocation&, const DiagramLocation&) = default;
};

/// A view named by its qualified name in its document.
struct ViewQualifiedNameReference {
  std::string document;
  std::string qualified_name;
  friend auto operator<=>(const ViewQualifiedNameReference&, const ViewQualifiedNameReference&) = default;
};
/// An unnamed view, named by where it stands.
struct ViewSourceAnchorReference {
  std::uint8_t metaclass = 255;
  std::optional<std::string> owner_qualified_name;
  DiagramLocation range;
  std::string document;
  friend auto operator<=>(const ViewSourceAnchorReference&, const ViewSourceAnchorReference&) = default;
};
using ViewReference = std::variant<ViewQualifiedNameReference, ViewSourceAnchorReference>;

/// One view of the catalogue: once per view kind the view is typed by.
struct ViewCatalogEntry {
  ViewReference reference;
  DiagramLocation location;
  std::uint32_t view = 0;  ///< the view usage's ordinal
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  friend auto operator<=>(const ViewCatalogEntry&, const ViewCatalogEntry&) = default;
};

/// Why a diagram query has no answer. The kinds 1 to 5 are those of the
/// model queries; `TooLarge` is a projection past one of its bounds
/// (`actual` against `limit`, of the measure `measure`); `Internal` a broken
/// invariant of the query, with its text.
struct DiagramQueryFailure {
  enum class Kind : std::uint8_t {
    Unresolved = 1,
    Ambiguous = 2,
    Unsupported = 3,
    ParserRecovery = 4,
    Incomplete = 5,
    TooLarge = 6,
    Internal = 7,
  };
  enum class Measure : std::uint8_t { Occurrences = 0, PathSteps = 1, KeyBytes = 2 };
  Kind kind = Kind::Unresolved;
  std::vector<std::uint32_t> candidates;  ///< Ambiguous
  std::uint64_t actual = 0;               ///< TooLarge
  std::uint64_t limit = 0;                ///< TooLarge
  Measure measure = Measure::Occurrences;
  std::string message;  ///< Internal
  std::uint8_t completeness_flags = 0;
  friend bool operator==(const DiagramQueryFailure&, const DiagramQueryFailure&) = default;
};

/// The views of a publication that can be drawn, by view ordinal (a view of
/// two kinds twice, the lower kind first), or why there is no catalogue.
struct DiagramViewCatalogue {
  std::vector<ViewCatalogEntry> views;
  std::optional<DiagramQueryFailure> failure;
  std::uint8_t completeness_flags = 0;
  friend bool operator==(const DiagramViewCatalogue&, const DiagramViewCatalogue&) = default;
};

// ---------------------------------------------------------------------------
// Nodes

/// How an element is typed: 0 absent, 1 resolved (types), 2 partial (the
/// types that resolved), 3 ambiguous (candidates), 4 unresolved, 5
/// unsupported, 6 in a recovered region, 7 publication incomplete.
struct NodeTyping {
  std::uint8_t status = 0;
  std::vector<std::uint32_t> types;
  friend auto operator<=>(const NodeTyping&, const NodeTyping&) = default;
};

/// One bound of a multiplicity: 0 unbounded, 1 an integer (`value`), 2
/// another literal, 3 an expression.
struct NodeMultiplicityBound {
  std::uint8_t kind = 3;
  std::int64_t value = 0;
  friend auto operator<=>(const NodeMultiplicityBound&, const NodeMultiplicityBound&) = default;
};
struct NodeMultiplicity {
  NodeMultiplicityBound lower;
  NodeMultiplicityBound upper;
  bool ordered = false;
  bool nonunique = false;
  friend auto operator<=>(const NodeMultiplicity&, const NodeMultiplicity&) = default;
};

/// The compartment kinds of a node, by the member's metaclass.
namespace compartment_kind {
inline constexpr std::uint8_t kAttributes = 0;
inline constexpr std::uint8_t kParts = 1;
inline constexpr std::uint8_t kPorts = 2;
inline constexpr std::uint8_t kItems = 3;
inline constexpr std::uint8_t kConstraints = 4;
inline constexpr std::uint8_t kRequirements = 5;
inline constexpr std::uint8_t kActions = 6;
inline constexpr std::uint8_t kStates = 7;
inline constexpr std::uint8_t kCalculations = 8;
inline constexpr std::uint8_t kConnections = 9;
inline constexpr std::uint8_t kInterfaces = 10;
inline constexpr std::uint8_t kOccurrences = 11;
inline constexpr std::uint8_t kCount = 12;
}  // namespace compartment_kind

/// The member occurrences of a node of one kind and provenance (0 the
/// members the node's element owns, 1 those it inherits), in node order.
struct DiagramCompartment {
  std::uint8_t kind = 0;
  std::uint8_t provenance = 0;
  std::vector<DiagramOccurrenceIdentity> members;
  friend auto operator<=>(const DiagramCompartment&, const DiagramCompartment&) = default;
};

/// The guard of a succession or transition: none, `else`, or its text.
struct SuccessionGuard {
  enum class State : std::uint8_t { None = 0, Else = 1, Text = 2 };
  State state = State::None;
  std::string text;
  friend auto operator<=>(const SuccessionGuard&, const SuccessionGuard&) = default;
};

/// What a browser view knows of a node: whether the feature is inherited
/// (its owner is not the parent occurrence's element), and its disclosure:
/// 0 a leaf, 1 expanded, 2 has children but closed.
struct BrowserNodeState {
  bool inherited = false;
  std::uint8_t disclosure = 0;
  friend auto operator<=>(const BrowserNodeState&, const BrowserNodeState&) = default;
};

/// One node of a projection: one occurrence of an element.
struct DiagramOccurrence {
  DiagramOccurrenceIdentity occurrence;
  /// The occurrence that contains this one; none at a root.
  std::optional<DiagramOccurrenceIdentity> parent;
  std::uint32_t element = 0;
  std::uint8_t metaclass = 255;
  DiagramLocation location;
  /// The declared name.
  std::optional<std::string> name;
  /// The text a diagram shows: the element's name (declared, else the one
  /// the model gives it), else the summary's.
  std::optional<std::string> label;
  NodeTyping typing;
  std::optional<NodeMultiplicity> multiplicity;
  /// Direct compartments first, each kind in ascending order; empty ones
  /// left out.
  std::vector<DiagramCompartment> compartments;
  std::uint8_t direction = 255;          ///< effective: 0 in, 1 out, 2 inout, 255 none
  std::uint8_t feature_direction = 255;  ///< as declared
  bool conjugated = false;               ///< typed by a conjugated port definition
  bool is_end = false;                   ///< an end feature (`end port p;`)
  bool is_reference = false;             ///< drawn as a reference (`ref part d;`)
  std::uint8_t state_subaction = 255;    ///< 0 entry, 1 do, 2 exit, 255 none
  SuccessionGuard guard;
  std::optional<std::string> required_constraint_text;
  std::optional<BrowserNodeState> browser;
  friend auto operator<=>(const DiagramOccurrence&, const DiagramOccurrence&) = default;
};
using ProjectedNode = DiagramOccurrence;
using DiagramQueryNode = DiagramOccurrence;

// ---------------------------------------------------------------------------
// Relationships and edges

/// The forms of a relationship's target.
namespace target_form {
inline constexpr std::uint8_t kOne = 0;        ///< one projected occurrence
inline constexpr std::uint8_t kSeveral = 1;    ///< several, equally good
inline constexpr std::uint8_t kElement = 2;    ///< not projected: the element alone
inline constexpr std::uint8_t kAmbiguous = 3;  ///< each candidate's own target
inline constexpr std::uint8_t kUnresolved = 4;
inline constexpr std::uint8_t kUnsupported = 5;
}  // namespace target_form

/// A target in form 0 (one occurrence), 1 (several) or 2 (the element).
struct OccurrenceTarget {
  std::uint8_t form = target_form::kElement;
  std::vector<DiagramOccurrenceIdentity> occurrences;
  std::uint32_t element = 0;
  friend auto operator<=>(const OccurrenceTarget&, const OccurrenceTarget&) = default;
};
struct RelationshipTarget {
  std::uint8_t form = target_form::kUnresolved;
  std::vector<DiagramOccurrenceIdentity> occurrences;  ///< forms 0 and 1
  std::uint32_t element = 0;                           ///< form 2
  std::vector<OccurrenceTarget> candidates;            ///< form 3
  friend auto operator<=>(const RelationshipTarget&, const RelationshipTarget&) = default;
};

/// One relationship of a projected node's element.
struct ProjectedRelationship {
  RelationshipTarget target;
  DiagramLocation location;
  DiagramOccurrenceIdentity source;
  std::uint32_t source_element = 0;
  /// Its position in the element's relationship list.
  std::uint32_t position = 0;
  /// 0 authored, else implied.
  std::uint8_t provenance = 0;
  /// The model relationship kind (0 to 59).
  std::uint8_t kind = 0;
  friend auto operator<=>(const ProjectedRelationship&, const ProjectedRelationship&) = default;
};

namespace edge_kind {
inline constexpr std::uint8_t kContainment = 0;
inline constexpr std::uint8_t kConnector = 1;
inline constexpr std::uint8_t kFlow = 2;
inline constexpr std::uint8_t kSuccession = 3;
inline constexpr std::uint8_t kTransition = 4;
inline constexpr std::uint8_t kInitial = 5;
inline constexpr std::uint8_t kLabelled = 6;
}  // namespace edge_kind

/// One drawn connection. `label` is set for labelled edges ("allocate",
/// "typing", "noncomposite-membership", ...). `flag`: a membership edge of
/// an inherited member, or an edge drawn from an implied relationship.
struct ProjectedEdge {
  std::uint8_t kind = edge_kind::kContainment;
  std::string label;
  DiagramLocation location;
  DiagramOccurrenceIdentity source;
  DiagramOccurrenceIdentity target;
  std::uint32_t source_element = 0;
  std::uint32_t target_element = 0;
  /// The node it was drawn for.
  std::uint32_t node_position = 0;
  bool flag = false;
  friend auto operator<=>(const ProjectedEdge&, const ProjectedEdge&) = default;
};
using OccurrenceEdge = ProjectedEdge;

/// Ports that the connectors of an interconnection view join, grouped by
/// the types they agree on: its most general types, all its types (by
/// qualified name) and its ports (in occurrence order).
struct PortFamily {
  std::vector<std::uint32_t> general;
  std::vector<std::uint32_t> types;
  std::vector<DiagramOccurrenceIdentity> ports;
  friend auto operator<=>(const PortFamily&, const PortFamily&) = default;
};

// ---------------------------------------------------------------------------
// Scenes

/// A state or pseudo-state of a state-transition view: 0 initial, 1 state,
/// 2 final.
struct StateVertexEntry {
  std::uint32_t element = 0;
  DiagramLocation location;
  std::uint8_t kind = 1;
  friend auto operator<=>(const StateVertexEntry&, const StateVertexEntry&) = default;
};

/// One end of a transition's trigger or effect: kind 0 none, 1 an element
/// (with its name, empty when it has none), 2 unresolved, 3 ambiguous, 4
/// unsupported.
struct TransitionEndpoint {
  std::uint8_t kind = 0;
  std::uint32_t element = 0;
  std::string name;
  DiagramLocation location;
  friend auto operator<=>(const TransitionEndpoint&, const TransitionEndpoint&) = default;
};
struct TransitionGuard {
  std::uint32_t element = 0;
  std::string text;  ///< "else" for an else transition
  DiagramLocation location;
  friend auto operator<=>(const TransitionGuard&, const TransitionGuard&) = default;
};

/// One transition or initial-state link of a state-transition view.
struct StateTransitionEntry {
  TransitionEndpoint trigger;
  std::optional<TransitionGuard> guard;
  TransitionEndpoint effect;
  /// The edge's location, else the transition's.
  DiagramLocation location;
  /// The transition occurrence's element, declared name and label.
  std::uint32_t transition = 0;
  std::optional<std::string> name;
  std::optional<std::string> label;
  std::uint32_t source_element = 0;
  std::uint32_t target_element = 0;
  /// The node the edge was drawn for.
  std::uint32_t origin = 0;
  /// False for an initial-state link.
  bool is_edge = true;
  bool marked = false;
  friend auto operator<=>(const StateTransitionEntry&, const StateTransitionEntry&) = default;
};

/// A message end of a sequence view: 0 on a lifeline (`lifeline`), 1
/// several or ambiguous targets, 2 no end or not settled, 3 unsupported, 4
/// outside every lifeline.
struct SequenceEndpoint {
  std::uint8_t tag = 2;
  DiagramOccurrenceIdentity lifeline;
  friend auto operator<=>(const SequenceEndpoint&, const SequenceEndpoint&) = default;
};
/// A message: its ends, its order (0 ranked, with `rank` from 1; 1 on a
/// cycle; 2 blocked by a cycle), location, label, node position and whether
/// an end was drawn from an implied relationship.
struct SequenceMessageEntry {
  SequenceEndpoint source;
  SequenceEndpoint target;
  std::uint32_t order = 0;
  std::uint32_t rank = 0;
  DiagramLocation location;
  std::optional<std::string> label;
  std::uint32_t position = 0;
  bool end_flag = false;
  friend auto operator<=>(const SequenceMessageEntry&, const SequenceMessageEntry&) = default;
};

/// The view-specific part of a projection, tagged by the view kind: a
/// state-transition view has its frame, vertices and transitions, a
/// sequence view its lifelines and messages; the others nothing more.
struct ProjectionScene {
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::uint32_t frame = 0;
  std::vector<StateVertexEntry> vertices;
  std::vector<StateTransitionEntry> transitions;
  std::vector<DiagramOccurrenceIdentity> lifelines;
  std::vector<SequenceMessageEntry> messages;
  friend auto operator<=>(const ProjectionScene&, const ProjectionScene&) = default;
};

// ---------------------------------------------------------------------------
// The projection

/// One view of a publication as a diagram shows it.
struct ViewProjection {
  ProjectionScene scene;
  ViewCatalogEntry view;
  /// The root occurrences' elements, ascending.
  std::vector<std::uint32_t> roots;
  /// In occurrence order (a browser view: by source location).
  std::vector<DiagramOccurrence> nodes;
  std::vector<ProjectedRelationship> relationships;
  std::vector<ProjectedEdge> edges;
  std::vector<IncompleteReason> incomplete_reasons;
  /// Interconnection views only.
  std::vector<PortFamily> port_families;
  std::uint8_t completeness_flags = 0;
};
using DiagramOccurrenceQueryResult = ViewProjection;

}  // namespace velmar::sysml_resolution::model
