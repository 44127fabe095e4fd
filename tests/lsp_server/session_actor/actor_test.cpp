/*
 * Drives a SessionActor over small records and checks ordering, publication, rollback and closing
 * from the outside. A closure sent through mutate, try_mutate or report_job_result either commits,
 * which puts a new record in the published slot, or discards or throws, which leaves the slot
 * alone. A commit moves the slot's version by 2, so expected versions are twice the number of
 * commits. Replies come by future or callback, and the slot closes once the last handle is gone
 * and the queue has run. The stress part has 64 self-checking clients compare their own tallies
 * with the published record.
 */
#include "velmar/lsp_server/session_actor/actor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velmar/common/log.hpp"

namespace velmar::lsp_server::session_actor::actor_test {

using namespace std::chrono_literals;

// A session-like record: generation keys, a few fields and one large member
// shared between copies.
struct Record {
  // Job reports must name this owner and the publication version below, so 7 and 3 are the keys of
  // a current report in the tests.
  std::uint64_t owner = 7;
  std::uint64_t publication_version = 3;
  bool publication_closed = false;
  std::int64_t counter = 0;
  std::vector<std::string> notes;
  // Copying a Record copies this pointer and not the text, so records from different commits can
  // share one string.
  std::shared_ptr<const std::string> library = std::make_shared<const std::string>("library text");

  // Both keys must match and the publication must still be open: with the defaults (7, 3) is
  // accepted, while (8, 3) and (7, 2) are refused.
  bool accepts_job_result(std::uint64_t job_owner, std::uint64_t job_version) const {
    return owner == job_owner && publication_version == job_version && !publication_closed;
  }
};

using Actor = SessionActor<Record>;

// Takes the reply out of the future, so a future can be awaited only once.
template <typename T>
T await(std::future<T>& future) {
  if (future.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "no reply within 30 s";
    // There is no T to return at this point, and get() would block without a limit, so the whole
    // test program stops here.
    std::abort();
  }
  return future.get();
}
// For futures returned straight from a call. The named parameter is an lvalue, so the call below
// picks the overload above and does not recurse.
template <typename T>
T await(std::future<T>&& future) {
  return await(future);
}

// A command's reply is sent from inside it, so a caller that has its reply
// may look before the drain has counted the command done: wait for that.
bool settles_to_none_pending(const Actor& actor) {
  // Polls with a limit, so a command that is never counted done turns into a false result and not
  // a hang.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (actor.pending() != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Tests that read log text from stderr call this first. It does nothing when logging is already
// installed, so repeated calls are harmless.
void ensure_logging() {
  if (!common::logging_installed()) common::install_stderr_logging(*common::LogFilter::parse("session_actor=error"));
}

// Waits from the test thread until the slot reaches `version`.
bool wait_for_version(const Actor::Slot& slot, std::uint64_t version) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (slot.version() < version) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The 100 ms limit brings the loop back to its deadline check. It also covers a change that
    // lands between the loop condition and the second version() read, which costs one short wait
    // at most.
    slot.wait_changed(slot.version(), 100ms);
  }
  return true;
}

// The counter goes 0, 1, then 100 in the discarded closure, then 1 * 10 = 10. A result of 1000
// would mean that the discarded value had leaked into the next mutation.
TEST(SessionActor, MutationsRunInOrderAndEachCommitPublishesOnce) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  Actor actor = Actor::start(runtime, Record{});
  const auto initial = actor.snapshot();
  EXPECT_EQ(actor.published()->version(), 0u);
  EXPECT_EQ(initial->counter, 0);

  // Sent back to back: each sees the one before; a discard in between
  // publishes nothing.
  auto first = actor.mutate_future([](Record& r) { return ++r.counter; });
  auto skipped = actor.try_mutate_future([](Record& r) {
    r.counter = 100;
    return MutationDecision::Discard;
  });
  auto second = actor.mutate_future([](Record& r) { return r.counter *= 10; });
  auto nothing = actor.mutate_future([](Record& r) { r.notes.push_back("void result"); });
  EXPECT_EQ(await(first).value(), 1);
  // A discard is a successful reply, not an error; only the record it worked on is thrown away.
  EXPECT_TRUE(await(skipped).has_value());
  EXPECT_EQ(await(second).value(), 10);
  EXPECT_TRUE(await(nothing).has_value());
  // Three of the four closures committed, including the one that returns nothing: 3 * 2 = 6.
  EXPECT_EQ(actor.published()->version(), 6u);
  EXPECT_EQ(actor.snapshot()->counter, 10);
  EXPECT_EQ(initial->counter, 0); // the first record was never changed

  // A callback's reply comes through the runtime, after the commit is in the
  // slot.
  struct Seen {
    std::int64_t value = 0;
    // Read from the slot inside the callback, to show that the commit was already visible when the
    // reply arrived.
    std::int64_t published = 0;
    std::thread::id thread;
  };
  std::promise<Seen> seen;
  // Continues from the committed 10, so both the reply and the slot must show 15.
  actor.mutate([](Record& r) { return r.counter += 5; },
               [&seen, slot = actor.published()](MutateResult<std::int64_t> result) {
                 seen.set_value({result.value(), slot->get()->counter, std::this_thread::get_id()});
               });
  auto reply = seen.get_future();
  const Seen got = await(reply);
  EXPECT_EQ(got.value, 15);
  EXPECT_EQ(got.published, 15);
  EXPECT_NE(got.thread, std::this_thread::get_id());
  EXPECT_TRUE(settles_to_none_pending(actor));
}

// A round trip by future finds the actor idle: its closure runs on the
// waiting thread, committed before the call returns. Behind a command that
// is running it waits its turn on the actor, and what is queued behind an
// inline one still runs, in push order.
TEST(SessionActor, AWaitingCallerRunsItsClosureWhenTheActorIsIdleAndKeepsTheOrderOtherwise) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  Actor actor = Actor::start(runtime, Record{});
  std::thread::id ran_on;
  auto idle = actor.mutate_future([&ran_on](Record& r) {
    ran_on = std::this_thread::get_id();
    return ++r.counter;
  });
  // A zero wait only asks whether the reply is there already, which proves that the closure ran
  // before mutate_future returned.
  ASSERT_EQ(idle.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(idle.get().value(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(actor.snapshot()->counter, 1);

  // A callback command holds the actor on a worker until released.
  std::promise<void> release;
  // A shared_future can be copied, so the closure holds its own copy to wait on.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  actor.mutate(
      [released, &holding](Record& r) {
        holding.set_value();
        released.wait();
        r.notes.push_back("held");
      },
      [](MutateResult<void>) {});
  // Without this wait the held command might not have started yet, and the sends below would not
  // be certain to find the actor busy.
  holding.get_future().wait();
  // Sized before sending, so each closure writes its own element and the vector does not
  // reallocate under them.
  std::vector<std::thread::id> threads(3);
  std::vector<std::future<MutateResult<std::size_t>>> behind;
  for (std::size_t k = 0; k < 3; ++k) {
    behind.push_back(actor.mutate_future([k, &threads](Record& r) {
      threads[k] = std::this_thread::get_id();
      r.notes.push_back(std::to_string(k));
      return r.notes.size();
    }));
  }
  // The actor is still held, so a reply within 50 ms would mean that a queued closure had
  // overtaken the running one.
  EXPECT_EQ(behind[0].wait_for(50ms), std::future_status::timeout);
  release.set_value();
  // The notes already hold "held" when closure 0 adds its own, so the sizes are 2, 3 and 4, which
  // is k + 2 only if push order was kept.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(await(behind[k]).value(), k + 2);
  for (const std::thread::id& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());

  // From many threads at once: every closure runs once, one at a time.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto reply = actor.mutate_future([&](Record& r) {
          if (inside.fetch_add(1) != 0) overlapped = true;
          ++r.counter;
          inside.fetch_sub(1);
        });
        (void)await(reply);
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_FALSE(overlapped.load());
  // One from the idle call plus 8 threads of 200 each gives 1601. The plain ++ in the closure
  // would lose updates if two closures overlapped.
  EXPECT_EQ(actor.snapshot()->counter, 1 + 8 * 200);
  EXPECT_EQ(actor.snapshot()->notes, (std::vector<std::string>{"held", "0", "1", "2"}));
  EXPECT_TRUE(settles_to_none_pending(actor));
}

// Each payload type is thrown after the record has been changed, through either mutate or
// try_mutate, and the next mutation must still start from the last committed record.
TEST(SessionActor, AThrowingClosureLeavesTheStateAsItWasForReadersAndTheNextMutation) {
  ensure_logging();
  struct Case {
    const char* name;
    std::function<void()> raise;
    // The text that the error log must show for this payload; the int has no text of its own and
    // gets the fallback.
    std::string text;
    bool decides; // sent through try_mutate
  };
  const std::vector<Case> cases = {
      {"std::exception", [] { throw std::out_of_range("index 9 past 3"); }, "index 9 past 3", false},
      {"owned string", [] { throw std::string("owned text"); }, "owned text", true},
      {"C string", [] { throw "borrowed text"; }, "borrowed text", false},
      {"other payload", [] { throw 42; }, "non-string panic payload", true},
  };
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  Actor actor = Actor::start(runtime, Record{});
  // Gives the rollback a value to return to that differs from both the default 0 and the 99
  // written by the throwing closures.
  ASSERT_TRUE(await(actor.mutate_future([](Record& r) { r.counter = 1; })).has_value());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = actor.snapshot();
    // Read anew for each case, because the follow-up mutation at the end of the loop commits and
    // moves the version.
    const std::uint64_t version = actor.published()->version();
    // Changes one plain field and one container before throwing, so a partial write to either
    // would show up in the checks below.
    auto change_then_throw = [&c](Record& r) {
      r.counter = 99;
      r.notes.push_back("half-done");
      c.raise();
    };
    ::testing::internal::CaptureStderr();
    // The error is only a starting value; both branches below overwrite it.
    MutateResult<std::int64_t> result = MutatePanicked{};
    if (c.decides) {
      auto future = actor.try_mutate_future([&](Record& r) {
        change_then_throw(r);
        // Not reached, but it gives the closure its return type, so both branches yield the same
        // MutateResult type.
        return commit(r.counter);
      });
      result = await(future);
    } else {
      auto future = actor.mutate_future([&](Record& r) {
        change_then_throw(r);
        return r.counter;
      });
      result = await(future);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "mutate closure panicked; session state left unchanged");
    EXPECT_EQ(result.error().debug_name(), "MutatePanicked");
    // Matching up to the line break makes sure that the payload text ends the log line, with
    // nothing appended.
    EXPECT_NE(err.find("ERROR session_actor::actor: mutate closure panicked: " + c.text + "\n"), std::string::npos)
        << err;

    EXPECT_EQ(actor.snapshot(), before); // the very record from before
    EXPECT_EQ(actor.published()->version(), version);
    auto next = actor.mutate_future([](Record& r) { return std::pair(r.counter, r.notes.size()); });
    // Counter 1 and no notes: neither the 99 nor "half-done" reached the record that this closure
    // was given.
    EXPECT_EQ(await(next).value(), (std::pair<std::int64_t, std::size_t>(1, 0)));
  }
}

// Covers a discard that carries a value: the caller gets the string while the changed fields, the
// swapped pointer among them, are dropped.
TEST(SessionActor, ADiscardingClosureThatChangedFieldsLeavesNoTrace) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  Actor actor = Actor::start(runtime, Record{});
  const auto before = actor.snapshot();

  auto discarded = actor.try_mutate_future([](Record& r) {
    r.counter = 41;
    r.notes.push_back("dropped");
    r.library = std::make_shared<const std::string>("replaced");
    return discard(std::string("the caller still gets this"));
  });
  EXPECT_EQ(await(discarded).value(), "the caller still gets this");
  // Compares pointers, so even an equal copy published in its place would fail.
  EXPECT_EQ(actor.snapshot(), before);
  EXPECT_EQ(actor.published()->version(), 0u);

  auto next = actor.try_mutate_future([](Record& r) {
    // Checked inside the closure because a leftover working copy could differ from the published
    // record without any reader noticing.
    const bool untouched = r.counter == 0 && r.notes.empty() && *r.library == "library text";
    r.counter = 2;
    return commit(untouched);
  });
  EXPECT_TRUE(await(next).value());
  EXPECT_EQ(actor.snapshot()->counter, 2);
  // Only this second closure committed, so the version goes from 0 to 2 and not to 4.
  EXPECT_EQ(actor.published()->version(), 2u);
}

TEST(SessionActor, ACallerThatStopsWaitingStillHasItsMutationPublished) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  Actor actor = Actor::start(runtime, Record{});
  { auto abandoned = actor.mutate_future([](Record& r) { return r.counter = 7; }); }
  actor.mutate([](Record& r) { r.notes.push_back("nobody listens"); }, [](MutateResult<void>) {});
  // With no reply to wait on, the slot is the only signal: two commits bring it to version 4.
  ASSERT_TRUE(wait_for_version(*actor.published(), 4));
  EXPECT_EQ(actor.snapshot()->counter, 7);
  EXPECT_EQ(actor.snapshot()->notes, std::vector<std::string>{"nobody listens"});
}

// Watches the slot like the diagnostics publisher does: re-arms after every
// change, reports once it finds the slot closed.
void watch_until_closed(std::shared_ptr<Actor::Slot> slot, std::shared_ptr<std::promise<std::uint64_t>> closed) {
  // Checked before arming again, so the chain ends at the close and the promise is set only once.
  if (slot->closed()) {
    closed->set_value(slot->version()); // final: nothing is published after the close
    return;
  }
  // The callback owns both pointers, which keeps the slot and the promise alive between changes.
  slot->notify_after(slot->version(), [slot, closed] { watch_until_closed(slot, closed); });
}

// Runs once with an empty queue and once with five commands waiting, since closing must work both
// with and without work left.
TEST(SessionActor, DroppingEveryHandleRunsWhatIsQueuedThenClosesTheSlot) {
  for (const int queued : {0, 5}) {
    SCOPED_TRACE(queued);
    common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
    auto results = std::make_shared<std::vector<MutateResult<std::int64_t>>>();
    auto results_mutex = std::make_shared<std::mutex>();
    auto replied = std::make_shared<std::promise<void>>();
    auto all_replied = replied->get_future();
    // With nothing queued no callback will ever set this promise, so it is set here to keep the
    // later wait from timing out.
    if (queued == 0) replied->set_value();
    auto closed = std::make_shared<std::promise<std::uint64_t>>();
    auto closed_at = closed->get_future();
    std::shared_ptr<Actor::Slot> slot;
    {
      Actor actor = Actor::start(runtime, Record{});
      slot = actor.published();
      // Sent from the one worker, so the actor cannot start before the last
      // handle is gone: every command is still queued when the queue closes.
      runtime.post([actor = std::move(actor), queued, results, results_mutex, replied, closed]() mutable {
        // Armed before the first command is sent, so the watcher is in place for the whole run.
        watch_until_closed(actor.published(), closed);
        for (int i = 0; i < queued; ++i) {
          actor.mutate([](Record& r) { return ++r.counter; },
                       [results, results_mutex, replied, queued](MutateResult<std::int64_t> result) {
                         std::lock_guard lock(*results_mutex);
                         results->push_back(std::move(result));
                         // The callback that brings the list to its full size reports the end; the
                         // lock held above makes the push and this test one step.
                         if (results->size() == static_cast<std::size_t>(queued)) replied->set_value();
                       });
        }
        // Moving into a local ends the handle with this body, rather than whenever the runtime
        // destroys the posted closure.
        Actor last = std::move(actor); // the only handle, dropped here
      });
    }
    ASSERT_EQ(closed_at.wait_for(30s), std::future_status::ready);
    // Five commits give version 10 and none gives 0. A lower number would mean that the close had
    // cut off queued commands.
    EXPECT_EQ(closed_at.get(), 2u * queued);
    EXPECT_TRUE(slot->closed());
    EXPECT_EQ(slot->get()->counter, queued); // the last record stays readable
    ASSERT_EQ(all_replied.wait_for(30s), std::future_status::ready);
    std::lock_guard lock(*results_mutex);
    ASSERT_EQ(results->size(), static_cast<std::size_t>(queued));
    // Replies of 1 to 5 in list order show that both the commands and their callbacks kept the
    // order of sending.
    for (int i = 0; i < queued; ++i) EXPECT_EQ((*results)[i].value(), i + 1);
  }
}

// A closure may send to its own actor (the command queues behind it) and may
// own the last handle, which then goes while the actor runs.
TEST(SessionActor, AClosureMaySendToItsActorAndHoldItsLastHandle) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  std::shared_ptr<Actor::Slot> slot;
  std::future<MutateResult<std::int64_t>> outer;
  {
    Actor actor = Actor::start(runtime, Record{});
    slot = actor.published();
    // The closure owns a copy of the handle, so once the block ends the actor is kept open only by
    // the closure itself.
    outer = actor.mutate_future([inner = actor](Record& r) {
      inner.mutate([](Record& s) { s.counter += 10; }, [](MutateResult<void>) {});
      return ++r.counter;
    });
  }
  // The reply is 1 and not 11, because the inner command waits until the outer closure has
  // finished.
  EXPECT_EQ(await(outer).value(), 1);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!slot->closed() && std::chrono::steady_clock::now() < deadline) slot->wait_changed(slot->version(), 100ms);
  ASSERT_TRUE(slot->closed());
  // The inner command then adds 10 to the committed 1, and the two commits leave the version at 4.
  EXPECT_EQ(slot->get()->counter, 11);
  EXPECT_EQ(slot->version(), 4u);
}

TEST(SessionActor, OnAShutDownRuntimeEveryRoundTripAnswersMutatePanickedAtOnce) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  std::shared_ptr<Actor::Slot> slot;
  {
    Actor actor = Actor::start(runtime, Record{});
    slot = actor.published();
    // Stopped while a handle is still alive, so the refusals below come from the runtime's
    // shutdown and not from a dropped actor.
    runtime.shutdown();
    EXPECT_TRUE(actor.closed());
    auto refused = actor.mutate_future([](Record& r) { return ++r.counter; });
    // The reply must exist when the call returns: with no workers left, a caller that waited for
    // one would block.
    ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(refused.get().has_value());
    auto refused_decision = actor.try_mutate_future([](Record&) { return MutationDecision::Commit; });
    ASSERT_EQ(refused_decision.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(refused_decision.get().has_value());
    bool merged = false;
    // The keys are current, so only the shutdown can keep this merge from running.
    actor.report_job_result(7, 3, [&merged](Record&) { merged = true; });
    EXPECT_FALSE(merged);
  }
  EXPECT_TRUE(slot->closed()); // watchers on the blocking side are released too
  EXPECT_EQ(slot->version(), 0u);
}

TEST(SessionActor, AJobResultMergesOnlyWhileItsGenerationIsCurrent) {
  ensure_logging();
  struct Case {
    const char* name;
    std::uint64_t owner;
    std::uint64_t version;
    bool publication_closed;
    bool throws;
    // False both when the keys are refused and when the merge throws; the ran flag below tells
    // these two apart.
    bool merged; // ran and published
  };
  const std::vector<Case> cases = {
      {"current", 7, 3, false, false, true},
      {"another owner", 8, 3, false, false, false},
      {"older publication", 7, 2, false, false, false},
      {"closed publication", 7, 3, true, false, false},
      {"merge throws", 7, 3, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
    Record initial;
    // Set before the start, so the actor's first record already refuses reports and no extra
    // commit shifts the expected version.
    initial.publication_closed = c.publication_closed;
    Actor actor = Actor::start(runtime, initial);
    const auto before = actor.snapshot();
    std::atomic<bool> ran{false};
    ::testing::internal::CaptureStderr();
    actor.report_job_result(c.owner, c.version, [&ran, throws = c.throws](Record& r) {
      ran.store(true);
      r.counter = 5;
      if (throws) throw std::runtime_error("merge failed");
    });
    // Commands run in order: this reply comes after the report was handled.
    auto after = actor.mutate_future([](Record& r) { return r.counter; });
    const std::int64_t counter = await(after).value();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Refused keys must stop the merge before it is called, whereas a throwing merge does run and
    // is then undone.
    EXPECT_EQ(ran.load(), c.merged || c.throws);
    EXPECT_EQ(counter, c.merged ? 5 : 0);
    // The follow-up mutation commits too, so its 2 is there in each case and an accepted merge
    // adds another 2.
    EXPECT_EQ(actor.published()->version(), c.merged ? 4u : 2u);
    // Checked in both directions: the log line must appear when the merge throws and must be
    // absent otherwise.
    EXPECT_EQ(err.find("report_job_result merge panicked: merge failed") != std::string::npos, c.throws) << err;
    EXPECT_EQ(before->counter, 0);
  }
}

// Holds one snapshot across twenty commits, to show that later commits build new records and do
// not write into the one a reader has.
TEST(SessionActor, ASnapshotStaysAsItWasAndSharesTheLargeMembersWithLaterRecords) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 2});
  Actor actor = Actor::start(runtime, Record{});
  const auto held = actor.snapshot();
  std::vector<std::future<MutateResult<std::int64_t>>> replies;
  for (int i = 0; i < 20; ++i) {
    replies.push_back(actor.mutate_future([i](Record& r) {
      r.notes.push_back("note " + std::to_string(i));
      return ++r.counter;
    }));
  }
  for (auto& reply : replies) ASSERT_TRUE(await(reply).has_value());
  const auto latest = actor.snapshot();
  EXPECT_EQ(held->counter, 0);
  EXPECT_TRUE(held->notes.empty());
  EXPECT_EQ(latest->counter, 20);
  EXPECT_EQ(latest->notes.size(), 20u);
  EXPECT_NE(held.get(), latest.get());
  EXPECT_EQ(held->library.get(), latest->library.get()); // copied by reference, not by value
}

TEST(SessionActor, PanicTextCoversEveryPayload) {
  // The payload is thrown with its static type, so the casts below select the C string case; a
  // bare nullptr would have another type.
  const auto text_of = [](auto payload) { return panic_text(std::make_exception_ptr(payload)); };
  EXPECT_EQ(text_of(std::logic_error("broken")), "broken");
  EXPECT_EQ(text_of(std::string("owned")), "owned");
  EXPECT_EQ(text_of(static_cast<const char*>("borrowed")), "borrowed");
  // A null C string has no text to read, so it gets the same fallback as a non-string payload.
  EXPECT_EQ(text_of(static_cast<const char*>(nullptr)), "non-string panic payload");
  EXPECT_EQ(text_of(3.5), "non-string panic payload");
}

// --- Many tasks against one actor ---------------------------------------

constexpr int stress_tasks = 64;
// Counts steps, not just round trips: snapshots and job reports use up one step each as well.
constexpr int stress_round_trips = 1'000;

// Every task owns one entry of each list, so it can predict its own entries
// exactly, whatever the others do.
struct StressRecord {
  // Clients report with owner 11 and version 5 for a current job, and with version 4 for a stale
  // one.
  std::uint64_t owner = 11;
  std::uint64_t publication_version = 5;
  std::vector<std::int64_t> committed = std::vector<std::int64_t>(stress_tasks, 0);
  std::vector<std::int64_t> merged = std::vector<std::int64_t>(stress_tasks, 0);
  // Shared between records, unlike the two lists above, which are copied whole with the record.
  std::shared_ptr<const std::vector<int>> library = std::make_shared<const std::vector<int>>(1000, 1);

  bool accepts_job_result(std::uint64_t job_owner, std::uint64_t job_version) const {
    return owner == job_owner && publication_version == job_version;
  }
};

using StressActor = SessionActor<StressRecord>;

// Shared by the clients and the watcher, which may run on different workers, so counters are
// atomic and the expected lists are written under the mutex.
struct StressTotals {
  std::atomic<std::uint64_t> publications{0}; // commits and accepted merges
  std::atomic<int> panics{0};
  std::atomic<int> merge_panics{0};
  std::atomic<int> mismatches{0};
  // Counts down as clients finish; the one that takes it from 1 to 0 sets all_done.
  std::atomic<int> running{stress_tasks};
  std::promise<void> all_done;
  std::mutex expected_mutex;
  std::vector<std::int64_t> expected_committed = std::vector<std::int64_t>(stress_tasks, 0);
  std::vector<std::int64_t> expected_merged = std::vector<std::int64_t>(stress_tasks, 0);
};

// One client: a chain of round trips, each sent from the reply of the one
// before; snapshots and job reports in between need no reply.
struct StressClient : std::enable_shared_from_this<StressClient> {
  // The seed depends only on the index (client 0 gets 1, client 1 gets 7920), so each client draws
  // the same choices on every run.
  StressClient(int i, StressActor a, std::shared_ptr<StressTotals> t)
      : index(i), rng(static_cast<std::uint32_t>(i) * 7919u + 1u), actor(std::move(a)), totals(std::move(t)) {}

  int index;
  std::mt19937 rng;
  // Each client holds a handle, so the actor stays open until the last client is destroyed.
  StressActor actor;
  std::shared_ptr<StressTotals> totals;
  int left = stress_round_trips;
  // These tallies need no lock: a client has one round trip open at a time, and its next step
  // starts from that reply.
  std::int64_t committed = 0;
  std::int64_t merged = 0;

  void check(bool ok) {
    if (!ok) totals->mismatches.fetch_add(1);
  }
  // Only this client changes its entries, and none of its commands is in
  // flight here: the published record shows exactly its own effects.
  // With `reports_settled`, every job report it sent has run too.
  void check_published(bool reports_settled = true) {
    const auto record = actor.snapshot();
    check(record->committed[index] == committed);
    // Deltas are at least 1, so a report still in the queue can only make the published value
    // smaller than the tally, never larger.
    check(reports_settled ? record->merged[index] == merged : record->merged[index] <= merged);
  }

  void step() {
    // The loop's own decrement serves the branches that need no reply. The others return from the
    // middle and leave the decrement to next().
    for (; left > 0; --left) {
      // Out of 100 draws, 30 are mutate, 20 a committing try_mutate, 15 a discard, 10 a panic, 10
      // a snapshot and 15 a job report.
      const int pick = static_cast<int>(rng() % 100);
      const std::int64_t delta = static_cast<std::int64_t>(rng() % 100) + 1;
      const int i = index;
      // Callbacks capture this, which keeps the client alive until its reply arrives.
      auto self = shared_from_this();
      if (pick < 30) {
        actor.mutate([i, delta](StressRecord& r) { return r.committed[i] += delta; },
                     [self, delta](MutateResult<std::int64_t> result) { self->on_commit(std::move(result), delta); });
        // Nothing of the client may be touched after the send, because the reply can already be
        // running on another worker and changing the same fields.
        return;
      }
      if (pick < 50) {
        actor.try_mutate([i, delta](StressRecord& r) { return commit(r.committed[i] += delta); },
                         [self, delta](MutateResult<std::int64_t> result) { self->on_commit(std::move(result), delta); });
        return;
      }
      if (pick < 65) {
        actor.try_mutate(
            [i, delta](StressRecord& r) {
              r.committed[i] += delta;
              r.merged[i] -= delta;
              return discard(r.committed[i]);
            },
            [self, delta](MutateResult<std::int64_t> result) {
              // The reply carries the value of the dropped record: with a tally of 10 and a delta
              // of 5 it is 15, while the tally and the published entry stay at 10.
              self->check(result.has_value() && *result == self->committed + delta);
              self->check_published();
              self->next();
            });
        return;
      }
      if (pick < 75) {
        // Generic because the two calls below reply with different result types; only the missing
        // value matters here.
        auto on_panic = [self](auto result) {
          self->check(!result.has_value());
          self->totals->panics.fetch_add(1);
          self->check_published();
          self->next();
        };
        if (pick % 2 == 0) {
          actor.mutate(
              [i, delta](StressRecord& r) -> std::int64_t {
                r.committed[i] += delta;
                throw std::runtime_error("stress panic");
              },
              on_panic);
        } else {
          actor.try_mutate(
              [i](StressRecord& r) -> MutationDecision {
                r.merged[i] += 1;
                throw std::runtime_error("stress panic");
              },
              on_panic);
        }
        return;
      }
      if (pick < 85) {
        check_published(false); // reports sent just before may still be queued
        continue;
      }
      // A job report: current or stale keys; some merges throw.
      const bool current = rng() % 3 != 0;
      // Only current reports may throw, since a stale one is refused before its merge runs and
      // would leave no log line to count.
      const bool throws = current && rng() % 5 == 0;
      actor.report_job_result(11, current ? 5 : 4, [i, delta, throws](StressRecord& r) {
        r.merged[i] += delta;
        if (throws) throw std::runtime_error("stress merge");
      });
      // With no reply to wait for, the tally is raised at sending time. Stale and throwing reports
      // change nothing, so they are left out.
      if (current && !throws) {
        merged += delta;
        totals->publications.fetch_add(1);
      }
      if (throws) totals->merge_panics.fetch_add(1);
      // Not checked here: the report may not have run yet.
    }
    finish();
  }

  void on_commit(MutateResult<std::int64_t> result, std::int64_t delta) {
    // Raised before the checks, which compare both the reply and the published entry with the new
    // tally.
    committed += delta;
    check(result.has_value() && *result == committed);
    totals->publications.fetch_add(1);
    // Commands run in push order: every report sent before has run by now.
    check_published();
    next();
  }

  void next() {
    // Stands in for the loop's decrement, which step() skipped when it returned after sending.
    --left;
    step();
  }

  // A last round trip, after every report this client sent.
  void finish() {
    auto self = shared_from_this();
    // The empty closure still commits, so it counts as a publication. Being last in this client's
    // order, its reply proves that the earlier reports have run.
    actor.mutate([](StressRecord&) {},
                 [self](MutateResult<void> result) {
                   self->check(result.has_value());
                   self->totals->publications.fetch_add(1);
                   self->check_published();
                   {
                     std::lock_guard lock(self->totals->expected_mutex);
                     self->totals->expected_committed[self->index] = self->committed;
                     self->totals->expected_merged[self->index] = self->merged;
                   }
                   // fetch_sub returns the old value, so 1 marks the last client. It comes after
                   // the expected values are stored, so the test can read them without the lock
                   // once all_done is set.
                   if (self->totals->running.fetch_sub(1) == 1) self->totals->all_done.set_value();
                 });
  }
};

// Watches every publication until the slot closes: versions only grow, by
// steps of 2, and a versioned read pairs the value with its version.
struct StressWatcher {
  std::shared_ptr<StressActor::Slot> slot;
  std::shared_ptr<StressTotals> totals;
  std::shared_ptr<std::promise<void>> closed;
  std::uint64_t last = 0;

  // Takes shared ownership so that each armed callback keeps the watcher alive. One callback is
  // armed at a time, so last needs no lock.
  static void watch(std::shared_ptr<StressWatcher> w) {
    const auto [record, version] = w->slot->get_versioned();
    if (version < w->last || version % 2 != 0 || record == nullptr) w->totals->mismatches.fetch_add(1);
    w->last = version;
    if (w->slot->closed()) {
      w->closed->set_value();
      return;
    }
    // Armed with the version just read and not a fresh one, so a publication that lands in between
    // already counts as newer.
    w->slot->notify_after(version, [w] { watch(w); });
  }
};

// Counts occurrences of the needle; the callers end theirs with a line break, so one log line
// gives one hit.
std::size_t count_lines(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(SessionActorStress, SixtyFourClientsEndWithExactlyTheCommittedEffects) {
  ensure_logging();
  // One worker makes the clients take turns; two let callbacks of different clients run at the
  // same time.
  for (const std::size_t workers : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(workers);
    common::Runtime runtime(common::Runtime::Options{.worker_threads = workers});
    auto totals = std::make_shared<StressTotals>();
    auto done = totals->all_done.get_future();
    auto closed = std::make_shared<std::promise<void>>();
    auto slot_closed = closed->get_future();
    std::shared_ptr<StressActor::Slot> slot;
    ::testing::internal::CaptureStderr();
    {
      StressActor actor = StressActor::start(runtime, StressRecord{});
      // Kept outside the block so that the last record and version can be read after the actor has
      // closed.
      slot = actor.published();
      auto watcher = std::make_shared<StressWatcher>(StressWatcher{slot, totals, closed});
      // The watcher owns the slot but no actor handle, so it does not hold off the close it is
      // waiting for.
      runtime.post([watcher] { StressWatcher::watch(watcher); });
      for (int i = 0; i < stress_tasks; ++i) {
        // Each client gets its own handle. The posted task and later the pending replies own the
        // client, so the handles go away as the chains end.
        auto client = std::make_shared<StressClient>(i, actor, totals);
        runtime.post([client] { client->step(); });
      }
    }
    const bool finished = done.wait_for(300s) == std::future_status::ready;
    const bool ended = finished && slot_closed.wait_for(60s) == std::future_status::ready;
    // The capture ends before the assertions, because a failing ASSERT returns at once and would
    // leave stderr redirected.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished) << "the clients did not finish";
    ASSERT_TRUE(ended) << "the slot did not close after the last handle went";

    const auto record = slot->get();
    EXPECT_EQ(record->committed, totals->expected_committed);
    EXPECT_EQ(record->merged, totals->expected_merged);
    // Commits, accepted merges and the final empty commits each add 2; a discard or panic that
    // published would break this equality.
    EXPECT_EQ(slot->version(), 2 * totals->publications.load());
    EXPECT_EQ(totals->mismatches.load(), 0);
    // Makes sure that the panic branch was taken at all, as otherwise the log count below could
    // match at zero.
    EXPECT_GT(totals->panics.load(), 0);
    // Each failed mutation must be logged exactly once, so neither a lost nor a doubled line
    // passes.
    EXPECT_EQ(count_lines(err, "mutate closure panicked: stress panic\n"), static_cast<std::size_t>(totals->panics.load()));
    EXPECT_EQ(count_lines(err, "report_job_result merge panicked: stress merge\n"),
              static_cast<std::size_t>(totals->merge_panics.load()));
  }
}

} // namespace velmar::lsp_server::session_actor::actor_test
