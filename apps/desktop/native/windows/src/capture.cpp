#include "nimbra/windows/capture.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "nimbra/platform/shell.hpp"
#include "nimbra/windows/geometry.hpp"
#include "nimbra/windows/kinds.hpp"
#include "nimbra/windows/layer.hpp"
#include "nimbra/windows/popup_surface.hpp"
#include "nimbra/windows/windows.hpp"

namespace nimbra::windows {

namespace {

host::CmdError framework_error(fw::Error e) { return host::cmd_error_from_framework(std::move(e)); }

// Asks the desktop's foreground tracking on the event-loop thread, which owns the connection to the desktop;
// false when the program has no foreground tracking or the loop has stopped.
bool ask_foreground(const fw::AppHandle& app, const std::function<bool(platform::Foreground&)>& ask) {
  auto services = app.try_state<platform::ShellServices>();
  if (!services || !services->foreground) return false;
  bool answer = false;
  app.run_on_main_sync([&] { answer = ask(*services->foreground); });
  return answer;
}

bool remember_foreground(const fw::AppHandle& app) {
  return ask_foreground(app, [](platform::Foreground& f) { return f.remember(); });
}

bool restore_previous_foreground(const fw::AppHandle& app) {
  return ask_foreground(app, [](platform::Foreground& f) { return f.restore(); });
}

// Whether the main window is in front of the user, so that capture_show shows nothing. Failed queries count as
// noted: a capture window that cannot say is hidden, a main window that cannot say is not minimized.
bool main_in_front(const fw::AppHandle& app) {
  bool capture_hidden = true;
  if (auto capture = app.window(kCaptureLabel)) {
    auto visible = capture->is_visible();
    capture_hidden = !visible.ok() || !visible.value();
  }
  auto main = app.window("main");
  if (!main) return false;
  auto visible = main->is_visible();
  bool main_visible = visible.ok() && visible.value();
  auto minimized = main->is_minimized();
  bool main_not_minimized = !minimized.ok() || !minimized.value();
  auto focused = main->is_focused();
  return focused.ok() && focused.value() && capture_hidden && main_visible && main_not_minimized;
}

// The monitor to show on: the first one under the cursor, else the one nearest to it; without a cursor or a
// monitor list, the window's own monitor, else the first of the list.
std::optional<MonitorBox> target_monitor(const fw::AppHandle& app, const fw::Window& window) {
  auto monitors = monitor_rects(app);
  auto cursor = app.cursor_position();
  if (cursor && !monitors.empty()) {
    Point p{cursor->x, cursor->y};
    if (auto m = monitor_containing(monitors, p)) return m;
    return nearest_monitor(monitors, p);
  }
  auto current = window.current_monitor();
  if (current.ok() && current.value()) return monitor_box_of(*current.value());
  if (!monitors.empty()) return monitors.front();
  return std::nullopt;
}

// Sizes the hidden window for the target monitor and centres it there, kept inside it: the width is always
// captureWidthPx logical pixels, the height keeps the logical value its page last fitted.
host::CmdStatus place_on(const fw::AppHandle& app, fw::Window& window, const MonitorBox& m) {
  auto layer = window_layer(app);
  if (!layer) return host::cmd_error("internal", "capture_show: the window layer is not ready");
  auto scale = window.scale_factor();
  if (!scale.ok()) return framework_error(scale.error());
  auto inner = window.inner_rect();
  if (!inner.ok()) return framework_error(inner.error());
  double own_scale = scale.value() > 0 ? scale.value() : 1.0;
  double w = layer->constants.capture_width * m.scale;
  double h = inner.value().height / own_scale * m.scale;
  TRY(resize_window_to(window, w, h));
  const Box& r = m.rect;
  double x0 = std::round(r.x + (r.width - w) / 2);
  double y0 = std::round(r.y + (r.height - h) / 2);
  double x = std::max(r.x, std::min(x0, r.x + r.width - w));
  double y = std::max(r.y, std::min(y0, r.y + r.height - h));
  return move_window_to(window, Point{x, y});
}

}  // namespace

host::CmdStatus build_capture_window(const fw::AppHandle& app) {
  if (app.window(kCaptureLabel)) return {};
  auto layer = window_layer(app);
  if (!layer) return host::cmd_error("internal", "capture_show: the window layer is not ready");
  WindowSizing sizing = window_size_for(WindowKind::Capture, layer->constants);
  fw::WindowConfig c = build_webview_window(app, kCaptureLabel, window_url_for(WindowKind::Capture, std::nullopt));
  c.title = app.context().product_name;
  c.inner_size = {sizing.default_size.width, sizing.default_size.height};
  c.resizable = sizing.resizable;
  c.minimizable = sizing.minimizable;
  c.maximizable = sizing.maximizable;
  c.always_on_top = sizing.always_on_top;
  c.skip_taskbar = sizing.skip_taskbar;
  // Neither the window nor its view takes the focus when it appears: capture_show focuses it itself.
  c.focused = false;
  // Built once, hidden most of the time: painted without composited layers, whose buffers would cost memory all
  // the while it is hidden.
  c.composited = false;
  auto built = app.create_window(c);
  if (!built.ok()) {
    // The other builder (the boot thread, or a capture_show) made it between the look-up and this build.
    if (app.window(kCaptureLabel)) return {};
    return framework_error(built.error());
  }
  // The events of the window reach on_capture_window_event through the layer's window-event handler.
  return host::host_status(built.value().set_decorations(false));
}

host::CmdResult<std::string> capture_show(const fw::AppHandle& app) {
  if (main_in_front(app)) return std::string("main");
  TRY(build_capture_window(app));
  auto window = app.window(kCaptureLabel);
  if (!window) return host::cmd_error("internal", "capture_show: the capture window is gone");
  auto visible = window->is_visible();
  if (!visible.ok()) return framework_error(visible.error());
  if (!visible.value()) {
    (void)remember_foreground(app);
    if (auto m = target_monitor(app, *window)) TRY(place_on(app, *window, *m));
    if (auto layer = window_layer(app)) layer->capture_shown_at.set(app.clock().steady_now());
    if (auto st = window->show(); !st.ok()) return framework_error(st.error());
  }
  if (auto st = window->unminimize(); !st.ok()) return framework_error(st.error());
  if (auto st = window->set_always_on_top(true); !st.ok()) return framework_error(st.error());
  if (auto st = window->set_focus(); !st.ok()) return framework_error(st.error());
  fw::ojson payload = fw::ojson::object();
  payload["v"] = 1;
  if (auto st = app.emit_to(kCaptureLabel, "capture:shown", payload); !st.ok()) return framework_error(st.error());
  return std::string("capture");
}

host::CmdStatus capture_hide(const fw::AppHandle& app) {
  if (auto layer = window_layer(app)) layer->capture_shown_at.clear();
  auto window = app.window(kCaptureLabel);
  if (!window) return {};
  auto visible = window->is_visible();
  if (!visible.ok()) return framework_error(visible.error());
  if (auto st = window->hide(); !st.ok()) return framework_error(st.error());
  if (visible.value()) (void)restore_previous_foreground(app);
  return {};
}

void capture_blur_check(const fw::AppHandle& app, fw::Window window, std::optional<std::chrono::nanoseconds> age,
                        fw::SteadyTime deadline, const std::function<bool()>& popup_open,
                        const std::function<bool()>& is_foreground) {
  auto kept = [&] { return popup_open() || is_foreground(); };
  auto still_visible = [&] {
    auto v = window.is_visible();
    return v.ok() && v.value();
  };
  if (kept() || !still_visible()) return;
  // A window that appeared a while ago hides at once; one that is still appearing may lose the focus on the way
  // (to the window manager, say), so it is looked at again later.
  if ((!age || *age >= fw::Millis(kCaptureBlurCheckMs)) && !kept()) {
    (void)window.hide();
    return;
  }
  if (!app.clock().sleep_until(deadline, app.stop_token())) return;
  if (!still_visible() || kept()) return;
  (void)window.hide();
}

void on_capture_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  if (ev.label != kCaptureLabel) return;
  if (ev.kind == fw::WindowEventKind::CloseRequested) {
    // Never closed by the user: it only hides.
    ev.prevent_close();
    if (auto w = app.window(kCaptureLabel)) (void)w->hide();
    return;
  }
  if (ev.kind != fw::WindowEventKind::Focused || ev.focused) return;
  auto window = app.window(kCaptureLabel);
  if (!window) return;
  auto layer = window_layer(app);
  auto now = app.clock().steady_now();
  std::optional<std::chrono::nanoseconds> age;
  if (auto shown = layer ? layer->capture_shown_at.get() : std::nullopt) age = now - *shown;
  auto deadline = now + fw::Millis(kCaptureBlurCheckMs);
  fw::AppHandle h = app;
  try {
    h.spawn_thread("", 0, [h, w = *window, age, deadline] {
      capture_blur_check(
          h, w, age, deadline, [h] { return popup_owned_by(h, kCaptureLabel); },
          [h] { return ask_foreground(h, [](platform::Foreground& f) { return f.is_active(kCaptureLabel); }); });
    });
  } catch (const fw::Error& e) {
    // The window stays until the user hides it or shows it again.
    std::cerr << "nimbra: the capture window's focus check could not start: " << e.message << std::endl;
  }
}

}  // namespace nimbra::windows
