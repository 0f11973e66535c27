#pragma once
// Time sources of the session lock: wall time for what the session stores and shows, steady time (with a sleep
// that a stop request interrupts) for the timer thread. Tests substitute their own clock.

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace nimbra::session {

class Clock {
 public:
  using steady_time = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Unix time in whole milliseconds; never negative.
  virtual std::int64_t wall_ms() = 0;
  virtual steady_time steady_now() = 0;
  // Sleeps until `deadline`. Returns true when the deadline was reached, false when `stop` was requested first.
  virtual bool sleep_until(steady_time deadline, std::stop_token stop) = 0;
};

// The machine's own clocks.
class SystemClock final : public Clock {
 public:
  std::int64_t wall_ms() override;
  steady_time steady_now() override;
  bool sleep_until(steady_time deadline, std::stop_token stop) override;
};

// Milliseconds since 1970-01-01T00:00:00Z, the sub-millisecond part dropped; 0 before 1970.
std::int64_t unix_millis_now();

}  // namespace nimbra::session
