#pragma once

// What `doctor`, `stdlib`, `libraries` and `sysand status` report about the
// library environment: the doctor report gathered from a command's resolved
// configuration and the install status of the managed libraries, and the
// text and JSON forms of the records these commands print.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/library_catalog/sysand_discovery.hpp"
#include "velmar/server/command_config.hpp"

namespace velmar::server {

using library_catalog::KparLibraryResolution;
using library_catalog::SysandStatusRecord;
// The install status of the managed standard library and of one managed
// KPAR library; `ready` is the record's "is_installed".
using StdlibStatusRecord = library_catalog::ManagedStdlibStatus;
using KparLibraryStatusRecord = library_catalog::ManagedKparLibraryStatus;

// One library root and whether it exists when the report is made.
struct LibraryPathEntry {
  std::string path;
  bool exists = false;
  friend bool operator==(const LibraryPathEntry&, const LibraryPathEntry&) = default;
};

// One KPAR library as the doctor sees it.
struct KparLibraryEntry {
  std::string id;
  std::string display_name;
  std::optional<std::string> path;
  std::optional<std::string> source;
  std::string source_kind;
  KparLibraryStatusRecord status;
  friend bool operator==(const KparLibraryEntry&, const KparLibraryEntry&) = default;
};

struct DoctorReport {
  std::string version;
  std::string mode;
  std::optional<std::string> config_file_used;
  std::string config_dir;
  std::string data_dir;
  std::optional<std::string> resolved_stdlib_path;
  std::vector<std::string> stdlib_roots;
  std::optional<std::string> stdlib_source;
  std::string stdlib_source_kind;  // "canonical-managed", "compatibility-fallback", "bundled", "disabled", "none"
  bool used_legacy_vscode_fallback = false;
  SysandStatusRecord sysand;
  StdlibStatusRecord standard_library_status;
  std::vector<KparLibraryEntry> kpar_libraries;
  std::vector<LibraryPathEntry> library_paths;
  friend bool operator==(const DoctorReport&, const DoctorReport&) = default;
};

// The kind of a library's source label: "env" and "flag" are "override",
// "custom", "managed" ("canonical-managed"), "bundled" and "disabled" their
// own; any other label, or none, "none".
std::string_view source_kind_label(const std::optional<std::string>& source);

// The managed standard library's status for the environment's settings,
// with the install path and the source filled from the resolved standard
// library where the install has none. A resolved path that did not come
// from "env", "flag" or "config" counts as installed only while it exists.
common::Result<StdlibStatusRecord, std::string> environment_stdlib_status(const CommandEnvironment& environment);

// The doctor's view of one KPAR library of the environment (the installed
// flag of one not set by "env", "flag" or "custom" re-checked the same way).
common::Result<KparLibraryEntry, std::string> build_kpar_library_entry(const KparLibraryResolution& library);

// The report of `environment` (whose `sysand` record it copies; without
// one, an empty record). Fails with the first status error.
common::Result<DoctorReport, std::string> build_doctor_report(std::string_view mode,
                                                              const CommandEnvironment& environment);

// The libraries whose id equals `id` exactly, or all of them in order
// without one; "Unknown KPAR library id '<id>'. Registered: <ids>" when
// none has it.
common::Result<std::vector<const KparLibraryResolution*>, std::string> select_kpar_libraries(
    std::span<const KparLibraryResolution> libraries, const std::optional<std::string>& id);

// ---- printed forms, each ending with a line feed ----

std::string render_doctor_text(const DoctorReport& report);
// Pretty-printed with two spaces, members in record order; texts made
// valid UTF-8 first (U+FFFD). Fails with "Failed to serialize doctor report
// as JSON: ...".
common::Result<std::string, std::string> render_doctor_json(const DoctorReport& report);

std::string render_sysand_status_text(const SysandStatusRecord& record);
// The same writing; fails with "Failed to serialize Sysand status: ...".
common::Result<std::string, std::string> render_sysand_status_json(const SysandStatusRecord& record);

// The lines of `stdlib status`, and those of one managed library in
// `libraries status` (indented by two spaces).
std::string render_stdlib_status_text(const StdlibStatusRecord& status);
std::string render_kpar_library_status_text(const KparLibraryStatusRecord& status);

}  // namespace velmar::server
