// The close protocol with task and sticky windows, on the headless backend with a virtual clock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "nimbra/fw/headless/backend.hpp"
#include "nimbra/host/close_protocol.hpp"

using namespace nimbra;
using fw::json;
using fw::ojson;

namespace {

// Runs a headless app on a thread of its own while the test body drives it from the test thread.
// Window calls go through the app handle, events come back through the list under mu_, and the
// close timers see only the virtual clock, so no test waits out a real timeout.
class CloseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<fw::VirtualClock>(1'700'000'000'000);
    // Built on the thread that runs the loop: the app's event-loop thread.
    std::promise<bool> built_ok;
    // be_ and app_ are set here before the promise is fulfilled, so once SetUp has its answer the
    // test thread can read both.
    loop_ = std::thread([this, &built_ok] {
      auto backend = std::make_unique<fw::headless::HeadlessBackend>();
      be_ = backend.get();
      be_->on_event = [this](const std::string& label, const std::string& event, const ojson&) {
        std::lock_guard lock(mu_);
        events_.push_back(label + " " + event);
      };
      fw::Context ctx;
      ctx.identifier = "test.nimbra.close";
      fw::AppBuilder b;
      b.clock(clock_);
      b.on_window_event([](fw::AppHandle app, const fw::WindowEvent& ev) { host::on_close_requested(app, ev); });
      auto built = b.build(std::move(ctx), std::move(backend));
      // On a failed build app_ stays empty and the thread ends here. SetUp's assertion then fails,
      // and TearDown has only the join left to do.
      if (!built.ok()) return built_ok.set_value(false);
      app_.emplace(std::move(built.value()));
      // The app and the test hold the same protocol object, which lets a test look at its passes
      // directly. It is handed over before the loop starts, so it is there for the first close.
      app_->handle().manage(protocol_);
      built_ok.set_value(true);
      app_->run();
    });
    ASSERT_TRUE(built_ok.get_future().get());
  }
  void TearDown() override {
    if (app_) app_->handle().request_exit(0);
    // Needed even when SetUp failed: destroying a std::thread that is still joinable ends the
    // process.
    loop_.join();
  }
  void open(const std::string& label, bool visible = true) {
    fw::WindowConfig c;
    c.label = label;
    c.url = "index.html";
    c.visible = visible;
    ASSERT_TRUE(app_->handle().create_window(c).ok());
  }
  bool exists(const std::string& label) { return app_->handle().window(label).has_value(); }
  bool visible(const std::string& label) {
    auto w = app_->handle().window(label);
    // A window that no longer exists counts as not visible.
    return w && w->is_visible().value();
  }
  void user_close(const std::string& label) {
    // The close runs on the loop's thread and is over when this returns, so capturing label by
    // reference is fine.
    app_->handle().run_on_main_sync([&] { be_->user_close(label); });
  }
  // Empties the list as it reads it, so each call gives only what arrived since the last one.
  std::vector<std::string> take_events() {
    // Events are posted to the loop: let it drain first.
    app_->handle().run_on_main_sync([] {});
    std::lock_guard lock(mu_);
    auto out = events_;
    events_.clear();
    return out;
  }
  void advance(int ms) { clock_->advance(fw::Millis(ms)); }
  // Woken timers run on threads of their own: wait until `pred` holds (or give up after a generous while).
  static bool eventually(const std::function<bool()>& pred) {
    // Real time, not the virtual clock: 500 rounds of 10 ms, about five seconds at most.
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  }
  // Gathers over several polls because take_events empties the list each time. After a timeout it
  // returns what did arrive, so the caller's comparison shows the difference.
  std::vector<std::string> wait_events(size_t n) {
    std::vector<std::string> got;
    eventually([&] {
      auto more = take_events();
      got.insert(got.end(), more.begin(), more.end());
      return got.size() >= n;
    });
    return got;
  }

  // Each test's own protocol state: nothing carries over between tests.
  std::shared_ptr<host::CloseProtocol> protocol_ = std::make_shared<host::CloseProtocol>();
  // Borrowed: the build call takes over the owning pointer.
  fw::headless::HeadlessBackend* be_ = nullptr;
  std::shared_ptr<fw::VirtualClock> clock_;
  std::optional<fw::App> app_;
  std::thread loop_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST(CloseProtocolState, OnlyThePendingRequestSettlesAndAnAnswerEndsEveryRequest) {
  host::CloseProtocol protocol;
  const uint64_t first = protocol.begin_request();
  const uint64_t second = protocol.begin_request();
  EXPECT_NE(first, second);
  EXPECT_FALSE(protocol.settle(first));  // superseded: its timer does nothing
  EXPECT_TRUE(protocol.settle(second));
  EXPECT_FALSE(protocol.settle(second));  // settled once only

  const uint64_t third = protocol.begin_request();
  protocol.answered();
  EXPECT_FALSE(protocol.settle(third));
}

TEST(CloseProtocolState, APassIsHeldOnceAndTakenOnce) {
  host::CloseProtocol protocol;
  EXPECT_FALSE(protocol.take_pass("task-1"));
  protocol.add_pass("task-1");
  protocol.add_pass("task-1");
  EXPECT_TRUE(protocol.has_pass("task-1"));
  EXPECT_FALSE(protocol.has_pass("task-2"));
  EXPECT_TRUE(protocol.take_pass("task-1"));
  EXPECT_FALSE(protocol.take_pass("task-1"));
}

TEST_F(CloseFixture, AnUnansweredTaskCloseIsRefusedOnceThenGoesThrough) {
  open("main");
  open("task-1");
  user_close("task-1");
  EXPECT_TRUE(exists("task-1"));
  EXPECT_EQ(take_events(), std::vector<std::string>{"main main:close-requested"});
  // By 2100 virtual milliseconds the fallback must have fired. It emits the refusal and leaves a
  // pass behind, which the second close below spends.
  advance(2100);
  EXPECT_EQ(wait_events(1), std::vector<std::string>{"task-1 task:close-refused"});
  EXPECT_TRUE(protocol_->has_pass("task-1"));
  EXPECT_TRUE(visible("main"));  // main was on screen, so the fallback leaves it alone
  user_close("task-1");
  EXPECT_FALSE(exists("task-1"));
  EXPECT_FALSE(protocol_->has_pass("task-1"));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(CloseFixture, StickyClosesAtOnceUnlessItIsTheLastWindowOnScreen) {
  open("main");
  open("sticky-a");
  open("capture");
  user_close("sticky-a");
  EXPECT_FALSE(exists("sticky-a"));
  EXPECT_TRUE(take_events().empty());

  open("sticky-b");
  ASSERT_TRUE(app_->handle().window("main")->hide().ok());
  // "capture" is still open and was created visible, yet it does not count as a window on screen
  // here.
  user_close("sticky-b");  // the last window on screen: the main page is asked
  EXPECT_TRUE(exists("sticky-b"));
  EXPECT_EQ(take_events(), std::vector<std::string>{"main main:close-requested"});
  advance(2100);
  EXPECT_TRUE(eventually([&] { return !visible("main"); }));
  EXPECT_TRUE(exists("sticky-b"));

  user_close("capture");
  EXPECT_FALSE(exists("capture"));
}

TEST_F(CloseFixture, AnAnswerCancelsEveryEarlierFallbackAndRefuseGivesOnePass) {
  open("main");
  open("task-2");
  user_close("main");
  user_close("task-2");
  EXPECT_EQ(take_events().size(), 2u);
  // One answer ends both open requests, the one for main included, so the later advance must bring
  // no event. Each Refuse still emits its own event.
  EXPECT_TRUE(host::main_close_ack(app_->handle(), host::CloseAction::Refuse, std::string("task-2")));
  EXPECT_TRUE(host::main_close_ack(app_->handle(), host::CloseAction::Refuse, std::string("task-2")));
  EXPECT_EQ(take_events(), (std::vector<std::string>{"task-2 task:close-refused", "task-2 task:close-refused"}));
  advance(2100);
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(take_events().empty());
  // Refused twice, the window holds one pass: its next close goes through, the one after is asked again.
  EXPECT_TRUE(protocol_->take_pass("task-2"));
  EXPECT_FALSE(protocol_->take_pass("task-2"));
}

TEST_F(CloseFixture, HideWithATaskLabelClosesThatWindowWithoutAskingAgain) {
  open("main");
  open("task-3");
  user_close("task-3");
  // Drops the close request's own event, so the check below covers only what the answer causes.
  take_events();
  EXPECT_TRUE(host::main_close_ack(app_->handle(), host::CloseAction::Hide, std::string("task-3")));
  // Lets the loop finish any work the answer posted before looking for the window.
  app_->handle().run_on_main_sync([] {});
  EXPECT_FALSE(exists("task-3"));
  EXPECT_TRUE(take_events().empty());
  // A label with no window behind it is still accepted.
  EXPECT_TRUE(host::main_close_ack(app_->handle(), host::CloseAction::Hide, std::string("task-404")));
}

}  // namespace
