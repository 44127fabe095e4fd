// Replacing an output file whole: the text goes into a new file in the
// target's folder, which is synced and renamed over the target, so a
// reader sees the old file or the new one and a failed write loses
// nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "velmar/server/diagram_listing.hpp"

namespace velmar::server {

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Writes all of `text` to `fd`; the errno of the first failure, else 0.
int write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

}  // namespace

common::Result<void, std::string> replace_file_contents(const std::filesystem::path& path, std::string_view text) {
  const auto failed = [&path](int code) { return "could not write " + path.string() + ": " + errno_text(code); };
  static std::atomic<std::uint64_t> counter{0};
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temporary =
      folder / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                std::to_string(counter.fetch_add(1)) + ".tmp");
  struct stat existing{};
  const bool replacing = ::stat(path.c_str(), &existing) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) return failed(EISDIR);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  int error = write_all(fd, text);
  // The replacement keeps the permissions of the file it replaces.
  if (error == 0 && replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(error);
  }
  return {};
}

}  // namespace velmar::server
