/*
 * Gathers what the feature inspector, the server statistics, cache clearing and the library search
 * report into plain value records, and declares the functions that turn those records into JSON.
 * The inspector records nest from small to large: element references go into resolutions,
 * relationships and elements, and the result holds elements directly or through its reference
 * variant. States that carry different data are variants, so the active alternative decides both
 * the tag and the fields that may go with it. Nothing here checks or fills a record; whoever
 * builds one sets the strings, counts and lists consistently before passing it to a writer.
 */
#pragma once

// The result records of `sysml/featureInspector`, `sysml/serverStats`,
// `sysml/clearCache` and `sysml/librarySearch`, and their writers. They
// are only written: keys in table order in an insertion-ordered object;
// an optional field marked so is left out when absent (never null), a
// list marked so is left out when empty; a tagged record writes its tag
// first. 64-bit numbers are written exactly.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmar/lsp_server/features/records_diagram.hpp"

namespace velmar::lsp_server::features {

// ---- feature inspector ----

struct SysmlFeatureInspectorElementRefDto {
  // The strings are owned copies, so a reference to an element stays readable whatever happens to
  // the model it was taken from.
  std::string id;
  std::string name;
  std::string qualified_name;
  std::string type;
  std::string uri;
  RangeDto range;
};

struct SysmlFeatureInspectorResolutionDto {
  // Plain text rather than an enum, so the compiler does not catch a misspelt status.
  std::string status = "notApplicable";
  std::vector<SysmlFeatureInspectorElementRefDto> targets;
  std::vector<SysmlFeatureInspectorElementRefDto> candidates;  ///< left out when empty
};

// Holds no direction of its own: the element's list it sits in, incoming or outgoing, tells which
// way the relationship runs.
struct SysmlFeatureInspectorRelationshipDto {
  std::string type;
  SysmlFeatureInspectorElementRefDto peer;
  std::string provenance;
};

// Both references carry their own uri and range, so the declaring element may lie in another
// document than the inspected one.
struct SysmlFeatureInspectorInheritedFeatureDto {
  SysmlFeatureInspectorElementRefDto feature;
  SysmlFeatureInspectorElementRefDto declared_in;
  bool is_direct = false;
};

/// A value shown with its optional unit; `value` is JSON text.
struct InspectorValue {
  // Being JSON text, a string value needs its own quotes while a number does not: 2.5 is stored as
  // the three characters 2.5. The default is already valid JSON.
  std::string value = "null";
  std::optional<std::string> unit;
};

/// Tagged by `state`.
struct EvaluationNotApplicable {};
struct EvaluationNotRun {};
struct EvaluationLiteral {
  InspectorValue value;
};
// Same payload as a literal, but a type of its own, so that the variant can tell the two states
// apart.
struct EvaluationEvaluated {
  InspectorValue value;
};
struct EvaluationNonConstant {};
struct EvaluationCyclic {};
struct EvaluationUnsupported {};
struct EvaluationFailed {
  std::string reason;
};
using SysmlFeatureInspectorEvaluationDto =
    std::variant<EvaluationNotApplicable, EvaluationNotRun, EvaluationLiteral, EvaluationEvaluated,
                 EvaluationNonConstant, EvaluationCyclic, EvaluationUnsupported, EvaluationFailed>;

struct AnalysisNotApplicable {};
struct AnalysisNotRun {};
struct AnalysisVerdict {
  // Starts as false, so a verdict that nobody fills in never reads as passed.
  bool passed = false;
};
struct AnalysisComputed {
  InspectorValue value;
};
struct AnalysisUnsettled {
  std::string evaluation;
};
using SysmlFeatureInspectorAnalysisDto =
    std::variant<AnalysisNotApplicable, AnalysisNotRun, AnalysisVerdict, AnalysisComputed, AnalysisUnsettled>;

struct SysmlFeatureInspectorElementDto {
  std::string id;
  std::string name;
  std::string qualified_name;
  std::string type;
  std::string role;
  std::string declaration;
  std::string uri;
  RangeDto range;
  // A reference and not a full element: the record cannot hold an optional of its own, still
  // incomplete type, and the nesting stays finite.
  std::optional<SysmlFeatureInspectorElementRefDto> parent;
  std::optional<std::string> documentation;
  std::optional<std::string> multiplicity;
  std::optional<std::string> direction;
  std::vector<std::string> modifiers;
  // Starts as not applicable, because a variant default-constructs its first alternative;
  // reordering the alternatives would change this default. The same holds for `analysis`.
  SysmlFeatureInspectorEvaluationDto evaluation;
  SysmlFeatureInspectorAnalysisDto analysis;
  SysmlFeatureInspectorResolutionDto typing;
  SysmlFeatureInspectorResolutionDto effective_typing;
  SysmlFeatureInspectorResolutionDto specialization;
  SysmlFeatureInspectorResolutionDto subsetting;
  SysmlFeatureInspectorResolutionDto redefinition;
  std::vector<SysmlFeatureInspectorInheritedFeatureDto> inherited_features;
  std::vector<SysmlFeatureInspectorElementRefDto> metadata;
  std::vector<SysmlFeatureInspectorRelationshipDto> incoming_relationships;
  std::vector<SysmlFeatureInspectorRelationshipDto> outgoing_relationships;
};

/// Tagged by `status`.
struct ReferenceNone {};
struct ReferenceResolved {
  SysmlFeatureInspectorElementDto element;
};
// The type does not enforce a minimum number of candidates; whoever chooses this alternative must
// ensure there is a real choice.
struct ReferenceAmbiguous {
  std::vector<SysmlFeatureInspectorElementDto> candidates;
};
struct ReferenceUnresolved {};
struct ReferenceUnsupported {};
struct ReferenceIncomplete {};
using SysmlFeatureInspectorReferenceDto = std::variant<ReferenceNone, ReferenceResolved, ReferenceAmbiguous,
                                                       ReferenceUnresolved, ReferenceUnsupported, ReferenceIncomplete>;

struct SysmlFeatureInspectorSelectionDto {
  std::string kind = "other";
  std::optional<std::string> text;
  std::optional<RangeDto> range;
};

struct SysmlFeatureInspectorLanguageHelpDto {
  std::string keyword;
  std::string description;
  std::optional<std::string> syntax;
};

struct SysmlFeatureInspectorResultDto {
  std::uint32_t version = 3;
  std::string source_uri;
  PositionDto requested_position;
  SemanticResultStatus semantic_status;
  SysmlFeatureInspectorSelectionDto selection;
  std::optional<SysmlFeatureInspectorLanguageHelpDto> language_help;
  std::optional<SysmlFeatureInspectorElementDto> containing_element;
  // Always has a state, unlike the optional containing element: a fresh record holds
  // `ReferenceNone`.
  SysmlFeatureInspectorReferenceDto referenced;
};

// Only the forward declaration of the JSON type is included here, so a source file that calls a
// writer must include the full nlohmann header itself.
[[nodiscard]] nlohmann::ordered_json write_inspector_element_ref(const SysmlFeatureInspectorElementRefDto& record);
[[nodiscard]] nlohmann::ordered_json write_inspector_resolution(const SysmlFeatureInspectorResolutionDto& record);
[[nodiscard]] nlohmann::ordered_json write_inspector_evaluation(const SysmlFeatureInspectorEvaluationDto& record);
[[nodiscard]] nlohmann::ordered_json write_inspector_analysis(const SysmlFeatureInspectorAnalysisDto& record);
[[nodiscard]] nlohmann::ordered_json write_inspector_element(const SysmlFeatureInspectorElementDto& record);
[[nodiscard]] nlohmann::ordered_json write_inspector_reference(const SysmlFeatureInspectorReferenceDto& record);
[[nodiscard]] nlohmann::ordered_json write_feature_inspector_result(const SysmlFeatureInspectorResultDto& record);

// ---- server statistics, cache clearing, library search ----

enum class SysmlAnalysisState : std::uint8_t { Current, Updating, FailedRetained, CancelledRetained };
/// "current", "updating", "failedRetained", "cancelledRetained".
[[nodiscard]] std::string_view analysis_state_name(SysmlAnalysisState state) noexcept;

// Also the result of clearing the caches, through the alias below, so a field added here becomes
// part of both records.
struct SysmlServerCachesDto {
  std::uint64_t documents = 0;
  std::uint64_t symbol_tables = 0;
  std::uint64_t semantic_tokens = 0;
};

// The state and the failure text are independent members; nothing here ties a failed state to a
// text being present.
struct SysmlAnalysisSummaryDto {
  SysmlAnalysisState state = SysmlAnalysisState::Current;
  std::uint64_t active_jobs = 0;
  std::uint64_t pending_jobs = 0;
  std::optional<std::string> failure;  ///< written as null when absent
};

struct SysmlServerStatsDto {
  std::uint64_t uptime = 0;
  std::uint64_t rss = 0;  ///< `memory.rss`
  SysmlServerCachesDto caches;
  SysmlAnalysisSummaryDto analysis;
};

using SysmlClearCacheResultDto = SysmlServerCachesDto;

struct SysmlLibrarySearchItemDto {
  std::string name;
  std::string kind;
  std::optional<std::string> container;  ///< left out when absent
  std::string uri;
  RangeDto range;
  // Signed, so a score may fall below zero.
  std::int64_t score = 0;
  std::string source;
  std::string path;
};

struct SysmlLibrarySearchPackageDto {
  std::string name;
  std::string path;
  std::string source;
  std::vector<SysmlLibrarySearchItemDto> symbols;
};

struct SysmlLibrarySearchSourceDto {
  std::string source;
  std::vector<SysmlLibrarySearchPackageDto> packages;
};

// The hits form a tree of sources, packages and symbols. Both totals are stored beside it, not
// computed from it, so code that drops symbols must set them itself.
struct SysmlLibrarySearchResultDto {
  std::vector<SysmlLibrarySearchSourceDto> sources;
  std::uint64_t symbol_total = 0;
  std::uint64_t total = 0;
};

[[nodiscard]] nlohmann::ordered_json write_server_caches(const SysmlServerCachesDto& record);
[[nodiscard]] nlohmann::ordered_json write_analysis_summary(const SysmlAnalysisSummaryDto& record);
[[nodiscard]] nlohmann::ordered_json write_server_stats(const SysmlServerStatsDto& record);
// Takes the very same type as `write_server_caches`, since an alias makes no new type; the two
// could not be overloads of one name.
[[nodiscard]] nlohmann::ordered_json write_clear_cache_result(const SysmlClearCacheResultDto& record);
[[nodiscard]] nlohmann::ordered_json write_library_search_item(const SysmlLibrarySearchItemDto& record);
[[nodiscard]] nlohmann::ordered_json write_library_search_result(const SysmlLibrarySearchResultDto& record);

}  // namespace velmar::lsp_server::features
