#pragma once

// The language server: the host record assembled at start-up, the
// capability record announced to the client, and `LspServer`, which
// registers every method and serves one client connection until `exit`.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "velmar/common/result.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/custom/custom_methods.hpp"
#include "velmar/lsp_server/custom/extensions.hpp"
#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"
#include "velmar/lsp_server/lsp_runtime/request_features.hpp"
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace velmar::generator_runtime {
class GeneratorRuntime;
}

namespace velmar::lsp_server::lsp_runtime {

inline constexpr std::string_view server_name = "velmar";

// Gives the generator runtime (fuel off, compilation cache on), or the
// display text of why it cannot be made; asked once, on the first
// generation.
using GeneratorRuntimeSource =
    std::function<common::Result<std::shared_ptr<const generator_runtime::GeneratorRuntime>, std::string>()>;

// Assembled once where the server starts; read-only afterwards.
struct ServerHost {
  std::string server_version;
  // The library roots of the start-up configuration and its second path list.
  std::vector<std::filesystem::path> library_roots;
  std::vector<std::filesystem::path> secondary_library_paths;
  // The request extensions, in the order they are asked.
  custom::RequestExtensions extensions;
  // The start-up engine's shared parts (the same parts, not copies).
  std::optional<workspace_engine::EngineSharedState> engine_shared_state;
  std::optional<workspace_engine::LibraryEnvironment> library_environment;
  // The start-up engine: every project session builds through it (none:
  // the server keeps no sessions).
  std::shared_ptr<const workspace_engine::VelmarEngine> engine;
  // The editor features of the standard requests (none: every request
  // that passes its readiness rule answers its empty result).
  std::shared_ptr<const FeatureTable> features;
  // Top-level capabilities the features add to the `initialize` answer:
  // (key, JSON text), after the fixed ones and before "experimental".
  std::vector<std::pair<std::string, std::string>> capability_contributions;
  // Called on the blocking pool before every session build (tests slow a
  // build down or make it fail here); none by default.
  std::function<void(const sysml_resolution::pipeline::PublicationBuildRequest&)> before_build;
  // The runtime `velmar/generate` runs generators on (none: every
  // generation answers that the runtime is unavailable).
  GeneratorRuntimeSource generator_runtime;
  // Called on the blocking pool after a presentation's worker, before the
  // request looks at the published state again (tests publish an edit
  // here); none by default.
  std::function<void()> after_presentation_worker;
};

// The capability record of the `initialize` answer, as compact JSON.
std::string server_capabilities(const ServerHost& host);

// The standard methods the server implements.
inline constexpr std::array<std::string_view, 33> standard_methods = {
    "initialize", "initialized", "shutdown", "textDocument/didOpen", "textDocument/didChange",
    "textDocument/didClose", "workspace/didChangeWatchedFiles", "workspace/didRenameFiles",
    "workspace/didChangeConfiguration", "textDocument/hover", "textDocument/completion", "completionItem/resolve",
    "textDocument/signatureHelp", "textDocument/definition", "textDocument/references",
    "textDocument/documentLink", "textDocument/documentHighlight", "textDocument/selectionRange",
    "textDocument/prepareRename", "textDocument/rename", "textDocument/documentSymbol",
    "textDocument/foldingRange", "workspace/symbol", "textDocument/codeAction", "textDocument/codeLens",
    "textDocument/inlayHint", "textDocument/formatting", "textDocument/semanticTokens/full",
    "textDocument/semanticTokens/range", "textDocument/linkedEditingRange", "textDocument/prepareTypeHierarchy",
    "typeHierarchy/supertypes", "typeHierarchy/subtypes"};

// The custom requests every server registers, in registration order,
// after the standard methods and before the extensions' methods (so an
// extension cannot replace one).
inline constexpr std::array<std::string_view, custom::custom_method_table.size()> fixed_custom_methods = [] {
  std::array<std::string_view, custom::custom_method_table.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = custom::custom_method_table[i].name;
  return names;
}();

class LspServer {
 public:
  LspServer(std::shared_ptr<const ServerHost> host, common::Runtime& runtime);
  ~LspServer();
  LspServer(const LspServer&) = delete;
  LspServer& operator=(const LspServer&) = delete;

  struct ServeResult {
    // 0 when `shutdown` came before the end, else 1.
    int exit_code = 1;
    // False when work was still running or the client was not reading when
    // the server had to end; the caller then must not wait for it.
    bool drained = true;
  };

  // Reads `input` on the calling thread until `exit` or its end and writes
  // every frame to `output_fd`. Ends within about a second of the exit,
  // whatever still runs.
  ServeResult serve(jsonrpc::ByteSource& input, int output_fd);

  // Empty until `initialize` has read the client's options; never changed after.
  [[nodiscard]] std::shared_ptr<const RuntimeConfig> runtime_config() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmar::lsp_server::lsp_runtime
