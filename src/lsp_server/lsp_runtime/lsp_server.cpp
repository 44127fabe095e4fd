/*
 * Runs the server's read loop and connects each LSP method to the code that answers it. `serve`
 * reads frames, hands the messages to a dispatcher built for that call and, after `exit` or the
 * end of the input, winds down under time bounds with the outgoing queue flushed last. The method
 * bodies share one `Impl`: `initialize` stores the configuration and the library roots once and
 * configures the sessions, and the document service is made on first use after that. Without an
 * engine in the host there is no session registry, and document notifications do nothing.
 */
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"
#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"
#include "velmar/lsp_server/logging.hpp"
#include "velmar/lsp_server/lsp_runtime/dispatcher.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"
#include "documents/documents.hpp"
#include "requests/requests.hpp"
#include "../custom/custom_requests.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::string_view server_log_target = "lsp_server::lsp_runtime::server";
constexpr std::string_view startup_log_target = "lsp_server::lsp_runtime::documents::startup";

// How long the end of the serve loop waits for running work, and for the
// writer to flush what is queued, before it gives up on them.
constexpr std::chrono::milliseconds exit_drain_bound{400};
// The bounded waits at the end of `serve` run one after another, each with its own allowance:
// waiting for idle, closing the sessions, waiting for their tasks and flushing can together take
// about 4 x 400 = 1600 ms.
constexpr std::chrono::milliseconds exit_flush_bound{400};

// The announced legend is the scanner's one table.
ordered_json semantic_token_legend() {
  // The protocol encodes a token's type as its index in this list, so the order of the scanner's
  // table has to be kept here.
  ordered_json types = ordered_json::array();
  for (const std::string_view type : semantic_tokens::semantic_token_legend()) types.push_back(std::string(type));
  return {{"tokenTypes", std::move(types)}, {"tokenModifiers", ordered_json::array()}};
}

// Runs `work` on a thread of its own, waiting at most `bound` for it; false
// when it did not finish (the thread then goes on alone: the process ends
// without it).
bool finishes_within(std::function<void()> work, std::chrono::milliseconds bound) {
  // Held by `shared_ptr` because after a detach the thread still sets the promise when this
  // function has already returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread runner;
  try {
    // The captures are copies, not moves: if the thread cannot be created, the handler below still
    // needs `work`.
    runner = std::thread([work, done] {
      work();
      done->set_value();
    });
  } catch (const std::system_error&) {
    // No thread to be had (the machine is out of them): the work runs here,
    // unbounded, rather than the process ending on the failure.
    work();
    // True here even when the work took longer than `bound`.
    return true;
  }
  if (finished.wait_for(bound) == std::future_status::ready) {
    // Setting the promise is the thread's last step, so this waits only for the thread to return.
    runner.join();
    return true;
  }
  runner.detach();
  return false;
}

// Closes the queue, waiting for a client that may have stopped reading.
bool close_within(const std::shared_ptr<jsonrpc::OutgoingQueue>& queue, std::chrono::milliseconds bound) {
  // The lambda owns a reference to the queue, so a close that is still blocked keeps the queue
  // alive after this has returned false.
  return finishes_within([queue] { queue->close(); }, bound);
}

// Closes every session.
bool close_sessions_within(const std::shared_ptr<session::ProjectRegistry>& registry, std::chrono::milliseconds bound) {
  // True says only that the call returned in time. An error it reports is dropped here, whereas
  // `shutdown` passes it on to the client.
  return finishes_within([registry] { (void)registry->shutdown_sessions(); }, bound);
}

}  // namespace

// Builds the capabilities as JSON text in three layers: the built-in entries, then the host's
// contributions, then `experimental`. A later layer overwrites an earlier one, so the order
// decides who wins.
std::string server_capabilities(const ServerHost& host) {
  ordered_json capabilities;
  capabilities["textDocumentSync"] = 2;
  capabilities["selectionRangeProvider"] = true;
  capabilities["hoverProvider"] = true;
  capabilities["completionProvider"] = {{"resolveProvider", true}, {"triggerCharacters", {".", ":"}}};
  capabilities["definitionProvider"] = true;
  capabilities["referencesProvider"] = true;
  capabilities["documentHighlightProvider"] = true;
  capabilities["documentSymbolProvider"] = true;
  capabilities["workspaceSymbolProvider"] = true;
  capabilities["codeActionProvider"] = {{"codeActionKinds", {"quickfix", "source.fixAll.velmar.imports"}}};
  capabilities["documentFormattingProvider"] = true;
  capabilities["renameProvider"] = {{"prepareProvider", true}};
  capabilities["documentLinkProvider"] = {{"resolveProvider", false}};
  capabilities["foldingRangeProvider"] = true;
  // The same pattern as `model_file_glob`, which the file watchers use. Changing one alone would
  // make rename notices and disk changes cover different files.
  ordered_json filter = {{"scheme", "file"}, {"pattern", {{"glob", "**/*.{sysml,kerml}"}, {"matches", "file"}}}};
  capabilities["workspace"] = {{"fileOperations", {{"didRename", {{"filters", ordered_json::array({filter})}}}}}};
  capabilities["semanticTokensProvider"] = {{"legend", semantic_token_legend()}, {"range", true}, {"full", true}};
  // A contribution replaces a built-in entry of the same key whole, without merging:
  // `hoverProvider` contributed as `false` withdraws the announced hover. Text that is not JSON is
  // skipped, and so is `experimental`, because the server sets that key itself below.
  for (const auto& [key, value] : host.capability_contributions) {
    ordered_json contributed = ordered_json::parse(value, nullptr, false);
    if (!contributed.is_discarded() && key != "experimental") capabilities[key] = std::move(contributed);
  }
  ordered_json experimental;
  experimental["typeHierarchyProvider"] = true;
  // The names come from the function `register_methods` also uses, so the announced extension
  // methods and the registered ones agree.
  experimental["host"] = {{"extraCustomMethods", custom::collect_extension_methods(host.extensions)}};
  capabilities["experimental"] = std::move(experimental);
  return capabilities.dump();
}

// State shared by the method bodies, which hold it by `shared_ptr` and so keep it alive while they
// run. `config` is guarded by `config_mutex`, `documents` and `initial_library_uris` by
// `documents_mutex`. `registry` and `client` are set before the read loop starts and only read
// from then on, so they need no lock.
struct LspServer::Impl {
  Impl(std::shared_ptr<const ServerHost> server_host, common::Runtime& rt) : host(std::move(server_host)), runtime(rt) {
    // Without an engine `registry` stays null, and the code below tests for that before it uses
    // it.
    if (host->engine) {
      auto services = std::make_shared<session::SessionServices>();
      services->engine = host->engine;
      services->strata = std::make_shared<sysml_resolution::pipeline::StratumCache>();
      services->before_build = host->before_build;
      services->publication_workers =
          std::make_shared<common::BlockingSlots>(common::BlockingSlots::half_the_cores());
      registry = std::make_shared<session::ProjectRegistry>(runtime, std::move(services));
    }
  }

  std::shared_ptr<const ServerHost> host;
  common::Runtime& runtime;
  std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
  mutable std::mutex config_mutex;
  std::shared_ptr<const RuntimeConfig> config;
  // The project sessions (none without an engine).
  std::shared_ptr<session::ProjectRegistry> registry;
  // Set when serving starts; the document bodies once `initialize` has run.
  std::optional<ClientHandle> client;
  std::mutex documents_mutex;
  std::shared_ptr<DocumentService> documents;
  // The library roots `initialize` formed: the start-up ones, then the client's.
  std::vector<sysml_source::Url> initial_library_uris;

  // Returns the document service, making it the first time a registry, a client and a
  // configuration are all there. Until then the result is null and the notification bodies drop
  // their message. The lock is held while the service is made, so two callers cannot make two.
  std::shared_ptr<DocumentService> document_service() {
    std::lock_guard lock(documents_mutex);
    if (!documents && registry && client) {
      std::shared_ptr<const RuntimeConfig> runtime_config;
      {
        // Lock order: `config_mutex` is taken inside `documents_mutex`. Code that nested them the
        // other way round could deadlock with this; `initialize` takes them one after the other.
        std::lock_guard config_lock(config_mutex);
        runtime_config = config;
      }
      if (runtime_config) {
        documents = std::make_shared<DocumentService>(runtime, registry, *client, runtime_config, initial_library_uris);
      }
    }
    return documents;
  }

  RequestOutcome initialize(const RequestCall& call);
  RequestOutcome shutdown();
  void register_watchers() const;
  void register_methods(Dispatcher& dispatcher, const std::shared_ptr<Impl>& self) const;
};

// Stores the client's settings, configures the sessions and answers with the capabilities. Params
// that are not an object are refused before anything is stored, so a later `initialize` can still
// succeed.
RequestOutcome LspServer::Impl::initialize(const RequestCall& call) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<InitializeInputs> inputs = read_initialize_params(call.params);
  if (!inputs) return RequestOutcome::failure(invalid_params_code, "Invalid params: expected an object");
  const std::vector<sysml_source::Url> library_uris =
      collect_distinct_root_uris(host->library_roots, inputs->client_library_uris);
  if (inputs->config.perf_logging_enabled) {
    // The figure covers reading the params and collecting the roots. Setting up the sessions comes
    // later and is not in it.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::string paths;
    for (const auto& uri : library_uris) {
      if (!paths.empty()) paths += ", ";
      paths += uri.as_str();
    }
    common::log_info(startup_log_target, "startup:initialize:start");
    common::log_info(startup_log_target,
                     "startup:initialize:end trace_id={} elapsed_ms={} workspace_roots={} library_paths={} paths=[{}]",
                     inputs->config.startup_trace_id.value_or("-"), elapsed.count(), inputs->workspace_roots.size(),
                     library_uris.size(), paths);
  }
  {
    std::lock_guard lock(config_mutex);
    // Test and store happen under one lock, so of two `initialize` requests running at once on the
    // blocking pool only one gets past this point.
    if (config) return RequestOutcome::failure(internal_error_code, "initialize called twice");
    config = std::make_shared<const RuntimeConfig>(inputs->config);
  }
  {
    std::lock_guard lock(documents_mutex);
    initial_library_uris = library_uris;
  }
  if (registry) {
    // One session per project root; they are configured before `initialize`
    // answers, so the client's first notifications find them.
    registry->rebuild_project_sessions(inputs->workspace_roots, library_uris, {});
    common::log_debug(server_log_target, "{} project session(s) after initialize",
                      registry->read_project_registry().size());
  }
  ordered_json result;
  // Parsed back so that the capabilities nest as an object; assigned as text they would become a
  // single JSON string.
  result["capabilities"] = ordered_json::parse(server_capabilities(*host));
  result["serverInfo"] = {{"name", server_name}, {"version", host->server_version}};
  return RequestOutcome::ok(result.dump());
}

// A failure to close the sessions becomes the answer to the request. Without a registry there is
// nothing to close, and the answer is the same `null` as after a successful close.
RequestOutcome LspServer::Impl::shutdown() {
  if (!registry) return RequestOutcome::ok("null");
  auto closed = registry->shutdown_sessions();
  if (!closed) return RequestOutcome::failure(internal_error_code, closed.error());
  return RequestOutcome::ok("null");
}

// Clients of protocol 3.17 report disk changes only for the watchers a
// server registers; asked once, at `initialized`, when the client offers it.
void LspServer::Impl::register_watchers() const {
  std::shared_ptr<const RuntimeConfig> runtime_config;
  {
    std::lock_guard lock(config_mutex);
    runtime_config = config;
  }
  // The client's offer is part of the stored configuration, so an `initialized` that comes before
  // `initialize` registers nothing.
  if (!runtime_config || !runtime_config->watched_files_dynamic_registration || !client) return;
  ordered_json watchers = ordered_json::array({{{"globPattern", model_file_glob}}});
  for (std::string_view name : project_structure_names) watchers.push_back({{"globPattern", "**/" + std::string(name)}});
  ordered_json registration = {{"id", "velmar/watchedFiles"},
                               {"method", "workspace/didChangeWatchedFiles"},
                               {"registerOptions", {{"watchers", std::move(watchers)}}}};
  ordered_json params = {{"registrations", ordered_json::array({std::move(registration)})}};
  // Nothing waits for the answer: it arrives later through the callback, and a refusal is only
  // logged.
  client->send_request("client/registerCapability", params.dump(), [](const ClientHandle::ClientAnswer& answer) {
    if (answer.error) common::log_warn(server_log_target, "the client refused the file watchers: {}", *answer.error);
  });
}

// The real bodies have to be registered before the loop over `standard_methods`, which fills in
// what is left. `client` must already be set, because the request service takes a copy of it here.
void LspServer::Impl::register_methods(Dispatcher& dispatcher, const std::shared_ptr<Impl>& self) const {
  // Both wait for the sessions' actors, so they run on the blocking pool.
  dispatcher.add_request(
      std::string(initialize_method), [self](const RequestCall& call) { return self->initialize(call); },
      RunOn::BlockingPool);
  dispatcher.add_request(
      std::string(shutdown_method), [self](const RequestCall&) { return self->shutdown(); }, RunOn::BlockingPool);
  // State changes of the client's documents and workspace: on the lane,
  // applied by the session layer once it exists.
  dispatcher.add_notification("initialized", [self](const NotificationCall&) {
    self->register_watchers();
    if (auto documents = self->document_service()) documents->initialized();
  });
  dispatcher.add_notification("workspace/didChangeConfiguration", [self](const NotificationCall& call) {
    if (auto documents = self->document_service()) documents->did_change_configuration(call.params);
  });
  // The requests that read a session's published state.
  auto requests = std::make_shared<const RequestService>(
      registry, *client,
      [self]() {
        // Read at each request instead of captured once: at registration `initialize` has not run
        // yet and the configuration is still null.
        std::lock_guard lock(self->config_mutex);
        return self->config;
      },
      host->features);
  for (std::string_view method : feature_request_methods()) {
    dispatcher.add_request(
        std::string(method), [requests](const RequestCall& call) { return requests->handle(call); },
        RequestService::runs_on_blocking_pool(method) ? RunOn::BlockingPool : RunOn::Worker);
  }
  dispatcher.add_notification("textDocument/didOpen", [self](const NotificationCall& call) {
    if (auto documents = self->document_service()) documents->did_open(call.params);
  });
  dispatcher.add_notification("textDocument/didChange", [self](const NotificationCall& call) {
    if (auto documents = self->document_service()) documents->did_change(call.params);
  });
  dispatcher.add_notification("textDocument/didClose", [self](const NotificationCall& call) {
    if (auto documents = self->document_service()) documents->did_close(call.params);
  });
  dispatcher.add_notification("workspace/didChangeWatchedFiles", [self](const NotificationCall& call) {
    if (auto documents = self->document_service()) documents->did_change_watched_files(call.params);
  });
  dispatcher.add_notification("workspace/didRenameFiles", [self](const NotificationCall& call) {
    if (auto documents = self->document_service()) documents->did_rename_files(call.params);
  });
  // Standard methods without a body above still get a defined reaction. Notifications are
  // swallowed, since the protocol has no answer to them, and requests are answered with method not
  // found.
  for (std::string_view method : standard_methods) {
    const bool notification = method == "initialized" || method.starts_with("textDocument/did") ||
                              method.starts_with("workspace/did");
    if (notification) {
      // The ones registered above keep their bodies (the first registration wins).
      dispatcher.add_notification(std::string(method), [](const NotificationCall&) {});
    } else {
      dispatcher.add_request(std::string(method), [](const RequestCall&) { return RequestOutcome::method_not_found(); });
    }
  }
  // The document service is passed as a function because it cannot exist yet at this point; each
  // call gets whatever is there by then.
  auto custom_requests = std::make_shared<const custom::CustomRequestService>(custom::CustomRequestService::Inputs{
      registry, started_at, [self]() { return self->document_service(); }, host->extensions,
      std::string(server_name), host->server_version, host->generator_runtime, host->after_presentation_worker});
  for (const custom::CustomMethod& method : custom::custom_method_table) {
    dispatcher.add_request(
        std::string(method.name),
        [custom_requests](const RequestCall& call) { return custom_requests->handle(call); },
        method.blocking ? RunOn::BlockingPool : RunOn::Worker);
  }
  // The extensions' bodies may read the disk: on the blocking pool.
  for (const std::string& method : custom::collect_extension_methods(host->extensions)) {
    dispatcher.add_request(
        method, [custom_requests](const RequestCall& call) { return custom_requests->handle_extension(call); },
        RunOn::BlockingPool);
  }
}

LspServer::LspServer(std::shared_ptr<const ServerHost> host, common::Runtime& runtime)
    : impl_(std::make_shared<Impl>(std::move(host), runtime)) {}

LspServer::~LspServer() = default;

// Null until `initialize` has stored a configuration. The result can be used without the lock,
// because the object is const and is not replaced once stored.
std::shared_ptr<const RuntimeConfig> LspServer::runtime_config() const {
  std::lock_guard lock(impl_->config_mutex);
  return impl_->config;
}

// Blocks the calling thread until `exit` or the end of the input. In the result, `drained` is true
// only if the waits for idle, for the sessions and for the flush all ended within their bounds.
LspServer::ServeResult LspServer::serve(jsonrpc::ByteSource& input, int output_fd) {
  ensure_logging_initialized();
  auto queue = std::make_shared<jsonrpc::OutgoingQueue>(output_fd);
  ServeResult outcome;
  {
    // The inner block destroys the dispatcher before the queue is closed. The queue stays open
    // during the drain, so that work still finishing can send its answers.
    Dispatcher dispatcher(impl_->runtime, ClientHandle(queue));
    // Has to come before `register_methods`, which dereferences the client.
    impl_->client = dispatcher.client();
    impl_->register_methods(dispatcher, impl_);
    // `shutdown` cancels the builds at once: the client waits for its answer.
    if (impl_->registry) dispatcher.on_shutdown([registry = impl_->registry] { registry->stop_analyses(); });
    jsonrpc::FrameReader reader(input);
    for (;;) {
      jsonrpc::ReadEvent event = reader.next();
      if (std::holds_alternative<jsonrpc::EndOfInput>(event)) {
        common::log_debug(server_log_target, "the client's input has ended");
        break;
      }
      if (auto* error = std::get_if<jsonrpc::ProtocolError>(&event)) {
        common::log_debug(server_log_target, "answering a bad frame: {}", error->message);
        // A bad frame does not end the loop: it is answered, and reading goes on with the next
        // one.
        dispatcher.client().send_body(jsonrpc::error_response_body(*error));
        continue;
      }
      auto& message = std::get<jsonrpc::IncomingMessage>(event);
      common::log_trace(server_log_target, "received {}", message.body());
      // `exit` is handled here and never dispatched; whatever follows it in the input is not read.
      if (message.kind() == jsonrpc::MessageKind::Notification && message.method() == exit_method) break;
      dispatcher.dispatch(std::move(message));
    }
    // The dispatcher decides between 0 and 1, for an `exit` and for the end of the input alike.
    outcome.exit_code = dispatcher.exit() ? 0 : 1;
    outcome.drained = dispatcher.wait_idle(exit_drain_bound);
    if (impl_->registry) {
      // Sessions still open (an exit without shutdown) are closed, and their
      // background work must end before the runtime may stop; past the
      // bound the process ends without it.
      outcome.drained = outcome.drained && close_sessions_within(impl_->registry, exit_drain_bound);
      // A new allowance of 400 ms, not the rest of the one used for closing, polled every 2 ms.
      const auto deadline = std::chrono::steady_clock::now() + exit_drain_bound;
      while (session::running_session_tasks() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // Asked again because the loop may have ended on the deadline and not on zero.
      outcome.drained = outcome.drained && session::running_session_tasks() == 0;
    }
  }
  // Comes last, so that answers produced during the drain are flushed too.
  if (!close_within(queue, exit_flush_bound)) {
    common::log_warn(server_log_target, "the client did not read the last messages; ending without them");
    outcome.drained = false;
  }
  return outcome;
}

}  // namespace velmar::lsp_server::lsp_runtime
