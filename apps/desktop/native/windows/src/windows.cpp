#include "nimbra/windows/windows.hpp"

#include <iostream>

#include "nimbra/first_frame/first_frame.hpp"
#include "nimbra/fw/plugins/window_state.hpp"
#include "nimbra/host/navigation.hpp"
#include "nimbra/host/startup.hpp"
#include "nimbra/platform/os_locale.hpp"
#include "nimbra/windows/capture.hpp"
#include "nimbra/windows/layer.hpp"
#include "nimbra/windows/popup_surface.hpp"
#include "nimbra/windows/snapping.hpp"

namespace nimbra::windows {

fw::WindowConfig build_webview_window(const fw::AppHandle& app, const std::string& label, const std::string& url) {
  fw::WindowConfig c;
  c.label = label;
  c.url = url;
  c.visible = false;
  c.decorations = false;
  c.transparent = false;
  // The page paints nothing until its style sheets load: the window shows the theme's background meanwhile.
  auto look = first_frame::first_paint(app.paths().data_root);
  c.background_rgba = look.background_rgba;
  if (auto s = platform::os_lang_init_script(platform::os_ui_language_tag())) c.init_scripts.push_back(*s);
  c.on_navigation = [](const std::string& u) { return host::on_navigation(u); };
  c.on_new_window = [](const std::string& u) { host::on_new_window(u); };
  fw::AppHandle h = app;
  c.on_page_load = [h](const std::string& l, fw::PageLoad st) { host::on_main_page_load(h, l, st); };
  return c;
}

void precreate_boot_windows(const fw::AppHandle& app) {
  auto layer = window_layer(app);
  std::unique_lock<std::mutex> lock;
  if (layer) lock = std::unique_lock(layer->open_lock);
  // Independent: the surface is built whatever became of the capture window.
  if (auto st = build_capture_window(app); !st.ok())
    std::cerr << "nimbra: the capture window could not be created at boot: " << st.error().message << std::endl;
  if (auto st = build_popup_surface(app); !st.ok())
    std::cerr << "nimbra: the menu surface could not be created at boot: " << st.error().message << std::endl;
}

void on_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  on_capture_window_event(app, ev);
  if (ev.label == kPopupSurfaceLabel) return on_popup_surface_event(app, ev);
  auto layer = window_layer(app);
  if (!layer || !layer->opened.contains(ev.label)) return;
  switch (ev.kind) {
    case fw::WindowEventKind::Moved:
      on_following_window_moved(app, ev.label, Point{static_cast<double>(ev.rect.x), static_cast<double>(ev.rect.y)});
      break;
    case fw::WindowEventKind::Destroyed:
      forget_sticky_window(app, ev.label);
      layer->snap_follow.stop(ev.label);
      layer->no_focus.erase(ev.label);
      layer->opened.erase(ev.label);
      (void)fw::plugins::save_window_state(app);
      break;
    default:
      break;
  }
}

void restore_sticky_family_later(const fw::AppHandle& app) {
  fw::AppHandle h = app;
  app.spawn_blocking([h] {
    if (auto st = restore_sticky_family(h); !st.ok())
      std::cerr << "nimbra: sticky restore failed: " << host::cmd_error_debug(st.error()) << std::endl;
  });
}

}  // namespace nimbra::windows
