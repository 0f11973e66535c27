#pragma once
// The session timer thread: wakes once per interval and applies the time rules of the session lock. It holds
// only a weak reference to the store, so releasing the store is never held up by it; a stop request wakes its
// sleep at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace nimbra::session {

class Clock;
class SessionStore;

inline constexpr const char* kTimerThreadName = "nimbra-session-timer";
inline constexpr std::chrono::milliseconds kTimerInterval{1000};
inline constexpr std::size_t kOsThreadNameMax = 15;  // Linux keeps 15 bytes of a thread's name
inline constexpr const char* kTimerPanicLine = "nimbra-session: the timer thread panicked\n";

// The name Linux can give a thread: the first 15 bytes of `name`, not cutting a UTF-8 sequence.
std::string os_thread_name(std::string_view name);

// A started thread, to be joined or let go exactly once.
class JoinHandle {
 public:
  virtual ~JoinHandle() = default;
  virtual void join() = 0;
  virtual void detach() = 0;
};

// A started thread, or the error that kept it from starting.
struct SpawnResult {
  std::unique_ptr<JoinHandle> handle;  // null on failure
  std::string error;
};

// Starts a thread with the given name running `body`.
using ThreadSpawner = std::function<SpawnResult(const std::string& name, std::function<void()> body)>;

// A ThreadSpawner on std::thread that names the thread through pthread_setname_np.
SpawnResult spawn_std_thread(const std::string& name, std::function<void()> body);

// For thread services that only start detached threads: starts `body` through `start_detached` (which runs the
// function it is given on a new thread, and throws when it cannot) and answers a handle whose join() waits until
// the body has returned. An exception from `start_detached` reaches the caller.
std::unique_ptr<JoinHandle> start_joinable(const std::function<void(std::function<void()>)>& start_detached,
                                           std::function<void()> body);

// Shared between the store's slot and the thread's body.
struct TimerControl {
  std::stop_source stop;
  std::atomic<std::thread::id> thread_id{};  // set by the thread as its first act
  std::atomic<bool> panicked{false};
};

// What the store keeps in its timer slot while a thread runs.
struct TimerHandle {
  std::shared_ptr<TimerControl> control;
  std::unique_ptr<JoinHandle> thread;
};

// The body of the timer thread: sleep one interval (counted from the end of the previous tick), tick, repeat,
// until a stop is requested or the store is gone. An exception ends the thread and marks it as panicked.
void session_timer_loop(const std::shared_ptr<TimerControl>& control, const std::shared_ptr<Clock>& clock,
                        std::chrono::milliseconds interval, const std::weak_ptr<SessionStore>& store);

}  // namespace nimbra::session
