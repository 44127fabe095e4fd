/*
 * Turns a library archive into a directory on disk, so that a reader finds either the complete
 * directory or nothing at the target. Entries are first mapped in memory to destination files,
 * then written to a staging directory beside the target, synced, and renamed into place. The
 * public functions differ in where the archive comes from and share that path. A staging object
 * owns its directory until the rename succeeds, so an early return cleans up after itself. The
 * order stage, sync, rename, sync parents must be kept: a rename issued before the sync could
 * survive a crash without the contents.
 */
#include "velmar/library_catalog/kpar_publish.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "file_ops.hpp"
#include "kpar_internal.hpp"
#include "velmar/common/output_file.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// A function-local static is built on first use, so the hook can be set from another file's static
// initialisation. The mutex guards the value behind rename_hook(), which is to be touched only
// while it is held.
std::mutex& rename_hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const fs::path&)>& rename_hook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// The hook is copied under the lock and called after the lock is released. A hook that itself
// replaces the hook therefore does not deadlock, and a slow one does not hold up other publishing
// threads.
void run_before_rename_hook(const fs::path& target) {
  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard<std::mutex> lock(rename_hook_mutex());
    hook = rename_hook();
  }
  if (hook) hook(target);
}


KparError refusing_to_replace(const fs::path& path) {
  return KparError::invalid("refusing to replace existing publication target '" + file_ops::display_path(path) + "'");
}

// A publication on its way: a staging directory beside the target holding
// every file, removed on destruction unless it was moved into place.
struct StagedPublication {
  // The final path, kept for error messages as well as for the rename: users know this path, not
  // the staging one.
  fs::path destination;
  fs::path parent;
  // Empty until the directory has really been created, which is how the destructor knows that
  // there is nothing to remove after an early failure.
  fs::path staging;
  // Collected while staging as the list of what still has to be synced; sync_staged does the
  // syncing later.
  std::vector<fs::path> synced;  // the files, the directories made, the staging directory
  // Set only after a successful rename. From then on the staging path no longer names this
  // publication and the destructor must leave it alone.
  bool committed = false;

  StagedPublication() = default;
  // Copying is ruled out because two owners of one staging path would both remove it. With the
  // copy operations declared there is no implicit move either, so these objects are handed around
  // through StagedPointer.
  StagedPublication(const StagedPublication&) = delete;
  StagedPublication& operator=(const StagedPublication&) = delete;
  ~StagedPublication() {
    if (!committed && !staging.empty()) file_ops::remove_tree_quietly(staging);
  }
};
using StagedPointer = std::unique_ptr<StagedPublication>;

// A bare name such as "lib" has an empty parent path, which cannot be opened or created as a
// directory; "." stands in for it. "out/lib" gives "out".
fs::path parent_or_current(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Checks the target, makes the staging directory beside it and writes the
// files into it (not yet synced).
KparResult<StagedPointer> stage_files(const fs::path& destination, const MaterializedKpar& materialized) {
  // An early check that spares the work of writing files for a target that is taken. It guarantees
  // nothing for later, so commit_staged checks again.
  if (auto absent = ensure_publication_target_absent(destination); !absent) return std::move(absent).error();
  auto staged = std::make_unique<StagedPublication>();
  staged->destination = destination;
  staged->parent = parent_or_current(destination);
  std::error_code error;
  // Parent directories made here stay behind if a later step fails; only the staging directory is
  // cleaned up.
  fs::create_directories(staged->parent, error);
  if (error) return KparError::write(destination, error);
  remove_stale_stagings(staged->parent);
  // Created in the target's own parent so that the final step is a rename within one directory
  // rather than a copy between file systems.
  auto staging = file_ops::create_unique_directory(staged->parent, staging_prefix());
  if (!staging) return KparError::write(destination, staging.error());
  // From this assignment on the destructor removes the directory, so every return below may simply
  // leave the function.
  staged->staging = *staging;

  const fs::path project_file = staged->staging / ".project.json";
  if (auto failed = file_ops::write_new_file(project_file, materialized.project_document, false)) {
    // Write errors name the path below the destination, although the failing file lies in the
    // staging directory.
    return KparError::write(destination / ".project.json", failed);
  }
  staged->synced.push_back(project_file);
  for (const auto& [relative, bytes] : materialized.files) {
    const fs::path target = staged->staging / relative;
    // Parents below the staging directory, outermost first.
    std::vector<fs::path> missing;
    // Walks upwards from the file until a directory exists or the staging directory is reached.
    // For "a/b/c.sysml" in an empty staging directory this collects a/b and then a; for a
    // following "a/d.sysml" it stops at once, because a is there.
    for (fs::path parent = target.parent_path(); parent != staged->staging; parent = parent.parent_path()) {
      auto present = file_ops::exists_no_follow(parent);
      if (!present) return KparError::io(parent, present.error());
      if (*present) break;
      missing.push_back(parent);
    }
    // Reversed, since the walk collected the innermost directory first and a directory can be made
    // only once its parent exists.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (auto failed = file_ops::make_directory(*it)) {
        return KparError::write(destination / it->lexically_relative(staged->staging), failed);
      }
      // New directories are synced as well as files: on POSIX, syncing a file does not by itself
      // make its name in the directory durable.
      staged->synced.push_back(*it);
    }
    if (auto failed = file_ops::write_new_file(target, bytes, false)) {
      return KparError::write(destination / relative, failed);
    }
    staged->synced.push_back(target);
  }
  staged->synced.push_back(staged->staging);
  return staged;
}

// Syncs every file and directory of the stagings at once: syncs issued
// together share the file system's journal commits.
Result<void, KparError> sync_staged(const std::vector<StagedPointer>& stagings) {
  // One flat list over all stagings, so that publishing a whole directory of archives costs one
  // joint sync instead of one per archive.
  std::vector<fs::path> paths;
  for (const StagedPointer& staged : stagings) paths.insert(paths.end(), staged->synced.begin(), staged->synced.end());
  // Filled in by sync_files, so the error can name the path that failed rather than the whole
  // batch.
  fs::path failed;
  if (auto error = file_ops::sync_files(paths, &failed)) return KparError::write(failed, error);
  return {};
}

// Moves a synced staging directory onto its target, which must still be
// absent: the rename itself refuses anything that appeared there.
Result<void, KparError> commit_staged(StagedPublication& staged) {
  if (auto absent = ensure_publication_target_absent(staged.destination); !absent) return absent;
  // Runs between the check and the rename, so a hook that creates the target here exercises the
  // refusal made by the rename itself.
  run_before_rename_hook(staged.destination);
  if (auto renamed = file_ops::rename_no_replace(staged.staging, staged.destination)) {
    // Both codes mean that something took the target's place after the check, so the caller gets
    // the same refusal as from the check. Other codes are reported as write errors.
    if (renamed == std::errc::file_exists || renamed == std::errc::directory_not_empty) {
      return refusing_to_replace(staged.destination);
    }
    return KparError::write(staged.destination, renamed);
  }
  staged.committed = true;
  return {};
}

// Makes the renames themselves durable: the new name is an entry of the parent directory, which
// the earlier sync of the staged files does not cover. Stagings that were not committed are passed
// over, and a parent shared by several targets is synced once.
Result<void, KparError> sync_parents(const std::vector<StagedPointer>& stagings) {
  std::vector<fs::path> parents;
  for (const StagedPointer& staged : stagings) {
    if (staged->committed && std::find(parents.begin(), parents.end(), staged->parent) == parents.end()) {
      parents.push_back(staged->parent);
    }
  }
  for (const fs::path& parent : parents) {
    if (auto error = file_ops::sync_directory(parent)) return KparError::write(parent, error);
  }
  return {};
}

}  // namespace

namespace publication_testing {
// Passing an empty function switches the hook off, because run_before_rename_hook calls only a
// hook that holds something.
void set_before_rename_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard<std::mutex> lock(rename_hook_mutex());
  rename_hook() = std::move(hook);
}
}  // namespace publication_testing

// Decides the name under which an index entry is written, returned as destination and source. A
// key that is a model source name wins, so the file is written under the key. If the key "Base" is
// none but the path "lib/base.sysml" is, the file keeps its path: ("lib/base.sysml",
// "lib/base.sysml"). If neither is one, the index entry yields no file.
std::optional<std::pair<std::string, std::string>> materialized_index_pair(const std::string& key,
                                                                           const std::string& path) {
  if (is_model_source_name(key)) return std::pair{key, path};
  if (is_model_source_name(path)) return std::pair{path, path};
  return std::nullopt;
}

KparResult<MaterializedKpar> materialize_kpar_sources(const KparArchive& archive, const ArchiveEntries& entries) {
  // Checksums come before anything is derived from the entries, so a damaged archive fails before
  // a single file is chosen.
  if (auto verified = verify_kpar_checksums(archive.meta, entries); !verified) return std::move(verified).error();
  MaterializedKpar out;
  const auto project = entries.find(".project.json");
  if (project == entries.end()) return KparError::missing(".project.json");
  out.project_document = project->second;

  std::vector<std::pair<std::string, std::string>> pairs;
  // A non-empty index alone decides what is written; model sources it does not mention end up in
  // skipped_entries. Only without an index is each model source taken under its own name.
  if (!archive.meta.index.empty()) {
    for (const auto& [key, path] : archive.meta.index) {
      // An index value that leaves the archive is refused even when it names
      // no model source: the archive is not what it claims to be.
      if (auto inside = normalize_archive_path(path); !inside) {
        return KparError::invalid("index entry '" + key + "' of .meta.json: " + inside.error().text());
      }
      if (auto pair = materialized_index_pair(key, path)) pairs.push_back(std::move(*pair));
    }
  } else {
    for (const auto& [name, bytes] : entries) {
      if (is_model_source_name(name)) pairs.emplace_back(name, name);
    }
  }
  // Sorting makes the order of the output files, and the conflict reported first, independent of
  // the order in which the pairs were gathered.
  std::sort(pairs.begin(), pairs.end());

  std::map<std::string, std::string> claimed;  // destination -> source
  for (const auto& [destination_text, source_text] : pairs) {
    auto destination = normalize_archive_path(destination_text);
    if (!destination) return std::move(destination).error();
    auto source = normalize_archive_path(source_text);
    if (!source) return std::move(source).error();
    // Compared after normalisation, so two spellings of one path count as the same destination.
    // Two keys that both fall back to "x.sysml" give the same pair twice and the second is
    // dropped; one destination with two different sources is an error, as one file would overwrite
    // the other.
    if (const auto earlier = claimed.find(*destination); earlier != claimed.end()) {
      if (earlier->second == *source) continue;
      return KparError::invalid("multiple source entries materialize to '" + *destination + "'");
    }
    claimed.emplace(*destination, *source);
    const auto entry = entries.find(*source);
    if (entry == entries.end()) {
      return KparError::invalid("missing archive entry '" + *source + "' for '" + *destination + "'");
    }
    out.files.emplace_back(std::move(*destination), entry->second);
  }
  // Skipped entries are judged by source name, not destination: an entry written under another
  // name still counts as published. The two JSON documents are never listed as skipped.
  std::set<std::string> published;
  for (const auto& [destination, source] : claimed) published.insert(source);
  for (const auto& [name, bytes] : entries) {
    if (name != ".project.json" && name != ".meta.json" && published.count(name) == 0) {
      out.skipped_entries.push_back(name);
    }
  }
  return out;
}

// For callers that hold only the archive: the entries are read again from its bytes. Callers that
// already have them use the other overload and save that pass.
KparResult<MaterializedKpar> materialize_kpar_sources(const KparArchive& archive) {
  auto entries = read_archive_entries(std::string_view(archive.bytes));
  if (!entries) return std::move(entries).error();
  return materialize_kpar_sources(archive, *entries);
}

// The process id in the name lets remove_stale_stagings of a later process tell whether the owner
// still runs. The format must match the parsing there.
std::string staging_prefix() { return ".kpar-staging-" + std::to_string(static_cast<long long>(::getpid())) + "-"; }

// Clears what killed processes left beside the target. For ".kpar-staging-4711-ab" the rest is
// "4711-ab", the dash is at 4 and the pid is 4711. Names of another shape are left alone, and
// errors only end or skip the work, since a leftover must not stop a publication.
void remove_stale_stagings(const fs::path& directory) noexcept {
  constexpr std::string_view prefix = ".kpar-staging-";
  std::error_code error;
  fs::directory_iterator it(directory, error);
  for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(prefix)) continue;
    // ".kpar-staging-<pid>-<suffix>": the pid in decimal, then a dash.
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.find('-');
    // At most nine digits, so the pid stays below 1,000,000,000 and the multiplication cannot
    // overflow.
    if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
    long long pid = 0;
    bool digits = true;
    for (const char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9') digits = false;
      pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == static_cast<long long>(::getpid())) continue;
    // A process of that id still runs (or cannot be asked): it may be ours.
    if (!common::process_is_gone(pid)) continue;
    struct stat info;
    // lstat looks at the entry itself, so a link is judged by its own owner and not by its
    // target's. Entries of other users are kept, which matters in shared directories.
    if (::lstat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
    file_ops::remove_tree_quietly(it->path());
  }
}

Result<void, KparError> ensure_publication_target_absent(const fs::path& path) {
  auto present = file_ops::exists_no_follow(path);
  // If the existence of the target cannot be determined, that is an error and not taken as
  // absence.
  if (!present) return KparError::io(path, present.error());
  if (*present) return refusing_to_replace(path);
  return {};
}

// Carries a single publication all the way through, rename included. When sync_parents fails the
// directory is already in place, so an error from here does not prove that the target is absent.
Result<void, KparError> stage_kpar_publication(const fs::path& destination, const MaterializedKpar& materialized) {
  std::vector<StagedPointer> stagings;
  auto staged = stage_files(destination, materialized);
  if (!staged) return std::move(staged).error();
  stagings.push_back(std::move(*staged));
  if (auto synced = sync_staged(stagings); !synced) return synced;
  if (auto committed = commit_staged(*stagings.front()); !committed) return committed;
  return sync_parents(stagings);
}

namespace {

// Takes the result of materialising unopened, so both callers share the error path and a bad
// archive fails before the disk is touched. The returned paths are built from the destination and
// leave out .project.json.
KparResult<PublishedKpar> publish_materialized(const KparArchive& archive, KparResult<MaterializedKpar> materialized,
                                               const fs::path& destination) {
  if (!materialized) return std::move(materialized).error();
  if (auto staged = stage_kpar_publication(destination, *materialized); !staged) return std::move(staged).error();
  PublishedKpar published{archive.project, archive.meta, destination, {}};
  for (const auto& [relative, bytes] : materialized->files) published.files.push_back(destination / relative);
  sysml_source::sort_paths(published.files);
  return published;
}

}  // namespace

KparResult<PublishedKpar> publish_kpar(const KparArchive& archive, const fs::path& destination) {
  return publish_materialized(archive, materialize_kpar_sources(archive), destination);
}

KparResult<PublishedKpar> publish_kpar_bytes(std::span<const std::uint8_t> bytes, const fs::path& destination) {
  auto read = read_kpar_with_entries(bytes);
  if (!read) return std::move(read).error();
  return publish_materialized(read->archive, materialize_kpar_sources(read->archive, read->entries), destination);
}

KparResult<PublishedKpar> publish_kpar_bytes(std::string_view bytes, const fs::path& destination) {
  return publish_kpar_bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                          bytes.size()),
                            destination);
}

// Publishes the .kpar files directly inside the source directory, each to a folder named after its
// stem: "units.kpar" goes to destination_root/units. Everything is read, checked and staged before
// the first rename, so a bad archive among them leaves no target published.
KparResult<std::vector<fs::path>> publish_kpar_directory(const fs::path& source, const fs::path& destination_root) {
  struct Kept {
    fs::path destination;
    MaterializedKpar materialized;
  };
  std::vector<Kept> kept;
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return KparError::io(source, error);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code status_error;
    // An entry whose status cannot be read is skipped like one of another type, while a .kpar file
    // that cannot be read fails the whole call. The extension must match exactly, so ".KPAR" is
    // not taken.
    if (!entry.is_regular_file(status_error) || entry.path().extension() != ".kpar") continue;
    const std::string stem = entry.path().stem().native();
    // A stem that is not valid UTF-8 falls back to "library". Two such archives in one directory
    // then collide and are refused by the duplicate check below.
    const std::string name = common::is_valid_utf8(stem) ? stem : std::string("library");
    if (auto plain = check_plain_directory_name(name); !plain) return std::move(plain).error();
    auto bytes = file_ops::read_file(entry.path());
    if (!bytes) return KparError::io(entry.path(), bytes.error());
    auto read = read_kpar_with_entries(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!read) return std::move(read).error();
    auto materialized = materialize_kpar_sources(read->archive, read->entries);
    if (!materialized) return std::move(materialized).error();
    kept.push_back(Kept{destination_root / name, std::move(*materialized)});
  }
  // A failed increment turns the iterator into the end iterator, so the loop just stops; without
  // this check a partly read directory would be published as if it were complete.
  if (error) return KparError::io(source, error);
  if (kept.empty()) return KparError::invalid("no .kpar files found in " + file_ops::display_path(source));
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return sysml_source::path_less(a.destination, b.destination);
  });
  // After the sort equal destinations are neighbours, so comparing adjacent pairs finds every
  // duplicate.
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (sysml_source::paths_equal(kept[i - 1].destination, kept[i].destination)) {
      return KparError::invalid("multiple archives have destination '" + file_ops::display_path(kept[i].destination) + "'");
    }
  }
  // All targets are checked before any staging is written, so one that is taken is reported
  // without the cost of staging the others.
  for (const Kept& archive : kept) {
    if (auto absent = ensure_publication_target_absent(archive.destination); !absent) return std::move(absent).error();
  }
  // Every archive is written and synced before the first is moved into
  // place; then the renames run in order, and a failure leaves the ones
  // before it published and removes the stagings after it.
  std::vector<StagedPointer> stagings;
  for (const Kept& archive : kept) {
    auto staged = stage_files(archive.destination, archive.materialized);
    if (!staged) return std::move(staged).error();
    stagings.push_back(std::move(*staged));
  }
  if (auto synced = sync_staged(stagings); !synced) return std::move(synced).error();
  std::vector<fs::path> published;
  for (const StagedPointer& staged : stagings) {
    // The archives renamed so far stay published, so their parents are still synced. The result of
    // that sync is dropped because the commit error is the one to report. Leaving the function
    // destroys the stagings, which removes the uncommitted ones.
    if (auto committed = commit_staged(*staged); !committed) {
      (void)sync_parents(stagings);
      return std::move(committed).error();
    }
    published.push_back(staged->destination);
  }
  if (auto synced = sync_parents(stagings); !synced) return std::move(synced).error();
  sysml_source::sort_paths(published);
  return published;
}

}  // namespace velmar::library_catalog
