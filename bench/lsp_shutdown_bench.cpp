// `shutdown` and `exit` of `velmar lsp` after a burst of edits the client
// sent without waiting: the executable as a child process on pipes, a copy
// of "Vehicle Example" opened as the workspace with the embedded standard
// library, one of its files opened and typed into 1,000 times (one
// character per didChange, as keystrokes), then `shutdown` right after the
// last edit and `exit` on its answer. Timed from the shutdown frame written
// to the process's end (and to the shutdown answer).
//
// VELMAR_SHUTDOWN_BENCH_BINARY names another executable to time (an older
// build), for figures before and after in one run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "percentile.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

std::string frame(const json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const fs::path& bench_folder() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-shutdown-bench-" + std::to_string(::getpid()));
  return folder;
}

std::string binary() {
  const char* other = std::getenv("VELMAR_SHUTDOWN_BENCH_BINARY");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(VELMAR_BINARY);
}

// One server: its pipes, and a reader thread that keeps its output drained
// and notes when the frames the benchmark waits for arrive.
class Server {
 public:
  Server(const fs::path& data_dir) {
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
    env_storage.push_back("VELMAR_DATA_DIR=" + data_dir.string());
    env_storage.push_back("VELMAR_CONFIG_DIR=" + (data_dir / "config").string());
    env_storage.push_back("VELMAR_LOG=off");
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage{binary(), "lsp"};
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, argv_storage[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error("spawning velmar failed");
    reader_ = std::thread([this] { read_output(); });
  }
  ~Server() {
    if (in_ >= 0) close(in_);
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
    close(out_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void write(const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(in_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("writing to velmar failed");
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Waits until the output has held `text` (at most a minute or `bound`).
  bool wait_for(const std::string& text, std::chrono::milliseconds bound = std::chrono::milliseconds(600'000)) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
      {
        const std::lock_guard lock(mutex_);
        if (seen_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::optional<Clock::time_point> answered(const std::string& text) {
    if (!wait_for(text, std::chrono::milliseconds(60'000))) return std::nullopt;
    const std::lock_guard lock(mutex_);
    return seen_at_;
  }
  // Waits for the process to end; its status, -1 for a signal.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Forgets what was read so far (only the newest part is searched).
  void forget() {
    const std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  void read_output() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      const std::lock_guard lock(mutex_);
      seen_.append(buffer, static_cast<std::size_t>(n));
      // Keep the tail: what is waited for comes in the newest frames.
      if (seen_.size() > (1u << 20)) seen_.erase(0, seen_.size() - (1u << 19));
      seen_at_ = Clock::now();
    }
  }

  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::string seen_;
  Clock::time_point seen_at_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_ShutdownAfterUnansweredEdits(benchmark::State& state) {
  const fs::path source = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  const fs::path root = bench_folder() / "Vehicle Example";
  const fs::path data_dir = bench_folder() / "data";
  fs::create_directories(root);
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().extension() == ".sysml") fs::copy_file(entry.path(), root / entry.path().filename(),
                                                            fs::copy_options::overwrite_existing);
  }
  const fs::path file = root / "VehicleUsages.sysml";
  const std::string text = read_file(file);
  const std::string uri = "file://" + fs::canonical(file).string();
  std::vector<double> exit_ms;
  std::vector<double> answer_ms;
  for (auto _ : state) {
    Server server(data_dir);
    server.write(frame({{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"processId", nullptr},
                          {"rootUri", nullptr},
                          {"capabilities", json::object()},
                          {"workspaceFolders", {{{"uri", "file://" + fs::canonical(root).string()}, {"name", "w"}}}}}}}));
    if (!server.wait_for("\"id\":1")) {
      state.SkipWithError("no answer to initialize");
      return;
    }
    server.write(frame({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}));
    if (!server.wait_for("velmar/semanticIndexReady")) {
      state.SkipWithError("the workspace was never analysed");
      return;
    }
    server.write(frame({{"jsonrpc", "2.0"},
                        {"method", "textDocument/didOpen"},
                        {"params", {{"textDocument", {{"uri", uri}, {"languageId", "sysml"}, {"version", 1}, {"text", text}}}}}}));
    // The keystrokes, written as one burst.
    std::string burst;
    for (int v = 2; v <= 1001; ++v) {
      json change = json::object();
      change["range"] = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
      change["text"] = v % 2 == 0 ? " " : "\n";
      json params = json::object();
      params["textDocument"] = {{"uri", uri}, {"version", v}};
      params["contentChanges"] = json::array({change});
      burst += frame({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}});
    }
    server.write(burst);
    server.forget();
    const auto started = Clock::now();
    server.write(frame({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}));
    const auto answered = server.answered("\"id\":2");
    if (!answered) {
      state.SkipWithError("no answer to shutdown");
      return;
    }
    server.write(frame({{"jsonrpc", "2.0"}, {"method", "exit"}}));
    const int status = server.wait_exit();
    const auto ended = Clock::now();
    if (status != 0) {
      state.SkipWithError("the server did not exit with status 0");
      return;
    }
    const double total = std::chrono::duration<double, std::milli>(ended - started).count();
    exit_ms.push_back(total);
    answer_ms.push_back(std::chrono::duration<double, std::milli>(*answered - started).count());
    state.SetIterationTime(total / 1000.0);
  }
  state.counters["exit_p50_ms"] = velmar::bench::percentile(exit_ms, 0.5);
  state.counters["exit_max_ms"] = velmar::bench::percentile(exit_ms, 1.0);
  state.counters["answer_p50_ms"] = velmar::bench::percentile(answer_ms, 0.5);
  std::error_code ignored;
  fs::remove_all(bench_folder(), ignored);
}
BENCHMARK(BM_ShutdownAfterUnansweredEdits)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
