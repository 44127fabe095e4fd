#pragma once

// The reading side of the client connection: frames of the form
//
//   Content-Length: <N>\r\n
//   [other headers]\r\n
//   \r\n
//   <N bytes of JSON>
//
// read from a blocking byte stream (standard input) and turned into a
// sequence of events: a message, a protocol error to answer, or the end of
// the input. The reader never gives up on the stream while it lasts: a bad
// frame gives an error or is skipped, and the next frame is read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velmar/lsp_server/jsonrpc/message.hpp"

namespace velmar::lsp_server::jsonrpc {

// Bodies above this size (64 MiB) are read and discarded in pieces, never
// held, and answered as invalid requests.
inline constexpr std::size_t max_frame_body_bytes = std::size_t{64} << 20;
// A header block that has not ended after this many bytes is skipped.
inline constexpr std::size_t max_header_block_bytes = std::size_t{64} << 10;

// Where the reader takes its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Blocks until at least one byte is available and reads at most
  // `buffer.size()` bytes; 0 means the stream has ended.
  virtual std::size_t read(std::span<char> buffer) = 0;
};

// A file descriptor (not owned) read with read(2); interrupted reads are
// retried, and a read error ends the stream (it is logged).
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  std::size_t read(std::span<char> buffer) override;

 private:
  int fd_;
};

using ReadEvent = std::variant<IncomingMessage, ProtocolError, EndOfInput>;

// Reads frames one at a time on the caller's thread (the server runs it on
// a thread of its own, as reads block).
//
// - Header names are matched in any letter case; headers other than
//   Content-Length are ignored. Lines end at "\r\n" (a bare "\n" is taken
//   too).
// - A header block without one valid Content-Length (decimal digits only,
//   the same value if repeated) is logged and skipped; reading then resumes
//   at the next "Content-Length" in the stream, so that the body of the bad
//   frame is not read as headers.
// - A body longer than the limit is discarded and answered -32600; other
//   bodies are decoded by `decode_message`.
// - The end of the stream, inside a frame too, is `EndOfInput`, and every
//   later call returns it again.
class FrameReader {
 public:
  explicit FrameReader(ByteSource& source, std::size_t body_limit = max_frame_body_bytes)
      : source_(source), body_limit_(body_limit) {}
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  ReadEvent next();

 private:
  enum class HeaderOutcome : std::uint8_t { Length, Skipped, Ended };
  HeaderOutcome read_header_block(std::uint64_t& length);
  void skip_long_header_block();
  bool resynchronise();
  ReadEvent read_body(std::uint64_t length);
  ReadEvent discard_body(std::uint64_t length);
  // Reads more bytes behind the buffered ones; false at the end of the stream.
  bool fill();
  std::size_t buffered() const { return tail_ - head_; }

  ByteSource& source_;
  std::size_t body_limit_;
  // Bytes read but not yet consumed are buffer_[head_, tail_).
  std::vector<char> buffer_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  bool ended_ = false;
  // After a skipped header block: look for the next "Content-Length" first.
  bool resync_ = false;
};

}  // namespace velmar::lsp_server::jsonrpc
