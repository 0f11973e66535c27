// The plug-in's frame inside a real app on the headless backend: a crash in a body becomes "internal" with one
// failure line, a failing menu task is logged twice and answered once, the deep-link scheme is looked up before
// any model is examined, and a failing identity at start is logged and passed over.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/headless/backend.hpp"
#include "nimbra/platform/shell.hpp"
#include "nimbra/winos/plugin.hpp"

namespace nimbra::winos {
namespace {

using namespace std::chrono_literals;
using fw::ojson;
using platform::WinosError;
using platform::WinosErrorKind;
using platform::WinosStatus;

// What the resolver was given: whether the command succeeded, and its result or error.
struct Answer {
  bool ok = false;
  ojson value;
};

// Throws from each method, so that a command using the notifier meets an exception inside its
// body.
class ThrowingNotifier final : public platform::Notifier {
 public:
  WinosStatus show(const std::string&, const platform::Toast&) override { throw std::runtime_error("boom"); }
  WinosStatus clear(const std::string&, const std::string&, const std::string&) override {
    throw std::runtime_error("boom");
  }
  platform::NotificationSetting setting(const std::string&) override { throw std::runtime_error("boom"); }
};

// Only installing the window menu fails. The other two answer at once, with success and with no
// choice, so a caller is not left waiting.
class FailingMenus final : public platform::Menus {
 public:
  WinosStatus install_window_menu(const std::string&, const std::vector<platform::MenuEntry>&, bool,
                                  std::function<void(std::uint32_t)>) override {
    return WinosError{WinosErrorKind::Unavailable, "AppendMenuW: no menu"};
  }
  void show_window_menu(const std::string&, std::int32_t, std::int32_t, std::function<void(WinosStatus)> done) override {
    done({});
  }
  void track_popup(const std::string&, const std::vector<platform::MenuEntry>&, std::int32_t, std::int32_t, bool,
                   std::function<void(platform::WinosResult<std::optional<std::uint32_t>>)> done) override {
    done(std::optional<std::uint32_t>());
  }
};

// Refuses the identity, which lets the tests see that the start continues after this failure.
class FailingIdentity final : public platform::Identity {
 public:
  WinosStatus set_process_identity(const std::string&) override {
    return WinosError{WinosErrorKind::Unavailable, "SetCurrentProcessExplicitAppUserModelID: refused"};
  }
};

// Runs an app on its own thread. A test calls start() first, then sends commands with call(),
// which waits for the answer; TearDown() ends the loop and joins the thread.
class Frame : public ::testing::Test {
 protected:
  void start(fw::json plugin_config) {
    // Set before the app is built, because the identity is already used during the start. The
    // simulated services supply the rest, and three of them are replaced.
    platform::set_shell_services_factory([](const platform::ShellEnvironment&) {
      auto s = platform::sim_shell_services("");
      s.notifier = std::make_shared<ThrowingNotifier>();
      s.menus = std::make_shared<FailingMenus>();
      s.identity = std::make_shared<FailingIdentity>();
      return s;
    });
    auto backend = std::make_unique<fw::headless::HeadlessBackend>();
    fw::Context ctx;
    ctx.identifier = "zuzi.ulvo.nimbra2.test";
    ctx.plugin_config = std::move(plugin_config);
    ctx.acl.add_capability({"pages", {"main"}, {"nimbra-winos:default", "nimbra-winos:capture", "nimbra-winos:os-integration"}});
    // Capturing starts before the build, so the line logged at start is caught. Google Test allows
    // one stderr capture at a time, so each test has to collect this one before it begins another.
    testing::internal::CaptureStderr();
    std::promise<std::string> built_or_error;
    // The thread borrows local variables of start(), so start() must wait for the promise before
    // it returns.
    loop_ = std::thread([&] {
      auto built = fw::AppBuilder().plugin(winos_plugin_init()).build(std::move(ctx), std::move(backend));
      if (!built.ok()) return built_or_error.set_value(built.error().message);
      // Filled before the promise is set, so the test thread finds app_ ready once the future
      // delivers.
      app_.emplace(std::move(built.value()));
      built_or_error.set_value("");
      // Blocks this thread until TearDown() requests the exit.
      app_->run();
    });
    ASSERT_EQ(built_or_error.get_future().get(), "");
    fw::WindowConfig cfg;
    // The same label appears in the capability and in call(), which ties the granted permissions
    // to the window that sends the commands.
    cfg.label = "main";
    ASSERT_TRUE(app_->handle().create_window(cfg).ok());
  }
  // The exit is requested before the join, because the thread stays in run() until then. Resetting
  // the factory keeps the failing services out of later tests.
  void TearDown() override {
    if (loop_.joinable()) {
      app_->handle().request_exit(0);
      loop_.join();
    }
    platform::set_shell_services_factory(nullptr);
  }
  Answer call(const std::string& cmd, fw::json args = fw::json::object()) {
    // The resolver's callback shares the promise, so it remains valid for as long as the callback
    // exists. A promise takes one value, so a second answer would throw instead of passing
    // unnoticed.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    fw::Invoke inv;
    inv.cmd = "plugin:nimbra-winos|" + cmd;
    inv.window_label = "main";
    inv.args = std::move(args);
    inv.resolver = fw::Resolver([promise](bool ok, const ojson& v) { promise->set_value({ok, v}); });
    app_->dispatch(std::move(inv));
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << cmd;
    return future.get();
  }

  std::optional<fw::App> app_;
  std::thread loop_;
};

// Wraps the list in the nesting of the deep-link settings; an empty array gives a configuration
// without a scheme.
fw::json schemes(fw::json list) { return {{"deep-link", {{"desktop", {{"schemes", list}}}}}}; }

}  // namespace

TEST_F(Frame, ACrashInABodyIsAnsweredAsInternalWithOneLine) {
  start(schemes({"nimbra"}));
  const std::string at_start = testing::internal::GetCapturedStderr();
  // The failing identity at start is one line, and the start goes on.
  EXPECT_EQ(at_start, "[nimbra-winos] set_process_aumid failed: unavailable\n");

  testing::internal::CaptureStderr();
  auto r = call("notify_clear", {{"tag", "t"}, {"group", "reminder"}});
  EXPECT_FALSE(r.ok);
  // The exception's own text, "boom", does not reach the caller; the message carries only the
  // command's name.
  EXPECT_EQ(r.value.dump(), R"({"code":"internal","message":"notify_clear panicked"})");
  // The setting never fails, whatever the desktop does.
  r = call("notify_setting");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "unavailable");
  // Two calls were made but one line is expected: the exception in the setting becomes
  // "unavailable" without being logged.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[nimbra-winos] notify_clear failed: internal\n");
}

// The failure is logged once for the task on the UI thread and once for the command, in that
// order, while the caller gets a single answer with the backend's message.
TEST_F(Frame, AFailingMenuTaskIsLoggedTwiceAndAnsweredOnce) {
  start(schemes({"nimbra"}));
  (void)testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  auto r = call("system_menu_set",
                {{"model", {{"dir", "ltr"}, {"items", {{{"kind", "item"}, {"label", "About"}, {"action", "about"}}}}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"code":"unavailable","message":"AppendMenuW: no menu"})");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[nimbra-winos] ui-thread failed: unavailable\n[nimbra-winos] system_menu_set failed: unavailable\n");
}

TEST_F(Frame, WithoutADeepLinkSchemeNoModelIsExamined) {
  start(schemes(fw::json::array()));
  (void)testing::internal::GetCapturedStderr();
  // Blank label and foreign link: this action breaks two rules, and it is sent three times with an
  // empty tag. The answer still names the scheme, which shows that the scheme is looked up first.
  const fw::json bad = {{"label", " "}, {"uri", "x"}};
  auto r = call("notify_with_actions",
                {{"model", {{"tag", ""}, {"group", "test"}, {"title", ""}, {"body", ""}, {"launch", "x"},
                            {"actions", {bad, bad, bad}}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"code":"unavailable","message":"no deep-link scheme configured"})");
  // A model that cannot be read is the framework's argument error, before the body runs.
  r = call("notify_with_actions", {{"model", {{"tag", "t"}}}});
  EXPECT_FALSE(r.ok);
  // Only the tag was sent, so group, the next field in reading order, is the one reported.
  EXPECT_EQ(r.value, "invalid args `model` for command `notify_with_actions`: missing field `group`");
}

TEST_F(Frame, CommandsAreMatchedByTheirWholeName) {
  start(schemes({"nimbra"}));
  (void)testing::internal::GetCapturedStderr();
  EXPECT_TRUE(call("os_layout_dir").ok);
  // One name differs in case, one has a letter too many and one a letter too few.
  for (const char* near : {"OS_LAYOUT_DIR", "os_layout_dirs", "os_layout_di"}) {
    auto r = call(near);
    EXPECT_FALSE(r.ok) << near;
    // The refusal must not look like a crash inside a command's body.
    EXPECT_EQ(r.value.dump().find("internal"), std::string::npos) << r.value.dump();
  }
}

}  // namespace nimbra::winos
