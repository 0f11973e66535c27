#pragma once
// A store on a fake clock that records every announced snapshot.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "fake_clock.hpp"
#include "nimbra/session/store.hpp"

namespace nimbra::session::testing {

inline constexpr std::int64_t kStart = 1'700'000'000'000;

class SessionFixture : public ::testing::Test {
 protected:
  std::vector<SessionSnapshot> events() const {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  std::size_t event_count() const { return events().size(); }
  SessionSnapshot last_event() const {
    const auto all = events();
    return all.empty() ? SessionSnapshot{} : all.back();
  }
  // The store unlocked at the current time, with the given auto-lock minutes, no event recorded.
  void unlocked_with(std::optional<std::int32_t> minutes) {
    store->set_auto_lock(minutes);
    store->unlock("proof");
    clear_events();
  }
  void clear_events() {
    std::lock_guard lock(events_mutex_);
    events_.clear();
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kStart);
  mutable std::mutex events_mutex_;
  std::vector<SessionSnapshot> events_;
  std::shared_ptr<SessionStore> store = SessionStore::create(clock, [this](const SessionSnapshot& s) {
    std::lock_guard lock(events_mutex_);
    events_.push_back(s);
  });
};

}  // namespace nimbra::session::testing
