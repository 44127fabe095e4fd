// The language server as an editor drives it: `velmar lsp` spawned with
// pipes, frames written and read through them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "lsp_process.hpp"
#include "run_process.hpp"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LspSession : public ::testing::Test {
 protected:
  std::unique_ptr<LspProcess> start(std::vector<std::string> args = {"lsp", "--no-stdlib"},
                                    std::optional<std::string> log = std::nullopt) {
    std::map<std::string, std::optional<std::string>> env = {
        {"VELMAR_CONFIG_DIR", (dir_.path() / "config").string()},
        {"VELMAR_DATA_DIR", (dir_.path() / "data").string()},
        {"VELMAR_LOG", log},
    };
    return std::make_unique<LspProcess>(args, env, dir_.path() / ("stderr-" + std::to_string(started_++)));
  }

  // Sends a request and reads the next frame, which must answer it.
  static json call(LspProcess& server, const json& id, std::string_view method,
                   std::optional<json> params = std::nullopt) {
    json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (params) request["params"] = *params;
    server.send(request.dump());
    return next(server);
  }

  static json next(LspProcess& server) {
    std::optional<std::string> frame = server.read_frame();
    if (!frame) {
      ADD_FAILURE() << "no answer; stderr: " << server.error_output();
      return json();
    }
    return json::parse(*frame);
  }

  static void notify(LspProcess& server, std::string_view method, json params = json::object()) {
    server.send(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump());
  }

  static json initialize(LspProcess& server) {
    json answer = call(server, 1, "initialize", json{{"processId", nullptr}, {"capabilities", json::object()}});
    notify(server, "initialized");
    return answer;
  }

  static std::optional<int> error_code(const json& answer) {
    if (!answer.contains("error")) return std::nullopt;
    return answer["error"]["code"].get<int>();
  }

  testing::TempDir dir_;
  int started_ = 0;
};

TEST_F(LspSession, InitializeShutdownExit) {
  auto server = start();
  const json answer = call(*server, "init-1", "initialize", json{{"capabilities", json::object()}});
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(answer["id"], "init-1");
  EXPECT_EQ(answer["result"]["serverInfo"], (json{{"name", "velmar"}, {"version", "0.64.0"}}));
  server->send(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}.dump());
  EXPECT_EQ(next(*server), (json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", nullptr}}));
  notify(*server, "exit");
  EXPECT_EQ(server->wait(), 0);
}

TEST_F(LspSession, CapabilityRecordEqualsTheGoldenFile) {
  auto server = start();
  server->send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
  const std::optional<std::string> frame = server->read_frame();
  ASSERT_TRUE(frame);
  const std::string prefix = R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":)";
  ASSERT_TRUE(frame->starts_with(prefix)) << *frame;
  const std::size_t end = frame->find(R"(,"serverInfo":)");
  ASSERT_NE(end, std::string::npos);
  const std::string golden = read_text(fs::path(VELMAR_SOURCE_DIR) / "tests/server/golden/lsp_capabilities.json");
  EXPECT_EQ(frame->substr(prefix.size(), end - prefix.size()) + "\n", golden);
  EXPECT_EQ(frame->substr(end), R"(,"serverInfo":{"name":"velmar","version":"0.64.0"}}})");
}

// Each row is one message and the answer it gets (an error code, a result,
// or no answer at all), in the state the rows before it left the server.
TEST_F(LspSession, LifecycleErrorTable) {
  struct Row {
    std::string body;
    std::optional<int> code;  // the error code; nothing: a result
    bool answered = true;
  };
  const std::vector<Row> rows = {
      {R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})", -32002},
      {R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})", -32002},
      {R"({"jsonrpc":"2.0","id":3,"method":"sysml/libraryStatus"})", -32002},
      {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":[]})", -32602},
      {R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"capabilities":{}}})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"initialized","params":{}})", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"capabilities":{}}})", -32600},
      {R"({"jsonrpc":"2.0","id":7,"method":"$/unknownRequest"})", -32601},
      {R"({"jsonrpc":"2.0","method":"$/unknownNotification","params":{}})", std::nullopt, false},
      {R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":999}})", std::nullopt, false},
      {R"({"jsonrpc":"2.0","method":"custom/unknown"})", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":8,"method":"textDocument/declaration","params":{}})", -32601},
      {R"({"jsonrpc":"2.0","id":9,"method":"velmar/diagram","params":{}})", -32602},
      {R"({"jsonrpc":"2.0","id":10,"method":"sysml/libraryStatus/more"})", -32601},
      {R"({"jsonrpc":"2.0","id":11,"method":"sysml/libraryStatu"})", -32601},
      {R"({"jsonrpc":"2.0","id":12,"method":"sysml/libraryStatus","params":{"any":[1,2]}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":13,"method":"sysml/libraryStatus","params":[true]})", std::nullopt},
      // An extension method takes a raw value: without one it is refused.
      {R"({"jsonrpc":"2.0","id":19,"method":"sysml/libraryStatus"})", -32602},
      {"{not json", -32700},
      {R"([{"jsonrpc":"2.0","id":14,"method":"shutdown"}])", -32600},
      {R"({"jsonrpc":"2.0","id":15,"method":"shutdown"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})", std::nullopt, false},
      {R"({"jsonrpc":"2.0","id":16,"method":"textDocument/hover","params":{}})", -32600},
      {R"({"jsonrpc":"2.0","id":17,"method":"shutdown"})", -32600},
      {R"({"jsonrpc":"2.0","id":18,"method":"initialize","params":{}})", -32600},
  };
  auto server = start();
  int probe = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    server->send(row.body);
    // A message without an answer is followed by a probe whose answer must
    // come next, so nothing was answered in between.
    if (!row.answered) {
      const std::string id = "probe-" + std::to_string(probe++);
      server->send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "$/probe"}}.dump());
      const json answer = next(*server);
      EXPECT_EQ(answer["id"], id) << answer.dump();
      continue;
    }
    const json answer = next(*server);
    const json sent = json::parse(row.body, nullptr, false);
    if (sent.is_object()) {
      EXPECT_EQ(answer["id"], sent["id"]);
    } else {
      EXPECT_TRUE(answer["id"].is_null());
    }
    EXPECT_EQ(error_code(answer), row.code) << answer.dump();
  }
  notify(*server, "exit");
  EXPECT_EQ(server->wait(), 0);
}

// Frames as clients and broken clients write them, after initialize: each
// row's bytes, then the answer they get (an error code, a result, or none),
// and a valid request is answered after every row.
TEST_F(LspSession, FramingTableThroughTheProcess) {
  struct Row {
    std::string name;
    std::string bytes;
    std::optional<int> code;
    bool answered = true;
  };
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string status = R"({"jsonrpc":"2.0","id":"s","method":"sysml/libraryStatus","params":{"text":"\u00fc\ud834\udd1e ü€𝄞"}})";
  const std::vector<Row> rows = {
      {"multi-byte body", lsp_frame(status), std::nullopt},
      {"lower-case header name and another header",
       "content-length: " + std::to_string(status.size()) + "\r\nContent-Type: application/vscode-jsonrpc\r\n\r\n" + status,
       std::nullopt},
      {"garbage length, skipped", "Content-Length: 12x\r\n\r\n{}", std::nullopt, false},
      {"no length, skipped", "Content-Type: x\r\n\r\n", std::nullopt, false},
      {"invalid UTF-8", lsp_frame("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"a\xff\"}"), -32700},
      {"100,000 deep", lsp_frame(deep), -32700},
      {"not an object", lsp_frame("17"), -32600},
      // A hover that names no document: invalid params.
      {"id 1", lsp_frame(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})"), -32602},
      {"id \"1\"", lsp_frame(R"({"jsonrpc":"2.0","id":"1","method":"textDocument/hover","params":{}})"), -32602},
  };
  auto server = start();
  initialize(*server);
  int probe = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server->write(row.bytes);
    if (row.answered) {
      const json answer = next(*server);
      EXPECT_EQ(error_code(answer), row.code) << answer.dump();
      const auto sent_id = row.bytes.find("\"id\":\"1\"") != std::string::npos ? json("1")
                           : row.bytes.find("\"id\":1") != std::string::npos && row.code != -32700 ? json(1)
                           : row.code ? json(nullptr)
                                      : json("s");
      EXPECT_EQ(answer["id"], sent_id) << answer.dump();
    }
    const std::string id = "after-" + std::to_string(probe++);
    EXPECT_EQ(call(*server, id, "sysml/libraryStatus", json::object())["id"], id);
  }
  // Headers written a byte at a time, then two frames in one write.
  const std::string framed = lsp_frame(R"({"jsonrpc":"2.0","id":"bytes","method":"shutdown"})");
  for (char c : framed) server->write(std::string_view(&c, 1));
  EXPECT_EQ(next(*server)["id"], "bytes");
  server->write(lsp_frame(R"({"jsonrpc":"2.0","id":"two","method":"shutdown"})") +
                lsp_frame(R"({"jsonrpc":"2.0","method":"exit"})"));
  EXPECT_EQ(error_code(next(*server)), -32600);
  EXPECT_EQ(server->wait(), 0);
}

TEST_F(LspSession, ExitStatusIsOneWithoutShutdown) {
  {
    auto server = start();
    initialize(*server);
    notify(*server, "exit");
    EXPECT_EQ(server->wait(), 1);
  }
  {
    auto server = start();
    notify(*server, "exit");  // before initialize: exit works in every state
    EXPECT_EQ(server->wait(), 1);
  }
  {
    // The end of the input, inside a frame, is an exit.
    auto server = start();
    initialize(*server);
    server->write("Content-Length: 40\r\n\r\n{\"jsonrpc\"");
    server->close_input();
    EXPECT_EQ(server->wait(), 1);
  }
  {
    auto server = start();
    initialize(*server);
    EXPECT_EQ(call(*server, 2, "shutdown")["result"], nullptr);
    server->close_input();
    EXPECT_EQ(server->wait(), 0);
  }
}

// Many requests, each cancelled right after it was sent: every one answers
// exactly once, with its result or -32800 "Request cancelled", and the
// server goes on serving.
TEST_F(LspSession, EachCancelledRequestAnswersOnce) {
  auto server = start();
  initialize(*server);
  constexpr int count = 60;
  std::string burst;
  for (int i = 0; i < count; ++i) {
    const json id = i % 2 == 0 ? json(i) : json(std::to_string(i));
    burst += lsp_frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "sysml/libraryStatus"}, {"params", json::object()}}.dump());
    burst += lsp_frame(json{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", id}}}}.dump());
  }
  burst += lsp_frame(R"({"jsonrpc":"2.0","id":"last","method":"shutdown"})");
  server->write(burst);
  std::multiset<std::string> answered;
  bool shutdown_answered = false;
  int cancelled = 0;
  while (answered.size() < count || !shutdown_answered) {
    const json answer = next(*server);
    if (answer.is_null()) break;
    if (answer["id"] == "last") {
      shutdown_answered = true;
      continue;
    }
    answered.insert(answer["id"].dump());
    if (answer.contains("error")) {
      EXPECT_EQ(answer["error"], (json{{"code", -32800}, {"message", "Request cancelled"}}));
      ++cancelled;
    } else {
      EXPECT_TRUE(answer["result"].contains("stdlib")) << answer.dump();
    }
  }
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const json id = i % 2 == 0 ? json(i) : json(std::to_string(i));
    EXPECT_EQ(answered.count(id.dump()), 1u) << id.dump();
  }
  notify(*server, "exit");
  EXPECT_EQ(server->wait(), 0);
  RecordProperty("cancelled", cancelled);
}

TEST_F(LspSession, LibraryStatusFollowsTheStartupConfiguration) {
  {
    auto server = start({"lsp", "--no-stdlib"});
    initialize(*server);
    const json status = call(*server, 2, "sysml/libraryStatus", json::object())["result"];
    EXPECT_EQ(status["stdlib"]["sourceKind"], "disabled") << status.dump();
    EXPECT_TRUE(status["kparLibraries"].is_array());
    notify(*server, "exit");
    server->wait();
  }
  {
    const fs::path stdlib = dir_.path() / "my-stdlib";
    fs::create_directories(stdlib);
    auto server = start({"--stdlib-path", stdlib.string(), "lsp"});
    initialize(*server);
    const json status = call(*server, 2, "sysml/libraryStatus", json::array())["result"];
    EXPECT_EQ(status["stdlib"]["sourceKind"], "override") << status.dump();
    EXPECT_EQ(status["stdlib"]["resolvedPath"], stdlib.string());
    notify(*server, "exit");
    server->wait();
  }
}

// The managed standard library cleared from a shell while the server runs,
// then the server's caches cleared: the rescan finds the library gone,
// installs it again as `check` would, and the Vehicle Example keeps its 25
// findings (without it, every library name would be unresolved).
TEST_F(LspSession, ClearingTheManagedLibraryFromAShellKeepsTheFindings) {
  const fs::path example = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  auto server = start({"lsp"});
  const std::string folder = "file://" + example.string();
  std::string uri;
  for (const char c : folder) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  call(*server, 1, "initialize",
       json{{"processId", nullptr}, {"capabilities", json::object()}, {"workspaceFolders", {{{"uri", uri}, {"name", "v"}}}}});
  notify(*server, "initialized");

  // The newest list of each document; the answer to `wanted` when it comes.
  std::map<std::string, std::size_t> findings;
  const auto total = [&] {
    std::size_t sum = 0;
    for (const auto& [document, count] : findings) sum += count;
    return sum;
  };
  const auto read_until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      const auto frame = server->read_frame(std::chrono::milliseconds(1'000));
      if (!frame) continue;
      const json message = json::parse(*frame);
      if (message.value("method", "") == "textDocument/publishDiagnostics") {
        findings[message["params"]["uri"].get<std::string>()] = message["params"]["diagnostics"].size();
      } else if (message.contains("method") && message.contains("id")) {
        server->send(json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}}.dump());
      } else if (message.value("id", json()) == json(2)) {
        findings["<cleared>"] = 0;  // the answer came
      }
    }
    return done();
  };
  ASSERT_TRUE(read_until([&] { return total() == 25; }, std::chrono::seconds(240))) << total();

  ProcessOptions options;
  options.env["VELMAR_DATA_DIR"] = (dir_.path() / "data").string();
  options.env["VELMAR_CONFIG_DIR"] = (dir_.path() / "config").string();
  const ProcessResult cleared = run_velmar({"stdlib", "clear-cache"}, options);
  ASSERT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "Cleared materialized standard library data from the velmar data directory.\n");

  server->send(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "sysml/clearCache"}}.dump());
  ASSERT_TRUE(read_until([&] { return findings.count("<cleared>") != 0; }, std::chrono::seconds(240)));
  // Whatever is published after the answer: it settles at the 25 findings.
  read_until([] { return false; }, std::chrono::seconds(3));
  EXPECT_EQ(total(), 25u);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "data/standard-library/versions"));
  call(*server, 3, "shutdown");
  notify(*server, "exit");
  EXPECT_EQ(server->wait(), 0);
}

// The threads of one process (the server), from /proc: counting every
// child of the test process would also count a server an earlier test is
// still shutting down.
std::size_t process_threads(pid_t pid) {
  std::istringstream status(read_text(fs::path("/proc") / std::to_string(pid) / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

// A workspace folder holding many projects: each is scanned and published,
// the scans queue for a few threads (no thread stays with a project once it
// is published), and the client hears how far the scans are.
TEST_F(LspSession, ManyProjectsAreScannedOnAFewThreadsWithProgress) {
  constexpr int projects = 48;
  const fs::path folder = dir_.path() / "many";
  for (int i = 0; i < projects; ++i) {
    const fs::path project = folder / ("p" + std::to_string(i));
    fs::create_directories(project);
    std::ofstream(project / ".project.json") << R"({"name":"p)" << i << R"(","version":"1.0.0"})";
    std::ofstream(project / "a.sysml") << "package P" << i << " {\n  part x : Missing;\n}\n";
  }
  auto server = start({"lsp", "--no-stdlib"});
  call(*server, 1, "initialize",
       json{{"processId", nullptr},
            {"capabilities", json::object()},
            {"workspaceFolders", {{{"uri", "file://" + folder.string()}, {"name", "many"}}}}});
  notify(*server, "initialized");
  std::set<std::string> published;
  std::size_t progress = 0;
  std::size_t peak = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (published.size() < static_cast<std::size_t>(projects) && std::chrono::steady_clock::now() < deadline) {
    peak = std::max(peak, process_threads(server->pid()));
    const auto frame = server->read_frame(std::chrono::milliseconds(500));
    if (!frame) continue;
    const json message = json::parse(*frame);
    const std::string method = message.value("method", "");
    if (method == "textDocument/publishDiagnostics" && message["params"]["diagnostics"].size() == 1) {
      published.insert(message["params"]["uri"].get<std::string>());
    } else if (method == "window/logMessage" &&
               message["params"]["message"].get<std::string>().rfind("Scanned ", 0) == 0) {
      ++progress;
    } else if (message.contains("method") && message.contains("id")) {
      server->send(json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}}.dump());
    }
  }
  EXPECT_EQ(published.size(), static_cast<std::size_t>(projects));
  // A scan that finishes while no other is queued or running is not
  // counted (there is nothing to report progress on), so how many lines
  // come depends on how the scans overlap on a loaded machine.
  EXPECT_GT(progress, 0u);
  EXPECT_LE(progress, static_cast<std::size_t>(projects) + 1);
  // The runtime's workers, the parallel pool and the blocking threads of
  // the scans (at most 8), the sessions' builds (at most 8) and project
  // layers (at most 4), beside the server's own few and the blocking
  // threads short tasks leave idle on a loaded machine: bounded, whatever
  // the number of projects (a thread per project would pass the bound).
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_LT(peak, 2 * cores + 56) << "threads at most";
  RecordProperty("peak_threads", static_cast<int>(peak));
  std::printf("[ threads  ] peak %zu for %d projects on %zu cores\n", peak, projects, cores);
  call(*server, 3, "shutdown");
  notify(*server, "exit");
  EXPECT_EQ(server->wait(), 0);
}

// A 100 GB sparse file in the workspace is never read: the other files'
// diagnostics are published as if it were not there.
TEST_F(LspSession, AHugeSparseFileDoesNotHoldUpTheOtherFiles) {
  const fs::path folder = dir_.path() / "ws";
  fs::create_directories(folder);
  std::ofstream(folder / "good.sysml") << "package Good {\n  part x : Missing;\n}\n";
  std::ofstream(folder / "huge.sysml").close();
  fs::resize_file(folder / "huge.sysml", 100ull << 30);
  auto server = start({"lsp", "--no-stdlib"});
  call(*server, 1, "initialize",
       json{{"processId", nullptr},
            {"capabilities", json::object()},
            {"workspaceFolders", {{{"uri", "file://" + folder.string()}, {"name", "ws"}}}}});
  notify(*server, "initialized");
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::size_t> good;
  while (!good && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    const auto frame = server->read_frame(std::chrono::milliseconds(500));
    if (!frame) continue;
    const json message = json::parse(*frame);
    if (message.value("method", "") != "textDocument/publishDiagnostics") continue;
    const std::string uri = message["params"]["uri"].get<std::string>();
    EXPECT_EQ(uri.find("huge.sysml"), std::string::npos) << uri;
    if (uri.ends_with("/good.sysml")) good = message["params"]["diagnostics"].size();
  }
  ASSERT_TRUE(good.has_value()) << server->error_output();
  EXPECT_EQ(*good, 1u);
  call(*server, 3, "shutdown");
  notify(*server, "exit");
  EXPECT_EQ(server->wait(), 0);
}

TEST_F(LspSession, StandardOutputHoldsFramesOnlyUnderTraceLogging) {
  auto server = start({"lsp", "--no-stdlib"}, "trace");
  initialize(*server);
  call(*server, 2, "sysml/libraryStatus", json::object());
  server->send("{broken");
  EXPECT_EQ(error_code(next(*server)), -32700);
  call(*server, 3, "shutdown");
  notify(*server, "exit");
  const std::string rest = server->read_rest();
  EXPECT_EQ(rest, "");  // every byte before was part of a frame read above
  EXPECT_EQ(server->wait(), 0);
  EXPECT_NE(server->error_output().find("TRACE"), std::string::npos);
}

TEST_F(LspSession, ExitEndsPromptlyWhileTheClientDoesNotRead) {
  auto server = start();
  initialize(*server);
  // Requests whose answers nobody reads, then exit.
  std::string burst;
  for (int i = 0; i < 2000; ++i) {
    burst += lsp_frame(json{{"jsonrpc", "2.0"}, {"id", i + 10}, {"method", "sysml/libraryStatus"}, {"params", json::object()}}.dump());
  }
  burst += lsp_frame(R"({"jsonrpc":"2.0","method":"exit"})");
  server->write(burst);
  EXPECT_TRUE(server->wait(std::chrono::milliseconds(5'000)).has_value());
}

// After 1,000 edits sent without waiting, `shutdown` cancels the work they
// queued instead of working through it: `shutdown` and `exit` end the
// process promptly (a generous bound; bench/lsp_shutdown_bench.cpp measures).
TEST_F(LspSession, ShutdownAfterUnansweredEditsEndsPromptly) {
  const fs::path root = dir_.path() / "typed";
  fs::create_directories(root);
  std::string text = "package Typed {\n";
  for (int i = 0; i < 400; ++i) {
    text += "  part def D" + std::to_string(i) + " { part p : D" + std::to_string(i == 0 ? 0 : i - 1) + "; }\n";
  }
  text += "}\n";
  std::ofstream(root / "typed.sysml") << text;
  const std::string uri = "file://" + fs::canonical(root / "typed.sysml").string();
  auto server = start();
  call(*server, 1, "initialize",
       json{{"processId", nullptr},
            {"capabilities", json::object()},
            {"workspaceFolders", {{{"uri", "file://" + fs::canonical(root).string()}, {"name", "w"}}}}});
  notify(*server, "initialized");
  notify(*server, "textDocument/didOpen",
         {{"textDocument", {{"uri", uri}, {"languageId", "sysml"}, {"version", 1}, {"text", text}}}});
  std::string burst;
  for (int v = 2; v <= 1001; ++v) {
    json change = json::object();
    change["range"] = {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 2}}}};
    change["text"] = v % 2 == 0 ? " " : "\n";
    json params = json::object();
    params["textDocument"] = {{"uri", uri}, {"version", v}};
    params["contentChanges"] = json::array({change});
    burst += lsp_frame(json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}}.dump());
  }
  server->write(burst);
  const auto started = std::chrono::steady_clock::now();
  server->send(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  bool answered = false;
  while (!answered) {
    const std::optional<std::string> frame = server->read_frame(std::chrono::milliseconds(10'000));
    ASSERT_TRUE(frame.has_value()) << server->error_output();
    answered = json::parse(*frame).value("id", json()) == 2;
  }
  server->send(R"({"jsonrpc":"2.0","method":"exit"})");
  server->read_rest(std::chrono::milliseconds(10'000));
  EXPECT_EQ(server->wait(std::chrono::milliseconds(10'000)), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(3'000)) << server->error_output();
}

}  // namespace
}  // namespace velmar::test
