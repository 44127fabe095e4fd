/*
 * Checks which notifications reach the client in each lifecycle state, and that a lane runs its
 * tasks serially. The first test sends through a real pipe: the handle passes messages to a queue,
 * the queue writes frames, and written_bodies reads them back. The second uses a runtime with
 * several workers, so the order it sees must come from the lane.
 */
#include "velmar/lsp_server/lsp_runtime/client_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "../jsonrpc/transport_support.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"
#include "velmar/lsp_server/lsp_runtime/notification_lane.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

// Collects bodies until the reader gives something other than a message. The end of input arrives
// only once the write end is closed, so a caller that leaves it open would block here.
std::vector<std::string> written_bodies(testing::Pipe& pipe) {
  jsonrpc::FdByteSource source(pipe.read_end());
  jsonrpc::FrameReader reader(source);
  std::vector<std::string> bodies;
  for (;;) {
    auto event = reader.next();
    auto* message = std::get_if<jsonrpc::IncomingMessage>(&event);
    if (message == nullptr) return bodies;
    bodies.push_back(message->body());
  }
}

// Log messages go out in every state; other notifications only while the
// server is initialised or shut down.
TEST(ClientHandle, GatesNotificationsByState) {
  testing::Pipe pipe;
  auto queue = std::make_shared<jsonrpc::OutgoingQueue>(pipe.write_end());
  const ClientHandle client(queue);
  // The tag appears only in the log message, which shows in which state it was sent.
  const auto send_all = [&](const char* tag) {
    client.log_message(MessageType::Info, tag);
    client.notify("velmar/publicationChanged", R"({"semanticStateVersion":1})");
    client.notify_analysis_status_changed();
  };
  send_all("uninitialized");
  client.set_state(LifecycleState::Initialized);
  send_all("initialized");
  client.set_state(LifecycleState::ShutDown);
  client.show_message(MessageType::Warning, "shut \"down\"");
  client.notify_analysis_status_changed();
  client.set_state(LifecycleState::Exited);
  send_all("exited");
  // The queue writes to the pipe, so it is closed before the descriptor. Reading begins only
  // afterwards, so all the messages together must fit in the pipe's buffer.
  queue->close();
  pipe.close_write();
  EXPECT_EQ(written_bodies(pipe),
            (std::vector<std::string>{
                R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"uninitialized"}})",
                R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"initialized"}})",
                R"({"jsonrpc":"2.0","method":"velmar/publicationChanged","params":{"semanticStateVersion":1}})",
                R"({"jsonrpc":"2.0","method":"velmar/analysisStatusChanged"})",
                R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":2,"message":"shut \"down\""}})",
                R"({"jsonrpc":"2.0","method":"velmar/analysisStatusChanged"})",
                R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"exited"}})",
            }));
}

TEST(NotificationLane, RunsTasksOneAtATimeInOrderAndDropsThemOnceClosed) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 4});
  NotificationLane lane(runtime);
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 500; ++i) {
    lane.submit([&, i] {
      // A previous count other than zero means another task had entered and not yet left.
      if (inside.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      inside.fetch_sub(1);
    });
  }
  std::promise<void> done;
  lane.submit([&] { done.set_value(); });
  // This task was submitted last, so in a serial lane its completion means the 500 before it have
  // finished.
  done.get_future().wait();
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  lane.submit([&] {
    entered.set_value();
    released.wait();
  });
  std::atomic<bool> ran{false};
  lane.submit([&] { ran = true; });
  // Waiting until the first task has started makes the count certain: one running and one queued
  // give 2.
  entered.get_future().wait();
  EXPECT_EQ(lane.pending(), 2u);
  // The first task is still blocked here, so the second is certainly waiting when the lane closes
  // and must be dropped, as must the one submitted afterwards.
  lane.close();
  lane.submit([&] { ran = true; });
  release.set_value();
  runtime.shutdown();
  // Checked after the shutdown, when a task that had wrongly been kept would have had its chance
  // to run.
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(lane.pending(), 0u);
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
