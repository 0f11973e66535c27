#pragma once
// What the GTK backend shares with its windows: the queue of jobs for the event-loop thread, the backend's state
// (one web context for every window) and the monitor readers. Internal to the GTK backend.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "nimbra/fw/gtk/backend.hpp"

namespace nimbra::fw::gtk {

// Jobs queued for the event-loop thread; one idle source drains them in order.
struct PostQueue {
  std::mutex mu;
  std::deque<std::function<void()>> jobs;
  bool scheduled = false;
  bool closed = false;  // drop_posted() ran: later posts are dropped
};

// Thread-safe: queues fn to run on the event-loop thread, or drops it once the loop is over for good.
void post_to(const std::shared_ptr<PostQueue>& q, std::function<void()> fn);

struct GtkBackend::State {
  std::optional<Error> init_error;
  Automation automation = Automation::Off;
  std::string version;
  // The main window's web view, handed to the WebDriver session that asks for a browsing context.
  WebKitWebView* automation_view = nullptr;
  // The main window's web view while it lives: the other windows' views share its web process.
  WebKitWebView* main_view = nullptr;
  std::string csp;
  const Assets* assets = nullptr;
  std::string web_dir;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  bool quit_pending = false;
  std::thread::id main_thread;
  std::shared_ptr<PostQueue> queue = std::make_shared<PostQueue>();

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  void post(std::function<void()> fn) { post_to(queue, std::move(fn)); }
};

// A rectangle of logical pixels at `scale`, in physical pixels.
Rect scaled(const GdkRectangle& r, int scale);
// A monitor as the framework sees it: physical pixels. `index` names a monitor without a model.
Monitor to_monitor(GdkMonitor* m, int index);
std::optional<Monitor> monitor_of(GdkDisplay* display, GdkMonitor* m);

}  // namespace nimbra::fw::gtk
