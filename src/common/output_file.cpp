/*
 * Writes a whole output so that a reader of a regular file's path finds either the old content or
 * the complete new one. The bytes go to a hidden temporary in the target's folder, which is synced
 * and renamed over the target; pipes, devices and other special files are written in place. While
 * the temporary exists, a slot holds its path so that a handler for SIGINT, SIGTERM and SIGHUP can
 * remove it. Temporaries left by processes that were killed outright are looked for at the next
 * write to the same target.
 */
#include "velmar/common/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace velmar::common {

namespace fs = std::filesystem;

namespace {

OutputFileError failed(int code) { return OutputFileError{{code, std::generic_category()}}; }

int open_output_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `bytes` to `fd`; the errno of the first failure, else 0.
int write_output_bytes(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked: after 4 of 10, the next call starts at offset 4 with
    // 6 left.
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// ---- Removal on a termination signal ----
//
// The handler may run on any thread at any moment, so the paths live in
// fixed slots it reads without locks or allocation; it only unlinks and
// raises the signal again.

constexpr std::size_t kInterruptSlots = 32;
// `claimed` marks the slot as owned by one RemovedOnInterrupt; `armed` says that `path` is
// complete and may be unlinked. Only the owner writes `path`, and only while the slot is not
// armed.
struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  char path[PATH_MAX];
};
std::array<Slot, kInterruptSlots> interrupt_slots;

constexpr std::array<int, 3> kInterruptSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kInterruptSignals.size()> handlers_before{};
std::once_flag interrupt_handlers_installed;

extern "C" void on_termination(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  std::size_t index = 0;
  while (index < kInterruptSignals.size() && kInterruptSignals[index] != signal) ++index;
  if (index < kInterruptSignals.size()) {
    const struct sigaction& previous = handlers_before[index];
    // A handler that was there before ours takes over the signal: it is called with nothing
    // unlinked, and if it returns, the write carries on.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      errno = saved_errno;
      return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
      errno = saved_errno;
      return;
    }
  }
  for (Slot& slot : interrupt_slots) {
    if (slot.armed.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  // End as the signal would have ended the process without us.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  // The signal is blocked while its handler runs; without this the raise below would stay pending
  // until the handler returned.
  sigaddset(&unblocked, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  errno = saved_errno;
}

void install_interrupt_handlers() {
  for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
    struct sigaction current {};
    if (::sigaction(kInterruptSignals[i], nullptr, &current) != 0) continue;
    // An ignored signal ends nothing: nothing to clean up for it.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    // Stored before our handler goes in, because the handler may read it at once.
    handlers_before[i] = current;
    struct sigaction ours {};
    ours.sa_sigaction = on_termination;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    ::sigaction(kInterruptSignals[i], &ours, nullptr);
  }
}

// ---- Temporaries ----

std::atomic<std::uint64_t> temporary_counter{0};

// For `report.txt` in process 812 the first name is `.report.txt.812.0.tmp`. The process id keeps
// processes apart, the counter keeps writes within one process apart. temporary_owner parses this
// form, so the two must change together.
std::string temporary_name(const std::string& target_name) {
  return "." + target_name + "." + std::to_string(::getpid()) + "." + std::to_string(temporary_counter.fetch_add(1)) +
         ".tmp";
}

// The process id of `.NAME.PID.N.tmp` when `file` is that name for
// `target_name`, else 0.
long long temporary_owner(std::string_view file, std::string_view target_name) {
  constexpr std::string_view suffix = ".tmp";
  if (file.size() < target_name.size() + 2 + suffix.size() || file[0] != '.' ||
      file.substr(1, target_name.size()) != target_name || file[1 + target_name.size()] != '.' ||
      !file.ends_with(suffix)) {
    return 0;
  }
  std::string_view rest = file.substr(2 + target_name.size());
  rest.remove_suffix(suffix.size());
  const std::size_t dot = rest.find('.');
  // For target `a`, `.a.12.3.tmp` leaves `12.3`, so the dot is at 2 and the process id is 12. At
  // most nine digits keep the id within an int.
  if (dot == 0 || dot == std::string_view::npos || dot > 9 || dot + 1 == rest.size()) return 0;
  long long pid = 0;
  // Digits only, so `.a.b.12.3.tmp`, a temporary of `a.b`, is not taken for one of `a`: its rest
  // `b.12.3` fails here.
  for (const char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : rest.substr(dot + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return pid;
}

// Removes the temporaries of `target_name` in `folder` that processes which
// are gone left behind (a write killed outright), when they are ours.
void remove_dead_temporaries(const fs::path& folder, const std::string& target_name) noexcept {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    const long long pid = temporary_owner(name, target_name);
    // Our own id is skipped because another thread may be writing that file right now.
    if (pid <= 0 || pid == static_cast<long long>(::getpid()) || !process_is_gone(pid)) continue;
    struct stat info {};
    // lstat does not follow links, so a link that happens to bear such a name is left alone.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
    ::unlink(it->path().c_str());
  }
}

// Makes the rename itself durable: the new name is an entry of the folder, not part of the file.
int sync_output_folder(const fs::path& folder) {
  const int fd = open_output_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename stands anyway.
  return code == EINVAL || code == ENOTSUP ? 0 : code;
}

Result<void, OutputFileError> write_into_stream(const fs::path& path, std::string_view bytes) {
  const int fd = open_output_retrying(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return failed(errno);
  int error = write_output_bytes(fd, bytes);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) return failed(error);
  return {};
}

}  // namespace

// Signal 0 sends nothing and only checks the process. ESRCH means that it does not exist; EPERM
// means that it exists but may not be signalled, so it counts as alive. Ids of 0 or less would
// address process groups.
bool process_is_gone(long long pid) noexcept {
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// If the path is too long or all slots are taken, nothing is registered: the write still works,
// but a signal then leaves the temporary behind.
RemovedOnInterrupt::RemovedOnInterrupt(const fs::path& path) noexcept {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return;
  std::call_once(interrupt_handlers_installed, install_interrupt_handlers);
  for (std::size_t i = 0; i < kInterruptSlots; ++i) {
    bool expected = false;
    if (!interrupt_slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    std::memcpy(interrupt_slots[i].path, text.c_str(), text.size() + 1);
    // Armed last, with release order, so the handler never sees a half-copied path.
    interrupt_slots[i].armed.store(true, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

// Only gives the slot back; the file itself is not touched.
RemovedOnInterrupt::~RemovedOnInterrupt() { keep(); }

void RemovedOnInterrupt::keep() noexcept {
  if (slot_ < 0) return;
  // Disarmed before it is given up, or the next owner could be copying its path into a slot the
  // handler still reads.
  interrupt_slots[static_cast<std::size_t>(slot_)].armed.store(false, std::memory_order_release);
  interrupt_slots[static_cast<std::size_t>(slot_)].claimed.store(false, std::memory_order_release);
  slot_ = -1;
}

bool is_stream_output(const fs::path& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 &&
         (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
}

Result<void, OutputFileError> write_output_file(const fs::path& path, std::string_view bytes,
                                                ExistingOutput existing) {
  struct stat info {};
  const bool present = ::stat(path.c_str(), &info) == 0;
  if (!present && errno != ENOENT) return failed(errno);
  if (present && S_ISDIR(info.st_mode)) return failed(EISDIR);
  if (present && !S_ISREG(info.st_mode)) return write_into_stream(path, bytes);
  if (present && existing == ExistingOutput::Refuse) return failed(EEXIST);

  // A link is followed: the file it names is replaced and the link kept.
  fs::path target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (existing == ExistingOutput::Refuse) return failed(EEXIST);
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) target = std::move(resolved);
  }
  // The temporary must share the target's folder, since rename cannot cross file systems.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().native();
  remove_dead_temporaries(folder, name);
  const fs::path temporary = folder / temporary_name(name);
  // Registered before the file is created, so that a signal cannot fall between the two and leave
  // it behind.
  RemovedOnInterrupt guard(temporary);
  const int fd = open_output_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  int error = write_output_bytes(fd, bytes);
  // The replacement keeps the permissions of the file it replaces.
  if (error == 0 && present && ::fchmod(fd, info.st_mode & 07777) != 0) error = errno;
  // Synced before the rename, so that after a crash the target name does not lead to data that
  // never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    // Without Replace, the rename itself refuses an existing target with EEXIST, which also
    // catches a file created since the check above.
    const int renamed = existing == ExistingOutput::Replace
                            ? ::rename(temporary.c_str(), target.c_str())
                            : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(error);
  }
  guard.keep();
  // By now the new file is in place, so an error from here means only that the folder could not be
  // synced.
  if (const int synced = sync_output_folder(folder); synced != 0) return failed(synced);
  return {};
}

}  // namespace velmar::common
