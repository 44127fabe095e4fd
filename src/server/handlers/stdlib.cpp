/*
 * Runs the status, path and clear-cache actions on the managed standard library. run_stdlib
 * dispatches on the command's variant to a helper that returns finished text or an error, and is
 * the one place that prints. Status and path go through pinned_environment, which resolves the
 * full configuration first; clearing takes the lighter library configuration. All three derive the
 * managed root from a data directory with new_managed_stdlib_root.
 */
#include "velmar/server/handlers.hpp"
#include "velmar/server/status_report.hpp"
#include "velmar/workspace_engine/targets.hpp"

#include "../standard_output.hpp"

namespace velmar::server {
namespace {

// The environment with the pinned settings this run's options replace.
common::Result<CommandEnvironment, std::string> pinned_environment(const Cli& cli, const StdlibStatusArgs& args) {
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return common::failure(std::move(configuration).error());
  CommandEnvironment environment = std::move(configuration->environment);
  // An option that was not given leaves the configured value in place. The configuration is
  // already resolved here, so these values do not alter a path it resolved.
  if (args.version) environment.stdlib_settings.version = *args.version;
  if (args.repo) environment.stdlib_settings.repo = *args.repo;
  if (args.content_path) environment.stdlib_settings.content_path = *args.content_path;
  return environment;
}

common::Result<std::string, std::string> stdlib_status(const Cli& cli, const StdlibStatusArgs& args) {
  auto environment = pinned_environment(cli, args);
  if (!environment) return common::failure(std::move(environment).error());
  // The lookup takes the root and the version, so a version given as an option selects which
  // installation is reported.
  auto status = library_catalog::managed_stdlib_status(library_catalog::new_managed_stdlib_root(environment->data_dir),
                                                       environment->stdlib_settings.version);
  if (!status) return common::failure(std::move(status).error());
  return render_stdlib_status_text(*status);
}

common::Result<std::string, std::string> stdlib_path(const Cli& cli, const StdlibStatusArgs& args) {
  auto environment = pinned_environment(cli, args);
  if (!environment) return common::failure(std::move(environment).error());
  // A path resolved by the configuration is printed at once; the managed installation, and with it
  // the version option, matters only when there is none.
  if (environment->resolved_stdlib_path) return workspace_engine::display_path(*environment->resolved_stdlib_path) + "\n";
  auto status = library_catalog::managed_stdlib_status(library_catalog::new_managed_stdlib_root(environment->data_dir),
                                                       environment->stdlib_settings.version);
  if (!status) return common::failure(std::move(status).error());
  // Both are needed: an install path without ready falls through to the failure below.
  if (status->ready && status->install_path) return *status->install_path + "\n";
  return common::failure(std::string("No standard library path is currently configured or installed."));
}

// Clearing resolves the configuration without building an engine: that
// would install the standard library again just before removing it.
common::Result<std::string, std::string> stdlib_clear_cache(const Cli& cli) {
  auto configuration = resolve_command_library_configuration(cli);
  if (!configuration) return common::failure(std::move(configuration).error());
  auto cleared =
      library_catalog::clear_managed_stdlib(library_catalog::new_managed_stdlib_root(configuration->directories.data_dir));
  if (!cleared) return common::failure(std::move(cleared).error());
  // False means there was nothing to remove, which is a success with its own message, not an
  // error.
  return std::string(*cleared ? "Cleared materialized standard library data from the velmar data directory.\n"
                              : "No materialized standard library data was found.\n");
}

} // namespace

CommandOutcome run_stdlib(const Cli& cli, const StdlibCommand& command) {
  auto output = std::visit(
      [&](const auto& action) -> common::Result<std::string, std::string> {
        using T = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<T, StdlibCommand::Status>) return stdlib_status(cli, action.args);
        else if constexpr (std::is_same_v<T, StdlibCommand::Path>) return stdlib_path(cli, action.args);
        else return stdlib_clear_cache(cli);
      },
      command.value);
  // A helper returns text or an error, never both, so a failed action prints nothing to standard
  // output.
  if (!output) return CommandOutcome::failure(std::move(output).error());
  if (auto written = write_standard_output(*output, "the standard library status"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success();
}

} // namespace velmar::server
