#pragma once

// The diagram publication of one view: which view was asked for, the
// occurrences it shows (exposed roots, nodes, relationships, edges), its
// per-kind metadata and scene, and why it may be incomplete. Elements are
// named by `DiagramReference` values, never by handles, so a publication
// stays valid after its context is gone. Records keep their fields in
// transfer order; a variant's alternative position is its number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/common/shared_text.hpp"
#include "velmar/generator_api/context.hpp"
#include "velmar/generator_api/operations.hpp"

namespace velmar::generator_api {

// The texts of references are shared: a publication names one document and
// one element on many paths, and copies each reference's texts per path.
struct QualifiedReference {
  common::SharedText document;
  common::SharedText qualified_name;
  SourceDomain source_domain = SourceDomain::Workspace;
  friend bool operator==(const QualifiedReference&, const QualifiedReference&) = default;
};
struct ToolingElementIdReference {
  std::string element_id;
  SourceDomain source_domain = SourceDomain::Workspace;
  friend bool operator==(const ToolingElementIdReference&, const ToolingElementIdReference&) = default;
};
struct SourceAnchorReference {
  common::SharedText document;
  std::optional<common::SharedText> owner_qualified_name;
  Metaclass metaclass;
  SourceDomain source_domain = SourceDomain::Workspace;
  SourceRange range;
  friend bool operator==(const SourceAnchorReference&, const SourceAnchorReference&) = default;
};
struct RelationshipReference {
  common::SharedText document;
  common::SharedText source_qualified_name;
  RelationshipKind relationship_kind;
  std::uint32_t ordinal = 0;
  SourceDomain source_domain = SourceDomain::Workspace;
  friend bool operator==(const RelationshipReference&, const RelationshipReference&) = default;
};
/// 0 Qualified, 1 ToolingElementId, 2 SourceAnchor, 3 Relationship.
using DiagramReference =
    std::variant<QualifiedReference, ToolingElementIdReference, SourceAnchorReference, RelationshipReference>;
static_assert(std::is_same_v<std::variant_alternative_t<3, DiagramReference>, RelationshipReference>);

struct DiagramOccurrenceIdentity {
  std::vector<DiagramReference> semantic_path;
  friend bool operator==(const DiagramOccurrenceIdentity&, const DiagramOccurrenceIdentity&) = default;
};

enum class DiagramProvenance : std::uint8_t { Authored = 0, Implied = 1 };

struct SequenceCycleStep {
  DiagramOccurrenceIdentity source;
  DiagramOccurrenceIdentity target;
  std::vector<DiagramOccurrenceIdentity> events;
  DiagramProvenance provenance = DiagramProvenance::Authored;
  friend bool operator==(const SequenceCycleStep&, const SequenceCycleStep&) = default;
};

struct DiagramSyntaxDiagnostic {
  std::string code;
  std::string message;
  SourceReference source;
  friend bool operator==(const DiagramSyntaxDiagnostic&, const DiagramSyntaxDiagnostic&) = default;
};

struct UnsupportedFeature {
  std::string feature;
  std::string message;
  friend bool operator==(const UnsupportedFeature&, const UnsupportedFeature&) = default;
};
[[nodiscard]] UnsupportedFeature new_unsupported_feature(std::string_view feature, std::string_view message);

/// Why a publication is incomplete: the alternative's position is the
/// reason number (0 to 15).
struct DiagramIncompleteReason {
  template <int N>
  struct Marker {
    friend bool operator==(const Marker&, const Marker&) = default;
  };
  template <int N>
  struct Exposure {
    DiagramReference exposure;
    friend bool operator==(const Exposure&, const Exposure&) = default;
  };
  template <int N>
  struct Relationship {
    std::string relationship_kind;  ///< the model's kind name ("featureTyping")
    friend bool operator==(const Relationship&, const Relationship&) = default;
  };
  struct UnsupportedSyntax {
    std::vector<DiagramSyntaxDiagnostic> diagnostics;
    friend bool operator==(const UnsupportedSyntax&, const UnsupportedSyntax&) = default;
  };
  struct SequenceOrderingCycle {
    std::vector<SequenceCycleStep> witness;
    friend bool operator==(const SequenceOrderingCycle&, const SequenceOrderingCycle&) = default;
  };
  struct SequenceContentOmitted {
    std::vector<DiagramOccurrenceIdentity> elements;
    friend bool operator==(const SequenceContentOmitted&, const SequenceContentOmitted&) = default;
  };
  using Value = std::variant<Marker<0>, UnsupportedSyntax, Marker<2>, Exposure<3>, Exposure<4>, Exposure<5>,
                             Relationship<6>, Relationship<7>, Relationship<8>, Marker<9>, Marker<10>, Marker<11>,
                             Marker<12>, Marker<13>, SequenceOrderingCycle, SequenceContentOmitted>;
  Value value;
  friend bool operator==(const DiagramIncompleteReason&, const DiagramIncompleteReason&) = default;
};
static_assert(std::variant_size_v<DiagramIncompleteReason::Value> == 16);

/// The reason's text form: its variant name, a record with named fields as
/// `Name { field: value, ... }`, texts quoted and escaped, lists in
/// brackets, options as None or Some(...). One line, no indentation.
[[nodiscard]] std::string render_incomplete_reason(const DiagramIncompleteReason& reason);
/// The same form of one reference (used inside reason texts).
[[nodiscard]] std::string render_diagram_reference(const DiagramReference& reference);
/// A text in the rendering's quotes: `"`, `\`, tab, CR, LF and NUL escaped
/// by a backslash, every other control, format, unassigned or combining
/// character as `\u{hex}`.
[[nodiscard]] std::string render_quoted_text(std::string_view text);

struct ViewCatalogEntry {
  std::string handle;
  DiagramReference reference;
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::string name;
  SourceReference source;
  friend bool operator==(const ViewCatalogEntry&, const ViewCatalogEntry&) = default;
};

struct DiagramTypeTarget {
  DiagramReference reference;
  std::string label;
  friend bool operator==(const DiagramTypeTarget&, const DiagramTypeTarget&) = default;
};

/// The typing of a node: `variant` 0 Absent, 1 Resolved and 2 Partial
/// (`types`), 3 Ambiguous (`candidates`), 4 Unresolved, 5 Unsupported, 6
/// Recovery, 7 Incomplete.
struct DiagramNodeTyping {
  std::uint8_t variant = 0;
  std::vector<DiagramTypeTarget> types;
  std::vector<DiagramReference> candidates;
  friend bool operator==(const DiagramNodeTyping&, const DiagramNodeTyping&) = default;
};

struct DiagramCompartment {
  std::uint8_t kind = 0;  ///< 0 Attributes ... 11 Occurrences
  std::uint8_t provenance = 0;
  std::vector<DiagramOccurrenceIdentity> members;
  friend bool operator==(const DiagramCompartment&, const DiagramCompartment&) = default;
};

enum class NotationRole : std::uint8_t { Definition, Usage, ReferenceUsage, Namespace, Annotation, Unsupported };
static_assert(static_cast<std::uint8_t>(NotationRole::Unsupported) == 5);
[[nodiscard]] NotationRole notation_role(std::uint8_t metaclass_kind);

struct PublishedDiagramNode {
  std::string presentation_key;
  DiagramOccurrenceIdentity occurrence;
  DiagramReference reference;
  Metaclass metaclass;
  NotationRole notation_role = NotationRole::Unsupported;
  std::optional<std::string> name;
  std::optional<std::string> required_constraint_text;
  DiagramNodeTyping typing;
  std::optional<DiagramOccurrenceIdentity> owner;
  SourceReference source;
  std::vector<DiagramCompartment> compartments;
  std::optional<GeneratorMultiplicity> multiplicity;
  std::optional<std::string> direction;
  bool conjugated = false;
  std::optional<std::string> state_subaction;
  std::optional<std::string> succession_guard;
  std::optional<std::string> feature_direction;
  bool is_end = false;
  bool is_reference = false;
  friend bool operator==(const PublishedDiagramNode&, const PublishedDiagramNode&) = default;
};

struct NoOccurrence {
  friend bool operator==(const NoOccurrence&, const NoOccurrence&) = default;
};
/// 0 Occurrence, 1 Occurrences, 2 NoOccurrence.
using DiagramTargetOccurrence =
    std::variant<DiagramOccurrenceIdentity, std::vector<DiagramOccurrenceIdentity>, NoOccurrence>;
struct DiagramResolvedTarget {
  DiagramReference reference;
  DiagramTargetOccurrence occurrence;
  friend bool operator==(const DiagramResolvedTarget&, const DiagramResolvedTarget&) = default;
};
/// 0 Resolved, 1 Ambiguous (candidates), 2 Unresolved, 3 Unsupported.
using DiagramRelationshipTarget =
    std::variant<DiagramResolvedTarget, std::vector<DiagramResolvedTarget>, UnresolvedEnd, UnsupportedEnd>;

static_assert(std::is_same_v<std::variant_alternative_t<2, DiagramTargetOccurrence>, NoOccurrence>);
static_assert(std::is_same_v<std::variant_alternative_t<3, DiagramRelationshipTarget>, UnsupportedEnd>);

struct PublishedDiagramRelationship {
  DiagramReference reference;
  DiagramReference source;
  DiagramOccurrenceIdentity source_occurrence;
  RelationshipKind kind;
  DiagramRelationshipTarget target;
  DiagramProvenance provenance = DiagramProvenance::Authored;
  std::optional<SourceReference> location;
  friend bool operator==(const PublishedDiagramRelationship&, const PublishedDiagramRelationship&) = default;
};

/// 0 Containment ... 5 InitialState, 6 Relationship with its kind.
struct DiagramEdgeKind {
  std::uint8_t code = 0;
  RelationshipKind relationship;  ///< code 6
  friend bool operator==(const DiagramEdgeKind&, const DiagramEdgeKind&) = default;
};

struct PublishedDiagramEdge {
  DiagramReference reference;
  DiagramReference source;
  DiagramReference target;
  DiagramOccurrenceIdentity source_occurrence;
  DiagramOccurrenceIdentity target_occurrence;
  DiagramOccurrenceIdentity origin;
  DiagramEdgeKind kind;
  DiagramProvenance provenance = DiagramProvenance::Authored;
  std::optional<SourceReference> navigation;
  friend bool operator==(const PublishedDiagramEdge&, const PublishedDiagramEdge&) = default;
};

struct DiagramStateVertex {
  std::string id;
  std::string label;
  std::uint8_t kind = 1;
  SourceReference navigation;
  friend bool operator==(const DiagramStateVertex&, const DiagramStateVertex&) = default;
};

struct DiagramTriggerElement {
  std::string semantic_id;
  std::string label;
  friend bool operator==(const DiagramTriggerElement&, const DiagramTriggerElement&) = default;
};
/// Triggers: `variant` 0 Absent, 1 Accept (label, element, source), 2
/// Unsupported (feature), 3 Unresolved, 4 Ambiguous. Guards and effects:
/// 0 Absent, 1 Supported (label, source), 2 Unsupported (feature), 3
/// Unresolved, 4 Ambiguous, 5 Recovery.
struct DiagramTransitionTrigger {
  std::uint8_t variant = 0;
  std::string label;
  std::optional<DiagramTriggerElement> element;
  SourceReference source;
  UnsupportedFeature unsupported;
  friend bool operator==(const DiagramTransitionTrigger&, const DiagramTransitionTrigger&) = default;
};
struct DiagramSceneFeature {
  std::uint8_t variant = 0;
  std::string label;
  SourceReference source;
  UnsupportedFeature unsupported;
  friend bool operator==(const DiagramSceneFeature&, const DiagramSceneFeature&) = default;
};

struct DiagramStateTransition {
  std::string id;
  std::optional<std::string> label;
  std::string source;
  std::string target;
  DiagramTransitionTrigger trigger;
  DiagramSceneFeature guard;
  DiagramSceneFeature effect;
  DiagramProvenance provenance = DiagramProvenance::Authored;
  SourceReference navigation;
  friend bool operator==(const DiagramStateTransition&, const DiagramStateTransition&) = default;
};

/// 0 Resolved (occurrence), 1 Ambiguous, 2 Unresolved, 3 Unsupported, 4
/// OutsideLifeline.
struct DiagramSequenceEndpoint {
  std::uint8_t variant = 2;
  DiagramOccurrenceIdentity occurrence;
  friend bool operator==(const DiagramSequenceEndpoint&, const DiagramSequenceEndpoint&) = default;
};
/// 0 Resolved (index), 1 Cyclic, 2 BlockedByCycle.
struct DiagramSequenceOrder {
  std::uint8_t variant = 0;
  std::uint32_t index = 0;
  friend bool operator==(const DiagramSequenceOrder&, const DiagramSequenceOrder&) = default;
};
struct DiagramSequenceMessage {
  DiagramOccurrenceIdentity node;
  std::optional<std::string> label;
  DiagramSequenceEndpoint source;
  DiagramSequenceEndpoint target;
  DiagramSequenceOrder order;
  DiagramProvenance provenance = DiagramProvenance::Authored;
  SourceReference navigation;
  friend bool operator==(const DiagramSequenceMessage&, const DiagramSequenceMessage&) = default;
};

struct DiagramStateFrame {
  std::string identity;
  std::string name;
  SourceReference source;
  friend bool operator==(const DiagramStateFrame&, const DiagramStateFrame&) = default;
};

/// The scene of the view's kind; only state-transition and sequence
/// scenes carry fields.
struct DiagramScene {
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::optional<DiagramStateFrame> frame;
  std::vector<DiagramStateVertex> vertices;
  std::vector<DiagramStateTransition> transitions;
  std::vector<DiagramOccurrenceIdentity> lifelines;
  std::vector<DiagramSequenceMessage> messages;
  friend bool operator==(const DiagramScene&, const DiagramScene&) = default;
};

struct DiagramBrowserRow {
  DiagramOccurrenceIdentity node;
  std::string key;
  std::uint8_t membership = 0;
  std::uint8_t members = 0;
  friend bool operator==(const DiagramBrowserRow&, const DiagramBrowserRow&) = default;
};

struct DiagramPortFamily {
  std::vector<DiagramTypeTarget> general;
  std::vector<DiagramTypeTarget> types;
  std::vector<DiagramOccurrenceIdentity> connectors;
  friend bool operator==(const DiagramPortFamily&, const DiagramPortFamily&) = default;
};

enum class DiagramGridLayout : std::uint8_t { RelationshipMatrix = 0, ElementTable = 1 };

struct DiagramGridCell {
  DiagramOccurrenceIdentity row;
  DiagramOccurrenceIdentity column;
  DiagramOccurrenceIdentity origin;
  DiagramEdgeKind kind;
  friend bool operator==(const DiagramGridCell&, const DiagramGridCell&) = default;
};

/// The metadata of the view's kind. Which lists a kind fills: General
/// `roots`; Interconnection `parts`, `ports`, `connectors`,
/// `port_families`; ActionFlow `actions`, `control_nodes`; StateTransition
/// `states`, `initial_nodes`, `final_nodes`; Sequence `participants`,
/// `messages`; Browser `roots`, `rows`; Grid `layout`, `rows` (as
/// `grid_rows`), `columns`, `cells`; Geometry `elements`, `primitives`.
struct DiagramViewMetadata {
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::vector<DiagramOccurrenceIdentity> roots;
  std::vector<DiagramOccurrenceIdentity> parts;
  std::vector<DiagramOccurrenceIdentity> ports;
  std::vector<DiagramOccurrenceIdentity> connectors;
  std::vector<DiagramPortFamily> port_families;
  std::vector<DiagramOccurrenceIdentity> actions;
  std::vector<DiagramOccurrenceIdentity> control_nodes;
  std::vector<DiagramOccurrenceIdentity> states;
  std::vector<DiagramOccurrenceIdentity> initial_nodes;
  std::vector<DiagramOccurrenceIdentity> final_nodes;
  std::vector<DiagramOccurrenceIdentity> participants;
  std::vector<DiagramOccurrenceIdentity> messages;
  std::vector<DiagramBrowserRow> rows;
  DiagramGridLayout layout = DiagramGridLayout::ElementTable;
  std::vector<DiagramOccurrenceIdentity> grid_rows;
  std::vector<DiagramOccurrenceIdentity> columns;
  std::vector<DiagramGridCell> cells;
  std::vector<DiagramOccurrenceIdentity> elements;
  std::vector<DiagramOccurrenceIdentity> primitives;
  friend bool operator==(const DiagramViewMetadata&, const DiagramViewMetadata&) = default;
};

struct DiagramPublication {
  std::uint32_t schema_version = 1;
  std::string model_digest;
  ViewCatalogEntry selected_view;
  std::optional<std::vector<UnsupportedFeature>> unsupported_features;
  std::vector<DiagramIncompleteReason> incomplete_reasons;
  std::vector<DiagramOccurrenceIdentity> exposed_roots;
  std::vector<PublishedDiagramNode> nodes;
  std::vector<PublishedDiagramRelationship> relationships;
  std::vector<PublishedDiagramEdge> edges;
  DiagramViewMetadata metadata;
  DiagramScene scene;
  friend bool operator==(const DiagramPublication&, const DiagramPublication&) = default;
};

struct ExposedMachine {
  std::string semantic_id;
  std::string label;
  friend bool operator==(const ExposedMachine&, const ExposedMachine&) = default;
};
struct StateTransitionViewEntry {
  std::string handle;
  std::string semantic_id;
  std::string name;
  ExposedMachine exposed_machine;
  SourceReference source;
  friend bool operator==(const StateTransitionViewEntry&, const StateTransitionViewEntry&) = default;
};

/// The reference of an element: Qualified for a named one, SourceAnchor
/// otherwise; Unresolved "diagram reference target `…` is absent from the
/// publication" without an entry.
[[nodiscard]] QueryResult<DiagramReference> diagram_reference_for_element(const GeneratorQueryContext& context,
                                                                          ElementOrdinal ordinal);
[[nodiscard]] QueryResult<DiagramOccurrenceIdentity> collect_semantic_path(const GeneratorQueryContext& context,
                                                                           std::span<const ElementOrdinal> steps);

/// Every view of the publication with its diagram handle, by name then
/// document URI (stable); registers each handle with its kind.
[[nodiscard]] QueryResult<std::vector<ViewCatalogEntry>> query_diagram_view_catalog(
    const GeneratorQueryContext& context);
/// Every workspace view typed directly by the standard library's
/// StateTransitionView, with the one element it exposes, by identity.
[[nodiscard]] QueryResult<std::vector<StateTransitionViewEntry>> query_state_transition_view(
    const GeneratorQueryContext& context);
/// The publication of the view a handle names (a diagram handle from the
/// catalogue, or a view element's handle, which takes its first kind).
/// Browser occurrences whose key is among `expanded` are open.
[[nodiscard]] QueryResult<DiagramPublication> query_diagram_view(const GeneratorQueryContext& context,
                                                                 std::string_view handle,
                                                                 const std::vector<std::string>& expanded);
[[nodiscard]] QueryResult<DiagramPublication> query_diagram_view_unexpanded(const GeneratorQueryContext& context,
                                                                            std::string_view handle);

}  // namespace velmar::generator_api
