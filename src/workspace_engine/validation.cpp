#include "velmar/workspace_engine/validation.hpp"

#include <algorithm>
#include <unordered_map>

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

  auto files = collect_target_source_paths(request.targets);
  if (!files) {
    if (files.error().kind() == sysml_source::SourceError::Kind::NoModelFiles) return std::string(kNoModelFilesMessage);
    return source_error_to_load_error(files.error()).to_string();
  }
  if (files->empty()) return std::string(kNoModelFilesMessage);

  std::unordered_map<std::string_view, const DocumentDiagnostics*> unreadable_by_uri;
  for (const DocumentDiagnostics& record : unreadable) unreadable_by_uri.try_emplace(record.uri, &record);
  const DocumentRecordMaker make_record = [&](const sysml_source::Url& uri) {
    if (const auto found = unreadable_by_uri.find(uri.as_str()); found != unreadable_by_uri.end()) {
      return *found->second;
    }
    return batch_document_record(*publication, uri, request.diagnostics_option);
  };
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
  // lowered documents, so they are not kept beside the joined model.
  engine->shared.publication_builder->set_keeps_workspace_lowerings(false);
  // The findings read no value or type of an expression in a context.
  engine->shared.publication_builder->set_makes_contextual_readings(!request.report_only);
  // Nor do they read a syntax tree once it is lowered; the commands that go
  // on to project the model (exports, explanations) keep theirs.
  engine->shared.publication_builder->set_keeps_syntax_trees(!request.report_only);
  auto loaded = load_workspace_with_retry([&]() {
    FilesystemProvider provider =
        new_workspace_load_request(request.targets.front(), *project, engine->environment.library_roots(),
                                   engine->environment.standard_library_roots(), engine->shared);
    WorkspaceTargets targets;
    targets.paths = request.targets;
    targets.workspace_root = *project;
    targets.diagnostics_option = request.diagnostics_option;
    targets.defer_validation_report = true;
    return load_workspace(engine, std::move(provider), std::move(targets), default_load_options());
  });
  if (!loaded) return loaded.error().to_string();

  const SharedSnapshot& snapshot = *loaded;
  auto report =
      validate_built_workspace(request, snapshot->workspace_root, snapshot->publication, snapshot->unreadable_documents);
  if (!report) return std::move(report).error();
  return CheckValidation{std::move(*report), snapshot->publication};
}

}  // namespace velmar::workspace_engine
