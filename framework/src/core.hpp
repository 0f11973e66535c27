#pragma once
// The application's shared core. Internal to the framework.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "nimbra/fw/app.hpp"

namespace nimbra::fw {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned n);
  ~WorkerPool();
  void submit(std::function<void()> fn);
  void shutdown();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

class AppCore : public WindowHost, public std::enable_shared_from_this<AppCore> {
 public:
  Context ctx;
  Paths paths;
  std::unique_ptr<Backend> backend;
  std::shared_ptr<Clock> clock;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<WindowEventFn> listeners;
  InvokeHandler handler;
  std::unique_ptr<WorkerPool> pool;
  std::vector<std::string> page_scripts;  // the bridge first, then the plug-ins' scripts
  std::map<std::string, std::string> binary_args;  // ACL key -> argument read as bytes

  std::mutex state_mu;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  struct WindowRec {
    WindowConfig config;
    std::unique_ptr<NativeWindow> native;
  };
  std::mutex win_mu;
  std::map<std::string, WindowRec> windows;  // native windows are only touched on the event-loop thread

  std::thread::id main_thread;
  std::atomic<bool> running{false};
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};

  AppHandle handle() { return AppHandle(shared_from_this()); }
  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  void post(std::function<void()> fn);
  // Runs fn on the event-loop thread and waits; false when the loop has ended and fn did not run.
  bool run_sync(const std::function<void()>& fn);
  std::atomic<bool> loop_done{false};

  // Runs fn on the event-loop thread with the window's native object; errors when the window is gone.
  template <class R>
  Result<R> with_window(const std::string& label, const std::function<Result<R>(NativeWindow&)>& fn);

  Result<Window> create_window(WindowConfig config);
  void request_close(const std::string& label);
  void dispatch(Invoke inv);
  void dispatch_message(const std::string& label, json msg, std::function<void(bool ok, const ojson& value)> reply);
  void deliver(const std::string* label, const std::string& event, const ojson& payload);
  void exit_cleanup();

  // WindowHost
  void window_event(const WindowEvent& ev) override;
  void page_load(const std::string& label, PageLoad state) override;
  bool navigation(const std::string& label, const std::string& url) override;
  void new_window(const std::string& label, const std::string& url) override;
  void ipc(const std::string& label, bool trusted, const std::string& message,
           std::function<void(bool ok, const ojson& value)> reply) override;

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
      out.emplace(Error{"window not found: " + label});
    else
      out.emplace(fn(*w));
  });
  if (!ran || !out) return Error{"the event loop has stopped"};
  return std::move(*out);
}

}  // namespace nimbra::fw
