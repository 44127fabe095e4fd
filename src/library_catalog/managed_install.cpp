/*
 * Installs, repairs, inspects and removes versioned library trees below a managed root, for both
 * the standard library and the KPAR libraries. Both kinds fill an InstallSteps and hand it to
 * run_install, which extracts into a staging tree beside `versions`, swaps it into place and then
 * writes `metadata.toml`. Status and clearing start from that record. Processes coordinate through
 * two lock files in the root: writers take the gate and then the install lock exclusively, while
 * readers pass the gate and keep a shared lock inside an InstallReadLease. Failures come back as
 * message strings in a Result.
 */
#include "velmar/library_catalog/managed_install.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>

#include "file_ops.hpp"
#include "install_digests.hpp"
#include "velmar/common/log.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/library_catalog/materialize.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view install_log_target = "library_catalog::managed_install";
constexpr std::string_view stdlib_root_label = "Managed standard-library root";
constexpr std::string_view stdlib_versions_label = "Managed standard-library versions root";
constexpr std::string_view kpar_root_label = "Managed kpar-libraries root";
constexpr std::string_view kpar_versions_label = "Managed kpar-libraries versions root";
constexpr std::string_view malformed_root_message = "Managed install root is malformed.";
// Applies to each acquisition on its own. A caller that waits almost the full time at the gate and
// again at the lock can therefore take close to 240 seconds before it gives up.
constexpr auto install_lock_timeout = std::chrono::seconds(120);
constexpr auto install_lock_interval = std::chrono::milliseconds(50);
// Readers pass the gate in a moment: a writer that tries often finds it free.
constexpr auto install_gate_interval = std::chrono::milliseconds(5);

// Process-wide count of extractions that succeeded. It goes up before the digests are compared and
// before the swap, so an attempt that fails at one of those later steps is still counted.
std::atomic<std::uint64_t> extractions{0};
// Process-wide count of installs that replaced something and then had their record written. A
// first install into an empty place does not count.
std::atomic<std::uint64_t> repairs{0};

std::string os_message(const std::error_code& error) { return error.message(); }

// Whole seconds since the Unix epoch; "0" before it.
std::string seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return std::to_string(seconds < 0 ? 0 : seconds);
}

std::string process_id_text() { return std::to_string(static_cast<long long>(::getpid())); }

// Whether `path`, after lexical normalisation, is exactly one component
// below `versions` (also normalised).
bool is_one_below(const fs::path& path, const fs::path& versions) {
  const fs::path normal = path.lexically_normal();
  const fs::path base = versions.lexically_normal();
  // A path with a trailing separator has an empty file name after normalisation and is turned down
  // here too.
  if (!normal.has_filename() || normal.filename() == "." || normal.filename() == "..") return false;
  return sysml_source::paths_equal(normal.parent_path(), base);
}

// Whether `path`, normalised lexically, lies under `base` (or is it).
bool lies_within(const fs::path& path, const fs::path& base) {
  return sysml_source::path_within(path.lexically_normal(), base.lexically_normal());
}

// Writes `text` as `<root>/metadata.toml` through `metadata.toml.<pid>.tmp`:
// synced, renamed over the record, the root synced after.
Result<void, std::string> store_record_text(const fs::path& root, const fs::path& metadata_path, std::string_view label,
                                            const std::string& text) {
  if (auto checked = ensure_managed_directory(root, label); !checked) return checked;
  const fs::path temporary = root / ("metadata.toml." + process_id_text() + ".tmp");
  // An earlier process with the same id may have left this name behind, and write_new_file is
  // meant to create a file that is not there yet.
  file_ops::remove_tree_quietly(temporary);
  if (auto error = file_ops::write_new_file(temporary, text)) {
    file_ops::remove_tree_quietly(temporary);
    return "Failed to write " + file_ops::display_path(temporary) + ": " + os_message(error);
  }
  if (::rename(temporary.c_str(), metadata_path.c_str()) != 0) {
    // errno is captured before the cleanup, whose own system calls could overwrite it.
    const std::error_code error(errno, std::generic_category());
    file_ops::remove_tree_quietly(temporary);
    return "Failed to move " + file_ops::display_path(temporary) + " into place at " + file_ops::display_path(metadata_path) + ": " +
           os_message(error);
  }
  (void)file_ops::sync_directory(root);
  return {};
}

// Removing a record that is already gone succeeds, so clearing can be repeated. The record is
// unlinked by name, so a symbolic link in its place goes and its target stays.
Result<void, std::string> remove_record(const fs::path& metadata_path) {
  auto present = file_ops::exists_no_follow(metadata_path);
  if (!present || !*present) return {};
  if (::unlink(metadata_path.c_str()) != 0) {
    return "Failed to remove " + file_ops::display_path(metadata_path) + ": " + os_message({errno, std::generic_category()});
  }
  return {};
}

// The install lock of a managed root, held by this process.
// The gate, then the install lock, both exclusive; released in the other
// order (members are destroyed last to first).
struct HeldLock {
  file_ops::FileLock gate;
  file_ops::FileLock lock;
};

std::string lock_failure(std::string_view what, std::string_view subject, const fs::path& path,
                         const std::error_code& error) {
  return "Failed to acquire " + std::string(subject) + " " + std::string(what) + " at " + file_ops::display_path(path) +
         ": " + os_message(error);
}

// Takes both locks or neither: if the install lock fails or times out, the gate held in the local
// variable is released on return. The root directory must exist first, since both lock files live
// in it.
Result<HeldLock, std::string> take_install_lock(const fs::path& root, std::string_view subject) {
  const fs::path gate_path = root / ".install.gate";
  const fs::path lock_path = root / ".install.lock";
  // Waiting at the gate first: readers that come after wait behind it, so
  // the lock is free once the readers already in have finished.
  auto gate = file_ops::FileLock::acquire_in_mode(gate_path, file_ops::LockMode::Exclusive,
                                               {install_lock_timeout, install_gate_interval});
  if (!gate) return lock_failure("install gate", subject, gate_path, gate.error());
  if (!*gate) return "Timed out waiting for " + std::string(subject) + " install lock at " + file_ops::display_path(lock_path);
  // The process id goes along as the text for the lock file. From here on the gate stays held too,
  // so new readers wait until the whole install or removal has ended.
  auto lock = file_ops::FileLock::acquire_within(lock_path, install_lock_timeout, install_lock_interval,
                                                 process_id_text() + "\n");
  if (!lock) return lock_failure("install lock", subject, lock_path, lock.error());
  if (!*lock) return "Timed out waiting for " + std::string(subject) + " install lock at " + file_ops::display_path(lock_path);
  // HeldLock is filled in member order, gate first. Swapping the members would change the release
  // order.
  return HeldLock{std::move(**gate), std::move(**lock)};
}

// Removes every staging tree under the root: under the lock, no other
// process extracts, so each one is left from a failed or killed attempt.
// Only the failure to remove our own is an error.
Result<void, std::string> clear_staging_trees(const fs::path& root, const fs::path& own) {
  std::error_code error;
  // An error while listing ends the loop quietly. Other leftovers cost disk space but do not stand
  // in the way of this install, as their names differ from ours.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with("staging-") || it->path() == own) continue;
    file_ops::remove_tree_quietly(it->path());
  }
  // Our own name can exist already when an earlier process had the same id and version. Extracting
  // over its remains would mix old files with new ones, hence the hard error if it cannot be
  // removed.
  auto present = file_ops::exists_no_follow(own);
  if (present && *present) {
    std::error_code removal;
    fs::remove_all(own, removal);
    if (removal) return "Failed to clear " + file_ops::display_path(own) + ": " + os_message(removal);
  }
  return {};
}

// What differs between the two install kinds.
template <typename Metadata>
struct InstallSteps {
  fs::path root;
  std::string_view root_label;
  std::string_view versions_label;
  std::string_view lock_subject;  // "standard-library" or "kpar-libraries"
  std::string managed_subject;    // "stdlib" or the display name
  std::string readable_subject;   // "standard library" or the display name
  std::string version;
  fs::path install_path;
  // Empty when no version directory could be derived from the install path; run_install then
  // refuses to replace anything.
  std::optional<fs::path> version_dir;
  // Whether the record lists the digests of the installed files.
  bool records_digests = false;
  // The files an intact install holds, when they are known before
  // extracting; then an install whose files differ is replaced.
  std::function<Result<FileDigests, std::string>()> expected;
  // Extracts into the staged version directory; gives the project name.
  std::function<Result<std::optional<std::string>, std::string>(const fs::path& staged_version)> extract;
  // Writes the record of the install path, with the digests of its files
  // when it records them.
  std::function<Result<Metadata, std::string>(std::optional<std::string> project_name, FileDigests digests)> record;
};

// What is found at the install path before installing.
struct FoundInstall {
  bool intact = false;
  std::optional<std::string> damage;  // how an install that has model sources differs from an intact one
  FileDigests digests;                // of the files found, when the record keeps them
};

template <typename Metadata>
FoundInstall inspect_install(const InstallSteps<Metadata>& steps, const std::optional<FileDigests>& expected) {
  FoundInstall found;
  if (!install_has_model_sources(steps.install_path)) return found;
  // Digests mean reading the installed files, so they are computed only when the record stores
  // them or there is something to compare them with.
  if (steps.records_digests || expected) found.digests = installed_file_digests(steps.install_path);
  if (expected) found.damage = first_difference(*expected, found.digests);
  found.intact = !found.damage;
  return found;
}

template <typename Metadata>
Result<Metadata, std::string> run_install(const InstallSteps<Metadata>& steps) {
  if (auto checked = ensure_managed_directory(steps.root, steps.root_label); !checked) return checked.error();
  std::optional<FileDigests> expected;
  if (steps.expected) {
    auto known = steps.expected();
    // Without the expected digests, damage could not be told from a good install, so a failure to
    // compute them stops here, before anything is changed.
    if (!known) return std::move(known).error();
    expected = std::move(*known);
  }
  // Installed already and intact: only the record is written again.
  if (FoundInstall found = inspect_install(steps, expected); found.intact) {
    // Rewriting the record restores one that was lost or that names another version while the
    // files themselves are fine. The digests just computed are moved in, so the files are not read
    // twice.
    return steps.record(std::nullopt, std::move(found.digests));
  }

  // The lock files are created inside the root, so it has to exist before the lock is requested.
  if (auto checked = ensure_managed_directory(steps.root, steps.root_label); !checked) return checked.error();
  auto lock = take_install_lock(steps.root, steps.lock_subject);
  if (!lock) return std::move(lock).error();
  // Another process may have finished (or repaired) the install while we waited.
  FoundInstall found = inspect_install(steps, expected);
  if (found.intact) return steps.record(std::nullopt, std::move(found.digests));

  if (!steps.version_dir) return std::string(malformed_root_message);
  const fs::path& version_dir = *steps.version_dir;
  const fs::path versions_root = steps.root / "versions";
  // The directory is about to be removed recursively, so a version path that leads out of
  // `versions` is refused before anything is extracted.
  if (!lies_within(version_dir, versions_root)) {
    return "Refusing to replace " + file_ops::display_path(version_dir) + " because it is outside " + file_ops::display_path(versions_root) + ".";
  }
  {
    std::error_code error;
    // Follows links, so a link to a directory is accepted here. A lookup error, such as a path
    // that does not exist yet, is not a failure at this point.
    const fs::file_status status = fs::status(version_dir, error);
    if (!error && fs::exists(status) && !fs::is_directory(status)) {
      return "Managed version path " + file_ops::display_path(version_dir) + " exists as a file; expected a directory.";
    }
  }

  // For version 0.9.0 in process 4321 this is `staging-0.9.0-4321`. The prefix must match the one
  // clear_staging_trees looks for, and lying under the root keeps the tree next to `versions`, so
  // that the later step can be a rename instead of a copy.
  const fs::path staging = steps.root / ("staging-" + steps.version + "-" + process_id_text());
  if (auto cleared = clear_staging_trees(steps.root, staging); !cleared) return cleared.error();
  // A failed attempt leaves nothing behind.
  struct StagingGuard {
    fs::path path;
    ~StagingGuard() { file_ops::remove_tree_quietly(path); }
  } guard{staging};

  // The staged directory stands for the whole version directory, not for the install path. The
  // extract step adds the content part below it.
  const fs::path staged_version = staging / steps.version;
  auto project_name = steps.extract(staged_version);
  if (!project_name) return std::move(project_name).error();
  extractions.fetch_add(1, std::memory_order_relaxed);
  FileDigests installed;
  if (steps.records_digests || expected) {
    // Maps the install path onto the staged tree. With `versions/1.2/kpar` as the install path and
    // `versions/1.2` as the version directory, the relative part is `kpar`, so
    // `staging-…/1.2/kpar` is read. If both are the same path, the relative part is `.` and the
    // staged directory itself is read.
    installed = installed_file_digests(staged_version / steps.install_path.lexically_relative(version_dir));
  }
  // The comparison comes before the removal below: if the extracted files are not the expected
  // ones, the version that is installed now stays in place.
  if (expected) {
    if (auto differs = first_difference(*expected, installed)) {
      return "Managed " + steps.readable_subject + " extracted into " + file_ops::display_path(staged_version) +
             " does not hold the files of its archives: " + *differs + ".";
    }
  }

  // Whatever the version directory holds now is replaced: say so when it
  // is an earlier install.
  auto replaced = file_ops::exists_no_follow(version_dir);
  // Must be worked out before the removal, since afterwards the directory is gone in either case.
  const bool repairing = found.damage || (replaced && *replaced);
  {
    std::error_code error;
    // From here until the rename there is no installed version on disk. Readers that hold a lease
    // have kept the lock from being taken, and new ones wait at the gate, so they do not see the
    // gap.
    fs::remove_all(version_dir, error);
    if (error) {
      return "Failed to replace corrupt managed " + steps.managed_subject + " directory " + file_ops::display_path(version_dir) +
             ": " + os_message(error);
    }
  }
  const fs::path version_parent = version_dir.parent_path();
  // On a first install `versions` does not exist yet, and the rename needs the parent directory of
  // its destination.
  if (auto checked = ensure_managed_directory(version_parent, steps.versions_label); !checked) return checked.error();
  (void)file_ops::sync_directory(staging);
  // Refuses a destination that exists, so something that appears there after the removal is
  // reported and not overwritten.
  if (auto error = file_ops::rename_no_replace(staged_version, version_dir)) {
    return "Failed replacing managed " + steps.managed_subject + " version directory " + file_ops::display_path(staged_version) +
           " with " + file_ops::display_path(version_dir) + ": " + os_message(error);
  }
  (void)file_ops::sync_directory(version_parent);
  file_ops::remove_tree_quietly(staging);
  (void)file_ops::sync_directory(steps.root);

  // Catches archives that unpack without error but hold no model sources where they are expected.
  // No record is written then, and the next call finds the install not intact and extracts again.
  if (!install_has_model_sources(steps.install_path)) {
    return "Managed " + steps.readable_subject + " install at " + file_ops::display_path(steps.install_path) +
           " is not readable after extraction.";
  }
  auto recorded = steps.record(std::move(*project_name), std::move(installed));
  // A repair is counted and logged only once the record is written. If there is no damage text,
  // the replaced directory had no model sources, which is the reason the log line falls back to.
  if (recorded && repairing) {
    repairs.fetch_add(1, std::memory_order_relaxed);
    common::log_warn(install_log_target, "Repaired the managed {} at {}: {}", steps.readable_subject,
                     file_ops::display_path(steps.install_path),
                     found.damage ? *found.damage : std::string("it held no model sources"));
  }
  return recorded;
}

// Fills a status from the record of an install: the version, path and
// content tests and the first problem sentence. `subject` names the
// library ("standard library" or a display name). An unreadable record is
// not ready, with its reading error as the message.
template <typename Status, typename Metadata>
void fill_status(Status& status, Result<std::optional<Metadata>, std::string> read, std::string_view subject,
                 const fs::path& pinned_path) {
  if (!read) {
    status.status_message = std::move(read).error();
    return;
  }
  // No record means nothing is installed: the status keeps the values its caller gave it and gets
  // no message.
  if (!*read) return;
  const Metadata& metadata = **read;
  const std::string managed = "Managed " + std::string(subject);
  status.installed_version = metadata.installed_version;
  status.install_path = metadata.install_path;
  status.source_kind = install_source_kind(metadata.repo);
  status.version_matches = metadata.installed_version == status.pinned_version;
  // Both sides are canonicalised, so a data directory reached through a symbolic link still
  // matches. A path that cannot be resolved is compared as it is written.
  status.path_matches = sysml_source::paths_equal(canonicalize_or_keep(fs::path(metadata.install_path)),
                                                  canonicalize_or_keep(pinned_path));
  const bool content = install_has_model_sources(fs::path(metadata.install_path));
  if (!content) {
    status.status_message = managed + " path is not readable: " + metadata.install_path;
  } else if (!status.version_matches) {
    status.status_message = managed + " version " + metadata.installed_version + " is stale; pinned version is " +
                            status.pinned_version + ".";
  } else if (!status.path_matches) {
    status.status_message = managed + " path " + metadata.install_path + " does not match pinned path " +
                            file_ops::display_path(pinned_path) + ".";
  }
  status.ready = content && status.version_matches && status.path_matches;
  status.canonical_managed = status.ready;
}

// What the record of an install says is to be removed.
struct ClearTarget {
  std::optional<std::string> unreadable;  // the record cannot be read or parsed
  bool recorded = false;                  // a record exists
  std::optional<fs::path> version_dir;    // none: the record is malformed
};

// Removes the recorded version directory, then the record, all under the
// install lock. An unreadable record removes every version with it.
Result<bool, std::string> clear_install(const fs::path& root, const fs::path& metadata_path,
                                        std::string_view lock_subject, const std::function<ClearTarget()>& target) {
  std::error_code error;
  // Checked before locking: without a root there is no place for the lock files and nothing to
  // remove.
  if (!fs::is_directory(root, error)) return false;
  auto lock = take_install_lock(root, lock_subject);
  if (!lock) return std::move(lock).error();
  const fs::path versions_root = root / "versions";
  const ClearTarget chosen = target();
  fs::path doomed;
  if (chosen.unreadable) {
    common::log_warn(install_log_target, "{}; removing every installed version", *chosen.unreadable);
    // Without a readable record there is no telling which version it meant, so the whole
    // `versions` tree goes. The caller is not told through the result, only through the warning.
    doomed = versions_root;
  } else if (!chosen.recorded) {
    return false;
  } else if (!chosen.version_dir) {
    return std::string(malformed_root_message);
  } else {
    doomed = chosen.version_dir->lexically_normal();
    // The path comes from a file on disk and may hold anything. An install recorded at a place
    // outside `versions` ends here with an error, and its files and record stay.
    if (!is_one_below(doomed, versions_root)) {
      return "Refusing to remove " + file_ops::display_path(doomed) + " because it is outside " + file_ops::display_path(versions_root) + ".";
    }
  }
  // Removal never follows a link: one inside the version is removed as a
  // link, but a `versions` that is one would lead the removal to whatever
  // it names.
  if (doomed != versions_root && fs::is_symlink(fs::symlink_status(versions_root, error))) {
    return "Refusing to remove " + file_ops::display_path(doomed) + " because " +
           file_ops::display_path(versions_root) + " is a symbolic link.";
  }
  // A version directory that has already been deleted is no error; the record is still removed.
  auto present = file_ops::exists_no_follow(doomed);
  if (present && *present) {
    std::error_code removal;
    fs::remove_all(doomed, removal);
    if (removal) return "Failed to remove " + file_ops::display_path(doomed) + ": " + os_message(removal);
  }
  // The record goes last. If removing the directory fails, the record still names it and clearing
  // can be tried again.
  if (auto removed = remove_record(metadata_path); !removed) return removed.error();
  return true;
}

// The clear target of a record: its install path less `components` trailing
// components (those of its content path).
template <typename Metadata>
ClearTarget clear_target_of(const Result<std::optional<Metadata>, std::string>& read, std::size_t components) {
  ClearTarget target;
  if (!read) {
    target.unreadable = read.error();
    return target;
  }
  if (!*read) return target;
  target.recorded = true;
  fs::path path = fs::path((*read)->install_path).lexically_normal();
  for (std::size_t i = 0; i < components; ++i) {
    // Running out of parents, as with a recorded path of just `kpar`, leaves `version_dir` empty
    // while `recorded` is already true. clear_install reports that as a malformed root.
    if (!path.has_parent_path()) return target;
    path = path.parent_path();
  }
  target.version_dir = std::move(path);
  return target;
}

// The fields both install records share, written now.
template <typename Metadata>
Metadata new_install_record(const std::string& version, const fs::path& install_path, const std::string& repo,
                            std::string_view content_path, const std::string& format,
                            std::optional<std::string> project_name) {
  Metadata metadata;
  metadata.installed_version = version;
  metadata.install_path = file_ops::display_path(install_path);
  metadata.installed_at = seconds_now();
  metadata.repo = repo;
  metadata.content_path = std::string(content_path);
  metadata.format = format;
  metadata.project_name = std::move(project_name);
  return metadata;
}

std::vector<std::string> displayed(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const fs::path& path : paths) out.push_back(file_ops::display_path(path));
  return out;
}

// ---- the embedded KPAR libraries ----

constexpr EmbeddedKparLibrary builtin_kpar_libraries[] = {
    {"domain",
     "Domain libraries",
     "0.9.0",
     "vantu/velmar-domain-libraries",
     "",
     "kpar",
     {},
     "vantu-domain-libraries-0.9.0.kpar",
     std::nullopt},
};

}  // namespace

// ---- shared ----

struct InstallReadLease::Holds {
  std::mutex mutex;
  std::vector<file_ops::FileLock> locks;
};

// The special members are defined here because the unique_ptr can only destroy Holds where that
// type is complete. A moved-from lease has a null `holds_`, which the methods below check for.
InstallReadLease::InstallReadLease() : holds_(std::make_unique<Holds>()) {}
InstallReadLease::~InstallReadLease() = default;
InstallReadLease::InstallReadLease(InstallReadLease&&) noexcept = default;
InstallReadLease& InstallReadLease::operator=(InstallReadLease&&) noexcept = default;

std::size_t InstallReadLease::held() const {
  if (!holds_) return 0;
  std::lock_guard lock(holds_->mutex);
  return holds_->locks.size();
}

// Takes over the locks of `other`, leaving it empty but usable. The two mutexes are held one after
// the other and not together, so two leases that absorb each other on different threads cannot
// deadlock.
void InstallReadLease::absorb(InstallReadLease&& other) {
  if (!other.holds_ || this == &other) return;
  // A lease that was moved from has lost its Holds and gets a new one before it can take locks.
  if (!holds_) holds_ = std::make_unique<Holds>();
  std::vector<file_ops::FileLock> taken;
  {
    std::lock_guard lock(other.holds_->mutex);
    taken = std::move(other.holds_->locks);
    other.holds_->locks.clear();
  }
  std::lock_guard lock(holds_->mutex);
  for (file_ops::FileLock& held : taken) holds_->locks.push_back(std::move(held));
}

void InstallReadLease::release() {
  if (!holds_) return;
  // Declared outside the inner scope so that it outlives the lock guard. Closing files then does
  // not block other threads that use the lease.
  std::vector<file_ops::FileLock> dropped;
  {
    std::lock_guard lock(holds_->mutex);
    dropped = std::move(holds_->locks);
    holds_->locks.clear();
  }
  // The locks are closed here, outside the mutex.
}

// The lease must be kept for as long as the installed files are read, since its shared lock is
// what makes writers wait. Gate and lock are taken in the same order as in take_install_lock; the
// reverse order could leave a reader and a writer waiting for each other until they time out.
Result<InstallReadLease, std::string> hold_install_for_reading(const fs::path& root, std::string_view subject) {
  const fs::path gate_path = root / ".install.gate";
  const fs::path lock_path = root / ".install.lock";
  const auto timed_out = [&] {
    return "Timed out waiting to read the " + std::string(subject) + " install at " + file_ops::display_path(root) +
           ": another velmar process is installing or removing it";
  };
  std::optional<file_ops::FileLock> lock;
  {
    // Shared, so readers do not hold each other up. A writer waiting for or holding the install
    // lock has the gate exclusively, and that stops new readers here.
    auto gate = file_ops::FileLock::acquire_in_mode(gate_path, file_ops::LockMode::Shared,
                                                 {install_lock_timeout, install_lock_interval});
    if (!gate) return lock_failure("install gate", subject, gate_path, gate.error());
    if (!*gate) return timed_out();
    auto shared = file_ops::FileLock::acquire_in_mode(lock_path, file_ops::LockMode::Shared,
                                                   {install_lock_timeout, install_lock_interval});
    if (!shared) return lock_failure("install lock", subject, lock_path, shared.error());
    if (!*shared) return timed_out();
    // The lock moves out of the scope while the gate is still held, then the gate closes. Keeping
    // the gate for the whole read would leave writers stuck in front of it.
    lock = std::move(*shared);
  }  // the gate is passed
  InstallReadLease lease;
  lease.holds_->locks.push_back(std::move(*lock));
  return lease;
}

// Used for comparing paths, where a missing file should lead to a plain mismatch and not to an
// error.
fs::path canonicalize_or_keep(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return path;
  return canonical;
}

Result<void, std::string> ensure_managed_directory(const fs::path& path, std::string_view label) {
  std::error_code error;
  // Follows links, so a link that points to a directory is accepted as the directory. The separate
  // test exists to give a clearer message than the one from create_directories.
  const fs::file_status status = fs::status(path, error);
  if (!error && fs::exists(status) && !fs::is_directory(status)) {
    return std::string(label) + " path " + file_ops::display_path(path) + " exists as a file; expected a directory.";
  }
  // Creates missing parents too, and succeeds without change when the directory is there.
  fs::create_directories(path, error);
  if (error) return "Failed to create " + file_ops::display_path(path) + ": " + os_message(error);
  return {};
}

// The value `embedded` is what the two ensure_embedded functions put into `repo` before
// installing, so the spelling has to stay the same in all three places.
std::string install_source_kind(std::string_view repo) { return repo == "embedded" ? "bundled" : "managed"; }

// A missing path or a failed lookup gives false, so callers treat an unreachable install like an
// absent one.
bool install_has_model_sources(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && contains_model_sources(path);
}

// The version becomes a directory name below `versions` and part of the staging name, so it is
// checked before a path is built from it for installing.
std::optional<std::string> stdlib_version_name_error(std::string_view version) {
  if (check_plain_directory_name(version)) return std::nullopt;
  return "Standard library version '" + std::string(version) + "' is not a plain directory name.";
}

// Returns the first problem found, or nothing when all three parts can be used in paths. The
// content path is expected to have gone through trim_content_path.
std::optional<std::string> kpar_library_name_error(std::string_view id, std::string_view version,
                                                   std::string_view trimmed_content_path) {
  if (!check_plain_directory_name(id))
    return "KPAR library id '" + std::string(id) + "' is not a plain directory name.";
  if (!check_plain_directory_name(version)) {
    return "KPAR library version '" + std::string(version) + "' is not a plain directory name.";
  }
  // The content path may have several components; each must be plain.
  std::string_view rest = trimmed_content_path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    // For `a/b` the first pass checks `a` and leaves `b`. The second finds no slash, so substr
    // takes all of `b` and the rest becomes empty, which ends the loop.
    const std::string_view component = rest.substr(0, slash);
    if (!check_plain_directory_name(component)) {
      return "KPAR library content path '" + std::string(trimmed_content_path) +
             "' is not a relative path of plain directory names.";
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return std::nullopt;
}

// Strips whole runs of separators at both ends, so `//lib/` becomes `lib` and `/` becomes empty.
// Separators in the middle stay. A leading slash left in place would make the path absolute, and
// joining it to the version directory would discard that directory.
std::string trim_content_path(std::string_view content_path) {
  while (!content_path.empty() && content_path.front() == '/') content_path.remove_prefix(1);
  while (!content_path.empty() && content_path.back() == '/') content_path.remove_suffix(1);
  while (!content_path.empty() && content_path.front() == '\\') content_path.remove_prefix(1);
  while (!content_path.empty() && content_path.back() == '\\') content_path.remove_suffix(1);
  return std::string(content_path);
}

// ---- the standard library ----

ManagedStdlibRoot new_managed_stdlib_root(const fs::path& data_dir) {
  ManagedStdlibRoot root;
  root.root = data_dir / "standard-library";
  root.metadata_path = root.root / "metadata.toml";
  return root;
}

// The last component is fixed as `kpar`, whatever content path the catalog has. install_stdlib and
// clear_managed_stdlib rely on it being exactly one component below the version directory.
fs::path managed_stdlib_version_path(const ManagedStdlibRoot& root, std::string_view version) {
  return root.root / "versions" / fs::path(std::string(version)) / "kpar";
}

// The recorded roots are used only if each of them is still a directory. One missing root discards
// the whole list and the roots are looked up from the install path, so a caller does not get a
// partial set.
std::vector<fs::path> installed_library_roots(const fs::path& install_path, const StandardLibraryMetadata* metadata) {
  if (metadata != nullptr && !metadata->library_roots.empty()) {
    bool all_directories = true;
    std::vector<fs::path> recorded;
    for (const std::string& text : metadata->library_roots) {
      std::error_code error;
      if (!fs::is_directory(fs::path(text), error)) {
        all_directories = false;
        break;
      }
      recorded.emplace_back(text);
    }
    if (all_directories) return recorded;
  }
  return library_roots_or_self(install_path);
}

Result<std::optional<StandardLibraryMetadata>, std::string> read_stdlib_metadata(const ManagedStdlibRoot& root) {
  return load_stdlib_metadata(root.metadata_path);
}

Result<void, std::string> write_stdlib_metadata(const ManagedStdlibRoot& root,
                                                const StandardLibraryMetadata& metadata) {
  // The inner call has one argument and is the overload that turns the metadata into text; it does
  // not recurse into this function.
  return store_record_text(root.root, root.metadata_path, stdlib_root_label, write_stdlib_metadata(metadata));
}

Result<void, std::string> remove_stdlib_metadata(const ManagedStdlibRoot& root) {
  return remove_record(root.metadata_path);
}

namespace {

Result<StandardLibraryMetadata, std::string> write_stdlib_record(const ManagedStdlibRoot& root,
                                                                 const StandardLibraryCatalog& catalog,
                                                                 std::string_view content_path,
                                                                 const fs::path& install_path,
                                                                 std::optional<std::string> project_name,
                                                                 FileDigests digests) {
  auto metadata = new_install_record<StandardLibraryMetadata>(catalog.version, install_path, catalog.repo, content_path,
                                                              catalog.format, std::move(project_name));
  // Null metadata forces a fresh look at the installed tree, so the record lists the roots that
  // exist now and not those of an earlier record.
  metadata.library_roots = displayed(installed_library_roots(install_path, nullptr));
  metadata.file_digests = std::move(digests);
  // The metadata is returned only after it has been stored, so a caller that receives it can count
  // on the record having been written.
  if (auto written = write_stdlib_metadata(root, metadata); !written) return written.error();
  return metadata;
}

using StdlibExtraction = std::function<Result<std::optional<std::string>, std::string>(const fs::path& target)>;
using ExpectedFiles = std::function<Result<FileDigests, std::string>()>;

// Wraps the extraction so that both standard-library sources share one install path. Without
// `expected`, an install that has model sources is accepted as it is.
Result<StandardLibraryMetadata, std::string> install_stdlib(const ManagedStdlibRoot& root,
                                                            const StandardLibraryCatalog& catalog,
                                                            const StdlibExtraction& extract,
                                                            ExpectedFiles expected = {}) {
  if (auto bad = stdlib_version_name_error(catalog.version)) return std::move(*bad);
  InstallSteps<StandardLibraryMetadata> steps;
  steps.root = root.root;
  steps.root_label = stdlib_root_label;
  steps.versions_label = stdlib_versions_label;
  steps.lock_subject = "standard-library";
  steps.managed_subject = "stdlib";
  steps.readable_subject = "standard library";
  steps.version = catalog.version;
  steps.install_path = managed_stdlib_version_path(root, catalog.version);
  // The parent of the `kpar` directory, so `versions/<version>` is swapped as one unit.
  if (steps.install_path.has_parent_path()) steps.version_dir = steps.install_path.parent_path();
  steps.records_digests = true;
  steps.expected = std::move(expected);
  // The staged tree needs the same `kpar` component as the install path, or the files would not be
  // where run_install looks for them after the rename.
  steps.extract = [&](const fs::path& staged_version) { return extract(staged_version / "kpar"); };
  steps.record = [&](std::optional<std::string> project_name, FileDigests digests) {
    return write_stdlib_record(root, catalog, "kpar", managed_stdlib_version_path(root, catalog.version),
                               std::move(project_name), std::move(digests));
  };
  return run_install(steps);
}

}  // namespace

// Records files that are already in place; nothing is extracted and no lock is taken here. The
// digests describe the files as they are at this moment, so later changes can be found by
// stdlib_install_damage.
Result<StandardLibraryMetadata, std::string> record_stdlib_install(const ManagedStdlibRoot& root,
                                                                   const StandardLibraryCatalog& catalog,
                                                                   std::string_view content_path,
                                                                   const fs::path& install_path) {
  return write_stdlib_record(root, catalog, content_path, install_path, std::nullopt,
                             installed_file_digests(install_path));
}

Result<StandardLibraryMetadata, std::string> ensure_managed_stdlib(const ManagedStdlibRoot& root,
                                                                   const StandardLibraryCatalog& catalog,
                                                                   std::span<const std::uint8_t> archive) {
  // Accepts two shapes of archive: one that is itself a KPAR, published as a single project with
  // its name, or one that contains KPAR entries, which are expanded under the target without a
  // project name. The KPAR test comes first, and bytes that fit neither are refused.
  return install_stdlib(root, catalog, [&](const fs::path& target) -> Result<std::optional<std::string>, std::string> {
    if (is_kpar_archive(archive)) {
      std::error_code error;
      fs::create_directories(target.parent_path(), error);
      if (error) return "Failed to create " + file_ops::display_path(target.parent_path()) + ": " + os_message(error);
      auto published = publish_kpar_bytes(archive, target);
      if (!published) return published.error().to_string();
      return std::optional<std::string>(published->project.name);
    }
    if (holds_stdlib_kpar_entries(archive)) {
      auto expanded = embedded_stdlib_archives(archive, target);
      if (!expanded) return std::move(expanded).error();
      return std::optional<std::string>();
    }
    return std::string("Expected a KPAR archive for standard library installation.");
  });
}

Result<StandardLibraryMetadata, std::string> ensure_embedded_stdlib(const ManagedStdlibRoot& root,
                                                                    const StandardLibraryCatalog& catalog,
                                                                    std::span<const EmbeddedArchive> archives) {
  // Works on a copy so the caller's catalog keeps its `repo`. The changed value is written to the
  // record, where install_source_kind and stdlib_install_damage read it.
  StandardLibraryCatalog embedded = catalog;
  embedded.repo = "embedded";
  return install_stdlib(
      root, embedded,
      [&](const fs::path& target) -> Result<std::optional<std::string>, std::string> {
        auto expanded = embedded_stdlib_archives(archives, target);
        if (!expanded) return std::move(expanded).error();
        return std::optional<std::string>();
      },
      [&] { return embedded_install_digests(archives); });
}

Result<std::optional<std::string>, std::string> stdlib_install_damage(const StandardLibraryMetadata& metadata,
                                                                      std::span<const EmbeddedArchive> archives) {
  FileDigests expected;
  // Recorded digests come first, as they describe what was really installed. The archives are only
  // a substitute for records that carry none, and only for embedded installs.
  if (metadata.file_digests) {
    expected = *metadata.file_digests;
  } else if (metadata.repo == "embedded" && !archives.empty()) {
    auto known = embedded_install_digests(archives);
    if (!known) return std::move(known).error();
    expected = std::move(*known);
  } else {
    // Nothing to compare with. The empty result means no known damage here, not that the files
    // were checked.
    return std::optional<std::string>();
  }
  return first_difference(expected, installed_file_digests(fs::path(metadata.install_path)));
}

// Takes no lock, so an install running at the same time can show up as missing or not ready. A
// problem with the record is put in the status message, not returned as an error.
Result<ManagedStdlibStatus, std::string> managed_stdlib_status(const ManagedStdlibRoot& root,
                                                               std::string_view pinned_version) {
  ManagedStdlibStatus status;
  status.pinned_version = std::string(pinned_version);
  fill_status(status, read_stdlib_metadata(root), "standard library", managed_stdlib_version_path(root, pinned_version));
  return status;
}

Result<bool, std::string> clear_managed_stdlib(const ManagedStdlibRoot& root) {
  // The recorded version directory is the parent of the install path.
  return clear_install(root.root, root.metadata_path, "standard-library",
                       [&] { return clear_target_of(read_stdlib_metadata(root), 1); });
}

// Prefers the pinned version and otherwise takes the last candidate in the order of sort_paths, so
// the result may be a version other than the one in the catalog. Callers that need the exact
// version have to check it.
std::optional<fs::path> find_editor_storage_stdlib(const StandardLibraryCatalog& catalog,
                                                   std::span<const fs::path> bases) {
  const std::optional<fs::path> storage = editor_storage_stdlib_dir(bases);
  if (!storage) return std::nullopt;
  const std::string content = trim_content_path(catalog.content_path);
  std::error_code error;
  const fs::path pinned = *storage / fs::path(catalog.version) / fs::path(content);
  if (fs::is_directory(pinned, error)) return pinned;
  std::vector<fs::path> candidates;
  fs::directory_iterator it(*storage, error);
  if (error) return std::nullopt;
  // If stepping to the next entry fails, the scan stops and the candidates found so far are still
  // used.
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    fs::path candidate = it->path() / fs::path(content);
    std::error_code status_error;
    // Entries without the content directory, plain files among them, are skipped. Each lookup has
    // its own error code so that a failed one does not end the scan.
    if (fs::is_directory(candidate, status_error)) candidates.push_back(std::move(candidate));
  }
  if (candidates.empty()) return std::nullopt;
  sysml_source::sort_paths(candidates);
  return candidates.back();
}

// ---- KPAR libraries ----

std::span<const EmbeddedKparLibrary> embedded_kpar_libraries() { return builtin_kpar_libraries; }

// Copies the views into owned strings, so the spec does not depend on the lifetime of the library
// entry.
KparLibrarySpec embedded_kpar_library_spec(const EmbeddedKparLibrary& library) {
  KparLibrarySpec spec;
  spec.id = std::string(library.id);
  spec.display_name = std::string(library.display_name);
  spec.version = std::string(library.version);
  spec.repo = std::string(library.repo);
  spec.content_path = std::string(library.content_path);
  spec.format = std::string(library.format);
  spec.archive_file_name = std::string(library.archive_file_name);
  if (library.resource) spec.resource = std::string(*library.resource);
  return spec;
}

ManagedKparLibraryRoot new_managed_kpar_library_root(const fs::path& data_dir, std::string_view id) {
  ManagedKparLibraryRoot root;
  root.id = std::string(id);
  // The id becomes a directory name without a check here. The install, status and clear functions
  // check it before they touch the disk.
  root.root = data_dir / "kpar-libraries" / fs::path(std::string(id));
  root.metadata_path = root.root / "metadata.toml";
  return root;
}

fs::path managed_kpar_library_version_path(const ManagedKparLibraryRoot& root, const KparLibrarySpec& spec) {
  fs::path path = root.root / "versions" / fs::path(spec.version);
  const std::string content = trim_content_path(spec.content_path);
  // Appending an empty path would add a trailing separator and so an empty last component, which
  // would throw off parent_path. With version 0.9.0 and content `/lib/` the result ends in
  // `versions/0.9.0/lib`.
  if (!content.empty()) path /= fs::path(content);
  return path;
}

Result<std::optional<KparLibraryMetadata>, std::string> read_kpar_library_metadata(const ManagedKparLibraryRoot& root) {
  return load_kpar_library_metadata(root.metadata_path);
}

Result<void, std::string> write_kpar_library_metadata(const ManagedKparLibraryRoot& root,
                                                      const KparLibraryMetadata& metadata) {
  return store_record_text(root.root, root.metadata_path, kpar_root_label, write_kpar_library_metadata(metadata));
}

Result<void, std::string> remove_kpar_library_metadata(const ManagedKparLibraryRoot& root) {
  return remove_record(root.metadata_path);
}

namespace {

Result<KparLibraryMetadata, std::string> write_kpar_record(const ManagedKparLibraryRoot& root,
                                                           const KparLibrarySpec& spec, std::string_view content_path,
                                                           const fs::path& install_path,
                                                           std::optional<std::string> project_name) {
  auto metadata = new_install_record<KparLibraryMetadata>(spec.version, install_path, spec.repo, content_path,
                                                          spec.format, std::move(project_name));
  if (auto written = write_kpar_library_metadata(root, metadata); !written) return written.error();
  return metadata;
}

}  // namespace

Result<KparLibraryMetadata, std::string> record_kpar_library_install(const ManagedKparLibraryRoot& root,
                                                                     const KparLibrarySpec& spec,
                                                                     std::string_view content_path,
                                                                     const fs::path& install_path) {
  return write_kpar_record(root, spec, content_path, install_path, std::nullopt);
}

// Gives no expected digests and records none, so an installed version is extracted again only when
// its model sources are gone.
Result<KparLibraryMetadata, std::string> ensure_managed_kpar_library(const ManagedKparLibraryRoot& root,
                                                                     const KparLibrarySpec& spec,
                                                                     std::span<const std::uint8_t> archive) {
  const std::string content = trim_content_path(spec.content_path);
  // Comes before the paths are built, because the version and content path go into directories
  // that are later removed and renamed.
  if (auto bad = kpar_library_name_error(root.id, spec.version, content)) return std::move(*bad);
  InstallSteps<KparLibraryMetadata> steps;
  steps.root = root.root;
  steps.root_label = kpar_root_label;
  steps.versions_label = kpar_versions_label;
  steps.lock_subject = "kpar-libraries";
  steps.managed_subject = spec.display_name;
  steps.readable_subject = spec.display_name;
  steps.version = spec.version;
  steps.install_path = managed_kpar_library_version_path(root, spec);
  if (content.empty()) {
    // Without a content path the files lie directly in the version directory, so both paths are
    // the same.
    steps.version_dir = steps.install_path;
  } else if (steps.install_path.has_parent_path()) {
    steps.version_dir = steps.install_path.parent_path();
  }
  steps.extract = [&](const fs::path& staged_version) -> Result<std::optional<std::string>, std::string> {
    if (!is_kpar_archive(archive)) return "Expected a KPAR archive for " + spec.display_name + " installation.";
    const fs::path target = content.empty() ? staged_version : staged_version / fs::path(content);
    std::error_code error;
    // Only the parent is created; the target itself is left for the publishing step. With an empty
    // content path the parent is the staging directory.
    fs::create_directories(target.parent_path(), error);
    if (error) return "Failed to create " + file_ops::display_path(target.parent_path()) + ": " + os_message(error);
    auto published = publish_kpar_bytes(archive, target);
    if (!published) return published.error().to_string();
    return std::optional<std::string>(published->project.name);
  };
  // The digests parameter is unnamed because this kind of record does not store them.
  steps.record = [&](std::optional<std::string> project_name, FileDigests) {
    return write_kpar_record(root, spec, content, managed_kpar_library_version_path(root, spec),
                             std::move(project_name));
  };
  return run_install(steps);
}

Result<KparLibraryMetadata, std::string> ensure_embedded_kpar_library(const ManagedKparLibraryRoot& root,
                                                                      const KparLibrarySpec& spec,
                                                                      std::span<const EmbeddedKparLibrary> libraries) {
  for (const EmbeddedKparLibrary& library : libraries) {
    // An entry with the right id but no bytes is passed over, so it ends in the same message as an
    // id that is not listed.
    if (library.id != spec.id || library.bytes.empty()) continue;
    KparLibrarySpec embedded = spec;
    embedded.repo = "embedded";
    return ensure_managed_kpar_library(root, embedded, library.bytes);
  }
  return "This velmar binary was built without embedded " + spec.display_name + " (id=" + spec.id + ").";
}

Result<ManagedKparLibraryStatus, std::string> managed_kpar_library_status(const ManagedKparLibraryRoot& root,
                                                                          const KparLibrarySpec& spec) {
  // Unlike an unreadable record, a bad name is returned as an error, since no path should be
  // looked up from it.
  if (auto bad = kpar_library_name_error(root.id, spec.version, trim_content_path(spec.content_path))) {
    return std::move(*bad);
  }
  ManagedKparLibraryStatus status;
  status.id = spec.id;
  status.display_name = spec.display_name;
  status.pinned_version = spec.version;
  fill_status(status, read_kpar_library_metadata(root), spec.display_name,
              managed_kpar_library_version_path(root, spec));
  return status;
}

Result<bool, std::string> clear_managed_kpar_library(const ManagedKparLibraryRoot& root) {
  // The id is part of the root path below which directories are removed, so it is tested before
  // the root is looked at.
  if (!check_plain_directory_name(root.id)) {
    return "KPAR library id '" + root.id + "' is not a plain directory name.";
  }
  return clear_install(root.root, root.metadata_path, "kpar-libraries", [&] {
    auto read = read_kpar_library_metadata(root);
    std::size_t components = 0;
    if (read && *read) {
      // The number of components comes from the recorded content path, not from a current spec,
      // because the record describes what is on disk. An empty content path has none, so the
      // install path itself is the version directory; `lib` has one and takes off the last part.
      const fs::path content(trim_content_path((*read)->content_path));
      components = static_cast<std::size_t>(std::distance(content.begin(), content.end()));
    }
    return clear_target_of(read, components);
  });
}

namespace managed_install_testing {
std::uint64_t extraction_count() { return extractions.load(); }
std::uint64_t repair_count() { return repairs.load(); }
}  // namespace managed_install_testing

}  // namespace velmar::library_catalog
