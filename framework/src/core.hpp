#pragma once
// The application's shared core: what the handle, the windows and the command dispatch reach. Internal to the
// framework. Its parts live in rooms of their own: worker_pool.cpp and app_threads.cpp (threads), paths.cpp,
// window.cpp (windows and what they report), dispatch.cpp (commands from pages) and app.cpp (build, run, exit).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "app_threads.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/message.hpp"
#include "worker_pool.hpp"

namespace nimbra::fw {

class AppCore : public WindowHost, public std::enable_shared_from_this<AppCore> {
 public:
  Context ctx;
  Paths paths;
  std::unique_ptr<Backend> backend;
  std::shared_ptr<Clock> clock;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<WindowEventFn> listeners;
  InvokeHandler handler;
  std::unique_ptr<WorkerPool> pool;          // disk and store work
  std::unique_ptr<WorkerPool> network_pool;  // work that waits on the network
  AppThreads threads;
  std::stop_source stop;  // requested when the exit begins
  std::vector<std::string> page_scripts;  // the bridge first, then the plug-ins' scripts
  std::map<std::string, std::string> binary_args;  // ACL key -> argument read as bytes

  std::mutex state_mu;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  std::mutex app_listeners_mu;
  std::multimap<std::string, AppEventFn> app_listeners;  // native listeners of app-wide events, by event name

  struct WindowRec {
    WindowConfig config;
    std::unique_ptr<NativeWindow> native;
  };
  std::mutex win_mu;
  std::map<std::string, WindowRec> windows;  // native windows are only touched on the event-loop thread

  // The event-loop thread: the thread that builds the app, which must also run it. Set once, before any plug-in
  // or thread of the app can read it.
  std::thread::id main_thread;
  std::atomic<bool> running{false};
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};

  ~AppCore() override;
  AppHandle handle() { return AppHandle(shared_from_this()); }
  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  void post(std::function<void()> fn);
  // Runs fn on the event-loop thread and waits; false when the loop has ended and fn did not run.
  bool run_sync(const std::function<void()>& fn);
  // Set on the event-loop thread once the loop has ended: from then on posted jobs never run.
  std::atomic<bool> loop_done{false};

  // Runs fn on the event-loop thread with the window's native object; errors when the window is gone.
  template <class R>
  Result<R> with_window(const std::string& label, const std::function<Result<R>(NativeWindow&)>& fn);

  Result<Window> create_window(WindowConfig config);
  void request_close(const std::string& label);
  // Routes the call, checks the ACL and runs its handler. `too_deep` (see CallMessage) refuses the call with the
  // argument error before any handler runs.
  void dispatch(Invoke inv, const std::optional<std::string>& too_deep = std::nullopt);
  // Routes the call and checks it against the ACL; the refusal to answer with, or nullopt when it may run.
  std::optional<Outcome> admit(Invoke& inv, const std::optional<std::string>& too_deep) const;
  void dispatch_message(const std::string& label, CallMessage msg, Resolver::Sink reply,
                        Resolver::TextSink reply_text = nullptr);
  void deliver(const std::string* label, const std::string& event, const ojson& payload);
  void exit_cleanup();

  // WindowHost
  void window_event(const WindowEvent& ev) override;
  void page_load(const std::string& label, PageLoad state) override;
  bool navigation(const std::string& label, const std::string& url) override;
  void new_window(const std::string& label, const std::string& url) override;
  void ipc(const std::string& label, bool trusted, const std::string& message,
           std::function<void(bool ok, const ojson& value)> reply,
           std::function<void(std::string_view json_text)> reply_text) override;

 private:
  std::vector<std::unique_ptr<NativeWindow>> graveyard_;
};

template <class R>
Result<R> AppCore::with_window(const std::string& label, const std::function<Result<R>(NativeWindow&)>& fn) {
  std::optional<Result<R>> out;
  bool ran = run_sync([&] {
    NativeWindow* w = nullptr;
    {
      std::lock_guard lock(win_mu);
      auto it = windows.find(label);
      if (it != windows.end()) w = it->second.native.get();
    }
    if (!w)
      out.emplace(Error{"window not found: " + label, ErrorKind::NotFound});
    else
      out.emplace(fn(*w));
  });
  if (!ran || !out) return Error{"the event loop has stopped", ErrorKind::LoopStopped};
  return std::move(*out);
}

}  // namespace nimbra::fw
