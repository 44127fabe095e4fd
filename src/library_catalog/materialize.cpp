/*
 * Turns a library path into a directory of model sources ready for use: a directory is taken where
 * it stands, and a regular file is unpacked as a KPAR archive into a managed copy under the given
 * root. The unpacking path hashes the archive, reuses the copy when a stamp beside it holds the
 * same hash, and otherwise unpacks into a staging folder and renames the result into place under a
 * file lock. The stamp is removed before the swap and written after it, so a matching stamp
 * implies a finished copy. The chosen directory is then scanned for library roots, which go back
 * with the install. Project bindings take the same route one by one, with name and version read
 * from each archive.
 */
#include "velmar/library_catalog/materialize.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "velmar/common/sha256.hpp"
#include "file_ops.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/discovery.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

using InstallOutcome = Result<LibraryInstall, std::string>;

bool is_model_file_entry(const fs::directory_entry& entry) {
  std::error_code error;
  // is_regular_file follows links, so a link to a model file would pass without the separate
  // symlink test.
  return entry.is_regular_file(error) && !entry.is_symlink(error) &&
         workspace::has_model_extension(entry.path().filename().native());
}

// The copy's place for an archive: R/materialized/N/H/A.
struct CopyPlace {
  fs::path name_folder;  // R/materialized/N
  fs::path folder;       // F = R/materialized/N/H
  fs::path copy;         // D = F/A
  fs::path stamp;        // F/.stamp
};

// The folder H is the first 16 hex digits of the hash of the archive's path, not of its content.
// New bytes at the same path therefore replace the old copy, while /a/x.kpar and /b/x.kpar get
// folders of their own although both copies are called x.kpar.
CopyPlace copy_place(const fs::path& root, const std::string& name, const fs::path& archive) {
  CopyPlace place;
  place.name_folder = root / "materialized" / name;
  place.folder = place.name_folder / common::sha256_hex(archive.native()).substr(0, 16);
  const std::string file_name = archive.filename().native();
  // An empty name or "." would make the copy path mean F itself, and ".." the name folder above
  // it, so such names, like those that are not valid UTF-8, fall back to "library".
  const bool usable = !file_name.empty() && common::is_valid_utf8(file_name) && file_name != "." && file_name != "..";
  place.copy = place.folder / (usable ? file_name : std::string("library"));
  place.stamp = place.folder / ".stamp";
  return place;
}

// Uses lstat so that a symbolic link to a directory does not count; a missing path or a failed
// call also gives false.
bool is_real_directory(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing or unreadable stamp reads as an empty string, which never equals a digest and so leads
// to a new unpacking. Trailing whitespace is dropped because the stamp is written with a newline
// after the digest.
std::string read_stamp(const fs::path& stamp) {
  auto bytes = file_ops::read_file(stamp);
  if (!bytes) return {};
  std::string text = std::move(*bytes);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

LibraryInstall materialized_install(const fs::path& copy) {
  return LibraryInstall{copy, library_roots_or_self(copy), "archive-materialized"};
}

// Moves the unpacked copy at `install` into D, replacing an older copy
// through a backup; the caller holds the lock of the name folder.
Result<void, std::string> swap_into_place(const fs::path& install, const CopyPlace& place) {
  const fs::path& copy = place.copy;
  auto present = file_ops::exists_no_follow(copy);
  if (!present || !*present) {
    // A failed existence check is treated like an absent copy; the rename does not replace, so it
    // reports an error if something is there after all.
    if (auto error = file_ops::rename_no_replace(install, copy)) {
      return "Failed to publish materialized library at " + file_ops::display_path(copy) + ": " + error.message();
    }
    return {};
  }
  if (!is_real_directory(copy)) return "Materialized library destination is not a directory: " + file_ops::display_path(copy);
  auto backup = file_ops::create_unique_directory(place.folder, ".kpar-library-backup-");
  if (!backup) return "Failed to create KPAR backup directory in " + file_ops::display_path(place.folder) + ": " + backup.error().message();
  // The directory was created only to obtain an unused name. It has to go again, since the rename
  // below needs its target to be absent.
  if (::rmdir(backup->c_str()) != 0) {
    return "Failed to prepare KPAR backup " + file_ops::display_path(*backup) + ": " + std::error_code(errno, std::generic_category()).message();
  }
  // From here until the next rename succeeds there is nothing at D, and the older copy exists only
  // under the backup name.
  if (auto error = file_ops::rename_no_replace(copy, *backup)) {
    return "Failed to stage existing materialized library " + file_ops::display_path(copy) + ": " + error.message();
  }
  if (auto error = file_ops::rename_no_replace(install, copy)) {
    // The rename yields an error code, so the negation is true when the older copy is back at D.
    // The message carries the outcome because a failed rollback leaves that copy under the backup
    // name.
    const bool rolled_back = !file_ops::rename_no_replace(*backup, copy);
    return "Failed to publish materialized library at " + file_ops::display_path(copy) + ": " + error.message() + "; rollback " +
           (rolled_back ? "succeeded" : "failed");
  }
  std::error_code error;
  fs::remove_all(*backup, error);
  // The new copy is already at D here, but the error makes the caller return before it writes the
  // stamp, so the next call unpacks again.
  if (error) return "Failed to remove KPAR backup " + file_ops::display_path(*backup) + ": " + error.message();
  return {};
}

InstallOutcome materialize_archive(const fs::path& archive, const fs::path& root, const std::string& name) {
  // The name becomes a path component under the root, so it is checked before any path is built
  // from it.
  if (auto plain = check_plain_directory_name(name); !plain) return plain.error().to_string();
  auto bytes = file_ops::read_file(archive);
  if (!bytes) return "Failed to read library path " + file_ops::display_path(archive) + ": " + bytes.error().message();
  const CopyPlace place = copy_place(root, name, archive);
  // The digest and the unpacking below use the same buffer, so a change to the archive file in the
  // meantime cannot make the stamp describe other bytes than those unpacked.
  const std::string digest = common::sha256_hex(*bytes);

  std::error_code error;
  // The lock file lives in this folder, so the folder must exist before the lock can be taken.
  fs::create_directories(place.name_folder, error);
  if (error) return "Failed to create " + file_ops::display_path(place.name_folder) + ": " + error.message();
  // There is one lock per name, not per archive, so archives sharing a name wait for each other.
  // It covers the stamp check as well as the swap, so a second caller with the same archive sees
  // the finished result of the first.
  auto lock = file_ops::FileLock::acquire(place.name_folder / ".lock");
  if (!lock) return "Failed to lock " + file_ops::display_path(place.name_folder / ".lock") + ": " + lock.error().message();

  // The same archive bytes as last time: the copy stands.
  if (read_stamp(place.stamp) == digest && is_real_directory(place.copy)) return materialized_install(place.copy);

  if (!is_kpar_archive(std::string_view(*bytes))) {
    return "Library path " + file_ops::display_path(archive) +
           " is a file but not a KPAR archive; pass a materialized install root instead.";
  }
  fs::create_directories(place.folder, error);
  if (error) return "Failed to create " + file_ops::display_path(place.folder) + ": " + error.message();
  // Staging sits in the same folder as the final copy, which lets the unpacked tree be moved there
  // by a rename instead of a file-by-file copy.
  auto staging = file_ops::create_unique_directory(place.folder, ".kpar-library-staging-");
  if (!staging) {
    return "Failed to create KPAR staging directory in " + file_ops::display_path(place.folder) + ": " + staging.error().message();
  }
  // Cleans up on every return below. After a successful swap the install folder has moved out and
  // only the staging shell is left. Being declared after the lock, it is destroyed before it, so
  // the cleanup runs while the lock object still exists.
  struct RemoveStaging {
    fs::path path;
    ~RemoveStaging() { file_ops::remove_tree_quietly(path); }
  } remove_staging{*staging};

  const fs::path install = *staging / "install";
  auto published = publish_kpar_bytes(std::string_view(*bytes), install);
  if (!published) return published.error().to_string();
  // Without a stamp a crash between here and the new stamp only costs one
  // more unpacking.
  file_ops::remove_tree_quietly(place.stamp);
  if (auto swapped = swap_into_place(install, place); !swapped) return swapped.error();
  // A stamp that cannot be written is not reported: the copy is complete and usable, and the next
  // call merely unpacks again.
  if (!file_ops::write_new_file(place.stamp, digest + "\n")) file_ops::sync_directory(place.folder);
  return materialized_install(place.copy);
}

}  // namespace

// Walks the tree with an explicit stack and stops at the first model file. Symbolic links below
// the start are skipped, which keeps link cycles from looping forever, and folders that cannot be
// opened count as having no sources.
bool contains_model_sources(const fs::path& directory) {
  std::vector<fs::path> pending{directory};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(current, error);
    if (error) continue;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const fs::directory_entry& entry = *it;
      std::error_code status_error;
      if (entry.is_symlink(status_error)) continue;
      if (is_model_file_entry(entry)) return true;
      if (entry.is_directory(status_error)) pending.push_back(entry.path());
    }
  }
  return false;
}

// Picks the roots by layout. With a/x and b/y as model files and an empty c, the result is a and
// b; one model file directly in the directory makes the directory itself the sole root. The result
// is empty when the path is not a directory or no sources are found.
std::vector<fs::path> list_library_roots(const fs::path& directory) {
  std::error_code error;
  if (!fs::is_directory(directory, error)) return {};
  std::vector<fs::path> roots;
  std::vector<fs::path> subdirectories;
  fs::directory_iterator it(directory, error);
  if (!error) {
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const fs::directory_entry& entry = *it;
      // Model files at the top make the directory its own only root: its
      // subfolders are then part of that library, not libraries of their own.
      if (is_model_file_entry(entry)) return {directory};
      std::error_code status_error;
      // This test follows links, so a linked folder at this top level can become a root, unlike
      // links deeper down.
      if (entry.is_directory(status_error)) subdirectories.push_back(entry.path());
    }
  }
  for (const fs::path& subdirectory : subdirectories) {
    if (contains_model_sources(subdirectory)) roots.push_back(subdirectory);
  }
  if (roots.empty() && contains_model_sources(directory)) roots.push_back(directory);
  // Directory iteration has no fixed order, so sorting keeps the result the same from run to run.
  sysml_source::sort_paths(roots);
  return roots;
}

// Gives at least one root, so a directory without any model files is still returned as its own
// root.
std::vector<fs::path> library_roots_or_self(const fs::path& directory) {
  std::vector<fs::path> roots = list_library_roots(directory);
  if (roots.empty()) roots.push_back(directory);
  return roots;
}

Result<LibraryInstall, std::string> materialize_library(const fs::path& path, const fs::path& root,
                                                        const std::string& name) {
  std::error_code error;
  // Resolving links first means one archive reached through different links hashes to the same
  // folder. If resolving fails, the path as given is kept and ends up in the error message.
  fs::path canonical = fs::canonical(path, error);
  if (error) canonical = path;
  if (fs::is_regular_file(canonical, error)) return materialize_archive(canonical, root, name);
  if (fs::is_directory(canonical, error)) return LibraryInstall{canonical, library_roots_or_self(canonical), "install-root"};
  return "Library path " + file_ops::display_path(canonical) + " does not exist or is not readable.";
}

// Handles bindings in the map's key order and stops at the first failure, returning no partial
// list; copies unpacked for earlier bindings stay on disk.
Result<std::vector<ProjectLibrary>, std::string> materialize_project_libraries(
    const std::map<std::string, fs::path>& bindings, const fs::path& root) {
  std::vector<ProjectLibrary> libraries;
  for (const auto& [resource, path] : bindings) {
    // all_of is true for an empty range, so an empty resource is rejected along with one made only
    // of whitespace.
    const bool blank = std::all_of(resource.begin(), resource.end(),
                                   [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    if (blank) return std::string("project library resource must not be empty");
    auto archive = read_kpar_file(path);
    if (!archive) {
      return "Could not open project library archive " + file_ops::display_path(path) + " for resource '" + resource +
             "': " + archive.error().to_string();
    }
    // All project archives share this one name and thus one lock; the path hash keeps their copies
    // apart. Two resources bound to the same archive share a copy.
    auto install = materialize_library(path, root, "project-libraries");
    if (!install) return std::move(install).error();
    libraries.push_back(ProjectLibrary{resource, archive->project.name, archive->project.version,
                                       std::move(install->roots), LibraryBindingKind::Project});
  }
  return libraries;
}

}  // namespace velmar::library_catalog
