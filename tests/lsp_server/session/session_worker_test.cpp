// A session's background builds as editors cause them: requests collapse
// while a build runs, a newer input cancels the running build, a failed
// build keeps the publication in force, and round trips from many tasks
// keep the state consistent on one and on two runtime workers.

#include "velmar/lsp_server/session/handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "session_test_support.hpp"
#include "velmar/sysml_resolution/pipeline/request.hpp"

namespace velmar::lsp_server::session {
namespace {

using namespace std::chrono_literals;
using Kind = AnalysisStatus::Kind;

constexpr std::string_view kDocument = "file:///tmp/velmar-worker/a.sysml";

// The text the request builds for the test document.
std::string built_text(const sysml_resolution::pipeline::PublicationBuildRequest& request) {
  for (const auto& source : request.sources) {
    if (source.uri != kDocument) continue;
    if (const auto* shared = std::get_if<sysml_source::SharedText>(&source.text)) return std::string(**shared);
    if (const auto* owned = std::get_if<std::string>(&source.text)) return *owned;
  }
  return {};
}

// Every finished status the cell shows, in order.
class StatusLog {
 public:
  explicit StatusLog(std::shared_ptr<AnalysisStatusCell> cell) : cell_(std::move(cell)) {
    // The version is read here, not by the thread: a thread that starts late
    // on a loaded machine would take a change made before it ran for the
    // state it starts from, and never log it.
    thread_ = std::thread([this, seen = cell_->version()]() mutable {
      while (!stop_) {
        cell_->wait_changed(seen, 20ms);
        auto [status, version] = cell_->get_versioned();
        if (version == seen) continue;
        seen = version;
        if (status.kind == Kind::Finished && status.report) {
          const std::lock_guard lock(mutex_);
          outcomes_.push_back(status.report->outcome);
        }
      }
    });
  }
  ~StatusLog() {
    stop_ = true;
    thread_.join();
  }
  std::vector<BuildResultOutcome> outcomes() const {
    const std::lock_guard lock(mutex_);
    return outcomes_;
  }

 private:
  std::shared_ptr<AnalysisStatusCell> cell_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<BuildResultOutcome> outcomes_;
  std::thread thread_;
};

// Waits until the log holds `count` outcomes (at most a minute).
std::vector<BuildResultOutcome> wait_for_outcomes(const StatusLog& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (log.outcomes().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return log.outcomes();
}

// Replaces the test document's text, committed without asking for analysis.
void change_text(const SessionHandle& session, std::string text) {
  auto done = session.actor()
                  .mutate_future([text = std::move(text)](SessionState& s) {
                    auto& entry = s.documents_for_change().at(std::string(kDocument));
                    entry.document = entry.document.with_text(text);
                    entry.parsed.reset();
                    input_change(s);
                  })
                  .get();
  ASSERT_TRUE(done.has_value());
}

// An edit: the new text, then the analysis request.
void edit(const SessionHandle& session, std::string text) {
  change_text(session, std::move(text));
  session.request_analysis(session.published_state());
}

class SessionWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_ = testing::test_services(false);
    services_->before_build = [this](const sysml_resolution::pipeline::PublicationBuildRequest& request) {
      std::unique_lock lock(mutex_);
      built_.push_back(built_text(request));
      entered_.notify_all();
      released_.wait(lock, [&] { return !hold_ || permits_ > 0; });
      if (hold_) --permits_;
      if (fail_text_ && built_.back() == *fail_text_) throw std::runtime_error("injected build failure");
    };
  }

  SessionHandle started(common::Runtime& runtime, std::string text) {
    SessionHandle session =
        SessionHandle::start(runtime, testing::configured_state(services_, "/tmp/velmar-worker"));
    testing::feed(session, {{testing::workspace_document(std::string(kDocument), text)}, nullptr});
    return session;
  }

  void hold() {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void wait_entered(std::size_t builds) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(entered_.wait_for(lock, 60s, [&] { return built_.size() >= builds; }));
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      hold_ = false;
    }
    released_.notify_all();
  }
  // Lets one held build go on; the next ones stay held.
  void release_one() {
    {
      const std::lock_guard lock(mutex_);
      ++permits_;
    }
    released_.notify_all();
  }
  std::vector<std::string> built() {
    const std::lock_guard lock(mutex_);
    return built_;
  }

  std::shared_ptr<SessionServices> services_;
  std::mutex mutex_;
  std::condition_variable entered_;
  std::condition_variable released_;
  bool hold_ = false;
  std::size_t permits_ = 0;
  std::vector<std::string> built_;
  std::optional<std::string> fail_text_;
};

TEST_F(SessionWorkerTest, ThreeEditsDuringABuildCostOneMoreBuildOfTheLastText) {
  common::Runtime runtime(common::Runtime::Options{1});
  hold();
  SessionHandle session = started(runtime, "package V0;");
  StatusLog log(session.analysis_status());
  wait_entered(1);
  edit(session, "package V1;");
  edit(session, "package V2;");
  edit(session, "package V3;");
  EXPECT_EQ(session.analysis_activity(), std::pair(true, true));
  // The first build ends superseded; the build of the last text waits
  // until the log has seen that, so a loaded machine cannot let the next
  // status replace it unseen.
  release_one();
  wait_entered(2);
  EXPECT_EQ(wait_for_outcomes(log, 1), (std::vector<BuildResultOutcome>{BuildResultOutcome::Superseded}));
  release();
  const AnalysisStatus settled = testing::wait_for_settled_build(session);
  ASSERT_NE(settled.report, nullptr);
  EXPECT_EQ(settled.report->outcome, BuildResultOutcome::Published);
  EXPECT_EQ(built(), (std::vector<std::string>{"package V0;", "package V3;"}));
  EXPECT_EQ(wait_for_outcomes(log, 2), (std::vector<BuildResultOutcome>{BuildResultOutcome::Superseded,
                                                                         BuildResultOutcome::Published}));
  const auto state = session.published_state();
  EXPECT_TRUE(state->publication.answers_current_input());
  EXPECT_FALSE(refuse_stale_publication(*state).has_value());
  ASSERT_TRUE(session.close_blocking().has_value());
}

TEST_F(SessionWorkerTest, AFailedBuildKeepsThePublicationAndIsReportedOnce) {
  common::Runtime runtime(common::Runtime::Options{1});
  SessionHandle session = started(runtime, "package Good;");
  testing::wait_for_settled_build(session);
  const auto good = session.published_state()->publication.publication();
  {
    const std::lock_guard lock(mutex_);
    fail_text_ = "package Broken;";
  }
  edit(session, "package Broken;");
  const AnalysisStatus settled = testing::wait_for_settled_build(session);
  ASSERT_NE(settled.report, nullptr);
  EXPECT_EQ(settled.report->outcome, BuildResultOutcome::Failed);
  const auto state = session.published_state();
  EXPECT_EQ(state->publication.publication(), good);
  const auto gate = refuse_stale_publication(*state);
  ASSERT_TRUE(gate.has_value());
  EXPECT_EQ(gate->code, -32603);
  EXPECT_EQ(gate->message, "Analysis of the current source failed; the previous publication is retained");
  const auto failure = session.take_unreported_analysis_failure();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->stage, sysml_resolution::pipeline::PublicationBuildStage::ConstructionWorker);
  EXPECT_EQ(failure->message, "injected build failure");
  EXPECT_EQ(session.take_unreported_analysis_failure(), nullptr);
  // A good build clears it; the same failure later is reported again.
  edit(session, "package Good2;");
  testing::wait_for_settled_build(session);
  EXPECT_EQ(session.published_state()->last_build_failure, nullptr);
  EXPECT_EQ(session.take_unreported_analysis_failure(), nullptr);
  edit(session, "package Broken;");
  testing::wait_for_settled_build(session);
  EXPECT_NE(session.take_unreported_analysis_failure(), nullptr);
}

TEST_F(SessionWorkerTest, RequestsCollapseAndWaitForAdmittedInputs) {
  common::Runtime runtime(common::Runtime::Options{1});
  // Before the scan admitted the sources: Requested, and no worker.
  SessionHandle waiting = SessionHandle::start(runtime, testing::configured_state(services_, "/tmp/velmar-worker"));
  ASSERT_TRUE(waiting.start_blocking().has_value());
  const auto status = waiting.analysis_status()->get();
  EXPECT_EQ(status.kind, Kind::Requested);
  EXPECT_FALSE(waiting.analysis_activity().first);

  hold();
  SessionHandle session = started(runtime, "package A;");
  wait_entered(1);
  const std::uint64_t version = session.analysis_status()->version();
  // The state being built asked for again: nothing happens.
  session.request_analysis(session.published_state());
  EXPECT_EQ(session.analysis_status()->version(), version);
  EXPECT_EQ(session.analysis_activity(), std::pair(true, false));
  release();
  testing::wait_for_settled_build(session);
  EXPECT_EQ(built().size(), 1u);
  // Once the worker ended, the same state starts a new one.
  session.request_analysis(session.published_state());
  testing::wait_for_settled_build(session);
  EXPECT_EQ(built().size(), 2u);
}

// Two threads that each commit a change and then ask for analysis of the
// state they read can ask in the other order (the start-up scan's
// admission and an editor's didOpen do): the older state asked for last
// must not be built over the newer one, which would end the analysis with
// a superseded build of a revision long gone and leave the newest input
// unpublished behind it.
TEST_F(SessionWorkerTest, AnOlderStateAskedForLastIsNotBuiltOverTheNewerOne) {
  common::Runtime runtime(common::Runtime::Options{1});
  SessionHandle session = started(runtime, "package V0;");
  testing::wait_for_settled_build(session);
  hold();
  change_text(session, "package V1;");
  const auto older = session.published_state();
  change_text(session, "package V2;");
  session.request_analysis(session.published_state());
  wait_entered(2);
  session.request_analysis(older);
  release();
  // Idle again: no worker runs and none is pending.
  for (int waited = 0; waited < 6000 && session.analysis_activity() != std::pair(false, false); ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(session.analysis_activity(), std::pair(false, false));
  const AnalysisStatus last = session.analysis_status()->get();
  const auto state = session.published_state();
  ASSERT_EQ(last.kind, Kind::Finished);
  ASSERT_NE(last.report, nullptr);
  EXPECT_EQ(last.report->outcome, BuildResultOutcome::Published);
  EXPECT_EQ(last.input_revision, state->publication.input_revision());
  EXPECT_TRUE(state->publication.answers_current_input());
  EXPECT_EQ(built(), (std::vector<std::string>{"package V0;", "package V2;"}));
  ASSERT_TRUE(session.close_blocking().has_value());
}

// Many tasks doing round trips at once; the committed input changes are
// all counted and every reader sees revisions only grow.
void run_round_trips(std::size_t workers) {
  auto services = testing::test_services(false);
  common::Runtime runtime(common::Runtime::Options{workers});
  SessionHandle session = SessionHandle::start(runtime, testing::configured_state(services, "/tmp/velmar-stress"));
  const std::uint64_t start_revision = session.published_state()->publication.input_revision();
  constexpr int kTasks = 64;
  constexpr int kRounds = 1000;
  std::atomic<std::uint64_t> committed{0};
  std::atomic<int> failures{0};
  std::vector<std::future<void>> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.push_back(runtime.spawn_blocking([&, t] {
      std::mt19937 random(static_cast<std::uint32_t>(t));
      std::uint64_t last_seen = 0;
      for (int round = 0; round < kRounds; ++round) {
        switch (random() % 4) {
          case 0: {
            auto done = session.actor().mutate_future([](SessionState& s) { input_change(s); }).get();
            if (done.has_value()) committed.fetch_add(1);
            break;
          }
          case 1: {
            // Discarded: changes nothing.
            auto done = session.actor()
                            .try_mutate_future([](SessionState& s) {
                              input_change(s);
                              return std::pair(0, MutationDecision::Discard);
                            })
                            .get();
            if (!done.has_value()) failures.fetch_add(1);
            break;
          }
          case 2: {
            // Throws after changing the state: rolled back.
            auto done = session.actor()
                            .mutate_future([](SessionState& s) -> int {
                              input_change(s);
                              throw std::runtime_error("thrown on purpose");
                            })
                            .get();
            if (done.has_value()) failures.fetch_add(1);
            break;
          }
          default: {
            const std::uint64_t revision = session.published_state()->publication.input_revision();
            if (revision < last_seen) failures.fetch_add(1);
            last_seen = revision;
          }
        }
      }
    }));
  }
  for (auto& task : tasks) task.get();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(session.published_state()->publication.input_revision() - start_revision, committed.load());
}

TEST(SessionRoundTrips, ManyTasksOnOneWorker) { run_round_trips(1); }
TEST(SessionRoundTrips, ManyTasksOnTwoWorkers) { run_round_trips(2); }

}  // namespace
}  // namespace velmar::lsp_server::session
