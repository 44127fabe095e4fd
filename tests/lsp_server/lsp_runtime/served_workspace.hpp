/*
 * Runs a real LspServer in the test process and talks to it as an editor would, through framed
 * JSON-RPC over two pipes. One thread serves; another reads each outgoing message into a growing
 * log, and the test thread writes requests and searches that log for answers. Features supplies
 * canned handlers whose Latch lets a test stop a request midway, while two atomic flags hold or
 * fail builds. The constructor completes the initialize handshake, and the destructor shuts the
 * server down and joins both threads.
 */
#pragma once

// A server on pipes over a folder with two model files, as the request
// tests drive it: the messages it sends, builds that can be held or made to
// fail, and editor features that wait on a latch.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../../support/temp_dir.hpp"
#include "../jsonrpc/transport_support.hpp"
#include "../session/session_test_support.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"

namespace velmar::lsp_server::lsp_runtime::served {

using nlohmann::json;
using namespace std::chrono_literals;

inline constexpr std::string_view kOutside = "document URI is outside the configured workspace projects";
inline constexpr std::string_view kFailed = "Analysis of the current source failed; the previous publication is retained";

// A feature that, while held, waits until released (or its request is
// cancelled), and that can be told to throw.
class Latch {
 public:
  // Clears the entry count, so a later wait_entered() sees only requests that arrive after this
  // call. Call it before sending the request to be held.
  void hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
    entered_ = 0;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Entry is counted before waiting, which lets wait_entered() return while the feature is still
  // stuck. The wait wakes every 5 ms because cancelling the token does not notify this condition
  // variable. A return does not tell release from cancellation.
  void pass(const CancellationToken& token) {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    while (held_ && !token.is_cancelled()) changed_.wait_for(lock, 5ms);
  }
  // Gives false after 60 seconds instead of hanging, so callers should check the result. Entries
  // are counted even when the latch is not held.
  bool wait_entered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return entered_ > 0; });
  }
  // Read by a handler outside the mutex, hence atomic.
  std::atomic<bool> throws{false};

 private:
  // Guards held_ and entered_.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int entered_ = 0;
};

// The handlers capture this object by pointer, so it must outlive any server that uses its table.
struct Features {
  Latch latch;
  std::atomic<bool> completion_edits{false};

  std::shared_ptr<const FeatureTable> table() {
    auto table = std::make_shared<FeatureTable>();
    // Never touches the latch, so hover can still answer while completion or code actions are
    // held. The answer is the request's URI as a quoted JSON string.
    table->features["textDocument/hover"] = [](const FeatureRequest& request) {
      return FeatureAnswer::of(RequestOutcome::ok(json(std::string(request.document_uri)).dump()));
    };
    table->features["textDocument/completion"] = [this](const FeatureRequest& request) {
      latch.pass(request.token);
      // Checked after the latch, so a test can hold a request, set the flag and then release it
      // into the failure.
      if (latch.throws) throw std::runtime_error("the feature broke");
      return FeatureAnswer::of(RequestOutcome::ok(
          completion_edits ? R"([{"label":"x","additionalTextEdits":[]}])" : R"([{"label":"x"}])"));
    };
    table->features["textDocument/codeAction"] = [this](const FeatureRequest& request) {
      latch.pass(request.token);
      return FeatureAnswer::of(RequestOutcome::ok(R"([{"title":"fix"}])"));
    };
    // The names come as b, a, c, with c at the lower URI. Sorting by name gives a, b, c and
    // sorting by URI puts c first, so either reordering shows.
    table->features["workspace/symbol"] = [](const FeatureRequest& request) {
      (void)request;
      return FeatureAnswer::of(RequestOutcome::ok(
          R"([{"name":"b","location":{"uri":"file:///z","range":{"start":{"line":1,"character":0}}}},)"
          R"({"name":"a","location":{"uri":"file:///z","range":{"start":{"line":1,"character":0}}}},)"
          R"({"name":"c","location":{"uri":"file:///a","range":{"start":{"line":9,"character":0}}}}])"));
    };
    return table;
  }
};

// A server on pipes over a folder with two model files, and the messages it sends.
class ServedWorkspace {
 public:
  // `adjust` changes the host before the server starts (extensions, more
  // files); `initialization_options` are the client's, sent when given.
  explicit ServedWorkspace(Features& features, bool with_engine = true,
                           std::shared_ptr<const FeatureTable> table = nullptr,
                           const std::function<void(ServerHost&, const std::filesystem::path&)>& adjust = {},
                           const json& capabilities = json::object(), const json& initialization_options = json())
      : folder_(velmar::testing::TempDir::memory_backed_base()), runtime_(common::Runtime::Options{.worker_threads = 1}) {
    // The files are on disk before the server starts; each temporary stream closes, and so
    // flushes, at the end of its statement.
    std::ofstream(folder_.path() / "a.sysml") << "package A { part def X; }\n";
    std::ofstream(folder_.path() / "b.sysml") << "package B { part def Y; }\n";
    auto host = std::make_shared<ServerHost>();
    host->server_version = "test";
    host->features = table ? std::move(table) : features.table();
    if (with_engine) {
      host->engine = session::testing::test_engine(false, std::make_shared<sysml_resolution::pipeline::StratumCache>());
      // Failure is tested before the hold, so setting fail_builds does not affect a build that is
      // already waiting. A held build spins until hold_builds is cleared, which the destructor
      // does not do.
      host->before_build = [this](const sysml_resolution::pipeline::PublicationBuildRequest&) {
        if (fail_builds) throw std::runtime_error("injected build failure");
        while (hold_builds.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      };
    }
    // Runs after the defaults are set, so it can replace them, and before the server receives the
    // host.
    if (adjust) adjust(*host, folder_.path());
    server_ = std::make_unique<LspServer>(host, runtime_);
    serving_ = std::thread([this] {
      jsonrpc::FdByteSource input(to_server_.read_end());
      (void)server_->serve(input, from_server_.write_end());
      // Gives the reading thread its end of input; without it that thread would keep waiting and
      // the destructor's second join would block.
      from_server_.close_write();
    });
    reading_ = std::thread([this] {
      jsonrpc::FdByteSource output(from_server_.read_end());
      jsonrpc::FrameReader reader(output);
      for (;;) {
        auto event = reader.next();
        auto* message = std::get_if<jsonrpc::IncomingMessage>(&event);
        if (message == nullptr) {
          if (std::holds_alternative<jsonrpc::EndOfInput>(event)) break;
          // Events that are neither a message nor the end of input are skipped.
          continue;
        }
        const std::lock_guard lock(mutex_);
        // Both logs grow under one lock, so index i names the same message in each.
        messages_.push_back(json::parse(message->body()));
        bodies_.emplace_back(message->body());
        arrived_.notify_all();
      }
    });
    json params = {{"capabilities", capabilities}, {"workspaceFolders", {{{"uri", root_uri()}, {"name", "w"}}}}};
    // A null value means the member is left out, whereas an empty object would be sent.
    if (!initialization_options.is_null()) params["initializationOptions"] = initialization_options;
    // The protocol wants the reply before "initialized" is sent, so the constructor waits for it.
    // Id 1 cannot clash with request(), which counts up from 100.
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}});
    (void)response(1);
    notify("initialized", json::object());
  }

  ~ServedWorkspace() {
    send({{"jsonrpc", "2.0"}, {"id", 999999}, {"method", "shutdown"}});
    notify("exit", json::object());
    // serve() must return first, since its thread then closes the pipe that ends the reader. Both
    // joins are required, because destroying a joinable std::thread terminates the program.
    serving_.join();
    reading_.join();
  }

  const std::filesystem::path& folder() const { return folder_.path(); }
  std::string root_uri() const { return session::testing::file_url(folder_.path()).as_str(); }
  std::string uri(std::string_view name) const { return session::testing::file_url(folder_.path() / name).as_str(); }

  // Writes without a lock, so messages should be sent from one thread at a time.
  void send(const json& message) { testing::write_all(to_server_.write_end(), jsonrpc::encode_frame(message.dump())); }
  void notify(std::string_view method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // Returns without waiting, so a test can cancel or hold the request before asking for its
  // response.
  int request(std::string_view method, const json& params) {
    const int id = next_id_++;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return id;
  }
  // The response to `id`.
  json response(int id) {
    // A request from the server may carry the same id, so anything with a method is ruled out.
    return wait_for([&](const json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
  }
  json call(std::string_view method, const json& params) { return response(request(method, params)); }
  // The response to `id` with its members in the order the server wrote them.
  nlohmann::ordered_json ordered_response(int id) {
    (void)response(id);
    // Taken only after response() has released the mutex, which is not recursive. The raw body is
    // parsed again because plain json sorts its keys.
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      const json& m = messages_[i];
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return nlohmann::ordered_json::parse(bodies_[i]);
    }
    return nullptr;
  }
  // Searches from the first message ever received, so an old match is returned at once; to await a
  // repeat, the predicate must tell it apart. It runs under the mutex and must not call members
  // that lock it. The 120-second limit restarts with each arrival, and running out records a
  // failure and returns null.
  json wait_for(const std::function<bool(const json&)>& wanted) {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    for (;;) {
      for (; seen < messages_.size(); ++seen) {
        if (wanted(messages_[seen])) return messages_[seen];
      }
      if (!arrived_.wait_for(lock, 120s, [&] { return messages_.size() > seen; })) {
        ADD_FAILURE() << "no such message";
        return json();
      }
    }
  }
  // Counts what has arrived so far, so a zero does not show that nothing is still on its way.
  std::size_t count(const std::function<bool(const json&)>& wanted) {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(), wanted));
  }

  void open(std::string_view name, std::string_view text, int version) {
    notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri(name)}, {"languageId", "sysml"}, {"version", version}, {"text", text}}}});
  }
  // The change has no range, which in LSP replaces the whole document.
  void change(std::string_view name, std::string_view text, int version) {
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", uri(name)}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}});
  }
  // Waits for the document's list at `version`: sent only while its publication is current.
  void wait_published(std::string_view name, int version) {
    const std::string wanted = uri(name);
    (void)wait_for([&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == wanted &&
             m["params"].value("version", -1) == version;
    });
  }
  // Hover until it answers (the session's publication is current).
  json hover_when_current(std::string_view name) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      json answer = call("textDocument/hover", position(name));
      // -32801 is LSP's ContentModified, the one error retried here; other errors go back to the
      // caller. The pauses alone allow about 20 seconds.
      if (!answer.contains("error") || answer["error"]["code"] != -32801) return answer;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the publication never became current";
    return json();
  }
  json position(std::string_view name) const {
    return {{"textDocument", {{"uri", uri(name)}}}, {"position", {{"line", 0}, {"character", 0}}}};
  }

  std::atomic<bool> fail_builds{false};
  // While set, builds wait before they start.
  std::atomic<bool> hold_builds{false};

 private:
  // Members are destroyed in reverse order, so the server goes before the pipes and the runtime it
  // uses, and the folder goes after them.
  velmar::testing::TempDir folder_;
  common::Runtime runtime_;
  testing::Pipe to_server_;
  testing::Pipe from_server_;
  std::unique_ptr<LspServer> server_;
  std::thread serving_;
  std::thread reading_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json> messages_;
  std::deque<std::string> bodies_;  // as written, one per message
  int next_id_ = 100;
};

// Gives null for a success, so comparing it with expected_error() fails cleanly. That comparison
// is exact: an error that also carries data would not match.
inline json error_of(const json& response) { return response.contains("error") ? response["error"] : json(); }
inline json expected_error(int code, std::string_view message) { return {{"code", code}, {"message", message}}; }

}  // namespace velmar::lsp_server::lsp_runtime::served
