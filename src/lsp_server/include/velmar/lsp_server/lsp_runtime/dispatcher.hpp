#pragma once

// Routes each message the reader gives to the body registered for its
// method, under the protocol's lifecycle rules:
//
// - Before `initialize` has answered, requests (`shutdown` too) answer
//   -32002 "Server not initialized"; after `shutdown`, and for a second
//   `initialize`, -32600 "Invalid request".
// - Notifications reach their bodies only while the server is initialised;
//   otherwise they are dropped. Unknown ones and the "$/" family are
//   ignored; `$/cancelRequest` cancels.
// - Unknown requests, "$/" ones included, answer -32601 "Method not found".
// - Notification bodies run on the `NotificationLane` in arrival order; a
//   request starts from the lane, after every notification before it.
// - Each request answers exactly once. `$/cancelRequest` answers a request
//   that has not started -32800 "Request cancelled" at once (its body never
//   runs) and sets the token of a running one, whose body then answers.
// - `shutdown` ends the work the client no longer waits for: the
//   notifications queued before it are dropped unapplied (after `shutdown`
//   nothing they change is read again), the shutdown hook runs at once on
//   the reader's thread, and the request then starts as any other.
//
// `dispatch` never waits for a body: it is called on the reader's thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/jsonrpc/message.hpp"
#include "velmar/lsp_server/lsp_runtime/client_handle.hpp"
#include "velmar/sysml_query/publication_build.hpp"

namespace velmar::lsp_server::lsp_runtime {

using sysml_resolution::index::CancellationToken;

// The JSON-RPC and LSP error codes the runtime answers with.
inline constexpr int method_not_found_code = -32601;
inline constexpr int invalid_params_code = -32602;
inline constexpr int internal_error_code = -32603;
inline constexpr int server_not_initialized_code = -32002;
inline constexpr int request_cancelled_code = -32800;
inline constexpr int content_modified_code = -32801;
inline constexpr int request_failed_code = -32803;

inline constexpr std::string_view initialize_method = "initialize";
inline constexpr std::string_view shutdown_method = "shutdown";
inline constexpr std::string_view exit_method = "exit";
inline constexpr std::string_view cancel_request_method = "$/cancelRequest";

struct ResponseError {
  int code = 0;
  std::string message;
  friend bool operator==(const ResponseError&, const ResponseError&) = default;
};

// What a request body answers: a result (JSON text) or an error.
struct RequestOutcome {
  std::string result = "null";
  std::optional<ResponseError> error;

  static RequestOutcome ok(std::string result_json) { return {std::move(result_json), std::nullopt}; }
  static RequestOutcome failure(int code, std::string message) {
    return {"null", ResponseError{code, std::move(message)}};
  }
  static RequestOutcome method_not_found() { return failure(method_not_found_code, "Method not found"); }
  static RequestOutcome cancelled() { return failure(request_cancelled_code, "Request cancelled"); }
};

struct RequestCall {
  std::string_view method;
  std::optional<std::string_view> params;  // JSON text; absent or null reads as none
  const CancellationToken& token;          // set by `$/cancelRequest` and by `exit`
};

struct NotificationCall {
  std::string_view method;
  std::optional<std::string_view> params;
};

// A body that throws answers -32603 "Internal error" (the exception is logged).
using RequestBody = std::function<RequestOutcome(const RequestCall&)>;
using NotificationBody = std::function<void(const NotificationCall&)>;

// Where a request body runs: on a runtime worker, or on the blocking pool
// when it reads the disk or may wait on a lock.
enum class RunOn : std::uint8_t { Worker, BlockingPool };

class Dispatcher {
 public:
  Dispatcher(common::Runtime& runtime, ClientHandle client);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers a body; false, and the first registration stays, when the
  // method already has one. Every method is registered before the first
  // `dispatch`: the table is read without a lock afterwards.
  bool add_request(std::string method, RequestBody body, RunOn run_on = RunOn::Worker);
  bool add_notification(std::string method, NotificationBody body);
  // What `shutdown` does the moment it arrives, before it is queued (set
  // before the first `dispatch`; it must not wait for anything).
  void on_shutdown(std::function<void()> hook);
  [[nodiscard]] bool has_method(std::string_view method) const;

  // Handles one message from the reader (not `exit`: see `exit`).
  void dispatch(jsonrpc::IncomingMessage message);

  // The client's `exit` or the end of its input: the state becomes exited,
  // every request token is cancelled, lane work not started is dropped and
  // no later message is handled. True when `shutdown` had been received.
  bool exit();

  // Waits at most `bound` until no body runs or waits to run; true when none does.
  bool wait_idle(std::chrono::milliseconds bound) const;

  [[nodiscard]] const ClientHandle& client() const;

 private:
  struct PendingRequest;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmar::lsp_server::lsp_runtime
