// The session lock plug-in seen from the pages, through the driver: its start state, which windows may lift the
// lock, which changes are announced with "session:changed", and the timer that ends a notification pause.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

namespace {

const std::string kCmd = "plugin:nimbra-session|";
const std::vector<std::string> kVirtualClock = {"NIMBRA_DRIVER_VIRTUAL_CLOCK=1"};

int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ojson session(Driver& d, const std::string& cmd, const ojson& args = ojson::object(),
              const std::string& window = "main") {
  return d.call(window, kCmd + cmd, args);
}

ojson state_of(Driver& d, const std::string& window = "main") {
  auto r = session(d, "session_state", ojson::object(), window);
  EXPECT_TRUE(r.contains("ok")) << window << ": " << r.dump();
  return r["ok"];
}

// The payload of the next "session:changed" delivered to the main window, or nothing after `ms`.
std::optional<ojson> next_change(Driver& d, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto e = d.event("session:changed", static_cast<int>(left.count()));
    if (!e) return std::nullopt;
    if ((*e)["window"] == "main") return (*e)["payload"];
  }
}

}  // namespace

TEST(SessionState, StartsLockedWithAutoLockAfterFifteenMinutesInEveryWindow) {
  TempHome home;
  const int64_t before = wall_now_ms();
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  const int64_t after = wall_now_ms();

  ojson s = state_of(d);
  std::vector<std::string> keys;
  for (auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"unlocked", "unlockUntil", "autoLockMin", "lastActivity", "focusedLabels",
                                            "notificationsPausedUntil"}));
  EXPECT_EQ(s["unlocked"], false);
  EXPECT_EQ(s["unlockUntil"], nullptr);
  EXPECT_EQ(s["autoLockMin"], 15);
  EXPECT_EQ(s["focusedLabels"], ojson::array());
  EXPECT_EQ(s["notificationsPausedUntil"], nullptr);
  ASSERT_TRUE(s["lastActivity"].is_number_integer());
  EXPECT_GE(s["lastActivity"].get<int64_t>(), before);
  EXPECT_LE(s["lastActivity"].get<int64_t>(), after);

  // One session for the whole process: every window reads the same state.
  for (const char* w : {"capture", "task-1", "sticky-x", "compact"}) EXPECT_EQ(state_of(d, w), s) << w;
}

TEST(SessionAcl, NoWindowMayUnlockAndThePopupSurfaceSeesNoSession) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  struct Case {
    const char* window;
    const char* cmd;
    ojson args;
  } cases[] = {
      {"main", "session_unlock", {{"proofToken", "proof"}}},
      {"capture", "session_unlock", {{"proofToken", "proof"}}},
      {"task-1", "session_unlock", {{"proofToken", "proof"}}},
      {"sticky-x", "session_unlock", {{"proofToken", "proof"}}},
      {"main", "session_unlock", {{"proofToken", ""}}},
      {"popup-surface", "session_state", ojson::object()},
      {"popup-surface", "session_set_auto_lock", {{"minutes", 1}}},
  };
  for (auto& c : cases) {
    auto r = session(d, c.cmd, c.args, c.window);
    EXPECT_EQ(r["err"], "Command " + kCmd + c.cmd + " not allowed by ACL") << c.window << " " << c.cmd;
  }
  EXPECT_EQ(state_of(d)["unlocked"], false);
  EXPECT_EQ(state_of(d)["autoLockMin"], 15);

  // A granted change is announced; it is the first announcement, so no refused call changed anything.
  auto set = session(d, "session_set_auto_lock", {{"minutes", 7}}, "task-1");
  ASSERT_TRUE(set.contains("ok")) << set.dump();
  auto first = next_change(d);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, set["ok"]);
  EXPECT_EQ((*first)["unlocked"], false);
}

// The clock is virtual and stands still while the calls run, so the timer changes nothing and every announcement
// comes from a call. Announcements reach the page in the order of the calls, so the list of payloads shows which
// call announced.
TEST(SessionEvents, OnlyRealChangesOfLockSettingOrPauseAreAnnounced) {
  TempHome home;
  Driver d(home, {}, kVirtualClock);
  ASSERT_TRUE(d.wait_ready());
  const int64_t start = state_of(d)["lastActivity"].get<int64_t>();
  // Five seconds on, so that an activity report has something to raise.
  ASSERT_EQ(d.ctl("advance", {{"ms", 5000}})["ok"], nullptr);
  const int64_t now = start + 5000;

  struct Step {
    const char* cmd;
    ojson args;
    bool announced;
    ojson expect;  // members the answer must hold
  } steps[] = {
      {"session_set_auto_lock", {{"minutes", -5}}, true, {{"autoLockMin", 0}}},
      {"session_set_auto_lock", {{"minutes", -5}}, false, {{"autoLockMin", 0}}},
      {"session_set_auto_lock", {{"minutes", 0}}, false, {{"autoLockMin", 0}}},
      {"session_activity", {{"label", "main"}, {"lastInputAt", now + 3'600'000}}, false, nullptr},
      {"session_focus_changed", {{"label", "main"}, {"focused", true}}, false, {{"lastActivity", now}}},
      {"session_activity", {{"label", "capture"}, {"lastInputAt", start + 1}}, false, nullptr},
      {"session_focus_changed", {{"label", "capture"}, {"focused", true}}, false,
       {{"lastActivity", now}, {"focusedLabels", ojson::array({"capture", "main"})}}},
      {"session_focus_changed", {{"label", "main"}, {"focused", false}}, false,
       {{"focusedLabels", ojson::array({"capture"})}}},
      {"session_lock_now", ojson::object(), false, {{"unlocked", false}}},
      {"session_pause_notifications", {{"until", now + 60'000}}, true, {{"notificationsPausedUntil", now + 60'000}}},
      {"session_pause_notifications", {{"until", now + 60'000}}, false, {{"notificationsPausedUntil", now + 60'000}}},
      {"session_pause_notifications", {{"until", now + 120'000}}, true, {{"notificationsPausedUntil", now + 120'000}}},
      {"session_pause_notifications", {{"until", now}}, true, {{"notificationsPausedUntil", nullptr}}},
      {"session_pause_notifications", {{"until", nullptr}}, false, {{"notificationsPausedUntil", nullptr}}},
      {"session_set_auto_lock", {{"minutes", nullptr}}, true, {{"autoLockMin", nullptr}, {"unlockUntil", nullptr}}},
      {"session_set_auto_lock", ojson::object(), false, {{"autoLockMin", nullptr}}},
      {"session_set_auto_lock", {{"minutes", 15}}, true, {{"autoLockMin", 15}}},
  };
  std::vector<ojson> announced;
  for (auto& s : steps) {
    auto r = session(d, s.cmd, s.args);
    ASSERT_TRUE(r.contains("ok")) << s.cmd << " " << s.args.dump() << ": " << r.dump();
    if (s.expect.is_null()) {
      EXPECT_EQ(r["ok"], nullptr) << s.cmd;
    } else {
      for (auto& [k, v] : s.expect.items()) EXPECT_EQ(r["ok"][k], v) << s.cmd << " " << s.args.dump() << " " << k;
    }
    if (s.announced) announced.push_back(r["ok"]);
  }

  std::vector<ojson> seen;
  while (seen.size() < announced.size()) {
    auto e = next_change(d);
    if (!e) break;
    seen.push_back(*e);
  }
  EXPECT_EQ(seen, announced);
}

TEST(SessionTimer, EndsANotificationPauseOnceTheClockReachesIt) {
  TempHome home;
  Driver d(home, {}, kVirtualClock);
  ASSERT_TRUE(d.wait_ready());
  // An hour on, so that only the session's own clock, not the machine's, can bring the pause to its end.
  const int64_t now = state_of(d)["lastActivity"].get<int64_t>() + 3'600'000;
  ASSERT_EQ(d.ctl("advance", {{"ms", 3'600'000}})["ok"], nullptr);
  const int64_t until = now + 1500;

  auto first = session(d, "session_pause_notifications", {{"until", until}});
  ASSERT_EQ(first["ok"]["notificationsPausedUntil"], until) << first.dump();
  auto announced = next_change(d);
  ASSERT_TRUE(announced);
  EXPECT_EQ(*announced, first["ok"]);
  // The same pause again changes nothing and is not announced.
  EXPECT_EQ(session(d, "session_pause_notifications", {{"until", until}})["ok"], first["ok"]);

  // A second of the session's clock: the pause is not over yet.
  ASSERT_EQ(d.ctl("advance", {{"ms", 1000}})["ok"], nullptr);
  EXPECT_EQ(state_of(d)["notificationsPausedUntil"], until);

  // The timer wakes once a second of that clock; keep the clock moving until it has ticked past the pause.
  std::optional<ojson> ended;
  for (int i = 0; i < 20 && !ended; ++i) {
    ASSERT_EQ(d.ctl("advance", {{"ms", 1000}})["ok"], nullptr);
    ended = next_change(d, 500);
  }
  ASSERT_TRUE(ended) << "the pause never ended";
  // The first announcement after the pause is its end: the repeated call announced nothing.
  ojson expected = first["ok"];
  expected["notificationsPausedUntil"] = nullptr;
  EXPECT_EQ(*ended, expected);
  EXPECT_EQ(state_of(d)["notificationsPausedUntil"], nullptr);
  EXPECT_FALSE(next_change(d, 300)) << "the end of the pause was announced more than once";
}
