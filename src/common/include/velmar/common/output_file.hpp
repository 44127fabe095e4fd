#pragma once

// Writing a named output file the way the user asked for it: into the
// stream a FIFO or a device is, or replacing a regular file whole so a
// reader sees the old file or the new one and a failed or interrupted
// write loses nothing and leaves nothing behind.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "velmar/common/result.hpp"

namespace velmar::common {

// What a regular file already at the path means.
enum class ExistingOutput : std::uint8_t {
  Replace,  // it is replaced (its permissions kept)
  Refuse,   // the write fails with EEXIST and it is left as it was
};

struct OutputFileError {
  std::error_code code;
};

// Writes `bytes` as the whole output named `path` (symbolic links
// followed):
// - a FIFO or a character device is opened and written into (a FIFO
//   waits for its reader); nothing is renamed over it;
// - a regular file or a new path gets a new file beside it,
//   `.NAME.PID.N.tmp`, written, synced and renamed over the target (with
//   `Refuse`, onto a path nothing holds); the folder is synced after;
// - a folder is EISDIR.
// The temporary is removed when the write fails and when SIGINT, SIGTERM
// or SIGHUP ends the process while it exists (see `RemovedOnInterrupt`);
// one left by a process that is gone (killed outright) is removed by the
// next write of the same name.
[[nodiscard]] Result<void, OutputFileError> write_output_file(const std::filesystem::path& path,
                                                              std::string_view bytes,
                                                              ExistingOutput existing = ExistingOutput::Replace);

// Whether `path` (links followed) is a stream `write_output_file` writes
// into: a FIFO, a character device or a socket.
[[nodiscard]] bool is_stream_output(const std::filesystem::path& path) noexcept;

// Whether no process of this id runs any more (false when it runs or
// cannot be asked about).
[[nodiscard]] bool process_is_gone(long long pid) noexcept;

// While it lives, a file at `path` is removed if SIGINT, SIGTERM or SIGHUP
// ends the process; the signal then ends it as it would have (so the exit
// status says which). A signal whose handler the program set itself
// before is handed to that handler instead, and the program's own way out
// removes the file through this guard's destructor. A path longer than
// the slots hold, or more guards than there are slots, are not covered.
class RemovedOnInterrupt {
 public:
  explicit RemovedOnInterrupt(const std::filesystem::path& path) noexcept;
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

  // The file is kept from now on (it was renamed into place).
  void keep() noexcept;

 private:
  int slot_ = -1;
};

}  // namespace velmar::common
