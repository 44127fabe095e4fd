/*
 * Writes the server's JSON-RPC messages to the outgoing queue, keeps the lifecycle state, and
 * matches the client's answers to the requests the server sent. Bodies are put together as text
 * and pass through one send step, which logs a failed send. The state, the queue and the open
 * requests live in one shared block, which the const methods change through a pointer. A request's
 * callback is stored before the send and taken out when its answer arrives.
 */
#include "velmar/lsp_server/lsp_runtime/client_handle.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"

namespace velmar::lsp_server::lsp_runtime {

struct ClientHandle::Shared {
  std::shared_ptr<jsonrpc::OutgoingQueue> queue;
  std::atomic<LifecycleState> state{LifecycleState::Uninitialized};
  // Guards next_request and open_requests; the state is atomic and is read without it.
  std::mutex requests_mutex;
  std::uint64_t next_request = 1;
  std::map<std::string, AnswerCallback, std::less<>> open_requests;
};

namespace {

constexpr std::string_view client_log_target = "lsp_server::lsp_runtime::client";

// The parameters are inserted as they are, so they must already be valid JSON; only the method is
// escaped. Without parameters the member is left out.
std::string notification_body(std::string_view method, std::optional<std::string_view> params_json) {
  std::string body = R"({"jsonrpc":"2.0","method":)";
  jsonrpc::append_json_string(body, method);
  if (params_json) {
    body += ",\"params\":";
    body += *params_json;
  }
  body += '}';
  return body;
}

std::string message_params(MessageType type, std::string_view message) {
  std::string params = "{\"type\":" + std::to_string(static_cast<int>(type)) + ",\"message\":";
  jsonrpc::append_json_string(params, message);
  params += '}';
  return params;
}

}  // namespace

ClientHandle::ClientHandle(std::shared_ptr<jsonrpc::OutgoingQueue> queue) : shared_(std::make_shared<Shared>()) {
  shared_->queue = std::move(queue);
}

LifecycleState ClientHandle::state() const noexcept { return shared_->state.load(std::memory_order_acquire); }

void ClientHandle::set_state(LifecycleState state) const noexcept {
  shared_->state.store(state, std::memory_order_release);
}

bool ClientHandle::send_body(std::string body) const {
  if (shared_->queue->send(std::move(body))) return true;
  common::log_error(client_log_target, "failed to send notification");
  return false;
}

// Goes out in any lifecycle state, unlike notify, so it also works before initialisation has
// ended.
void ClientHandle::log_message(MessageType type, std::string_view message) const {
  send_body(notification_body("window/logMessage", message_params(type, message)));
}

void ClientHandle::show_message(MessageType type, std::string_view message) const {
  send_body(notification_body("window/showMessage", message_params(type, message)));
}

void ClientHandle::notify(std::string_view method, std::optional<std::string_view> params_json) const {
  std::string body = notification_body(method, params_json);
  const LifecycleState now = state();
  if (now != LifecycleState::Initialized && now != LifecycleState::ShutDown) {
    common::log_trace(client_log_target, "server not initialized, supressing message: {}", body);
    return;
  }
  send_body(std::move(body));
}

void ClientHandle::send_result(const jsonrpc::RequestId& id, std::string_view result_json) const {
  std::string body = R"({"jsonrpc":"2.0","id":)" + id.to_json() + ",\"result\":";
  body += result_json;
  body += '}';
  send_body(std::move(body));
}

bool ClientHandle::send_request(std::string_view method, std::string_view params_json, AnswerCallback on_answer) const {
  if (state() != LifecycleState::Initialized) return false;
  std::string id;
  {
    // Stored before the send, since the answer may arrive on another thread before send_body
    // returns. The first id is "velmar/1".
    const std::lock_guard lock(shared_->requests_mutex);
    id = "velmar/" + std::to_string(shared_->next_request++);
    shared_->open_requests.emplace(id, std::move(on_answer));
  }
  std::string body = R"({"jsonrpc":"2.0","id":)";
  jsonrpc::append_json_string(body, id);
  body += ",\"method\":";
  jsonrpc::append_json_string(body, method);
  body += ",\"params\":";
  body += params_json;
  body += '}';
  if (send_body(std::move(body))) return true;
  // The send failed: the entry is removed, so the callback is not kept for an answer that cannot
  // come, and the caller learns of it from the false result.
  const std::lock_guard lock(shared_->requests_mutex);
  shared_->open_requests.erase(id);
  return false;
}

bool ClientHandle::take_answer(const jsonrpc::RequestId& id, ClientAnswer answer) const {
  // The ids send_request gives out are strings, so a number cannot match one.
  if (id.kind() != jsonrpc::RequestId::Kind::String) return false;
  AnswerCallback callback;
  {
    const std::lock_guard lock(shared_->requests_mutex);
    const auto found = shared_->open_requests.find(id.text());
    if (found == shared_->open_requests.end()) return false;
    callback = std::move(found->second);
    shared_->open_requests.erase(found);
  }
  // Called with the lock released, so the callback may itself send a request, which takes the same
  // mutex. The entry is already gone, so a second answer with this id returns false.
  if (callback) callback(answer);
  return true;
}

void ClientHandle::send_error(const std::optional<jsonrpc::RequestId>& id, int code, std::string_view message) const {
  send_body(jsonrpc::error_response_body(jsonrpc::ProtocolError{code, std::string(message), id}));
}

}  // namespace velmar::lsp_server::lsp_runtime
