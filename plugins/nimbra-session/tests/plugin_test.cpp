// The plug-in inside a real app on the headless backend and a virtual clock: permissions, commands through the
// ACL, "session:changed" to the windows, the timer driven by the clock, window events and the exit.

#include "nimbra/session/plugin.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/headless/backend.hpp"
#include "nimbra/session/store.hpp"

namespace nimbra::session {
namespace {

using namespace std::chrono_literals;
using fw::ojson;

constexpr std::int64_t kStart = 1'700'000'000'000;

// When ok is false, value holds the error the page would receive.
struct Answer {
  bool ok = false;
  ojson value;
};

// The app runs its loop on a thread of its own, while the test body stays on the test thread and
// reaches it through dispatch and run_on_main_sync. The events list is shared between the threads
// and guarded by mu.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = session_plugin_init();
    auto backend_owner = std::make_unique<fw::headless::HeadlessBackend>();
    // Ownership moves into the app below; this pointer is kept to simulate user actions and is
    // valid for as long as the app keeps the backend.
    backend = backend_owner.get();
    // Set before the app is built, so that changes announced early are recorded too. Other events
    // are left out of the list.
    backend->on_event = [this](const std::string& label, const std::string& event, const ojson& payload) {
      std::lock_guard lock(mu);
      if (event == kChangedEvent) events.push_back({label, payload});
      cv.notify_all();
    };
    fw::Context ctx;
    ctx.identifier = "zuzi.ulvo.nimbra2.test";
    // The two pages get the default set, and "unlocker" gets the unlock command alone. No window
    // named "unlocker" is created: its label is just given in calls, so announcements reach two
    // windows.
    ctx.acl.add_capability({"pages", {"main", "capture"}, {"nimbra-session:default"}});
    ctx.acl.add_capability({"unlocker", {"unlocker"}, {"nimbra-session:allow-session-unlock"}});
    // Built on the thread that runs the loop: the app's event-loop thread.
    std::promise<std::string> built_or_error;
    // The thread uses locals of SetUp by reference, so SetUp has to wait for the build result
    // before it returns.
    loop = std::thread([&] {
      auto built = fw::AppBuilder().plugin(plugin).clock(clock).build(std::move(ctx), std::move(backend_owner));
      if (!built.ok()) return built_or_error.set_value(built.error().message);
      app.emplace(std::move(built.value()));
      built_or_error.set_value("");
      app->run();
    });
    const std::string error = built_or_error.get_future().get();
    ASSERT_EQ(error, "");
    for (const char* label : {"main", "capture"}) {
      fw::WindowConfig cfg;
      cfg.label = label;
      ASSERT_TRUE(app->handle().create_window(cfg).ok());
    }
  }
  void TearDown() override {
    // A test that has already quit has joined the loop, and must not ask it to exit again.
    if (loop.joinable()) quit();
  }
  void quit() {
    app->handle().request_exit(0);
    loop.join();
  }

  Answer call(const std::string& window, const std::string& cmd, fw::json args = fw::json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    fw::Invoke inv;
    // Unlike the direct calls in the command tests, this uses the routed name, and the window
    // label decides which capability applies.
    inv.cmd = "plugin:nimbra-session|" + cmd;
    inv.window_label = window;
    inv.args = std::move(args);
    // The promise is shared with the resolver, as the answer may be delivered on another thread.
    inv.resolver = fw::Resolver([promise](bool ok, const ojson& v) { promise->set_value({ok, v}); });
    app->dispatch(std::move(inv));
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << cmd;
    return future.get();
  }
  // Everything posted to the loop so far (events included) has been delivered.
  void settle() {
    app->handle().run_on_main_sync([] {});
  }
  // The changes announced so far, as the "main" window received them.
  std::vector<ojson> main_events() {
    // Must come before the lock: it waits for the loop, and delivering an event there takes mu, so
    // holding mu here could deadlock.
    settle();
    std::lock_guard lock(mu);
    std::vector<ojson> out;
    for (const auto& [label, payload] : events)
      if (label == "main") out.push_back(payload);
    return out;
  }
  // Waits (with a safety limit) until "main" has received `count` changes.
  bool wait_for_main_events(std::size_t count) {
    // Polls up to 500 times with 10 ms between, so a missing event fails the test after about five
    // seconds of sleeping instead of hanging it.
    for (int i = 0; i < 500; ++i) {
      if (main_events().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // One timer interval passes; returns once the timer is asleep again.
  void one_interval() {
    clock->advance(1000ms);
    for (int i = 0; i < 500 && clock->sleepers() != 1; ++i) std::this_thread::sleep_for(1ms);
  }
  std::shared_ptr<SessionStore> store() { return app->handle().try_state<SessionStore>(); }

  std::shared_ptr<fw::VirtualClock> clock = std::make_shared<fw::VirtualClock>(kStart);
  std::shared_ptr<fw::Plugin> plugin;
  fw::headless::HeadlessBackend* backend = nullptr;
  std::optional<fw::App> app;
  std::thread loop;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, ojson>> events;
};

TEST_F(PluginTest, DeclaresAPermissionPairPerCommandAndADefaultSetWithoutUnlock) {
  EXPECT_EQ(plugin->name(), "nimbra-session");
  std::map<std::string, fw::Permission> by_id;
  for (const auto& p : plugin->permissions()) by_id[p.id] = p;
  // Seven commands with an allow and a deny permission each make 14, and the default set is the
  // fifteenth.
  EXPECT_EQ(by_id.size(), 15u);
  for (const char* cmd : {"session_state", "session_unlock", "session_lock_now", "session_set_auto_lock",
                          "session_activity", "session_focus_changed", "session_pause_notifications"}) {
    std::string words(cmd);
    // Permission names use hyphens where commands use underscores: session_lock_now belongs to
    // allow-session-lock-now. A missing permission would be inserted empty by the lookup and fail
    // the comparisons below.
    std::replace(words.begin(), words.end(), '_', '-');
    const auto& allow = by_id["nimbra-session:allow-" + words];
    const auto& deny = by_id["nimbra-session:deny-" + words];
    EXPECT_EQ(allow.allow, std::vector<std::string>{cmd});
    EXPECT_TRUE(allow.deny.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{cmd});
    EXPECT_TRUE(deny.allow.empty());
  }
  EXPECT_EQ(by_id["nimbra-session:default"].includes,
            (std::vector<std::string>{"nimbra-session:allow-session-state", "nimbra-session:allow-session-lock-now",
                                      "nimbra-session:allow-session-set-auto-lock",
                                      "nimbra-session:allow-session-activity",
                                      "nimbra-session:allow-session-focus-changed",
                                      "nimbra-session:allow-session-pause-notifications"}));
}

TEST_F(PluginTest, StateAnswersTheSixMembersInOrderLockedWithFifteenMinutes) {
  const auto answer = call("main", "session_state");
  ASSERT_TRUE(answer.ok);
  // Comparing the text checks the order of the members and the explicit nulls along with the
  // values.
  EXPECT_EQ(answer.value.dump(),
            R"({"unlocked":false,"unlockUntil":null,"autoLockMin":15,"lastActivity":1700000000000,)"
            R"("focusedLabels":[],"notificationsPausedUntil":null})");
}

TEST_F(PluginTest, DefaultGrantCannotUnlockButAnExplicitGrantCan) {
  // The window "main" holds the default set, so this is refused by the ACL and the store stays
  // locked, whatever the proof.
  const auto refused = call("main", "session_unlock", {{"proofToken", "anything"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Command plugin:nimbra-session|session_unlock not allowed by ACL");
  EXPECT_FALSE(store()->state().unlocked);

  // This window passes the ACL, so the refusal comes from the store and has a different text.
  const auto empty = call("unlocker", "session_unlock", {{"proofToken", ""}});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.value.dump(), R"("invalid_proof")");
  EXPECT_TRUE(call("unlocker", "session_unlock", {{"proofToken", "p"}}).ok);
  EXPECT_TRUE(store()->state().unlocked);
}

TEST_F(PluginTest, BadArgumentsGetTheFrameworksArgumentError) {
  const auto answer = call("main", "session_set_auto_lock", {{"minutes", 1.5}});
  EXPECT_FALSE(answer.ok);
  // The expected text is built from the bare command name, without the plug-in prefix used in the
  // call.
  EXPECT_EQ(answer.value, fw::arg_error_text("session_set_auto_lock", "minutes",
                                             "invalid type: expected an integer in the signed 32-bit range, or null"));
  EXPECT_EQ(call("main", "session_focus_changed", {{"label", "main"}}).value,
            fw::arg_error_text("session_focus_changed", "focused", "missing required key focused"));
}

TEST_F(PluginTest, APauseIsAnnouncedOnceAndItsEndWhenTheTimerReachesIt) {
  // The change from 15 to 0 gives the first event. The session stays locked throughout, so the
  // ticks below have nothing to change but the pause.
  ASSERT_EQ(call("main", "session_set_auto_lock", {{"minutes", -5}}).value["autoLockMin"], 0);
  ASSERT_TRUE(wait_for_main_events(1));
  call("main", "session_activity", {{"label", "main"}, {"lastInputAt", kStart}});
  EXPECT_EQ(main_events().size(), 1u);  // activity is never announced

  // Lies between two ticks on purpose: the one at kStart + 1000 must keep the pause, and the one
  // at kStart + 2000 must end it.
  const std::int64_t until = kStart + 1500;
  EXPECT_EQ(call("main", "session_pause_notifications", {{"until", until}}).value["notificationsPausedUntil"], until);
  EXPECT_TRUE(call("main", "session_pause_notifications", {{"until", until}}).ok);
  auto seen = main_events();
  // One event for the setting and one for the first pause call; the identical second call adds
  // none.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["notificationsPausedUntil"], until);
  EXPECT_EQ(seen[1].begin().key(), "unlocked");  // the payload keeps the snapshot's member order

  one_interval();  // kStart + 1000: not yet
  EXPECT_EQ(main_events().size(), 2u);
  clock->advance(1000ms);  // kStart + 2000
  // The event comes from a tick on the timer thread, so its arrival has to be waited for.
  ASSERT_TRUE(wait_for_main_events(3));
  seen = main_events();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2]["notificationsPausedUntil"].is_null());
  // Every window gets each change.
  std::lock_guard lock(mu);
  // Three changes, each received by "main" and "capture", make six.
  EXPECT_EQ(events.size(), 6u);
}

TEST_F(PluginTest, MinimisingMainLocksInTheZeroMinuteModeAndDestroyedWindowsLoseFocus) {
  call("main", "session_focus_changed", {{"label", "capture"}, {"focused", true}});
  call("main", "session_focus_changed", {{"label", "main"}, {"focused", true}});
  call("main", "session_set_auto_lock", {{"minutes", 0}});
  call("unlocker", "session_unlock", {{"proofToken", "p"}});
  // The events of the set-up calls are counted out, so the checks below concern minimising and
  // destroying alone.
  const auto before = main_events().size();

  ASSERT_TRUE(app->handle().window("main")->set_size({900, 700}).ok());  // a resize of a visible main window
  EXPECT_TRUE(store()->state().unlocked);
  app->handle().run_on_main_sync([this] { backend->user_minimize("capture"); });
  EXPECT_TRUE(store()->state().unlocked);  // only the main window counts
  // The clock is not advanced in this test, so the lock must come from minimising and not from a
  // tick or the grace period.
  app->handle().run_on_main_sync([this] { backend->user_minimize("main"); });
  EXPECT_FALSE(store()->state().unlocked);
  const auto seen = main_events();
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back()["unlocked"], false);
  // Minimising removed "main" from the focused windows, while "capture" stays listed although it
  // was minimised as well.
  EXPECT_EQ(seen.back()["focusedLabels"], ojson::array({"capture"}));

  ASSERT_TRUE(app->handle().window("capture")->destroy().ok());
  settle();
  EXPECT_TRUE(store()->state().focused_labels.empty());
  // Losing the last focused window changes the snapshot but is not announced.
  EXPECT_EQ(main_events().size(), before + 1);
}

TEST_F(PluginTest, ExitStopsTheTimerThread) {
  // This reference keeps the store alive past the exit, so a stopped timer shows that the exit
  // ended it and not the store's destructor.
  auto kept = store();
  ASSERT_TRUE(kept->timer_running());
  quit();
  EXPECT_FALSE(kept->timer_running());
}

}  // namespace
}  // namespace nimbra::session
