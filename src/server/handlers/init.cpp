#include <filesystem>
#include <string>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/dependency_admission.hpp"
#include "velmar/server/check_report.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/command_config.hpp"
#include "velmar/server/handlers.hpp"
#include "velmar/server/starter_workspace.hpp"
#include "velmar/workspace/discovery.hpp"

#include "../standard_output.hpp"

namespace velmar::server {

namespace fs = std::filesystem;

namespace {

// The validation of the folder `init` works on, as `check` of it as a root.
common::Result<CheckReport, std::string> validate_folder(const CommandConfiguration& configuration,
                                                         const fs::path& folder) {
  CheckArgs check;
  check.path = folder;
  check.workspace_root = folder;
  auto validated = run_check_validation(configuration, check);
  if (!validated) return common::failure(std::move(validated).error());
  validated->publication.reset();
  return std::move(validated->report);
}

// The report of a validation with errors printed, then `message` as the failure.
CommandOutcome failed_validation(const CheckReport& report, std::string message) {
  auto text = render_check_report(report, OutputFormat::Text);
  if (!text) return CommandOutcome::failure(std::move(text).error());
  if (auto written = write_standard_output(*text, "the report"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::failure(std::move(message));
}

}  // namespace

CommandOutcome run_init(const Cli& cli, const InitArgs& args) {
  // One configuration for both the manifest's usages and the validation.
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
  auto usages = library_catalog::build_reproducible_manifest(configuration->engine->environment.resolution);
  if (!usages) return CommandOutcome::failure(std::move(usages).error());
  const std::string directory = common::lossy_utf8(args.path.native());
  // A folder that holds models already is checked before anything is
  // written into it: a model that does not parse, an unreadable file or a
  // nested project fails `init` with the folder as it was.
  bool holds_models = false;
  std::error_code inspect_error;
  if (fs::is_directory(args.path, inspect_error) && !fs::exists(args.path / ".project.json", inspect_error)) {
    const auto models = workspace::collect_model_files({args.path});
    holds_models = models || models.error().kind() != sysml_source::SourceError::Kind::NoModelFiles;
  }
  if (holds_models) {
    auto report = validate_folder(*configuration, args.path);
    if (!report) return CommandOutcome::failure(std::move(report).error());
    if (report->summary.error_count != 0) {
      return failed_validation(*report, "no starter workspace was created at " + directory +
                                            ": its models fail validation with " +
                                            std::to_string(report->summary.error_count) + " error(s)");
    }
  }
  auto scaffold = scaffold_starter_workspace(args.path, std::move(*usages));
  if (!scaffold) return CommandOutcome::failure(std::move(scaffold).error());

  const std::string created = "Created starter SysML v2 workspace at " + directory + " (" +
                              std::to_string(scaffold->files_written) + " files; validation passed).\n";
  // A folder that held other files only (notes, drawings) gets its manifest
  // and has no model to validate: that is a starter workspace too, not a
  // failure after the manifest was written.
  const auto models = workspace::collect_model_files({args.path});
  if (!models && models.error().kind() == sysml_source::SourceError::Kind::NoModelFiles) {
    if (auto written = write_standard_output(created, "the result"); !written) {
      return CommandOutcome::failure(std::move(written).error());
    }
    return CommandOutcome::success();
  }

  auto report = validate_folder(*configuration, args.path);
  if (!report) return CommandOutcome::failure(std::move(report).error());
  if (report->summary.error_count != 0) {
    return failed_validation(*report, "starter workspace was created at " + directory + " but failed validation with " +
                                          std::to_string(report->summary.error_count) + " error(s)");
  }
  if (auto written = write_standard_output(created, "the result"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

}  // namespace velmar::server
