#include "nimbra/session/clock.hpp"

#include <condition_variable>
#include <mutex>

namespace nimbra::session {

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  // The system clock counts in a unit finer than a millisecond in a signed 64-bit value, so its reading in
  // milliseconds always fits; only a time before 1970 needs a bound.
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::int64_t SystemClock::wall_ms() { return unix_millis_now(); }

Clock::steady_time SystemClock::steady_now() { return std::chrono::steady_clock::now(); }

bool SystemClock::sleep_until(steady_time deadline, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds: only the deadline or the stop request (which notifies the wait) end it.
  cv.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace nimbra::session
