#pragma once

// The file-system steps that publication, materialisation and packing share:
// new files and directories that never replace anything, durable writes,
// renames that refuse an existing target, and a lock file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmar/library_catalog/plain_files.hpp"
#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog::file_ops {

namespace fs = std::filesystem;

// Six random characters from [A-Za-z0-9].
std::string random_suffix();

// A new directory `parent`/`prefix`XXXXXX (mode 0777 less the umask).
Result<fs::path, std::error_code> create_unique_directory(const fs::path& parent, std::string_view prefix);
// A new file `parent`/`prefix`XXXXXX holding `bytes`, written and synced.
Result<fs::path, std::error_code> create_unique_file(const fs::path& parent, std::string_view prefix,
                                                     std::string_view bytes);
// `write_new_file` and `read_file` (plain_files.hpp); a file written
// unsynced is synced later with `sync_file`.
using library_catalog::read_file;
using library_catalog::write_new_file;
// Syncs a file's (or directory's) data and metadata; links are not followed.
std::error_code sync_file(const fs::path& path);
// Syncs every file, several at a time; the first failure in list order is
// returned, with its path in `failed`.
std::error_code sync_files(const std::vector<fs::path>& paths, fs::path* failed);
// Creates one directory (not its parents); EEXIST is an error.
std::error_code make_directory(const fs::path& path);
// Syncs a directory, so the names created in it are durable.
std::error_code sync_directory(const fs::path& path);
// rename(2) that fails with EEXIST when anything exists at `to`.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to);
// Whether anything (a dangling link included) exists at the path; an error
// other than "not found" is returned as such.
Result<bool, std::error_code> exists_no_follow(const fs::path& path);
// Whether the path names a regular file (links followed); never throws.
bool is_existing_regular_file(const fs::path& path) noexcept;
// A path as messages show it: its bytes, ill-formed UTF-8 replaced.
std::string display_path(const fs::path& path);

// Removes the tree (links are removed, never followed); errors are ignored.
void remove_tree_quietly(const fs::path& path) noexcept;

// A flock(2) on a lock file, held until destruction: exclusive, or shared
// with other readers. The kernel frees it when the process dies; after
// locking, the path is checked to still name the locked file.
enum class LockMode : std::uint8_t { Exclusive, Shared };

struct LockWait {
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds interval{50};
};

class FileLock {
 public:
  static Result<FileLock, std::error_code> acquire(const fs::path& path);
  // Tries without blocking every `interval` until `timeout` has passed on
  // the monotonic clock; none when it timed out. Once held, the file holds
  // `contents`; releasing it removes the file first and closes it after, so
  // a waiter that locked the removed file sees the path changed and retries.
  static Result<std::optional<FileLock>, std::error_code> acquire_within(const fs::path& path,
                                                                         std::chrono::milliseconds timeout,
                                                                         std::chrono::milliseconds interval,
                                                                         std::string_view contents);
  // The same in `mode`, writing nothing into the file: for a lock file that
  // readers share. Releasing removes the file when nobody else holds it
  // (the lock can be made exclusive at once), then closes it.
  static Result<std::optional<FileLock>, std::error_code> acquire_in_mode(const fs::path& path, LockMode mode,
                                                                          LockWait wait);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  void release() noexcept;
  int fd_ = -1;
  fs::path remove_on_release_;  // empty: the file stays
  fs::path remove_when_free_;   // removed on release when no one else holds it
};

}  // namespace velmar::library_catalog::file_ops
