// The session lock as a framework plug-in: it keeps the store in the managed state, answers the seven commands,
// announces changes as "session:changed" to every window, runs the timer thread from setup to exit and follows
// the window events that concern the session.

#include "nimbra/session/plugin.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"
#include "nimbra/session/command_routes.hpp"
#include "nimbra/session/commands.hpp"
#include "nimbra/session/store.hpp"

namespace nimbra::session {
namespace {

constexpr const char* kPluginName = "nimbra-session";
constexpr const char* kMainLabel = "main";

// The framework's clock, which tests and the driver replace with a virtual one.
class FrameworkClock final : public Clock {
 public:
  explicit FrameworkClock(std::shared_ptr<fw::Clock> clock) : clock_(std::move(clock)) {}
  std::int64_t wall_ms() override { return std::max<std::int64_t>(0, clock_->wall_ms()); }
  steady_time steady_now() override { return clock_->steady_now(); }
  bool sleep_until(steady_time deadline, std::stop_token stop) override {
    return clock_->sleep_until(deadline, std::move(stop));
  }

 private:
  std::shared_ptr<fw::Clock> clock_;
};

void emit_session_changed(const fw::AppHandle& app, const SessionSnapshot& snap) {
  try {
    app.emit(kChangedEvent, snap.to_json());
  } catch (const std::exception& e) {
    const std::string line = std::string("nimbra-session: ") + kChangedEvent + " not delivered: " + e.what() + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

std::string permission_id(const std::string& local) { return std::string(kPluginName) + ":" + local; }

std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

class SessionPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return kPluginName; }

  // An allow- and a deny- permission per command, and the default set that windows are granted. The default set
  // leaves out session_unlock: it accepts any non-empty proof, so no page may lift the lock through it.
  std::vector<fw::Permission> permissions() const override {
    std::vector<fw::Permission> out;
    fw::Permission defaults{permission_id("default"), {}, {}, {}};
    for (std::string_view command : kCommands) {
      const std::string cmd(command);
      const std::string allow = permission_id("allow-" + hyphenated(command));
      out.push_back({allow, {cmd}, {}, {}});
      out.push_back({permission_id("deny-" + hyphenated(command)), {}, {cmd}, {}});
      if (command != "session_unlock") defaults.includes.push_back(allow);
    }
    out.push_back(std::move(defaults));
    return out;
  }

  void setup(const fw::AppHandle& app) override {
    app_ = fw::WeakAppHandle(app);
    // The store lives in the app's managed state, so its announcer holds the app only weakly.
    auto store = SessionStore::create(std::make_shared<FrameworkClock>(app.clock_ptr()),
                                      [weak = app_](const SessionSnapshot& snap) {
                                        if (auto live = weak.lock()) emit_session_changed(*live, snap);
                                      });
    const std::string error = store->start_timer(
        kTimerInterval, [&app](const std::string& name, std::function<void()> body) -> SpawnResult {
          try {
            auto handle = start_joinable(
                [&](std::function<void()> fn) { app.spawn_thread(os_thread_name(name), 0, std::move(fn)); },
                std::move(body));
            return {std::move(handle), {}};
          } catch (const fw::Error& e) {
            return {nullptr, e.message};
          }
        });
    if (!error.empty()) throw fw::Error{error};  // the store and its (absent) timer go with it
    // A store that is already managed stays; the new one is released, which stops its timer.
    if (app.try_state<SessionStore>()) return;
    fw::AppHandle handle = app;  // manage() is not const; a copy is the same app
    handle.manage(std::move(store));
  }

  bool invoke(fw::Invoke& inv) override {
    if (!is_session_command(inv.cmd)) return false;
    const auto store = managed_store();
    if (!store) {
      inv.resolver.reject("Command " + inv.key + " failed: the session state is not managed");
      return true;
    }
    // Every command only takes the state lock briefly, so it runs on the delivering thread.
    if (auto outcome = run_command(*store, inv)) inv.answer(*outcome);
    return true;
  }

  void on_window_event(const fw::WindowEvent& ev) override {
    switch (ev.kind) {
      case fw::WindowEventKind::Destroyed:
        if (auto store = managed_store()) store->record_focus(ev.label);
        break;
      case fw::WindowEventKind::Minimized:
        if (ev.label == kMainLabel && ev.minimized) {
          if (auto store = managed_store()) store->main_minimized();
        }
        break;
      case fw::WindowEventKind::Resized:
        // Backends that report a minimise only as a resize: ask the window. A failed query does nothing.
        if (ev.label == kMainLabel && main_is_minimized()) {
          if (auto store = managed_store()) store->main_minimized();
        }
        break;
      default:
        break;
    }
  }

  void on_exit() override {
    if (auto store = managed_store()) store->stop_timer();
  }

 private:
  std::shared_ptr<SessionStore> managed_store() const {
    const auto live = app_.lock();
    return live ? live->try_state<SessionStore>() : nullptr;
  }

  bool main_is_minimized() const {
    const auto live = app_.lock();
    if (!live) return false;
    const auto window = live->window(kMainLabel);
    if (!window) return false;
    const auto minimized = window->is_minimized();
    return minimized.ok() && minimized.value();
  }

  // Set once in setup, before any call, event or thread can reach the plug-in.
  fw::WeakAppHandle app_;
};

}  // namespace

std::shared_ptr<fw::Plugin> session_plugin_init() { return std::make_shared<SessionPlugin>(); }

}  // namespace nimbra::session
