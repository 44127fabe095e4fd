#include "velmar/server/handlers.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"
#include "velmar/server/command_config.hpp"
#include "velmar/server/library_status.hpp"
#include "velmar/server/version.hpp"
#include "generation/generator_run.hpp"
#include "../process_exit.hpp"

namespace velmar::server {
namespace {

namespace lsp = lsp_server::lsp_runtime;

// "sysml/libraryStatus" for the language server, from the configuration
// the server started with.
class LibraryStatusRequests final : public lsp_server::custom::RequestExtension {
 public:
  explicit LibraryStatusRequests(CommandEnvironment environment) : provider_(std::move(environment)) {}

  std::vector<std::string> custom_methods() const override { return provider_.method_names(); }

  std::optional<lsp_server::custom::ExtensionAnswer> handle_request(
      std::string_view method, std::string, const lsp_server::custom::ExtensionContext&) const override {
    std::optional<ProviderReply> reply = provider_.handle(method);
    if (!reply) return std::nullopt;
    if (reply->result) return lsp_server::custom::ExtensionAnswer::ok(std::move(*reply->result));
    return lsp_server::custom::ExtensionAnswer::failure(-32603, std::move(reply->error_message));
  }

 private:
  LibraryStatusProvider provider_;
};

}  // namespace

CommandOutcome run_language_server(const Cli& cli, common::Runtime& runtime) {
  // Resolved once, before standard input is touched: a configuration that
  // cannot be resolved ends the command with its message.
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return CommandOutcome::failure(configuration.error());
  const workspace_engine::VelmarEngine& engine = *configuration->engine;
  // The server reads the libraries again at every scan, under a hold of its
  // own: the hold of the first resolution would keep `stdlib clear-cache`
  // waiting for as long as the server runs.
  if (engine.environment.resolution.read_lease) engine.environment.resolution.read_lease->release();

  auto host = std::make_shared<lsp::ServerHost>();
  host->server_version = std::string(program_version);
  host->library_roots = configuration->environment.library_roots;
  host->secondary_library_paths = engine.environment.standard_library_roots();
  host->engine_shared_state = engine.shared;
  host->library_environment = engine.environment;
  host->engine = configuration->engine;
  host->extensions.push_back(std::make_shared<LibraryStatusRequests>(configuration->environment));
  host->features = lsp_server::features::editor_feature_table();
  // LSP 3.17 clients look for the type hierarchy at the top level only.
  host->capability_contributions.emplace_back("typeHierarchyProvider", "true");
  // The generator runtime of `velmar generate`, made on the first generation.
  host->generator_runtime = []() -> common::Result<generator_runtime::SharedGeneratorRuntime, std::string> {
    auto runtime = generation::runtime_generator_runtime(/*fuel_metering=*/false);
    if (!runtime) return common::failure(runtime.error().to_string());
    return std::move(runtime).value();
  };

  lsp::LspServer server(std::move(host), runtime);
  lsp_server::jsonrpc::FdByteSource input(STDIN_FILENO);
  const lsp::LspServer::ServeResult served = server.serve(input, STDOUT_FILENO);
  if (!served.drained) {
    // Work that would not end (a blocking read, a client that stopped
    // reading) must not keep the process past the client's exit.
    common::log_warn("server::language_server", "ending with work still running");
    std::fflush(stderr);
    std::_Exit(served.exit_code);
  }
  if (process_ends_with_command()) {
    // Every answer is written and nothing runs that the client waits for:
    // the process ends now. Freeing the sessions' publications and library
    // strata one allocation at a time, and joining a cancelled build that
    // stops at its next check of its token, would keep the client waiting
    // after `exit`; the exit of the process gives it all back at once.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(served.exit_code);
  }
  return CommandOutcome::success(static_cast<std::uint32_t>(served.exit_code));
}

}  // namespace velmar::server
