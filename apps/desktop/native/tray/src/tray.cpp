#include "nimbra/tray/tray.hpp"

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "nimbra/platform/shell.hpp"
#include "nimbra/tray/tray_glyph.hpp"
#include "nimbra/winos/screen_point.hpp"
#include "nimbra/winos/shell_models.hpp"

namespace nimbra::tray {

namespace {

constexpr const char* kMainLabel = "main";
constexpr const char* kTaskbarThemeEvent = "winos:taskbar-theme-changed";

std::shared_ptr<platform::ShellServices> shell_services(const fw::AppHandle& app) {
  return app.try_state<platform::ShellServices>();
}

std::shared_ptr<platform::NotificationArea> notification_area(const fw::AppHandle& app) {
  auto services = shell_services(app);
  return services ? services->tray : nullptr;
}

// Runs `with` on the event-loop thread with the icon, when there is one; false when there is none.
template <class F>
bool with_icon(const fw::AppHandle& app, F&& with) {
  auto area = notification_area(app);
  if (!area) return false;
  bool found = false;
  app.run_on_main_sync([&] {
    if (auto icon = area->icon(kTrayIconId)) {
      found = true;
      with(*icon);
    }
  });
  return found;
}

// Every stored size of the glyph of one colour, smallest first.
std::vector<platform::RgbaImage> glyph_sizes(bool light) {
  std::vector<platform::RgbaImage> out;
  for (std::uint32_t size : {16u, 20u, 24u, 32u})
    if (auto image = decode_tray_glyph(tray_glyph_png(light, size)); image.ok()) out.push_back(std::move(image).value());
  return out;
}

// The kept model as the menu a desktop draws itself: the entries of the native menu, hints isolated alike.
platform::TrayMenu desktop_menu(const TrayModel& model) {
  platform::TrayMenu menu;
  menu.rtl = model.dir == Dir::Rtl;
  for (const auto& item : tray_popup_model(model).items) {
    platform::TrayMenuEntry e;
    e.kind = item.kind == TrayItem::Kind::Check       ? platform::TrayMenuEntry::Kind::Check
             : item.kind == TrayItem::Kind::Separator ? platform::TrayMenuEntry::Kind::Separator
                                                      : platform::TrayMenuEntry::Kind::Item;
    e.id = item.id;
    e.label = item.label;
    e.hint = item.hint.value_or("");
    e.checked = item.checked;
    e.enabled = item.enabled;
    menu.entries.push_back(std::move(e));
  }
  return menu;
}

double primary_scale(const fw::AppHandle& app) {
  auto m = app.primary_monitor();
  return m ? m->scale : 1.0;
}

}  // namespace

std::optional<std::string> create_tray(const fw::AppHandle& app) {
  auto services = shell_services(app);
  // 1-2. The state comes first, so that it exists even when no icon can be made.
  auto state = std::make_shared<TrayState>();
  state->taskbar_light = services && services->look ? services->look->read().light : false;
  app.manage(state);
  // 3. The glyph for the scale and the taskbar.
  const auto png = tray_glyph_png(state->taskbar_light, tray_glyph_size(primary_scale(app)));
  auto image = decode_tray_glyph(png);
  if (!image.ok()) return image.error();
  // 4. The icon, kept by the notification area and found again by its id.
  auto area = services ? services->tray : nullptr;
  if (!area) return std::string("the notification area is not available");
  fw::Status built = fw::Error{"the event loop has ended"};
  fw::WeakAppHandle weak(app);
  app.run_on_main_sync([&] {
    built = area->build_icon(kTrayIconId, image.value(), [weak](const platform::TrayIconEvent& event) {
      if (auto live = weak.lock()) on_tray_icon_event(*live, event);
    });
  });
  if (!built.ok()) return built.error().message;
  // 5. The main window's scale changes repaint the glyph.
  if (app.window(kMainLabel)) state->follows_main_scale = true;
  // 6. So do changes of the taskbar's colour.
  app.listen(kTaskbarThemeEvent, [weak](const std::string& payload) {
    if (auto live = weak.lock()) on_taskbar_theme_changed(*live, payload);
  });
  // 7. No glyph is recorded as applied yet: this sets it and records it.
  refresh_tray_glyph(app);
  return std::nullopt;
}

void refresh_tray_glyph(const fw::AppHandle& app) {
  // 1. Nothing to paint without the state and the icon.
  auto state = app.try_state<TrayState>();
  if (!state) return;
  if (!with_icon(app, [](platform::TrayIcon&) {})) return;
  // 2-4. What the glyph should be.
  const AppliedGlyph wanted{state->taskbar_light.load(), tray_glyph_size(primary_scale(app))};
  // 5. An unchanged pair costs a comparison only.
  {
    std::lock_guard lock(state->glyph_mu);
    if (state->applied_glyph == wanted) return;
  }
  // 6. Decoded outside every lock.
  auto image = decode_tray_glyph(tray_glyph_png(wanted.light, wanted.size));
  if (!image.ok()) {
    std::cerr << "nimbra: cannot decode the tray glyph: " << image.error() << std::endl;
    return;
  }
  // 7. A failure leaves the applied glyph as it was, so that the next refresh tries again. Desktops that pick the
  // size they draw get every size of the colour first.
  const auto sizes = glyph_sizes(wanted.light);
  fw::Status set = fw::Error{"the tray icon is gone"};
  with_icon(app, [&](platform::TrayIcon& icon) {
    icon.set_image_sizes(sizes);
    set = icon.set_image(image.value());
  });
  if (!set.ok()) {
    std::cerr << "nimbra: cannot set the tray icon: " << set.error().message << std::endl;
    return;
  }
  // 8.
  std::lock_guard lock(state->glyph_mu);
  state->applied_glyph = wanted;
}

host::CmdStatus set_tray_model(const fw::AppHandle& app, const TrayModel& model) {
  // 1. A model that breaks a rule is answered and not kept.
  TRY(validate_tray_model(model));
  // 2.
  auto state = app.try_state<TrayState>();
  if (!state) return host::cmd_error("internal", "the tray is not created");
  // 3. Without an icon the tooltip is skipped; a failed tooltip keeps the previous model.
  fw::Status tooltip;
  with_icon(app, [&](platform::TrayIcon& icon) { tooltip = icon.set_tooltip(model.tooltip); });
  if (!tooltip.ok()) return host::cmd_error_from_framework(std::move(tooltip).error());
  // 4.
  {
    std::lock_guard lock(state->model_mu);
    state->model = model;
  }
  // Where the desktop draws the icon's menu itself, it follows the kept model.
  with_icon(app, [&](platform::TrayIcon& icon) { icon.set_menu(desktop_menu(model)); });
  // 5.
  refresh_tray_glyph(app);
  return {};
}

void show_main_window(const fw::AppHandle& app) {
  auto main = app.window(kMainLabel);
  if (!main) return;
  // Each step is tried whatever became of the one before.
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

void on_tray_icon_event(const fw::AppHandle& app, const platform::TrayIconEvent& event) {
  using Kind = platform::TrayIconEvent::Kind;
  using platform::TrayButton;
  using platform::TrayButtonState;
  // 1. The pointer touching the icon catches up with a scale change nothing else reported.
  if (event.kind == Kind::Enter || event.kind == Kind::Leave) refresh_tray_glyph(app);
  // 2.
  const bool left_released =
      event.kind == Kind::Click && event.button == TrayButton::Left && event.state == TrayButtonState::Released;
  const bool left_double = event.kind == Kind::DoubleClick && event.button == TrayButton::Left;
  if (left_released || left_double) {
    show_main_window(app);
    (void)app.emit_to(kMainLabel, "tray:click", nullptr);
    return;
  }
  // 3. The menu's own loop runs outside the delivery of this event.
  if (event.kind == Kind::Click && event.button == TrayButton::Right && event.state == TrayButtonState::Released) {
    fw::WeakAppHandle weak(app);
    const double x = event.x, y = event.y;
    app.run_on_main([weak, x, y] {
      if (auto live = weak.lock()) show_tray_menu(*live, x, y);
    });
  }
  // An entry chosen in a menu the desktop drew: the same road as one chosen in the native menu.
  if (event.kind == Kind::MenuPick) on_tray_action(app, event.id);
  // 4. Pressed buttons, the middle button, a right double click and moves do nothing.
}

void show_tray_menu(const fw::AppHandle& app, double x, double y) {
  // 1. The menu works on a copy: a model sent while it is open serves the next one.
  auto state = app.try_state<TrayState>();
  if (!state) return;
  std::optional<TrayModel> model;
  {
    std::lock_guard lock(state->model_mu);
    model = state->model;
  }
  if (!model) return;
  // 2. The main window owns the menu.
  if (!app.window(kMainLabel)) return;
  auto services = shell_services(app);
  if (!services || !services->menus) return;
  // 3.
  auto popup = tray_menu_model(*model);
  if (!popup) return;
  // 4-6.
  fw::WeakAppHandle weak(app);
  winos::track_popup_menu(
      *services->menus, kMainLabel, *popup, winos::screen_coordinate(x), winos::screen_coordinate(y),
      model->dir == Dir::Rtl, [weak](platform::WinosResult<std::optional<std::string>> picked) {
        if (!picked.ok()) {
          std::cerr << "nimbra: the tray menu failed: " << platform::winos_error_text(picked.error()) << std::endl;
          return;
        }
        auto live = weak.lock();
        if (live && picked.value()) on_tray_action(*live, *picked.value());
      });
}

void on_tray_action(const fw::AppHandle& app, const std::string& id) {
  if (!is_tray_action_id(id)) return;
  if (id == "show" || id == "about") show_main_window(app);
  fw::ojson payload = fw::ojson::object();
  payload["id"] = id;
  auto sent = app.emit_to(kMainLabel, "tray:action", payload);
  if (!sent.ok()) std::cerr << "nimbra: cannot deliver the tray action: " << sent.error().message << std::endl;
}

std::optional<bool> taskbar_light_of(const std::string& payload) {
  const fw::json j = fw::parse_json_bounded(payload);
  if (!j.is_object()) return std::nullopt;
  auto light = j.find("light");
  if (light == j.end() || !light->is_boolean()) return std::nullopt;
  return light->get<bool>();
}

void on_taskbar_theme_changed(const fw::AppHandle& app, const std::string& payload) {
  auto light = taskbar_light_of(payload);
  if (!light) return;
  if (auto state = app.try_state<TrayState>()) state->taskbar_light = *light;
  refresh_tray_glyph(app);
}

void on_tray_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  if (event.kind != fw::WindowEventKind::ScaleChanged || event.label != kMainLabel) return;
  auto state = app.try_state<TrayState>();
  // The scale the event carries is not used: the glyph follows the primary monitor.
  if (state && state->follows_main_scale) refresh_tray_glyph(app);
}

bool tray_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app) {
  if (inv.cmd != "tray_set_model") return false;
  auto raw = inv.read<fw::json>("model");
  if (!raw.ok()) return inv.answer(raw.error()), true;
  auto model = read_tray_model(raw.value());
  if (!model.ok()) return inv.answer(fw::ArgumentError{"model", model.error()}), true;
  inv.answer(host::cmd_outcome(set_tray_model(app, model.value())));
  return true;
}

}  // namespace nimbra::tray
