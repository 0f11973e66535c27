/*
 * Prepares webview windows and looks after them once they are open. build_webview_window only
 * fills in a hidden configuration; precreate_boot_windows adjusts it for two windows and creates
 * them. on_window_event passes moves on to the snap following and clears the state kept under a
 * label when its window is destroyed. That state lives in the window layer, and without a layer
 * events are ignored.
 */
#include "nimbra/windows/windows.hpp"

#include <iostream>

#include "nimbra/first_frame/first_frame.hpp"
#include "nimbra/fw/plugins/window_state.hpp"
#include "nimbra/host/navigation.hpp"
#include "nimbra/host/startup.hpp"
#include "nimbra/platform/os_locale.hpp"
#include "nimbra/windows/layer.hpp"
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
  // Held through the whole loop, so no other holder of the lock can create a window between the
  // label check and create_window.
  if (layer) lock = std::unique_lock(layer->open_lock);
  for (auto [label, url] : {std::pair<const char*, const char*>{"capture", "index.html?win=capture"},
                            {"popup-surface", "index.html?win=popup-surface"}}) {
    if (app.window(label)) continue;
    auto c = build_webview_window(app, label, url);
    c.title = app.context().product_name;
    c.skip_taskbar = true;
    c.always_on_top = true;
    c.resizable = false;
    // Built hidden and shown now and then: painted without composited layers, whose buffers would cost it memory
    // all the while it is hidden.
    c.composited = false;
    if (std::string(label) == "capture" && layer) c.inner_size = {layer->constants.capture_width, 200};
    auto w = app.create_window(c);
    if (!w.ok()) {
      // One window that fails does not keep the other from being built.
      std::cerr << "nimbra: the " << label << " window could not be built: " << w.error().message << std::endl;
      continue;
    }
    (void)w.value().set_decorations(false);
  }
}

void on_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  auto layer = window_layer(app);
  // A label leaves `opened` when its window is destroyed, so a repeated Destroyed event ends here.
  if (!layer || !layer->opened.contains(ev.label)) return;
  switch (ev.kind) {
    case fw::WindowEventKind::Moved:
      on_following_window_moved(app, ev.label, Point{static_cast<double>(ev.rect.x), static_cast<double>(ev.rect.y)});
      break;
    case fw::WindowEventKind::Destroyed:
      forget_sticky_window(app, ev.label);
      layer->snap_follow.stop(ev.label);
      // A mark left behind would make the next window with this label appear without focus, as
      // show_if_hidden looks marks up by label.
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
  // Restoring reads the file and opens the windows one after another, so it runs on the worker
  // pool and the caller does not wait.
  app.spawn_blocking([h] {
    if (auto st = restore_sticky_family(h); !st.ok())
      std::cerr << "nimbra: sticky restore failed: " << host::cmd_error_debug(st.error()) << std::endl;
  });
}

}  // namespace nimbra::windows
