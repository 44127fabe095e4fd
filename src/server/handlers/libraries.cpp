/*
 * Runs the status, path and clear-cache actions on KPAR libraries. run_libraries obtains the
 * library resolutions by one of two routes, narrows them by the optional id and dispatches on the
 * command's variant to one printer. The printers receive pointers, not copies, so the vector of
 * resolutions stays alive and unchanged in run_libraries until they return. Each gives back a
 * Printed, whose text goes to standard output before its failure, if there is one, becomes the
 * outcome.
 */
#include "velmar/server/handlers.hpp"
#include "velmar/server/status_report.hpp"
#include "velmar/workspace_engine/targets.hpp"

#include "../standard_output.hpp"

namespace velmar::server {
namespace {

using workspace_engine::display_path;

// What a run printed and, when it stopped early, why: lines printed before
// a failure stay printed.
struct Printed {
  std::string text;
  // Empty when the whole selection was handled; otherwise the error of the first library that
  // failed, after which no further one is tried.
  std::optional<std::string> failure;
};

// True only when source is set, because an empty optional equals none of these strings;
// libraries_status relies on that when it dereferences source.
bool has_explicit_source(const KparLibraryResolution& library) {
  return library.source == "env" || library.source == "flag" || library.source == "custom";
}

Printed libraries_status(std::span<const KparLibraryResolution* const> selected) {
  Printed printed;
  for (const KparLibraryResolution* library : selected) {
    printed.text += "[" + library->id + "] " + library->display_name + "\n";
    if (has_explicit_source(*library)) {
      printed.text += "  pinned version: " + library->descriptor.version + "\n";
      printed.text += "  resolved path: " +
                      (library->resolved_path ? display_path(*library->resolved_path) : std::string("(none)")) + "\n";
      printed.text += "  source: " + *library->source + "\n";
    } else if (library->source == "disabled") {
      printed.text += "  disabled: yes (not used for resolution)\n";
    } else {
      // Only a library with neither an explicit source nor "disabled" is looked up among the
      // managed ones.
      auto status = library_catalog::managed_kpar_library_status(library->layout, library->descriptor);
      if (!status) {
        // This library's heading is already in the text, so it is the last thing printed before
        // the error.
        printed.failure = std::move(status).error();
        return printed;
      }
      printed.text += render_kpar_library_status_text(*status);
    }
    printed.text += "\n";
  }
  return printed;
}

Printed libraries_path(std::span<const KparLibraryResolution* const> selected, bool one_id) {
  Printed printed;
  for (const KparLibraryResolution* library : selected) {
    std::string path;
    if (library->source == "disabled") {
      printed.failure = "KPAR library '" + library->id + "' is disabled and has no active resolution path.";
      return printed;
    }
    // A path that is already resolved wins, and the managed status is not consulted.
    if (library->resolved_path) {
      path = display_path(*library->resolved_path);
    } else {
      auto status = library_catalog::managed_kpar_library_status(library->layout, library->descriptor);
      if (!status) {
        printed.failure = std::move(status).error();
        return printed;
      }
      // An install path counts only together with ready; either one missing ends the run with this
      // failure.
      if (!status->ready || !status->install_path) {
        printed.failure = "No path is currently configured or installed for KPAR library '" + library->id + "'.";
        return printed;
      }
      path = *status->install_path;
    }
    // Whether an id was given decides the form, not the size of the selection: "/k/a" alone with
    // an id, "a=/k/a" without one.
    printed.text += one_id ? path + "\n" : library->id + "=" + path + "\n";
  }
  return printed;
}

Printed libraries_clear_cache(std::span<const KparLibraryResolution* const> selected) {
  Printed printed;
  bool any = false;
  for (const KparLibraryResolution* library : selected) {
    auto cleared = library_catalog::clear_managed_kpar_library(library->layout);
    // Libraries cleared before the failure stay cleared, and their lines are still returned.
    if (!cleared) {
      printed.failure = std::move(cleared).error();
      return printed;
    }
    if (*cleared) {
      any = true;
      printed.text += "Cleared materialized " + library->display_name + " data from the velmar data directory.\n";
    }
  }
  if (!any) printed.text += "No materialized KPAR library data was found.\n";
  return printed;
}

// The registered libraries of the configuration, resolved without
// installing any: clearing must not install a library just before
// removing it.
common::Result<std::vector<KparLibraryResolution>, std::string> uninstalled_kpar_libraries(const Cli& cli) {
  auto configuration = resolve_command_library_configuration(cli);
  if (!configuration) return std::move(configuration).error();
  // Must be set before the libraries are moved into the builder, since resolution sees only the
  // builder's settings.
  configuration->libraries.materialize_kpar_libraries = false;
  workspace_engine::EngineBuilder builder = workspace_engine::new_engine_builder(std::move(configuration->libraries));
  builder.settings.cache_dir = *builder.cache_dir;
  return library_catalog::resolve_kpar_libraries(builder.settings);
}

} // namespace

CommandOutcome run_libraries(const Cli& cli, const LibrariesCommand& command) {
  const bool clearing = std::holds_alternative<LibrariesCommand::ClearCache>(command.value);
  std::vector<KparLibraryResolution> libraries;
  if (clearing) {
    auto resolved = uninstalled_kpar_libraries(cli);
    if (!resolved) return CommandOutcome::failure(std::move(resolved).error());
    libraries = std::move(*resolved);
  } else {
    auto configuration = resolve_command_configuration(cli);
    if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
    libraries = std::move(configuration->environment.kpar_libraries);
  }
  // The explicit return type makes this a reference into command rather than a copy, and every
  // action must therefore have args.id.
  const std::optional<std::string>& id =
      std::visit([](const auto& action) -> const std::optional<std::string>& { return action.args.id; }, command.value);
  auto selected = select_kpar_libraries(libraries, id);
  if (!selected) return CommandOutcome::failure(std::move(selected).error());

  const Printed printed = std::visit(
      [&](const auto& action) {
        using T = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<T, LibrariesCommand::Status>) return libraries_status(*selected);
        else if constexpr (std::is_same_v<T, LibrariesCommand::Path>) return libraries_path(*selected, id.has_value());
        else return libraries_clear_cache(*selected);
      },
      command.value);
  // Written before the failure is looked at: if the third of five libraries fails, the first two
  // still appear. A failed write is reported in place of printed.failure.
  if (auto written = write_standard_output(printed.text, "the library status"); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  if (printed.failure) return CommandOutcome::failure(*printed.failure);
  return CommandOutcome::success();
}

} // namespace velmar::server
