#pragma once

// Runs the built velmar binary with exact argument bytes and captures its
// streams and exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/one_core.hpp"

extern char** environ;

namespace velmar::test {

// The binary named by VELMAR_CHECK_BINARY (made absolute), read as the
// program loads: before its environment is pinned, which unsets every
// VELMAR_ variable and changes the current folder.
inline const std::optional<std::string> named_check_binary = [] {
  const char* named = std::getenv("VELMAR_CHECK_BINARY");
  return named != nullptr && *named != '\0'
             ? std::optional<std::string>(std::filesystem::absolute(named).string())
             : std::nullopt;
}();

struct ProcessResult {
  int status = -1; // exit status, or -1 when killed
  std::string out;
  std::string err;
  bool timed_out = false;
  // From the start to the end of the child, and its peak resident memory
  // as last seen (sampled every few milliseconds while it runs: the
  // kernel's own figure at exit would count the pages of this process that
  // the child shared until its exec).
  std::chrono::milliseconds elapsed{0};
  std::size_t peak_rss_bytes = 0;
};

struct ProcessOptions {
  // Variables to set (value) or remove (nullopt) in the child's environment.
  std::map<std::string, std::optional<std::string>> env;
  // Keep the child's standard input open (a pipe nobody writes to) instead of /dev/null.
  bool open_stdin = false;
  std::chrono::milliseconds timeout{20'000};
  // Standard output opened on this file (write only) instead of a pipe; `out` stays empty.
  std::optional<std::string> stdout_path;
  // Standard output a pipe whose reading end is closed before the child starts.
  bool stdout_reader_closed = false;
  // The child's address space in bytes. The address sanitizer reserves far
  // more than any such limit for its shadow memory, so under it the limit
  // caps the memory the child maps instead.
  std::optional<std::size_t> address_space_limit;
  // Another velmar binary to run (one built without the sanitizers) in
  // place of the one built beside the tests.
  std::optional<std::string> binary;
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif

// The peak resident memory of a running process (0 once it has gone).
inline std::size_t high_water_rss(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* line = std::strstr(text, "VmHWM:");
  return line != nullptr ? static_cast<std::size_t>(std::strtoull(line + 6, nullptr, 10)) * 1024 : 0;  // kB
}

inline ProcessResult run_velmar(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  std::vector<std::string> env_storage;
  std::map<std::string, std::optional<std::string>> env = options.env;
  // Only the binary built beside the tests carries the sanitizers.
  const bool sanitized_child = address_sanitizer && !options.binary;
  if (options.address_space_limit && sanitized_child) {
    std::string asan = env.count("ASAN_OPTIONS") != 0 ? env["ASAN_OPTIONS"].value_or("")
                       : std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS")
                                                                 : "";
    if (!asan.empty()) asan += ':';
    asan += "mmap_limit_mb=" + std::to_string(*options.address_space_limit >> 20);
    env["ASAN_OPTIONS"] = asan;
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (env.count(key) == 0) env_storage.push_back(entry);
  }
  for (const auto& [key, value] : env) {
    if (value) env_storage.push_back(key + "=" + *value);
  }
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string binary = options.binary.value_or(VELMAR_BINARY);
  std::vector<std::string> argv_storage{binary};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.stdout_reader_closed) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  pid_t pid = 0;
  int rc = 0;
  const auto started = std::chrono::steady_clock::now();
  if (options.address_space_limit && !sanitized_child) {
    // posix_spawn cannot set a resource limit: fork, and only async-signal-safe calls in the child.
    const rlim_t limit = *options.address_space_limit;
    pid = fork();
    if (pid == 0) {
      const int in = options.open_stdin ? in_pipe[0] : open("/dev/null", O_RDONLY);
      const int out = options.stdout_path ? open(options.stdout_path->c_str(), O_WRONLY) : out_pipe[1];
      const rlimit bound{limit, limit};
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err_pipe[1], 2) < 0 ||
          setrlimit(RLIMIT_AS, &bound) != 0) {
        _exit(127);
      }
      execve(binary.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) rc = errno;
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.open_stdin) {
      posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options.stdout_path) {
      posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path->c_str(), O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (rc != 0) throw std::runtime_error(std::string("spawning velmar failed: ") + std::strerror(rc));

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = out_pipe[0] < 0 ? 1 : 2;
  char buffer[4096];
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    const int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 5));
    const int ready = poll(fds, 2, wait_ms);
    result.peak_rss_bytes = std::max(result.peak_rss_bytes, high_water_rss(pid));
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  close(in_pipe[1]);
  int wstatus = 0;
  // The child may still run after closing its streams.
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    result.peak_rss_bytes = std::max(result.peak_rss_bytes, high_water_rss(pid));
    ::usleep(2'000);
  }
  result.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

// What `run` gives with this process's affinity narrowed to its first CPU
// (a child process started meanwhile inherits it); the affinity is put
// back afterwards.
template <class Run>
auto on_one_cpu(Run&& run) {
  const velmar::testing::OnOneCore one_core;
  return run();
}

} // namespace velmar::test
