#pragma once

// The velmar executable run as a child process by the benchmarks: output
// discarded, optionally pinned to one CPU and with extra environment
// variables; its exit status, wall time and peak resident set.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmar::bench {

struct ChildRun {
  int status = -1;  ///< the exit status; -1 for a signal or a failed start
  double seconds = 0;
  double peak_bytes = 0;
};

struct ChildOptions {
  /// "NAME=value" entries put into the child's environment.
  std::vector<std::string> environment;
  bool one_cpu = false;
  /// Another executable than the velmar of this build.
  std::string binary;
};

inline ChildRun run_velmar_child(const std::vector<std::string>& args, const ChildOptions& options = {}) {
  const std::string binary = options.binary.empty() ? std::string(VELMAR_BINARY) : options.binary;
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (options.one_cpu) {
      cpu_set_t mask;
      ::sched_getaffinity(0, sizeof mask, &mask);
      int first = 0;
      while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask)) ++first;
      CPU_ZERO(&mask);
      CPU_SET(first, &mask);
      ::sched_setaffinity(0, sizeof mask, &mask);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (const std::string& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  return run;
}

}  // namespace velmar::bench
