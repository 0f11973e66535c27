// The application's life and its bridge: messages nested too deep are refused before any handler runs, on the
// event loop and on the worker pool alike; at exit the pools finish before the hooks run, the threads are joined
// and nothing keeps the core alive.
#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/message.hpp"

namespace nimbra::fw::testing {
namespace {

// "[[[...]]]" nested `levels` deep.
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A plug-in that answers "echo" with its arguments, counts its calls and reports its end.
class Probe : public Plugin {
 public:
  explicit Probe(std::shared_ptr<std::atomic<int>> ended = nullptr) : ended_(std::move(ended)) {}
  ~Probe() override {
    if (ended_) ++*ended_;
  }
  std::string name() const override { return "probe"; }
  std::vector<Permission> permissions() const override { return {{"probe:default", {"echo", "echo_text"}, {}, {}}}; }
  bool invoke(Invoke& inv) override {
    if (inv.cmd == "echo_text") {
      // Its answer as JSON text written by hand: members in the order written, not sorted.
      ++calls;
      inv.answer(Outcome::ok_text(R"({"z":1,"a":["\u00e9",2.5,null]})"));
      return true;
    }
    if (inv.cmd != "echo") return false;
    ++calls;
    inv.resolver.resolve(inv.args);
    return true;
  }
  void on_exit() override {
    if (ended_) ++*ended_;
  }
  std::atomic<int> calls{0};

 private:
  std::shared_ptr<std::atomic<int>> ended_;
};

// Sends `message` as the page of "main" would, through the path both backends use; waits for the answer.
// `wait` bounds the answer; a message of the largest size takes far longer under a sanitizer.
Answer page_call(TestApp& app, const std::string& message, std::chrono::seconds wait = 20s) {
  auto st = std::make_shared<std::promise<Answer>>();
  auto fut = st->get_future();
  app.on_loop([&] {
    app.backend().page_ipc("main", true, message, [st](bool ok, const ojson& v) {
      st->set_value(Answer{true, ok, json(v)});
    });
  });
  if (fut.wait_for(wait) != std::future_status::ready) return Answer{};
  return fut.get();
}

TEST(CallMessage, AMemberNestedTooDeepIsLeftOutAndNamed) {
  auto none = [](const std::string&) { return std::string(); };
  const std::string at_limit = nested(kMaxJsonDepth - 2);  // the message is level 1, "args" level 2
  const std::string over = nested(kMaxJsonDepth - 1);
  struct Case {
    std::string text;
    std::optional<std::string> too_deep;
  } cases[] = {
      {R"({"cmd":"c","args":{"a":1,"data":)" + at_limit + "}}", std::nullopt},
      {R"({"cmd":"c","args":{"a":1,"data":)" + over + R"(,"b":2}})", "data"},
      {R"({"cmd":"c","args":{"data":{"x":)" + nested(100000) + "}}}", "data"},
      {R"({"cmd":"c","args":{"a":1},"junk":)" + nested(100000) + "}", "junk"},
      {R"({"args":{"first":)" + nested(100000) + R"(},"cmd":"c"})", "first"},
  };
  for (const auto& c : cases) {
    CallMessage m = parse_call_message(c.text, none);
    ASSERT_TRUE(m.value.is_object()) << c.text.substr(0, 60);
    EXPECT_EQ(m.too_deep, c.too_deep) << c.text.substr(0, 60);
    EXPECT_EQ(m.value["cmd"], "c");
    // What nests too deep is never built.
    if (c.too_deep) {
      EXPECT_EQ(m.value.dump().find("[["), std::string::npos);
    }
  }
  // The value keeps its other members.
  CallMessage m = parse_call_message(R"({"cmd":"c","args":{"a":1,"data":)" + over + R"(,"b":2}})", none);
  EXPECT_EQ(m.value["args"], json({{"a", 1}, {"b", 2}}));
}

TEST(JsonBounded, ReadsUpToTheDepthAndRefusesDeeper) {
  EXPECT_EQ(parse_json_bounded(nested(kMaxJsonDepth)).dump(), nested(kMaxJsonDepth));
  EXPECT_TRUE(parse_json_bounded(nested(kMaxJsonDepth + 1)).is_discarded());
  EXPECT_TRUE(parse_json_bounded(nested(1000000)).is_discarded());
  EXPECT_TRUE(parse_json_bounded("{\"a\":").is_discarded());
  EXPECT_EQ(parse_json_bounded(R"({"a":[1,{"b":null}]})"), json::parse(R"({"a":[1,{"b":null}]})"));
}

// An application whose main window may call the probe plug-in, its window open.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp::Options o;
    o.plugins = {probe};
    o.permissions = {"probe:default"};
    app_ = std::make_unique<TestApp>(std::move(o));
    ASSERT_TRUE(app_->built()) << app_->build_error();
    app_->open_window("main");
  }

  TempEnv env;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::unique_ptr<TestApp> app_;
};

TEST_F(Bridge, AMessageNestedTooDeepIsRefusedBeforeAnyHandlerRuns) {
  TestApp& app = *app_;

  const std::string refused = "invalid args `data` for command `echo`: nested deeper than 256 levels";
  // Small messages are read on the event loop, large ones (over 256 KiB) on the worker pool.
  const std::string padding(300 * 1024, 'x');
  struct Case {
    std::string message;
    bool ok;
  } cases[] = {
      {R"({"cmd":"plugin:probe|echo","args":{"data":)" + nested(kMaxJsonDepth - 2) + "}}", true},
      {R"({"cmd":"plugin:probe|echo","args":{"data":)" + nested(kMaxJsonDepth - 1) + "}}", false},
      {R"({"cmd":"plugin:probe|echo","args":{"data":)" + nested(1 << 20) + "}}", false},
      {R"({"cmd":"plugin:probe|echo","args":{"pad":")" + padding + R"(","data":)" + nested(1 << 20) + "}}", false},
      {R"({"cmd":"plugin:probe|echo","args":{"pad":")" + padding + R"(","data":)" + nested(kMaxJsonDepth - 2) + "}}",
       true},
  };
  int runs = 0;
  for (const auto& c : cases) {
    Answer a = page_call(app, c.message);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.ok, c.ok) << a;
    if (c.ok) {
      ++runs;
      EXPECT_EQ(a.value["data"].dump(), nested(kMaxJsonDepth - 2));
    } else {
      EXPECT_EQ(a.value, refused);
    }
    EXPECT_EQ(probe->calls.load(), runs);
  }
  // The ACL still comes first: a window without the capability hears only that.
  Answer outsider = page_call(app, R"({"cmd":"plugin:nope|x","args":{"data":)" + nested(1 << 20) + "}}");
  EXPECT_EQ(outsider.value, "Command plugin:nope|x not allowed by ACL");
}

// A message longer than any a page needs is refused unread; one at the limit is read. Arguments that are not an
// object are refused for every command before it runs; null stands for no arguments.
TEST_F(Bridge, AMessageOverTheLimitOrWithArgumentsThatAreNoObjectIsRefused) {
  TestApp& app = *app_;
  const std::string head = R"({"cmd":"plugin:probe|echo","args":{"pad":")";
  const std::string tail = R"("}})";
  std::string at_limit = head + std::string(kMaxCallMessageBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_limit.size(), kMaxCallMessageBytes);
  Answer read = page_call(app, at_limit, 600s);
  EXPECT_TRUE(read.ok) << read.error().substr(0, 200);
  at_limit.insert(head.size(), "x");
  Answer over = page_call(app, at_limit, 600s);
  EXPECT_EQ(over.value, "malformed bridge message: longer than 134217728 bytes");
  EXPECT_EQ(probe->calls.load(), 1);

  for (const char* args : {"true", "7", "\"s\"", "[]", "[{}]"}) {
    Answer a = page_call(app, std::string(R"({"cmd":"plugin:probe|echo","args":)") + args + "}");
    EXPECT_EQ(a.value, "invalid args `args` for command `echo`: invalid type: expected an object") << args;
  }
  EXPECT_EQ(probe->calls.load(), 1);
  Answer none = page_call(app, R"({"cmd":"plugin:probe|echo","args":null})");
  EXPECT_EQ(none.value, json::object());
}

// A command may answer with JSON text it wrote itself: a bridge that takes text gets exactly that text, in the
// same reply as a value would have; a bridge that takes only values gets the value the text holds.
TEST_F(Bridge, AnAnswerWrittenAsTextReachesThePageAsItStands) {
  TestApp& app = *app_;
  const std::string written = R"({"z":1,"a":["\u00e9",2.5,null]})";
  const std::string padding(300 * 1024, 'x');
  // Small messages are answered from the event loop's read, large ones after the worker pool's.
  for (const std::string& message : {std::string(R"({"cmd":"plugin:probe|echo_text","args":{}})"),
                                     R"({"cmd":"plugin:probe|echo_text","args":{"pad":")" + padding + R"("}})"}) {
    auto got = std::make_shared<std::promise<std::string>>();
    auto fut = got->get_future();
    app.on_loop([&] {
      app.backend().page_ipc(
          "main", true, message, [got](bool, const ojson& v) { got->set_value("value: " + v.dump()); },
          [got](std::string_view text) { got->set_value(std::string(text)); });
    });
    ASSERT_EQ(fut.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(fut.get(), written);
  }
  Answer read_back = page_call(app, R"({"cmd":"plugin:probe|echo_text","args":{}})");
  ASSERT_TRUE(read_back.answered);
  EXPECT_TRUE(read_back.ok);
  EXPECT_EQ(read_back.value, json::parse(written));
  // Refusals never come as text.
  Answer refused = page_call(app, R"({"cmd":"plugin:probe|nope","args":{}})");
  EXPECT_FALSE(refused.ok);
}

TEST(Lifetime, AtExitHooksRunThreadsAreJoinedAndTheCoreIsFreed) {
  TempEnv env;
  auto ended = std::make_shared<std::atomic<int>>(0);
  struct Held {
    explicit Held(std::shared_ptr<std::atomic<int>> e) : ended(std::move(e)) {}
    ~Held() { ++*ended; }
    std::shared_ptr<std::atomic<int>> ended;
  };
  auto thread_ended = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<AppCore> core;
  {
    TestApp::Options o;
    o.plugins = {std::make_shared<Probe>(ended)};
    o.permissions = {"probe:default", "core:event:default"};
    o.setup = [ended, thread_ended](AppHandle app) -> Status {
      app.manage(std::make_shared<Held>(ended));
      // A thread that waits far into the future: the exit wakes it, and the app joins it.
      app.spawn_thread("waiter", 0, [app, thread_ended] {
        app.clock().sleep_for(std::chrono::hours(24), app.stop_token());
        thread_ended->store(true);
      });
      return {};
    };
    TestApp app(std::move(o));
    ASSERT_TRUE(app.built()) << app.build_error();
    core = app.handle().core();
    app.open_window("main");
    EXPECT_TRUE(app.call("main", "plugin:event|emit_to", {{"label", "main"}, {"event", "e"}, {"payload", 1}}).ok);
    app.stop();
    EXPECT_TRUE(thread_ended->load());  // joined by the time the loop's run returned
    EXPECT_EQ(ended->load(), 1);        // the probe's exit hook
    EXPECT_THROW(app.handle().spawn_thread("late", 0, [] {}), Error);
  }
  // The plug-ins (the event plug-in among them) and the managed state hold nothing that keeps the core alive.
  EXPECT_TRUE(core.expired());
  EXPECT_EQ(ended->load(), 3);  // the managed state and the probe are gone too
}

// A store-like resource that its plug-in closes in its exit hook. A job of the worker pool that is still running
// when the exit begins must finish before the hook closes what the job uses.
TEST(Lifetime, PoolJobsFinishBeforeAnyExitHookCloses) {
  TempEnv env;
  struct Resource {
    std::mutex mu;
    std::condition_variable cv;
    bool job_running = false;
    bool closed = false;
    bool used_after_close = false;
  };
  class Owner : public Plugin {
   public:
    explicit Owner(std::shared_ptr<Resource> r) : resource_(std::move(r)) {}
    std::string name() const override { return "owner"; }
    void on_exit() override {
      std::lock_guard lock(resource_->mu);
      resource_->closed = true;
      resource_->cv.notify_all();
    }

   private:
    std::shared_ptr<Resource> resource_;
  };
  auto resource = std::make_shared<Resource>();
  TestApp::Options o;
  o.plugins = {std::make_shared<Owner>(resource)};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  auto token = app.handle().stop_token();
  app.handle().spawn_blocking([resource, token] {
    {
      std::lock_guard lock(resource->mu);
      resource->job_running = true;
      resource->cv.notify_all();
    }
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    // The exit has begun: an exit hook that ran now would close the resource under the job.
    std::unique_lock lock(resource->mu);
    resource->cv.wait_for(lock, 300ms, [&] { return resource->closed; });
    resource->used_after_close = resource->closed;
  });
  {
    std::unique_lock lock(resource->mu);
    ASSERT_TRUE(resource->cv.wait_for(lock, 20s, [&] { return resource->job_running; }));
  }
  app.stop();
  std::lock_guard lock(resource->mu);
  EXPECT_TRUE(resource->closed);
  EXPECT_FALSE(resource->used_after_close);
}

TEST(Pools, NetworkWorkNeverHoldsUpTheWorkerPool) {
  TempEnv env;
  TestApp app(TestApp::Options{});
  ASSERT_TRUE(app.built()) << app.build_error();
  auto h = app.handle();
  // Every network thread waits until the exit; more network work queues behind them.
  std::atomic<int> waiting{0};
  for (unsigned i = 0; i < kNetworkThreads + 4; ++i)
    h.spawn_network([h, &waiting] {
      ++waiting;
      h.clock().sleep_for(std::chrono::hours(1), h.stop_token());
    });
  EXPECT_TRUE(eventually([&] { return waiting.load() == static_cast<int>(kNetworkThreads); }));
  std::promise<void> ran;
  h.spawn_blocking([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  // The exit stops the waits; queued network work still runs (and finds the stop requested) before the pool ends.
  app.stop();
  EXPECT_EQ(waiting.load(), static_cast<int>(kNetworkThreads + 4));
}

}  // namespace
}  // namespace nimbra::fw::testing

namespace nimbra::fw::testing {
namespace {

// An app-wide event reaches the pages and, at once and on the emitting thread, the native listeners of its name
// only; a listener that throws stops neither the others nor the emitter. Events to one window reach no listener.
TEST(AppEvents, NativeListenersHearAppWideEventsOfTheirName) {
  TempEnv env;
  TestApp app(TestApp::Options{});
  ASSERT_TRUE(app.built()) << app.build_error();
  app.open_window("main");
  struct Heard {
    std::mutex mu;
    std::vector<std::string> payloads;
    std::thread::id thread;
  };
  auto heard = std::make_shared<Heard>();
  app.handle().listen("theme", [](const std::string&) { throw std::runtime_error("listener failed"); });
  app.handle().listen("theme", [heard](const std::string& payload) {
    std::lock_guard lock(heard->mu);
    heard->payloads.push_back(payload);
    heard->thread = std::this_thread::get_id();
  });
  app.handle().emit("other", ojson{{"light", false}});
  (void)app.handle().emit_to("main", "theme", ojson{{"light", false}});
  app.handle().emit("theme", ojson{{"light", true}});
  {
    std::lock_guard lock(heard->mu);
    EXPECT_EQ(heard->payloads, std::vector<std::string>{R"({"light":true})"});
    EXPECT_EQ(heard->thread, std::this_thread::get_id());
  }
  EXPECT_EQ(app.wait_events("theme", 2).size(), 2u) << "the pages get both";
}

}  // namespace
}  // namespace nimbra::fw::testing
