#pragma once

// What the outside package manager Sysand locked and installed: the lock
// file `sysand-lock.toml` of a project root, the environment file
// `env.toml` of its Sysand directory, and the library bindings of the
// locked projects a project uses. Nothing is ever written, installed or
// repaired here: a missing or stale installation is an error that says
// what to do.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/result.hpp"
#include "velmar/library_catalog/toml_record.hpp"

namespace velmar::library_catalog {

struct LockedProject {
  std::string name;
  std::string version;
  std::vector<std::string> identifiers;
  std::vector<std::string> usages;

  friend bool operator==(const LockedProject&, const LockedProject&) = default;
};

struct Lock {
  std::string lock_version;
  std::vector<LockedProject> project;

  friend bool operator==(const Lock&, const Lock&) = default;
};

struct InstalledProject {
  std::string name;
  std::string version;
  std::string path;
  std::vector<std::string> identifiers;
  std::vector<std::string> usages;
  bool editable = false;

  friend bool operator==(const InstalledProject&, const InstalledProject&) = default;
};

struct Environment {
  std::string version;
  std::vector<InstalledProject> project;

  friend bool operator==(const Environment&, const Environment&) = default;
};

Result<Lock, TomlReadError> parse_sysand_lock(std::string_view text);
Result<Environment, TomlReadError> parse_sysand_environment(std::string_view text);

// The bindings of the locked projects that answer `resources` (in order,
// repeats allowed): each with the canonical directories of the project and
// of every project it uses, transitively (standard-library resources are
// not followed). A resource no lock entry names gives no binding. With no
// resources, or neither a lock nor an environment file, nothing is read.
Result<std::vector<LibraryBinding>, std::string> resolve_sysand_resources(
    const std::filesystem::path& project_root, std::span<const std::string> resources,
    std::span<const std::string> standard_library_resources);

// The bindings of every usage of the root's `.project.json` (none without
// one).
Result<std::vector<LibraryBinding>, std::string> resolve_sysand_lock(const std::filesystem::path& project_root);

}  // namespace velmar::library_catalog
