// The doctor report: the resolved configuration of a command and the
// install status of its libraries, gathered in record order.

#include <filesystem>

#include "velmar/server/status_report.hpp"
#include "velmar/server/version.hpp"
#include "velmar/workspace_engine/targets.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using workspace_engine::display_path;

bool path_exists_now(const fs::path& path) {
  std::error_code error;
  // The error_code overload reports trouble through `error` and does not throw; a path that cannot
  // be examined counts as absent.
  return fs::exists(path, error);
}

bool is_one_of(const std::optional<std::string>& label, std::initializer_list<std::string_view> labels) {
  // A missing label is never explicit, so adjust_status checks the path of a library without a
  // source.
  if (!label) return false;
  for (const std::string_view candidate : labels) {
    if (*label == candidate) return true;
  }
  return false;
}

// Where the status of an install knows no path or source, the resolved
// library's stand in; a path the user did not name explicitly is only
// installed while it exists.
template <typename Status>
void adjust_status(Status& status, const std::optional<fs::path>& resolved, const std::optional<std::string>& source,
                   std::initializer_list<std::string_view> explicit_labels) {
  // Only gaps are filled: a path or source the install status already has wins over the resolved
  // one.
  if (!status.install_path && resolved) status.install_path = display_path(*resolved);
  if (!status.source_kind && source) status.source_kind = *source;
  // This can turn ready off but never on. A "managed" library whose resolved path has been deleted
  // becomes not ready, while one from "flag" keeps the value it came with. Without a resolved path
  // nothing changes.
  if (resolved && !is_one_of(source, explicit_labels)) status.ready = status.ready && path_exists_now(*resolved);
}

// The standard library's kind in the doctor report: a rule of its own,
// with "compatibility-fallback" and no "override".
std::string_view doctor_stdlib_kind(const CommandEnvironment& environment, bool& legacy) {
  const std::optional<std::string>& source = environment.stdlib_source;
  legacy = false;
  // An empty optional compares unequal to each literal, so a missing source falls through to the
  // fallback test and then to "none".
  if (source == "managed") {
    legacy = environment.used_legacy_fallback;
    return "canonical-managed";
  }
  // The order of the tests matters. A managed library found through the fallback keeps its managed
  // kind and only sets the flag; for other sources, such as "bundled", the fallback hides the
  // source.
  if (environment.used_legacy_fallback) {
    legacy = true;
    return "compatibility-fallback";
  }
  if (source == "bundled") return "bundled";
  if (source == "disabled") return "disabled";
  return "none";
}

}  // namespace

// Labels not listed here read as "none", and that includes "config", which
// environment_stdlib_status treats as an explicit choice.
std::string_view source_kind_label(const std::optional<std::string>& source) {
  if (!source) return "none";
  if (*source == "env" || *source == "flag") return "override";
  if (*source == "custom") return "custom";
  if (*source == "managed") return "canonical-managed";
  if (*source == "bundled") return "bundled";
  if (*source == "disabled") return "disabled";
  return "none";
}

common::Result<StdlibStatusRecord, std::string> environment_stdlib_status(const CommandEnvironment& environment) {
  auto status = library_catalog::managed_stdlib_status(library_catalog::new_managed_stdlib_root(environment.data_dir),
                                                       environment.stdlib_settings.version);
  if (!status) return std::move(status).error();
  // The explicit labels differ by library type: "config" counts here, "custom" in
  // build_kpar_library_entry. A label missing from the list makes readiness depend on the path
  // existing.
  adjust_status(*status, environment.resolved_stdlib_path, environment.stdlib_source, {"env", "flag", "config"});
  return std::move(*status);
}

common::Result<KparLibraryEntry, std::string> build_kpar_library_entry(const KparLibraryResolution& library) {
  auto status = library_catalog::managed_kpar_library_status(library.layout, library.descriptor);
  if (!status) return std::move(status).error();
  // Has to run before the status is moved into the entry below, or the entry would lack the
  // filled-in path, source and readiness.
  adjust_status(*status, library.resolved_path, library.source, {"env", "flag", "custom"});
  KparLibraryEntry entry;
  entry.id = library.id;
  entry.display_name = library.display_name;
  if (library.resolved_path) entry.path = display_path(*library.resolved_path);
  entry.source = library.source;
  entry.source_kind = std::string(source_kind_label(library.source));
  // The status is moved out here and must not be read afterwards.
  entry.status = std::move(*status);
  return entry;
}

common::Result<DoctorReport, std::string> build_doctor_report(std::string_view mode,
                                                              const CommandEnvironment& environment) {
  DoctorReport report;
  report.version = std::string(program_version);
  report.mode = std::string(mode);
  if (environment.config_file) report.config_file_used = display_path(*environment.config_file);
  report.config_dir = display_path(environment.config_dir);
  report.data_dir = display_path(environment.data_dir);
  if (environment.resolved_stdlib_path) report.resolved_stdlib_path = display_path(*environment.resolved_stdlib_path);
  for (const fs::path& root : environment.standard_library_roots) report.stdlib_roots.push_back(display_path(root));
  report.stdlib_source = environment.stdlib_source;
  // The call also writes the legacy flag of the report through its reference parameter.
  report.stdlib_source_kind = std::string(doctor_stdlib_kind(environment, report.used_legacy_vscode_fallback));
  if (environment.sysand) report.sysand = *environment.sysand;
  auto stdlib = environment_stdlib_status(environment);
  // One status that cannot be read fails the whole report, here and in the loop below; no partial
  // report is returned.
  if (!stdlib) return std::move(stdlib).error();
  report.standard_library_status = std::move(*stdlib);
  for (const KparLibraryResolution& library : environment.kpar_libraries) {
    auto entry = build_kpar_library_entry(library);
    if (!entry) return std::move(entry).error();
    report.kpar_libraries.push_back(std::move(*entry));
  }
  for (const fs::path& root : environment.library_roots) {
    // A root that does not exist is still listed, with false beside it, so the user can see a
    // wrong setting.
    report.library_paths.push_back({display_path(root), path_exists_now(root)});
  }
  return report;
}

common::Result<std::vector<const KparLibraryResolution*>, std::string> select_kpar_libraries(
    std::span<const KparLibraryResolution> libraries, const std::optional<std::string>& id) {
  // The pointers refer to the caller's libraries, which must outlive the result.
  std::vector<const KparLibraryResolution*> selected;
  for (const KparLibraryResolution& library : libraries) {
    // Without an id every library is selected, and an empty result is then a success. Only an id
    // that matches nothing is an error.
    if (!id || library.id == *id) selected.push_back(&library);
  }
  if (id && selected.empty()) {
    std::string registered;
    for (const KparLibraryResolution& library : libraries) {
      if (!registered.empty()) registered += ", ";
      registered += library.id;
    }
    // The string converts to the error side of the Result.
    return "Unknown KPAR library id '" + *id + "'. Registered: " + registered;
  }
  return selected;
}

}  // namespace velmar::server
