/*
 * Exercises a language server from the capability record it announces to the exit status it ends
 * with. A small provider registered in the host supplies custom methods, and the answers show
 * whether the provider or the server itself handled a call. Two tests run serve on its own thread
 * and talk to it through a pair of pipes, so each must send exit and join that thread before the
 * pipes, server and runtime leave scope. The last test calls serve directly, feeds it damaged
 * copies of one prepared session and discards the output.
 */
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "../jsonrpc/transport_support.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

// Echoes the method name back as a JSON string, so an answer proves which method reached the
// provider. The name list is fixed at construction and handle_request is const, so calls change no
// state here.
class NamedProvider final : public custom::RequestExtension {
 public:
  explicit NamedProvider(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> custom_methods() const override { return names_; }
  std::optional<custom::ExtensionAnswer> handle_request(std::string_view method, std::string,
                                                        const custom::ExtensionContext&) const override {
    // Tested before the name lookup, so this method fails even for a provider that does not list
    // it.
    if (method == "velmar/fails") return custom::ExtensionAnswer::failure(-32603, "the check failed");
    // An empty optional means the method is not this provider's, which is distinct from a failure
    // answer.
    if (std::find(names_.begin(), names_.end(), method) == names_.end()) return std::nullopt;
    return custom::ExtensionAnswer::ok("\"" + std::string(method) + "\"");
  }

 private:
  std::vector<std::string> names_;
};

// Returns everything after the "experimental" key up to the end of the record. The expected texts
// therefore close with three braces: one for host, one for experimental and one for the whole
// record, which also pins experimental as the last key.
std::string extra_methods(const ServerHost& host) {
  const std::string record = server_capabilities(host);
  const std::string key = R"("experimental":)";
  return record.substr(record.find(key) + key.size());
}

TEST(ServerCapabilities, ExtraCustomMethodsAreTheProvidersNamesSortedOnce) {
  ServerHost host;
  EXPECT_EQ(extra_methods(host), R"({"typeHierarchyProvider":true,"host":{"extraCustomMethods":[]}}})");
  host.extensions.push_back(std::make_shared<NamedProvider>(std::vector<std::string>{"sysml/z", "sysml/a"}));
  // "sysml/a" repeats a name of the first provider and must be listed once. "Sysml/B" sorts first
  // because uppercase letters precede lowercase ones in byte order, so the comparison is
  // case-sensitive.
  host.extensions.push_back(std::make_shared<NamedProvider>(std::vector<std::string>{"sysml/a", "Sysml/B"}));
  EXPECT_EQ(custom::collect_extension_methods(host.extensions), (std::vector<std::string>{"Sysml/B", "sysml/a", "sysml/z"}));
  EXPECT_EQ(extra_methods(host),
            R"({"typeHierarchyProvider":true,"host":{"extraCustomMethods":["Sysml/B","sysml/a","sysml/z"]}}})");
}

// Builds the unmutated input of the mutation test: a session from initialize to exit that mixes
// numeric and string ids, a cancel, a failing provider method and a non-string entry in
// libraryPaths.
std::string session_bytes() {
  std::string bytes;
  for (const char* body : {
           R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file:///w","workspaceFolders":[{"uri":"file:///w","name":"w"}],"capabilities":{"workspace":{"workspaceEdit":{"documentChanges":true}}},"initializationOptions":{"libraryPaths":["a","/b",3],"codeLens":{"enabled":false},"startupTraceId":" t "}}})",
           R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
           R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/a.sysml","text":"package P;"}}})",
           R"({"jsonrpc":"2.0","id":"2","method":"velmar/provided","params":[1]})",
           R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"2"}})",
           R"({"jsonrpc":"2.0","id":3,"method":"velmar/fails"})",
           R"({"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{}})",
           R"({"jsonrpc":"2.0","id":5,"method":"shutdown"})",
           R"({"jsonrpc":"2.0","method":"exit"})",
       }) {
    // Each body is framed on its own, so later edits can hit the framing as well as the JSON.
    bytes += jsonrpc::encode_frame(body);
  }
  return bytes;
}

// The provider also claims "velmar/diagram", a method the server has itself, so that a test can
// see which of the two answers.
std::shared_ptr<const ServerHost> provided_host() {
  auto host = std::make_shared<ServerHost>();
  host->server_version = "0.0.0";
  host->extensions.push_back(
      std::make_shared<NamedProvider>(std::vector<std::string>{"velmar/provided", "velmar/fails", "velmar/diagram"}));
  return host;
}

// A session driven message by message: provider methods run on the
// blocking pool, a provider's failure is -32603 with its message, a
// provider cannot take a fixed method, and initialize fills the
// configuration once.
TEST(LspServer, ServesProviderMethodsAfterTheFixedOnes) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  testing::Pipe to_server;
  testing::Pipe from_server;
  LspServer server(provided_host(), runtime);
  // Written by the serving thread and read here only after join, which is what makes the
  // unsynchronized access valid.
  LspServer::ServeResult result;
  std::thread serving([&] {
    jsonrpc::FdByteSource input(to_server.read_end());
    result = server.serve(input, from_server.write_end());
  });
  jsonrpc::FdByteSource output(from_server.read_end());
  jsonrpc::FrameReader reader(output);
  const auto call = [&](std::string_view body) {
    testing::write_all(to_server.write_end(), jsonrpc::encode_frame(body));
    auto event = reader.next();
    auto* message = std::get_if<jsonrpc::IncomingMessage>(&event);
    return message == nullptr ? std::string("<none>") : message->body();
  };
  EXPECT_FALSE(server.runtime_config());
  const std::string initialized = call(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file:///w","capabilities":{"workspace":{"workspaceEdit":{"documentChanges":true}}},"initializationOptions":{"codeLens":{"enabled":false},"startupTraceId":" t "}}})");
  EXPECT_TRUE(initialized.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{)")) << initialized;
  EXPECT_TRUE(initialized.ends_with(R"("serverInfo":{"name":"velmar","version":"0.0.0"}}})")) << initialized;
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":"2","method":"velmar/provided","params":[1]})"),
            R"({"jsonrpc":"2.0","id":"2","result":"velmar/provided"})");
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":3,"method":"velmar/fails","params":{}})"),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"the check failed"}})");
  // The server's own method keeps its body: its record is read, not the extension's answer.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":4,"method":"velmar/diagram","params":{"modelUri":"file:///w/a.sysml"}})"),
            R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"missing field `handle`"}})");
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":5,"method":"shutdown"})"), R"({"jsonrpc":"2.0","id":5,"result":null})");
  // Written directly instead of through call, because exit is a notification.
  testing::write_all(to_server.write_end(), jsonrpc::encode_frame(R"({"jsonrpc":"2.0","method":"exit"})"));
  serving.join();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.drained);
  const auto config = server.runtime_config();
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->code_lens_enabled);
  EXPECT_TRUE(config->versioned_document_changes);
  // The client sent " t ", so the surrounding blanks are trimmed.
  EXPECT_EQ(config->startup_trace_id, "t");
  EXPECT_EQ(config->library_path_base, std::filesystem::path("/w"));
}

// A client that offers dynamic registration gets the file watchers at
// `initialized` as a request of the server, and its answer is taken; one
// that does not gets none.
TEST(LspServer, RegistersFileWatchersWhenTheClientOffersIt) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
    testing::Pipe to_server;
    testing::Pipe from_server;
    LspServer server(provided_host(), runtime);
    std::thread serving([&] {
      jsonrpc::FdByteSource input(to_server.read_end());
      (void)server.serve(input, from_server.write_end());
    });
    jsonrpc::FdByteSource output(from_server.read_end());
    jsonrpc::FrameReader reader(output);
    const auto send = [&](std::string_view body) { testing::write_all(to_server.write_end(), jsonrpc::encode_frame(body)); };
    const auto next = [&] {
      auto event = reader.next();
      auto* message = std::get_if<jsonrpc::IncomingMessage>(&event);
      return message == nullptr ? std::string("<none>") : message->body();
    };
    // The five closing braces end didChangeWatchedFiles, workspace, capabilities, params and the
    // message.
    send(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":)") +
         (offered ? "true" : "false") + "}}}}}");
    (void)next();
    send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    if (offered) {
      EXPECT_EQ(next(),
                R"({"jsonrpc":"2.0","id":"velmar/1","method":"client/registerCapability","params":{"registrations":[{"id":"velmar/watchedFiles","method":"workspace/didChangeWatchedFiles","registerOptions":{"watchers":[{"globPattern":"**/*.{sysml,kerml}"},{"globPattern":"**/env.toml"},{"globPattern":"**/velmar.toml"},{"globPattern":"**/.project.json"},{"globPattern":"**/sysand-lock.toml"},{"globPattern":"**/.meta.json"}]}}]}})");
      send(R"({"jsonrpc":"2.0","id":"velmar/1","result":null})");
    }
    send(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
    // When nothing was offered, this is also the check that no registration was sent: such a
    // request would be read here in place of the shutdown answer.
    EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":2,"result":null})");
    send(R"({"jsonrpc":"2.0","method":"exit"})");
    serving.join();
  }
}

// Seeded mutations of a whole session (bytes flipped, dropped, repeated):
// the server never crashes or hangs and ends with status 0 or 1.
TEST(LspServer, MutatedSessionsNeverCrash) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  const std::string base = session_bytes();
  // Nobody reads the answers in this test, and an undrained pipe could fill up and block the
  // server.
  const int sink = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(sink, 0);
  // The fixed seed gives the same edits on every run, so the round number printed on failure is
  // enough to find the input again.
  std::mt19937 random(52);
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        // Removes one to eight bytes; erase stops at the end of the string, so a position near the
        // end is valid.
        case 1: bytes.erase(at, 1 + random() % 8); break;
        // Inserts a copy of one to sixteen bytes in front of the originals; substr makes that copy
        // before the string changes.
        default: bytes.insert(at, bytes.substr(at, 1 + random() % 16)); break;
      }
      // Keeps the modulo by bytes.size() above from dividing by zero in the next edit.
      if (bytes.empty()) bytes = base;
    }
    LspServer server(provided_host(), runtime);
    testing::StringSource input(bytes, 1 + random() % 512);
    const LspServer::ServeResult result = server.serve(input, sink);
    // Status 1 is accepted too, since an edit can destroy the shutdown request that must precede a
    // clean exit.
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1) << round;
  }
  ::close(sink);
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
