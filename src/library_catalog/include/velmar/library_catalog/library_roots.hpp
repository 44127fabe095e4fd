#pragma once

// The library environment of one engine build: where the standard library
// comes from (a path, the managed install, an installation from the
// archives carried in the executable, the editor extension's copy), the
// KPAR libraries and project libraries, the ordered and de-duplicated list
// of library roots, the identity of every library source file, and the
// bindings that tie resource identities to roots.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/library_catalog/materialize.hpp"
#include "velmar/library_catalog/result.hpp"
#include "velmar/library_catalog/stdlib_catalog.hpp"
#include "velmar/library_catalog/user_dirs.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::library_catalog {

enum class StandardLibraryAvailability : std::uint8_t { Available = 0, Disabled = 1, Unavailable = 2 };

// "available", "disabled", "unavailable".
std::string_view to_string(StandardLibraryAvailability availability);
// "standard-library-constraint", "project".
std::string_view to_string(LibraryBindingKind kind);

struct LibraryRootConfig {
  std::filesystem::path cache_dir;  // the data directory of the managed installs; required
  std::vector<std::filesystem::path> library_paths;
  StandardLibraryCatalog catalog = default_stdlib_catalog();
  std::vector<std::filesystem::path> extra_library_paths;
  std::optional<std::filesystem::path> stdlib_path_flag;
  std::optional<std::filesystem::path> stdlib_path_config;
  std::map<std::string, std::filesystem::path> kpar_library_paths;
  std::map<std::string, std::filesystem::path> project_libraries;
  std::set<std::string> disabled_kpar_libraries;
  bool no_stdlib = false;
  bool stdlib_disabled = false;
  bool auto_install_stdlib = false;
  bool auto_install_kpar_libraries = false;
  // The standard-library archives an installation may use; with none,
  // installing is not tried.
  std::span<const EmbeddedArchive> embedded_archives = embedded_standard_library();
  // The KPAR libraries registered with the executable.
  std::span<const EmbeddedKparLibrary> registered_kpar_libraries = embedded_kpar_libraries();
  // VELMAR_NO_STDLIB, VELMAR_STDLIB_PATH, VELMAR_KPAR_LIBRARY_PATH_<ID> and
  // the per-user directories (for the editor extension's storage).
  EnvironmentLookup environment = process_environment;
};

struct StandardLibraryResolution {
  std::vector<std::filesystem::path> roots;
  std::optional<std::filesystem::path> resolved_path;
  // "disabled", "flag", "env", "config", "managed", "bundled", "legacy-vscode".
  std::optional<std::string> source;
  bool used_legacy_fallback = false;
  StandardLibraryAvailability availability = StandardLibraryAvailability::Unavailable;
  // What the user is told once about this choice (the data folder could
  // not be written, so the embedded library is read from a private copy).
  std::optional<std::string> notice;

  friend bool operator==(const StandardLibraryResolution&, const StandardLibraryResolution&) = default;
};

struct KparLibraryResolution {
  std::string id;
  std::string display_name;
  KparLibrarySpec descriptor;
  ManagedKparLibraryRoot layout;
  std::optional<std::filesystem::path> resolved_path;
  // "disabled", "flag", "env", "managed", "bundled", "custom"; none when
  // the library could not be resolved.
  std::optional<std::string> source;
};

struct LibraryBinding {
  std::string resource;
  std::string name;
  std::string version;
  std::vector<std::filesystem::path> roots;
  LibraryBindingKind kind = LibraryBindingKind::Project;

  friend bool operator==(const LibraryBinding&, const LibraryBinding&) = default;
};

// What the scan of the library roots read.
struct LibraryScanFigures {
  std::uint64_t files = 0;
  std::uint64_t kerml_files = 0;
  std::uint64_t bytes = 0;

  friend bool operator==(const LibraryScanFigures&, const LibraryScanFigures&) = default;
};

struct LibraryRootResolution {
  StandardLibraryCatalog catalog;  // a copy of the configured catalogue
  std::vector<std::filesystem::path> roots;
  StandardLibraryResolution standard_library;
  std::vector<KparLibraryResolution> kpar_libraries;
  std::vector<LibraryBinding> bindings;
  sysml_source::Digest32 library_source_identity{};
  LibraryScanFigures scanned;
  // The read holds on the managed installs among the roots, taken before
  // they were checked: while any copy of the resolution keeps it, no
  // velmar process clears or replaces them. A long-lived holder (the
  // language server) releases it once its reads are done.
  std::shared_ptr<InstallReadLease> read_lease;
};

// Standard library, KPAR libraries, project libraries, then the root list,
// the scan and the bindings; the first error ends it. The managed installs
// used are held for reading (`read_lease`) from before they are checked.
Result<LibraryRootResolution, std::string> resolve_library_roots(const LibraryRootConfig& config);
// The same steps alone; with a lease, the read hold on a managed install
// used is added to it, else released on return.
Result<StandardLibraryResolution, std::string> resolve_standard_library(const LibraryRootConfig& config,
                                                                        const ManagedStdlibRoot& root);
Result<StandardLibraryResolution, std::string> resolve_standard_library(const LibraryRootConfig& config,
                                                                        const ManagedStdlibRoot& root,
                                                                        InstallReadLease& lease);
Result<std::vector<KparLibraryResolution>, std::string> resolve_kpar_libraries(const LibraryRootConfig& config);
Result<std::vector<KparLibraryResolution>, std::string> resolve_kpar_libraries(const LibraryRootConfig& config,
                                                                               InstallReadLease& lease);
std::optional<LibraryBinding> kpar_library_binding(const KparLibraryResolution& library);
// The first standard-library root whose last component equals the
// project's archive name without ".kpar".
std::optional<std::filesystem::path> match_archive_root(const StandardLibraryProjectConfig& project,
                                                        std::span<const std::filesystem::path> roots);

// "VELMAR_KPAR_LIBRARY_PATH_" + the id with a-z upper-cased and "-" as "_".
std::string kpar_library_path_variable(std::string_view id);

// The identity of the model files below the roots (slot = position) and
// what was read. Files below a root equal to one of `standard_roots` are
// standard-library sources.
struct LibrarySourceScan {
  sysml_source::Digest32 identity{};
  LibraryScanFigures figures;
};
Result<LibrarySourceScan, std::string> scan_library_sources(std::span<const std::filesystem::path> roots,
                                                            std::span<const std::filesystem::path> standard_roots);

}  // namespace velmar::library_catalog
