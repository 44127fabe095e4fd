#pragma once

// The session actor: the one task that may change a session's state.
//
// The state `S` is a copyable record whose large members are shared
// pointers to immutable data. The actor keeps it behind a shared pointer and
// publishes every committed change into a published-state slot, a
// `WatchCell<std::shared_ptr<const S>>`; readers take the last published
// record from the slot and never wait for the actor.
//
// Anyone holding a `SessionActor` (the sending end; copies share one count)
// sends commands through an unbounded queue:
//   - `mutate`: a closure `R(S&)` whose changes are always committed;
//   - `try_mutate`: a closure returning `std::pair<R, MutationDecision>`
//     (or just the decision), committed or discarded as it says;
//   - `report_job_result`: a merge closure that runs only while the state
//     still accepts the job's generation keys; it has no reply.
// The actor runs the commands on the runtime's workers one at a time, in
// push order, each to its end; a round trip by future that finds the actor
// idle runs on its caller's thread instead (the caller would only wait). Before a closure runs, the working record is
// made exclusive (a published record is copied, never changed under a
// reader). Commit publishes the working record and then replies; Discard
// goes back to the published record; a closure that throws is logged
// (target "session_actor::actor"), the state goes back to the published
// record and the caller receives `MutatePanicked`.
//
// Replies reach callbacks through `Runtime::post`, never inline; futures are
// completed in place. A closure must not wait for anything: it holds the
// actor while it runs.
//
// When the last `SessionActor` copy is gone the queue closes: what is
// already queued still runs, then the actor releases its working record and
// closes the slot (its watchers wake). A command that cannot run (queue
// closed, runtime shut down) answers `MutatePanicked`; a callback is then
// posted like any reply, so after shutdown it is dropped with the runtime's
// other work, while a future always completes. The runtime must outlive
// every copy of the actor and every command in flight.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmar/common/result.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/common/unique_function.hpp"
#include "velmar/lsp_server/session_actor/watch_cell.hpp"

namespace velmar::lsp_server::session_actor {

enum class MutationDecision : std::uint8_t { Discard, Commit };

// How a mutation ended, as the actor saw it.
enum class MutationOutcome : std::uint8_t { Discarded = 0, Committed = 1, Panicked = 2 };

// The one error of a round trip: the closure threw, or the actor could not
// run it (queue closed, runtime gone). The state is as it was.
struct MutatePanicked {
  // "mutate closure panicked; session state left unchanged"
  static std::string_view message() noexcept;
  // "MutatePanicked"
  static std::string_view debug_name() noexcept;
  bool operator==(const MutatePanicked&) const = default;
};

template <typename R>
using MutateResult = common::Result<R, MutatePanicked>;
template <typename R>
using MutateCallback = common::UniqueFunction<void(MutateResult<R>)>;

// Shorthands for `try_mutate` closures: `return commit(value);`.
template <typename R>
std::pair<std::decay_t<R>, MutationDecision> commit(R&& value) {
  return {std::forward<R>(value), MutationDecision::Commit};
}
template <typename R>
std::pair<std::decay_t<R>, MutationDecision> discard(R&& value) {
  return {std::forward<R>(value), MutationDecision::Discard};
}

// The text of a caught exception: what() of a std::exception, the string of
// a thrown std::string or C string, else "non-string panic payload".
std::string panic_text(const std::exception_ptr& panic);

namespace detail {

// Both log at ERROR with target "session_actor::actor".
void log_mutate_panic(const std::exception_ptr& panic);
void log_merge_panic(const std::exception_ptr& panic);

template <typename T>
struct DecidedValue {
  static_assert(sizeof(T) == 0, "a try_mutate closure returns std::pair<R, MutationDecision> or MutationDecision");
};
template <typename R>
struct DecidedValue<std::pair<R, MutationDecision>> {
  using type = R;
};
template <>
struct DecidedValue<MutationDecision> {
  using type = void;
};

// The caller's end of one reply: a callback posted to the runtime, or a
// promise. Destroyed unanswered (the command was dropped) it answers
// MutatePanicked.
template <typename R>
class ReplyEndpoint {
public:
  ReplyEndpoint(common::Runtime& runtime, MutateCallback<R> done)
      : runtime_(&runtime), done_(std::move(done)), armed_(true) {}
  explicit ReplyEndpoint(std::promise<MutateResult<R>> promise) : promise_(std::move(promise)), armed_(true) {}
  ReplyEndpoint(ReplyEndpoint&& other) noexcept
      : runtime_(other.runtime_), done_(std::move(other.done_)), promise_(std::move(other.promise_)),
        armed_(std::exchange(other.armed_, false)) {}
  ReplyEndpoint& operator=(ReplyEndpoint&&) = delete;
  ReplyEndpoint(const ReplyEndpoint&) = delete;
  ReplyEndpoint& operator=(const ReplyEndpoint&) = delete;
  ~ReplyEndpoint() {
    if (armed_) send(MutateResult<R>(MutatePanicked{}));
  }

  void send(MutateResult<R> result) {
    armed_ = false;
    if (promise_) {
      promise_->set_value(std::move(result));
    } else if (done_) {
      runtime_->post([done = std::move(done_), result = std::move(result)]() mutable { done(std::move(result)); });
    }
  }

private:
  common::Runtime* runtime_ = nullptr;
  MutateCallback<R> done_;
  std::optional<std::promise<MutateResult<R>>> promise_;
  bool armed_ = false;
};

template <typename S>
class Core;

template <typename S>
class Command {
public:
  virtual ~Command() = default;
  // Runs on the actor, which holds no lock meanwhile.
  virtual void run(Core<S>& core) = 0;
};

// The shared part of one actor: the queue, the drain scheduling, the
// working reference and the slot.
template <typename S>
class Core {
public:
  using Slot = WatchCell<std::shared_ptr<const S>>;

  Core(common::Runtime& runtime, std::shared_ptr<Slot> slot)
      : runtime_(&runtime), slot_(std::move(slot)), working_(slot_->get()) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core() {
    // Only reached without a finished drain when the runtime dropped it.
    if (!ended_) slot_->close();
  }

  common::Runtime& runtime() const noexcept { return *runtime_; }
  const std::shared_ptr<Slot>& slot() const noexcept { return slot_; }

  // Queues `command` behind every command pushed before it and makes sure a
  // drain runs. Never blocks on the actor; drops the command (its caller
  // receives MutatePanicked) once the queue is closed or the runtime is shut
  // down. `run_when_idle`: for a caller that blocks until the command has
  // run (a future's): when no drain is posted or running, the command runs
  // at once on the caller's thread, which would only wait for it otherwise;
  // what is queued behind it meanwhile is left to a posted drain. A waiting
  // thread then takes no hand-over to a runtime worker, which on a busy
  // machine may wait several milliseconds for a core.
  static void enqueue(const std::shared_ptr<Core>& self, std::unique_ptr<Command<S>> command,
                      bool run_when_idle = false) {
    bool post = false;
    bool run_here = false;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->queue_closed_ && !self->runtime_->is_shut_down()) {
        self->queue_.push_back(std::move(command));
        ++self->in_flight_;
        if (run_when_idle && self->drain_ == DrainState::Idle && !self->ended_) {
          self->drain_ = DrainState::Running;
          run_here = true;
        } else {
          post = self->begin_drain_locked();
        }
      }
    }
    if (command) {
      command.reset(); // outside the lock: its closure may own a sender
      abandon_if_idle(self);
      return;
    }
    if (run_here) run_drain(self, 1);
    if (post) post_drain(self);
  }

  // The last sender is gone: no more commands; the queued ones still run.
  static void close_queue(const std::shared_ptr<Core>& self) {
    bool post = false;
    {
      std::lock_guard lock(self->mutex_);
      self->queue_closed_ = true;
      post = self->begin_drain_locked();
    }
    if (post) post_drain(self);
  }

  bool accepting() const {
    std::lock_guard lock(mutex_);
    return !queue_closed_ && !runtime_->is_shut_down();
  }

  // Commands queued plus the one running.
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
  }

  // --- used by commands, on the actor only ---

  // The record the actor works on (the published one between commands).
  const S& current() const noexcept { return *working_; }

  // The working record, copied first unless it is already a private copy.
  S& make_exclusive() {
    if (!private_) {
      private_ = std::make_shared<S>(*working_);
      working_ = private_;
    }
    return *private_;
  }

  // Publishes the working record; the record it replaces is released here,
  // outside the slot's lock.
  void publish() {
    std::shared_ptr<const S> previous = slot_->replace(working_);
    private_.reset();
  }

  // Throws the working changes away: back to the published record.
  void roll_back() {
    private_.reset();
    working_ = slot_->get();
  }

private:
  enum class DrainState : std::uint8_t { Idle, Posted, Running };

  // Posted with each drain. Dropped without running (the runtime shut down)
  // it lets the callers go with MutatePanicked and closes the slot.
  struct DrainTicket {
    std::shared_ptr<Core> core;
    explicit DrainTicket(std::shared_ptr<Core> c) : core(std::move(c)) {}
    DrainTicket(DrainTicket&&) noexcept = default;
    DrainTicket& operator=(DrainTicket&&) = delete;
    ~DrainTicket() {
      if (!core) return;
      {
        std::lock_guard lock(core->mutex_);
        if (core->drain_ == DrainState::Posted) core->drain_ = DrainState::Idle;
      }
      abandon_if_idle(core);
    }
  };

  // Commands per drain before it posts itself again, so that one busy
  // session does not hold a worker from other work.
  static constexpr int batch_size = 32;

  // Under the lock: true when the caller must post a drain.
  bool begin_drain_locked() {
    if (drain_ != DrainState::Idle || ended_) return false;
    if (queue_.empty() && !queue_closed_) return false;
    drain_ = DrainState::Posted;
    return true;
  }

  // Outside the lock: a dropped post comes back through the ticket.
  static void post_drain(const std::shared_ptr<Core>& self) {
    self->runtime_->post([ticket = DrainTicket(self)]() mutable {
      std::shared_ptr<Core> core = std::move(ticket.core);
      drain(core);
    });
  }

  static void drain(const std::shared_ptr<Core>& self) {
    {
      std::lock_guard lock(self->mutex_);
      if (self->ended_) return; // abandoned while this drain waited
      self->drain_ = DrainState::Running;
    }
    run_drain(self, batch_size);
  }

  // With the drain Running (taken by the caller): runs up to `limit`
  // commands, then posts the drain again when more are queued.
  static void run_drain(const std::shared_ptr<Core>& self, int limit) {
    for (int done = 0;; ++done) {
      std::unique_ptr<Command<S>> command;
      bool end = false;
      bool again = false;
      {
        std::lock_guard lock(self->mutex_);
        if (self->queue_.empty()) {
          self->drain_ = DrainState::Idle;
          if (self->queue_closed_ && !self->ended_) {
            self->ended_ = true;
            end = true;
          }
        } else if (done == limit) {
          self->drain_ = DrainState::Posted;
          again = true;
        } else {
          command = std::move(self->queue_.front());
          self->queue_.pop_front();
        }
      }
      if (end) self->finish();
      if (again) post_drain(self);
      if (!command) return;
      command->run(*self);
      command.reset(); // may drop the last sender, which closes the queue
      std::lock_guard lock(self->mutex_);
      --self->in_flight_;
    }
  }

  // When the runtime is shut down and no drain is running: drops every
  // queued command and ends the actor. A drain still posted then finds the
  // actor ended and returns at once.
  static void abandon_if_idle(const std::shared_ptr<Core>& self) {
    std::deque<std::unique_ptr<Command<S>>> dropped;
    bool end = false;
    {
      std::lock_guard lock(self->mutex_);
      if (self->drain_ == DrainState::Running || !self->runtime_->is_shut_down()) return;
      self->queue_closed_ = true;
      self->in_flight_ -= self->queue_.size();
      dropped.swap(self->queue_);
      if (!self->ended_) {
        self->ended_ = true;
        end = true;
      }
    }
    dropped.clear();
    if (end) self->finish();
  }

  // Ends the actor: its working reference goes, the slot closes.
  void finish() {
    private_.reset();
    working_.reset();
    slot_->close();
  }

  common::Runtime* runtime_;
  std::shared_ptr<Slot> slot_;

  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Command<S>>> queue_;
  std::size_t in_flight_ = 0;
  bool queue_closed_ = false;
  bool ended_ = false;
  DrainState drain_ = DrainState::Idle;

  // Touched by the drain only (one at a time).
  std::shared_ptr<const S> working_;
  std::shared_ptr<S> private_; // set while working_ is a private copy
};

template <typename S, typename R, typename F, bool Decides>
class MutationCommand final : public Command<S> {
public:
  MutationCommand(F fn, ReplyEndpoint<R> reply) : fn_(std::move(fn)), reply_(std::move(reply)) {}

  void run(Core<S>& core) override {
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::optional<Value> value;
    MutationDecision decision = MutationDecision::Commit;
    try {
      S& state = core.make_exclusive();
      if constexpr (Decides && std::is_void_v<R>) {
        decision = std::invoke(fn_, state);
        value.emplace();
      } else if constexpr (Decides) {
        auto [result, decided] = std::invoke(fn_, state);
        value.emplace(std::move(result));
        decision = decided;
      } else if constexpr (std::is_void_v<R>) {
        std::invoke(fn_, state);
        value.emplace();
      } else {
        value.emplace(std::invoke(fn_, state));
      }
    } catch (...) {
      log_mutate_panic(std::current_exception());
      core.roll_back();
      reply_.send(MutateResult<R>(MutatePanicked{}));
      return;
    }
    if (decision == MutationDecision::Commit) {
      core.publish();
    } else {
      core.roll_back();
    }
    if constexpr (std::is_void_v<R>) {
      reply_.send(MutateResult<R>());
    } else {
      reply_.send(MutateResult<R>(std::move(*value)));
    }
  }

private:
  F fn_;
  ReplyEndpoint<R> reply_;
};

template <typename S>
class JobResultCommand final : public Command<S> {
public:
  JobResultCommand(std::uint64_t owner, std::uint64_t version, common::UniqueFunction<void(S&)> merge)
      : owner_(owner), version_(version), merge_(std::move(merge)) {}

  void run(Core<S>& core) override {
    try {
      if (!core.current().accepts_job_result(owner_, version_)) return;
      merge_(core.make_exclusive());
    } catch (...) {
      log_merge_panic(std::current_exception());
      core.roll_back();
      return;
    }
    core.publish();
  }

private:
  std::uint64_t owner_;
  std::uint64_t version_;
  common::UniqueFunction<void(S&)> merge_;
};

} // namespace detail

template <typename S, typename F>
using mutate_value_t = std::invoke_result_t<F&, S&>;
template <typename S, typename F>
using try_mutate_value_t = typename detail::DecidedValue<std::invoke_result_t<F&, S&>>::type;

template <typename S>
class SessionActor {
public:
  using State = S;
  using StatePtr = std::shared_ptr<const S>;
  using Slot = WatchCell<StatePtr>;

  // Starts the actor on `runtime` with `initial` as the slot's first value
  // (version 0).
  static SessionActor start(common::Runtime& runtime, S initial) {
    auto slot = std::make_shared<Slot>(std::make_shared<const S>(std::move(initial)), &runtime);
    auto core = std::make_shared<detail::Core<S>>(runtime, std::move(slot));
    return SessionActor(std::make_shared<Sender>(std::move(core)));
  }

  // Copies share one sender; the queue closes when the last one goes. A
  // moved-from actor may only be destroyed or assigned to.
  SessionActor(const SessionActor&) = default;
  SessionActor(SessionActor&&) noexcept = default;
  SessionActor& operator=(const SessionActor&) = default;
  SessionActor& operator=(SessionActor&&) noexcept = default;
  ~SessionActor() = default;

  // `fn(S&) -> R` always commits; `done` receives R or MutatePanicked.
  template <typename F>
  void mutate(F fn, MutateCallback<mutate_value_t<S, F>> done) const {
    using R = mutate_value_t<S, F>;
    send<R, false>(std::move(fn), detail::ReplyEndpoint<R>(core().runtime(), std::move(done)));
  }

  // `fn(S&) -> std::pair<R, MutationDecision>` (or `-> MutationDecision`):
  // committed or discarded as it decides; `done` receives R either way, or
  // MutatePanicked.
  template <typename F>
  void try_mutate(F fn, MutateCallback<try_mutate_value_t<S, F>> done) const {
    using R = try_mutate_value_t<S, F>;
    send<R, true>(std::move(fn), detail::ReplyEndpoint<R>(core().runtime(), std::move(done)));
  }

  // The same round trips for blocking-pool code and tests. A dropped command
  // completes the future with MutatePanicked. The caller waits for the
  // future, so when the actor is idle the closure runs on the caller's
  // thread before these return (still one command at a time, in push
  // order); else on a runtime worker as any other.
  template <typename F>
  std::future<MutateResult<mutate_value_t<S, F>>> mutate_future(F fn) const {
    using R = mutate_value_t<S, F>;
    std::promise<MutateResult<R>> promise;
    auto future = promise.get_future();
    send<R, false>(std::move(fn), detail::ReplyEndpoint<R>(std::move(promise)), true);
    return future;
  }

  template <typename F>
  std::future<MutateResult<try_mutate_value_t<S, F>>> try_mutate_future(F fn) const {
    using R = try_mutate_value_t<S, F>;
    std::promise<MutateResult<R>> promise;
    auto future = promise.get_future();
    send<R, true>(std::move(fn), detail::ReplyEndpoint<R>(std::move(promise)), true);
    return future;
  }

  // Runs `merge` and publishes, but only while
  // `state.accepts_job_result(owner, version)` holds when its turn comes;
  // a stale result is dropped unrun. No reply.
  void report_job_result(std::uint64_t owner, std::uint64_t version, common::UniqueFunction<void(S&)> merge) const {
    detail::Core<S>::enqueue(core_ptr(), std::make_unique<detail::JobResultCommand<S>>(owner, version, std::move(merge)));
  }

  // The last published record; the slot's read lock is held only to copy
  // the pointer. The record never changes while it is held.
  StatePtr snapshot() const { return core().slot()->get(); }

  // The published-state slot, for watchers.
  const std::shared_ptr<Slot>& published() const noexcept { return core().slot(); }

  // True once the actor takes no more commands (its runtime shut down).
  bool closed() const { return !core().accepting(); }

  // Commands queued or running.
  std::size_t pending() const { return core().pending(); }

private:
  struct Sender {
    explicit Sender(std::shared_ptr<detail::Core<S>> c) : core(std::move(c)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { detail::Core<S>::close_queue(core); }
    std::shared_ptr<detail::Core<S>> core;
  };

  explicit SessionActor(std::shared_ptr<Sender> sender) : sender_(std::move(sender)) {}

  detail::Core<S>& core() const noexcept { return *sender_->core; }
  const std::shared_ptr<detail::Core<S>>& core_ptr() const noexcept { return sender_->core; }

  // `run_when_idle`: a round trip whose caller waits for the reply, run on
  // its thread when the actor is idle.
  template <typename R, bool Decides, typename F>
  void send(F&& fn, detail::ReplyEndpoint<R> reply, bool run_when_idle = false) const {
    using Closure = std::decay_t<F>;
    detail::Core<S>::enqueue(core_ptr(),
                             std::make_unique<detail::MutationCommand<S, R, Closure, Decides>>(std::forward<F>(fn),
                                                                                                std::move(reply)),
                             run_when_idle);
  }



  std::shared_ptr<Sender> sender_;
};

} // namespace velmar::lsp_server::session_actor
