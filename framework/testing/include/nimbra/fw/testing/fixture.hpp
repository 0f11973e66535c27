#pragma once
// A small harness for framework and plug-in tests (library `nimbra_fw_testing`): a private folder tree that the
// XDG variables point at, and an App on the headless backend whose loop runs on its own thread, with a capability
// granting chosen permissions to every window, a way to send commands as a page of a given window would, and the
// events pages received.
//
//   TempEnv env;
//   TestApp::Options o;
//   o.plugins = {my_plugin()};
//   o.permissions = {"my-plugin:default"};
//   TestApp app(std::move(o));
//   app.open_window("main");
//   Answer a = app.call("main", "plugin:my-plugin|ping", {{"text", "hi"}});
//   EXPECT_TRUE(a.ok) << a;
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/headless/backend.hpp"

namespace nimbra::fw::testing {

using namespace std::chrono_literals;

// A temporary folder tree with XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR (0700) and TMPDIR inside it.
// Every variable changed through it is restored, and the tree removed, when it goes.
class TempEnv {
 public:
  TempEnv() {
    const char* t = std::getenv("TMPDIR");
    std::string base = (t && *t == '/') ? t : "/tmp";
    std::string templ = base + "/nimbra-fw-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root_ = std::filesystem::canonical(templ).string();
    for (const char* d : {"/data", "/config", "/tmp"}) std::filesystem::create_directories(root_ + d);
    ::mkdir((root_ + "/run").c_str(), 0700);
    set("XDG_DATA_HOME", data_home());
    set("XDG_CONFIG_HOME", config_home());
    set("XDG_RUNTIME_DIR", runtime_dir());
    set("TMPDIR", root_ + "/tmp");
  }
  ~TempEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  const std::string& root() const { return root_; }
  std::string data_home() const { return root_ + "/data"; }
  std::string config_home() const { return root_ + "/config"; }
  std::string runtime_dir() const { return root_ + "/run"; }
  // A new folder under the root.
  std::string dir(const std::string& name) const {
    std::filesystem::create_directories(root_ + "/" + name);
    return root_ + "/" + name;
  }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Polls `pred` until it holds or the timeout passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

struct Answer {
  bool answered = false;
  bool ok = false;
  json value;
  // The error text of a rejection (or the value's dump when it is not a string).
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  if (!a.answered) return os << "<no answer>";
  return os << (a.ok ? "ok " : "err ") << a.value.dump();
}

struct PageEvent {
  std::string label, event;
  json payload;
};

// An App on the headless backend, built and run on a thread of its own.
class TestApp {
 public:
  struct Options {
    std::vector<std::shared_ptr<Plugin>> plugins;
    std::vector<std::string> permissions;  // granted to every window label
    std::string identifier = "test.nimbra.fw";
    std::string product_name = "Nimbra Test";
    std::vector<std::string> deep_link_schemes;
    SetupFn setup;
    std::vector<WindowEventFn> window_listeners;
  };

  explicit TestApp(Options o) {
    // The app is built on the thread that then runs its loop: that thread is its event-loop thread throughout.
    std::promise<void> ready;
    auto built_or_failed = ready.get_future();
    loop_ = std::thread([this, &o, &ready] {
      auto backend = std::make_unique<headless::HeadlessBackend>();
      backend_ = backend.get();
      backend_->on_event = [this](const std::string& label, const std::string& event, const json& payload) {
        std::lock_guard lock(mu_);
        events_.push_back({label, event, payload});
        cv_.notify_all();
      };
      Context ctx;
      ctx.identifier = o.identifier;
      ctx.product_name = o.product_name;
      ctx.version = "0.0.0-test";
      ctx.deep_link_schemes = o.deep_link_schemes;
      ctx.acl.add_capability(Capability{"test", {"*"}, {o.permissions.begin(), o.permissions.end()}});
      AppBuilder b;
      for (auto& p : o.plugins) b.plugin(p);
      if (o.setup) b.setup(o.setup);
      for (auto& l : o.window_listeners) b.on_window_event(l);
      b.worker_threads(2);
      auto built = b.build(std::move(ctx), std::move(backend));
      if (!built.ok()) {
        build_error_ = built.error().message;
        ready.set_value();
        return;
      }
      app_.emplace(std::move(built.value()));
      ready.set_value();
      exit_code_ = app_->run();
    });
    built_or_failed.wait();
  }

  ~TestApp() { stop(); }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  bool built() const { return app_.has_value(); }
  const std::string& build_error() const { return build_error_; }
  AppHandle handle() const { return app_->handle(); }
  headless::HeadlessBackend& backend() { return *backend_; }

  // Ends the loop; exit hooks have run when it returns.
  int stop() {
    if (loop_.joinable()) {
      if (app_) app_->handle().request_exit(0);
      loop_.join();
    }
    return exit_code_;
  }

  // Sends `cmd` as a page of window `label` would and waits for the answer. `on_answer` runs in the answer's
  // sink, before the caller wakes.
  Answer call(const std::string& label, const std::string& cmd, json args = json::object(),
              std::function<void()> on_answer = nullptr, std::chrono::milliseconds timeout = 20s) {
    struct State {
      std::mutex mu;
      std::condition_variable cv;
      Answer a;
    };
    auto st = std::make_shared<State>();
    Invoke inv;
    inv.cmd = cmd;
    inv.window_label = label;
    inv.args = std::move(args);
    inv.resolver = Resolver([st, on_answer](bool ok, const json& v) {
      if (on_answer) on_answer();
      std::lock_guard lock(st->mu);
      st->a.answered = true;
      st->a.ok = ok;
      st->a.value = v;
      st->cv.notify_all();
    });
    app_->dispatch(std::move(inv));
    std::unique_lock lock(st->mu);
    st->cv.wait_for(lock, timeout, [&] { return st->a.answered; });
    return st->a;
  }

  // Runs fn on the loop thread and waits.
  void on_loop(const std::function<void()>& fn) { app_->handle().run_on_main_sync(fn); }

  Window open_window(const std::string& label, WindowConfig cfg = {}) {
    cfg.label = label;
    if (cfg.url.empty()) cfg.url = "index.html";
    auto w = handle().create_window(cfg);
    if (!w.ok()) throw std::runtime_error(w.error().message);
    return w.value();
  }

  std::vector<PageEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Events named `name`, waiting until at least `count` arrived.
  std::vector<PageEvent> wait_events(const std::string& name, size_t count = 1,
                                     std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    std::vector<PageEvent> out;
    cv_.wait_for(lock, timeout, [&] {
      out.clear();
      for (const auto& e : events_)
        if (e.event == name) out.push_back(e);
      return out.size() >= count;
    });
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  headless::HeadlessBackend* backend_ = nullptr;
  std::optional<App> app_;
  std::string build_error_;
  std::thread loop_;
  int exit_code_ = -1;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<PageEvent> events_;
};

}  // namespace nimbra::fw::testing
