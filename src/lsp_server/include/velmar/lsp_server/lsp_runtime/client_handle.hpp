#pragma once

// The server's side of the conversation with the client: the protocol
// state every message is judged by, and the one way out to standard output
// (the transport's writer). Copies share the same connection and state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/lsp_server/jsonrpc/message.hpp"

namespace velmar::lsp_server::jsonrpc {
class OutgoingQueue;
}

namespace velmar::lsp_server::lsp_runtime {

// Uninitialised until `initialize` runs; initialising while it runs;
// initialised once it has answered; shut down after `shutdown`; exited
// after `exit` or the end of the input.
enum class LifecycleState : std::uint8_t { Uninitialized, Initializing, Initialized, ShutDown, Exited };

// The protocol's MessageType numbers.
enum class MessageType : std::uint8_t { Error = 1, Warning = 2, Info = 3, Log = 4 };

inline constexpr std::string_view analysis_status_changed_method = "velmar/analysisStatusChanged";

class ClientHandle {
 public:
  explicit ClientHandle(std::shared_ptr<jsonrpc::OutgoingQueue> queue);

  [[nodiscard]] LifecycleState state() const noexcept;
  void set_state(LifecycleState state) const noexcept;

  // "window/logMessage" and "window/showMessage": sent in every state.
  void log_message(MessageType type, std::string_view message) const;
  void show_message(MessageType type, std::string_view message) const;

  // A notification sent only while the server is initialised or shut down
  // (not yet exited); otherwise logged as suppressed and dropped. Without
  // params the message has no "params" member.
  void notify(std::string_view method, std::optional<std::string_view> params_json) const;
  // "velmar/analysisStatusChanged", without params.
  void notify_analysis_status_changed() const { notify(analysis_status_changed_method, std::nullopt); }

  // Responses: in every state, never gated.
  void send_result(const jsonrpc::RequestId& id, std::string_view result_json) const;
  void send_error(const std::optional<jsonrpc::RequestId>& id, int code, std::string_view message) const;

  // A request to the client (only while initialised), with the id
  // "velmar/<n>"; `on_answer` runs once with its response (result or error
  // JSON text), on the thread that reads the client's messages. False when
  // it could not be sent (the callback is then dropped).
  struct ClientAnswer {
    std::optional<std::string> result;
    std::optional<std::string> error;
  };
  using AnswerCallback = std::function<void(const ClientAnswer&)>;
  bool send_request(std::string_view method, std::string_view params_json, AnswerCallback on_answer = {}) const;
  // A response of the client to one of the server's requests; false when
  // no request of the server has that id (it is then ignored).
  bool take_answer(const jsonrpc::RequestId& id, ClientAnswer answer) const;

  // Hands a whole message body to the writer; false (logged) when the
  // connection no longer takes messages.
  bool send_body(std::string body) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmar::lsp_server::lsp_runtime
