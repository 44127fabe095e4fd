#pragma once

// The records of a diagram product (schema version 13) as a reader holds
// them: every field typed, every list owned, indexes as read. Nothing here
// checks an index against the list it counts into, nor a metaclass or
// relationship-kind text against its vocabulary: that is the builder's
// business. Fields stand in declaration order, the order of each record's
// array form; the writer has orders of its own (write.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/generator_api/vocabulary.hpp"

namespace velmar::diagram {

inline constexpr std::uint32_t kDiagramProductSchemaVersion = 13;

using generator_api::DiagramViewKind;
using generator_api::SourceDomain;

enum class CompletenessStatus : std::uint8_t { Complete, Incomplete };
enum class Provenance : std::uint8_t { Authored, Implied };
enum class CompartmentKind : std::uint8_t {
  Attributes, Parts, Ports, Items, Constraints, Requirements, Actions, States, Calculations, Connections, Interfaces,
  Occurrences,
};
// How a compartment came about: "direct" or "inherited".
enum class MembershipOrigin : std::uint8_t { Direct, Inherited };
// A browser row's membership and the state of its members.
enum class MembershipKind : std::uint8_t { Owned, Inherited };
enum class LoadStatus : std::uint8_t { None, Loaded, Unloaded };
enum class GridLayoutKind : std::uint8_t { RelationshipMatrix, ElementTable };
enum class StateVertexKind : std::uint8_t { Initial, State, Final };

// The names each enumeration is written with, in declaration order (the
// order error messages list them in).
std::span<const std::string_view> source_domain_names();
std::span<const std::string_view> view_kind_names();
std::span<const std::string_view> completeness_status_names();
std::span<const std::string_view> provenance_names();
std::span<const std::string_view> notation_role_names();
std::span<const std::string_view> compartment_kind_names();
std::span<const std::string_view> membership_origin_names();
std::span<const std::string_view> membership_kind_names();
std::span<const std::string_view> load_status_names();
std::span<const std::string_view> grid_layout_kind_names();
std::span<const std::string_view> state_vertex_kind_names();
// The scene's own kind ("general", "state-transition", ...) of a view kind.
std::string_view scene_kind_name(DiagramViewKind kind);

// ---- the envelope's records ---------------------------------------------

struct DiagramDocument {
  std::string uri;
  SourceDomain source_domain = SourceDomain::Workspace;

  friend bool operator==(const DiagramDocument&, const DiagramDocument&) = default;
};

struct DiagramSource {
  std::uint64_t document = 0;
  // Start line, start character, end line, end character.
  std::array<std::uint32_t, 4> range{};

  friend bool operator==(const DiagramSource&, const DiagramSource&) = default;
};

struct SemanticReference {
  enum class Kind : std::uint8_t { QualifiedName, ToolingElementId, SourceAnchor, Relationship };
  Kind kind = Kind::QualifiedName;
  // QualifiedName: document, qualified_name. ToolingElementId: element_id,
  // source_domain. SourceAnchor: source, owner_qualified_name, metaclass,
  // source_domain. Relationship: source (a reference index),
  // relationship_kind, ordinal.
  std::uint64_t document = 0;
  std::string qualified_name;
  std::string element_id;
  SourceDomain source_domain = SourceDomain::Workspace;
  std::uint64_t source = 0;
  std::optional<std::string> owner_qualified_name;
  std::string metaclass;
  std::string relationship_kind;
  std::uint32_t ordinal = 0;

  friend bool operator==(const SemanticReference&, const SemanticReference&) = default;
};

struct SelectedView {
  std::uint64_t reference = 0;
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::string name;
  std::uint64_t source = 0;

  friend bool operator==(const SelectedView&, const SelectedView&) = default;
};

struct SyntaxDiagnostic {
  std::string code;
  std::string message;
  std::uint64_t source = 0;

  friend bool operator==(const SyntaxDiagnostic&, const SyntaxDiagnostic&) = default;
};

struct SequenceCycleStep {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::vector<std::uint64_t> events;
  Provenance provenance = Provenance::Authored;

  friend bool operator==(const SequenceCycleStep&, const SequenceCycleStep&) = default;
};

struct IncompleteReason {
  enum class Code : std::uint8_t {
    ParseRecovery, UnsupportedSyntax, NonConverged, ExposureUnresolved, ExposureAmbiguous, ExposureUnsupported,
    RelationshipUnresolved, RelationshipAmbiguous, RelationshipUnsupported, ViewFilterUnresolved, ViewFilterAmbiguous,
    ViewFilterUnsupported, GeometryFactsUnavailable, SequenceMessageEndpointOutsideLifeline, SequenceOrderingCycle,
    SequenceContentOmitted,
  };
  Code code = Code::ParseRecovery;
  // The one body member of the codes that carry one.
  std::vector<SyntaxDiagnostic> diagnostics;
  std::uint64_t exposure = 0;
  std::string relationship_kind;
  std::vector<SequenceCycleStep> witness;
  std::vector<std::uint64_t> elements;

  friend bool operator==(const IncompleteReason&, const IncompleteReason&) = default;
};
std::span<const std::string_view> incomplete_reason_code_names();

struct Completeness {
  CompletenessStatus status = CompletenessStatus::Complete;
  std::vector<IncompleteReason> reasons;

  friend bool operator==(const Completeness&, const Completeness&) = default;
};

// ---- the projection's records --------------------------------------------

struct TypeReference {
  std::uint64_t reference = 0;
  std::string label;

  friend bool operator==(const TypeReference&, const TypeReference&) = default;
};

struct NodeTyping {
  enum class Status : std::uint8_t { Absent, Resolved, Partial, Ambiguous, Unresolved, Unsupported, Recovery, Incomplete };
  Status status = Status::Absent;
  // Resolved and Partial.
  std::vector<TypeReference> types;
  // Ambiguous: reference indexes.
  std::vector<std::uint64_t> candidates;

  friend bool operator==(const NodeTyping&, const NodeTyping&) = default;
};
std::span<const std::string_view> node_typing_status_names();

struct Compartment {
  CompartmentKind kind = CompartmentKind::Attributes;
  MembershipOrigin provenance = MembershipOrigin::Direct;
  std::vector<std::uint64_t> members;

  friend bool operator==(const Compartment&, const Compartment&) = default;
};

struct DiagramNode {
  std::string presentation_key;
  std::uint64_t reference = 0;
  std::string metaclass;
  NotationRole notation_role = NotationRole::Usage;
  std::optional<std::string> name;
  std::optional<std::string> required_constraint_text;
  NodeTyping typing;
  std::optional<std::uint64_t> owner;
  std::uint64_t source = 0;
  std::vector<Compartment> compartments;
  std::optional<std::string> multiplicity;
  std::optional<std::string> direction;
  bool conjugated = false;
  std::optional<std::string> state_subaction;
  std::optional<std::string> succession_guard;
  std::optional<std::string> feature_direction;
  /// An end feature; written only when set.
  bool is_end = false;
  /// A usage the notation writes as a reference (`ref part d;`), also
  /// where no membership edge says so (its owner not drawn); written only
  /// when set.
  bool is_reference = false;

  friend bool operator==(const DiagramNode&, const DiagramNode&) = default;
};

// What a relationship points at; told apart by shape, not by a tag.
struct RelationshipTarget {
  enum class Form : std::uint8_t { ResolvedNode, ResolvedReference, Ambiguous, Unresolved, Unsupported };
  Form form = Form::Unresolved;
  // ResolvedNode: a node index; ResolvedReference: a reference index.
  std::uint64_t index = 0;
  // Ambiguous: node or reference indexes, as written.
  std::vector<std::uint64_t> candidates;

  friend bool operator==(const RelationshipTarget&, const RelationshipTarget&) = default;
};

struct DiagramRelationship {
  std::uint64_t reference = 0;
  std::uint64_t source = 0;
  std::string kind;
  RelationshipTarget target;
  Provenance provenance = Provenance::Authored;
  std::optional<std::uint64_t> navigation;

  friend bool operator==(const DiagramRelationship&, const DiagramRelationship&) = default;
};

struct DiagramEdge {
  std::uint64_t reference = 0;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t origin = 0;
  std::string kind;
  Provenance provenance = Provenance::Authored;
  std::optional<std::uint64_t> navigation;

  friend bool operator==(const DiagramEdge&, const DiagramEdge&) = default;
};

// ---- metadata -------------------------------------------------------------

struct PortFamily {
  std::vector<TypeReference> general;
  std::vector<TypeReference> types;
  std::vector<std::uint64_t> connectors;

  friend bool operator==(const PortFamily&, const PortFamily&) = default;
};

struct BrowserRow {
  std::uint64_t node = 0;
  std::string key;
  MembershipKind membership = MembershipKind::Owned;
  LoadStatus members = LoadStatus::None;

  friend bool operator==(const BrowserRow&, const BrowserRow&) = default;
};

struct GridCell {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::uint64_t edge = 0;

  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The metadata of every view kind in one record: the projection's kind
// says which lists it holds (general: roots; interconnection: parts,
// ports, connectors, port_families; action flow: actions, control_nodes;
// state transition: states, initial_nodes, final_nodes; sequence:
// participants, messages; browser: roots, rows; grid: layout, rows
// (grid_rows), columns, cells; geometry: elements, primitives).
struct ProjectionMetadata {
  std::vector<std::uint64_t> roots;
  std::vector<std::uint64_t> parts;
  std::vector<std::uint64_t> ports;
  std::vector<std::uint64_t> connectors;
  std::vector<PortFamily> port_families;
  std::vector<std::uint64_t> actions;
  std::vector<std::uint64_t> control_nodes;
  std::vector<std::uint64_t> states;
  std::vector<std::uint64_t> initial_nodes;
  std::vector<std::uint64_t> final_nodes;
  std::vector<std::uint64_t> participants;
  std::vector<std::uint64_t> messages;
  std::vector<BrowserRow> rows;
  GridLayoutKind layout = GridLayoutKind::RelationshipMatrix;
  std::vector<std::uint64_t> grid_rows;
  std::vector<std::uint64_t> columns;
  std::vector<GridCell> cells;
  std::vector<std::uint64_t> elements;
  std::vector<std::uint64_t> primitives;

  friend bool operator==(const ProjectionMetadata&, const ProjectionMetadata&) = default;
};

// ---- scenes ---------------------------------------------------------------

struct StateFrame {
  std::string id;
  std::string label;
  std::uint64_t navigation = 0;

  friend bool operator==(const StateFrame&, const StateFrame&) = default;
};

struct StateVertex {
  std::string id;
  std::string label;
  StateVertexKind kind = StateVertexKind::State;
  std::uint64_t navigation = 0;

  friend bool operator==(const StateVertex&, const StateVertex&) = default;
};

struct TransitionTarget {
  std::string id;
  std::string label;

  friend bool operator==(const TransitionTarget&, const TransitionTarget&) = default;
};

struct TransitionTrigger {
  enum class Status : std::uint8_t { Absent, Accept, Unsupported, Unresolved, Ambiguous };
  Status status = Status::Absent;
  // Accept: label, target, navigation. Unsupported: code, message.
  std::string label;
  std::optional<TransitionTarget> target;
  std::uint64_t navigation = 0;
  std::string code;
  std::string message;

  friend bool operator==(const TransitionTrigger&, const TransitionTrigger&) = default;
};
std::span<const std::string_view> transition_trigger_status_names();

// A transition's guard or effect.
struct ProjectionFeature {
  enum class Status : std::uint8_t { Absent, Supported, Unsupported, Unresolved, Ambiguous, Recovery };
  Status status = Status::Absent;
  // Supported: label, navigation. Unsupported: code, message.
  std::string label;
  std::uint64_t navigation = 0;
  std::string code;
  std::string message;

  friend bool operator==(const ProjectionFeature&, const ProjectionFeature&) = default;
};
std::span<const std::string_view> projection_feature_status_names();

struct StateTransition {
  std::string id;
  std::optional<std::string> label;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  TransitionTrigger trigger;
  ProjectionFeature guard;
  ProjectionFeature effect;
  Provenance provenance = Provenance::Authored;
  std::uint64_t navigation = 0;

  friend bool operator==(const StateTransition&, const StateTransition&) = default;
};

struct SequenceEndpoint {
  enum class Status : std::uint8_t { Resolved, Ambiguous, Unresolved, Unsupported, OutsideLifeline };
  Status status = Status::Unresolved;
  std::uint64_t lifeline = 0;

  friend bool operator==(const SequenceEndpoint&, const SequenceEndpoint&) = default;
};
std::span<const std::string_view> sequence_endpoint_status_names();

struct SequenceOrder {
  enum class Status : std::uint8_t { Resolved, Cyclic, BlockedByCycle };
  Status status = Status::Cyclic;
  std::uint32_t value = 0;

  friend bool operator==(const SequenceOrder&, const SequenceOrder&) = default;
};
std::span<const std::string_view> sequence_order_status_names();

struct SequenceMessage {
  std::uint64_t node = 0;
  std::optional<std::string> label;
  SequenceEndpoint source;
  SequenceEndpoint target;
  SequenceOrder order;
  Provenance provenance = Provenance::Authored;
  std::uint64_t navigation = 0;

  friend bool operator==(const SequenceMessage&, const SequenceMessage&) = default;
};

// The scene of every view kind in one record: state transition holds
// frame, vertices and transitions; sequence lifelines and messages; the
// other six nothing but their kind.
struct ProjectionScene {
  std::optional<StateFrame> frame;
  std::vector<StateVertex> vertices;
  std::vector<StateTransition> transitions;
  std::vector<std::uint64_t> lifelines;
  std::vector<SequenceMessage> messages;

  friend bool operator==(const ProjectionScene&, const ProjectionScene&) = default;
};

// One of the eight projections, by `kind`.
struct Projection {
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  std::vector<std::uint64_t> exposed_roots;
  std::vector<DiagramNode> nodes;
  std::vector<DiagramRelationship> relationships;
  std::vector<DiagramEdge> edges;
  ProjectionMetadata metadata;
  ProjectionScene scene;

  friend bool operator==(const Projection&, const Projection&) = default;
};

// The product as read back (parse_diagram_product, read.hpp).
struct DiagramProduct {
  std::uint32_t schema_version = kDiagramProductSchemaVersion;
  std::string model_digest;
  std::vector<DiagramDocument> documents;
  std::vector<DiagramSource> sources;
  std::vector<SemanticReference> references;
  SelectedView selected_view;
  Completeness completeness;
  Projection projection;

  friend bool operator==(const DiagramProduct&, const DiagramProduct&) = default;
};

}  // namespace velmar::diagram
