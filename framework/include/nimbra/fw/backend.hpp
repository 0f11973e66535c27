#pragma once
// The windowing backend: the event loop and native windows with web views. Every method of NativeWindow and
// Backend except post() is called on the event-loop thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/fw/result.hpp"
#include "nimbra/fw/window.hpp"

namespace nimbra::fw {

// What a native window reports back to the framework (event-loop thread).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void window_event(const WindowEvent& ev) = 0;
  virtual void page_load(const std::string& label, PageLoad state) = 0;
  virtual bool navigation(const std::string& label, const std::string& url) = 0;
  virtual void new_window(const std::string& label, const std::string& url) = 0;
  // A bridge message from a page. `trusted` is true only when it came from the top frame of a page on the app's
  // own origin. `reply(ok, value)` answers it, or `reply_text(json_text)` with a successful answer that the command
  // wrote as JSON text, which goes into the reply message as it stands.
  virtual void ipc(const std::string& label, bool trusted, const std::string& message,
                   std::function<void(bool ok, const ojson& value)> reply,
                   std::function<void(std::string_view json_text)> reply_text) = 0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status destroy() = 0;  // reports Destroyed through the host
  virtual Status set_title(const std::string& title) = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_skip_taskbar(bool on) = 0;
  virtual Status set_size(Size logical) = 0;
  virtual Status set_min_size(std::optional<Size> logical) = 0;
  virtual Status set_max_size(std::optional<Size> logical) = 0;
  virtual Status set_position(Position logical) = 0;
  virtual Status set_background(uint32_t rgba) = 0;
  virtual Status eval(const std::string& script) = 0;
  virtual Status deliver_event(const std::string& event, const ojson& payload) = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<Rect> outer_rect() = 0;
  virtual Result<Rect> inner_rect() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::string> url() = 0;
  virtual Result<std::string> title() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string name() const = 0;
  // Runs the event loop on the calling thread until quit_loop().
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // Thread-safe: queues fn to run on the event-loop thread.
  virtual void post(std::function<void()> fn) = 0;
  // After the loop has ended for good: destroys the jobs still queued without running them, and every job posted
  // later as it comes (their captures may hold the application).
  virtual void drop_posted() {}
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, WindowHost* host,
                                                              const std::vector<std::string>& scripts) = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<Position> cursor_position() = 0;  // physical
};

}  // namespace nimbra::fw
