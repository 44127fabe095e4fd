/*
 * Turns the inspector, server statistics and library search records into JSON objects, one writer
 * per record type. Larger writers call the smaller ones: a feature inspector result holds
 * elements, an element holds its evaluation, analysis and resolutions, and those end in short
 * element references. The writers keep no state and take their records by const reference. Because
 * ordered_json keeps keys in insertion order, the order of the insert calls sets the order of
 * fields in the output. An absent optional usually leaves its key out, while an empty list is
 * usually written as an empty array.
 */
#include "velmar/lsp_server/features/records_inspector.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace velmar::lsp_server::features {
namespace inspector_records_detail {

using nlohmann::ordered_json;

// Maps a vector to a JSON array in the same order, calling write once per item. Write may be one
// of the named writers below or a lambda, as long as its result can be pushed into an
// ordered_json.
template <class T, class Write>
ordered_json list_of(const std::vector<T>& items, Write write) {
  // Starting from array() matters for empty input: a default-constructed ordered_json is null, so
  // a vector with no items would otherwise come out as null rather than [].
  ordered_json out = ordered_json::array();
  for (const T& item : items) out.push_back(write(item));
  return out;
}

// A held JSON text as its value (one that does not read, which the
// builders never make, as null).
ordered_json inspector_json(const std::string& text) {
  // The false argument turns parse exceptions off, so malformed or empty text yields a discarded
  // value, which the next line tests for. Good text keeps its JSON type: the text 3.5 becomes a
  // number, not a string.
  ordered_json value = ordered_json::parse(text, nullptr, false);
  return value.is_discarded() ? ordered_json(nullptr) : value;
}

// Shared by the evaluation and analysis writers, so a value looks the same in both. It adds its
// keys to the caller's object instead of nesting a new one; "unit" appears only when the value has
// one.
void put_value(ordered_json& out, const InspectorValue& value) {
  insert_json_object_field(out, "value", inspector_json(value.value));
  if (value.unit) insert_json_object_field(out, "unit", *value.unit);
}

}  // namespace inspector_records_detail

using namespace inspector_records_detail;

ordered_json write_inspector_element_ref(const SysmlFeatureInspectorElementRefDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "id", record.id);
  insert_json_object_field(out, "name", record.name);
  insert_json_object_field(out, "qualifiedName", record.qualified_name);
  insert_json_object_field(out, "type", record.type);
  insert_json_object_field(out, "uri", record.uri);
  insert_json_object_field(out, "range", write_range_dto(record.range));
  return out;
}

// "targets" is always present, even as [], but "candidates" appears only when there is at least
// one. A reader must therefore treat a missing "candidates" as an empty list.
ordered_json write_inspector_resolution(const SysmlFeatureInspectorResolutionDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "status", record.status);
  insert_json_object_field(out, "targets", list_of(record.targets, write_inspector_element_ref));
  if (!record.candidates.empty()) {
    insert_json_object_field(out, "candidates", list_of(record.candidates, write_inspector_element_ref));
  }
  return out;
}

ordered_json write_inspector_evaluation(const SysmlFeatureInspectorEvaluationDto& record) {
  // Indexed by the variant's active alternative, so the names must stay in the order in which the
  // variant declares its types: index 2 writes "literal". The subscript is not bounds checked, so
  // a new alternative needs its name added at the same position.
  constexpr std::array<std::string_view, 8> states = {"notApplicable", "notRun",      "literal",     "evaluated",
                                                      "nonConstant",   "cyclic",      "unsupported", "failed"};
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "state", std::string(states[record.index()]));
  // Adds the payload that belongs to the state. Alternatives matched by no branch add nothing,
  // leaving an object with "state" alone. The if constexpr is required because the lambda is
  // instantiated for each alternative, and r.value or r.reason need exist only on the types named
  // in its branch.
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, EvaluationLiteral> || std::is_same_v<R, EvaluationEvaluated>) {
          put_value(out, r.value);
        } else if constexpr (std::is_same_v<R, EvaluationFailed>) {
          insert_json_object_field(out, "reason", r.reason);
        }
      },
      record);
  return out;
}

ordered_json write_inspector_analysis(const SysmlFeatureInspectorAnalysisDto& record) {
  // Follows the same position rule as the evaluation states: index 3 writes "computed", and the
  // visit below then adds that alternative's value and optional unit.
  constexpr std::array<std::string_view, 5> states = {"notApplicable", "notRun", "verdict", "computed", "unsettled"};
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "state", std::string(states[record.index()]));
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AnalysisVerdict>) {
          insert_json_object_field(out, "passed", r.passed);
        } else if constexpr (std::is_same_v<R, AnalysisComputed>) {
          put_value(out, r.value);
        } else if constexpr (std::is_same_v<R, AnalysisUnsettled>) {
          insert_json_object_field(out, "evaluation", r.evaluation);
        }
      },
      record);
  return out;
}

// Writes one element in full. Related elements, such as the parent, typing targets and
// relationship peers, go out as short references rather than through this function, so the output
// does not recurse through the model.
ordered_json write_inspector_element(const SysmlFeatureInspectorElementDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "id", record.id);
  insert_json_object_field(out, "name", record.name);
  insert_json_object_field(out, "qualifiedName", record.qualified_name);
  insert_json_object_field(out, "type", record.type);
  insert_json_object_field(out, "role", record.role);
  insert_json_object_field(out, "declaration", record.declaration);
  insert_json_object_field(out, "uri", record.uri);
  insert_json_object_field(out, "range", write_range_dto(record.range));
  // From here to "direction", each key is written only if its optional holds a value; the
  // dereference depends on that test.
  if (record.parent) insert_json_object_field(out, "parent", write_inspector_element_ref(*record.parent));
  if (record.documentation) insert_json_object_field(out, "documentation", *record.documentation);
  if (record.multiplicity) insert_json_object_field(out, "multiplicity", *record.multiplicity);
  if (record.direction) insert_json_object_field(out, "direction", *record.direction);
  insert_json_object_field(out, "modifiers", list_of(record.modifiers, [](const std::string& m) { return ordered_json(m); }));
  insert_json_object_field(out, "evaluation", write_inspector_evaluation(record.evaluation));
  insert_json_object_field(out, "analysis", write_inspector_analysis(record.analysis));
  insert_json_object_field(out, "typing", write_inspector_resolution(record.typing));
  insert_json_object_field(out, "effectiveTyping", write_inspector_resolution(record.effective_typing));
  insert_json_object_field(out, "specialization", write_inspector_resolution(record.specialization));
  insert_json_object_field(out, "subsetting", write_inspector_resolution(record.subsetting));
  insert_json_object_field(out, "redefinition", write_inspector_resolution(record.redefinition));
  // Each entry pairs the feature with the element that declares it, both as references.
  insert_json_object_field(out, "inheritedFeatures",
                           list_of(record.inherited_features, [](const SysmlFeatureInspectorInheritedFeatureDto& f) {
                             ordered_json entry = ordered_json::object();
                             insert_json_object_field(entry, "feature", write_inspector_element_ref(f.feature));
                             insert_json_object_field(entry, "declaredIn", write_inspector_element_ref(f.declared_in));
                             insert_json_object_field(entry, "isDirect", f.is_direct);
                             return entry;
                           }));
  insert_json_object_field(out, "metadata", list_of(record.metadata, write_inspector_element_ref));
  // One lambda serves both directions, so incoming and outgoing entries keep the same shape; the
  // direction shows only in which list holds the entry.
  const auto relationship = [](const SysmlFeatureInspectorRelationshipDto& r) {
    ordered_json entry = ordered_json::object();
    insert_json_object_field(entry, "type", r.type);
    insert_json_object_field(entry, "peer", write_inspector_element_ref(r.peer));
    insert_json_object_field(entry, "provenance", r.provenance);
    return entry;
  };
  insert_json_object_field(out, "incomingRelationships", list_of(record.incoming_relationships, relationship));
  insert_json_object_field(out, "outgoingRelationships", list_of(record.outgoing_relationships, relationship));
  return out;
}

// Unlike a resolution, whose candidates are short references, this writes full elements, both for
// the resolved one and for each ambiguous candidate.
ordered_json write_inspector_reference(const SysmlFeatureInspectorReferenceDto& record) {
  constexpr std::array<std::string_view, 6> statuses = {"none",       "resolved",    "ambiguous",
                                                        "unresolved", "unsupported", "incomplete"};
  ordered_json out = ordered_json::object();
  // The status is chosen by variant position, while the payload below is chosen by type. Both must
  // agree: the alternative at index 1 has to be ReferenceResolved and the one at index 2
  // ReferenceAmbiguous, or the status would not fit its payload.
  insert_json_object_field(out, "status", std::string(statuses[record.index()]));
  // get_if returns null unless that alternative is active, so the remaining statuses fall through
  // both tests and carry no payload.
  if (const auto* resolved = std::get_if<ReferenceResolved>(&record)) {
    insert_json_object_field(out, "element", write_inspector_element(resolved->element));
  } else if (const auto* ambiguous = std::get_if<ReferenceAmbiguous>(&record)) {
    insert_json_object_field(out, "candidates", list_of(ambiguous->candidates, write_inspector_element));
  }
  return out;
}

// Assembles the whole inspector reply. "selection" and "referenced" are always present, the latter
// with status "none" when that alternative is active, whereas "languageHelp" and
// "containingElement" are left out when absent.
ordered_json write_feature_inspector_result(const SysmlFeatureInspectorResultDto& record) {
  ordered_json selection = ordered_json::object();
  insert_json_object_field(selection, "kind", record.selection.kind);
  if (record.selection.text) insert_json_object_field(selection, "text", *record.selection.text);
  if (record.selection.range) insert_json_object_field(selection, "range", write_range_dto(*record.selection.range));
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "version", record.version);
  insert_json_object_field(out, "sourceUri", record.source_uri);
  insert_json_object_field(out, "requestedPosition", write_position_dto(record.requested_position));
  insert_json_object_field(out, "semanticStatus", write_semantic_result_status(record.semantic_status));
  // Hands over the finished selection object, which must not be read after this point.
  insert_json_object_field(out, "selection", std::move(selection));
  if (record.language_help) {
    ordered_json help = ordered_json::object();
    insert_json_object_field(help, "keyword", record.language_help->keyword);
    insert_json_object_field(help, "description", record.language_help->description);
    if (record.language_help->syntax) insert_json_object_field(help, "syntax", *record.language_help->syntax);
    insert_json_object_field(out, "languageHelp", std::move(help));
  }
  if (record.containing_element) {
    insert_json_object_field(out, "containingElement", write_inspector_element(*record.containing_element));
  }
  insert_json_object_field(out, "referenced", write_inspector_reference(record.referenced));
  return out;
}

// Uses the enum's numeric value as an index, so the enumerators must run from 0 in the order of
// these names: value 2 gives "failedRetained". The returned view stays valid after the local array
// is gone, because it points at a string literal with static storage.
std::string_view analysis_state_name(SysmlAnalysisState state) noexcept {
  constexpr std::array<std::string_view, 4> names = {"current", "updating", "failedRetained", "cancelledRetained"};
  return names[static_cast<std::size_t>(state)];
}

ordered_json write_server_caches(const SysmlServerCachesDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "documents", record.documents);
  insert_json_object_field(out, "symbolTables", record.symbol_tables);
  insert_json_object_field(out, "semanticTokens", record.semantic_tokens);
  return out;
}

ordered_json write_analysis_summary(const SysmlAnalysisSummaryDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "state", std::string(analysis_state_name(record.state)));
  insert_json_object_field(out, "activeJobs", record.active_jobs);
  insert_json_object_field(out, "pendingJobs", record.pending_jobs);
  // Unlike the optionals elsewhere, a missing failure is written as an explicit null, so the key
  // is always there. Both arms are wrapped in ordered_json to give the conditional a single type.
  insert_json_object_field(out, "failure", record.failure ? ordered_json(*record.failure) : ordered_json(nullptr));
  return out;
}

// "rss" sits inside a "memory" object of its own, although the record holds it as a plain field
// beside uptime.
ordered_json write_server_stats(const SysmlServerStatsDto& record) {
  ordered_json memory = ordered_json::object();
  insert_json_object_field(memory, "rss", record.rss);
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "uptime", record.uptime);
  insert_json_object_field(out, "memory", std::move(memory));
  insert_json_object_field(out, "caches", write_server_caches(record.caches));
  insert_json_object_field(out, "analysis", write_analysis_summary(record.analysis));
  return out;
}

// Uses the caches writer directly, so a change to the fields there also changes this reply.
ordered_json write_clear_cache_result(const SysmlClearCacheResultDto& record) { return write_server_caches(record); }

ordered_json write_library_search_item(const SysmlLibrarySearchItemDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "name", record.name);
  insert_json_object_field(out, "kind", record.kind);
  if (record.container) insert_json_object_field(out, "container", *record.container);
  insert_json_object_field(out, "uri", record.uri);
  insert_json_object_field(out, "range", write_range_dto(record.range));
  insert_json_object_field(out, "score", record.score);
  insert_json_object_field(out, "source", record.source);
  insert_json_object_field(out, "path", record.path);
  return out;
}

// Nests three levels: sources, their packages, and each package's symbols, with the record's order
// kept at each level.
ordered_json write_library_search_result(const SysmlLibrarySearchResultDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "sources", list_of(record.sources, [](const SysmlLibrarySearchSourceDto& source) {
                             ordered_json entry = ordered_json::object();
                             insert_json_object_field(entry, "source", source.source);
                             insert_json_object_field(
                                 entry, "packages",
                                 list_of(source.packages, [](const SysmlLibrarySearchPackageDto& package) {
                                   ordered_json p = ordered_json::object();
                                   insert_json_object_field(p, "name", package.name);
                                   insert_json_object_field(p, "path", package.path);
                                   insert_json_object_field(p, "source", package.source);
                                   insert_json_object_field(p, "symbols",
                                                            list_of(package.symbols, write_library_search_item));
                                   return p;
                                 }));
                             return entry;
                           }));
  // Both totals are copied from the record, not counted from the lists above, so whoever fills the
  // record must set them.
  insert_json_object_field(out, "symbolTotal", record.symbol_total);
  insert_json_object_field(out, "total", record.total);
  return out;
}

}  // namespace velmar::lsp_server::features
