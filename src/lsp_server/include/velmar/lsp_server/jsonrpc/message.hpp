#pragma once

// JSON-RPC 2.0 messages as the client sends them: one frame body decoded
// into a request, a notification or a response, or into the protocol error
// that answers it.
//
// A body is read with the program's strict JSON reader
// (library_catalog::JsonReader): one JSON value, UTF-8 only, containers at
// most 128 deep. The message keeps its body and the places of its members in
// it; `params`, `result` and `error` stay JSON text that whoever handles the
// method reads with the same reader. Nothing here depends on a JSON library,
// so this header is cheap to include.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "velmar/common/json_value.hpp"

namespace velmar::lsp_server::jsonrpc {

// The JSON-RPC error codes of the transport.
inline constexpr int parse_error_code = -32700;
inline constexpr int invalid_request_code = -32600;

// The id of a request or a response, kept exactly as the client wrote it: a
// number keeps its text ("1", "-0", "1.5e3"), a string its value. The number
// 1 and the string "1" are different ids.
class RequestId {
 public:
  enum class Kind : std::uint8_t { Number, String };

  // `text` must be a JSON number as written.
  static RequestId from_number(std::string text) { return RequestId(Kind::Number, std::move(text)); }
  // `value` is the string's value (unescaped UTF-8).
  static RequestId from_string(std::string value) { return RequestId(Kind::String, std::move(value)); }

  Kind kind() const { return kind_; }
  // The number's text, or the string's value.
  const std::string& text() const { return text_; }
  // The id as JSON: the number's text, or the string quoted and escaped.
  std::string to_json() const;

  friend bool operator==(const RequestId&, const RequestId&) = default;

 private:
  RequestId(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

enum class MessageKind : std::uint8_t { Request, Notification, Response };

// A well-formed message. Requests have an id and a method, notifications a
// method only, responses an id (absent when the client wrote null) and
// either a result or an error. Methods of the protocol's "$/" family are
// messages like any other.
class IncomingMessage {
 public:
  // Where a member's value lies in the body.
  struct Slice {
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  IncomingMessage(MessageKind kind, std::optional<RequestId> id, std::string method, std::string body,
                  std::optional<Slice> params, std::optional<Slice> result, std::optional<Slice> error)
      : kind_(kind),
        id_(std::move(id)),
        method_(std::move(method)),
        body_(std::move(body)),
        params_(params),
        result_(result),
        error_(error) {}

  MessageKind kind() const { return kind_; }
  const std::optional<RequestId>& id() const { return id_; }
  // Empty for a response.
  const std::string& method() const { return method_; }

  // The JSON text of `params`, `result` and `error` as written, or nullopt
  // when the member is absent (a `params` of null counts as absent).
  std::optional<std::string_view> params() const { return text_of(params_); }
  std::optional<std::string_view> result() const { return text_of(result_); }
  std::optional<std::string_view> error() const { return text_of(error_); }

  // The whole frame body.
  const std::string& body() const { return body_; }

 private:
  std::optional<std::string_view> text_of(const std::optional<Slice>& slice) const {
    if (!slice) return std::nullopt;
    return std::string_view(body_).substr(slice->offset, slice->length);
  }

  MessageKind kind_;
  std::optional<RequestId> id_;
  std::string method_;
  std::string body_;
  std::optional<Slice> params_;
  std::optional<Slice> result_;
  std::optional<Slice> error_;
};

// A frame the server answers with an error response instead of handling it.
// The id is the message's own when it could be read, else absent (null on
// the wire): always absent for unreadable JSON, batches and oversized frames.
struct ProtocolError {
  int code = 0;
  std::string message;
  std::optional<RequestId> id;

  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

// The client's stream has ended (closed, or cut inside a frame).
struct EndOfInput {
  friend bool operator==(const EndOfInput&, const EndOfInput&) = default;
};

using DecodedFrame = std::variant<IncomingMessage, ProtocolError>;

// Decodes one frame body. Unreadable JSON (a syntax error, invalid UTF-8,
// nesting deeper than 128) is a parse error (-32700, "Parse error: ..."
// with the reader's message and place); a batch, a value that is not an
// object, or an object that is not a JSON-RPC 2.0 message is an invalid
// request (-32600, "Invalid request: ..."). Syntax is checked before shape,
// so a broken batch is a parse error.
DecodedFrame decode_message(std::string body);

// The error response for `error`:
// {"jsonrpc":"2.0","id":<id or null>,"error":{"code":<code>,"message":"..."}}.
std::string error_response_body(const ProtocolError& error);

// Appends `text` (UTF-8) as a JSON string.
using common::append_json_string;

}  // namespace velmar::lsp_server::jsonrpc
