#pragma once

// The configuration of one command: resolved once, at its start, from the
// global options, the VELMAR_* environment and `config.toml`, into the
// engine the command loads its workspaces with and the facts about the
// library environment that reports print.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/sysand_discovery.hpp"
#include "velmar/server/cli.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace velmar::server {

using library_catalog::EnvironmentLookup;
using StdlibSourceSettings = library_catalog::StandardLibraryCatalog;

// ---- config.toml ----

// The file as written; every key optional (an empty array or table is
// present). Keys outside these eight are ignored whatever their value.
struct ConfigFile {
  std::optional<std::vector<std::string>> library_paths;
  std::optional<std::string> stdlib_path;
  std::optional<bool> no_stdlib;
  std::optional<std::string> standard_library_version;
  std::optional<std::string> standard_library_repo;
  std::optional<std::string> standard_library_content_path;
  std::optional<std::vector<std::string>> disabled_libraries;
  std::optional<std::map<std::string, std::string>> project_libraries;

  friend bool operator==(const ConfigFile&, const ConfigFile&) = default;
};

// Reads the whole file as UTF-8 ("Failed to read <path>: <reason>"), then as
// TOML with strict types ("Failed to parse <path>: <reader's error>", which
// names the key, line and column; a wrong type reads "invalid type: <found>,
// expected <a sequence|a string|a boolean|a map>").
common::Result<ConfigFile, std::string> read_config_file(const std::filesystem::path& path);

// ---- one-element conversions ----

// The operating system's canonical path, or the path unchanged when there
// is none (a path that does not exist stays as given, relative or not).
std::filesystem::path canonical_path(const std::filesystem::path& path);
std::filesystem::path canonical_path_of_text(std::string_view text);
// The pieces between separators, white space trimmed, empty ones dropped:
// in order, or as an ordered set.
std::vector<std::string> trimmed_list_items(std::string_view text, char separator);
std::set<std::string> trimmed_set_items(std::string_view text, char separator);

// The elements of a ":"-separated list of paths. An empty element names no
// directory (never the current one) and is dropped.
std::vector<std::filesystem::path> split_library_path_list(std::string_view text);
// Keeps the first of several paths with the same display text.
std::vector<std::filesystem::path> retain_first_library_paths(std::vector<std::filesystem::path> paths);

// ---- the resolution ----

struct ConfigDirectories {
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
};

// The per-user configuration and data directories (XDG, or VELMAR_CONFIG_DIR
// and VELMAR_DATA_DIR), canonical where they exist; "Could not determine a
// user config directory for velmar." when there are none.
common::Result<ConfigDirectories, std::string> resolve_config_directories(const EnvironmentLookup& environment);

struct ConfigFiles {
  ConfigFile flag_file;     // the --config file (empty without the option)
  ConfigFile default_file;  // config.toml of the configuration directory (empty when not read)
  // The file read: the --config file when it is a regular file, else the
  // default file when it is one.
  std::optional<std::filesystem::path> used;
};

// With --config: that file, canonicalised, must read and parse. Without:
// `config.toml` in the configuration directory when it is a regular file.
common::Result<ConfigFiles, std::string> read_config_files(const Cli& cli, const std::filesystem::path& config_dir);

// The built-in catalogue with version, repository and content path taken
// from the environment (set, UTF-8 and not blank: the untrimmed value),
// else from the --config file, else from the default file.
StdlibSourceSettings resolve_stdlib_source_settings(const ConfigFile& flag_file, const ConfigFile& default_file,
                                                    const EnvironmentLookup& environment);

// Library paths from the first source that has any (--library-path, else
// VELMAR_LIBRARY_PATHS when set, else the files' `library_paths`); the
// files' standard-library path and switch; the command line's; KPAR paths;
// project libraries from every source (command line over environment over
// file); the union of the disabled ids.
common::Result<workspace_engine::LibraryConfiguration, std::string> resolve_library_configuration(
    const Cli& cli, const ConfigFile& flag_file, const ConfigFile& default_file, std::filesystem::path data_dir,
    std::vector<std::filesystem::path> extra_library_roots, StdlibSourceSettings settings,
    const EnvironmentLookup& environment);

// What reports print of a command's configuration.
struct CommandEnvironment {
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
  std::vector<std::filesystem::path> library_roots;
  std::vector<std::filesystem::path> standard_library_roots;
  std::vector<library_catalog::KparLibraryResolution> kpar_libraries;
  StdlibSourceSettings stdlib_settings;
  std::filesystem::path managed_stdlib_dir;
  std::filesystem::path managed_kpar_dir;
  std::optional<std::filesystem::path> config_file;
  std::optional<std::filesystem::path> resolved_stdlib_path;
  std::optional<std::string> stdlib_source;  // "flag", "env", "config", "managed", "bundled", "disabled", ...
  bool used_legacy_fallback = false;
  // The `sysand` integration; only the commands that print it probe for it.
  std::optional<library_catalog::SysandStatusRecord> sysand;
};

struct CommandConfiguration {
  std::shared_ptr<const workspace_engine::VelmarEngine> engine;
  CommandEnvironment environment;
};

// What the resolution decides before any library is looked at.
struct ResolvedLibraryConfiguration {
  ConfigDirectories directories;
  std::optional<std::filesystem::path> config_file;
  workspace_engine::LibraryConfiguration libraries;
};

// Directories, configuration file, standard-library settings and library
// configuration, with the same failures as the whole resolution; nothing
// is installed, materialised or probed.
common::Result<ResolvedLibraryConfiguration, std::string> resolve_command_library_configuration(
    const Cli& cli, const EnvironmentLookup& environment = library_catalog::process_environment);

// Directories, configuration file, standard-library settings, library
// configuration, engine: once per command. Every failure is one text; an
// engine that cannot be built is its error's display text.
common::Result<CommandConfiguration, std::string> resolve_command_configuration(
    const Cli& cli, const EnvironmentLookup& environment = library_catalog::process_environment);

// The same, with the `sysand` integration of the process probed once
// (`environment.sysand`), for the commands that print it.
common::Result<CommandConfiguration, std::string> resolve_configuration_with_sysand(
    const Cli& cli, const EnvironmentLookup& environment = library_catalog::process_environment);

}  // namespace velmar::server
