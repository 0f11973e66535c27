/*
 * Keeps virtual wall and steady times under one mutex, with one condition variable that serves
 * both sleepers and tests waiting for a sleep.
 */
#include "fake_clock.hpp"

#include <chrono>

namespace nimbra::session::testing {

std::int64_t FakeClock::wall_ms() {
  std::lock_guard lock(m_);
  return wall_;
}

Clock::steady_time FakeClock::steady_now() {
  std::lock_guard lock(m_);
  return steady_;
}

bool FakeClock::sleep_until(steady_time deadline, std::stop_token stop) {
  std::unique_lock lock(m_);
  // Counted while the mutex is held, which is released only by the wait itself, so a test that
  // sees the new count and then advances the time cannot slip in before the sleeper is waiting.
  ++sleeps_;
  cv_.notify_all();
  return cv_.wait(lock, stop, [&] { return steady_ >= deadline; });
}

void FakeClock::advance_ms(std::int64_t ms) {
  std::lock_guard lock(m_);
  wall_ += ms;
  steady_ += std::chrono::milliseconds(ms);
  cv_.notify_all();
}

void FakeClock::set_wall_ms(std::int64_t ms) {
  std::lock_guard lock(m_);
  // Wakes nobody, since deadlines are in steady time.
  wall_ = ms;
}

bool FakeClock::wait_for_sleeps(std::uint64_t count) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return sleeps_ >= count; });
}

std::uint64_t FakeClock::sleeps() const {
  std::lock_guard lock(m_);
  return sleeps_;
}

}  // namespace nimbra::session::testing
