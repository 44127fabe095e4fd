#pragma once

// Pipes and byte sources for driving the JSON-RPC transport in tests, and a
// one-line summary of each event the reader gives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"
#include "velmar/lsp_server/jsonrpc/message.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"

namespace velmar::lsp_server::testing {

// A pipe whose ends close when it goes.
class Pipe {
 public:
  Pipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    read_end_ = ends[0];
    write_end_ = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return read_end_; }
  int write_end() const { return write_end_; }
  void close_read() {
    if (read_end_ >= 0) ::close(read_end_);
    read_end_ = -1;
  }
  void close_write() {
    if (write_end_ >= 0) ::close(write_end_);
    write_end_ = -1;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    ASSERT_GT(written, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Bytes from memory, at most `max_read` per read.
class StringSource final : public jsonrpc::ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t max_read = SIZE_MAX)
      : data_(std::move(data)), max_read_(max_read) {}
  std::size_t read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), data_.size() - at_, max_read_});
    std::memcpy(buffer.data(), data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t at_ = 0;
  std::size_t max_read_;
};

// A descriptor read one byte at a time, so that every boundary inside a
// frame falls between two reads.
class TrickleSource final : public jsonrpc::ByteSource {
 public:
  explicit TrickleSource(int fd) : inner_(fd) {}
  std::size_t read(std::span<char> buffer) override { return inner_.read(buffer.first(1)); }

 private:
  jsonrpc::FdByteSource inner_;
};

// "request <id> <method>", "notification <method>", "response <id>",
// "error <code> <id or null>" or "end".
inline std::string summary(const jsonrpc::ReadEvent& event) {
  if (const auto* message = std::get_if<jsonrpc::IncomingMessage>(&event)) {
    switch (message->kind()) {
      case jsonrpc::MessageKind::Request:
        return "request " + message->id()->to_json() + " " + message->method();
      case jsonrpc::MessageKind::Notification:
        return "notification " + message->method();
      case jsonrpc::MessageKind::Response:
        return "response " + (message->id() ? message->id()->to_json() : std::string("null"));
    }
  }
  if (const auto* error = std::get_if<jsonrpc::ProtocolError>(&event)) {
    return "error " + std::to_string(error->code) + " " + (error->id ? error->id->to_json() : std::string("null"));
  }
  return "end";
}

// Reads events until the end of the input (at most `limit` of them).
inline std::vector<std::string> read_summaries(jsonrpc::FrameReader& reader, std::size_t limit = 1000) {
  std::vector<std::string> out;
  while (out.size() < limit) {
    out.push_back(summary(reader.next()));
    if (out.back() == "end") break;
  }
  return out;
}

}  // namespace velmar::lsp_server::testing
