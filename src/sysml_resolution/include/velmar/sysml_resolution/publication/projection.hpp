#pragma once

// The model projection: one publication as a flat list of element records
// and a list of connector records, with the counts and digests that say
// what was chosen, what was written and how complete the publication is.
// `model-export` writes it. Every code below is the number the export's
// tables name; a code outside its table is kept as it came so that the
// writer, not the query, decides how to show it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::model {

/// Which elements besides the workspace's a projection takes.
enum class LibraryElementScope : std::uint8_t {
  None = 0,        ///< the workspace's elements
  Referenced = 1,  ///< and the library definitions the workspace's relationships name, with their members
  All = 2,         ///< every element outside the standard library
};

/// Where an element stands: a 1-based document handle and 0-based range.
struct ProjectedLocation {
  std::uint32_t document = 0;
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  friend bool operator==(const ProjectedLocation&, const ProjectedLocation&) = default;
};

/// A reference as the export shows it: 0 resolved (target), 1 ambiguous
/// (candidates), 2 unresolved, 3 unsupported.
struct ProjectedReference {
  std::uint8_t state = 2;
  std::uint32_t target = 0;
  std::vector<std::uint32_t> candidates;
  friend bool operator==(const ProjectedReference&, const ProjectedReference&) = default;
};

/// The outcome of a kind of relationship over all of an element's
/// references of that kind: 0 not applicable (none), 1 resolved, 2
/// partial, 3 unresolved, 4 ambiguous, 5 unsupported.
struct ProjectedResolution {
  std::uint8_t outcome = 0;
  std::vector<std::uint32_t> targets;
  std::vector<std::uint32_t> candidates;
  friend bool operator==(const ProjectedResolution&, const ProjectedResolution&) = default;
};

/// One multiplicity bound: 0 unbounded, 1 an integer, 2 another literal,
/// 3 an expression.
struct ProjectedBound {
  std::uint8_t code = 3;
  std::int64_t value = 0;
  friend bool operator==(const ProjectedBound&, const ProjectedBound&) = default;
};

struct ProjectedMultiplicity {
  ProjectedBound lower;
  ProjectedBound upper;
  bool ordered = false;
  bool nonunique = false;
  friend bool operator==(const ProjectedMultiplicity&, const ProjectedMultiplicity&) = default;
};

/// An evaluation: state 0 not applicable, 1 not run, 2 literal, 3
/// evaluated, 4 non-constant, 5 cyclic, 6 unsupported, 7 failed with
/// `reason` (0 division by zero, 1 type mismatch, 2 unresolved operand, 3
/// unsupported unit operation); `value` counts for 2 and 3.
struct ProjectedEvaluation {
  std::uint8_t state = 0;
  std::uint8_t reason = 0;
  evaluate::EvaluatedValue value;
  friend bool operator==(const ProjectedEvaluation&, const ProjectedEvaluation&) = default;
};

/// An input of a contextual evaluation that its context left unbound.
struct UnboundInput {
  std::uint32_t authored_text = 0;  ///< 1-based name id of the text as written
  std::uint32_t feature = 0;        ///< ordinal
  friend bool operator==(const UnboundInput&, const UnboundInput&) = default;
};

/// The evaluation of an element in one context: outcome 0 to 7 resolved
/// with that evaluation state, 8 unresolved, 9 ambiguous (candidates).
struct ContextualEvaluationEntry {
  std::uint8_t outcome = 8;
  std::uint8_t reason = 0;
  evaluate::EvaluatedValue value;
  std::vector<std::uint32_t> candidates;
  std::vector<UnboundInput> unbound_inputs;
  std::uint32_t element = 0;
  std::uint32_t authored_element = 0;
  std::uint32_t effective_element = 0;
  friend bool operator==(const ContextualEvaluationEntry&, const ContextualEvaluationEntry&) = default;
};

/// A contextual evaluation as the evaluation keeps it, by element rows:
/// `input` below 5 is an input that was settled, whose evaluation is
/// `status` (with `reason` for 7 and `value` for 2 and 3); 5 conflicting
/// inputs, the candidates `rows`; above 5 an input left unresolved. The
/// inputs the context left unbound are (authored text id, feature) pairs.
struct StoredContextualEvaluation {
  std::uint64_t input = 6;
  std::uint8_t status = 0;
  std::uint8_t reason = 0;
  evaluate::EvaluatedValue value;
  std::vector<lower::ElementIdx> rows;
  std::vector<std::pair<std::uint32_t, lower::ElementIdx>> unbound_inputs;
  lower::ElementIdx element = 0;
  std::optional<lower::ElementIdx> authored_element;
  std::optional<lower::ElementIdx> effective_element;
};

/// Stored contextual evaluations keyed by (element evaluated, context).
using StoredContextualEvaluations =
    std::map<std::pair<lower::ElementIdx, std::uint32_t>, StoredContextualEvaluation>;

/// The export's entry of one stored contextual evaluation: none when an
/// element it names (the element, the authored or effective element when
/// set, an unbound input's feature, a candidate) has no ordinal, or when a
/// settled input's state is none of the eight.
[[nodiscard]] std::optional<ContextualEvaluationEntry> binding_record(
    const publication::SemanticPublication& publication, const StoredContextualEvaluation& stored);

/// The entries of `element`'s stored contextual evaluations, in context
/// order, those without an entry left out.
[[nodiscard]] std::vector<ContextualEvaluationEntry> collect_binding_records(
    const publication::SemanticPublication& publication, const StoredContextualEvaluations& stored,
    lower::ElementIdx element);

/// The analysis of an element: 8 not applicable, 9 not run, 10 a verdict
/// (`passed`), 11 computed (`value`), 0 to 7 unsettled by that evaluation
/// state (`reason` for 7).
struct ProjectedAnalysis {
  std::uint8_t code = 8;
  std::uint8_t reason = 0;
  bool passed = false;
  evaluate::EvaluatedValue value;
  friend bool operator==(const ProjectedAnalysis&, const ProjectedAnalysis&) = default;
};

/// A doc (0), comment (1) or textual representation (2) the element owns,
/// with the 1-based name id of its body text.
struct DocumentationEntry {
  std::uint8_t form = 0;
  std::uint32_t text = 0;
  friend bool operator==(const DocumentationEntry&, const DocumentationEntry&) = default;
};

/// A type of the element, authored (false) or implied (true).
struct EffectiveTypeEntry {
  std::uint32_t type = 0;
  bool implied = false;
  friend bool operator==(const EffectiveTypeEntry&, const EffectiveTypeEntry&) = default;
};

/// A relationship at one end of the element.
struct RelationshipEntry {
  std::string kind;
  bool implied = false;
  std::uint32_t peer = 0;
  friend bool operator==(const RelationshipEntry&, const RelationshipEntry&) = default;
};

/// One node of an expression. Kinds: 0 invocation (number, positions), 1
/// sequence (positions), 2 meta-cast (number = operand, metaclass), 3
/// literal (value), 4 feature reference (authored, target), 5 operator
/// (operator code, positions), 6 unsupported (positions).
struct ProjectedExpressionNode {
  std::uint8_t kind = 6;
  std::uint32_t number = 0;
  std::uint32_t metaclass = 0;
  std::uint8_t op = 0;
  std::vector<std::uint32_t> positions;
  evaluate::EvaluatedValue value;
  std::string authored;
  std::uint32_t target = 0;
  ProjectedLocation location;
  friend bool operator==(const ProjectedExpressionNode&, const ProjectedExpressionNode&) = default;
};

/// An element's expression: outcome 0 not applicable, 1 resolved, 2
/// unsupported; typing 0 not applicable, 1 resolved (types), 2 unresolved,
/// 3 ambiguous (functions), 4 unsupported.
struct ProjectedExpression {
  std::uint8_t outcome = 0;
  std::uint8_t typing = 0;
  std::vector<std::uint32_t> typing_elements;
  std::optional<std::uint32_t> root;
  std::vector<ProjectedExpressionNode> nodes;
  friend bool operator==(const ProjectedExpression&, const ProjectedExpression&) = default;
};

/// A feature of a metadata body, the value it is given and its own body.
struct MetadataBodyItem {
  ProjectedReference redefines;
  ProjectedExpression value;
  std::vector<MetadataBodyItem> nested;
  friend bool operator==(const MetadataBodyItem&, const MetadataBodyItem&) = default;
};

/// Form 0 a prefix keyword, 1 an annotating member, 2 a usage.
struct MetadataAnnotationEntry {
  std::uint8_t form = 0;
  ProjectedReference definition;
  ProjectedLocation location;
  std::vector<ProjectedReference> about;
  std::vector<MetadataBodyItem> body;
  friend bool operator==(const MetadataAnnotationEntry&, const MetadataAnnotationEntry&) = default;
};

/// One element of the projection.
struct ElementProjectionRecord {
  std::uint32_t ordinal = 0;
  std::uint8_t source_kind = 0;  ///< 0 workspace, 1 standard library, 2 library, 3 external
  std::uint8_t metaclass = 255;
  std::optional<std::string> name;
  std::optional<std::string> short_name;
  std::optional<std::string> effective_name;
  std::optional<std::string> effective_qualified_name;
  std::optional<std::uint32_t> owner;
  ProjectedLocation location;
  std::uint8_t membership_kind = 0;  ///< 0 owning, 1 feature, 2 import, 3 alias
  std::uint8_t role = 255;           ///< 0 to 14, 255 none
  std::uint8_t role_detail = 0;
  std::uint8_t visibility = 0;  ///< 0 public, 1 private, 2 protected
  std::uint8_t provenance = 0;  ///< 0 authored, 1 default
  std::vector<std::uint8_t> modifiers;
  std::optional<ProjectedMultiplicity> multiplicity;
  std::uint32_t multiplicity_range = 0;
  std::uint32_t multiplicity_lower = 0;
  std::uint32_t multiplicity_upper = 0;
  std::uint8_t exposure_namespace = 2;  ///< 0 or 1, 2 no exposure
  bool exposure_recursive = false;
  bool exposure_filtered = false;
  std::uint8_t trigger_kind = 255;
  std::uint8_t direction = 255;
  ProjectedEvaluation evaluation;
  std::vector<ContextualEvaluationEntry> contextual_evaluations;
  ProjectedAnalysis analysis;
  std::vector<DocumentationEntry> documentation;
  ProjectedResolution typing;
  ProjectedResolution specialization;
  ProjectedResolution subsetting;
  ProjectedResolution redefinition;
  std::vector<EffectiveTypeEntry> effective_types;
  std::vector<std::uint32_t> metadata;
  std::vector<RelationshipEntry> incoming;
  std::vector<RelationshipEntry> outgoing;
  bool conjugated = false;
  ProjectedExpression expression;
  std::vector<MetadataAnnotationEntry> metadata_annotations;
  friend bool operator==(const ElementProjectionRecord&, const ElementProjectionRecord&) = default;
};

/// What a connector end connects: 0 a feature (`target`), 1 a feature chain
/// (root, terminal, authored text, path), 2 nothing.
struct ConnectorEndpoint {
  std::uint8_t kind = 2;
  ProjectedReference target;
  ProjectedReference root;
  ProjectedReference terminal;
  std::string authored;
  std::vector<ProjectedReference> path;
  friend bool operator==(const ConnectorEndpoint&, const ConnectorEndpoint&) = default;
};

struct ConnectorEndRecord {
  std::optional<ProjectedMultiplicity> multiplicity;
  ConnectorEndpoint endpoint;
  std::uint32_t declaration = 0;  ///< ordinal of the declaring element, 0 none
  friend bool operator==(const ConnectorEndRecord&, const ConnectorEndRecord&) = default;
};

struct ConnectorProjectionRecord {
  ProjectedReference declared_type;
  ProjectedLocation location;
  std::vector<ConnectorEndRecord> ends;
  std::uint32_t ordinal = 0;
  bool interface = false;
  friend bool operator==(const ConnectorProjectionRecord&, const ConnectorProjectionRecord&) = default;
};

/// The counts and digests around the records.
struct ModelProjectionSummary {
  std::uint64_t elements_total = 0;
  std::uint64_t elements_returned = 0;
  std::uint64_t elements_incomplete = 0;
  sysml_source::Digest32 source_digest{};
  sysml_source::Digest32 model_digest{};
  std::uint64_t workspace_documents = 0;
  std::uint64_t standard_library_documents = 0;
  std::uint64_t library_documents = 0;
  std::uint64_t external_documents = 0;
  std::uint8_t completeness_flags = 0;  ///< 1 parse recovery, 2 unsupported syntax, 4 non-converged
  bool has_evaluation = false;
  std::uint32_t schema_version = 2;
  friend bool operator==(const ModelProjectionSummary&, const ModelProjectionSummary&) = default;
};

/// The whole answer, records in walk order, connectors by location.
struct ModelProjectionAnswer {
  std::vector<ElementProjectionRecord> elements;
  std::vector<ConnectorProjectionRecord> connectors;
  ModelProjectionSummary summary;
};

/// Walks the chosen elements and hands each record to `sink` as it is
/// built (nothing is kept), then builds the connectors; answers the counts,
/// the connectors through `connectors`. An element is incomplete (no
/// record) when the publication did not converge or the element cannot be
/// placed; each walked element takes one unit of `bound`.
ModelProjectionSummary walk_model_projection(const publication::SemanticPublication& publication,
                                             std::uint64_t bound, LibraryElementScope scope,
                                             const std::function<void(ElementProjectionRecord&&)>& sink,
                                             std::vector<ConnectorProjectionRecord>& connectors);

/// The counts' neighbours that need no walk: digests, document counts by
/// source kind, completeness flags, the evaluation flag and the schema
/// version (element counts 0).
[[nodiscard]] ModelProjectionSummary model_projection_envelope(const publication::SemanticPublication& publication);

/// The projection as one answer.
[[nodiscard]] ModelProjectionAnswer publication_model_projection(const publication::SemanticPublication& publication,
                                                                 std::uint64_t bound, LibraryElementScope scope);

/// One element's record, as a walk of any scope that takes the element
/// makes it, reading only what that record needs: none for an ordinal that
/// names no element, an element that cannot be placed, or a publication
/// that did not converge.
[[nodiscard]] std::optional<ElementProjectionRecord> element_projection_record(
    const publication::SemanticPublication& publication, std::uint32_t ordinal);

/// The elements the scope chooses, in listing order (document URI, range,
/// ordinal), as element rows.
[[nodiscard]] std::vector<lower::ElementIdx> chosen_projection_elements(
    const publication::SemanticPublication& publication, LibraryElementScope scope);

/// One element as the listing gives it: its declared name, where it stands
/// (its name's range when named, else its declaration's), its owner's
/// ordinal (0 for none), its own ordinal, its metaclass and the source
/// kind of its document (0 workspace, 1 standard library, 2 library, 3
/// external).
struct SortedElementRecord {
  std::optional<std::string> name;
  ProjectedLocation location;
  std::uint32_t owner = 0;
  std::uint32_t ordinal = 0;
  std::uint8_t metaclass = 255;
  std::uint8_t source_domain = 0;
  friend bool operator==(const SortedElementRecord&, const SortedElementRecord&) = default;
};

/// Every element that has an ordinal and can be placed, in listing order
/// (document URI, range, ordinal). One pass over the element table and one
/// sort; nothing else is read.
[[nodiscard]] std::vector<SortedElementRecord> publication_sorted_elements(
    const publication::SemanticPublication& publication);

/// The connector records of the publication's connections and interfaces,
/// by document URI and range.
[[nodiscard]] std::vector<ConnectorProjectionRecord> collect_model_connectors(
    const publication::SemanticPublication& publication);

}  // namespace velmar::sysml_resolution::model
