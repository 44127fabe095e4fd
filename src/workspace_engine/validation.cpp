#include "velmar/workspace_engine/validation.hpp"

#include <algorithm>
#include <unordered_map>

#include "velmar/common/allocator.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/workspace_engine/load.hpp"
#include "velmar/workspace_engine/targets.hpp"

namespace velmar::workspace_engine {
namespace {

bool is_recovery_code(std::string_view code) {
  return code == "missing_semicolon" || code == "missing_body_or_semicolon" || code == "recovery_cascade_suppressed" ||
         code.starts_with("recovered_");
}

bool is_library_context_code(std::string_view code) {
  return code == "missing_library_context" || code == "unresolved_import_target" ||
         code == "unresolved_type_reference" || code == "unresolved_specializes_reference";
}

// The model files of the request's targets; none is an error.
common::Result<std::vector<std::filesystem::path>, std::string> checked_source_paths(
    const CheckValidationRequest& request) {
  auto files = collect_target_source_paths(request.targets);
  if (!files) {
    if (files.error().kind() == sysml_source::SourceError::Kind::NoModelFiles) return std::string(kNoModelFilesMessage);
    return source_error_to_load_error(files.error()).to_string();
  }
  if (files->empty()) return std::string(kNoModelFilesMessage);
  return std::move(*files);
}

// The record of each URI of a built workspace: its unreadable record, or the
// publication's findings for it.
DocumentRecordMaker built_record_maker(const CheckValidationRequest& request, const SemanticPublication& publication,
                                       std::span<const DocumentDiagnostics> unreadable) {
  std::unordered_map<std::string_view, const DocumentDiagnostics*> unreadable_by_uri;
  for (const DocumentDiagnostics& record : unreadable) unreadable_by_uri.try_emplace(record.uri, &record);
  return [unreadable_by_uri = std::move(unreadable_by_uri), &publication,
          strict = request.strict_diagnostics](const sysml_source::Url& uri) {
    if (const auto found = unreadable_by_uri.find(uri.as_str()); found != unreadable_by_uri.end()) {
      return *found->second;
    }
    return batch_document_record(publication, uri, strict);
  };
}

// `validate_built_workspace` on the load's own snapshot, whose URIs of the
// requested files the load found already.
common::Result<ValidationReport, std::string> validate_loaded_workspace(const CheckValidationRequest& request,
                                                                        const WorkspaceSnapshot& snapshot) {
  auto resolved = resolve_workspace_targets(request.targets, request.workspace_root);
  if (!resolved) return resolved.error().to_string();
  const DocumentRecordMaker make_record =
      built_record_maker(request, *snapshot.publication, snapshot.unreadable_documents);
  auto records = run_batch_records(snapshot.target_document_uris, make_record);
  if (!records) return std::move(records).error();
  return assemble_validation_report(std::move(*records), snapshot.workspace_root, request.library_paths);
}

// A report-only check whose publication holds this many findings or more
// makes its records after the rest of the publication is freed: with a
// finding for every level of a deeply nested expression, the findings and
// their records would otherwise come on top of the whole model. A smaller
// report takes little beside the model, and its publication is left to the
// end of the run.
constexpr std::size_t kFindingsTakenFromPublication = 10'000;

// The validation of a load that the caller holds alone, unshared: each
// document's run of findings is found, the findings are taken out of the
// publication and the rest of it (the model, the index, the parses) is
// freed; the records are then made from the taken findings, their texts
// moved rather than copied. The report is the one
// `validate_built_workspace` makes of the same load.
common::Result<ValidationReport, std::string> validate_own_workspace(const CheckValidationRequest& request,
                                                                     OwnedLoad loaded) {
  auto resolved = resolve_workspace_targets(request.targets, request.workspace_root);
  if (!resolved) return resolved.error().to_string();
  WorkspaceSnapshot& snapshot = loaded.snapshot;
  const std::filesystem::path root = snapshot.workspace_root;

  // The load found the URIs of the requested files.
  const std::vector<sysml_source::Url> uris = std::move(snapshot.target_document_uris);

  // Per URI, in the worker's order: its unreadable record, or its run of
  // the publication's findings.
  struct Source {
    std::optional<DocumentDiagnostics> unreadable;
    std::size_t start = 0;
    std::size_t count = 0;
  };
  std::vector<Source> sources(uris.size());
  std::unordered_map<std::string_view, std::size_t> source_of_uri;
  {
    std::unordered_map<std::string_view, const DocumentDiagnostics*> unreadable_by_uri;
    for (const DocumentDiagnostics& record : snapshot.unreadable_documents) {
      unreadable_by_uri.try_emplace(record.uri, &record);
    }
    const SemanticPublication& publication = loaded.publication;
    for (std::size_t i = 0; i < uris.size(); ++i) {
      const std::string_view uri = uris[i].as_str();
      source_of_uri.try_emplace(uri, i);
      if (const auto found = unreadable_by_uri.find(uri); found != unreadable_by_uri.end()) {
        sources[i].unreadable = *found->second;
        continue;
      }
      const auto slice = sysml_resolution::publication::publication_document_diagnostics(publication, uri);
      sources[i].start = slice.diagnostics.empty()
                             ? 0
                             : static_cast<std::size_t>(slice.diagnostics.data() - publication.diagnostics.data());
      sources[i].count = slice.diagnostics.size();
    }
  }
  std::vector<sysml_resolution::diagnose::SemanticDiagnostic> findings = std::move(loaded.publication.diagnostics);
  // The rest of the load goes before the records are made.
  loaded = OwnedLoad{};
  // The model was built on the pool's threads, each allocating from a heap
  // of its own; the records, made on the worker, cannot reuse those pages.
  common::release_freed_memory();

  const DocumentRecordMaker make_record = [&](const sysml_source::Url& uri) {
    const auto found = source_of_uri.find(uri.as_str());
    if (found == source_of_uri.end()) return batch_record_of_findings(uri, {}, request.strict_diagnostics);
    Source& source = sources[found->second];
    if (source.unreadable) return std::move(*source.unreadable);
    return batch_record_of_findings(
        uri, std::span<sysml_resolution::diagnose::SemanticDiagnostic>(findings).subspan(source.start, source.count),
        request.strict_diagnostics);
  };
  auto records = run_batch_records(uris, make_record);
  findings = {};
  if (!records) return std::move(records).error();
  return assemble_validation_report(std::move(*records), root, request.library_paths);
}

}  // namespace

bool meets_cascade_rule(std::span<const ClientDiagnostic> diagnostics) {
  std::uint64_t recovery = 0;
  std::uint64_t syntax_errors = 0;
  for (const ClientDiagnostic& diagnostic : diagnostics) {
    if (is_recovery_code(diagnostic.code)) ++recovery;
    if (diagnostic.source == "sysml" && diagnostic.severity == kSeverityError) ++syntax_errors;
  }
  if (recovery + syntax_errors < 3) return false;
  if (syntax_errors == 0) return recovery >= 1;
  return 2 * recovery >= syntax_errors;
}

common::Result<ValidationReport, std::string> validate_built_workspace(
    const CheckValidationRequest& request, const std::optional<std::filesystem::path>& loaded_root,
    SharedPublication publication, std::span<const DocumentDiagnostics> unreadable, ThreadStarter start_thread) {
  auto resolved = resolve_workspace_targets(request.targets, request.workspace_root);
  if (!resolved) return resolved.error().to_string();
  const std::filesystem::path& root = loaded_root ? *loaded_root : *resolved;

  auto files = checked_source_paths(request);
  if (!files) return std::move(files).error();

  const DocumentRecordMaker make_record = built_record_maker(request, *publication, unreadable);
  auto records = run_batch_diagnostics(*files, make_record, start_thread);
  if (!records) return std::move(records).error();

  return assemble_validation_report(std::move(*records), root, request.library_paths);
}

ValidationReport assemble_validation_report(std::vector<DocumentDiagnostics> records, const std::filesystem::path& root,
                                            std::span<const std::filesystem::path> library_paths) {
  ValidationReport report;
  report.documents = std::move(records);
  for (const DocumentDiagnostics& record : report.documents) {
    if (meets_cascade_rule(record.diagnostics)) {
      report.advice.emplace_back(kCascadeAdvice);
      break;
    }
  }
  report.summary = count_severities(report.documents);
  if (library_paths.empty() && !report.documents.empty()) {
    const bool wanted = std::any_of(report.documents.begin(), report.documents.end(), [](const DocumentDiagnostics& d) {
      return std::any_of(d.diagnostics.begin(), d.diagnostics.end(),
                         [](const ClientDiagnostic& diagnostic) { return is_library_context_code(diagnostic.code); });
    });
    if (wanted) report.advice.emplace_back(kLibraryAdvice);
  }
  report.workspace_root = display_path(root);
  for (const std::filesystem::path& path : library_paths) report.resolved_library_paths.push_back(display_path(path));
  return report;
}

common::Result<CheckValidation, std::string> validate_workspace_for_check(std::shared_ptr<const VelmarEngine> engine,
                                                                          const CheckValidationRequest& request) {
  if (request.targets.empty()) return std::string(kNoTargetMessage);
  auto project = resolve_workspace_targets(request.targets, request.workspace_root);
  if (!project) return project.error().to_string();

  // A check builds its workspace once: nothing reuses the workspace's
  // lowered documents, so they are not kept beside the joined model. The
  // findings read no value or type of an expression in a context, no syntax
  // tree once lowered, no expression tree once the index is made and none
  // of the index tables of positions, identities and edges that the
  // editor's queries and the exports read: a report-only check keeps none
  // of them, and the commands that go on to project the model (exports,
  // explanations) keep them all.
  WorkspaceLoadOptions options = default_load_options();
  options.retention = request.report_only ? RetentionPolicy::findings_only() : RetentionPolicy::single_build();
  auto loaded = load_workspace_with_retry([&]() {
    FilesystemProvider provider =
        new_workspace_load_request(request.targets.front(), *project, engine->environment.library_roots(),
                                   engine->environment.standard_library_roots(), engine->shared);
    WorkspaceTargets targets;
    targets.paths = request.targets;
    targets.workspace_root = *project;
    targets.strict_diagnostics = request.strict_diagnostics;
    targets.defer_validation_report = true;
    return load_owned_workspace(engine, std::move(provider), std::move(targets), options);
  });
  if (!loaded) return loaded.error().to_string();

  if (request.report_only && loaded->publication.diagnostics.size() >= kFindingsTakenFromPublication) {
    auto report = validate_own_workspace(request, std::move(*loaded));
    if (!report) return std::move(report).error();
    return CheckValidation{std::move(*report), nullptr};
  }
  const SharedSnapshot snapshot = share_load(std::move(*loaded));
  auto report = validate_loaded_workspace(request, *snapshot);
  if (!report) return std::move(report).error();
  return CheckValidation{std::move(*report), snapshot->publication};
}

}  // namespace velmar::workspace_engine
