#pragma once

// Whether a `sysand` executable is usable, and which Sysand project the
// current directory belongs to.
//
// `PATH` is split at ":" and each absolute entry is tried for a regular
// file named "sysand" with execute permission; empty and relative entries
// are skipped, so a `sysand` planted in a checked-out repository never runs.
// The found file is probed with "--version": standard input from
// /dev/null, both output streams read together (at most 64 KiB kept of
// each, the rest drained), killed and reaped after the timeout.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::library_catalog {

struct SysandStatusRecord {
  bool installed = false;
  std::optional<std::string> executable_path;
  std::optional<std::string> version;
  std::optional<std::string> project_root;
  bool manifest_present = false;
  bool lock_present = false;
  std::vector<std::string> dependency_roots;
  std::vector<std::string> warnings;

  friend bool operator==(const SysandStatusRecord&, const SysandStatusRecord&) = default;
};

// What discovery reads of the process (tests give their own).
struct SysandDiscoveryInputs {
  std::optional<std::string> path_variable;                // PATH
  std::optional<std::string> project_root_variable;        // VELMAR_SYSAND_PROJECT_ROOT
  std::optional<std::filesystem::path> current_directory;  // none: unreadable
  std::chrono::milliseconds probe_timeout = std::chrono::seconds(5);

  // The values of the running process.
  static SysandDiscoveryInputs from_process();
};

inline constexpr std::string_view sysand_not_found_warning =
    "Sysand executable was not found on PATH; existing installed dependencies can still be loaded, but package "
    "installation must be performed explicitly.";

SysandStatusRecord find_sysand_executable();
SysandStatusRecord find_sysand_executable(const SysandDiscoveryInputs& inputs);

// The first absolute `PATH` entry holding an executable regular file
// "sysand": the entry joined with the name, as formed.
std::optional<std::filesystem::path> find_sysand_on_path(std::string_view path_variable);

// Runs `executable --version`; its trimmed standard output when it exits
// with status 0 within the timeout and printed something.
std::optional<std::string> probe_sysand_version(const std::filesystem::path& executable,
                                                std::chrono::milliseconds timeout);

}  // namespace velmar::library_catalog
