#pragma once
// A clock that moves only when a test advances it. Sleepers wake when the steady time reaches their deadline or
// a stop is requested; tests can wait until the timer thread has gone back to sleep, which tells them a tick is
// over without any timing guesswork.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "nimbra/session/clock.hpp"

namespace nimbra::session::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t wall_ms) : wall_(wall_ms) {}

  std::int64_t wall_ms() override;
  steady_time steady_now() override;
  bool sleep_until(steady_time deadline, std::stop_token stop) override;

  // Moves both clocks forward and wakes the sleepers whose deadline has come.
  void advance_ms(std::int64_t ms);
  // Moves only the wall clock, forward or back (a user setting the system time).
  void set_wall_ms(std::int64_t ms);
  // Waits until `sleep_until` has been entered at least `count` times in all. Returns false after a generous
  // safety limit, so that a broken timer fails the test instead of hanging it.
  bool wait_for_sleeps(std::uint64_t count);
  std::uint64_t sleeps() const;

 private:
  mutable std::mutex m_;
  std::condition_variable_any cv_;
  std::int64_t wall_;
  steady_time steady_{};
  std::uint64_t sleeps_ = 0;
};

}  // namespace nimbra::session::testing
