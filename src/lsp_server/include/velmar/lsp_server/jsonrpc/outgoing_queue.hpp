#pragma once

// The writing side of the client connection: the one writer of standard
// output. Any thread hands it message bodies; a writer thread of its own
// frames them ("Content-Length: N\r\n\r\n" + body) and writes them whole, one
// after the other, in the order they were queued. Nothing else may write to
// that descriptor (logging goes to standard error).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velmar::lsp_server::jsonrpc {

// "Content-Length: <bytes of body>\r\n\r\n" followed by the body.
std::string encode_frame(std::string_view body);

class OutgoingQueue {
 public:
  // Starts the writer thread on `fd` (not owned; not closed here).
  explicit OutgoingQueue(int fd);
  // Closes the queue (see `close`).
  ~OutgoingQueue();
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  // Queues one message body and returns at once; the writer writes it after
  // every body queued before it. False when the queue no longer takes
  // messages: it was closed, or a write failed (the client has gone); the
  // body is then dropped and the caller decides what to log.
  bool send(std::string body);

  // Stops taking messages, lets the writer write what is queued and waits
  // for it. Later calls return at once. Safe from any thread but the writer.
  void close();

  // False once a write has failed.
  bool connected() const;

 private:
  void write_loop();

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queued_;
  bool closing_ = false;
  bool broken_ = false;
  std::mutex join_mutex_;
  std::thread writer_;
};

}  // namespace velmar::lsp_server::jsonrpc
