// The time rules applied by one tick: auto-lock after inactivity, after a loss of focus in the zero-minute mode,
// and the end of a notification pause.

#include "session_fixture.hpp"

namespace nimbra::session::testing {
namespace {

class TickTest : public SessionFixture {
 protected:
  // Ticks with the wall clock at kStart + offset.
  void tick_at(std::int64_t offset) {
    clock->set_wall_ms(kStart + offset);
    store->tick();
  }
  bool unlocked() const { return store->state().unlocked; }
};

TEST_F(TickTest, InactivityLocksAtTheFirstTickAtOrAfterTheDeadlineAndAnnouncesOnce) {
  unlocked_with(1);
  tick_at(59'999);
  EXPECT_TRUE(unlocked());
  EXPECT_EQ(event_count(), 0u);
  tick_at(60'000);
  EXPECT_FALSE(unlocked());
  ASSERT_EQ(event_count(), 1u);
  EXPECT_FALSE(last_event().unlocked);
  EXPECT_EQ(last_event().unlock_until, std::nullopt);
  tick_at(60'001);
  tick_at(600'000);
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(TickTest, ActivityPushesTheDeadlineBack) {
  unlocked_with(1);
  clock->set_wall_ms(kStart + 30'000);
  store->activity(kStart + 30'000);
  tick_at(60'000);
  EXPECT_TRUE(unlocked());
  tick_at(90'000);
  EXPECT_FALSE(unlocked());
}

TEST_F(TickTest, AClockSetBackLocksNothingUntilItCatchesUp) {
  unlocked_with(1);
  tick_at(-3'600'000);
  EXPECT_TRUE(unlocked());
  tick_at(59'000);
  EXPECT_TRUE(unlocked());
  tick_at(60'000);
  EXPECT_FALSE(unlocked());
}

TEST_F(TickTest, AutoLockOffNeverLocks) {
  unlocked_with(std::nullopt);
  tick_at(std::numeric_limits<std::int64_t>::max() - kStart);
  EXPECT_TRUE(unlocked());
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(TickTest, LossOfTheLastFocusLocksAfterHalfASecondInTheZeroMinuteMode) {
  store->focus_changed("main", true);
  store->focus_changed("capture", true);
  unlocked_with(0);
  store->focus_changed("capture", false);  // "main" still holds the focus: no count starts
  tick_at(10'000);
  EXPECT_TRUE(unlocked());

  tick_at(20'000);
  store->focus_changed("main", false);  // T = 20000
  tick_at(20'499);
  EXPECT_TRUE(unlocked());
  tick_at(20'500);
  EXPECT_FALSE(unlocked());
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(TickTest, RegainingFocusCancelsTheCount) {
  store->focus_changed("main", true);
  unlocked_with(0);
  clock->set_wall_ms(kStart + 1000);
  store->focus_changed("main", false);
  clock->set_wall_ms(kStart + 1300);
  store->focus_changed("sticky-next", true);
  for (std::int64_t t : {1'500, 2'000, 60'000}) tick_at(t);
  EXPECT_TRUE(unlocked());
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(TickTest, DestroyedLastWindowCountsAsALossOfFocus) {
  store->focus_changed("task-1", true);
  unlocked_with(0);
  store->record_focus("task-1");
  tick_at(500);
  EXPECT_FALSE(unlocked());
}

TEST_F(TickTest, LossOfFocusInAMinutesModeStartsNoCount) {
  // With 15 minutes the loss of focus is not recorded, so switching to 0 afterwards counts from the first tick
  // that sees no focused window, not from the loss.
  store->focus_changed("main", true);
  unlocked_with(15);
  store->focus_changed("main", false);  // at kStart
  store->set_auto_lock(0);
  tick_at(10'000);
  EXPECT_TRUE(unlocked());
  tick_at(10'499);
  EXPECT_TRUE(unlocked());
  tick_at(10'500);
  EXPECT_FALSE(unlocked());
}

TEST_F(TickTest, SessionUnlockedWithNoFocusedWindowStillLocksInTheZeroMinuteMode) {
  // No window ever reported focus (the session was unlocked from the background).
  unlocked_with(0);
  tick_at(1'000);
  EXPECT_TRUE(unlocked());
  tick_at(2'000);
  EXPECT_FALSE(unlocked());
  EXPECT_EQ(event_count(), 1u);

  // A focus report in between stops the count.
  store->unlock("p");
  tick_at(3'000);
  store->focus_changed("main", true);
  tick_at(4'000);
  EXPECT_TRUE(unlocked());
}

TEST_F(TickTest, ALossReportedForAWindowWithoutFocusStartsNoCount) {
  unlocked_with(0);
  store->focus_changed("ghost", false);  // at kStart; "ghost" never had the focus
  tick_at(500);                          // only now does the count start
  EXPECT_TRUE(unlocked());
  tick_at(1'000);
  EXPECT_FALSE(unlocked());
}

TEST_F(TickTest, AnUnlockEndsAPendingCountEvenWhenAlreadyUnlocked) {
  store->focus_changed("main", true);
  unlocked_with(0);
  store->focus_changed("main", false);  // count from kStart
  clock->set_wall_ms(kStart + 10'000);
  store->unlock("p");  // drops the old mark; the next tick starts a new count
  tick_at(10'000);
  EXPECT_TRUE(unlocked());
  tick_at(10'500);
  EXPECT_FALSE(unlocked());
}

TEST_F(TickTest, AnExpiredPauseEndsEvenWhileLocked) {
  store->pause_notifications(kStart + 1'500);
  clear_events();
  tick_at(1'499);
  EXPECT_EQ(event_count(), 0u);
  tick_at(1'500);
  ASSERT_EQ(event_count(), 1u);
  EXPECT_EQ(last_event().notifications_paused_until, std::nullopt);
  EXPECT_FALSE(last_event().unlocked);
  tick_at(3'000);
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(TickTest, LockAndPauseEndInOneTickMakeOneAnnouncement) {
  unlocked_with(1);
  store->pause_notifications(kStart + 30'000);
  clear_events();
  tick_at(60'000);
  ASSERT_EQ(event_count(), 1u);
  EXPECT_FALSE(last_event().unlocked);
  EXPECT_EQ(last_event().notifications_paused_until, std::nullopt);
}

}  // namespace
}  // namespace nimbra::session::testing
