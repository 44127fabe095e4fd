/*
 * Finds the sysand executable, asks it for its version, and reports the Sysand project around the
 * workspace as one status record. The executable and the project are looked up independently, so a
 * missing tool does not stop the project search, and problems met on the way become warnings
 * rather than errors. Process state is gathered first into an inputs struct, which the second
 * overload takes directly, so the search can run on values a caller supplies. The version probe
 * runs the found program as a child process with bounded time and bounded kept output.
 */
#include "velmar/library_catalog/sysand_discovery.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "file_ops.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/library_catalog/sysand.hpp"
#include "velmar/sysml_source/path_compare.hpp"

// POSIX leaves declaring this to the program; the probe hands it to the child unchanged.
extern char** environ;

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Limit per stream on what is kept, not on what is read.
constexpr std::size_t kept_output_bytes = 64 * 1024;

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// One output stream of the probe: what is kept, and whether it ended.
struct CapturedStream {
  int fd = -1;
  std::string kept;
  bool open = true;
};

// Reads what is ready; at end of stream (or error) the stream is closed.
void read_ready(CapturedStream& stream) {
  char buffer[16 * 1024];
  const ssize_t n = ::read(stream.fd, buffer, sizeof(buffer));
  // An interrupted or not yet ready read says nothing about the stream's end, so it stays open for
  // the next poll.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    stream.open = false;
    return;
  }
  // Output beyond the limit is still read but dropped, because a full pipe would block the child.
  // With 60 KiB kept and 16 KiB just read, room is 4 KiB and the other 12 KiB are discarded.
  const std::size_t room = kept_output_bytes - std::min(kept_output_bytes, stream.kept.size());
  stream.kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
}

// Waits for the child until the deadline; kills and reaps it after that.
std::optional<int> reap(pid_t child, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    // This is the raw wait status; the caller decodes it with WIFEXITED and WEXITSTATUS.
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-child, SIGKILL);
  // The signal went to the whole process group, but only the child itself is waited for here.
  // Without this blocking wait it would remain as a zombie.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

}  // namespace

// An unset variable stays nullopt, while one set to nothing becomes an empty string. The current
// directory stays unset when it cannot be read, and the upward project search is then skipped.
SysandDiscoveryInputs SysandDiscoveryInputs::from_process() {
  SysandDiscoveryInputs inputs;
  inputs.path_variable = environment_value("PATH");
  inputs.project_root_variable = environment_value("VELMAR_SYSAND_PROJECT_ROOT");
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (!error) inputs.current_directory = std::move(current);
  return inputs;
}

std::optional<fs::path> find_sysand_on_path(std::string_view path_variable) {
  while (true) {
    const std::size_t colon = path_variable.find(':');
    // Without a further colon the count is npos, so the entry is the whole rest. For
    // "/usr/bin:bin:/opt/x" the loop tests /usr/bin/sysand, skips "bin", then tests /opt/x/sysand.
    const std::string_view entry = path_variable.substr(0, colon);
    // Empty and relative entries would resolve against the current
    // directory: a file planted in a checkout must never run.
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(std::string(entry)) / "sysand";
      struct stat info;
      // The regular file test is needed because X_OK also succeeds on a searchable directory. stat
      // follows symbolic links, so a link to an executable file counts.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_variable.remove_prefix(colon + 1);
  }
}

// Returns the trimmed standard output of a run that exits with code 0 in time. Failure to start, a
// timeout, death by signal, a nonzero code and blank output all give nullopt.
std::optional<std::string> probe_sysand_version(const fs::path& executable, std::chrono::milliseconds timeout) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe descriptors themselves out of the child; the copies made by dup2
  // onto 1 and 2 lose that flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input gets end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::string program = executable.native();
  std::string argument = "--version";
  char* argv[] = {program.data(), argument.data(), nullptr};
  // A process group of its own, so that a timeout kills whatever it
  // started as well.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid becomes the group id, which is what lets reap signal the
  // group as -child.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's write ends are closed by now. If they stayed open, the reads below would never
  // see end of file.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::nullopt;
  }

  // Both streams are read together: reading one to its end first would
  // hang once the child fills the other.
  const Clock::time_point deadline = Clock::now() + timeout;
  CapturedStream out{out_pipe[0]};
  CapturedStream err{err_pipe[0]};
  bool timed_out = false;
  while (out.open || err.open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    CapturedStream* streams[2];
    for (CapturedStream* stream : {&out, &err}) {
      if (!stream->open) continue;
      fds[count] = pollfd{stream->fd, POLLIN, 0};
      streams[count++] = stream;
    }
    // The cap of one second keeps the value within int for long timeouts; the loop simply computes
    // the remaining time again.
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      // Any event counts, not just POLLIN: a hang-up without data must reach read, whose result of
      // 0 closes the stream.
      if (fds[i].revents != 0) read_ready(*streams[i]);
    }
  }
  ::close(out.fd);
  ::close(err.fd);
  // After a timeout reap checks once and then kills. Otherwise a child that has closed its streams
  // may use the remaining time to exit.
  const std::optional<int> status = reap(child, timed_out ? Clock::now() : deadline);
  if (timed_out || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  const std::string text = common::lossy_utf8(out.kept);
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

SysandStatusRecord find_sysand_executable() { return find_sysand_executable(SysandDiscoveryInputs::from_process()); }

SysandStatusRecord find_sysand_executable(const SysandDiscoveryInputs& inputs) {
  SysandStatusRecord record;
  if (inputs.path_variable) {
    if (auto found = find_sysand_on_path(*inputs.path_variable)) {
      // Installed means found on PATH; a failed probe leaves only the version empty.
      record.installed = true;
      record.executable_path = file_ops::display_path(*found);
      record.version = probe_sysand_version(*found, inputs.probe_timeout);
    }
  }
  if (!record.installed) record.warnings.emplace_back(sysand_not_found_warning);

  std::optional<fs::path> root;
  const std::optional<std::string>& given = inputs.project_root_variable;
  // A value that is not valid UTF-8 is treated like an unset one, so the upward search runs
  // instead.
  const std::string_view trimmed =
      given && common::is_valid_utf8(*given) ? common::trim_unicode_white_space(*given) : std::string_view();
  if (!trimmed.empty()) {
    // A given root is taken without looking for project files in it; the presence flags below show
    // what it holds.
    root = canonicalize_or_keep(fs::path(std::string(trimmed)));
  } else if (inputs.current_directory) {
    for (fs::path directory = *inputs.current_directory;; directory = directory.parent_path()) {
      if (file_ops::is_existing_regular_file(directory / ".project.json") ||
          file_ops::is_existing_regular_file(directory / "sysand-lock.toml")) {
        root = canonicalize_or_keep(directory);
        break;
      }
      // The parent of "/" is "/" again, so the walk must stop once the root itself has been
      // tested.
      if (!directory.has_relative_path()) break;
    }
  }

  std::vector<fs::path> roots;
  if (!root) {
    record.warnings.emplace_back("No Sysand project manifest was found from the current workspace upward.");
  } else {
    record.project_root = file_ops::display_path(*root);
    record.manifest_present = file_ops::is_existing_regular_file(*root / ".project.json");
    record.lock_present = file_ops::is_existing_regular_file(*root / "sysand-lock.toml");
    auto locked = resolve_sysand_lock(*root);
    if (!locked) {
      record.warnings.push_back(locked.error());
    } else {
      for (const LibraryBinding& binding : *locked)
        roots.insert(roots.end(), binding.roots.begin(), binding.roots.end());
      // Sorting comes first because std::unique only drops equal neighbours.
      sysml_source::sort_paths(roots);
      roots.erase(std::unique(roots.begin(), roots.end(),
                              [](const fs::path& a, const fs::path& b) { return sysml_source::paths_equal(a, b); }),
                  roots.end());
    }
    if (!record.manifest_present) {
      record.warnings.emplace_back("Sysand project root was detected, but no manifest file was found.");
    }
  }
  std::string missing;
  for (const fs::path& dependency : roots) {
    std::error_code error;
    // With the error code overload, a path that cannot be examined yields false and is listed as
    // missing instead of throwing.
    if (fs::is_directory(dependency, error)) continue;
    if (!missing.empty()) missing += ", ";
    missing += file_ops::display_path(dependency);
  }
  if (!missing.empty()) record.warnings.push_back("Sysand dependency roots are listed but missing: " + missing);
  // Missing roots stay in this list too; the warning is what tells them apart.
  for (const fs::path& dependency : roots) record.dependency_roots.push_back(file_ops::display_path(dependency));
  return record;
}

}  // namespace velmar::library_catalog
