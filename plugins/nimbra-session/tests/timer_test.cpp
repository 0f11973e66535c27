// The timer thread: driven through the fake clock, started and stopped, and named.

#include <pthread.h>

#include <atomic>
#include <future>

#include "session_fixture.hpp"

namespace nimbra::session::testing {
namespace {

using namespace std::chrono_literals;

// Counts the threads it starts and the ones still running.
struct CountingSpawner {
  std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
  // Shared because the thread's body keeps its own reference and may lower the count after this
  // struct is gone.
  std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
  std::vector<std::string> names;

  ThreadSpawner spawner() {
    // The returned function refers to this struct, which must therefore outlive every call to it.
    return [this](const std::string& name, std::function<void()> body) {
      names.push_back(name);
      ++*started;
      // Raised before the thread exists, so a body that ends at once cannot take the count below
      // zero.
      ++*running;
      return spawn_std_thread(name, [running = running, body = std::move(body)] {
        body();
        // Skipped if the body throws, so the crash test's wait for zero also needs the store's
        // thread body to catch the exception.
        --*running;
      });
    };
  }
};

class TimerTest : public SessionFixture {
 protected:
  // An empty string means the thread started; otherwise the text is the error.
  void SetUp() override { ASSERT_EQ(store->start_timer(kTimerInterval, threads.spawner()), ""); }
  // One interval passes; returns once the thread has ticked and gone back to sleep.
  void one_interval() {
    // Read before the clock moves; read afterwards, it might already include the sleep being
    // waited for, and the wait would ask for one too many.
    const auto sleeps = clock->sleeps();
    clock->advance_ms(kTimerInterval.count());
    ASSERT_TRUE(clock->wait_for_sleeps(sleeps + 1));
  }

  CountingSpawner threads;
};

TEST_F(TimerTest, TicksOncePerIntervalAndEndsAPauseOnTime) {
  // The first sleep must have begun, or it could satisfy the wait in one_interval before any tick
  // has run.
  ASSERT_TRUE(clock->wait_for_sleeps(1));
  store->pause_notifications(kStart + 1'500);
  clear_events();
  one_interval();  // now kStart + 1000
  EXPECT_EQ(event_count(), 0u);
  // The pause ends at 1500 ms, between two ticks, so the tick at 2000 ms is the first that can
  // clear it.
  one_interval();  // now kStart + 2000
  ASSERT_EQ(event_count(), 1u);
  EXPECT_EQ(last_event().notifications_paused_until, std::nullopt);
  one_interval();
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(TimerTest, LocksAnUnfocusedZeroMinuteSessionWithinTwoTicks) {
  ASSERT_TRUE(clock->wait_for_sleeps(1));
  unlocked_with(0);
  // The first tick finds no focused window and starts the count; the second comes 1000 ms later,
  // past the half second, and locks.
  one_interval();
  one_interval();
  EXPECT_FALSE(store->state().unlocked);
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(TimerTest, StopWakesTheSleepingThreadAndJoinsIt) {
  ASSERT_TRUE(clock->wait_for_sleeps(1));
  store->stop_timer();  // the fake clock never reaches the deadline: only the stop can end the sleep
  EXPECT_FALSE(store->timer_running());
  // Checked with no wait, so stop_timer must return only after the thread's body has ended.
  EXPECT_EQ(*threads.running, 0);
  ::testing::internal::CaptureStderr();
  store->stop_timer();  // nothing running: nothing happens, nothing is written
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TimerTest, RestartLeavesExactlyOneThread) {
  // SetUp already started one thread. The running count is 1 straight afterwards, so the old
  // thread must end before this call returns.
  ASSERT_EQ(store->start_timer(kTimerInterval, threads.spawner()), "");
  EXPECT_EQ(*threads.started, 2);
  EXPECT_EQ(*threads.running, 1);
  EXPECT_EQ(threads.names, (std::vector<std::string>{kTimerThreadName, kTimerThreadName}));
}

TEST_F(TimerTest, ReleasingTheStoreEndsTheThread) {
  ASSERT_TRUE(clock->wait_for_sleeps(1));
  // Drops the test's only reference while the thread sleeps, so the thread must not keep the store
  // alive, and the release must wait for it.
  store.reset();
  EXPECT_EQ(*threads.running, 0);
}

// A store of its own whose change announcements, once armed, run `reaction` (on the timer thread, since only the
// tick announces after arming).
struct ReactingStore {
  explicit ReactingStore(std::shared_ptr<FakeClock> clock) : clock(std::move(clock)) {}

  void start(std::function<void(SessionStore&)> on_announce) {
    reaction = std::move(on_announce);
    store = SessionStore::create(clock, [this](const SessionSnapshot&) {
      // Swallows the announcement made by setting the pause in start, which happens on the
      // caller's thread.
      if (!armed.load()) return;
      if (auto s = weak.lock()) reaction(*s);
    });
    weak = store;
    store->pause_notifications(kStart + 10);  // the first tick will end it and announce
    // The clock is shared with the fixture, whose thread has slept on it before, so the wait
    // counts from the current number.
    const auto sleeps = clock->sleeps();
    ASSERT_EQ(store->start_timer(kTimerInterval, threads.spawner()), "");
    ASSERT_TRUE(clock->wait_for_sleeps(sleeps + 1));
    // Set while the thread sleeps and before the clock moves, so the tick that ends the pause is
    // sure to see it.
    armed = true;
    clock->advance_ms(1000);
  }
  bool wait_until_thread_gone() {
    // Polls in real time for roughly ten seconds at least, because a thread let go from inside its
    // own tick can no longer be joined through the store.
    for (int i = 0; i < 10'000 && *threads.running != 0; ++i) std::this_thread::sleep_for(1ms);
    return *threads.running == 0;
  }

  std::shared_ptr<FakeClock> clock;
  std::function<void(SessionStore&)> reaction;
  std::atomic<bool> armed{false};
  std::shared_ptr<SessionStore> store;
  std::weak_ptr<SessionStore> weak;
  CountingSpawner threads;
};

TEST_F(TimerTest, StopFromInsideATickDoesNotWaitForItself) {
  // Ends the fixture's thread first; two threads sleeping on one fake clock would mix up the sleep
  // counts.
  store->stop_timer();
  ReactingStore own(clock);
  std::promise<void> stopped;
  own.start([&stopped](SessionStore& s) {
    s.stop_timer();
    stopped.set_value();
  });
  // The time limit turns a thread stuck waiting for itself into a failed test instead of a hang.
  ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(own.store->timer_running());
  EXPECT_TRUE(own.wait_until_thread_gone());  // the let-go thread runs out by itself
}

TEST_F(TimerTest, ACrashedThreadIsReportedWhenItIsJoined) {
  store->stop_timer();
  ReactingStore crashing(clock);
  crashing.start([](SessionStore&) { throw std::runtime_error("boom"); });
  ASSERT_TRUE(crashing.wait_until_thread_gone());
  // The change made before the crash stays.
  EXPECT_EQ(crashing.store->state().notifications_paused_until, std::nullopt);
  ::testing::internal::CaptureStderr();
  // The thread has already ended and capturing began after that, so the line must be written by
  // this join.
  crashing.store->stop_timer();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kTimerPanicLine);
}

TEST(TimerThreadStart, AFailedStartLeavesNoThreadAndReportsTheError) {
  auto store = SessionStore::create(std::make_shared<FakeClock>(kStart), nullptr);
  const auto error = store->start_timer(kTimerInterval, [](const std::string&, std::function<void()>) {
    // A null handle marks the failed start, and its text must come back from start_timer
    // unchanged.
    return SpawnResult{nullptr, "Resource temporarily unavailable"};
  });
  EXPECT_EQ(error, "Resource temporarily unavailable");
  EXPECT_FALSE(store->timer_running());
}

TEST(JoinableDetachedThread, JoinWaitsForTheBodyAndAFailedStartReachesTheCaller) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished{false};
  // The launcher detaches its thread, so the handle has to learn of the body's end by itself and
  // cannot use the thread's own join.
  auto handle = start_joinable([](std::function<void()> fn) { std::thread(std::move(fn)).detach(); },
                               [released, &finished] {
                                 released.wait();
                                 finished = true;
                               });
  // Releases the body after a short delay, so a join that does not wait would find finished still
  // false.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(20ms);
    release.set_value();
  });
  handle->join();
  EXPECT_TRUE(finished.load());
  releaser.join();

  // The launcher throws without running anything; a handle returned here would leave its join
  // waiting for a body that never runs.
  EXPECT_THROW(start_joinable([](std::function<void()>) { throw std::runtime_error("no threads left"); }, [] {}),
               std::runtime_error);
}

TEST(TimerThreadName, IsCutToWhatLinuxKeeps) {
  // Linux keeps 15 bytes plus the terminator, and "nimbra-session-" is exactly 15.
  EXPECT_EQ(os_thread_name(kTimerThreadName), "nimbra-session-");
  EXPECT_EQ(os_thread_name("short"), "short");
  EXPECT_EQ(os_thread_name("abcdefghijklmnó"), "abcdefghijklmn");  // "ó" would be split at byte 15

  std::promise<std::string> seen;
  // Reads the name from inside the new thread, so it must be set before the body runs.
  auto started = spawn_std_thread(kTimerThreadName, [&seen] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen.set_value(buf);
  });
  ASSERT_TRUE(started.handle);
  started.handle->join();
  EXPECT_EQ(seen.get_future().get(), "nimbra-session-");
}

}  // namespace
}  // namespace nimbra::session::testing

namespace nimbra::session::testing {
namespace {

TEST(SystemClockSleep, ReachedDeadlineAnswersTrueAndAStopAnswersFalse) {
  SystemClock clock;
  std::stop_source never;
  EXPECT_TRUE(clock.sleep_until(clock.steady_now() - std::chrono::seconds(1), never.get_token()));
  std::stop_source stop;
  // The stop may land before the sleep begins or during it; both orders must answer false.
  std::thread stopper([&stop] { stop.request_stop(); });
  // A deadline a day away: only the stop can end this sleep.
  EXPECT_FALSE(clock.sleep_until(clock.steady_now() + std::chrono::hours(24), stop.get_token()));
  stopper.join();
  EXPECT_GT(clock.wall_ms(), 1'600'000'000'000);
}

}  // namespace
}  // namespace nimbra::session::testing
