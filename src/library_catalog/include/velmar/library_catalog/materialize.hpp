#pragma once

// Library paths as configured (an installed library directory or one KPAR
// archive) turned into library roots. A directory is used in place; an
// archive is unpacked under a root directory R the caller owns:
//
//   R/materialized/N/H/A          the unpacked copy (D)
//   R/materialized/N/H/.stamp     SHA-256 of the archive D was unpacked from
//   R/materialized/N/.lock        serialises materialisations under N
//
// N is the caller's name ("standard-library", a library id,
// "project-libraries"), H the first 16 hexadecimal digits of the SHA-256 of
// the archive's canonical path (so same-named archives never share a copy)
// and A the archive's file name. An archive whose stamp matches is not
// unpacked again; a changed one replaces D through a staging directory and
// a backup, with rollback.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

struct LibraryInstall {
  std::filesystem::path location;
  std::vector<std::filesystem::path> roots;  // never empty
  std::string source_kind;                   // "install-root" or "archive-materialized"

  friend bool operator==(const LibraryInstall&, const LibraryInstall&) = default;
};

// How a library binding came about: from the standard-library catalogue, or
// from a project (KPAR libraries, project libraries, Sysand installations).
enum class LibraryBindingKind : std::uint8_t { StandardLibraryConstraint = 0, Project = 1 };

struct ProjectLibrary {
  std::string resource;  // as configured, not trimmed
  std::string project_name;
  std::string project_version;
  std::vector<std::filesystem::path> roots;
  LibraryBindingKind kind = LibraryBindingKind::Project;

  friend bool operator==(const ProjectLibrary&, const ProjectLibrary&) = default;
};

Result<LibraryInstall, std::string> materialize_library(const std::filesystem::path& path,
                                                        const std::filesystem::path& root, const std::string& name);
// Bindings from resource identity to archive path, in resource order.
Result<std::vector<ProjectLibrary>, std::string> materialize_project_libraries(
    const std::map<std::string, std::filesystem::path>& bindings, const std::filesystem::path& root);

// The library roots inside a directory, sorted: the directory alone when it
// holds model files itself, else each subdirectory holding model files at
// any depth. Empty for a missing path.
std::vector<std::filesystem::path> list_library_roots(const std::filesystem::path& directory);
// Whether a model file (".sysml" or ".kerml", any case) lies anywhere below.
bool contains_model_sources(const std::filesystem::path& directory);
// `list_library_roots`, or the directory alone when that is empty.
std::vector<std::filesystem::path> library_roots_or_self(const std::filesystem::path& directory);

}  // namespace velmar::library_catalog
