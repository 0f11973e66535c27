#pragma once
// The application: builder, handle, managed state, threads, events and windows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <typeindex>
#include <vector>

#include "nimbra/fw/acl.hpp"
#include "nimbra/fw/assets.hpp"
#include "nimbra/fw/backend.hpp"
#include "nimbra/fw/clock.hpp"
#include "nimbra/fw/context.hpp"
#include "nimbra/fw/invoke.hpp"
#include "nimbra/fw/json.hpp"
#include "nimbra/fw/message.hpp"
#include "nimbra/fw/paths.hpp"
#include "nimbra/fw/plugin.hpp"
#include "nimbra/fw/result.hpp"
#include "nimbra/fw/window.hpp"

namespace nimbra::fw {

class AppCore;

// A native listener of an app-wide event: gets the payload as JSON text.
using AppEventFn = std::function<void(const std::string& payload)>;

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  template <class T>
  void manage(std::shared_ptr<T> value) const {
    manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  // Events go to pages; emitting from any thread keeps the order of the calls. An app-wide event also reaches
  // the native listeners of its name, at once and on the emitting thread.
  void emit(const std::string& event, const ojson& payload) const;
  // Listens natively to the app-wide events named `event` for the life of the app.
  void listen(const std::string& event, AppEventFn fn) const;
  Status emit_to(const std::string& label, const std::string& event, const ojson& payload) const;

  void run_on_main(std::function<void()> fn) const;
  // Runs fn on the event-loop thread and waits; runs inline when already there.
  void run_on_main_sync(const std::function<void()>& fn) const;
  bool on_main_thread() const;
  // Disk, store and other short blocking work, on the worker pool. Work queued once the exit has drained the pool
  // is dropped without running.
  void spawn_blocking(std::function<void()> fn) const;
  // Work that waits on the network (HTTP requests, sign-in), on threads of its own (at most kNetworkThreads), so
  // that it never holds up the worker pool. Such work ends early once stop_token() is requested.
  void spawn_network(std::function<void()> fn) const;
  // Requested when the exit begins: threads that sleep or wait wake on it and end.
  std::stop_token stop_token() const;
  // A named thread (name cut to 15 bytes) with a stack of `stack_bytes`. The app joins it at exit, after the
  // exit hooks and the stop request: a thread that waits must wait on stop_token() (or on what an exit hook ends).
  // Throws fw::Error when it cannot start, also once the exit has begun.
  void spawn_thread(const std::string& name, size_t stack_bytes, std::function<void()> fn) const;

  Clock& clock() const;
  std::shared_ptr<Clock> clock_ptr() const;
  const Paths& paths() const;
  const Context& context() const;
  Backend& backend() const;

  Result<Window> create_window(WindowConfig config) const;
  std::optional<Window> window(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  std::vector<Monitor> monitors() const;
  std::optional<Monitor> primary_monitor() const;
  std::optional<Position> cursor_position() const;

  // Exit with `code`; from any thread, also before the loop runs.
  void request_exit(int code) const;
  bool exit_requested() const;

  std::shared_ptr<Plugin> plugin(const std::string& name) const;
  // Reads a call message from a page (see parse_call_message), with the plug-ins' byte-array arguments.
  CallMessage parse_call_message(const std::string& text) const;
  std::shared_ptr<AppCore> core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
  void manage_any(std::type_index t, std::shared_ptr<void> v) const;
  std::shared_ptr<void> state_any(std::type_index t) const;
};

// Holds the application without keeping it alive. The application owns its plug-ins and what they hand out, so
// a strong hold back from them would keep it alive for ever: they keep this instead.
//   WeakAppHandle app_;                 // set in setup(): app_ = WeakAppHandle(app);
//   if (auto app = app_.lock()) app->emit("changed", payload);
class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  explicit WeakAppHandle(const AppHandle& app) : core_(app.core()) {}
  // The application while it lives; nullopt once it has gone.
  std::optional<AppHandle> lock() const {
    auto core = core_.lock();
    if (!core) return std::nullopt;
    return AppHandle(std::move(core));
  }

 private:
  std::weak_ptr<AppCore> core_;
};

// The most threads that network work gets (see AppHandle::spawn_network).
inline constexpr unsigned kNetworkThreads = 8;

using SetupFn = std::function<Status(AppHandle)>;
using WindowEventFn = std::function<void(AppHandle, const WindowEvent&)>;
using InvokeHandler = std::function<bool(Invoke&, AppHandle)>;

class App {
 public:
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop until an exit is requested, then the exit clean-up; returns the exit code. Call it on
  // the thread that built the app (it answers 1 on any other). At exit stop_token() is requested, every window
  // goes without a close request, the pools finish their queued jobs, the plug-ins' exit hooks run and the app's
  // threads are joined: no job of the pools outlives an exit hook. Once the App is gone nothing keeps the
  // application's core alive.
  int run();
  // Sends a command as a page in `label` would (the ACL applies to that label).
  void dispatch(Invoke inv) const;
  // Sends a call message as read from a page in `label` (see parse_call_message); `reply` gets its answer, or
  // `reply_text` an answer written as JSON text (without it, `reply` gets that text read back as a value).
  void dispatch_message(const std::string& label, CallMessage msg, Resolver::Sink reply,
                        Resolver::TextSink reply_text = nullptr) const;

 private:
  friend class AppBuilder;
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  AppBuilder& plugin(std::shared_ptr<Plugin> p);
  AppBuilder& setup(SetupFn fn);
  AppBuilder& on_window_event(WindowEventFn fn);
  AppBuilder& invoke_handler(InvokeHandler fn);
  AppBuilder& clock(std::shared_ptr<Clock> c);
  AppBuilder& worker_threads(unsigned n);
  // Builds: registers the plug-ins' permissions, runs their setup in order, then the app's setup. The calling
  // thread becomes the app's event-loop thread.
  Result<App> build(Context context, std::unique_ptr<Backend> backend);

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
  SetupFn setup_;
  std::vector<WindowEventFn> window_listeners_;
  InvokeHandler handler_;
  std::shared_ptr<Clock> clock_;
  unsigned workers_ = 8;
};

}  // namespace nimbra::fw
