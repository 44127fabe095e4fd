#pragma once

// The project document `.project.json`: a project's identity, descriptive
// metadata and the projects it uses. One format for the project folders and
// for the first entry of every KPAR archive.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/json_reader.hpp"
#include "velmar/library_catalog/kpar_error.hpp"

namespace velmar::library_catalog {

struct ProjectUsage {
  std::string resource;
  std::optional<std::string> version_constraint;  // "versionConstraint"

  friend bool operator==(const ProjectUsage&, const ProjectUsage&) = default;
};

// Fields in document order. Texts stay exactly as read; an optional text
// tells absent from empty; lists keep order and repeats.
struct Project {
  std::string name;
  std::string version;
  std::optional<std::string> description;
  std::optional<std::string> license;
  std::optional<std::string> publisher;
  std::vector<std::string> maintainer;
  std::optional<std::string> website;
  std::vector<std::string> topic;
  std::vector<ProjectUsage> usage;

  friend bool operator==(const Project&, const Project&) = default;
};

// The document with two-space indentation, line feeds only and no final line
// feed; absent optional texts and empty lists are left out. A text that is
// not UTF-8 is written with U+FFFD in place of its ill-formed bytes.
std::string write_project_document(const Project& project);

// Reads the whole document strictly: one object (or positional array), only
// white space after it; one UTF-8 byte-order mark before it is skipped.
JsonResult<Project> read_project_document(std::string_view bytes);
// Reads one `Project` at the reader's position (the reader is left after it).
JsonResult<Project> parse_project_manifest_json(JsonReader& reader);

// Name, then version: each must be usable as one component of a file name on
// every platform. Failure: Invalid "project metadata field '<key>' must be a
// non-empty portable path component".
Result<void, KparError> validate_project_path_fields(const Project& project);
// The test behind it, for one value.
bool is_portable_path_component(std::string_view value);

}  // namespace velmar::library_catalog
