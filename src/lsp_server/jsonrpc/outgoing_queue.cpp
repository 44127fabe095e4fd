/*
 * Sends message bodies to one descriptor as length-prefixed frames, from a single writer thread,
 * so frames queued by several senders do not interleave. `send` appends to the queue under
 * `mutex_`; the writer takes the whole queue at once and writes with the lock released, so a slow
 * client does not hold up the senders. `close` lets the writer drain what is queued and then joins
 * it. A failed write sets `broken_` and ends the thread, and from then on `send` refuses.
 */
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "velmar/common/log.hpp"

namespace velmar::lsp_server::jsonrpc {
namespace {

constexpr std::string_view queue_log_target = "lsp_server::jsonrpc";

std::string frame_header(std::size_t body_size) {
  return "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
}

// Writes the header and the body whole, however the descriptor splits them;
// false (errno set) when the descriptor refuses.
bool write_frame(int fd, std::string_view header, std::string_view body) {
  iovec parts[2] = {{const_cast<char*>(header.data()), header.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  iovec* next = parts;
  int count = body.empty() ? 1 : 2;
  while (count > 0) {
    const ssize_t written = ::writev(fd, next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by whoever started us: wait for it.
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return false;
    }
    auto left = static_cast<std::size_t>(written);
    // `writev` may stop anywhere, even inside the header. With a 20-byte header, a 100-byte body
    // and 50 bytes written, the header is passed over, `left` falls to 30, and the next call
    // starts at byte 30 of the body with 70 to go.
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

std::string encode_frame(std::string_view body) {
  std::string frame = frame_header(body.size());
  frame.append(body);
  return frame;
}

OutgoingQueue::OutgoingQueue(int fd) : fd_(fd) {
  writer_ = std::thread([this] { write_loop(); });
}

OutgoingQueue::~OutgoingQueue() { close(); }

// True means that the body was queued, not that it was written: a later write failure can still
// drop it.
bool OutgoingQueue::send(std::string body) {
  {
    std::lock_guard lock(mutex_);
    if (closing_ || broken_) return false;
    queued_.push_back(std::move(body));
  }
  wake_.notify_one();
  return true;
}

void OutgoingQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  // Of two threads closing at once, the second waits here and then finds the writer no longer
  // joinable.
  std::lock_guard join_lock(join_mutex_);
  if (writer_.joinable()) writer_.join();
}

bool OutgoingQueue::connected() const {
  std::lock_guard lock(mutex_);
  return !broken_;
}

void OutgoingQueue::write_loop() {
  // A client that has gone makes write(2) fail with EPIPE; the signal that
  // comes with it would end the process, so this thread never takes it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  std::deque<std::string> batch;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queued_.empty(); });
      if (queued_.empty()) return;  // closing, and everything is written
      batch.swap(queued_);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (write_frame(fd_, frame_header(batch[i].size()), batch[i])) continue;
      // Read `errno` first: the locking and logging below may overwrite it.
      const std::string reason = std::error_code(errno, std::generic_category()).message();
      // Counts the failed message too: failing at index 2 of 5 gives 3, plus whatever was queued
      // meanwhile.
      std::size_t dropped = batch.size() - i;
      {
        std::lock_guard lock(mutex_);
        broken_ = true;
        dropped += queued_.size();
        queued_.clear();
      }
      common::log_error(queue_log_target, "writing to the client failed: {}; {} messages dropped", reason, dropped);
      return;
    }
    batch.clear();
  }
}

}  // namespace velmar::lsp_server::jsonrpc
