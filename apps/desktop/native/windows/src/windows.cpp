#include "nimbra/windows/windows.hpp"

#include <iostream>

#include "nimbra/host/constants.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/host/navigation.hpp"
#include "nimbra/host/startup.hpp"
#include "nimbra/platform/os_locale.hpp"

namespace nimbra::windows {

fw::WindowConfig build_webview_window(const fw::AppHandle& app, const std::string& label, const std::string& url) {
  fw::WindowConfig c;
  c.label = label;
  c.url = url;
  c.visible = false;
  if (auto s = platform::os_lang_init_script(platform::os_ui_language_tag())) c.init_scripts.push_back(*s);
  c.on_navigation = [](const std::string& u) { return host::on_navigation(u); };
  c.on_new_window = [](const std::string& u) { host::on_new_window(u); };
  fw::AppHandle h = app;
  c.on_page_load = [h](const std::string& l, fw::PageLoad st) { host::on_main_page_load(h, l, st); };
  return c;
}

host::CmdStatus show_if_hidden(const fw::AppHandle& app, const std::string& label) {
  if (label == "capture") return {};
  if (label == "main") {
    auto ls = app.try_state<host::LaunchState>();
    if (ls && ls->start_hidden) return {};
  }
  auto w = app.window(label);
  if (!w) return {};
  if (TRY(host::host_result(w->is_visible()))) return {};
  TRY(host::host_status(w->show()));
  return host::host_status(w->set_focus());
}

void spawn_show_fallback(const fw::AppHandle& app, const std::string& label) {
  auto ms = static_cast<int64_t>(host::k_number("windowShowFallbackMs"));
  fw::AppHandle h = app;
  auto deadline = app.clock().steady_now() + fw::Millis(ms);
  try {
    h.spawn_thread("nimbra-show-fb", 0, [h, label, deadline] {
      // The exit wakes the wait: the app joins this thread.
      if (!h.clock().sleep_until(deadline, h.stop_token())) return;
      if (h.exit_requested()) return;
      if (h.window(label)) (void)show_if_hidden(h, label);
    });
  } catch (...) {
  }
}

void precreate_boot_windows(const fw::AppHandle& app) {
  for (auto [label, url] : {std::pair<const char*, const char*>{"capture", "index.html?win=capture"},
                            {"popup-surface", "index.html?win=popup-surface"}}) {
    if (app.window(label)) continue;
    auto c = build_webview_window(app, label, url);
    c.title = app.context().product_name;
    c.decorations = false;
    c.skip_taskbar = true;
    c.always_on_top = true;
    c.resizable = false;
    if (std::string(label) == "capture") c.inner_size = {host::k_number("captureWidthPx"), 200};
    auto w = app.create_window(c);
    if (!w.ok()) std::cerr << "nimbra: the " << label << " window could not be built: " << w.error().message << std::endl;
  }
}

host::CmdStatus restore_sticky_family(const fw::AppHandle& app) { return {}; }

}  // namespace nimbra::windows
