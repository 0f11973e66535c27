#pragma once
// The one source of time: wall time for what is stored or shown, steady time for timers. Tests drive a virtual
// clock so that timers fire without waiting.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

namespace nimbra::fw {

using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime steady_now() = 0;
  virtual int64_t wall_ms() = 0;  // milliseconds since the Unix epoch
  // Sleeps until steady_now() >= deadline; returns false when stopped first.
  virtual bool sleep_until(SteadyTime deadline, std::stop_token stop) = 0;
  bool sleep_for(Millis d, std::stop_token stop) { return sleep_until(steady_now() + d, std::move(stop)); }
};

class RealClock : public Clock {
 public:
  SteadyTime steady_now() override;
  int64_t wall_ms() override;
  bool sleep_until(SteadyTime deadline, std::stop_token stop) override;
};

// Time moves only when advanced.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t wall_start_ms);
  SteadyTime steady_now() override;
  int64_t wall_ms() override;
  bool sleep_until(SteadyTime deadline, std::stop_token stop) override;
  // Moves time forward and wakes the sleepers whose deadline passed; waits briefly for them to settle.
  void advance(Millis d);
  int sleepers() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  SteadyTime steady_;
  int64_t wall_;
  int sleepers_ = 0;
  uint64_t epoch_ = 0;
};

}  // namespace nimbra::fw
