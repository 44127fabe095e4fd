/*
 * Checks that bodies are framed by their byte count and that a queue shared by several threads
 * writes whole frames to a pipe. In the main test six producers send while another thread decodes,
 * and every received body is then rebuilt from the numbers inside it and compared. The last test
 * closes the pipe's reading end first and expects the queue to notice and refuse further bodies.
 */
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "transport_support.hpp"
#include "velmar/library_catalog/json_reader.hpp"

namespace {

using velmar::library_catalog::JsonReader;
using velmar::lsp_server::jsonrpc::encode_frame;
using velmar::lsp_server::jsonrpc::FdByteSource;
using velmar::lsp_server::jsonrpc::FrameReader;
using velmar::lsp_server::jsonrpc::IncomingMessage;
using velmar::lsp_server::jsonrpc::OutgoingQueue;
namespace t = velmar::lsp_server::testing;

TEST(EncodeFrame, CountsTheBodyInBytes) {
  EXPECT_EQ(encode_frame("{}"), "Content-Length: 2\r\n\r\n{}");
  // Four characters, but 1 + 2 + 4 + 1 = 8 bytes.
  EXPECT_EQ(encode_frame("\"\xC3\xA9\xF0\x9F\x98\x80\""), "Content-Length: 8\r\n\r\n\"\xC3\xA9\xF0\x9F\x98\x80\"");
  EXPECT_EQ(encode_frame(""), "Content-Length: 0\r\n\r\n");
}

// The body a producer sends: its thread, its sequence number and a filler
// whose length varies, some far larger than a pipe's buffer.
std::string producer_body(int thread, int sequence) {
  // Sequence 50 gets 200,000 filler bytes, sequence 1 gets 37 and sequence 82 gets 3034 % 3000 =
  // 34. Each thread repeats its own letter, so bytes mixed from two threads would show.
  const std::size_t filler = sequence % 50 == 0 ? 200000 : static_cast<std::size_t>((sequence * 37) % 3000);
  return "{\"jsonrpc\":\"2.0\",\"method\":\"t\",\"params\":[" + std::to_string(thread) + "," +
         std::to_string(sequence) + ",\"" + std::string(filler, static_cast<char>('a' + thread)) + "\"]}";
}

TEST(OutgoingQueue, FramesFromManyThreadsArriveWholeAndInOrder) {
  constexpr int threads = 6;
  constexpr int per_thread = 400;
  t::Pipe pipe;
  std::vector<std::string> received;
  // Must run while the producers send: the data far exceeds what a pipe holds, so without a reader
  // the queue could not finish writing.
  std::thread reader_thread([&] {
    FdByteSource source(pipe.read_end());
    FrameReader reader(source);
    while (true) {
      auto event = reader.next();
      if (!std::holds_alternative<IncomingMessage>(event)) {
        if (t::summary(event) != "end") received.push_back("bad event: " + t::summary(event));
        return;
      }
      received.push_back(std::get<IncomingMessage>(event).body());
    }
  });
  {
    OutgoingQueue queue(pipe.write_end());
    std::vector<std::thread> producers;
    for (int thread = 0; thread < threads; ++thread) {
      // The thread number is captured by value because the loop variable changes while producers
      // run; the queue is shared by reference and outlives them, as they are joined below.
      producers.emplace_back([&queue, thread] {
        for (int sequence = 0; sequence < per_thread; ++sequence) EXPECT_TRUE(queue.send(producer_body(thread, sequence)));
      });
    }
    for (std::thread& producer : producers) producer.join();
    queue.close();  // writes everything queued before it returns
    EXPECT_FALSE(queue.send("{}"));
    // Comes after the queue has written everything, and gives the reader its end of input; without
    // it the join below would not return.
    pipe.close_write();
  }
  reader_thread.join();

  ASSERT_EQ(received.size(), static_cast<std::size_t>(threads * per_thread));
  // A thread not seen before starts at 0 through operator[], so its first body must have sequence
  // 0.
  std::map<int, int> next_sequence;
  for (const std::string& body : received) {
    // Each body must be one producer's body, whole; each producer's bodies
    // come in the order it sent them.
    JsonReader json(body);
    std::string key;
    ASSERT_TRUE(json.begin_object());
    int thread = -1;
    int sequence = -1;
    // Passes over the other members and takes thread and sequence from params, which must hold
    // exactly three elements.
    while (*json.next_key(key)) {
      if (key != "params") {
        ASSERT_TRUE(json.skip_value());
        continue;
      }
      ASSERT_TRUE(json.begin_array());
      ASSERT_TRUE(*json.next_element());
      thread = static_cast<int>(*json.read_unsigned(100, "thread"));
      ASSERT_TRUE(*json.next_element());
      sequence = static_cast<int>(*json.read_unsigned(100000, "sequence"));
      ASSERT_TRUE(*json.next_element());
      ASSERT_TRUE(json.skip_value());
      ASSERT_FALSE(*json.next_element());
    }
    ASSERT_GE(thread, 0) << body.substr(0, 80);
    EXPECT_EQ(sequence, next_sequence[thread]);
    EXPECT_EQ(body, producer_body(thread, sequence));
    next_sequence[thread] = sequence + 1;
  }
}

TEST(OutgoingQueue, AClientThatHasGoneStopsTheQueueWithoutASignal) {
  t::Pipe pipe;
  // With no reader left, a write raises SIGPIPE, which by default ends the process, so reaching
  // the checks below is part of the test.
  pipe.close_read();
  OutgoingQueue queue(pipe.write_end());
  EXPECT_TRUE(queue.send("{}"));  // taken; the write then fails with EPIPE
  // The failure shows up some time after send returns, so this polls for up to about 5 seconds
  // (1,000 times 5 ms).
  for (int i = 0; i < 1000 && queue.connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(queue.connected());
  EXPECT_FALSE(queue.send("{}"));
  queue.close();
  // A second close must be harmless, even after the connection has failed.
  queue.close();
}

}  // namespace
