// The plug-in's frame: its fourteen commands, the guard that turns a crash into "internal", the failure line, the
// personalisation watcher and the link of a picked notification into the program's deep-link path.
#include "nimbra/winos/plugin.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>

#include "detail.hpp"  // the framework plug-ins' helpers: the running executable

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugins/deep_link.hpp"
#include "nimbra/platform/os_locale.hpp"
#include "nimbra/platform/shell.hpp"
#include "nimbra/winos/identity.hpp"
#include "nimbra/winos/screen_point.hpp"
#include "nimbra/winos/shell_models.hpp"
#include "nimbra/winos/toast.hpp"

#ifndef NIMBRA_INSTALL_BINDIR
// With no directory from the build, the list handed to needs_dev_aumid_registration holds one
// empty entry, which that check skips, so the running program never counts as installed and is
// registered.
#define NIMBRA_INSTALL_BINDIR ""
#endif

namespace nimbra::winos {

namespace {

using fw::json;
using fw::ojson;
using fw::Outcome;
using platform::WinosErrorKind;

constexpr const char* kPluginName = "nimbra-winos";
constexpr auto kWatchInterval = std::chrono::seconds(10);

// Runs `body`; a crash becomes {"internal", name + " panicked"}; every error writes the failure line.
template <class T, class F>
WinosResult<T> run_guarded(const std::string& name, F&& body) {
  // Starting from the failure gives `out` a value without needing a default one for T; the result
  // of `body` replaces it.
  WinosResult<T> out = WinosError{WinosErrorKind::Internal, name + " panicked"};
  try {
    // A TRY inside `body` leaves only that lambda, so an early error lands in `out` and still
    // reaches the log line below.
    out = body();
  } catch (...) {
    out = WinosError{WinosErrorKind::Internal, name + " panicked"};
  }
  // Nested guards each write a line: a failed install in system_menu_set is logged under
  // "ui-thread" and again under the command, the same pair that end_menu_task writes.
  if (!out.ok()) platform::winos_log_failure(name, out.error().kind);
  return out;
}

Outcome outcome_of(const WinosResult<ojson>& r) {
  if (r.ok()) return Outcome::ok(r.value());
  return Outcome::rejected(platform::winos_error_json(r.error()));
}

// Answers a call whose work ended elsewhere (on the worker pool, or when a menu closed).
void reply(const fw::Resolver& resolver, const std::string& cmd, const WinosResult<ojson>& r) {
  // The Invoke that brought the command is only borrowed by invoke(), so a late answer goes
  // through a new one that carries the two things copied from it, the command name and the
  // resolver.
  fw::Invoke call;
  call.cmd = cmd;
  call.resolver = resolver;
  call.answer(outcome_of(r));
}

// The end of a menu task: a failure is logged under "ui-thread", then under the command, and answered once.
void end_menu_task(const fw::Resolver& resolver, const std::string& cmd, const WinosResult<ojson>& r) {
  // The command's run_guarded may have returned long before the menu closes, so the failure lines
  // it would have written are written here.
  if (!r.ok()) {
    platform::winos_log_failure("ui-thread", r.error().kind);
    platform::winos_log_failure(cmd, r.error().kind);
  }
  reply(resolver, cmd, r);
}

// Walks the configuration down through "deep-link", "desktop" and "schemes" and takes the first
// entry: a schemes list of ["one", "two"] gives "one". A step that is absent or of another type
// gives the same Unavailable error. Entries after the first are not looked at.
WinosResult<std::string> first_deep_link_scheme(const fw::Context& ctx) {
  const json& cfg = ctx.plugin_config;
  WinosError none{WinosErrorKind::Unavailable, "no deep-link scheme configured"};
  if (!cfg.is_object()) return none;
  auto dl = cfg.find("deep-link");
  if (dl == cfg.end() || !dl->is_object()) return none;
  auto desktop = dl->find("desktop");
  if (desktop == dl->end() || !desktop->is_object()) return none;
  auto schemes = desktop->find("schemes");
  // The order of these tests matters: the value must be known to be a non-empty array before its
  // element 0 may be read.
  if (schemes == desktop->end() || !schemes->is_array() || schemes->empty() || !(*schemes)[0].is_string()) return none;
  return (*schemes)[0].get<std::string>();
}

// The argument `model` read with the record's own reader; its message is the argument error's.
template <class T, class R>
fw::ArgResult<T> read_model(const fw::Invoke& inv, R reader) {
  // Taken as raw JSON first, so that a wrong shape is worded by the record's reader and then
  // reported under the argument name "model".
  json raw = TRY(inv.read<json>("model"));
  auto r = reader(raw);
  if (!r.ok()) return fw::ArgumentError{"model", r.error()};
  return std::move(r).value();
}

WinosResult<std::string> exe_path() {
  auto exe = fw::plugins::detail::self_exe();
  if (!exe.ok()) return WinosError{WinosErrorKind::IoError, exe.error().message};
  return exe.value();
}

// The fourteen commands, in the order of the command table.
const std::vector<std::string> kCommands = {
    "notify_with_actions", "notify_clear",     "notify_setting",   "jump_list_set",         "system_menu_set",
    "system_menu_show",    "tray_menu_track",  "register_dev_aumid", "os_layout_dir",       "os_idle_seconds",
    "os_taskbar_light",    "os_transparency_enabled", "focus_remember_foreground", "focus_restore_previous"};

// Puts the plug-in's name in front, so "default" becomes "nimbra-winos:default".
std::string permission_id(const std::string& local) { return std::string(kPluginName) + ":" + local; }

// Commands arrive on the event loop; slow work goes to the worker pool, and the two commands that
// open a menu are answered from its callback. Work that outlives the call holds copies and its own
// share of the services, never a reference to the Invoke. setup() has to run before invoke(),
// which uses services_ without testing it.
class WinosPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return kPluginName; }

  // An allow- and a deny- permission per command; "default" grants the direction and transparency queries,
  // "capture" the foreground commands and "os-integration" the others.
  std::vector<fw::Permission> permissions() const override {
    std::vector<fw::Permission> out;
    fw::Permission defaults{permission_id("default"), {}, {}, {}};
    fw::Permission capture{permission_id("capture"), {}, {}, {}};
    fw::Permission integration{permission_id("os-integration"), {}, {}, {}};
    for (const auto& cmd : kCommands) {
      const std::string hyphenated = fw::plugins::detail::hyphenated(cmd);
      const std::string allow = permission_id("allow-" + hyphenated);
      out.push_back({allow, {cmd}, {}, {}});
      // The command sits in the second list here, the denied ones. No set below includes a deny
      // permission, so it takes effect only where it is named itself.
      out.push_back({permission_id("deny-" + hyphenated), {}, {cmd}, {}});
      // Sorting goes by name: a new command lands in "os-integration" unless it is listed here or
      // starts with "focus_", which is what rfind(..., 0) == 0 tests.
      if (cmd == "os_layout_dir" || cmd == "os_transparency_enabled")
        defaults.includes.push_back(allow);
      else if (cmd.rfind("focus_", 0) == 0)
        capture.includes.push_back(allow);
      else
        integration.includes.push_back(allow);
    }
    // The sets are added after the loop because their includes are complete only then. Fourteen
    // commands give 28 single permissions, and with these three the result holds 31.
    out.push_back(std::move(defaults));
    out.push_back(std::move(capture));
    out.push_back(std::move(integration));
    return out;
  }

  void setup(const fw::AppHandle& app) override {
    // Held weakly, so the plug-in does not keep the application alive; each use has to lock it and
    // handle the case that it has gone.
    app_ = fw::WeakAppHandle(app);
    const auto& ctx = app.context();
    platform::ShellEnvironment env{ctx.identifier, ctx.product_name, app.paths().data_home, app.paths().config_home,
                                   ctx.deep_link_schemes};
    services_ = std::make_shared<platform::ShellServices>(platform::make_shell_services(env));
    fw::AppHandle handle = app;
    handle.manage(services_);

    // A failure here is logged and setup goes on, so the program still starts without the
    // identity.
    if (auto st = services_->identity->set_process_identity(ctx.identifier); !st.ok())
      platform::winos_log_failure("set_process_aumid", st.error().kind);

    // A picked notification or button comes back as a deep link, as from a later start of the program.
    services_->notifier->on_link([weak = fw::WeakAppHandle(app)](const std::string& link) {
      // The callback stays with the notifier and may fire after the application has gone; the link
      // is then dropped, as it is when no "deep-link" plug-in is found. The list passed on has the
      // form of a command line, with the program's name first and the link second.
      auto live = weak.lock();
      if (!live) return;
      fw::AppHandle& h = *live;
      if (auto dl = std::dynamic_pointer_cast<fw::plugins::DeepLinkPlugin>(h.plugin("deep-link")))
        dl->handle_args(h, {"nimbra", link});
    });

    // Comes last because the watcher takes its share of services_->look, which exists only once
    // the services are made.
    start_watcher(app);
  }

  void on_window_created(const std::string& label) override {
    // services_ is null until setup() has run, so a window created before that is passed over.
    if (services_) services_->menus->window_created(label);
  }

  void on_window_event(const fw::WindowEvent& ev) override {
    if (services_ && ev.kind == fw::WindowEventKind::Destroyed) services_->foreground->window_destroyed(ev.label);
  }

  // Returns true when the command is one of ours, even if its answer comes later from a worker or
  // a menu, and false for an unknown name. In each line the comma runs the handler, which returns
  // nothing, and then yields true.
  bool invoke(fw::Invoke& inv) override {
    const std::string& c = inv.cmd;
    if (c == "notify_with_actions") return notify_with_actions(inv), true;
    if (c == "notify_clear") return notify_clear(inv), true;
    if (c == "notify_setting") return notify_setting(inv), true;
    if (c == "jump_list_set") return jump_list_set(inv), true;
    if (c == "system_menu_set") return system_menu_set(inv), true;
    if (c == "system_menu_show") return system_menu_show(inv), true;
    if (c == "tray_menu_track") return tray_menu_track(inv), true;
    if (c == "register_dev_aumid") return register_dev_aumid(inv), true;
    if (c == "os_layout_dir") return inv.answer(Outcome::ok(platform::os_ui_is_rtl() ? "rtl" : "ltr")), true;
    if (c == "os_idle_seconds") return os_idle_seconds(inv), true;
    // The desktop's settings may take a round trip to a settings service: read off the event loop.
    if (c == "os_taskbar_light")
      return off_loop(inv, [look = services_->look]() -> WinosResult<ojson> { return ojson(look->read().light); }), true;
    if (c == "os_transparency_enabled")
      return off_loop(inv, [look = services_->look]() -> WinosResult<ojson> { return ojson(look->read().transparency); }),
             true;
    if (c == "focus_remember_foreground") return inv.answer(Outcome::ok(services_->foreground->remember())), true;
    if (c == "focus_restore_previous") return inv.answer(Outcome::ok(services_->foreground->restore())), true;
    return false;
  }

 private:
  fw::WeakAppHandle app_;
  std::shared_ptr<platform::ShellServices> services_;

  // Empty once the application has gone. A caller that gets a handle keeps the application alive
  // for as long as it holds it.
  std::optional<fw::AppHandle> app() const { return app_.lock(); }

  // Work that may wait on the desktop (a message bus, files) runs on the worker pool, never on the event loop.
  template <class F>
  void off_loop(const fw::Invoke& inv, F&& work) {
    // Without the application there is no pool to run on, so the call is rejected at once instead
    // of being left without an answer.
    auto a = app();
    if (!a) return inv.answer(Outcome::rejected(platform::winos_error_json(
                WinosError{WinosErrorKind::Unavailable, "the application is shutting down"})));
    // Copied out because `inv` may be gone when the worker runs. For the same reason `work` must
    // capture by value whatever it needs from the call.
    fw::Resolver resolver = inv.resolver;
    std::string cmd = inv.cmd;
    a->spawn_blocking([resolver, cmd, work = std::forward<F>(work)]() mutable { reply(resolver, cmd, work()); });
  }

  void notify_with_actions(const fw::Invoke& inv) {
    auto model = read_model<ToastModel>(inv, read_toast_model);
    if (!model.ok()) return inv.answer(model.error());
    auto a = app();
    // If the application has gone, this empty context is never used: off_loop locks the same weak
    // handle, fails as well and rejects the call.
    const fw::Context ctx = a ? a->context() : fw::Context{};
    off_loop(inv, [services = services_, m = std::move(model).value(), ctx]() {
      return run_guarded<ojson>("notify_with_actions", [&]() -> WinosResult<ojson> {
        // The scheme comes first because the launch link and the button links are checked against
        // it. Each TRY ends the work, so nothing is shown unless the configuration and the whole
        // model pass.
        const std::string scheme = TRY(first_deep_link_scheme(ctx));
        TRY(validate_toast(m, scheme));
        // The model was checked as the page sent it; toast_of then cuts the title, the body and
        // the button labels to the length that is shown.
        TRY(services->notifier->show(ctx.identifier, toast_of(m)));
        return ojson(nullptr);
      });
    });
  }

  void notify_clear(const fw::Invoke& inv) {
    auto tag = inv.read<std::string>("tag");
    if (!tag.ok()) return inv.answer(tag.error());
    auto group = inv.read<std::string>("group");
    if (!group.ok()) return inv.answer(group.error());
    auto a = app();
    const std::string id = a ? a->context().identifier : std::string();
    off_loop(inv, [services = services_, id, t = tag.value(), g = group.value()]() {
      return run_guarded<ojson>("notify_clear", [&]() -> WinosResult<ojson> {
        // Counts characters, not bytes: 64 times "é" is 128 bytes in UTF-8 and passes, while 65
        // plain letters or an empty text are refused.
        const size_t tn = char_count(t), gn = char_count(g);
        if (tn < 1 || tn > 64 || gn < 1 || gn > 64)
          return WinosError{WinosErrorKind::InvalidModel, "tag and group must be 1..=64 characters"};
        TRY(services->notifier->clear(id, t, g));
        return ojson(nullptr);
      });
    });
  }

  void notify_setting(const fw::Invoke& inv) {
    auto a = app();
    const std::string id = a ? a->context().identifier : std::string();
    off_loop(inv, [services = services_, id]() -> WinosResult<ojson> {
      // Stays in place when setting() throws, so the page gets the text for "unavailable" as a
      // normal answer and not a rejection.
      platform::NotificationSetting s = platform::NotificationSetting::Unavailable;
      try {
        s = services->notifier->setting(id);
      } catch (...) {
      }
      return ojson(notification_setting_text(s));
    });
  }

  void jump_list_set(const fw::Invoke& inv) {
    auto model = read_model<JumpListModel>(inv, read_jump_list_model);
    if (!model.ok()) return inv.answer(model.error());
    auto a = app();
    const std::string id = a ? a->context().identifier : std::string();
    off_loop(inv, [services = services_, id, m = std::move(model).value()]() {
      return run_guarded<ojson>("jump_list_set", [&]() -> WinosResult<ojson> {
        // The model check and the lookup of the program's path both come before commit, so a
        // failure in either leaves the present jump list untouched.
        auto tasks = TRY(validate_jump_list(m));
        const std::string exe = TRY(exe_path());
        TRY(services->jump_list->commit(id, exe, tasks));
        return ojson(nullptr);
      });
    });
  }

  // The calling window, which must be one of the program's windows.
  static WinosResult<fw::Window> native_window(const fw::AppHandle& a, const std::string& label) {
    // system_menu_show needs the window for its scale and position; the other callers drop the
    // result and use only the check that the label exists.
    auto w = a.window(label);
    if (!w) return WinosError{WinosErrorKind::Unavailable, "window not found: " + label};
    return *w;
  }

  void system_menu_set(const fw::Invoke& inv) {
    auto model = read_model<SystemMenuModel>(inv, read_system_menu_model);
    if (!model.ok()) return inv.answer(model.error());
    auto r = run_guarded<ojson>("system_menu_set", [&]() -> WinosResult<ojson> {
      // Checked before anything is installed, so a refused model leaves the menu set earlier as it
      // was.
      auto entries = TRY(validate_system_menu(model.value()));
      auto a = app();
      if (!a) return WinosError{WinosErrorKind::Unavailable, "the application is shutting down"};
      TRY(native_window(*a, inv.window_label));
      // The menu's picks go to the window that set it, as "winos:system-menu".
      std::string label = inv.window_label;
      // Lives on with the installed menu, so it holds its own copy of the label and only a weak
      // handle to the application. A command that stands for no action is dropped; command 0x1030
      // sends {"action": "quit"}.
      auto emitter = [weak = app_, label](std::uint32_t command) {
        auto action = system_menu_action_of(command);
        auto live = weak.lock();
        if (!action || !live) return;
        ojson payload = ojson::object();
        payload["action"] = system_menu_action_text(*action);
        (void)live->emit_to(label, "winos:system-menu", payload);
      };
      // The menu work belongs to the event-loop thread, where commands arrive.
      TRY(run_guarded<ojson>("ui-thread", [&]() -> WinosResult<ojson> {
        TRY(services_->menus->install_window_menu(label, entries, model.value().rtl, emitter));
        return ojson(nullptr);
      }));
      return ojson(nullptr);
    });
    inv.answer(outcome_of(r));
  }

  void system_menu_show(const fw::Invoke& inv) {
    auto x = inv.read<double>("x");
    if (!x.ok()) return inv.answer(x.error());
    auto y = inv.read<double>("y");
    if (!y.ok()) return inv.answer(y.error());
    fw::Resolver resolver = inv.resolver;
    auto r = run_guarded<ojson>("system_menu_show", [&]() -> WinosResult<ojson> {
      auto a = app();
      if (!a) return WinosError{WinosErrorKind::Unavailable, "the application is shutting down"};
      auto w = TRY(native_window(*a, inv.window_label));
      auto scale = w.scale_factor();
      if (!scale.ok()) return WinosError{WinosErrorKind::Unavailable, scale.error().message};
      auto client = w.inner_rect();
      if (!client.ok()) return WinosError{WinosErrorKind::Unavailable, client.error().message};
      // The page gives a point inside its window, so the window's scale and the origin of its
      // inner rectangle are needed to place it on the screen.
      const auto sx = client_to_screen(x.value(), scale.value(), client.value().x);
      const auto sy = client_to_screen(y.value(), scale.value(), client.value().y);
      std::string cmd = inv.cmd;
      // From here the answer belongs to the callback, which may run after this method has returned
      // and so holds copies of the resolver and the command name.
      services_->menus->show_window_menu(inv.window_label, sx, sy, [resolver, cmd](platform::WinosStatus st) {
        end_menu_task(resolver, cmd, st.ok() ? WinosResult<ojson>(ojson(nullptr)) : WinosResult<ojson>(st.error()));
      });
      return ojson(nullptr);
    });
    // Only a failure before the menu took over is answered here. Answering a success as well would
    // answer the same call twice.
    if (!r.ok()) inv.answer(outcome_of(r));
  }

  void tray_menu_track(const fw::Invoke& inv) {
    auto model = read_model<PopupModel>(inv, read_popup_model);
    if (!model.ok()) return inv.answer(model.error());
    auto x = inv.read<double>("x");
    if (!x.ok()) return inv.answer(x.error());
    auto y = inv.read<double>("y");
    if (!y.ok()) return inv.answer(y.error());
    auto rtl = inv.read<bool>("rtl");
    if (!rtl.ok()) return inv.answer(rtl.error());
    fw::Resolver resolver = inv.resolver;
    auto r = run_guarded<ojson>("tray_menu_track", [&]() -> WinosResult<ojson> {
      auto a = app();
      if (!a) return WinosError{WinosErrorKind::Unavailable, "the application is shutting down"};
      // The menu opens over this window, so an unknown label has to fail before the menu is built.
      TRY(native_window(*a, inv.window_label));
      std::string cmd = inv.cmd;
      // Unlike in system_menu_show, x and y are screen positions already, so neither the window's
      // scale nor its origin enters.
      track_popup_menu(*services_->menus, inv.window_label, model.value(), screen_coordinate(x.value()),
                       screen_coordinate(y.value()), rtl.value(),
                       [resolver, cmd](WinosResult<std::optional<std::string>> picked) {
                         // The null stands for a dismissed menu, so the page can tell "nothing
                         // picked" from an error; a pick replaces it with the entry's id.
                         WinosResult<ojson> done = ojson(nullptr);
                         if (!picked.ok())
                           done = picked.error();
                         else if (picked.value())
                           done = ojson(*picked.value());
                         end_menu_task(resolver, cmd, done);
                       });
      return ojson(nullptr);
    });
    // A model the menu refuses is reported through the callback too, so `r` is still ok then and
    // the call gets one answer.
    if (!r.ok()) inv.answer(outcome_of(r));
  }

  void register_dev_aumid(const fw::Invoke& inv) {
    auto name = inv.read<std::string>("displayName");
    if (!name.ok()) return inv.answer(name.error());
    auto a = app();
    if (!a) return;
    const std::string id = a->context().identifier;
    const std::string folder = a->paths().data_root;
    off_loop(inv, [services = services_, id, folder, display = name.value()]() {
      return run_guarded<ojson>("register_dev_aumid", [&]() -> WinosResult<ojson> {
        const std::string exe = TRY(exe_path());
        // Having nothing to register counts as success and answers null, the same as a finished
        // registration.
        if (!needs_dev_aumid_registration(id, exe, {NIMBRA_INSTALL_BINDIR})) return ojson(nullptr);
        TRY(register_aumid(*services->registry, platform::kIdentityKeyRoot, id, display, folder));
        // Told only after the registry values are written, so the identity service never hears of
        // a registration that failed.
        TRY(services->identity->identity_registered(id));
        return ojson(nullptr);
      });
    });
  }

  void os_idle_seconds(const fw::Invoke& inv) {
    auto ticks = services_->idle->last_input();
    // This command does not go through run_guarded, so it writes its own failure line.
    if (!ticks) {
      WinosError e{WinosErrorKind::Unavailable, "GetLastInputInfo failed"};
      platform::winos_log_failure("os_idle_seconds", e.kind);
      return inv.answer(Outcome::rejected(platform::winos_error_json(e)));
    }
    inv.answer(Outcome::ok(idle_seconds(ticks->now, ticks->last_input)));
  }

  // The watcher thread: re-reads the desktop's theme and transparency on every change it hears of and at least
  // every ten seconds, and tells every window when either flag differs from what it saw last. Its first reading
  // is taken on the thread too: reading the desktop may wait on the session bus and the display, which the
  // program's start does not need to wait for.
  void start_watcher(const fw::AppHandle& app) {
    // The thread captures this share of the reader and not `this`, so it does not depend on the
    // plug-in object staying alive.
    auto look = services_->look;
    fw::WeakAppHandle weak(app);
    std::stop_token stop = app.stop_token();
    try {
      app.spawn_thread("nimbra-winos-personalize", 0, [look, weak, stop] {
        platform::Personalization last = look->read();
        while (!stop.stop_requested()) {
          look->wait_change(stop, kWatchInterval);
          // Tested again because the wait can last up to ten seconds and a stop may have come
          // meanwhile; no further reading is taken then.
          if (stop.stop_requested()) break;
          platform::Personalization now = look->read();
          // Locked after the wait and released at the end of each round, so a waiting watcher does
          // not hold the application open.
          auto live = weak.lock();
          if (!live) break;
          fw::AppHandle& h = *live;
          // The two flags are compared separately: if only `light` goes from false to true, only
          // "winos:taskbar-theme-changed" is sent.
          if (now.transparency != last.transparency) {
            ojson p = ojson::object();
            p["enabled"] = now.transparency;
            h.emit("winos:transparency-changed", p);
          }
          if (now.light != last.light) {
            ojson p = ojson::object();
            p["light"] = now.light;
            h.emit("winos:taskbar-theme-changed", p);
          }
          last = now;
        }
      });
    } catch (...) {
      // Without the thread nothing is watched; the program goes on.
    }
  }
};

}  // namespace

std::shared_ptr<fw::Plugin> winos_plugin_init() { return std::make_shared<WinosPlugin>(); }

}  // namespace nimbra::winos
