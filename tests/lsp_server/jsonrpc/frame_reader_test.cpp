/*
 * Feeds byte streams to the frame reader and compares the events it returns with short text
 * summaries. Table cases go through a real pipe, with a writer thread on one side and the reader
 * on the other, and most are followed by a valid sentinel frame that shows whether the reader has
 * found its place again. The remaining tests use a pipe or an in-memory source to check the
 * default body limit, the text kept from a message, the wording of errors and the rule that an
 * ended stream is not read again.
 */
#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "transport_support.hpp"

namespace {

using velmar::lsp_server::jsonrpc::encode_frame;
using velmar::lsp_server::jsonrpc::FdByteSource;
using velmar::lsp_server::jsonrpc::FrameReader;
using velmar::lsp_server::jsonrpc::IncomingMessage;
using velmar::lsp_server::jsonrpc::max_frame_body_bytes;
using velmar::lsp_server::jsonrpc::ProtocolError;
namespace t = velmar::lsp_server::testing;

// Exactly 37 bytes long. Some cases below write that number into their headers by hand, so a
// change to this text must change them too.
const std::string sentinel_body = R"({"jsonrpc":"2.0","method":"sentinel"})";

// Every byte of `text` as a write of its own.
std::vector<std::string> bytewise(const std::string& text) {
  std::vector<std::string> out;
  for (const char c : text) out.emplace_back(1, c);
  return out;
}

// A valid notification of exactly `size` bytes.
std::string body_of_size(std::size_t size) {
  // Head and tail take 41 and 3 bytes, so a size of 1024 gets 980 filler characters. The size must
  // be at least 44, because the unsigned subtraction would wrap below that.
  const std::string head = R"({"jsonrpc":"2.0","method":"m","params":[")";
  const std::string tail = "\"]}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// One stream and the events it must give. Each entry of the writes goes to the pipe separately, so
// a case controls how its bytes are split.
struct PipeCase {
  std::string name;
  std::vector<std::string> writes;
  // Without the end: a valid frame is written after the case's writes and
  // must still decode.
  std::vector<std::string> expected;
  // Off for streams that stop inside a header or body, where a following frame would be taken as
  // the rest of the unfinished one.
  bool sentinel = true;
  bool trickle = false;
  // Largest body in bytes the reader accepts; small values let a case cross the limit with little
  // data.
  std::size_t limit = max_frame_body_bytes;
};

// Writing needs its own thread: a pipe holds a limited amount, and the deepest case sends over
// 200,000 bytes, so one thread doing both could block before it began to read.
std::vector<std::string> run_through_pipe(const PipeCase& c) {
  t::Pipe pipe;
  std::thread writer([&] {
    for (const std::string& chunk : c.writes) t::write_all(pipe.write_end(), chunk);
    if (c.sentinel) t::write_all(pipe.write_end(), encode_frame(sentinel_body));
    // Closing the write end is what lets the reader see the end of input; otherwise it would wait
    // for more bytes.
    pipe.close_write();
  });
  std::unique_ptr<velmar::lsp_server::jsonrpc::ByteSource> source;
  if (c.trickle) {
    source = std::make_unique<t::TrickleSource>(pipe.read_end());
  } else {
    source = std::make_unique<FdByteSource>(pipe.read_end());
  }
  FrameReader reader(*source, c.limit);
  auto events = t::read_summaries(reader);
  // Joined only after reading has finished, since the writer may be blocked on a full pipe until
  // its bytes are taken.
  writer.join();
  // The end stays the end.
  events.push_back(t::summary(reader.next()));
  return events;
}

// Builds the table in two steps: each row lists only the events of its own bytes, and the loop at
// the bottom adds the common ending.
std::vector<PipeCase> pipe_cases() {
  const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  const std::string initialized = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";
  // The method name has 6 characters in 13 bytes, so a reader counting characters would stop 7
  // bytes early and lose the next frame.
  const std::string unicode = "{\"jsonrpc\":\"2.0\",\"method\":\"\xC3\xBCn\xC3\xAF/\xF0\x9F\x98\x80\xE4\xB8\xAD\"}";
  // The brackets balance, so the text is well-formed JSON and only its depth can make it fail.
  const std::string deep = R"({"jsonrpc":"2.0","method":"m","params":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  // Values after the expected events are, in order, sentinel, trickle and limit. An empty expected
  // list means the bytes are dropped without any event, as for an empty header block, whereas a
  // declared length of 0 is a real frame whose empty body fails to parse.
  std::vector<PipeCase> cases = {
      {"two frames in one write", {encode_frame(initialize) + encode_frame(initialized)},
       {"request 1 initialize", "notification initialized"}},
      {"every byte written and read alone", bytewise(encode_frame(initialize)), {"request 1 initialize"}, true, true},
      {"header names in any case",
       {"content-length: 37\r\n\r\n" + sentinel_body,
        "CONTENT-LENGTH:37\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + sentinel_body},
       {"notification sentinel", "notification sentinel"}},
      {"bare line feeds", {"Content-Length: 37\n\n" + sentinel_body}, {"notification sentinel"}},
      {"multi-byte UTF-8 counted in bytes", {encode_frame(unicode)},
       {"notification \xC3\xBCn\xC3\xAF/\xF0\x9F\x98\x80\xE4\xB8\xAD"}},
      {"a body over the limit is skipped", {"Content-Length: 1025\r\n\r\n" + std::string(1025, 'x')},
       {"error -32600 null"}, true, false, 1024},
      {"a body at the limit is read", {encode_frame(body_of_size(1024))}, {"notification m"}, true, false, 1024},
      {"an empty body", {"Content-Length: 0\r\n\r\n"}, {"error -32700 null"}},
      {"an empty header block", {"\r\n"}, {}},
      {"a header line over 64 KiB", {std::string(70000, 'a')}, {}},
      {"invalid UTF-8 in the body", {encode_frame("{\"jsonrpc\":\"2.0\",\"method\":\"a\xFF\"}")},
       {"error -32700 null"}},
      {"100,000-deep JSON", {encode_frame(deep)}, {"error -32700 null"}},
      {"a batch", {encode_frame("[" + initialize + "]")}, {"error -32600 null"}},
      {"a value that is not an object", {encode_frame("42")}, {"error -32600 null"}},
      {"an invalid request keeps its id", {encode_frame(R"({"jsonrpc":"2.0","id":"9","method":[]})")},
       {"error -32600 \"9\""}},
      {"ids \"1\" and 1",
       {encode_frame(R"({"jsonrpc":"2.0","id":"1","method":"a"})"),
        encode_frame(R"({"jsonrpc":"2.0","id":1,"method":"a"})")},
       {"request \"1\" a", "request 1 a"}},
      {"$/ methods are messages",
       {encode_frame(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})") +
        encode_frame(R"({"jsonrpc":"2.0","method":"$/setTrace","params":{"value":"off"}})") +
        encode_frame(R"({"jsonrpc":"2.0","id":3,"method":"$/custom"})")},
       {"notification $/cancelRequest", "notification $/setTrace", "request 3 $/custom"}},
      {"a response", {encode_frame(R"({"jsonrpc":"2.0","id":5,"result":null})")}, {"response 5"}},
      {"the end inside a header", {"Content-Len"}, {}, false},
      {"the end inside a body", {"Content-Length: 10\r\n\r\n{\"js"}, {}, false},
      {"the end inside a skipped body", {"Content-Length: 2000\r\n\r\n{}"}, {}, false, false, 1024},
      {"the end after a frame and a partial header", {encode_frame(initialized) + "Content-Length: 5\r\n"},
       {"notification initialized"}, false},
  };
  // Header blocks without a valid length are skipped, bodies and all.
  for (const std::string header :
       {"Content-Length: abc", "Content-Length: -5", "Content-Length: +5", "Content-Length:", "Content-Length: 5 5",
        "Content-Length: 0x10", "Content-Length: 99999999999999999999999", "Content-Type: text/plain",
        "no colon here", "Content-Length: 2\r\nContent-Length: 3"}) {
    // No line break follows the {} body, so the sentinel's header starts in the middle of a line,
    // as {}Content-Length: 37. The reader must still find it there, and must report nothing for
    // the skipped block.
    cases.push_back({"garbage length: " + std::string(header), {std::string(header) + "\r\n\r\n{}"}, {}});
  }
  // The first end comes from reading the stream out, the second from the extra call in
  // run_through_pipe. A row that expects nothing itself thus becomes sentinel, end, end.
  for (PipeCase& c : cases) {
    if (c.sentinel) c.expected.push_back("notification sentinel");
    c.expected.push_back("end");
    c.expected.push_back("end");
  }
  return cases;
}

TEST(FrameReader, ReadsFramesThroughAPipe) {
  for (const PipeCase& c : pipe_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_through_pipe(c), c.expected);
  }
}

TEST(FrameReader, SkipsABodyOverTheRealLimit) {
  // Through the real limit: the body is read in pieces and dropped, and the
  // frame after it is read.
  const std::size_t size = max_frame_body_bytes + 1;
  t::Pipe pipe;
  std::thread writer([&] {
    t::write_all(pipe.write_end(), "Content-Length: " + std::to_string(size) + "\r\n\r\n");
    const std::string piece(1 << 20, ' ');
    // Sends the body in pieces of at most 1 MiB, the last one shorter, so the test never holds the
    // whole body in memory.
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, piece.size());
      t::write_all(pipe.write_end(), std::string_view(piece).substr(0, n));
      left -= n;
    }
    t::write_all(pipe.write_end(), encode_frame(sentinel_body));
    pipe.close_write();
  });
  FdByteSource source(pipe.read_end());
  FrameReader reader(source);
  const auto events = t::read_summaries(reader);
  writer.join();
  EXPECT_EQ(events, (std::vector<std::string>{"error -32600 null", "notification sentinel", "end"}));
}

TEST(FrameReader, KeepsTheBodyOfAMessage) {
  const std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{\"text\":\"a\\u00e9\xF0\x9F\x98\x80\"}}";
  // Reads of 3 bytes split headers, bodies and multi-byte characters. The second, equal frame
  // shows that the first was consumed to its last byte.
  t::StringSource source(encode_frame(body) + encode_frame(body), 3);
  FrameReader reader(source);
  for (int i = 0; i < 2; ++i) {
    auto event = reader.next();
    ASSERT_TRUE(std::holds_alternative<IncomingMessage>(event)) << t::summary(event);
    const auto& message = std::get<IncomingMessage>(event);
    EXPECT_EQ(message.body(), body);
    EXPECT_EQ(message.params(), "{\"text\":\"a\\u00e9\xF0\x9F\x98\x80\"}");
  }
  EXPECT_EQ(t::summary(reader.next()), "end");
}

TEST(FrameReader, ProtocolErrorsCarryTheirMessages) {
  // The two frames fail at different stages: the 2-byte batch fits the limit of 64 and is refused
  // for its content, while the 99-byte body is refused for its length alone.
  t::StringSource source(encode_frame("[]") + "Content-Length: 99\r\n\r\n" + std::string(99, ' '));
  FrameReader reader(source, 64);
  auto batch = reader.next();
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(batch));
  EXPECT_EQ(std::get<ProtocolError>(batch).message, "Invalid request: batch messages are not supported");
  auto oversized = reader.next();
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(oversized));
  EXPECT_EQ(std::get<ProtocolError>(oversized).message,
            "Invalid request: a message body of 99 bytes is larger than the limit of 64 bytes");
}

// A stream that may not be read once it has ended (a terminal would block
// waiting for more).
class EndsOnceSource final : public velmar::lsp_server::jsonrpc::ByteSource {
 public:
  explicit EndsOnceSource(std::string data) : inner_(std::move(data)) {}
  std::size_t read(std::span<char> buffer) override {
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_FALSE(ended_) << "read after the end";
    const std::size_t got = inner_.read(buffer);
    // A read of zero bytes is how a source reports its end, so from then on any further read is a
    // failure.
    ended_ = got == 0;
    return got;
  }

 private:
  t::StringSource inner_;
  bool ended_ = false;
};

TEST(FrameReader, DoesNotReadAStreamThatHasEnded) {
  // The inputs end before any byte, inside a header, inside a body, inside a body skipped for
  // exceeding the limit of 64, and between a header and its body.
  for (const std::string input : {"", "Content-Len", "Content-Length: 10\r\n\r\n{", "Content-Length: 99\r\n\r\n{",
                                  "Content-Length: 1\r\n\r\n"}) {
    SCOPED_TRACE(input);
    EndsOnceSource source(input);
    FrameReader reader(source, 64);
    std::vector<std::string> events;
    // Calling three times goes past the end on purpose. Only the last event is compared; the
    // source itself reports a forbidden read.
    for (int i = 0; i < 3; ++i) events.push_back(t::summary(reader.next()));
    EXPECT_EQ(events.back(), "end");
  }
}

}  // namespace
