#pragma once

// The workspace engine: the long-lived object through which a command loads
// workspaces. Made once per command (and once at the language server's
// start) from the resolved configuration: the library environment is
// resolved (installing or repairing managed libraries in the data
// directory when needed) and the shared parts are created, through
// which every load of the engine reuses parsed sources and the library
// stratum.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "velmar/workspace_engine/publication.hpp"
#include "velmar/workspace_engine/workspace_error.hpp"

namespace velmar::workspace_engine {

inline constexpr std::string_view kToolVersion = "0.64.0";
// Written into every snapshot header.
inline constexpr std::array<std::uint32_t, 4> kEngineFixedNumbers = {2, 17, 1, 2};

// The library configuration a command resolved from its options, the
// environment and `config.toml`.
struct LibraryConfiguration {
  std::filesystem::path data_dir;  // the engine's cache directory
  std::vector<std::filesystem::path> library_paths;
  library_catalog::StandardLibraryCatalog stdlib_settings = library_catalog::default_stdlib_catalog();
  std::vector<std::filesystem::path> extra_library_roots;
  std::optional<std::filesystem::path> stdlib_path_flag;    // --stdlib-path, as given
  std::optional<std::filesystem::path> stdlib_path_config;  // config.toml, canonicalised
  std::map<std::string, std::filesystem::path> kpar_library_paths;
  std::map<std::string, std::filesystem::path> project_libraries;
  std::set<std::string> disabled_kpar_libraries;
  bool no_stdlib_flag = false;
  bool materialize_stdlib = true;
  bool materialize_kpar_libraries = true;
  bool no_stdlib_config = false;

  friend bool operator==(const LibraryConfiguration&, const LibraryConfiguration&) = default;
};

struct EngineBuilder {
  std::optional<std::filesystem::path> cache_dir;  // required by `build_engine`
  library_catalog::LibraryRootConfig settings;     // its cache_dir is set by `build_engine`
};

// A builder holding the configuration; the environment lookup is what the
// library resolution reads (VELMAR_NO_STDLIB, VELMAR_STDLIB_PATH, the KPAR
// path variables).
EngineBuilder new_engine_builder(LibraryConfiguration configuration,
                                 library_catalog::EnvironmentLookup environment = library_catalog::process_environment);

// Holds no data; handed to the source provider at every load.
struct ProviderState {};

// What finding the library documents a build needs keeps between builds
// (`needed_library_documents`).
class LibraryNeedsMemo;

// The parts every load of one engine shares.
struct EngineSharedState {
  std::shared_ptr<ProviderState> provider_state;
  // The parse of every text, made once: builds, the library listing and the
  // loads' own reads of their documents all parse through it.
  sysml_resolution::syntax::SharedSyntaxAuthority syntax_authority;
  // The library listing and its package index, parsing through the authority.
  std::shared_ptr<library_catalog::LibraryListingCache> library_context;
  // The publication builder over the authority (its lowering store and
  // cached library stratum).
  SharedPublicationBuilder publication_builder;
  // The workspace texts' reference summaries and the last library
  // selections (none: each selection summarises every document again).
  std::shared_ptr<LibraryNeedsMemo> library_needs;
};

// Fresh shared parts around `authority` (a new one by default): a library
// context parsing through it and a publication builder over it.
EngineSharedState new_engine_shared_state(
    sysml_resolution::syntax::SharedSyntaxAuthority authority = sysml_resolution::syntax::new_shared_syntax_authority());

struct LibraryEnvironment {
  library_catalog::LibraryRootResolution resolution;
  // The library baseline of builds (`library_baseline_of` the standard
  // library's availability).
  LibraryBaseline library_baseline = LibraryBaseline::Admitted;
  // Over the roots, the standard-library roots and state, and the identity
  // of every library source.
  Digest32 digest{};

  const std::vector<std::filesystem::path>& library_roots() const { return resolution.roots; }
  const std::vector<std::filesystem::path>& standard_library_roots() const { return resolution.standard_library.roots; }
};

struct VelmarEngine {
  std::filesystem::path cache_dir;
  LibraryEnvironment environment;
  std::string tool_version{kToolVersion};
  std::array<std::uint32_t, 4> fixed_numbers = kEngineFixedNumbers;
  EngineSharedState shared;
  // Where the managed standard library and the managed KPAR libraries live.
  std::filesystem::path managed_stdlib_dir;
  std::filesystem::path managed_kpar_dir;
  // The settings the library environment was resolved from, to resolve it
  // again (`hold_engine_libraries`).
  library_catalog::LibraryRootConfig library_settings;
};

// Fails with "unresolved_library_environment: cache_dir is required to build
// a VelmarEngine" without a cache directory (before any library is looked
// at), and with the resolver's text when the library roots cannot be
// resolved.
WorkspaceResult<std::shared_ptr<const VelmarEngine>> build_engine(EngineBuilder builder,
                                                                  EngineSharedState shared = new_engine_shared_state());

// The engine's library environment resolved again from its settings, for a
// long-lived holder that reads the libraries again later (a language-server
// session's scan): a managed library removed or damaged since is installed
// again, as the first resolution would have, and the returned lease holds
// the managed installs for reading until it is released. The engine's own
// hold from its first resolution is released first (a repair waits for
// every reader). Fails with the resolver's text, or when a standard library
// the engine had can no longer be found or installed.
WorkspaceResult<std::shared_ptr<library_catalog::InstallReadLease>> hold_engine_libraries(const VelmarEngine& engine);

// A file of the engine's managed libraries that is gone from disk (the
// libraries cleared from a shell while a long-lived holder runs): the
// libraries are resolved again, which installs them again as
// `hold_engine_libraries` would, so the file is back at the same path. True
// when the file is a regular file afterwards. A path outside the managed
// folders is never acted on; after a failed attempt the next one waits a
// few seconds (a holder asks once per request).
bool restore_managed_library_file(const VelmarEngine& engine, const std::filesystem::path& file);

// The library baseline the checks of a build report by: a standard library
// is admitted, it is switched off, or none could be found.
LibraryBaseline library_baseline_of(library_catalog::StandardLibraryAvailability availability);

// Engines built by this process so far.
std::uint64_t engines_built();

}  // namespace velmar::workspace_engine
