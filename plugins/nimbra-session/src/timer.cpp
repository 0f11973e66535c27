/*
 * Runs the store's tick at an interval on a background thread. start_timer ends an earlier timer,
 * passes session_timer_loop to the spawner and keeps the control block and join handle in
 * timer_slot_ under timer_mutex_. The loop holds the store weakly, so the thread does not keep it
 * alive, and ends on a stop request, when the store is gone or after an exception. stop_timer
 * empties the slot and then stops and joins the thread outside the mutex.
 */
#include "nimbra/session/timer.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "nimbra/session/clock.hpp"
#include "nimbra/session/store.hpp"

namespace nimbra::session {

std::string os_thread_name(std::string_view name) {
  if (name.size() <= kOsThreadNameMax) return std::string(name);
  std::size_t cut = kOsThreadNameMax;
  // Back off over continuation bytes so that a multi-byte character is not split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

namespace {

class StdJoinHandle final : public JoinHandle {
 public:
  explicit StdJoinHandle(std::thread t) : thread_(std::move(t)) {}
  ~StdJoinHandle() override {
    // A handle dropped without a decision must not terminate the process.
    if (thread_.joinable()) thread_.detach();
  }
  void join() override {
    if (thread_.joinable()) thread_.join();
  }
  void detach() override {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  std::thread thread_;
};

// Set once by the thread when its body has returned.
class DoneLatch {
 public:
  void set() {
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_all();
  }
  // done_ is never reset, so a wait that begins after the thread has ended returns at once, and so
  // does a repeated one.
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

// Stands in for a thread that was started detached: joining waits for the latch, and detaching has
// nothing to release.
class LatchJoinHandle final : public JoinHandle {
 public:
  explicit LatchJoinHandle(std::shared_ptr<DoneLatch> done) : done_(std::move(done)) {}
  void join() override { done_->wait(); }
  void detach() override {}

 private:
  std::shared_ptr<DoneLatch> done_;
};

// Stops the thread and waits for it, or lets it go when the caller is that thread (it would never be joined).
void end_timer_thread(TimerHandle handle) {
  // The stop is requested before the choice below, so a thread that is let go also leaves its
  // loop.
  handle.control->stop.request_stop();
  if (handle.control->thread_id.load() == std::this_thread::get_id()) {
    handle.thread->detach();
    return;
  }
  handle.thread->join();
  // Read after the join, when the loop can no longer set it.
  if (handle.control->panicked.load()) {
    std::fputs(kTimerPanicLine, stderr);
    std::fflush(stderr);
  }
}

}  // namespace

SpawnResult spawn_std_thread(const std::string& name, std::function<void()> body) {
  try {
    std::thread t([os_name = os_thread_name(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), os_name.c_str());
      body();
    });
    return {std::make_unique<StdJoinHandle>(std::move(t)), {}};
  } catch (const std::system_error& e) {
    return {nullptr, e.what()};
  }
}

// The latch is shared by the thread and the handle, so either may outlive the other.
std::unique_ptr<JoinHandle> start_joinable(const std::function<void(std::function<void()>)>& start_detached,
                                           std::function<void()> body) {
  auto done = std::make_shared<DoneLatch>();
  start_detached([done, body = std::move(body)] {
    struct SetOnExit {
      DoneLatch& latch;
      // Runs during unwinding too, so a body that throws does not leave a joiner waiting.
      ~SetOnExit() { latch.set(); }
    } guard{*done};
    body();
  });
  return std::make_unique<LatchJoinHandle>(std::move(done));
}

void session_timer_loop(const std::shared_ptr<TimerControl>& control, const std::shared_ptr<Clock>& clock,
                        std::chrono::milliseconds interval, const std::weak_ptr<SessionStore>& store) {
  // Stored before the first tick, so that end_timer_thread can recognise a stop made from inside a
  // tick and avoid joining itself.
  control->thread_id.store(std::this_thread::get_id());
  const std::stop_token stop = control->stop.get_token();
  try {
    for (;;) {
      const auto now = clock->steady_now();
      // A deadline beyond what the clock can represent means: wait for the stop alone.
      const auto deadline = now > Clock::steady_time::max() - interval ? Clock::steady_time::max() : now + interval;
      if (!clock->sleep_until(deadline, stop)) return;
      // A clock may report that the deadline was reached although a stop was requested meanwhile,
      // so the stop is checked again before the tick.
      if (stop.stop_requested()) return;
      // Held for one tick. If this turns out to be the last reference, the store is destroyed on
      // this thread; its destructor detaches the thread and requests the stop that ends the next
      // sleep.
      const std::shared_ptr<SessionStore> strong = store.lock();
      if (!strong) return;
      strong->tick();
    }
  } catch (...) {
    // An exception leaving the thread would terminate the process, so it is recorded here and
    // reported by end_timer_thread.
    control->panicked.store(true);
  }
}

std::string SessionStore::start_timer(std::chrono::milliseconds interval, const ThreadSpawner& spawn) {
  // The old timer is ended first, so a failed spawn leaves no timer running. An empty return value
  // means success.
  stop_timer();
  auto control = std::make_shared<TimerControl>();
  std::weak_ptr<SessionStore> weak = weak_from_this();
  SpawnResult started = spawn(kTimerThreadName, [control, clock = clock_, interval, weak] {
    session_timer_loop(control, clock, interval, weak);
  });
  if (!started.handle) return started.error.empty() ? std::string("the timer thread could not be started")
                                                    : started.error;
  std::optional<TimerHandle> previous;
  {
    std::lock_guard lock(timer_mutex_);
    previous = std::exchange(timer_slot_, TimerHandle{std::move(control), std::move(started.handle)});
  }
  // Only a start racing this one can have left a handle here; it is ended like any other.
  if (previous) end_timer_thread(std::move(*previous));
  return {};
}

void SessionStore::stop_timer() {
  std::optional<TimerHandle> handle;
  {
    std::lock_guard lock(timer_mutex_);
    // Taking the handle out under the mutex gives it to one caller, and a second stop finds
    // nothing to do. The join happens after the mutex is released, because a tick in progress may
    // reach a callback that calls timer_running.
    handle = std::exchange(timer_slot_, std::nullopt);
  }
  if (handle) end_timer_thread(std::move(*handle));
}

// Tells whether a handle is held, not whether the thread is alive: after a loop ended by an
// exception it stays true until the timer is stopped.
bool SessionStore::timer_running() const {
  std::lock_guard lock(timer_mutex_);
  return timer_slot_.has_value();
}

}  // namespace nimbra::session
