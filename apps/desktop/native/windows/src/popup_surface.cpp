#include "nimbra/windows/popup_surface.hpp"

#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "nimbra/platform/shell.hpp"
#include "nimbra/windows/layer.hpp"
#include "nimbra/windows/windows.hpp"

namespace nimbra::windows {

namespace {

using fw::ojson;

// The one active popup of the application.
struct ActivePopup {
  std::string request_id;
  std::string owner;
  PopupSurfaceRequest request;
  fw::SteadyTime opened_at;
  fw::json payload;
  bool shown = false;
};

struct PopupSlot {
  std::mutex mu;
  std::optional<ActivePopup> active;
};

// The slot is managed per application, made on first use.
std::shared_ptr<PopupSlot> popup_slot(const fw::AppHandle& app) {
  if (auto s = app.try_state<PopupSlot>()) return s;
  static std::mutex making;  // only orders the first use of each application
  std::lock_guard lock(making);
  if (auto s = app.try_state<PopupSlot>()) return s;
  auto s = std::make_shared<PopupSlot>();
  app.manage(s);
  return s;
}

std::shared_ptr<platform::Foreground> foreground_of(const fw::AppHandle& app) {
  auto services = app.try_state<platform::ShellServices>();
  return services ? services->foreground : nullptr;
}

ojson id_payload(const std::string& request_id) {
  ojson j = ojson::object();
  j["requestId"] = request_id;
  return j;
}

ojson reason_payload(const std::string& request_id, const std::string& reason) {
  ojson j = id_payload(request_id);
  j["reason"] = reason;
  return j;
}

host::CmdStatus emit(const fw::AppHandle& app, const std::string& label, const std::string& event, const ojson& payload) {
  return host::host_status(app.emit_to(label, event, payload));
}

const host::CmdError& renderer_required() {
  static const host::CmdError e = host::cmd_error("permission_blocked", "popup: renderer caller required");
  return e;
}

bool is_close_reason(const std::string& r) {
  return r == "select" || r == "escape" || r == "outside" || r == "dispose" || r == "blur" || r == "error";
}

// Size before position: the size rounded up, the position down.
host::CmdStatus set_physical_rect(const fw::Window& window, const Box& r) {
  TRY(resize_window_to(window, std::ceil(r.width), std::ceil(r.height)));
  return move_window_to(window, Point{std::floor(r.x), std::floor(r.y)});
}

std::optional<Box> place_popup_surface(const fw::AppHandle& app, const fw::Window& owner, const PopupSurfaceRequest& req) {
  auto outer = outer_rect(owner);
  if (!outer.ok()) return std::nullopt;
  std::vector<MonitorBox> monitors = monitor_rects(app);
  if (monitors.empty())
    if (auto current = owner.current_monitor(); current.ok() && current.value()) monitors.push_back(monitor_box_of(*current.value()));
  auto scale = owner.scale_factor();
  if (!scale.ok()) return std::nullopt;
  return popup_placement(outer.value(), scale.value(), monitors, req);
}

host::CmdStatus hide_popup_surface(const fw::AppHandle& app) {
  auto surface = app.window(kPopupSurfaceLabel);
  if (!surface) return {};
  auto visible = host::host_result(surface->is_visible());
  if (!visible.ok()) return visible.error();
  if (visible.value()) return host::host_status(surface->hide());
  return {};
}

// Whether the user has switched to another program, asked on the event-loop thread that owns the desktop's
// connection.
bool other_program_in_front(const fw::AppHandle& app) {
  auto fg = foreground_of(app);
  if (!fg) return false;
  bool other = false;
  app.run_on_main_sync([&] { other = fg->other_program_active(); });
  return other;
}

// Hands the focus back to the owner after the user ended the popup; never after "dispose" or "error". A menu
// that closed because the user went to another program leaves that program in front.
void refocus_popup_owner(const fw::AppHandle& app, const std::string& owner, const std::string& reason) {
  if (reason != "blur" && reason != "outside" && reason != "select" && reason != "escape") return;
  if ((reason == "blur" || reason == "outside") && other_program_in_front(app)) return;
  if (auto w = app.window(owner)) (void)w->set_focus();
}

enum class ShownMark { FirstShow, AlreadyShown, Gone };

ShownMark mark_popup_shown(PopupSlot& slot, const std::string& request_id) {
  std::lock_guard lock(slot.mu);
  if (!slot.active || slot.active->request_id != request_id) return ShownMark::Gone;
  if (slot.active->shown) return ShownMark::AlreadyShown;
  slot.active->shown = true;
  return ShownMark::FirstShow;
}

// The popup-close task, on the event loop: a "blur" is dropped when the surface has the foreground again, and
// when another program has it, since that switch is the foreground hook's to close, as "outside".
void popup_close_task(const fw::AppHandle& app, const std::string& request_id, const std::string& reason) {
  if (reason == "blur")
    if (auto fg = foreground_of(app); fg && (fg->is_active(kPopupSurfaceLabel) || fg->other_program_active())) return;
  (void)close_active_popup(app, kPopupSurfaceLabel, request_id, reason, std::nullopt);
}

// Posts the popup-close task from a short-lived thread of its own, so that the close never runs inside the
// callback that noticed the signal. A thread that cannot start drops the close: the renderer or the owner can
// still end the popup.
void close_popup_later(const fw::AppHandle& app, const std::string& request_id, const std::string& reason) {
  fw::WeakAppHandle weak(app);
  try {
    std::thread([weak, request_id, reason] {
      auto live = weak.lock();
      if (!live) return;
      live->run_on_main([weak, request_id, reason] {
        if (auto app = weak.lock()) popup_close_task(*app, request_id, reason);
      });
    }).detach();
  } catch (const std::system_error&) {
  }
}

// Another program took the foreground `age` ago: a popup opened no later than that switch ends with "outside",
// shown or not. A switch from before the popup (delivered late) leaves it alone.
void on_other_took_foreground(const fw::WeakAppHandle& weak, std::chrono::nanoseconds age) {
  auto app = weak.lock();
  if (!app) return;
  auto slot = popup_slot(*app);
  std::optional<std::string> request_id;
  {
    std::lock_guard lock(slot->mu);
    if (slot->active && app->clock().steady_now() - slot->active->opened_at >= age)
      request_id = slot->active->request_id;
  }
  if (request_id) close_popup_later(*app, *request_id, "outside");
}

// Installs the foreground hook for the surface on the event loop and waits up to a second for the answer.
bool install_popup_hook(const fw::AppHandle& app) {
  auto fg = foreground_of(app);
  if (!fg) return false;
  fw::WeakAppHandle weak(app);
  auto install = [fg, weak] {
    return fg->install_hook(kPopupSurfaceLabel, [weak](std::chrono::nanoseconds age) { on_other_took_foreground(weak, age); });
  };
  if (app.on_main_thread()) return install();
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  app.run_on_main([answer, install] { answer->set_value(install()); });
  if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return false;
  return result.get();
}

// 6. The open request becomes the active popup; what it replaced, when another popup was active.
struct Replaced {
  std::string request_id, owner;
};

std::optional<Replaced> make_active(const fw::AppHandle& app, PopupSlot& slot, const PopupSurfaceRequest& req) {
  std::optional<Replaced> replaced;
  std::lock_guard lock(slot.mu);
  if (slot.active && slot.active->request_id != req.request_id)
    replaced = Replaced{slot.active->request_id, slot.active->owner};
  slot.active = ActivePopup{req.request_id, req.owner, req, app.clock().steady_now(), req.payload, false};
  return replaced;
}

// A failed open empties the slot only while it still holds this request: a newer popup stays.
void abandon(const fw::AppHandle& app, PopupSlot& slot, const std::string& request_id) {
  if (auto surface = app.window(kPopupSurfaceLabel)) (void)surface->hide();
  std::lock_guard lock(slot.mu);
  if (slot.active && slot.active->request_id == request_id) slot.active.reset();
}

host::CmdResult<bool> open_popup(const fw::AppHandle& app, const std::string& caller, const PopupSurfaceRequest& req) {
  // 1.-2. The request must come from its owner and hold every limit.
  if (req.owner != caller)
    return host::cmd_error("invalidArgument", "popup_surface_open: the request owner is not the calling window");
  if (auto member = popup_request_fault(req))
    return host::cmd_error("invalidArgument", "popup_surface_open: invalid geometry: `" + *member + "`");
  // 3. Where it goes.
  auto owner = app.window(caller);
  if (!owner) return false;
  auto rect = place_popup_surface(app, *owner, req);
  if (!rect) return false;
  // 4.-5. The surface, built at most once even when the boot thread builds it at the same moment.
  {
    auto layer = window_layer(app);
    std::unique_lock<std::mutex> lock;
    if (layer) lock = std::unique_lock(layer->open_lock);
    if (auto st = build_popup_surface(app); !st.ok()) {
      std::cerr << "nimbra: the menu surface could not be built: " << st.error().message << std::endl;
      return false;
    }
  }
  auto surface = app.window(kPopupSurfaceLabel);
  if (!surface) return false;
  // 6.-7. The new popup takes over; a replaced one's owner hears that it ended.
  auto slot = popup_slot(app);
  if (auto replaced = make_active(app, *slot, req))
    (void)emit(app, replaced->owner, "popup:surface-closed", reason_payload(replaced->request_id, "dispose"));
  // 8.-9. Placed and announced to the renderer; the surface is shown once the renderer is ready.
  if (auto st = set_physical_rect(*surface, *rect); !st.ok()) {
    std::cerr << "nimbra: the menu surface could not be shown: " << st.error().message << std::endl;
    abandon(app, *slot, req.request_id);
    return false;
  }
  if (auto st = emit(app, kPopupSurfaceLabel, "popup:surface-update", id_payload(req.request_id)); !st.ok()) {
    abandon(app, *slot, req.request_id);
    return false;
  }
  return true;
}

// 3.-8. of popup_surface_ready, on a copy of the active popup.
host::CmdStatus ready_steps(const fw::AppHandle& app, PopupSlot& slot, const ActivePopup& active, double width,
                            double height) {
  PopupSurfaceRequest rendered = active.request;
  rendered.width = width;
  rendered.height = height;
  if (!validate_popup_request(rendered)) return host::cmd_error("invalidArgument", "popup: invalid rendered size");
  auto owner = app.window(active.owner);
  if (!owner) return host::cmd_error("state_mismatch", "popup: owner disposed");
  auto rect = place_popup_surface(app, *owner, rendered);
  if (!rect) return host::cmd_error("internal", "popup: no monitor");
  auto surface = app.window(kPopupSurfaceLabel);
  if (!surface)
    return host::cmd_error_from_framework(fw::Error{std::string("window not found: ") + kPopupSurfaceLabel, fw::ErrorKind::NotFound});
  TRY(set_physical_rect(*surface, *rect));
  switch (mark_popup_shown(slot, active.request_id)) {
    case ShownMark::Gone:
      return {};
    case ShownMark::FirstShow:
      TRY(host::host_status(surface->show()));
      TRY(host::host_status(surface->set_focus()));
      break;
    case ShownMark::AlreadyShown:
      break;
  }
  return emit(app, active.owner, "popup:surface-ready", id_payload(active.request_id));
}

}  // namespace

host::CmdStatus build_popup_surface(const fw::AppHandle& app) {
  if (app.window(kPopupSurfaceLabel)) return {};
  fw::WindowConfig c = build_webview_window(app, kPopupSurfaceLabel, "index.html?win=popup-surface");
  c.title = app.context().product_name;
  c.resizable = false;
  c.minimizable = false;
  c.maximizable = false;
  c.closable = false;
  c.always_on_top = true;
  c.skip_taskbar = true;
  // A menu of any shape: nothing of the window shows where the page draws nothing.
  c.transparent = true;
  c.background_rgba = 0x00000000u;
  c.focused = false;
  c.inner_size = {1, 1};
  auto built = app.create_window(c);
  if (!built.ok()) {
    // Another thread built it between the look-up and the build: it is there, which is all that was asked.
    if (app.window(kPopupSurfaceLabel)) return {};
    return host::cmd_error_from_framework(built.error());
  }
  fw::Window surface = built.value();
  if (!install_popup_hook(app)) {
    app.run_on_main([surface]() mutable { (void)surface.destroy(); });
    return host::cmd_error("unavailable", "popup hook unavailable");
  }
  return host::host_status(surface.set_decorations(false));
}

bool popup_owned_by(const fw::AppHandle& app, const std::string& owner) {
  auto slot = popup_slot(app);
  std::lock_guard lock(slot->mu);
  return slot->active && slot->active->owner == owner;
}

std::optional<Box> popup_placement(const Box& owner, double owner_scale, const std::vector<MonitorBox>& monitors,
                                   const PopupSurfaceRequest& req) {
  // 3. The owner's scale and at least one monitor.
  const double s = owner_scale;
  if (!(s > 0) || !std::isfinite(s) || monitors.empty()) return std::nullopt;
  // 4. The anchor in physical pixels.
  const Box anchor{owner.x + req.anchor.x * s, owner.y + req.anchor.y * s, req.anchor.width * s, req.anchor.height * s};
  const Point c = anchor.centre();
  // 5. The monitor that holds the anchor's centre, else the one it overlaps most.
  const MonitorBox m = monitor_containing(monitors, c).value_or(most_overlapping_monitor(monitors, anchor));
  // 6.-8. The popup's size on that monitor, at most the monitor's, and the gap.
  const double ms = m.scale;
  if (!(ms > 0) || !std::isfinite(ms)) return std::nullopt;
  const Box& mr = m.rect;
  const double pw = std::min(std::max(req.width * ms, 1.0), std::max(mr.width, 1.0));
  const double ph = std::min(std::max(req.height * ms, 1.0), std::max(mr.height, 1.0));
  const double g = 6 * ms;
  double x, y;
  if (req.owner == "capture" && is_set_list_menu(req.payload)) {
    // 9. The capture window's list chooser sits beside the window, centred on the anchor.
    x = req.dir == UiDir::Rtl ? owner.x - g - pw : owner.x + owner.width + g;
    y = c.y - ph * 0.5;
  } else {
    // 10. Below the anchor, else above it, else below; the outer edge on the anchor's by reading direction.
    const double below = anchor.y + anchor.height + g;
    if (below + ph <= mr.y + mr.height) {
      y = below;
    } else {
      const double above = anchor.y - ph - g;
      y = above >= mr.y ? above : below;
    }
    x = req.dir == UiDir::Rtl ? anchor.x : anchor.x + anchor.width - pw;
  }
  // 11. Inside the monitor.
  x = std::max(mr.x, std::min(x, mr.x + mr.width - pw));
  y = std::max(mr.y, std::min(y, mr.y + mr.height - ph));
  return Box{x, y, pw, ph};
}

void popup_surface_open(const fw::AppHandle& app, const std::string& caller, PopupSurfaceRequest req,
                        fw::Resolver resolver) {
  fw::AppHandle h = app;
  app.spawn_blocking([h, caller, req = std::move(req), resolver] {
    try {
      auto shown = open_popup(h, caller, req);
      if (shown.ok())
        resolver.resolve(shown.value());
      else
        resolver.reject(host::cmd_error_into_ipc(shown.error()));
    } catch (...) {
      resolver.reject(host::cmd_error_into_ipc(host::cmd_error("internal", "popup_surface_open failed")));
    }
  });
}

host::CmdResult<fw::json> popup_surface_payload(const fw::AppHandle& app, const std::string& caller) {
  if (caller != kPopupSurfaceLabel) return renderer_required();
  auto slot = popup_slot(app);
  std::lock_guard lock(slot->mu);
  return slot->active ? slot->active->payload : fw::json(nullptr);
}

host::CmdStatus popup_surface_ready(const fw::AppHandle& app, const std::string& caller, const std::string& request_id,
                                    double width, double height) {
  if (caller != kPopupSurfaceLabel) return renderer_required();
  auto slot = popup_slot(app);
  std::optional<ActivePopup> active;
  {
    std::lock_guard lock(slot->mu);
    active = slot->active;
  }
  if (!active || request_id.empty() || active->request_id != request_id) return {};
  auto st = ready_steps(app, *slot, *active, width, height);
  // A popup that cannot be shown ends, so that its owner always hears of it.
  if (!st.ok()) (void)close_active_popup(app, kPopupSurfaceLabel, request_id, "error", std::nullopt);
  return st;
}

host::CmdStatus popup_surface_error(const fw::AppHandle& app, const std::string& caller, const std::string& request_id) {
  if (caller != kPopupSurfaceLabel) return renderer_required();
  auto slot = popup_slot(app);
  std::optional<ActivePopup> ended;
  {
    std::lock_guard lock(slot->mu);
    if (!slot->active || request_id.empty() || slot->active->request_id != request_id) return {};
    ended = std::move(slot->active);
    slot->active.reset();
  }
  auto hidden = hide_popup_surface(app);
  auto told = emit(app, ended->owner, "popup:surface-error", id_payload(request_id));
  auto closed = emit(app, ended->owner, "popup:surface-closed", reason_payload(request_id, "error"));
  if (!hidden.ok()) return hidden;
  if (!told.ok()) return told;
  return closed;
}

host::CmdStatus popup_surface_close(const fw::AppHandle& app, const std::string& caller, const std::string& request_id,
                                    const std::optional<std::string>& reason,
                                    const std::optional<PopupSelection>& selection) {
  const std::string normalised = reason && is_close_reason(*reason) ? *reason : "dispose";
  return close_active_popup(app, caller, request_id, normalised, selection);
}

host::CmdStatus close_active_popup(const fw::AppHandle& app, const std::string& caller, const std::string& request_id,
                                   const std::string& reason, const std::optional<PopupSelection>& selection) {
  auto slot = popup_slot(app);
  std::optional<ActivePopup> ended;
  {
    std::lock_guard lock(slot->mu);
    if (!slot->active || request_id.empty() || slot->active->request_id != request_id) return {};
    if (caller != kPopupSurfaceLabel && caller != slot->active->owner) return {};
    if (reason == "select" &&
        (caller != kPopupSurfaceLabel || !selection || !selection_is_valid(slot->active->payload, *selection)))
      return host::cmd_error("invalidArgument", "popup: invalid selection");
    ended = std::move(slot->active);
    slot->active.reset();
  }
  auto hidden = hide_popup_surface(app);
  refocus_popup_owner(app, ended->owner, reason);
  ojson payload = reason_payload(request_id, reason);
  payload["selection"] = selection ? popup_selection_json(*selection) : ojson(nullptr);
  auto to_surface = emit(app, kPopupSurfaceLabel, "popup:surface-closed", payload);
  auto to_owner = emit(app, ended->owner, "popup:surface-closed", payload);
  if (!hidden.ok()) return hidden;
  if (!to_surface.ok()) return to_surface;
  return to_owner;
}

void dispose_owner_popups(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  if (ev.kind != fw::WindowEventKind::CloseRequested && ev.kind != fw::WindowEventKind::Destroyed) return;
  auto slot = popup_slot(app);
  std::optional<std::string> request_id;
  {
    std::lock_guard lock(slot->mu);
    if (slot->active && slot->active->owner == ev.label) request_id = slot->active->request_id;
  }
  if (request_id) (void)close_active_popup(app, ev.label, *request_id, "dispose", std::nullopt);
}

void on_popup_surface_event(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  const char* reason = nullptr;
  if (ev.kind == fw::WindowEventKind::Focused && !ev.focused) reason = "blur";
  if (ev.kind == fw::WindowEventKind::Destroyed) reason = "error";
  if (!reason) return;
  auto slot = popup_slot(app);
  std::optional<std::string> request_id;
  {
    std::lock_guard lock(slot->mu);
    // A surface that loses the focus before its popup was shown closes nothing.
    if (slot->active && (slot->active->shown || std::string(reason) == "error")) request_id = slot->active->request_id;
  }
  if (request_id) close_popup_later(app, *request_id, reason);
}

}  // namespace nimbra::windows
