/*
 * Turns a library configuration into an engine that callers can only read, and puts managed
 * library files back when they vanish. Settings pass from the configuration into a builder, and
 * build_engine resolves the library roots from them, takes in the shared parsing and publication
 * state and computes a digest of the environment. The engine keeps the settings, so that holding
 * its libraries or restoring a file can run the same resolution again. The count of engines and
 * the time of the last failed restore are shared by the whole process.
 */
#include "velmar/workspace_engine/engine.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "velmar/common/log.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/managed_install.hpp"

#include "library_needs_memo.hpp"

namespace velmar::workspace_engine {
namespace {

std::atomic<std::uint64_t> engine_count{0};

// Each path is hashed with its length and each list with its count, so different splits cannot run
// together: the paths ab, c and a, bc give different input, and so does a path moved from one list
// to the other. The order of paths and of fields counts too, so changing either changes the
// digest.
Digest32 environment_digest(const library_catalog::LibraryRootResolution& resolution, LibraryBaseline baseline) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed("velmar.library.environment.v1");
  const auto hash_paths = [&](const std::vector<std::filesystem::path>& paths) {
    sysml_source::hash_u64_field(hasher, paths.size());
    for (const std::filesystem::path& path : paths) sysml_source::hash_length_prefixed(hasher, path.native());
  };
  hash_paths(resolution.roots);
  hash_paths(resolution.standard_library.roots);
  sysml_source::hash_u8_field(hasher, static_cast<std::uint8_t>(resolution.standard_library.availability));
  sysml_source::hash_length_prefixed(hasher, resolution.standard_library.source.value_or(std::string()));
  sysml_source::hash_u8_field(hasher, static_cast<std::uint8_t>(baseline));
  sysml_source::hash_digest_field(hasher, resolution.library_source_identity);
  return sysml_source::finalize_digest(hasher);
}

// Whether `file` names something inside `folder`, both read lexically.
bool lies_inside(std::filesystem::path folder, const std::filesystem::path& file) {
  // An empty folder has to be refused here, because it would match as a prefix of every absolute
  // path.
  if (folder.empty() || !file.is_absolute()) return false;
  folder = folder.lexically_normal();
  // A folder written with a trailing slash ends in an empty element after normalising, which would
  // match no file's path, so it is dropped.
  if (folder.filename().empty()) folder = folder.parent_path();
  const std::filesystem::path normal = file.lexically_normal();
  // Compares whole path elements: /a/lib holds /a/lib/x but not /a/library/x. The folder itself
  // does not count as inside, since something must be left of the file's path. Links are not
  // followed.
  const auto [at_folder, at_file] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
  return at_folder == folder.end() && at_file != normal.end();
}

// An error while asking, such as a missing parent folder, reads as no instead of throwing.
bool regular_file(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error);
}

}  // namespace

EngineBuilder new_engine_builder(LibraryConfiguration configuration, library_catalog::EnvironmentLookup environment) {
  EngineBuilder builder;
  builder.cache_dir = std::move(configuration.data_dir);
  library_catalog::LibraryRootConfig& settings = builder.settings;
  settings.library_paths = std::move(configuration.library_paths);
  settings.catalog = std::move(configuration.stdlib_settings);
  settings.extra_library_paths = std::move(configuration.extra_library_roots);
  // An unset path leaves the value that the settings started with; the same goes for the next
  // line.
  if (configuration.stdlib_path_flag) settings.stdlib_path_flag = std::move(configuration.stdlib_path_flag);
  if (configuration.stdlib_path_config) settings.stdlib_path_config = std::move(configuration.stdlib_path_config);
  settings.kpar_library_paths = std::move(configuration.kpar_library_paths);
  settings.project_libraries = std::move(configuration.project_libraries);
  settings.disabled_kpar_libraries = std::move(configuration.disabled_kpar_libraries);
  settings.no_stdlib = configuration.no_stdlib_flag;
  settings.auto_install_stdlib = configuration.materialize_stdlib;
  settings.auto_install_kpar_libraries = configuration.materialize_kpar_libraries;
  settings.stdlib_disabled = configuration.no_stdlib_config;
  settings.environment = std::move(environment);
  return builder;
}

// The listing cache's parser, the publication builder and the state itself all use one syntax
// authority. It is moved into the state last because the lines before still need it.
EngineSharedState new_engine_shared_state(sysml_resolution::syntax::SharedSyntaxAuthority authority) {
  EngineSharedState shared;
  shared.provider_state = std::make_shared<ProviderState>();
  shared.library_context = std::make_shared<library_catalog::LibraryListingCache>(
      sysml_resolution::syntax::authority_document_parser(authority));
  shared.publication_builder = sysml_resolution::pipeline::new_publication_builder(authority);
  shared.library_needs = std::make_shared<LibraryNeedsMemo>();
  shared.syntax_authority = std::move(authority);
  return shared;
}

LibraryBaseline library_baseline_of(library_catalog::StandardLibraryAvailability availability) {
  switch (availability) {
    case library_catalog::StandardLibraryAvailability::Available: return LibraryBaseline::Admitted;
    case library_catalog::StandardLibraryAvailability::Disabled: return LibraryBaseline::Disabled;
    case library_catalog::StandardLibraryAvailability::Unavailable: return LibraryBaseline::NoCompatibleBaseline;
  }
  // Reached only by a value outside the enumeration, which is treated like an unavailable library.
  return LibraryBaseline::NoCompatibleBaseline;
}

// A missing cache directory or a failed resolution ends the build before an engine exists, so
// neither adds to the count.
WorkspaceResult<std::shared_ptr<const VelmarEngine>> build_engine(EngineBuilder builder, EngineSharedState shared) {
  if (!builder.cache_dir) {
    return WorkspaceError::unresolved_library_environment("cache_dir is required to build a VelmarEngine");
  }
  // The directory is copied into the settings before the resolution reads them, and before the
  // builder's own value is moved into the engine below.
  builder.settings.cache_dir = *builder.cache_dir;
  auto resolution = library_catalog::resolve_library_roots(builder.settings);
  if (!resolution) return WorkspaceError::unresolved_library_environment(std::move(resolution).error());

  auto engine = std::make_shared<VelmarEngine>();
  engine->cache_dir = std::move(*builder.cache_dir);
  engine->environment.resolution = std::move(*resolution);
  engine->environment.library_baseline =
      library_baseline_of(engine->environment.resolution.standard_library.availability);
  // The digest reads both the stored resolution and the baseline, so it must follow them.
  engine->environment.digest =
      environment_digest(engine->environment.resolution, engine->environment.library_baseline);
  engine->shared = std::move(shared);
  engine->managed_stdlib_dir = library_catalog::new_managed_stdlib_root(engine->cache_dir).root;
  engine->managed_kpar_dir = engine->cache_dir / "kpar-libraries";
  // hold_engine_libraries resolves with these settings again, so they are kept as the first
  // resolution saw them.
  engine->library_settings = std::move(builder.settings);
  engine_count.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<const VelmarEngine>(std::move(engine));
}

// Lets go of the lease from the engine's first resolution, resolves the roots again and hands the
// new lease to the caller. The result can be a success that holds no lease, so callers test the
// pointer as well.
WorkspaceResult<std::shared_ptr<library_catalog::InstallReadLease>> hold_engine_libraries(const VelmarEngine& engine) {
  const library_catalog::LibraryRootResolution& first = engine.environment.resolution;
  if (first.read_lease) first.read_lease->release();
  auto again = library_catalog::resolve_library_roots(engine.library_settings);
  if (!again) return WorkspaceError::unresolved_library_environment(std::move(again).error());
  const auto available = library_catalog::StandardLibraryAvailability::Available;
  // Only a loss is an error. A standard library that was disabled or unavailable when the engine
  // was built may still be so now.
  if (first.standard_library.availability == available && again->standard_library.availability != available) {
    const std::string where = first.standard_library.resolved_path
                                  ? " at " + common::lossy_utf8(first.standard_library.resolved_path->native())
                                  : std::string();
    return WorkspaceError::unresolved_library_environment("the standard library" + where +
                                                          " is gone and could not be installed again");
  }
  return std::move(again->read_lease);
}

// Returns whether the file is there at the end. Only paths inside the engine's two managed folders
// are handled; for others the answer is false even if the file exists.
bool restore_managed_library_file(const VelmarEngine& engine, const std::filesystem::path& file) {
  if (!lies_inside(engine.managed_stdlib_dir, file) && !lies_inside(engine.managed_kpar_dir, file)) return false;
  // The common case of a file that is present is answered without taking the lock.
  if (regular_file(file)) return true;
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::seconds kRetryAfter{5};
  static std::mutex mutex;
  // Guarded by the mutex and shared by all files and engines: after a failure at second 10, a
  // request for a missing file at second 12 returns false at once, and one at second 15 tries
  // again.
  static std::optional<Clock::time_point> failed_at;
  // One restore at a time: the others find the file back when they get here.
  const std::lock_guard lock(mutex);
  if (regular_file(file)) return true;
  if (failed_at && Clock::now() - *failed_at < kRetryAfter) return false;
  auto held = hold_engine_libraries(engine);
  // Only what the resolution puts back on disk is wanted here, so its lease is let go at once.
  if (held && *held) (*held)->release();
  // A resolution that succeeds is not enough; the file asked for must be back. If it is not, the
  // warning is logged without a cause.
  const bool restored = held && regular_file(file);
  if (restored) {
    failed_at.reset();
  } else {
    failed_at = Clock::now();
    common::log_warn("workspace_engine::libraries", "the library file {} is gone and could not be installed again{}",
                     common::lossy_utf8(file.native()), held ? std::string() : ": " + held.error().to_string());
  }
  return restored;
}

std::uint64_t engines_built() { return engine_count.load(std::memory_order_relaxed); }

}  // namespace velmar::workspace_engine
