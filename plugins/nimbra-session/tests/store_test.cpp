// The session store's commands and window-event updates, called directly.

#include <algorithm>
#include <limits>
#include <thread>

#include "session_fixture.hpp"

namespace nimbra::session::testing {
namespace {

// Calls the store's commands and window-event updates directly, then checks both the snapshot it
// hands back and how many announcements the fixture's listener recorded. No test here starts the
// timer or ticks, so each change comes from the call itself. Time stands still unless a test moves
// the fake clock, which makes the expected times exact sums. Many tests empty the recorded events
// after their setup, so that later counts cover only the step under test. The last test drops the
// single thread and checks recorded snapshots against rules that hold in any interleaving.
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

using StoreTest = SessionFixture;

TEST_F(StoreTest, StartsLockedWithFifteenMinutesAndWritesTheSnapshotInItsMemberOrder) {
  // Compares the whole text, so reordering members or leaving out an absent time instead of
  // writing null fails. The last activity is already kStart because a new store takes the clock's
  // current time.
  EXPECT_EQ(store->state().to_json().dump(),
            R"({"unlocked":false,"unlockUntil":null,"autoLockMin":15,"lastActivity":1700000000000,)"
            R"("focusedLabels":[],"notificationsPausedUntil":null})");
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(StoreTest, EmptyProofIsRefusedAndAnyOtherUnlocksOnce) {
  auto [refused, snap] = store->unlock("");
  EXPECT_EQ(refused, UnlockOutcome::InvalidProof);
  EXPECT_FALSE(snap.unlocked);
  EXPECT_EQ(event_count(), 0u);

  clock->advance_ms(5000);
  // A single space is accepted, which shows that the proof is not trimmed before the check for
  // emptiness.
  auto [ok, unlocked] = store->unlock(" ");
  EXPECT_EQ(ok, UnlockOutcome::Unlocked);
  EXPECT_TRUE(unlocked.unlocked);
  EXPECT_EQ(unlocked.last_activity, kStart + 5000);
  // The deadline counts from the last activity: 15 minutes are 900000 ms, so it is kStart +
  // 905000.
  EXPECT_EQ(unlocked.unlock_until, kStart + 5000 + 15 * 60000);
  ASSERT_EQ(event_count(), 1u);
  EXPECT_EQ(last_event(), unlocked);

  // Unlocking again is not a change, but it still counts as activity.
  clock->advance_ms(1000);
  auto [again, snap2] = store->unlock("x");
  EXPECT_EQ(again, UnlockOutcome::Unlocked);
  EXPECT_EQ(snap2.last_activity, kStart + 6000);
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(StoreTest, UnlockNeverLowersTheLastActivity) {
  clock->set_wall_ms(kStart - 3'600'000);  // the system time was set back
  // The store already knows kStart as its last activity, so an unlock at an earlier wall time
  // keeps the larger value.
  EXPECT_EQ(store->unlock("p").second.last_activity, kStart);
}

TEST_F(StoreTest, LockNowAnnouncesOnlyARealLock) {
  store->lock_now();
  EXPECT_EQ(event_count(), 0u);
  store->unlock("p");
  // Drops the unlock's own announcement, so the count of one below belongs to the lock alone.
  clear_events();
  const auto snap = store->lock_now();
  EXPECT_FALSE(snap.unlocked);
  EXPECT_EQ(snap.unlock_until, std::nullopt);
  ASSERT_EQ(event_count(), 1u);
  EXPECT_FALSE(last_event().unlocked);
}

TEST_F(StoreTest, LockingKeepsPauseActivityAndFocus) {
  store->unlock("p");
  store->focus_changed("main", true);
  store->pause_notifications(kStart + 60000);
  // Without this step the report below would be capped at kStart and could not show that locking
  // keeps a newer activity.
  clock->advance_ms(10);
  store->activity(kStart + 10);
  const auto snap = store->lock_now();
  EXPECT_EQ(snap.notifications_paused_until, kStart + 60000);
  EXPECT_EQ(snap.last_activity, kStart + 10);
  EXPECT_EQ(snap.focused_labels, std::vector<std::string>{"main"});
}

TEST_F(StoreTest, AutoLockSettingAnnouncesOnlyChanges) {
  struct Step {
    std::optional<std::int32_t> minutes;
    std::optional<std::int32_t> stored;
    bool announced;
  };
  // Starts at 15.
  const Step steps[] = {
      {15, 15, false},
      {-5, 0, true},
      {0, 0, false},
      {std::numeric_limits<std::int32_t>::min(), 0, false},
      {std::nullopt, std::nullopt, true},
      {std::nullopt, std::nullopt, false},
      {0, 0, true},  // switching back on is always announced
      {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), true},
      {1, 1, true},
  };
  // The steps share one store, so each is judged against the value the step before it left. -5 is
  // stored as 0 and announced as a change from 15; the next 0 and the smallest integer also give 0
  // and stay silent.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.minutes ? std::to_string(*step.minutes) : "null");
    const auto before = event_count();
    const auto snap = store->set_auto_lock(step.minutes);
    EXPECT_EQ(snap.auto_lock_min, step.stored);
    EXPECT_EQ(event_count() - before, step.announced ? 1u : 0u);
  }
}

TEST_F(StoreTest, AutoLockSettingLeavesLockAndActivityAlone) {
  store->unlock("p");
  const auto before = store->state();
  const auto after = store->set_auto_lock(std::nullopt);
  EXPECT_TRUE(after.unlocked);
  EXPECT_EQ(after.last_activity, before.last_activity);
  EXPECT_EQ(after.unlock_until, std::nullopt);  // no deadline while auto-lock is off
  // Zero minutes gives no deadline either, since that mode locks on lost focus and not on time
  // since the last activity.
  EXPECT_EQ(store->set_auto_lock(0).unlock_until, std::nullopt);
}

TEST_F(StoreTest, UnlockDeadlineSaturatesAtTheEndOfTheRange) {
  store->unlock("p");
  store->activity(kI64Max);  // capped at now
  EXPECT_EQ(store->state().last_activity, kStart);
  // One millisecond past the last start that fits: kI64Max - 899999 + 900000 would be kI64Max + 1,
  // so the sum must be held at the maximum. The clock moves first because activity is capped at
  // now.
  clock->set_wall_ms(kI64Max - 899'999);
  store->activity(kI64Max - 899'999);
  EXPECT_EQ(store->state().unlock_until, kI64Max);
  clock->set_wall_ms(kI64Max - 900'000);  // clock back; activity stays
  EXPECT_EQ(store->state().unlock_until, kI64Max);
}

TEST_F(StoreTest, ActivityIsCappedAtNowNeverDecreasesAndIsNeverAnnounced) {
  struct Case {
    std::int64_t last_input_at;
    std::int64_t expected;
  };
  clock->advance_ms(10'000);  // now = kStart + 10000
  const Case cases[] = {
      {kStart + 99'999'999, kStart + 10'000},  // a future report counts as now
      {kStart + 5'000, kStart + 10'000},       // older than what is known: nothing
      {std::numeric_limits<std::int64_t>::min(), kStart + 10'000},
  };
  // The order matters: the first case raises the activity to kStart + 10000, and the two older
  // reports must then leave it there.
  for (const auto& c : cases) {
    store->activity(c.last_input_at);
    EXPECT_EQ(store->state().last_activity, c.expected);
  }
  clock->advance_ms(5'000);
  // Now is kStart + 15000, so this report lies between the known activity and now and is stored as
  // given, not replaced by now.
  store->activity(kStart + 12'000);
  EXPECT_EQ(store->state().last_activity, kStart + 12'000);
  EXPECT_FALSE(store->state().unlocked);  // works while locked, unlocks nothing
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(StoreTest, FocusedLabelsAreASortedSetAndNeverAnnounced) {
  // The second "main" adds no entry, and the labels come back sorted, not in the order they
  // arrived.
  for (const char* label : {"main", "sticky-next", "capture", "main"}) store->focus_changed(label, true);
  EXPECT_EQ(store->state().focused_labels, (std::vector<std::string>{"capture", "main", "sticky-next"}));
  store->focus_changed("sticky-next", false);
  store->focus_changed("never-there", false);
  EXPECT_EQ(store->state().focused_labels, (std::vector<std::string>{"capture", "main"}));
  // Takes the label out of the set, just as a reported loss of focus does.
  store->record_focus("capture");
  EXPECT_EQ(store->state().focused_labels, std::vector<std::string>{"main"});
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(StoreTest, PauseAnnouncesOnlyChangesOfItsPresenceOrTime) {
  struct Step {
    std::optional<std::int64_t> until;
    std::optional<std::int64_t> stored;
    bool announced;
  };
  const Step steps[] = {
      {std::nullopt, std::nullopt, false},  // clearing an absent pause
      {kStart, std::nullopt, false},        // equal to now is not a pause
      {kStart + 1500, kStart + 1500, true},
      {kStart + 1500, kStart + 1500, false},  // same time again
      {kStart + 9000, kStart + 9000, true},   // another time
      {kStart - 1, std::nullopt, true},       // a past time ends it
      {kStart + 1, kStart + 1, true},
      {std::nullopt, std::nullopt, true},
  };
  // The clock stays at kStart throughout, and each step builds on the last. The past time kStart -
  // 1 is announced only because the pause until kStart + 9000 is still stored when it arrives.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.until ? std::to_string(*step.until - kStart) : "null");
    const auto before = event_count();
    EXPECT_EQ(store->pause_notifications(step.until).notifications_paused_until, step.stored);
    EXPECT_EQ(event_count() - before, step.announced ? 1u : 0u);
  }
}

TEST_F(StoreTest, MinimisedMainLocksAtOnceOnlyInTheZeroMinuteMode) {
  store->focus_changed("main", true);
  store->focus_changed("capture", true);
  unlocked_with(15);
  // Minimising takes "main" out of the focused labels in either mode; only the lock depends on the
  // zero-minute setting.
  store->main_minimized();
  EXPECT_TRUE(store->state().unlocked);
  EXPECT_EQ(store->state().focused_labels, std::vector<std::string>{"capture"});
  EXPECT_EQ(event_count(), 0u);

  store->focus_changed("main", true);
  store->set_auto_lock(0);
  // The change from 15 to 0 minutes was announced, so it must be cleared before counting the lock.
  clear_events();
  store->main_minimized();
  const auto snap = store->state();
  EXPECT_FALSE(snap.unlocked);  // even though "capture" still has the focus
  EXPECT_EQ(snap.focused_labels, std::vector<std::string>{"capture"});
  ASSERT_EQ(event_count(), 1u);
  EXPECT_FALSE(last_event().unlocked);

  store->main_minimized();  // already locked: nothing to announce
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(StoreTest, ReadsDuringConcurrentChangesAreConsistent) {
  // Many threads change the state at once; every announced snapshot must be one the rules allow.
  store->set_auto_lock(15);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 500; ++i) {
        // Threads 0 and 2 fight over the lock, while 1 and 3 each toggle a label of their own and
        // share the one pause.
        if (t % 2 == 0) {
          store->unlock("p");
          store->lock_now();
        } else {
          store->focus_changed("w" + std::to_string(t), i % 2 == 0);
          store->pause_notifications(i % 2 == 0 ? std::optional<std::int64_t>(kStart + 10) : std::nullopt);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : events()) {
    // Auto-lock stays at 15 minutes for the whole run, so a deadline must exist exactly when the
    // session is unlocked. A snapshot mixing two states would break this.
    EXPECT_EQ(e.unlock_until.has_value(), e.unlocked);
    EXPECT_TRUE(std::is_sorted(e.focused_labels.begin(), e.focused_labels.end()));
  }
  // Holds in any interleaving: each unlock is followed by a lock from the same thread, so the last
  // of these calls overall is a lock.
  EXPECT_FALSE(store->state().unlocked);
}

}  // namespace
}  // namespace nimbra::session::testing
