/*
 * Opens the window a request asks for, or brings forward the one already open under the same
 * label. window_open moves the work to a blocking task and settles the resolver; open_window
 * checks the request, takes the layer's lock, and then looks up, builds, places and records the
 * window in that order. Lookup and creation happen under the same lock, so two requests for one
 * label cannot both build it.
 */
#include "nimbra/windows/open_window.hpp"

#include "nimbra/host/launch_args.hpp"
#include "nimbra/windows/layer.hpp"
#include "nimbra/windows/placement.hpp"
#include "nimbra/windows/showing.hpp"
#include "nimbra/windows/sticky_family.hpp"
#include "nimbra/windows/windows.hpp"

namespace nimbra::windows {

namespace {
host::CmdError framework_error(fw::Error e) { return host::cmd_error_from_framework(std::move(e)); }

// Only a timer can be opened without focus. For the other kinds a false focus in the request
// changes nothing.
bool focus_wanted(const WindowOpenRequest& req) { return !(req.role == WindowKind::Timer && !req.focus); }

// 5. An open window of the label comes forward; its title, place and always-on-top state stay as they are.
base::Result<WindowOpenResult, host::CmdError> bring_forward(const fw::AppHandle& app, fw::Window window,
                                                            const WindowOpenRequest& req) {
  if (auto st = window.unminimize(); !st.ok()) return framework_error(st.error());
  if (auto st = window.show(); !st.ok()) return framework_error(st.error());
  if (focus_wanted(req))
    if (auto st = window.set_focus(); !st.ok()) return framework_error(st.error());
  fw::ojson payload = fw::ojson::object();
  // The event goes to the page of the window just brought forward. Its result is dropped, since
  // the window is already in front even if the page does not hear of it.
  payload["v"] = 1;
  (void)app.emit_to(window.label(), "win:highlight", payload);
  // False tells the caller that the window was there before this request.
  return WindowOpenResult{window.label(), false};
}

// 7. The window's builder: the shared settings, then the kind's sizes and flags.
fw::WindowConfig config_for(const fw::AppHandle& app, const std::string& label, const WindowOpenRequest& req,
                            const WindowSizing& sizing) {
  // The shared settings come first, because the lines below replace parts of them with the kind's
  // own.
  fw::WindowConfig c = build_webview_window(app, label, window_url_for(req.role, req.id));
  c.title = req.title;
  c.resizable = sizing.resizable;
  c.minimizable = sizing.minimizable;
  c.maximizable = sizing.maximizable;
  c.closable = true;
  // The request decides only where the kind allows it and keepOnTop was sent; otherwise the kind's
  // own flag holds. A compact window is on top by default, and keepOnTop false turns that off.
  c.always_on_top = sizing.keep_on_top_allowed && req.keep_on_top ? *req.keep_on_top : sizing.always_on_top;
  c.skip_taskbar = sizing.skip_taskbar;
  c.focused = focus_wanted(req);
  c.inner_size = {sizing.default_size.width, sizing.default_size.height};
  if (sizing.min)
    c.min_inner_size = fw::Size{sizing.min->width, sizing.min_height_is_default ? sizing.default_size.height : sizing.min->height};
  // The greatest height is the default height. For the timer the least height is the same value,
  // so its height is fixed at creation and only the width can vary, from its minimum to max_width.
  if (sizing.max_width) c.max_inner_size = fw::Size{*sizing.max_width, sizing.default_size.height};
  c.composited = kind_paints_composited(req.role);
  return c;
}
}  // namespace

base::Result<WindowOpenResult, host::CmdError> open_window(const fw::AppHandle& app, const WindowOpenRequest& req) {
  // Empty until install_window_layer has run.
  auto layer = window_layer(app);
  if (!layer) return host::cmd_error("internal", "window_open: the window layer is not ready");
  // 1.-3. What the request may ask.
  auto label = window_label_for(req.role, req.id);
  if (!label) return host::cmd_error("invalidArgument", "window_open: this role needs an id");
  if (req.role == WindowKind::Capture)
    return host::cmd_error("invalidArgument", "window_open: the capture window is shown by capture_show");
  auto launch = app.try_state<host::LaunchState>();
  // Safe mode still lets a request for the main window through, as that one is only brought
  // forward and not built.
  if (req.role != WindowKind::Main && launch && launch->args.safe_mode)
    return host::cmd_error("safeMode", "window_open: extra windows are off in safe mode");

  // 4. From here to the end, one opening at a time.
  std::lock_guard lock(layer->open_lock);
  // Looked up before the limit is checked, so an open window can still be brought forward when the
  // limit has been reached.
  if (auto existing = app.window(*label)) return bring_forward(app, *existing, req);
  // The main window is not built here, so a request for it can only succeed while it exists.
  if (req.role == WindowKind::Main) return host::cmd_error("internal", "window_open: the main window is gone");
  if (layer->opened.size() >= kMaxOpenWindows)
    return host::cmd_error("invalidArgument", "window_open: " + std::to_string(kMaxOpenWindows) +
                                                  " windows are open, the most there may be; close one first");

  // 7.-8. Built hidden, without decorations.
  WindowSizing sizing = window_size_for(req.role, layer->constants);
  // Marked before the window is created, so that code reading no_focus finds the label from the
  // window's first moment. If the creation fails the mark is taken back, or it would stay for a
  // later window of the same label.
  if (!focus_wanted(req)) layer->no_focus.insert(*label);
  auto built = app.create_window(config_for(app, *label, req, sizing));
  if (!built.ok()) {
    layer->no_focus.erase(*label);
    return framework_error(built.error());
  }
  fw::Window window = built.value();
  if (auto st = window.set_decorations(false); !st.ok()) return framework_error(st.error());
  // 9. Placed; a failure leaves the window open and hidden, and a later request brings it forward.
  TRY(place_new_window(app, window, req.role, sizing, req.ui_dir));
  // 10. Recorded in the sticky family; a window that cannot be recorded does not stay.
  if (auto st = register_sticky_window(app, *label, req); !st.ok()) {
    (void)window.destroy();
    // The mark goes with the destroyed window, as it does after a failed creation.
    layer->no_focus.erase(*label);
    return std::move(st).error();
  }
  // 11.-12. Its event handler and its show fallback.
  layer->opened.insert(*label);
  spawn_show_fallback(app, *label);
  return WindowOpenResult{*label, true};
}

// The task runs after this call may have returned, so it holds its own copies of the handle, the
// request and the resolver and no references to them. Waiting for open_lock then happens in the
// task and does not hold up the caller.
void window_open(const fw::AppHandle& app, const WindowOpenRequest& req, fw::Resolver resolver) {
  fw::AppHandle h = app;
  app.spawn_blocking([h, req, resolver] {
    // An exception that left the task would leave the page waiting for an answer, so it is turned
    // into an internal error.
    try {
      auto result = open_window(h, req);
      if (result.ok())
        resolver.resolve(window_open_result_json(result.value()));
      else
        resolver.reject(host::cmd_error_into_ipc(result.error()));
    } catch (...) {
      resolver.reject(host::cmd_error_into_ipc(host::cmd_error("internal", "window creation task failed")));
    }
  });
}

}  // namespace nimbra::windows
