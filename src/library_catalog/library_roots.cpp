/*
 * Works out which library folders a run uses and computes one identity over the model files in
 * them. resolve_library_roots drives it: it settles the standard library, then the registered and
 * custom KPAR libraries, then the project libraries, joins their folders into one list, scans that
 * list and derives the bindings. Managed installs are checked under a read hold that passes into a
 * shared lease, so they stay unchanged while the result is in use. The order of the root list
 * matters, since a root's position becomes its slot in the scan.
 */
#include "velmar/library_catalog/library_roots.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "file_ops.hpp"
#include "velmar/common/log.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/workspace/discovery.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view roots_log_target = "library_catalog::library_roots";
// How often a managed install is installed again when it is gone by the time
// it is read.
constexpr int kManagedInstallAttempts = 3;

// Whitespace around the value is ignored and case counts: " true " switches on, while "TRUE", "0",
// an empty value and an unset variable do not. Text that is not valid UTF-8 counts as off.
bool is_switched_on(const std::optional<std::string>& value) {
  if (!value || !common::is_valid_utf8(*value)) return false;
  const std::string_view trimmed = common::trim_unicode_white_space(*value);
  return trimmed == "1" || trimmed == "on" || trimmed == "yes" || trimmed == "true";
}

Result<std::optional<StandardLibraryResolution>, std::string> managed_stdlib(const LibraryRootConfig& config,
                                                                             const ManagedStdlibRoot& root,
                                                                             InstallReadLease& lease);
bool cannot_write(const fs::path& folder);
Result<StandardLibraryResolution, std::string> embedded_stdlib_copy(const LibraryRootConfig& config,
                                                                    InstallReadLease& lease);

StandardLibraryResolution disabled_stdlib() {
  StandardLibraryResolution resolution;
  resolution.source = "disabled";
  resolution.availability = StandardLibraryAvailability::Disabled;
  return resolution;
}

// For a path somebody named explicitly, with source recording where it was named. A failure is
// passed on as the error, so a mistyped path is not silently replaced by another library.
Result<StandardLibraryResolution, std::string> materialized_stdlib(const LibraryRootConfig& config,
                                                                   const fs::path& path, std::string source) {
  auto install = materialize_library(path, config.cache_dir, "standard-library");
  if (!install) return std::move(install).error();
  StandardLibraryResolution resolution;
  resolution.roots = std::move(install->roots);
  resolution.resolved_path = std::move(install->location);
  resolution.source = std::move(source);
  resolution.availability = StandardLibraryAvailability::Available;
  return resolution;
}

// Whether a recorded install is the pinned one and holds sources.
bool is_usable_install(const std::string& installed_version, const std::string& install_path,
                       std::string_view pinned_version, const fs::path& pinned_path) {
  // The version is compared first, which settles the common case of an outdated install. Paths are
  // compared in canonical form, so a cache folder reached through a link still matches the path
  // that was recorded.
  return installed_version == pinned_version &&
         sysml_source::paths_equal(canonicalize_or_keep(fs::path(install_path)), canonicalize_or_keep(pinned_path)) &&
         install_has_model_sources(fs::path(install_path));
}

// The bases below which the editor extension keeps its storage.
std::vector<fs::path> editor_storage_bases(const LibraryRootConfig& config) {
  // An empty list is a valid answer: without a storage base there is just nothing to search.
  if (auto base = editor_storage_base(config.environment)) return {std::move(*base)};
  return {};
}

// Reduces the materialised library to its location; the separate roots that materialized_stdlib
// keeps are not needed for a KPAR library, which enters the root list as one folder.
Result<fs::path, std::string> materialized_kpar(const LibraryRootConfig& config, const fs::path& path,
                                                const std::string& id) {
  auto install = materialize_library(path, config.cache_dir, id);
  if (!install) return std::move(install).error();
  return std::move(install->location);
}

// One library file found by the walk, with its root's slot.
struct ScannedFile {
  fs::path path;
  // Path below the root with forward slashes; empty when the root is itself the file.
  std::string relative;
  std::uint32_t slot = 0;
  std::uint8_t kind = 0;
};

// For the root /lib and the file /lib/sub/a.sysml the result is "sub/a.sysml". One separator is
// used throughout because this text becomes part of the manifest entry.
std::string relative_text(const fs::path& file, const fs::path& root) {
  std::string text = file_ops::display_path(file.lexically_relative(root));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Lists the model files below one root: directories walked with a stack,
// links never followed. A root that is itself a model file is its only file.
Result<void, std::string> list_root_files(const fs::path& root, std::uint32_t slot, std::uint8_t kind,
                                          std::vector<ScannedFile>& files) {
  struct stat info;
  // stat follows links, so a configured root may itself be a link to a folder; only links found
  // below it are skipped.
  if (::stat(root.c_str(), &info) != 0) return {};  // missing or unreadable: no files
  if (!S_ISDIR(info.st_mode)) {
    if (S_ISREG(info.st_mode) && workspace::has_model_extension(root.filename().native())) {
      files.push_back(ScannedFile{root, std::string(), slot, kind});
    }
    return {};
  }
  // An explicit stack instead of recursion, so deep trees do not use up the call stack. The
  // visiting order depends on the file system and must not be relied on.
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path directory = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
      std::error_code status_error;
      const fs::file_status status = it->symlink_status(status_error);
      // A single entry that cannot be examined fails the whole root. Leaving it out would give a
      // shorter file list and with it another identity for the same library.
      if (status_error) {
        error = status_error;
        break;
      }
      // Skipping links also rules out endless walks through a link that points back to a folder
      // above it.
      if (fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        pending.push_back(it->path());
        continue;
      }
      // Only regular files are read: a pipe named like a model file would
      // block the scan.
      if (!fs::is_regular_file(status) || !workspace::has_model_extension(it->path().filename().native())) continue;
      const fs::path relative = it->path().lexically_relative(root);
      // An empty result or a leading ".." means that the file cannot be expressed as a path below
      // the root, so there is no relative path to record.
      if (relative.empty() || *relative.begin() == "..") {
        return "library source " + file_ops::display_path(it->path()) + " is not under configured root " + file_ops::display_path(root) +
               ": prefix not found";
      }
      files.push_back(ScannedFile{it->path(), relative_text(it->path(), root), slot, kind});
    }
    if (error) return "cannot completely scan library root " + file_ops::display_path(root) + ": " + error.message();
  }
  return {};
}

// The first occurrence wins and the order is kept, since positions in the list become slots. Only
// the text is compared: two spellings of one folder both stay.
std::vector<fs::path> unique_by_text(std::vector<fs::path> paths) {
  std::vector<fs::path> out;
  std::set<std::string> seen;
  for (fs::path& path : paths) {
    if (seen.insert(file_ops::display_path(path)).second) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

std::string_view to_string(StandardLibraryAvailability availability) {
  switch (availability) {
    case StandardLibraryAvailability::Available:
      return "available";
    case StandardLibraryAvailability::Disabled:
      return "disabled";
    case StandardLibraryAvailability::Unavailable:
      // Falls through to the final return, which also answers for values outside the enumeration.
      break;
  }
  return "unavailable";
}

std::string_view to_string(LibraryBindingKind kind) {
  return kind == LibraryBindingKind::StandardLibraryConstraint ? "standard-library-constraint" : "project";
}

// The id "geo-units" gives VELMAR_KPAR_LIBRARY_PATH_GEO_UNITS. Letters are converted by hand so
// that the name does not depend on the locale; characters other than a to z and the dash pass
// through unchanged.
std::string kpar_library_path_variable(std::string_view id) {
  std::string name = "VELMAR_KPAR_LIBRARY_PATH_";
  for (char c : id) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-') c = '_';
    name.push_back(c);
  }
  return name;
}

Result<StandardLibraryResolution, std::string> resolve_standard_library(const LibraryRootConfig& config,
                                                                        const ManagedStdlibRoot& root) {
  // This lease ends with the call, so the install is no longer held when the caller gets the
  // result. Callers that go on to read the files use the overload with a lease of their own.
  InstallReadLease released;
  return resolve_standard_library(config, root, released);
}

// The first source that applies decides: switched off, the flag path, the environment path, the
// configured path, the managed install, the copy unpacked for this process, and last the editor's
// storage. An explicit path ends the search even when it fails.
Result<StandardLibraryResolution, std::string> resolve_standard_library(const LibraryRootConfig& config,
                                                                        const ManagedStdlibRoot& root,
                                                                        InstallReadLease& lease) {
  if (config.no_stdlib || config.stdlib_disabled) return disabled_stdlib();
  if (is_switched_on(config.environment("VELMAR_NO_STDLIB"))) return disabled_stdlib();
  if (config.stdlib_path_flag) return materialized_stdlib(config, *config.stdlib_path_flag, "flag");
  if (const auto env_path = config.environment("VELMAR_STDLIB_PATH")) {
    return materialized_stdlib(config, fs::path(*env_path), "env");
  }
  if (config.stdlib_path_config) return materialized_stdlib(config, *config.stdlib_path_config, "config");

  const StandardLibraryCatalog& catalog = config.catalog;
  // The version becomes part of a folder path in managed_stdlib, so its name is checked before any
  // path is built from it.
  if (auto bad = stdlib_version_name_error(catalog.version)) return std::move(*bad);
  auto managed = managed_stdlib(config, root, lease);
  if (!managed) {
    // A data folder that cannot be written: the library carried in the
    // executable, unpacked for this process alone, and the user told once.
    const bool repairable = config.auto_install_stdlib && !config.embedded_archives.empty();
    // The fallback needs both an embedded archive to unpack and a folder that really cannot be
    // written. Otherwise the original error is the useful one and goes to the caller.
    if (!repairable || !cannot_write(root.root)) return std::move(managed).error();
    auto copy = embedded_stdlib_copy(config, lease);
    if (!copy) return "the data folder cannot be written (" + managed.error() + ") and the embedded standard library could not be unpacked: " + copy.error();
    copy->notice = "The velmar data folder " + file_ops::display_path(root.root.parent_path()) +
                   " cannot be written (" + managed.error() + "); using the standard library embedded in velmar.";
    return std::move(*copy);
  }
  // managed_stdlib reports two levels: an outer error when something failed, and an empty inner
  // value when there is no usable install and none may be made. Only the latter moves on to the
  // editor's storage.
  if (*managed) return std::move(**managed);

  const std::vector<fs::path> bases = editor_storage_bases(config);
  if (auto legacy = find_editor_storage_stdlib(catalog, bases)) {
    StandardLibraryResolution resolution;
    // No metadata is at hand for such an install, hence the null pointer.
    resolution.roots = installed_library_roots(*legacy, nullptr);
    resolution.resolved_path = std::move(*legacy);
    resolution.source = "legacy-vscode";
    resolution.used_legacy_fallback = true;
    resolution.availability = StandardLibraryAvailability::Available;
    return resolution;
  }
  // Finding no library at all is not an error here; the caller gets a resolution without roots and
  // carries on.
  return StandardLibraryResolution{};
}

namespace {

// The managed install of the pinned standard library, checked (and
// installed again when it is gone or damaged and may be), held for reading
// in `lease`; none when there is none and none may be installed.
Result<std::optional<StandardLibraryResolution>, std::string> managed_stdlib(const LibraryRootConfig& config,
                                                                             const ManagedStdlibRoot& root,
                                                                             InstallReadLease& lease) {
  const StandardLibraryCatalog& catalog = config.catalog;
  const fs::path pinned = managed_stdlib_version_path(root, catalog.version);
  // Repair needs permission as well as something to install from. Without either, the loop below
  // makes a single pass and only reports what it finds.
  const bool repairable = config.auto_install_stdlib && !config.embedded_archives.empty();
  // The install is checked and then read under a read hold, so that no
  // clearing or repair by another process removes files between the check
  // and the last read. A repair here installs under the exclusive lock and
  // then checks again under a new hold: another process may clear it in
  // between, so this goes round a few times before it gives up.
  for (int attempt = 0;; ++attempt) {
    InstallReadLease hold;
    std::error_code error;
    // Before the first installation there is no folder to hold, so the check runs without one and
    // finds nothing usable.
    if (fs::is_directory(root.root, error)) {
      auto held = hold_install_for_reading(root.root, "standard-library");
      if (!held) return std::move(held).error();
      hold = std::move(*held);
    }
    auto read = read_stdlib_metadata(root);
    if (!read) {
      // Not usable: the installation below rewrites it.
      common::log_warn(roots_log_target, "{}; the managed standard library is not used", read.error());
    } else if (*read && is_usable_install((*read)->installed_version, (*read)->install_path, catalog.version, pinned)) {
      const StandardLibraryMetadata& metadata = **read;
      // A file deleted, cut short or changed since the install would turn a
      // valid model's findings into errors about the library: such an
      // install is repaired below when it can be, else used as it is. A
      // bundled install recorded without digests is recorded again with them.
      auto damage = stdlib_install_damage(metadata, config.embedded_archives);
      // An error means that the check itself could not be done; a value inside the result
      // describes damage that was found.
      if (!damage) return std::move(damage).error();
      if (*damage && !repairable) {
        common::log_warn(roots_log_target,
                         "The managed standard library at {} differs from its install ({}); using it as it is",
                         metadata.install_path, **damage);
      }
      const bool record_again = !metadata.file_digests && metadata.repo == "embedded";
      // The install is used when it cannot be repaired anyway, or when it is intact and needs no
      // new record. For example, an intact embedded install without digests is used directly if
      // repair is not allowed, but otherwise goes through the installation below once more.
      if (!repairable || (!*damage && !record_again)) {
        StandardLibraryResolution resolution;
        resolution.resolved_path = fs::path(metadata.install_path);
        resolution.roots = installed_library_roots(fs::path(metadata.install_path), &metadata);
        resolution.source = install_source_kind(metadata.repo);
        resolution.availability = StandardLibraryAvailability::Available;
        // Hands the hold over to the caller's lease, so there is no moment between the check and
        // the caller's reading at which the install is unprotected.
        lease.absorb(std::move(hold));
        return std::optional<StandardLibraryResolution>(std::move(resolution));
      }
    }
    // Must come before the installation: that one takes the exclusive lock, which this process's
    // own read hold would stand in the way of.
    hold.release();
    if (!repairable) break;
    if (attempt == kManagedInstallAttempts) {
      return "The managed standard library at " + file_ops::display_path(pinned) +
             " was removed or changed each time it was installed again; another velmar process keeps clearing it";
    }
    auto installed = ensure_embedded_stdlib(root, catalog, config.embedded_archives);
    if (!installed) return std::move(installed).error();
  }
  return std::optional<StandardLibraryResolution>();
}

// Whether nothing can be created in `folder`, or in the nearest folder above
// it that exists (a read-only file system, an immutable folder, a folder
// without write permission).
bool cannot_write(const fs::path& folder) {
  fs::path at = folder;
  std::error_code error;
  while (!fs::exists(at, error) && at.has_relative_path()) at = at.parent_path();
  // Creating an entry in a folder takes write and search permission together, so both are asked
  // for.
  return ::access(at.c_str(), W_OK | X_OK) != 0;
}

constexpr std::string_view kEmbeddedCopyPrefix = "velmar-embedded-stdlib-";

// The folders of the embedded copy that processes no longer running left
// behind (a killed process removes nothing).
void remove_dead_copies(const fs::path& temp) {
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kEmbeddedCopyPrefix)) continue;
    const std::string rest = name.substr(kEmbeddedCopyPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    if (!std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    // Signal 0 sends nothing and only asks whether the process exists. Success means it runs, and
    // any error other than ESRCH, such as EPERM for another user's process, leaves the question
    // open, so the folder is kept. The test for pid <= 0 comes first because kill with pid 0
    // addresses the caller's own process group. errno is read directly after the call that sets
    // it.
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// The embedded standard library unpacked once per process into a private
// temporary folder (removed at the process's exit), as a managed install.
Result<StandardLibraryResolution, std::string> embedded_stdlib_copy(const LibraryRootConfig& config,
                                                                    InstallReadLease& lease) {
  // The static object's destructor removes the folder at a normal exit; a killed process leaves it
  // for remove_dead_copies of a later one.
  struct Copy {
    std::mutex mutex;
    std::optional<fs::path> folder;
    ~Copy() {
      std::error_code ignored;
      if (folder) fs::remove_all(*folder, ignored);
    }
  };
  static Copy copy;
  // Held to the end of the function, so threads that arrive together share one folder and do not
  // unpack into it at the same time.
  const std::lock_guard lock(copy.mutex);
  if (!copy.folder) {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) return "no temporary folder: " + error.message();
    remove_dead_copies(temp);
    // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
    // string and is read back afterwards. The folder it creates is open to its owner only.
    std::string pattern = (temp / (std::string(kEmbeddedCopyPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return "could not create a folder in " + file_ops::display_path(temp) + ": " + std::generic_category().message(errno);
    }
    // Remembered before the unpacking starts, so a failed attempt is still removed at exit and a
    // later call tries again in the same folder.
    copy.folder = fs::path(pattern);
  }
  // The new folder goes through the same loop as the normal data folder: the first pass finds
  // nothing and installs, the next one checks the result and takes the hold.
  auto managed = managed_stdlib(config, new_managed_stdlib_root(*copy.folder), lease);
  if (!managed) return std::move(managed).error();
  if (!*managed) return std::string("it holds no model sources");
  return std::move(**managed);
}

}  // namespace

Result<std::vector<KparLibraryResolution>, std::string> resolve_kpar_libraries(const LibraryRootConfig& config) {
  // As with the standard library, the holds end when this call returns.
  InstallReadLease released;
  return resolve_kpar_libraries(config, released);
}

// Gives one result per registered library, in registration order, followed by the libraries known
// only by a path. For a registered one the first match decides: disabled, flag path, environment
// path, managed install. A bad explicit path fails the call, while a managed install that cannot
// be had leaves the library listed without a resolved path.
Result<std::vector<KparLibraryResolution>, std::string> resolve_kpar_libraries(const LibraryRootConfig& config,
                                                                               InstallReadLease& lease) {
  std::vector<KparLibraryResolution> libraries;
  std::set<std::string> registered;
  for (const EmbeddedKparLibrary& embedded : config.registered_kpar_libraries) {
    KparLibraryResolution library;
    library.descriptor = embedded_kpar_library_spec(embedded);
    library.id = library.descriptor.id;
    library.display_name = library.descriptor.display_name;
    // Recorded even for disabled libraries, so the second loop below does not add the same id
    // again as a custom one.
    registered.insert(library.id);
    // Id, version and content path are checked before the first folder path is built from them.
    if (auto bad = kpar_library_name_error(library.id, library.descriptor.version,
                                           trim_content_path(library.descriptor.content_path))) {
      return std::move(*bad);
    }
    library.layout = new_managed_kpar_library_root(config.cache_dir, library.id);

    if (config.disabled_kpar_libraries.count(library.id) != 0) {
      library.source = "disabled";
    } else if (auto flag = config.kpar_library_paths.find(library.id); flag != config.kpar_library_paths.end()) {
      auto location = materialized_kpar(config, flag->second, library.id);
      if (!location) return std::move(location).error();
      library.resolved_path = std::move(*location);
      library.source = "flag";
    } else if (const auto env_path = config.environment(kpar_library_path_variable(library.id))) {
      auto location = materialized_kpar(config, fs::path(*env_path), library.id);
      if (!location) return std::move(location).error();
      library.resolved_path = std::move(*location);
      library.source = "env";
    } else {
      // As for the standard library: found usable under a read hold, which
      // is kept; else installed (when allowed) and looked at again.
      for (int attempt = 0;; ++attempt) {
        InstallReadLease hold;
        std::error_code error;
        if (fs::is_directory(library.layout.root, error)) {
          auto held = hold_install_for_reading(library.layout.root, "kpar-libraries");
          if (!held) return std::move(held).error();
          hold = std::move(*held);
        }
        auto read = read_kpar_library_metadata(library.layout);
        if (!read) {
          common::log_warn(roots_log_target, "{}; the managed {} is not used", read.error(), library.display_name);
        } else if (*read &&
                   is_usable_install((*read)->installed_version, (*read)->install_path, library.descriptor.version,
                                     managed_kpar_library_version_path(library.layout, library.descriptor))) {
          library.resolved_path = fs::path((*read)->install_path);
          library.source = install_source_kind((*read)->repo);
          // The lease gathers the holds of all libraries, so each install found here stays
          // protected until the caller lets go of the lease.
          lease.absorb(std::move(hold));
          break;
        }
        // Released before installing, for the same reason as in managed_stdlib.
        hold.release();
        if (!config.auto_install_kpar_libraries || attempt == kManagedInstallAttempts) break;
        auto installed =
            ensure_embedded_kpar_library(library.layout, library.descriptor, config.registered_kpar_libraries);
        if (!installed) {
          // Left unresolved; the status command reports why.
          common::log_debug(roots_log_target, "{}", installed.error());
          break;
        }
      }
    }
    libraries.push_back(std::move(library));
  }
  for (const auto& [id, path] : config.kpar_library_paths) {
    if (registered.count(id) != 0 || config.disabled_kpar_libraries.count(id) != 0) continue;
    // The id names a folder below the cache directory, so an id that could lead elsewhere, for
    // instance one with a separator in it, must be refused before the layout is built.
    if (!check_plain_directory_name(id)) return "KPAR library id '" + id + "' is not a plain directory name.";
    KparLibraryResolution library;
    library.id = id;
    library.display_name = id;
    library.descriptor = KparLibrarySpec{id, id, "local", "", "", "kpar", std::nullopt, std::nullopt};
    library.layout = new_managed_kpar_library_root(config.cache_dir, id);
    auto location = materialized_kpar(config, path, id);
    if (!location) return std::move(location).error();
    library.resolved_path = std::move(*location);
    library.source = "custom";
    libraries.push_back(std::move(library));
  }
  return libraries;
}

// A binding ties a resource to a folder, so it takes both; a disabled or unresolved library, or
// one without a resource, has none.
std::optional<LibraryBinding> kpar_library_binding(const KparLibraryResolution& library) {
  if (!library.descriptor.resource || !library.resolved_path) return std::nullopt;
  return LibraryBinding{*library.descriptor.resource,
                        library.display_name,
                        library.descriptor.version,
                        {*library.resolved_path},
                        LibraryBindingKind::Project};
}

std::optional<fs::path> match_archive_root(const StandardLibraryProjectConfig& project,
                                           std::span<const fs::path> roots) {
  if (!project.archive.ends_with(".kpar")) return std::nullopt;
  // Cuts off the five characters of ".kpar", so "Systems.kpar" matches a root folder named
  // "Systems". The comparison is exact, including case, and the first matching root wins.
  const std::string_view stem = std::string_view(project.archive).substr(0, project.archive.size() - 5);
  for (const fs::path& root : roots) {
    const std::string name = root.filename().native();
    if (common::is_valid_utf8(name) && name == stem) return root;
  }
  return std::nullopt;
}

// Lists the files of all roots one after another, reads and hashes them in parallel, and then
// builds the identity from the entries grouped by root. A root counts as standard when it equals
// one of standard_roots, which sets the kind of all its files.
Result<LibrarySourceScan, std::string> scan_library_sources(std::span<const fs::path> roots,
                                                            std::span<const fs::path> standard_roots) {
  std::vector<ScannedFile> files;
  for (std::size_t slot = 0; slot < roots.size(); ++slot) {
    const bool standard = std::any_of(standard_roots.begin(), standard_roots.end(), [&](const fs::path& root) {
      return sysml_source::paths_equal(root, roots[slot]);
    });
    const auto kind = static_cast<std::uint8_t>(standard ? sysml_source::SourceKind::StandardLibrary
                                                         : sysml_source::SourceKind::Library);
    if (auto listed = list_root_files(roots[slot], static_cast<std::uint32_t>(slot), kind, files); !listed) {
      return listed.error();
    }
  }

  // Files are read and hashed in parallel; the first failure in list order
  // is the one reported, so the outcome does not depend on scheduling.
  std::vector<sysml_source::SourceManifestEntry> entries(files.size());
  // One slot per file, sized in advance: each task writes only to its own index, so neither this
  // vector nor the entries need a lock.
  std::vector<std::string> errors(files.size());
  std::atomic<bool> failed{false};
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const ScannedFile& file = files[i];
    struct stat info;
    // The size is checked before reading, so an oversized file is not loaded into memory. If stat
    // fails the read below is still tried and reports the reason.
    if (::stat(file.path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > sysml_source::kMaxSourceFileBytes) {
      errors[i] = "cannot read library source " + file_ops::display_path(file.path) + ": it is " +
                  std::to_string(info.st_size) + " bytes; a source file may hold at most " +
                  std::to_string(sysml_source::kMaxSourceFileBytes);
      failed = true;
      return;
    }
    auto bytes = file_ops::read_file(file.path);
    if (!bytes) {
      errors[i] = "cannot read library source " + file_ops::display_path(file.path) +
                  " while computing root identity: " + bytes.error().message();
      failed = true;
      return;
    }
    sysml_source::SourceManifestEntry& entry = entries[i];
    entry.uri = "file://" + file_ops::display_path(file.path);
    entry.kind = file.kind;
    entry.language = static_cast<std::uint8_t>(sysml_source::source_language_for_path(file.relative));
    entry.digest = sysml_source::source_content_identity(*bytes).bytes;
    entry.content_length = bytes->size();
    entry.library_root_slot = file.slot;
    entry.library_relative_path = file.relative;
  });
  // A failure does not stop the other tasks. All files are processed, which is what makes the
  // first message in the list the same on each run, however the tasks were scheduled.
  if (failed) {
    for (const std::string& error : errors) {
      if (!error.empty()) return error;
    }
  }

  LibrarySourceScan scan;
  // Sized by the number of roots and not by the files found, so a root without files keeps its
  // place and later slots do not shift.
  std::vector<std::vector<sysml_source::SourceManifestEntry>> per_root(roots.size());
  for (sysml_source::SourceManifestEntry& entry : entries) {
    ++scan.figures.files;
    if (entry.language == static_cast<std::uint8_t>(sysml_source::SourceLanguage::KerML)) ++scan.figures.kerml_files;
    scan.figures.bytes += entry.content_length;
    // Comes last in the loop because the entry is moved away here; the figures above still read
    // from it.
    per_root[*entry.library_root_slot].push_back(std::move(entry));
  }
  // The sort removes the influence of the directory walk, whose order may differ between file
  // systems.
  scan.identity = sysml_source::workspace_source_identity(sysml_source::sort_source_manifest({}, std::move(per_root)));
  return scan;
}

// Any failing step ends the call, and the lease goes with it, releasing the holds taken so far. On
// success the lease travels inside the resolution.
Result<LibraryRootResolution, std::string> resolve_library_roots(const LibraryRootConfig& config) {
  LibraryRootResolution resolution;
  resolution.catalog = config.catalog;
  // Held until the resolution's last copy goes (or it is released): the
  // managed installs it names stay as they were checked while it is read.
  auto lease = std::make_shared<InstallReadLease>();

  auto standard = resolve_standard_library(config, new_managed_stdlib_root(config.cache_dir), *lease);
  if (!standard) return std::move(standard).error();
  resolution.standard_library = std::move(*standard);

  auto kpar = resolve_kpar_libraries(config, *lease);
  if (!kpar) return std::move(kpar).error();
  resolution.kpar_libraries = std::move(*kpar);

  auto project_libraries = materialize_project_libraries(config.project_libraries, config.cache_dir);
  if (!project_libraries) return std::move(project_libraries).error();

  // Fixed order: configured paths, extra paths, standard library, KPAR libraries, project
  // libraries. Each root's position becomes its slot, so a new kind of root placed in the middle
  // would change the slots of those after it.
  std::vector<fs::path> roots = config.library_paths;
  roots.insert(roots.end(), config.extra_library_paths.begin(), config.extra_library_paths.end());
  roots.insert(roots.end(), resolution.standard_library.roots.begin(), resolution.standard_library.roots.end());
  for (const KparLibraryResolution& library : resolution.kpar_libraries) {
    // Libraries that are disabled or could not be resolved add no root.
    if (library.resolved_path) roots.push_back(*library.resolved_path);
  }
  for (const ProjectLibrary& library : *project_libraries) {
    roots.insert(roots.end(), library.roots.begin(), library.roots.end());
  }
  // If a folder was configured by hand and also resolved as a library, the earlier entry stays and
  // the files are scanned once.
  resolution.roots = unique_by_text(std::move(roots));
  // Moved in only after both resolving steps have used the lease; the resolution then keeps the
  // installs held during the scan that follows.
  resolution.read_lease = std::move(lease);

  auto scan = scan_library_sources(resolution.roots, resolution.standard_library.roots);
  if (!scan) return std::move(scan).error();
  resolution.library_source_identity = scan->identity;
  resolution.scanned = scan->figures;

  for (const StandardLibraryProjectConfig& project : resolution.catalog.projects) {
    // Looks only among the standard library's own roots, so a user folder that happens to have the
    // same name is not bound. A catalog project without a matching folder is skipped.
    const auto root = match_archive_root(project, resolution.standard_library.roots);
    if (!root) continue;
    for (const std::string& resource : project.resources) {
      // One binding per resource: a project that lists two resources gets two bindings to the same
      // root.
      resolution.bindings.push_back(LibraryBinding{
          resource, project.name, project.version, {*root}, LibraryBindingKind::StandardLibraryConstraint});
    }
  }
  for (const KparLibraryResolution& library : resolution.kpar_libraries) {
    if (auto binding = kpar_library_binding(library)) resolution.bindings.push_back(std::move(*binding));
  }
  // Moves the fields out of the project libraries, so it has to run after their roots were copied
  // into the list above.
  for (ProjectLibrary& library : *project_libraries) {
    resolution.bindings.push_back(LibraryBinding{std::move(library.resource), std::move(library.project_name),
                                                 std::move(library.project_version), std::move(library.roots),
                                                 library.kind});
  }
  return resolution;
}

}  // namespace velmar::library_catalog
