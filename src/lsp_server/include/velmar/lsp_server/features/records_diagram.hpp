#pragma once

// The parameter and result records of the diagram, generator and search
// requests (`velmar/...`, `sysml/librarySearch`): the readers of the
// parameters on the one reading procedure of records.hpp, and the writers
// of the results.
//
// Reading: as records.hpp says, with each record's own rule for keys it
// does not know: refused ("unknown field `k`, expected one of ...") but in
// `DisclosureState` and `SectionState` (and `SysmlLibrarySearchParamsDto`,
// in records.hpp), which skip them. A list of texts may be missing from an
// object (empty), never null. The readers take the tree that keeps member
// order, so a held JSON value (`product`, `graph`) is handed on as written.
//
// Writing: keys in table order in an insertion-ordered object; 64-bit
// numbers written exactly; an absent optional text written as null. The
// three wire types of both directions (`DiagramViewKind`,
// `DiagramRangeChoice`, `DiagramReferenceChoice`) read back equal to what
// they write.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/sysml_query/diagram_query.hpp"

namespace velmar::lsp_server::features {

// ---- the wire types of both directions ----

/// The semantic model's view kinds (codes 0 to 7).
using DiagramViewKind = sysml_query::DiagramViewKind;
/// "general-view", "interconnection-view", ...
[[nodiscard]] std::string_view diagram_view_kind_text(DiagramViewKind kind) noexcept;

struct DiagramRangeChoice {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  friend bool operator==(const DiagramRangeChoice&, const DiagramRangeChoice&) = default;
};

struct QualifiedNameReference {
  std::string document;
  std::string qualified_name;
  std::string source_domain;
  friend bool operator==(const QualifiedNameReference&, const QualifiedNameReference&) = default;
};
struct ToolingElementIdReference {
  std::string element_id;
  std::string source_domain;
  friend bool operator==(const ToolingElementIdReference&, const ToolingElementIdReference&) = default;
};
struct SourceAnchorReference {
  std::string document;
  std::optional<std::string> owner_qualified_name;
  std::string metaclass;
  std::string source_domain;
  DiagramRangeChoice range;
  friend bool operator==(const SourceAnchorReference&, const SourceAnchorReference&) = default;
};
struct RelationshipReference {
  std::string document;
  std::string source_qualified_name;
  std::string relationship_kind;
  std::uint32_t ordinal = 0;
  std::string source_domain;
  friend bool operator==(const RelationshipReference&, const RelationshipReference&) = default;
};
/// Tagged by `kind`: "qualified-name", "tooling-element-id",
/// "source-anchor", "relationship".
using DiagramReferenceChoice =
    std::variant<QualifiedNameReference, ToolingElementIdReference, SourceAnchorReference, RelationshipReference>;

struct DiagramSelection {
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  DiagramReferenceChoice reference;
  friend bool operator==(const DiagramSelection&, const DiagramSelection&) = default;
};

// ---- parameters ----

struct GenerateParams {
  std::string generator_base64;
  std::string model_uri;
  std::vector<std::string> args;
  std::optional<std::string> expected_model_digest;
  friend bool operator==(const GenerateParams&, const GenerateParams&) = default;
};

struct DiagramParams {
  std::string model_uri;
  std::string handle;
  std::optional<std::string> expected_model_digest;
  std::vector<std::string> expanded;
  friend bool operator==(const DiagramParams&, const DiagramParams&) = default;
};

/// `velmar/diagramViews` and `velmar/stateTransitionViews`.
struct StateTransitionViewsParams {
  std::string model_uri;
  friend bool operator==(const StateTransitionViewsParams&, const StateTransitionViewsParams&) = default;
};

struct KnownDiagramProduct {
  std::string model_digest;
  DiagramSelection selection;
  std::vector<std::string> expanded;
  friend bool operator==(const KnownDiagramProduct&, const KnownDiagramProduct&) = default;
};

struct DiagramPresentationParams {
  std::string project_uri;
  std::optional<DiagramSelection> selection;
  std::optional<std::string> preferred_document_uri;
  std::vector<std::string> expanded;
  std::optional<KnownDiagramProduct> known_product;
  friend bool operator==(const DiagramPresentationParams&, const DiagramPresentationParams&) = default;
};

struct SectionState {
  std::string node_id;
  std::string section_key;
  bool expanded = false;
  friend bool operator==(const SectionState&, const SectionState&) = default;
};

struct DisclosureState {
  std::vector<std::string> expanded_node_ids;
  std::vector<SectionState> section_states;
  friend bool operator==(const DisclosureState&, const DisclosureState&) = default;
};

/// `product` and `graph` are the JSON values as read, members in their
/// written order, numbers of the kinds the strict reader gives their
/// compact text.
struct DrawParams {
  std::string model_digest;
  std::string view_handle;
  std::uint64_t presentation_revision = 0;
  common::JsonValue product;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> color_scheme;
  std::optional<DisclosureState> disclosure;
  friend bool operator==(const DrawParams&, const DrawParams&) = default;
};

struct LayoutParams {
  std::string model_digest;
  std::string view_handle;
  std::uint64_t presentation_revision = 0;
  common::JsonValue graph;
  /// The strict reader's refusal of a graph nested too deep (its compact
  /// text's message), reported when the layout runs.
  std::optional<std::string> graph_error;
  friend bool operator==(const LayoutParams&, const LayoutParams&) = default;
};

[[nodiscard]] RecordResult<DiagramViewKind> read_diagram_view_kind(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DiagramRangeChoice> read_diagram_range_choice(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DiagramReferenceChoice> read_diagram_reference_choice(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DiagramSelection> read_diagram_selection(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<GenerateParams> read_generate_params(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DiagramParams> read_diagram_params(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<StateTransitionViewsParams> read_state_transition_views_params(
    const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<KnownDiagramProduct> read_known_diagram_product(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DiagramPresentationParams> read_diagram_presentation_params(
    const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<SectionState> read_section_state(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DisclosureState> read_disclosure_state(const nlohmann::ordered_json& value);
[[nodiscard]] RecordResult<DrawParams> read_draw_params(const nlohmann::ordered_json& value);
// The draw request's params text read once: the strict reader's tree, whose
// product is kept as it stands and whose other members are checked by
// `read_draw_params`. The answer is that of `read_draw_params` over the
// text's tree (a refusal is read again that way, so its message is the
// same), but for an integer written "-0", which stays the double -0.0.
[[nodiscard]] RecordResult<DrawParams> read_draw_params_text(std::string_view text);
[[nodiscard]] RecordResult<LayoutParams> read_layout_params(const nlohmann::ordered_json& value);

[[nodiscard]] nlohmann::ordered_json write_diagram_view_kind(DiagramViewKind kind);
[[nodiscard]] nlohmann::ordered_json write_diagram_range_choice(const DiagramRangeChoice& record);
[[nodiscard]] nlohmann::ordered_json write_diagram_reference_choice(const DiagramReferenceChoice& record);
[[nodiscard]] nlohmann::ordered_json write_diagram_selection(const DiagramSelection& record);

// ---- results ----

enum class SemanticObstacle : std::uint8_t { ParseRecovery, UnsupportedSyntax, NonConverged };

struct SemanticResultStatus {
  bool available = false;
  std::vector<SemanticObstacle> obstacles;
  bool predates_source = false;
  friend bool operator==(const SemanticResultStatus&, const SemanticResultStatus&) = default;
};
/// The status of an answer from a publication with these obstacle flags
/// (bits 1, 2 and 4; the others ignored).
[[nodiscard]] SemanticResultStatus list_enabled_flags3(std::uint8_t flags);
/// The status of an answer for which no publication exists.
[[nodiscard]] SemanticResultStatus unavailable_semantic_status();

struct DrawResult {
  std::string model_digest;
  std::string view_handle;
  std::uint64_t presentation_revision = 0;
  std::string svg;
};

/// `layout` is written as the value it is.
struct LayoutResult {
  std::string model_digest;
  std::string view_handle;
  std::uint64_t presentation_revision = 0;
  common::JsonValue layout;
};

/// A duration as the generator and diagram workers count it (wider than a
/// JSON number may be: one past the largest u64 cannot be written).
__extension__ typedef unsigned __int128 WideDuration;

struct GeneratedArtifact {
  std::string path;
  std::string content;  ///< bytes
};

struct GenerationTimings {
  WideDuration module_prepare_ms = 0;
  WideDuration guest_execution_us = 0;
  bool prepared_reused = false;
  bool compilation_cache_enabled = false;
  std::uint64_t compilation_cache_hits = 0;
  std::uint64_t compilation_cache_misses = 0;
  std::optional<std::string> compilation_cache_error;
};

struct GenerateResult {
  std::string model_digest;
  SemanticResultStatus semantic_status;
  std::string generator_digest;
  std::vector<GeneratedArtifact> artifacts;
  GenerationTimings timings;
};

struct DiagramResult {
  std::string model_digest;
  SemanticResultStatus semantic_status;
  std::string product_json;
  WideDuration duration_us = 0;
};

struct DiagramViewSourceChoice {
  std::string uri;
  DiagramRangeChoice range;
};

struct DiagramViewChoice {
  std::string handle;
  DiagramViewKind kind = DiagramViewKind::GeneralView;
  DiagramReferenceChoice reference;
  std::string name;
  std::optional<std::string> namespace_name;
  DiagramViewSourceChoice source;
};

struct DiagramViewsResult {
  std::string model_digest;
  SemanticResultStatus semantic_status;
  std::vector<DiagramViewChoice> views;
};

/// Tagged by `state`.
struct PresentationUpdating {
  std::string semantic_state_version;
};
struct PresentationCancelled {
  std::string semantic_state_version;
};
struct PresentationFailed {
  std::string semantic_state_version;
  std::string message;
};
struct PresentationUnavailable {
  std::string message;
};
struct PresentationSuperseded {};
struct PresentationUnchanged {
  std::string semantic_state_version;
};
struct PresentationEmpty {
  std::string semantic_state_version;
  std::string model_digest;
};
struct PresentationReady {
  std::string semantic_state_version;
  std::string model_digest;
  std::vector<DiagramViewChoice> views;
  std::string selected_handle;
  DiagramSelection selection;
  std::string product_json;
  std::vector<std::string> expanded;
  WideDuration duration_us = 0;
};
using DiagramPresentationResult =
    std::variant<PresentationUpdating, PresentationCancelled, PresentationFailed, PresentationUnavailable,
                 PresentationSuperseded, PresentationUnchanged, PresentationEmpty, PresentationReady>;

struct StateTransitionMachineChoice {
  std::string semantic_id;
  std::string label;
};
struct StateTransitionSourceChoice {
  std::string uri;
};
struct StateTransitionViewChoice {
  std::string handle;
  std::string semantic_id;
  std::string name;
  StateTransitionMachineChoice exposed_machine;
  StateTransitionSourceChoice source;
};
struct StateTransitionViewsResult {
  std::string model_digest;
  std::vector<StateTransitionViewChoice> views;
};

struct RangeDto {
  PositionDto start;
  PositionDto end;
  friend bool operator==(const RangeDto&, const RangeDto&) = default;
};

/// A writing failure: the JSON writer's text ("number out of range").
struct WriteError {
  std::string message;
};
template <class Json>
using WriteResult = std::variant<Json, WriteError>;

[[nodiscard]] nlohmann::ordered_json write_semantic_result_status(const SemanticResultStatus& record);
[[nodiscard]] nlohmann::ordered_json write_draw_result(const DrawResult& record);
[[nodiscard]] nlohmann::ordered_json write_layout_result(const LayoutResult& record);
[[nodiscard]] nlohmann::ordered_json write_position_dto(const PositionDto& record);
[[nodiscard]] nlohmann::ordered_json write_range_dto(const RangeDto& record);
[[nodiscard]] nlohmann::ordered_json write_diagram_view_choice(const DiagramViewChoice& record);
[[nodiscard]] nlohmann::ordered_json write_diagram_views_result(const DiagramViewsResult& record);
[[nodiscard]] nlohmann::ordered_json write_state_transition_views_result(const StateTransitionViewsResult& record);
[[nodiscard]] WriteResult<nlohmann::ordered_json> write_diagram_result(const DiagramResult& record);
[[nodiscard]] WriteResult<nlohmann::ordered_json> write_diagram_presentation_result(
    const DiagramPresentationResult& record);
/// Compact JSON text: every artifact's bytes are written into the text as
/// they are read, never gathered into a JSON array first.
[[nodiscard]] WriteResult<std::string> write_generate_result(const GenerateResult& record);

}  // namespace velmar::lsp_server::features
