/*
 * Two clocks with the same calls: one reads the system's time and really sleeps, the other holds a
 * time that moves only through advance. A sleep on either ends early when a stop is requested.
 */
#include "nimbra/fw/clock.hpp"

namespace nimbra::fw {

SteadyTime RealClock::steady_now() { return std::chrono::steady_clock::now(); }

int64_t RealClock::wall_ms() {
  return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool RealClock::sleep_until(SteadyTime deadline, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The condition is never true, so only the deadline or a stop ends the wait, not a spurious
  // wake-up.
  cv.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

VirtualClock::VirtualClock(int64_t wall_start_ms) : steady_(SteadyTime{} + std::chrono::hours(24)), wall_(wall_start_ms) {}

SteadyTime VirtualClock::steady_now() {
  std::lock_guard lock(mu_);
  return steady_;
}

int64_t VirtualClock::wall_ms() {
  std::lock_guard lock(mu_);
  return wall_;
}

bool VirtualClock::sleep_until(SteadyTime deadline, std::stop_token stop) {
  std::unique_lock lock(mu_);
  ++sleepers_;
  // Returns whether the deadline is reached, so a deadline already past gives true even after a
  // stop request, unlike in RealClock.
  bool reached = cv_.wait(lock, stop, [&] { return steady_ >= deadline; });
  --sleepers_;
  cv_.notify_all();
  return reached;
}

void VirtualClock::advance(Millis d) {
  {
    // Both times move under one lock, which is released before the sleepers are woken because they
    // need it.
    std::lock_guard lock(mu_);
    steady_ += d;
    wall_ += d.count();
    ++epoch_;
  }
  cv_.notify_all();
  // Give woken sleepers a moment to run their work before the caller goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int VirtualClock::sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

}  // namespace nimbra::fw
