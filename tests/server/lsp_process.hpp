/*
 * The constructor starts the child with posix_spawn and keeps one end of each pipe. Outgoing bytes
 * go through `write`. Incoming bytes are gathered by `fill` into one buffer, from which
 * `read_frame` cuts single bodies and `read_rest` takes what remains. `wait` records the exit
 * status, and the destructor uses that record to decide whether the child must still be killed and
 * reaped.
 */
#pragma once

// Drives `velmar lsp` as an editor does: a child process whose standard
// input and output are pipes, frames written and read one at a time, its
// standard error kept in a file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velmar::test {

// The length counts bytes, not characters: a body holding only "ü" in UTF-8 gets `Content-Length:
// 2`.
inline std::string lsp_frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class LspProcess {
 public:
  [[nodiscard]] pid_t pid() const noexcept { return pid_; }
  LspProcess(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
             std::filesystem::path stderr_path)
      : stderr_path_(std::move(stderr_path)) {
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      // Names in `env` are left out here and added below if they have a value, so an entry without
      // one unsets the variable for the child.
      if (env.count(entry.substr(0, entry.find('='))) == 0) env_storage.push_back(entry);
    }
    for (const auto& [key, value] : env) {
      if (value) env_storage.push_back(key + "=" + *value);
    }
    std::vector<char*> envp;
    // These pointers stay valid only while `env_storage` is unchanged, so they are taken after its
    // last insertion.
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage{VELMAR_BINARY};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps the parent's ends out of the child; holding the write end of its own
    // input, it would never see that input end. The dup2 copies at 0 and 1 do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv_storage[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends, or reading the output would never reach its end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error(std::string("spawning velmar failed: ") + std::strerror(rc));
  }

  ~LspProcess() {
    close_input();
    if (out_ >= 0) close(out_);
    // A recorded status means the child is already reaped and its pid may belong to another
    // process, so no signal is sent.
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LspProcess(const LspProcess&) = delete;
  LspProcess& operator=(const LspProcess&) = delete;

  void write(std::string_view bytes) {
    // A pipe may take only part of the bytes, hence the loop. After `close_input` the bytes are
    // dropped silently.
    while (!bytes.empty() && in_ >= 0) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("writing to velmar failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view body) { write(lsp_frame(body)); }

  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The next frame's body, or nothing when none came within `timeout` or
  // the output ended.
  std::optional<std::string> read_frame(std::chrono::milliseconds timeout = std::chrono::milliseconds(20'000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string header = buffer_.substr(0, end);
        const auto colon = header.find(':');
        if (header.rfind("Content-Length:", 0) != 0 || colon == std::string::npos) {
          throw std::runtime_error("not a frame header: " + header);
        }
        const std::size_t length = std::stoul(header.substr(colon + 1));
        // For `Content-Length: 2`, `end` is 17, the body starts at 21 and the frame is complete at
        // 23 bytes. Bytes beyond that stay buffered for the next call.
        if (buffer_.size() >= end + 4 + length) {
          std::string body = buffer_.substr(end + 4, length);
          buffer_.erase(0, end + 4 + length);
          return body;
        }
      }
      // On a timeout a partial frame stays in the buffer, so a later call can complete it.
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // Every byte up to the end of the output (at most `timeout`).
  std::string read_rest(std::chrono::milliseconds timeout = std::chrono::milliseconds(20'000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    return std::exchange(buffer_, {});
  }

  // The exit status, or nothing when it did not end within `timeout`
  // (-1 when a signal ended it).
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(20'000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int wstatus = 0;
      const pid_t done = waitpid(pid_, &wstatus, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        break;
      }
      // Checked after waitpid, so even a zero timeout looks at the child once.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

  std::string error_output() const {
    std::ifstream in(stderr_path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Appends the result of one read, at most 64 KiB. False means the deadline passed, the output
  // ended or a call failed.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (out_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      close(out_);
      // Later calls then return false at once instead of polling a closed descriptor.
      out_ = -1;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  std::filesystem::path stderr_path_;
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  // Set once the child is reaped, which can happen only once; repeated `wait` calls return this
  // value.
  std::optional<int> status_;
};

}  // namespace velmar::test
