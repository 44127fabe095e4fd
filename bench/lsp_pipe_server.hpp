#pragma once

// A language server in the benchmark's own process, on a pair of pipes, as
// an editor drives it: a default engine over a data folder of the
// benchmark's, JSON-RPC frames written to it and read back. The destructor
// shuts the server down and closes the pipes.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "percentile.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"
#include "velmar/lsp_server/jsonrpc/message.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace velmar::bench {

// The positions of the declared name and of the type of every `part x : T`
// line of `text` (at the line's start after white space), in text order.
inline std::vector<nlohmann::json> typed_part_name_positions(const std::string& text) {
  std::vector<nlohmann::json> out;
  const std::regex typed(R"(^(\s*part )(\w+)( : )(\w+))");
  std::size_t start = 0;
  std::size_t line = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::string row = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    std::smatch m;
    if (std::regex_search(row, m, typed)) {
      out.push_back({{"line", line}, {"character", m.position(2)}});
      out.push_back({{"line", line}, {"character", m.position(4)}});
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
    ++line;
  }
  return out;
}

// A host with a default engine whose data folder is `data_dir`.
inline std::shared_ptr<lsp_server::lsp_runtime::ServerHost> bench_server_host(const std::filesystem::path& data_dir) {
  workspace_engine::LibraryConfiguration configuration;
  configuration.data_dir = data_dir;
  auto engine = workspace_engine::build_engine(workspace_engine::new_engine_builder(
      std::move(configuration), [](std::string_view) -> std::optional<std::string> { return std::nullopt; }));
  if (!engine) throw std::runtime_error(engine.error().to_string());
  auto host = std::make_shared<lsp_server::lsp_runtime::ServerHost>();
  host->server_version = "bench";
  host->engine = *engine;
  host->engine_shared_state = (*engine)->shared;
  host->library_environment = (*engine)->environment;
  return host;
}

// The server's output as the client reads it, with the time the last read
// returned: when a response's last bytes arrived, before the client decodes
// them.
class TimedFdSource final : public lsp_server::jsonrpc::ByteSource {
 public:
  explicit TimedFdSource(int fd) : fd_(fd) {}
  std::size_t read(std::span<char> buffer) override {
    const std::size_t got = fd_.read(buffer);
    last_read_ = std::chrono::steady_clock::now();
    return got;
  }
  [[nodiscard]] std::chrono::steady_clock::time_point last_read() const { return last_read_; }

 private:
  lsp_server::jsonrpc::FdByteSource fd_;
  std::chrono::steady_clock::time_point last_read_{};
};

class PipeServer {
 public:
  explicit PipeServer(std::shared_ptr<const lsp_server::lsp_runtime::ServerHost> host)
      : server_(std::make_unique<lsp_server::lsp_runtime::LspServer>(std::move(host), runtime_)) {
    if (::pipe(to_server_) != 0 || ::pipe(from_server_) != 0) throw std::runtime_error("pipe failed");
    serving_ = std::thread([this] {
      lsp_server::jsonrpc::FdByteSource input(to_server_[0]);
      server_->serve(input, from_server_[1]);
    });
    source_ = std::make_unique<TimedFdSource>(from_server_[0]);
    reader_ = std::make_unique<lsp_server::jsonrpc::FrameReader>(*source_);
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  ~PipeServer() {
    send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    serving_.join();
    for (int fd : {to_server_[0], to_server_[1], from_server_[0], from_server_[1]}) ::close(fd);
  }

  void send(const nlohmann::json& message) const { send_frame(lsp_server::jsonrpc::encode_frame(message.dump())); }

  // Writes one frame made beforehand (a benchmark that times the server,
  // not the client's writing of its request).
  void send_frame(std::string_view frame) const {
    std::string_view rest = frame;
    while (!rest.empty()) {
      const ssize_t n = ::write(to_server_[1], rest.data(), rest.size());
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The next message the server writes.
  [[nodiscard]] lsp_server::jsonrpc::ReadEvent next() const { return reader_->next(); }

  // The handshake of a client with one workspace folder: initialize (id 1)
  // with `capabilities`, its answer, then initialized.
  void initialize(const std::string& root_uri, const nlohmann::json& capabilities = nlohmann::json::object()) const {
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
          {"params", {{"capabilities", capabilities}, {"workspaceFolders", {{{"uri", root_uri}, {"name", "w"}}}}}}});
    (void)next();
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", nlohmann::json::object()}});
  }

  // Sends request `id` and answers its response (the messages before it are
  // skipped).
  nlohmann::json call(int id, const std::string& method, nlohmann::json params) const {
    return nlohmann::json::parse(call_raw(id, method, std::move(params)).body());
  }
  // The same, the response as the transport decoded it (not parsed into a
  // JSON tree).
  lsp_server::jsonrpc::IncomingMessage call_raw(int id, const std::string& method, nlohmann::json params) const {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    const std::string key = std::to_string(id);
    return next_matching([&](const lsp_server::jsonrpc::IncomingMessage& m) {
      return m.kind() == lsp_server::jsonrpc::MessageKind::Response && m.id() && m.id()->text() == key;
    });
  }

  // When the last bytes read so far arrived (for a response just returned:
  // its own last bytes).
  [[nodiscard]] std::chrono::steady_clock::time_point last_read() const { return source_->last_read(); }

  // The next message that `wanted` accepts; the others are skipped.
  template <typename Wanted>
  lsp_server::jsonrpc::IncomingMessage next_matching(Wanted wanted) const {
    for (;;) {
      auto event = reader_->next();
      auto* message = std::get_if<lsp_server::jsonrpc::IncomingMessage>(&event);
      if (message == nullptr) throw std::runtime_error("the server stopped");
      if (wanted(*message)) return std::move(*message);
    }
  }

 private:
  int to_server_[2]{};
  int from_server_[2]{};
  common::Runtime runtime_;
  std::unique_ptr<lsp_server::lsp_runtime::LspServer> server_;
  std::thread serving_;
  std::unique_ptr<TimedFdSource> source_;
  std::unique_ptr<lsp_server::jsonrpc::FrameReader> reader_;
};

// A benchmark's scratch folder: "velmar-<name>-bench-<pid>" in the
// temporary directory.
inline std::filesystem::path bench_scratch_folder(std::string_view name) {
  return std::filesystem::temp_directory_path() /
         ("velmar-" + std::string(name) + "-bench-" + std::to_string(::getpid()));
}

// One model file, `model.sysml` holding `model_text`, in the benchmark's
// scratch folder, served with `features` on that folder (the client
// announcing `capabilities`); the folder goes with it.
struct ServedModelFile {
  ServedModelFile(std::string_view bench, std::string model_text,
                  std::shared_ptr<const lsp_server::lsp_runtime::FeatureTable> features,
                  const nlohmann::json& capabilities = nlohmann::json::object())
      : scratch(bench_scratch_folder(bench)), text(std::move(model_text)) {
    std::filesystem::path root = scratch / "workspace";
    std::filesystem::create_directories(root);
    root = std::filesystem::canonical(root);
    std::ofstream(root / "model.sysml", std::ios::binary) << text;
    uri = sysml_source::path_to_file_uri(root / "model.sysml")->as_str();
    auto host = bench_server_host(scratch / "data");
    host->features = std::move(features);
    pipe = std::make_unique<PipeServer>(host);
    pipe->initialize(sysml_source::path_to_file_uri(root)->as_str(), capabilities);
  }
  ServedModelFile(const ServedModelFile&) = delete;
  ServedModelFile& operator=(const ServedModelFile&) = delete;
  ~ServedModelFile() {
    pipe.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }

  // Waits for the server's first publication.
  void wait_published() const {
    (void)pipe->next_matching(
        [](const lsp_server::jsonrpc::IncomingMessage& m) { return m.method() == "velmar/publicationChanged"; });
  }
  // Opens the file in the editor with its text at `version`.
  void open(int version) const {
    pipe->send({{"jsonrpc", "2.0"},
                {"method", "textDocument/didOpen"},
                {"params", {{"textDocument", {{"uri", uri}, {"languageId", "sysml"}, {"version", version}, {"text", text}}}}}});
  }

  std::filesystem::path scratch;
  std::unique_ptr<PipeServer> pipe;
  std::string uri;
  std::string text;
};

}  // namespace velmar::bench
