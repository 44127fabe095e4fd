#pragma once

// The validation that `check` (and the commands that run it) make of a
// loaded workspace: every model file under the targets diagnosed on the
// batch worker, the findings counted by severity, and up to two advice
// lines.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/workspace_engine/batch_diagnostics.hpp"
#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::workspace_engine {

struct CheckValidationRequest {
  std::vector<std::filesystem::path> targets;        // as given, in order
  std::vector<std::filesystem::path> library_paths;  // the configuration's, in order
  std::optional<std::filesystem::path> workspace_root;
  bool strict_diagnostics = false;
  // Set when the caller reads only the report: the build then makes none
  // of the tables that only the publication's readers use.
  bool report_only = false;
};

inline constexpr std::string_view kNoModelFilesMessage =
    "No .sysml or .kerml files were found under the requested path.";
inline constexpr std::string_view kNoTargetMessage = "No target path was provided.";
inline constexpr std::string_view kCascadeAdvice =
    "Many errors may be cascades from a few root syntax issues; fix the earliest error in each file first.";
inline constexpr std::string_view kLibraryAdvice =
    "Configure SysML library roots: ensure the standard library is available (bundled materialization, or pass "
    "`--stdlib-path` / `VELMAR_STDLIB_PATH` / `--library-path` explicitly).";

// Whether one file's findings look like the cascade of a few syntax errors:
// with r recovery findings (codes "missing_semicolon",
// "missing_body_or_semicolon", "recovery_cascade_suppressed" or "recovered_*")
// and s parse errors, r + s >= 3 and 2r >= s (and r >= 1 when s is 0).
bool meets_cascade_rule(std::span<const ClientDiagnostic> diagnostics);

// The report of the worker's records: the counts, the cascade advice (at
// the first file that meets the rule) and, without library paths, the
// library advice when a finding names a missing library context.
ValidationReport assemble_validation_report(std::vector<DocumentDiagnostics> records, const std::filesystem::path& root,
                                            std::span<const std::filesystem::path> library_paths);

// Diagnoses the model files of the request's targets against the loaded
// publication and adds the advice; a file among `unreadable` (by URI) has
// its record from there instead. The no-files case (an empty collection,
// or the no-model-files source error) is `kNoModelFilesMessage` exactly;
// other failures are the display texts of the operations called.
common::Result<ValidationReport, std::string> validate_built_workspace(
    const CheckValidationRequest& request, const std::optional<std::filesystem::path>& loaded_root,
    SharedPublication publication, std::span<const DocumentDiagnostics> unreadable = {},
    ThreadStarter start_thread = ::pthread_create);

struct CheckValidation {
  ValidationReport report;
  SharedPublication publication;
};

// The validation run: the targets resolved to their project directory, the
// workspace loaded there (report deferred; retried while a dependency
// changes during the load) and validated.
common::Result<CheckValidation, std::string> validate_workspace_for_check(std::shared_ptr<const VelmarEngine> engine,
                                                                          const CheckValidationRequest& request);

}  // namespace velmar::workspace_engine
