#include "nimbra/host/startup.hpp"

#include <iostream>

#include "nimbra/fw/plugins/autostart.hpp"
#include "nimbra/fw/plugins/deep_link.hpp"
#include "nimbra/fw/plugins/dialog.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/fw/plugins/global_shortcut.hpp"
#include "nimbra/fw/plugins/http.hpp"
#include "nimbra/fw/plugins/opener.hpp"
#include "nimbra/fw/plugins/single_instance.hpp"
#include "nimbra/fw/plugins/window.hpp"
#include "nimbra/fw/plugins/window_state.hpp"
#include "nimbra/host/close_protocol.hpp"
#include "nimbra/host/commands.hpp"
#include "nimbra/host/config.hpp"
#include "nimbra/host/constants.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/host/navigation.hpp"
#include "nimbra/host/quit.hpp"
#include "nimbra/host/window_state_access.hpp"
#include "nimbra/host/store_link.hpp"
#include "nimbra/platform/os_locale.hpp"
#include "nimbra/tray/tray.hpp"
#include "nimbra/windows/layer.hpp"
#include "nimbra/windows/popup_surface.hpp"
#include "nimbra/windows/windows.hpp"

namespace nimbra::host {

fw::Status save_all_window_state(const fw::AppHandle& app) { return fw::plugins::save_window_state(app); }

MainWindowSizes main_window_sizes(double h) {
  double min_w = k_number("desktopMinW"), min_h = k_number("desktopMinH");
  double def_w = k_number("desktopDefaultW"), def_h = k_number("desktopDefaultH");
  if (h > 0 && h < min_h) min_h = h;
  if (h > 0 && h < def_h) def_h = h;
  return {{min_w, min_h}, {def_w, def_h}};
}

fw::Status setup_app(const fw::AppHandle& app) {
  app.manage(std::make_shared<CloseProtocol>());
  app.manage(std::make_shared<BootState>());
  LaunchArgs args = launch_args_from_env(app);
  if (args.quit) {
    request_app_exit(app, 0);
    return {};
  }
  auto ls = std::make_shared<LaunchState>();
  ls->args = args;
  ls->start_hidden = start_hidden_of(args);
  app.manage(ls);

  if (auto si = app.try_state<fw::plugins::SingleInstance>()) {
    auto lock = std::make_shared<InstanceLock>();
    lock->release = [si] { si->release(); };
    lock->reacquire = [si] { return si->reacquire(); };
    app.manage(lock);
  }
  link_store(app);
  link_sign_in(app);
  // The window layer's constants are checked here: a missing one ends the start with its message.
  TRY(windows::install_window_layer(app));

  double primary_h = 0;
  if (auto m = app.primary_monitor(); m && m->scale > 0) primary_h = m->rect.height / m->scale;
  auto sizes = main_window_sizes(primary_h);

  fw::WindowConfig c = windows::build_webview_window(app, "main", "index.html?win=main");
  c.title = app.context().product_name;
  c.resizable = c.minimizable = c.maximizable = true;
  c.min_inner_size = sizes.min;
  c.inner_size = sizes.initial;
  c.init_scripts.push_back(platform::os_dir_init_script(platform::os_ui_is_rtl()));
  fw::Window w = TRY(app.create_window(c));
  TRY(w.set_decorations(false));
  windows::spawn_show_fallback(app, "main");
  // Off the event-loop thread: reopening takes the window-opening lock, which the loop thread never waits for.
  windows::restore_sticky_family_later(app);
  if (auto e = tray::create_tray(app)) std::cerr << "nimbra: the tray icon could not be created: " << *e << std::endl;
  return {};
}

void on_main_page_load(const fw::AppHandle& app, const std::string& label, fw::PageLoad state) {
  if (state != fw::PageLoad::Finished || label != "main") return;
  auto boot = app.try_state<BootState>();
  if (!boot || boot->main_booted.exchange(true)) return;
  (void)windows::show_if_hidden(app, "main");
  fw::AppHandle h = app;
  // The boot thread builds them itself: it takes the window-opening lock, which the loop thread never waits for.
  // The hidden boot windows' pages share the main page's web process, so the thread first lets the main page boot:
  // it waits until that page has started its window services (after its first view is painted), at most
  // kBootWindowsLatest. A window asked for before then is built on demand, as it would be after a failed build.
  h.spawn_thread("", 0, [h, boot] {
    {
      std::stop_token stop = h.stop_token();
      std::unique_lock lock(boot->services_mu);
      boot->services_cv.wait_for(lock, stop, kBootWindowsLatest, [&] { return boot->main_services; });
      if (stop.stop_requested()) return;
    }
    windows::precreate_boot_windows(h);
  });
}

void note_page_command(const fw::AppHandle& app, const std::string& label, const std::string& cmd) {
  if (cmd != "tray_set_model" || label != "main") return;
  auto boot = app.try_state<BootState>();
  if (!boot) return;
  {
    std::lock_guard lock(boot->services_mu);
    if (boot->main_services) return;
    boot->main_services = true;
  }
  boot->services_cv.notify_all();
}

// A file drag over a window reaches its page: where the pointer is ("over"), that it left, and a drop with the
// paths, which the file-system plug-in has let into its scope by then.
static void forward_file_drag(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  const char* type = ev.kind == fw::WindowEventKind::DragOver    ? "over"
                     : ev.kind == fw::WindowEventKind::DragLeave ? "leave"
                     : ev.kind == fw::WindowEventKind::DragDrop  ? "drop"
                                                                 : nullptr;
  if (!type) return;
  fw::ojson payload = fw::ojson::object();
  payload["type"] = type;
  fw::ojson position = fw::ojson::object();
  position["x"] = ev.x;
  position["y"] = ev.y;
  payload["position"] = position;
  fw::ojson paths = fw::ojson::array();
  for (const auto& path : ev.paths) paths.push_back(path);
  payload["paths"] = paths;
  (void)app.emit_to(ev.label, "window:file-drag", payload);
}

void on_app_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  forward_file_drag(app, ev);
  windows::dispose_owner_popups(app, ev);
  windows::on_window_event(app, ev);
  tray::on_tray_window_event(app, ev);
  on_close_requested(app, ev);
}

int run_app(HostRuntime rt) {
  fw::Context ctx = app_context_on_thread();
  auto opener = [](const std::string& url) { return fw::plugins::open_url(url); };
  set_system_opener(opener);

  fw::AppBuilder b;
  b.plugin(fw::plugins::single_instance_plugin([](fw::AppHandle app, std::vector<std::string> args, std::string cwd) {
    if (auto dl = std::dynamic_pointer_cast<fw::plugins::DeepLinkPlugin>(app.plugin("deep-link"))) dl->handle_args(app, args);
    on_second_instance(app, args, cwd);
  }));
  // A later start's link reaches pages only once the launch-argument checks accepted it, and only the main
  // window, whose page routes links.
  fw::plugins::DeepLinkOptions links;
  links.accept = [dev = is_dev_identifier(ctx.identifier)](const std::vector<std::string>& args) {
    auto parsed = parse_launch_args(args, dev, "ltr");
    return parsed.url ? std::vector<std::string>{*parsed.url} : std::vector<std::string>{};
  };
  links.windows = {"main"};
  links.desktop_entries = rt.desktop_entries;
  b.plugin(fw::plugins::deep_link_plugin(ctx.deep_link_schemes, std::move(links)));
  for (auto& p : store_and_shell_plugins()) b.plugin(p);  // nimbra-db, nimbra-session, nimbra-secrets, nimbra-winos
  b.plugin(fw::plugins::window_state_plugin(7, {"capture"}));
  b.plugin(fw::plugins::global_shortcut_plugin());
  b.plugin(fw::plugins::autostart_plugin({"--hidden"}, rt.desktop_entries));
  b.plugin(fw::plugins::dialog_plugin(rt.dialogs));
  b.plugin(fw::plugins::fs_plugin());
  b.plugin(fw::plugins::opener_plugin());
  b.plugin(fw::plugins::http_plugin({.ca_file = rt.ca_file}));
  // The page's own window operations: part of the framework rather than one of the app's plug-ins.
  b.plugin(fw::plugins::window_plugin());
  b.setup([update_url = rt.update_url](fw::AppHandle app) -> fw::Status {
    TRY(setup_app(app));
    if (auto ls = app.try_state<LaunchState>(); ls && update_url) ls->args.update_url = *update_url;
    return {};
  });
  b.on_window_event([](fw::AppHandle app, const fw::WindowEvent& ev) { on_app_window_event(app, ev); });
  b.invoke_handler([](fw::Invoke& inv, fw::AppHandle app) { return app_invoke_handler(inv, app); });
  if (rt.clock) b.clock(rt.clock);

  auto backend = rt.make_backend(ctx);
  auto built = b.build(std::move(ctx), std::move(backend));
  if (!built.ok()) {
    std::cerr << "nimbra: " << built.error().message << std::endl;
    return 1;
  }
  fw::App app = std::move(built.value());
  if (rt.before_run) rt.before_run(app);
  int code = app.run();
  if (rt.after_run) rt.after_run(app);
  return code;
}

}  // namespace nimbra::host
