/*
 * Checks how one JSON-RPC body decodes into a message or a protocol error, and how such an error
 * is written as a response. Two tables hold the accepted and the refused bodies, and each row is
 * decoded and compared field by field. Code -32700 stands for text that cannot be read as JSON,
 * including bad UTF-8 and too much nesting, and -32600 for readable JSON that is not a valid
 * message. Smaller tests cover id equality, the position given in parse errors and the escaping of
 * responses.
 */
#include "velmar/lsp_server/jsonrpc/message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using velmar::lsp_server::jsonrpc::decode_message;
using velmar::lsp_server::jsonrpc::error_response_body;
using velmar::lsp_server::jsonrpc::IncomingMessage;
using velmar::lsp_server::jsonrpc::MessageKind;
using velmar::lsp_server::jsonrpc::ProtocolError;
using velmar::lsp_server::jsonrpc::RequestId;

// A depth of 2 gives [[]]: balanced, well-formed JSON with that many containers.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a decoded body must give. Optional fields left off the end of a row are empty, so a short
// row also checks that those members are absent.
struct MessageCase {
  std::string body;
  MessageKind kind;
  std::optional<std::string> id;  // as JSON
  // Empty for responses, which have no method.
  std::string method;
  std::optional<std::string> params;
  std::optional<std::string> result;
  std::optional<std::string> error;
};

TEST(DecodeMessage, ReadsRequestsNotificationsAndResponses) {
  // Null is treated differently by member: null params count as absent, a null result is kept as
  // the text null, and a null id on an error response reads as no id. Raw members keep their
  // spacing, as [1, 2] does.
  const std::vector<MessageCase> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":null}})", MessageKind::Request, "1",
       "initialize", R"({"rootUri":null})", std::nullopt, std::nullopt},
      {R"({"id":"1","method":"shutdown","jsonrpc":"2.0"})", MessageKind::Request, R"("1")", "shutdown",
       std::nullopt, std::nullopt, std::nullopt},
      // Number ids keep their text; string ids are unescaped and escaped again.
      {R"({"jsonrpc":"2.0","id":-0,"method":"a"})", MessageKind::Request, "-0", "a"},
      {R"({"jsonrpc":"2.0","id":1.5e3,"method":"a"})", MessageKind::Request, "1.5e3", "a"},
      {R"({"jsonrpc":"2.0","id":"\u00e9\"x","method":"a"})", MessageKind::Request, "\"\xC3\xA9\\\"x\"", "a"},
      {R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":4}})", MessageKind::Notification,
       std::nullopt, "$/cancelRequest", R"({"id":4})"},
      {R"({"jsonrpc":"2.0","method":"exit","params":null})", MessageKind::Notification, std::nullopt, "exit"},
      {" {\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":[1, 2]}\r\n", MessageKind::Notification, std::nullopt,
       "m", "[1, 2]"},
      {R"({"jsonrpc":"2.0","id":7,"result":null})", MessageKind::Response, "7", "", std::nullopt, "null"},
      {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})", MessageKind::Response, std::nullopt,
       "", std::nullopt, std::nullopt, R"({"code":-32700,"message":"x"})"},
      // Members of no meaning to the transport are passed over.
      {R"({"jsonrpc":"2.0","method":"m","extra":{"a":[true,false,null]}})", MessageKind::Notification,
       std::nullopt, "m"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.body);
    auto decoded = decode_message(c.body);
    // The text after << is evaluated only when the assertion fails. On success the variant holds
    // no ProtocolError and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<IncomingMessage>(decoded)) << std::get<ProtocolError>(decoded).message;
    const auto& message = std::get<IncomingMessage>(decoded);
    EXPECT_EQ(message.kind(), c.kind);
    // Comparing ids as JSON keeps their type visible: the number is 1 and the string is "1" with
    // its quotes.
    EXPECT_EQ(message.id() ? std::optional<std::string>(message.id()->to_json()) : std::nullopt, c.id);
    EXPECT_EQ(message.method(), c.method);
    EXPECT_EQ(message.params(), c.params);
    EXPECT_EQ(message.result(), c.result);
    EXPECT_EQ(message.error(), c.error);
    // The body must come back byte for byte, including the space before and the line break after
    // the object in one of the rows.
    EXPECT_EQ(message.body(), c.body);
  }
}

TEST(DecodeMessage, NumberAndStringIdsStayDistinct) {
  const auto number = std::get<IncomingMessage>(decode_message(R"({"jsonrpc":"2.0","id":1,"method":"a"})"));
  const auto string = std::get<IncomingMessage>(decode_message(R"({"jsonrpc":"2.0","id":"1","method":"a"})"));
  EXPECT_EQ(number.id()->kind(), RequestId::Kind::Number);
  EXPECT_EQ(string.id()->kind(), RequestId::Kind::String);
  // Both ids have the text 1, so equality must also compare the kind; otherwise a reply could be
  // matched to the wrong request.
  EXPECT_EQ(number.id()->text(), string.id()->text());
  EXPECT_NE(*number.id(), *string.id());
}

// A refused body with the code and id its error must carry. A row without an id expects none.
struct ErrorCase {
  std::string body;
  int code;
  std::optional<std::string> id;  // as JSON; nullopt: null
};

TEST(DecodeMessage, AnswersBadFramesWithTheirProtocolError) {
  const std::string params_past_limit = R"({"jsonrpc":"2.0","method":"m","params":)" + nested_arrays(128) + "}";
  // An invalid message still reports its id when that is a usable string or number, so the client
  // can tell which request failed: a wrong version with id 1 gives id 1, while an object or null
  // as id gives none. A null id is refused here on a request, although the table above accepts it
  // on an error response. A repeated method is an error, not a case of the last one winning.
  const std::vector<ErrorCase> cases = {
      {"", -32700},
      {"{", -32700},
      {R"({"jsonrpc":"2.0",)", -32700},
      {R"({"jsonrpc":"2.0","method":"m"} {})", -32700},
      {"\xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"method\":\"m\"}", -32700},  // byte-order mark
      {"{\"jsonrpc\":\"2.0\",\"method\":\"m\xFF\"}", -32700},           // invalid UTF-8 in a string
      {"{\"jsonrpc\":\"2.0\",\"method\":\"\xED\xA0\x80\"}", -32700},    // an encoded surrogate
      {"{\"jsonrpc\":\"2.0\",\"method\":\"\xC0\xAF\"}", -32700},        // an overlong form
      {"{\"jsonrpc\":\"2.0\",\"m\xFF\":1}", -32700},                    // invalid UTF-8 in a key
      {"{\xFF}", -32700},
      // Depth: the message object and 127 arrays are 128 containers; 128
      // arrays are one too many, also under a member the transport ignores.
      {params_past_limit, -32700},
      {R"({"jsonrpc":"2.0","method":"m","x":)" + nested_arrays(200) + "}", -32700},
      {"[" + nested_arrays(100000) + "]", -32700},
      {"[{\"jsonrpc\":\"2.0\",\"method\":\"m\"}", -32700},  // a broken batch is broken JSON first
      {R"([{"jsonrpc":"2.0","id":1,"method":"m"}])", -32600},
      {"[]", -32600},
      {"5", -32600},
      {"\"text\"", -32600},
      {"null", -32600},
      {"{}", -32600},
      {R"({"id":1,"method":"m"})", -32600, "1"},
      {R"({"jsonrpc":"1.0","id":1,"method":"m"})", -32600, "1"},
      {R"({"jsonrpc":"2.0","id":"a","method":5})", -32600, "\"a\""},
      {R"({"jsonrpc":"2.0","id":{},"method":"m"})", -32600},
      {R"({"jsonrpc":"2.0","id":null,"method":"m"})", -32600},
      {R"({"jsonrpc":"2.0","id":2,"method":"m","params":3})", -32600, "2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"m","result":3})", -32600, "2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"m","method":"n"})", -32600, "2"},
      {R"({"jsonrpc":"2.0","id":2})", -32600, "2"},
      {R"({"jsonrpc":"2.0","id":2,"result":1,"error":{}})", -32600, "2"},
      {R"({"jsonrpc":"2.0","id":2,"error":"bad"})", -32600, "2"},
      {R"({"jsonrpc":"2.0","result":1})", -32600},
  };
  for (const ErrorCase& c : cases) {
    // Cut to 80 characters because one of the bodies is over 200,000 long.
    SCOPED_TRACE(c.body.substr(0, 80));
    auto decoded = decode_message(c.body);
    // Checked first because std::get throws if the variant holds a message instead.
    ASSERT_TRUE(std::holds_alternative<ProtocolError>(decoded));
    const auto& error = std::get<ProtocolError>(decoded);
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_EQ(error.id ? std::optional<std::string>(error.id->to_json()) : std::nullopt, c.id);
    // rfind with position 0 can match only at the start, so this tests for a prefix: 0 on a match,
    // npos otherwise.
    EXPECT_EQ(error.message.rfind(c.code == -32700 ? "Parse error: " : "Invalid request: ", 0), 0u) << error.message;
  }
  // One level less than the failing case above is read.
  const std::string below_limit = R"({"jsonrpc":"2.0","method":"m","params":)" + nested_arrays(127) + "}";
  EXPECT_TRUE(std::holds_alternative<IncomingMessage>(decode_message(below_limit)));
}

TEST(DecodeMessage, ParseErrorsSayWhereReadingStopped) {
  const auto error = std::get<ProtocolError>(decode_message("{\"jsonrpc\":\"2.0\",\n\"method\":tru}"));
  EXPECT_EQ(error.message, "Parse error: expected ident at line 2 column 13");
  const auto batch = std::get<ProtocolError>(decode_message("[]"));
  EXPECT_EQ(batch.message, "Invalid request: batch messages are not supported");
}

TEST(ErrorResponse, EchoesTheIdAndEscapesTheMessage) {
  // An error without an id is answered with an explicit null id. The expected text is a raw
  // string, so its \" and \n are the two-character escapes of the quote and the line break in the
  // message.
  EXPECT_EQ(error_response_body(ProtocolError{-32700, "Parse error: \"x\"\n", std::nullopt}),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: \"x\"\n"}})");
  EXPECT_EQ(error_response_body(ProtocolError{-32600, "Invalid request", RequestId::from_string("1\x01")}),
            R"({"jsonrpc":"2.0","id":"1\u0001","error":{"code":-32600,"message":"Invalid request"}})");
  // A number id is written with its own text, so 1e2 does not become 100 and gets no quotes.
  EXPECT_EQ(error_response_body(ProtocolError{-32600, "m", RequestId::from_number("1e2")}),
            R"({"jsonrpc":"2.0","id":1e2,"error":{"code":-32600,"message":"m"}})");
}

}  // namespace
