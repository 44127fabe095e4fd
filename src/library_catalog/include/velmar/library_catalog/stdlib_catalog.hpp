#pragma once

// The list of standard-library archives in the built-in catalog: one record
// per KPAR archive, read from a JSON array.

#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/json_reader.hpp"

namespace velmar::library_catalog {

struct StandardLibraryProjectConfig {
  std::string archive;  // KPAR file name, e.g. "Kernel_Semantic_Library-1.0.0.kpar"
  std::string name;     // display name
  std::string version;
  std::vector<std::string> resources;  // resource URIs projects use for it

  friend bool operator==(const StandardLibraryProjectConfig&, const StandardLibraryProjectConfig&) = default;
};

// The standard library a build pins: the version that names its install
// directory, where the release comes from, and its archives.
struct StandardLibraryCatalog {
  std::string version;
  std::string repo;
  std::string content_path;
  std::string format;
  std::vector<StandardLibraryProjectConfig> projects;

  friend bool operator==(const StandardLibraryCatalog&, const StandardLibraryCatalog&) = default;
};

// The built-in catalogue: version "2026-04", the public SysML v2 release,
// its ten KPAR archives with the resource URIs projects use for them. A
// fresh value on every call.
StandardLibraryCatalog default_stdlib_catalog();
// The constant archive list behind it (a compact JSON array).
std::string_view builtin_stdlib_catalog_list();

// Reads the whole text as one array of records (objects with the four keys,
// or arrays of exactly four values); texts are taken as they stand.
JsonResult<std::vector<StandardLibraryProjectConfig>> read_stdlib_catalog_list(std::string_view text);
// The list as a JSON array, keys in the order archive, name, resources,
// version.
std::string write_stdlib_catalog_list(const std::vector<StandardLibraryProjectConfig>& list);

}  // namespace velmar::library_catalog
