#pragma once

// Admission of the dependencies a project's `.project.json` declares.
//
// Every usage (a resource identity and an optional version constraint) is
// matched against the libraries the library-root resolution offers and the
// projects Sysand locked and installed. Nothing is ever fetched. A project
// with a manifest is analysed with the standard library and the package
// roots of the project dependencies it selects; configured library paths,
// KPAR libraries and project libraries that no usage selects drop out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

enum class DependencyStatus : std::uint8_t {
  Satisfied,
  Unresolved,
  VersionMismatch,
  InvalidVersionConstraint,
  Ambiguous,
  StandardLibraryUnavailable,
  StandardLibraryVersionMismatch,
};

// "satisfied", "unresolved", "version-mismatch", ...
std::string_view to_string(DependencyStatus status);

// The outcome for one usage; the fields its status writes are set.
struct DependencyState {
  DependencyStatus status = DependencyStatus::Unresolved;
  std::string resource;
  std::optional<std::string> version_constraint;  // as written, untrimmed
  // Satisfied.
  std::string project_name;
  std::string selected_version;
  std::vector<std::filesystem::path> package_roots;
  LibraryBindingKind kind = LibraryBindingKind::Project;
  // Invalid constraint: the requirement parser's message.
  std::string reason;
  // Version mismatch (available), ambiguous (matching), standard-library
  // version mismatch (configured).
  std::vector<std::string> versions;
  // Standard library unavailable.
  StandardLibraryAvailability availability = StandardLibraryAvailability::Available;

  friend bool operator==(const DependencyState&, const DependencyState&) = default;
};

// One compact JSON object, keys in the fixed order, "status" first; a path
// that is not UTF-8 fails with "path contains invalid UTF-8 characters".
Result<std::string, std::string> serialize_dependency_state(const DependencyState& state);
// The states as one JSON array, no white space.
Result<std::string, std::string> serialize_dependency_states(std::span<const DependencyState> states);

struct ProjectDependencyAdmission {
  std::vector<DependencyState> dependency_states;
  std::vector<std::filesystem::path> library_roots;
  std::vector<std::filesystem::path> standard_library_roots;
  std::vector<std::filesystem::path> candidate_package_roots;
  std::vector<std::filesystem::path> selected_package_roots;
  bool manifest_found = false;
  StandardLibraryAvailability standard_library_availability = StandardLibraryAvailability::Available;
};

// Matches one usage against the bindings of its resource (none: nobody
// provides it).
DependencyState match_dependency(const ProjectUsage& usage, const std::vector<LibraryBinding>* bindings);
DependencyState match_standard_library_dependency(const ProjectUsage& usage,
                                                  const std::vector<LibraryBinding>* bindings,
                                                  StandardLibraryAvailability availability);

Result<ProjectDependencyAdmission, std::string> admit_project_dependencies(const std::filesystem::path& project_root,
                                                                           const LibraryRootResolution& resolution);
// The states of a manifest's usages against the given bindings alone; an
// unsatisfied usage is a state, not an error.
Result<std::vector<DependencyState>, std::string> read_project_manifest_file(const std::filesystem::path& manifest,
                                                                             std::span<const LibraryBinding> bindings);
// The usages that pin the admitted standard library: one per (resource,
// version) of its catalogue bindings, in byte order.
Result<std::vector<ProjectUsage>, std::string> build_reproducible_manifest(const LibraryRootResolution& resolution);

}  // namespace velmar::library_catalog
