/*
 * Routes incoming JSON-RPC messages to registered handlers and answers each request at most once.
 * Accepted requests and notifications pass through one lane; a notification's handler runs there,
 * while a request is only started there and runs on a worker or the blocking pool. Cancellations
 * and responses skip the lane and act at once. An atomic stage on each request settles whether its
 * run, a cancellation or the exit has it, and a mutex guards the table of open requests. Handlers
 * and the shutdown hook must be registered before dispatching begins, because they are read
 * without a lock.
 */
#include "velmar/lsp_server/lsp_runtime/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/lsp_runtime/notification_lane.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

constexpr std::string_view dispatch_log_target = "lsp_server::lsp_runtime::dispatch";

// The key of a request id: the number 1 and the string "1" differ.
std::string id_key(const jsonrpc::RequestId& id) {
  return (id.kind() == jsonrpc::RequestId::Kind::Number ? "n" : "s") + id.text();
}

}  // namespace

// A request from its arrival to its answer.
struct Dispatcher::PendingRequest {
  enum class Stage : std::uint8_t { Queued, Running, Answered };

  PendingRequest(jsonrpc::RequestId request_id, std::string request_method, std::optional<std::string> request_params)
      : id(std::move(request_id)), method(std::move(request_method)), params(std::move(request_params)) {}

  jsonrpc::RequestId id;
  std::string method;
  std::optional<std::string> params;
  CancellationToken token;
  // Moves forward only, from Queued through Running to Answered; exit() takes a queued request
  // straight to Answered. Whoever moves it out of Queued owns the next step.
  std::atomic<Stage> stage{Stage::Queued};
};

// Queued tasks hold a shared pointer to this, so it outlives the Dispatcher while any of them is
// left. The runtime is held by reference and must itself outlive them.
struct Dispatcher::Impl : std::enable_shared_from_this<Dispatcher::Impl> {
  Impl(common::Runtime& rt, ClientHandle handle) : runtime(rt), client(std::move(handle)), lane(rt) {}

  struct RequestEntry {
    RequestBody body;
    RunOn run_on = RunOn::Worker;
  };

  common::Runtime& runtime;
  ClientHandle client;
  NotificationLane lane;
  std::map<std::string, RequestEntry, std::less<>> requests;
  std::map<std::string, NotificationBody, std::less<>> notifications;
  // Kept apart from the lifecycle state, because exit() overwrites that state and still has to
  // return whether a shutdown came.
  std::atomic<bool> shutdown_received{false};
  std::function<void()> shutdown_hook;

  mutable std::mutex mutex;
  // A multimap, so that requests whose ids give the same key while both are open each keep their
  // own entry.
  std::unordered_multimap<std::string, std::shared_ptr<Dispatcher::PendingRequest>> pending;

  void handle_request(jsonrpc::IncomingMessage message);
  void handle_notification(jsonrpc::IncomingMessage message);
  void cancel(std::string_view params);
  void start(const std::shared_ptr<Dispatcher::PendingRequest>& request);
  void run(const std::shared_ptr<Dispatcher::PendingRequest>& request);
  void answer(const std::shared_ptr<Dispatcher::PendingRequest>& request, const RequestOutcome& outcome);
  void forget(const std::shared_ptr<Dispatcher::PendingRequest>& request);
};

void Dispatcher::Impl::handle_request(jsonrpc::IncomingMessage message) {
  const jsonrpc::RequestId& id = *message.id();
  const std::string& method = message.method();
  const LifecycleState state = client.state();
  const bool is_initialize = method == initialize_method;
  if (is_initialize && state != LifecycleState::Uninitialized) {
    common::log_warn(dispatch_log_target, "received duplicate `initialize` request, ignoring");
    client.send_error(id, jsonrpc::invalid_request_code, "Invalid request");
    return;
  }
  if (!is_initialize) {
    if (state == LifecycleState::Uninitialized || state == LifecycleState::Initializing) {
      client.send_error(id, server_not_initialized_code, "Server not initialized");
      return;
    }
    if (state != LifecycleState::Initialized) {
      client.send_error(id, jsonrpc::invalid_request_code, "Invalid request");
      return;
    }
  }
  // Checked before the state changes below, so an initialize or shutdown with no handler is
  // refused and leaves the state as it was.
  if (!requests.contains(method)) {
    common::log_debug(dispatch_log_target, "no handler for request {}", method);
    client.send_error(id, method_not_found_code, "Method not found");
    return;
  }
  if (is_initialize) client.set_state(LifecycleState::Initializing);
  // Takes effect on arrival, not when the handler runs: requests that come after it are refused,
  // and notifications still waiting on the lane are skipped. The hook runs on the dispatching
  // thread.
  if (method == shutdown_method) {
    shutdown_received.store(true);
    client.set_state(LifecycleState::ShutDown);
    if (shutdown_hook) shutdown_hook();
  }
  std::optional<std::string> params;
  if (auto text = message.params()) params.emplace(*text);
  auto request = std::make_shared<Dispatcher::PendingRequest>(id, method, std::move(params));
  {
    std::lock_guard lock(mutex);
    // Entered before the lane gets the request. Otherwise a quick answer could try to remove an
    // entry that is not there yet, and the entry added afterwards would stay.
    pending.emplace(id_key(id), request);
  }
  lane.submit([self = shared_from_this(), request] { self->start(request); });
}

// On the lane: every notification before the request has been applied.
void Dispatcher::Impl::start(const std::shared_ptr<Dispatcher::PendingRequest>& request) {
  auto expected = Dispatcher::PendingRequest::Stage::Queued;
  // Fails when a cancellation or exit() took the request first; there is then nothing left to run.
  if (!request->stage.compare_exchange_strong(expected, Dispatcher::PendingRequest::Stage::Running)) return;
  const auto found = requests.find(request->method);
  auto task = [self = shared_from_this(), request] { self->run(request); };
  // The work is only posted from here, so a long request does not hold back the notifications
  // behind it.
  if (found->second.run_on == RunOn::BlockingPool) {
    runtime.post_blocking(std::move(task));
  } else {
    runtime.post(std::move(task));
  }
}

void Dispatcher::Impl::run(const std::shared_ptr<Dispatcher::PendingRequest>& request) {
  RequestOutcome outcome;
  // Covers a cancellation that came after the start but before a thread picked the request up. A
  // later one reaches the body only through its token.
  if (request->token.is_cancelled()) {
    outcome = RequestOutcome::cancelled();
  } else {
    const RequestCall call{request->method, request->params, request->token};
    try {
      outcome = requests.find(request->method)->second.body(call);
    } catch (const std::exception& e) {
      common::log_error(dispatch_log_target, "request {} failed: {}", request->method, e.what());
      outcome = RequestOutcome::failure(internal_error_code, "Internal error");
    } catch (...) {
      common::log_error(dispatch_log_target, "request {} failed", request->method);
      outcome = RequestOutcome::failure(internal_error_code, "Internal error");
    }
  }
  answer(request, outcome);
}

void Dispatcher::Impl::answer(const std::shared_ptr<Dispatcher::PendingRequest>& request, const RequestOutcome& outcome) {
  // The exchange lets one caller through; any other sees Answered and sends nothing.
  const auto previous = request->stage.exchange(Dispatcher::PendingRequest::Stage::Answered);
  if (previous == Dispatcher::PendingRequest::Stage::Answered) return;
  if (request->method == initialize_method) {
    // The state changes before the answer goes out, so a request the client
    // sends on reading it already finds the server initialised.
    const LifecycleState next = outcome.error ? LifecycleState::Uninitialized : LifecycleState::Initialized;
    // A failed initialize goes back to Uninitialized, so the client may try again. An Exited state
    // found here is left alone.
    if (client.state() == LifecycleState::Initializing) client.set_state(next);
  }
  if (client.state() != LifecycleState::Exited) {
    if (outcome.error) {
      client.send_error(request->id, outcome.error->code, outcome.error->message);
    } else {
      client.send_result(request->id, outcome.result);
    }
  }
  // Removed only after the answer was handed to the client handle, so wait_idle() does not report
  // idle before that.
  forget(request);
}

void Dispatcher::Impl::forget(const std::shared_ptr<Dispatcher::PendingRequest>& request) {
  std::lock_guard lock(mutex);
  auto [first, last] = pending.equal_range(id_key(request->id));
  for (auto it = first; it != last; ++it) {
    // Compared by pointer, since several open requests can share a key. The loop stops at once,
    // because the erase invalidates the iterator.
    if (it->second == request) {
      pending.erase(it);
      break;
    }
  }
}

void Dispatcher::Impl::cancel(std::string_view params) {
  // The id is read by the transport's own decoder, from a response made of
  // the parameters' members, so that it compares exactly as the request's
  // id was read (the number 1 is not the string "1", nor 1.0).
  std::string probe = R"({"jsonrpc":"2.0","result":null,)";
  // The opening brace is dropped, so {"id":7} becomes {"jsonrpc":"2.0","result":null,"id":7}. The
  // caller has already checked that the text begins with that brace.
  probe.append(params.substr(1));
  jsonrpc::DecodedFrame decoded = jsonrpc::decode_message(std::move(probe));
  auto* message = std::get_if<jsonrpc::IncomingMessage>(&decoded);
  if (message == nullptr || !message->id()) {
    common::log_debug(dispatch_log_target, "ignoring $/cancelRequest without a request id");
    return;
  }
  // Copied out under the lock, because answer() below takes the same mutex through forget().
  std::vector<std::shared_ptr<Dispatcher::PendingRequest>> targets;
  {
    std::lock_guard lock(mutex);
    auto [first, last] = pending.equal_range(id_key(*message->id()));
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
  }
  for (const auto& request : targets) {
    // Set before the stage is tried: if the lane starts the request first, run() or the handler
    // can still see the token.
    request->token.cancel();
    auto expected = Dispatcher::PendingRequest::Stage::Queued;
    // Not started: answered now; the lane then finds it answered and skips it.
    if (request->stage.compare_exchange_strong(expected, Dispatcher::PendingRequest::Stage::Running)) {
      answer(request, RequestOutcome::cancelled());
    }
  }
}

void Dispatcher::Impl::handle_notification(jsonrpc::IncomingMessage message) {
  const std::string& method = message.method();
  if (method == cancel_request_method) {
    // Handled here and not on the lane, so that it can overtake the queued request it names.
    // Parameters that are not an object are dropped.
    if (auto params = message.params(); params && params->starts_with('{')) cancel(*params);
    return;
  }
  const auto found = notifications.find(method);
  if (found == notifications.end()) {
    common::log_debug(dispatch_log_target, "ignoring notification {}", method);
    return;
  }
  if (client.state() != LifecycleState::Initialized) {
    common::log_debug(dispatch_log_target, "dropping notification {} outside the initialised state", method);
    return;
  }
  // Every notification the server handles takes an object (or nothing).
  if (auto params = message.params(); params && !params->starts_with('{')) {
    common::log_warn(dispatch_log_target, "ignoring notification {}: its params are not an object", method);
    return;
  }
  lane.submit([self = shared_from_this(), message = std::move(message)] {
    // Queued before a `shutdown` that has arrived since: nothing it would
    // change is read again.
    if (self->shutdown_received.load()) return;
    const NotificationCall call{message.method(), message.params()};
    // An exception is only logged, since a notification has no answer that could carry the error.
    try {
      self->notifications.find(message.method())->second(call);
    } catch (const std::exception& e) {
      common::log_error(dispatch_log_target, "notification {} failed: {}", message.method(), e.what());
    } catch (...) {
      common::log_error(dispatch_log_target, "notification {} failed", message.method());
    }
  });
}

Dispatcher::Dispatcher(common::Runtime& runtime, ClientHandle client)
    : impl_(std::make_shared<Impl>(runtime, std::move(client))) {}

// Requests already posted to the runtime keep Impl alive and may still run after this.
Dispatcher::~Dispatcher() { impl_->lane.close(); }

// A name can be registered once across requests and notifications together; a second try returns
// false and keeps the first handler.
bool Dispatcher::add_request(std::string method, RequestBody body, RunOn run_on) {
  if (has_method(method)) return false;
  impl_->requests.emplace(std::move(method), Impl::RequestEntry{std::move(body), run_on});
  return true;
}

bool Dispatcher::add_notification(std::string method, NotificationBody body) {
  if (has_method(method)) return false;
  impl_->notifications.emplace(std::move(method), std::move(body));
  return true;
}

void Dispatcher::on_shutdown(std::function<void()> hook) { impl_->shutdown_hook = std::move(hook); }

bool Dispatcher::has_method(std::string_view method) const {
  return impl_->requests.contains(method) || impl_->notifications.contains(method);
}

void Dispatcher::dispatch(jsonrpc::IncomingMessage message) {
  if (impl_->client.state() == LifecycleState::Exited) return;
  switch (message.kind()) {
    case jsonrpc::MessageKind::Request:
      impl_->handle_request(std::move(message));
      break;
    case jsonrpc::MessageKind::Notification:
      impl_->handle_notification(std::move(message));
      break;
    case jsonrpc::MessageKind::Response: {
      ClientHandle::ClientAnswer answer;
      if (auto result = message.result()) answer.result.emplace(*result);
      if (auto error = message.error()) answer.error.emplace(*error);
      if (!message.id() || !impl_->client.take_answer(*message.id(), std::move(answer))) {
        common::log_debug(dispatch_log_target, "ignoring a response the server did not ask for");
      }
      break;
    }
  }
}

bool Dispatcher::exit() {
  // Set first, so that requests finishing from now on send no answer.
  impl_->client.set_state(LifecycleState::Exited);
  impl_->lane.close();
  std::vector<std::shared_ptr<Dispatcher::PendingRequest>> open;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [key, request] : impl_->pending) open.push_back(request);
  }
  for (const auto& request : open) {
    request->token.cancel();
    auto expected = Dispatcher::PendingRequest::Stage::Queued;
    // A queued request ends here without a reply. A running one is only told through its token,
    // and leaves the table when its own answer() runs.
    if (request->stage.compare_exchange_strong(expected, Dispatcher::PendingRequest::Stage::Answered)) impl_->forget(request);
  }
  return impl_->shutdown_received.load();
}

// Polls every 2 ms. Idleness is tested before the deadline, so a bound of 0 still makes one check.
bool Dispatcher::wait_idle(std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    {
      std::lock_guard lock(impl_->mutex);
      // Both are needed: a notification waits on the lane without an entry in the table, and a
      // started request has left the lane while its entry remains.
      if (impl_->pending.empty() && impl_->lane.pending() == 0) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

const ClientHandle& Dispatcher::client() const { return impl_->client; }

}  // namespace velmar::lsp_server::lsp_runtime
