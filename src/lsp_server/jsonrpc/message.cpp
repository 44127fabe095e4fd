#include "velmar/lsp_server/jsonrpc/message.hpp"

#include <array>
#include <vector>

#include "velmar/library_catalog/json_reader.hpp"

namespace velmar::lsp_server::jsonrpc {
namespace {

using library_catalog::JsonError;
using library_catalog::JsonKind;
using library_catalog::JsonReader;
using library_catalog::JsonResult;

// One value the walk went over: its kind and where it lies.
struct WalkedValue {
  JsonKind kind = JsonKind::Null;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Reads one value of any kind, opening every container through the reader
// so that its depth limit holds for the whole body (a skipped value would
// have none). The walk keeps its own stack: no recursion, whatever the depth
// of the input.
JsonResult<WalkedValue> walk_value(JsonReader& reader, std::string& key_scratch) {
  auto first = reader.peek();
  if (!first) return std::move(first).error();
  const std::size_t begin = reader.offset();
  // One flag per open container: true for an object.
  std::vector<bool> open;
  while (true) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind == JsonKind::Object) {
      auto begun = reader.begin_object();
      if (!begun) return std::move(begun).error();
      open.push_back(true);
    } else if (*kind == JsonKind::Array) {
      auto begun = reader.begin_array();
      if (!begun) return std::move(begun).error();
      open.push_back(false);
    } else {
      auto skipped = reader.skip_value();
      if (!skipped) return std::move(skipped).error();
    }
    // Close containers until one has another value to read.
    while (!open.empty()) {
      auto more = open.back() ? reader.next_key(key_scratch) : reader.next_element();
      if (!more) return std::move(more).error();
      if (*more) break;
      open.pop_back();
    }
    if (open.empty()) return WalkedValue{*first, begin, reader.offset() - begin};
  }
}

ProtocolError parse_error(const JsonError& error) {
  return ProtocolError{parse_error_code, "Parse error: " + error.to_string(), std::nullopt};
}

ProtocolError invalid_request(std::string detail, std::optional<RequestId> id = std::nullopt) {
  return ProtocolError{invalid_request_code, "Invalid request: " + detail, std::move(id)};
}

// The members the transport reads, in the order of `member_names`.
enum Member : std::size_t { JsonrpcMember, IdMember, MethodMember, ParamsMember, ResultMember, ErrorMember };
constexpr std::array<std::string_view, 6> member_names = {"jsonrpc", "id", "method", "params", "result", "error"};

std::optional<std::string> string_value(std::string_view body, const WalkedValue& value) {
  if (value.kind != JsonKind::String) return std::nullopt;
  JsonReader reader(body.substr(value.offset, value.length));
  auto text = reader.read_string();
  if (!text) return std::nullopt;  // unreachable: the walk has read it once
  return std::move(*text);
}

IncomingMessage::Slice slice_of(const WalkedValue& value) { return {value.offset, value.length}; }

}  // namespace

std::string RequestId::to_json() const {
  if (kind_ == Kind::Number) return text_;
  std::string out;
  append_json_string(out, text_);
  return out;
}


std::string error_response_body(const ProtocolError& error) {
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out += error.id ? error.id->to_json() : "null";
  out += ",\"error\":{\"code\":";
  out += std::to_string(error.code);
  out += ",\"message\":";
  append_json_string(out, error.message);
  out += "}}";
  return out;
}

DecodedFrame decode_message(std::string body) {
  JsonReader reader(body);
  std::string key;
  auto kind = reader.peek();
  if (!kind) return parse_error(kind.error());

  if (*kind != JsonKind::Object) {
    // Read it all first: broken JSON is a parse error whatever its shape.
    auto walked = walk_value(reader, key);
    if (!walked) return parse_error(walked.error());
    auto finished = reader.finish();
    if (!finished) return parse_error(finished.error());
    if (*kind == JsonKind::Array) return invalid_request("batch messages are not supported");
    return invalid_request("a message must be a JSON object");
  }

  std::array<std::optional<WalkedValue>, member_names.size()> members;
  std::optional<std::string> duplicate;
  auto begun = reader.begin_object();
  if (!begun) return parse_error(begun.error());
  while (true) {
    auto more = reader.next_key(key);
    if (!more) return parse_error(more.error());
    if (!*more) break;
    std::size_t index = 0;
    while (index < member_names.size() && member_names[index] != key) ++index;
    const std::string name = key;  // the walk reuses `key`
    auto walked = walk_value(reader, key);
    if (!walked) return parse_error(walked.error());
    if (index == member_names.size()) continue;  // members of no meaning here are ignored
    if (members[index]) {
      if (!duplicate) duplicate = name;
      continue;
    }
    members[index] = *walked;
  }
  auto finished = reader.finish();
  if (!finished) return parse_error(finished.error());

  // The id, when it is one, goes into every answer below.
  std::optional<RequestId> id;
  bool id_is_null = false;
  bool id_is_valid = true;
  if (const auto& raw = members[IdMember]) {
    if (raw->kind == JsonKind::Number) {
      id = RequestId::from_number(body.substr(raw->offset, raw->length));
    } else if (raw->kind == JsonKind::String) {
      id = RequestId::from_string(*string_value(body, *raw));
    } else if (raw->kind == JsonKind::Null) {
      id_is_null = true;
    } else {
      id_is_valid = false;
    }
  }

  if (duplicate) return invalid_request("duplicate member `" + *duplicate + "`", std::move(id));
  if (!members[JsonrpcMember] || string_value(body, *members[JsonrpcMember]) != "2.0") {
    return invalid_request("`jsonrpc` must be \"2.0\"", std::move(id));
  }

  std::optional<IncomingMessage::Slice> params;
  if (const auto& raw = members[ParamsMember]; raw && raw->kind != JsonKind::Null) {
    if (raw->kind != JsonKind::Object && raw->kind != JsonKind::Array) {
      return invalid_request("`params` must be an object or an array", std::move(id));
    }
    params = slice_of(*raw);
  }

  if (const auto& method = members[MethodMember]) {
    if (!id_is_valid || id_is_null) return invalid_request("`id` must be a number or a string");
    auto name = string_value(body, *method);
    if (!name) return invalid_request("`method` must be a string", std::move(id));
    if (members[ResultMember] || members[ErrorMember]) {
      return invalid_request("a request or notification has no `result` or `error`", std::move(id));
    }
    const MessageKind message_kind = id ? MessageKind::Request : MessageKind::Notification;
    return IncomingMessage(message_kind, std::move(id), std::move(*name), std::move(body), params, std::nullopt,
                           std::nullopt);
  }

  // A response: an id (null when the client could not read ours) and exactly
  // one of result and error.
  if (!id_is_valid) return invalid_request("`id` must be a number, a string or null");
  const auto& result = members[ResultMember];
  const auto& error = members[ErrorMember];
  if ((!id && !id_is_null) || result.has_value() == error.has_value() || params) {
    return invalid_request("a message needs a `method`, or an `id` with exactly one of `result` and `error`",
                           std::move(id));
  }
  if (error && error->kind != JsonKind::Object) return invalid_request("`error` must be an object", std::move(id));
  std::optional<IncomingMessage::Slice> result_slice;
  std::optional<IncomingMessage::Slice> error_slice;
  if (result) result_slice = slice_of(*result);
  if (error) error_slice = slice_of(*error);
  return IncomingMessage(MessageKind::Response, std::move(id), std::string(), std::move(body), std::nullopt,
                         result_slice, error_slice);
}

}  // namespace velmar::lsp_server::jsonrpc
