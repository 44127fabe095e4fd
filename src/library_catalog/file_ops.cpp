#include "file_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "velmar/common/utf8.hpp"

namespace velmar::library_catalog::file_ops {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes all of `bytes`, retrying short writes and interruptions.
std::error_code write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes, syncs (when asked) and closes `fd`; the first failure wins.
std::error_code finish_file(int fd, std::string_view bytes, bool sync = true) {
  std::error_code error = write_all(fd, bytes);
  if (!error && sync && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  return error;
}

constexpr int attempts_for_unique_names = 64;

// Opens the path read-only with `flags` added and syncs it.
std::error_code sync_opened(const fs::path& path, int flags) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | flags, 0);
  if (fd < 0) return last_error();
  std::error_code error;
  if (::fsync(fd) != 0) error = last_error();
  ::close(fd);
  return error;
}

}  // namespace

std::string random_suffix() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), static_cast<unsigned>(::getpid())};
    return std::mt19937_64(seed);
  }());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
  std::string out(6, 'A');
  for (char& c : out) c = alphabet[pick(engine)];
  return out;
}

Result<fs::path, std::error_code> create_unique_directory(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < attempts_for_unique_names; ++attempt) {
    fs::path candidate = parent / (std::string(prefix) + random_suffix());
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return last_error();
  }
  return std::error_code(EEXIST, std::generic_category());
}

Result<fs::path, std::error_code> create_unique_file(const fs::path& parent, std::string_view prefix,
                                                     std::string_view bytes) {
  for (int attempt = 0; attempt < attempts_for_unique_names; ++attempt) {
    fs::path candidate = parent / (std::string(prefix) + random_suffix());
    const int fd = open_retrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return last_error();
    }
    if (const std::error_code error = finish_file(fd, bytes)) {
      ::unlink(candidate.c_str());
      return error;
    }
    return candidate;
  }
  return std::error_code(EEXIST, std::generic_category());
}

std::error_code sync_files(const std::vector<fs::path>& paths, fs::path* failed) {
  // Syncs issued together share journal commits: a few threads, each taking
  // the next file, finish far sooner than one sync after another.
  const std::size_t workers = std::min<std::size_t>(paths.size(), 8);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::error_code first_error;
  std::size_t first_index = paths.size();
  const auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      if (const std::error_code error = sync_file(paths[i])) {
        std::lock_guard<std::mutex> lock(mutex);
        if (i < first_index) {
          first_index = i;
          first_error = error;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  if (first_error && failed != nullptr) *failed = paths[first_index];
  return first_error;
}

std::error_code sync_file(const fs::path& path) { return sync_opened(path, O_NOFOLLOW); }

std::error_code make_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return last_error();
  return {};
}

std::error_code sync_directory(const fs::path& path) { return sync_opened(path, O_DIRECTORY); }

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return last_error();
  return {};
}

Result<bool, std::error_code> exists_no_follow(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  return last_error();
}

bool is_existing_regular_file(const fs::path& path) noexcept {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string display_path(const fs::path& path) { return common::lossy_utf8(path.native()); }

void remove_tree_quietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

Result<FileLock, std::error_code> FileLock::acquire(const fs::path& path) {
  while (true) {
    const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return last_error();
    int locked = -1;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const std::error_code error = last_error();
      ::close(fd);
      return error;
    }
    // Someone may have removed or replaced the lock file between our open
    // and our lock: then the lock guards nothing, and we start again.
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return FileLock(fd);
    }
    ::close(fd);
  }
}

namespace {

// Opens (creating) and locks the file in `mode`, trying every interval
// until the deadline; -1 with no error when it timed out. The descriptor
// returned names the file the path names now.
Result<int, std::error_code> open_locked(const fs::path& path, int operation,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::chrono::milliseconds interval) {
  while (true) {
    const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return last_error();
    int locked = -1;
    do {
      locked = ::flock(fd, operation | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int code = errno;
      ::close(fd);
      if (code != EWOULDBLOCK) return std::error_code(code, std::generic_category());
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(interval);
      continue;
    }
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    // The file we locked was removed or replaced meanwhile: start again.
    ::close(fd);
  }
}

}  // namespace

Result<std::optional<FileLock>, std::error_code> FileLock::acquire_within(const fs::path& path,
                                                                         std::chrono::milliseconds timeout,
                                                                         std::chrono::milliseconds interval,
                                                                         std::string_view contents) {
  auto fd = open_locked(path, LOCK_EX, std::chrono::steady_clock::now() + timeout, interval);
  if (!fd) return fd.error();
  if (*fd < 0) return std::optional<FileLock>();
  // The holder's id, for people looking at the file; failures do not
  // matter, the lock is the flock.
  if (::ftruncate(*fd, 0) == 0) (void)write_all(*fd, contents);
  FileLock lock(*fd);
  lock.remove_on_release_ = path;
  return std::optional<FileLock>(std::move(lock));
}

Result<std::optional<FileLock>, std::error_code> FileLock::acquire_in_mode(const fs::path& path, LockMode mode,
                                                                       LockWait wait) {
  const int operation = mode == LockMode::Shared ? LOCK_SH : LOCK_EX;
  auto fd = open_locked(path, operation, std::chrono::steady_clock::now() + wait.timeout, wait.interval);
  if (!fd) return fd.error();
  if (*fd < 0) return std::optional<FileLock>();
  FileLock lock(*fd);
  lock.remove_when_free_ = path;
  return std::optional<FileLock>(std::move(lock));
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_),
      remove_on_release_(std::move(other.remove_on_release_)),
      remove_when_free_(std::move(other.remove_when_free_)) {
  other.fd_ = -1;
  other.remove_on_release_.clear();
  other.remove_when_free_.clear();
}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    remove_on_release_ = std::move(other.remove_on_release_);
    remove_when_free_ = std::move(other.remove_when_free_);
    other.fd_ = -1;
    other.remove_on_release_.clear();
    other.remove_when_free_.clear();
  }
  return *this;
}
FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (fd_ < 0) return;
  if (!remove_on_release_.empty()) ::unlink(remove_on_release_.c_str());
  // A shared lock is the last one when it can be made exclusive at once
  // (a failed attempt may drop it, which releasing does anyway). Only the
  // file the path still names is removed: a waiter that opened it before
  // sees the path changed once it locks, and starts again.
  if (!remove_when_free_.empty() && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    struct stat held;
    struct stat named;
    if (::fstat(fd_, &held) == 0 && ::lstat(remove_when_free_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      ::unlink(remove_when_free_.c_str());
    }
  }
  ::close(fd_);
  fd_ = -1;
  remove_on_release_.clear();
  remove_when_free_.clear();
}

}  // namespace velmar::library_catalog::file_ops

namespace velmar::library_catalog {

std::error_code write_new_file(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  const int fd = file_ops::open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return file_ops::last_error();
  if (const std::error_code error = file_ops::finish_file(fd, bytes, sync)) {
    // O_EXCL made the file ours: a half-written one must not stay behind.
    ::unlink(path.c_str());
    return error;
  }
  return {};
}

Result<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  const int fd = file_ops::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return file_ops::last_error();
  // Read straight into the string (no stack buffer: callers may run on
  // small stacks); one byte more than the size so the end is seen at once.
  std::string bytes;
  struct stat info;
  std::size_t capacity = 4096;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
  std::size_t length = 0;
  while (true) {
    if (length == bytes.size()) bytes.resize(std::max(capacity, bytes.size() * 2));
    const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code error = file_ops::last_error();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(length);
  return bytes;
}

}  // namespace velmar::library_catalog
