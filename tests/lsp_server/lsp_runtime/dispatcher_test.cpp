/*
 * Exercises the dispatcher from JSON-RPC text in to JSON-RPC text out, without a client process. A
 * test registers its bodies, sends the initialize request, then hands decoded messages to the
 * dispatcher on its own thread; answers pass through the outgoing queue into a pipe, where a frame
 * reader takes them in the order written. Promises, atomics and polling hold a body at a known
 * point, so a test decides whether a message meets waiting or running work. Since the answers form
 * one stream, the next one read also shows that no unexpected answer came before it.
 */
#include "velmar/lsp_server/lsp_runtime/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "../jsonrpc/transport_support.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

using namespace std::chrono_literals;

// A body that decodes to anything but a message makes std::get throw, so a malformed test input
// fails the test instead of reaching the dispatcher.
jsonrpc::IncomingMessage message_of(std::string body) {
  auto decoded = jsonrpc::decode_message(std::move(body));
  return std::get<jsonrpc::IncomingMessage>(std::move(decoded));
}

// Waits (at most five seconds) until `done` holds.
template <typename Predicate>
bool eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The predicate is tested before the clock, so a condition that already holds returns without a
  // sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A dispatcher on a runtime with one worker, writing into a pipe the test reads.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : runtime_(common::Runtime::Options{.worker_threads = 1}),
        queue_(std::make_shared<jsonrpc::OutgoingQueue>(pipe_.write_end())),
        dispatcher_(runtime_, ClientHandle(queue_)),
        source_(pipe_.read_end()),
        reader_(source_) {
    dispatcher_.add_request("initialize", [](const RequestCall&) { return RequestOutcome::ok("{}"); });
  }
  // Work stops before its output does: exit cancels running tokens, wait_idle gives the bodies up
  // to five seconds to return, and the queue closes last. A test may already have called exit or
  // closed the queue, so both have to bear a second call.
  ~DispatcherTest() override {
    dispatcher_.exit();
    dispatcher_.wait_idle(5s);
    runtime_.shutdown();
    queue_->close();
  }

  void send(std::string body) { dispatcher_.dispatch(message_of(std::move(body))); }

  // The next message written, as its body.
  std::string next() {
    auto event = reader_.next();
    auto* message = std::get_if<jsonrpc::IncomingMessage>(&event);
    return message == nullptr ? std::string("<none>") : message->body();
  }

  // Takes the initialize answer off the pipe, so the next read starts with the test's own answers.
  // A failed ASSERT returns from this helper alone; the test body goes on.
  void initialize() {
    send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    ASSERT_EQ(next(), R"({"jsonrpc":"2.0","id":0,"result":{}})");
  }

  // Declaration order is construction order: the queue needs the pipe's write end, the dispatcher
  // needs the runtime and the queue, and the reader needs the source.
  testing::Pipe pipe_;
  common::Runtime runtime_;
  std::shared_ptr<jsonrpc::OutgoingQueue> queue_;
  Dispatcher dispatcher_;
  jsonrpc::FdByteSource source_;
  jsonrpc::FrameReader reader_;
};

// Notifications apply one by one in arrival order, and a request starts
// only after all of them: with one worker, per-message tasks would let the
// request or a later edit run first.
TEST_F(DispatcherTest, RequestsStartAfterEveryEarlierNotification) {
  std::mutex mutex;
  std::vector<int> applied;
  dispatcher_.add_notification("textDocument/didChange", [&](const NotificationCall& call) {
    // The pause makes applying slower than sending, so the count request meets a backlog.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::lock_guard lock(mutex);
    // For {"v":101} the text after the colon is "101}"; std::stoi stops at the brace and gives
    // 101.
    applied.push_back(std::stoi(std::string(call.params->substr(call.params->find(':') + 1))));
  });
  dispatcher_.add_request("velmar/count", [&](const RequestCall&) {
    std::lock_guard lock(mutex);
    return RequestOutcome::ok(std::to_string(applied.size()));
  });
  initialize();
  for (int round = 0; round < 3; ++round) {
    // The values go on across rounds: round 1 sends 101 to 200, so the whole run is 1 to 300
    // without a gap.
    for (int v = 1; v <= 100; ++v) {
      send(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"v":)" + std::to_string(round * 100 + v) +
           "}}");
    }
    send(R"({"jsonrpc":"2.0","id":"c","method":"velmar/count"})");
    // Reading the answer before the next round lets the id "c" be used again. The counts expected
    // are 100, 200 and 300.
    EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":"c","result":)" + std::to_string((round + 1) * 100) + "}");
  }
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < applied.size(); ++i) ASSERT_EQ(applied[i], static_cast<int>(i) + 1);
}

// A request still waiting behind a notification answers -32800 at once and
// its body never runs; the next request is served.
TEST_F(DispatcherTest, CancellingARequestNotStartedAnswersAtOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  // Occupies the only worker until `release` is set, so both requests below stay waiting.
  dispatcher_.add_notification("textDocument/didOpen", [released](const NotificationCall&) { released.wait(); });
  dispatcher_.add_request("velmar/work", [&](const RequestCall&) {
    ++runs;
    return RequestOutcome::ok("true");
  });
  initialize();
  send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
  send(R"({"jsonrpc":"2.0","id":7,"method":"velmar/work"})");
  // The string "7" and the number 7 are different JSON-RPC ids, so cancelling 7 must leave this
  // request in place.
  send(R"({"jsonrpc":"2.0","id":"7","method":"velmar/work"})");
  send(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":7}})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32800,"message":"Request cancelled"}})");
  // A second cancel of the same id answers nothing more.
  send(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":7}})");
  release.set_value();
  // A second answer for the number 7 would be read here in place of this result.
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":"7","result":true})");
  EXPECT_EQ(runs.load(), 1);
}

// A running request has its token set and answers once, with what its body answers.
TEST_F(DispatcherTest, CancellingARunningRequestSetsItsToken) {
  std::atomic<bool> started{false};
  dispatcher_.add_request(
      "velmar/long",
      [&](const RequestCall& call) {
        started = true;
        // A token that is never set ends in a different answer after five seconds, so the failure
        // shows in the text compared below.
        if (!eventually([&] { return call.token.is_cancelled(); })) return RequestOutcome::ok("\"not cancelled\"");
        return RequestOutcome::cancelled();
      },
      RunOn::BlockingPool);
  initialize();
  send(R"({"jsonrpc":"2.0","id":1,"method":"velmar/long"})");
  // A cancel sent earlier could catch the request while it still waits, which is the previous
  // test's case.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  send(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32800,"message":"Request cancelled"}})");
  // A second initialize is refused. That its refusal is the next message also shows that the
  // cancelled request answered once.
  send(R"({"jsonrpc":"2.0","id":2,"method":"initialize"})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid request"}})");
}

// Exit cancels every running token and nothing is answered afterwards.
TEST_F(DispatcherTest, ExitCancelsRunningWork) {
  std::atomic<bool> started{false};
  std::atomic<bool> saw_cancel{false};
  dispatcher_.add_request(
      "velmar/long",
      [&](const RequestCall& call) {
        started = true;
        saw_cancel = eventually([&] { return call.token.is_cancelled(); });
        return RequestOutcome::ok("1");
      },
      RunOn::BlockingPool);
  initialize();
  send(R"({"jsonrpc":"2.0","id":1,"method":"velmar/long"})");
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  // False because no shutdown came first; the tests below that send one expect true.
  EXPECT_FALSE(dispatcher_.exit());
  // Once the dispatcher is idle the body has returned, so saw_cancel has its final value.
  EXPECT_TRUE(dispatcher_.wait_idle(5s));
  EXPECT_TRUE(saw_cancel.load());
  EXPECT_EQ(dispatcher_.client().state(), LifecycleState::Exited);
  queue_->close();
  pipe_.close_write();
  // With the queue and the write end closed the reader meets the end of the stream; an answer
  // written after exit would be read first.
  EXPECT_EQ(next(), "<none>");
}

TEST_F(DispatcherTest, FirstRegistrationWinsAndBodiesThatThrowAnswerInternalError) {
  // The return type is spelled out because a lambda that only throws would deduce void.
  EXPECT_TRUE(dispatcher_.add_request("velmar/x", [](const RequestCall&) -> RequestOutcome {
    throw std::runtime_error("broken");
  }));
  EXPECT_FALSE(dispatcher_.add_request("velmar/x", [](const RequestCall&) { return RequestOutcome::ok("2"); }));
  // Requests and notifications share their names: one registered as a request is refused as a
  // notification.
  EXPECT_FALSE(dispatcher_.add_notification("velmar/x", [](const NotificationCall&) {}));
  initialize();
  send(R"({"jsonrpc":"2.0","id":1,"method":"velmar/x"})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})");
  // The same request again: an exception in a body leaves the dispatcher serving.
  send(R"({"jsonrpc":"2.0","id":2,"method":"velmar/x"})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"Internal error"}})");
}

// Notifications that arrive before the server is initialised have no effect.
TEST_F(DispatcherTest, NotificationsOutsideTheInitialisedStateAreDropped) {
  std::atomic<int> applied{0};
  dispatcher_.add_notification("textDocument/didOpen", [&](const NotificationCall&) { ++applied; });
  dispatcher_.add_request("velmar/applied", [&](const RequestCall&) {
    return RequestOutcome::ok(std::to_string(applied.load()));
  });
  dispatcher_.add_request("shutdown", [](const RequestCall&) { return RequestOutcome::ok("null"); });
  send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
  initialize();
  send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":[1]})");  // undecodable: a warning
  send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
  // Waits behind the notifications sent before it, so a count of 1 shows that neither the early
  // one nor the one with array params was applied.
  send(R"({"jsonrpc":"2.0","id":3,"method":"velmar/applied"})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":3,"result":1})");
  send(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":1,"result":null})");
  send(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
  send(R"({"jsonrpc":"2.0","id":2,"method":"velmar/applied"})");
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid request"}})");
  EXPECT_EQ(applied.load(), 1);
  EXPECT_TRUE(dispatcher_.exit());
}

// `shutdown` runs its hook the moment it is read and drops the
// notifications queued before it; the one running goes on to its end.
TEST_F(DispatcherTest, ShutdownDropsTheQueuedNotifications) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  std::atomic<bool> hooked{false};
  dispatcher_.add_notification("textDocument/didChange", [&](const NotificationCall&) {
    ++started;
    released.wait();
  });
  dispatcher_.add_request("shutdown", [](const RequestCall&) { return RequestOutcome::ok("null"); });
  dispatcher_.on_shutdown([&] { hooked = true; });
  initialize();
  for (int i = 0; i < 50; ++i) send(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{}})");
  // The first body now blocks the worker and the other 49 wait. A shutdown sent before this point
  // could drop the first one too.
  ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
  send(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  // Checked while that body is still blocked, so the hook cannot have waited for its turn in the
  // queue.
  EXPECT_TRUE(hooked.load());
  release.set_value();
  EXPECT_EQ(next(), R"({"jsonrpc":"2.0","id":1,"result":null})");
  // Still 1 after the shutdown answer: none of the 49 waiting notifications started.
  EXPECT_EQ(started.load(), 1);
  EXPECT_TRUE(dispatcher_.exit());
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
