#include "nimbra/host/commands.hpp"

#include <mutex>

#include "nimbra/host/close_protocol.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/host/quit.hpp"
#include "nimbra/windows/commands.hpp"

namespace nimbra::host {

namespace {
std::mutex oauth_mu;
OAuthService& oauth() {
  static OAuthService s;
  return s;
}

void answer(fw::Invoke& inv, const CmdStatus& st) {
  if (st)
    inv.resolver.reject(cmd_error_into_ipc(*st));
  else
    inv.resolver.resolve(nullptr);
}

// The window layer's commands that are not built yet: their arguments are checked, then they answer so.
void unavailable(fw::Invoke& inv) { answer(inv, cmd_error("internal", inv.cmd + " is not available yet")); }
}  // namespace

void set_oauth_service(OAuthService service) {
  std::lock_guard lock(oauth_mu);
  oauth() = std::move(service);
}

bool app_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app) {
  if (windows::window_invoke_handler(inv, app)) return true;
  const std::string& c = inv.cmd;
  if (c == "launch_args") {
    auto ls = app.try_state<LaunchState>();
    if (!ls) inv.arg_fail("state", "state not managed for field `state` on command `launch_args`");
    inv.resolver.resolve(launch_args_json(ls->args));
  } else if (c == "app_quit") {
    answer(inv, app_quit(app));
  } else if (c == "app_relaunch") {
    auto args = inv.arg<std::vector<std::string>>("args");
    answer(inv, app_relaunch(app, args));
  } else if (c == "main_close_ack") {
    auto action_text = inv.arg<std::string>("action");
    auto action = parse_close_action(action_text);
    if (!action)
      inv.arg_fail("action", "unknown variant `" + action_text + "` of CloseAction, expected one of `hide`, `quit`, `refuse`");
    auto label = inv.opt_arg<std::string>("label");
    answer(inv, main_close_ack(app, *action, label));
  } else if (c == "tray_set_model") {
    (void)inv.arg<fw::json>("model");
    unavailable(inv);
  } else if (c == "capture_show") {
    unavailable(inv);
  } else if (c == "capture_hide") {
    auto w = app.window("capture");
    fw::Status st = w ? w->hide() : fw::Status{};
    answer(inv, st.ok() ? CmdStatus{} : CmdStatus{cmd_error_from_framework(st.error())});
  } else if (c == "popup_surface_open") {
    (void)inv.arg<fw::json>("req");
    unavailable(inv);
  } else if (c == "popup_surface_payload") {
    unavailable(inv);
  } else if (c == "popup_surface_ready") {
    (void)inv.arg<std::string>("requestId");
    (void)inv.arg<double>("width");
    (void)inv.arg<double>("height");
    unavailable(inv);
  } else if (c == "popup_surface_error") {
    (void)inv.arg<std::string>("requestId");
    unavailable(inv);
  } else if (c == "popup_surface_close") {
    (void)inv.arg<std::string>("requestId");
    (void)inv.arg<std::string>("reason");
    (void)inv.opt_arg<fw::json>("selection");
    unavailable(inv);
  } else if (c == "oauth_flow") {
    auto req = inv.arg<fw::json>("req");
    OAuthService s;
    {
      std::lock_guard lock(oauth_mu);
      s = oauth();
    }
    if (!s.flow) return unavailable(inv), true;
    s.flow(req, inv.resolver);
  } else if (c == "oauth_cancel") {
    OAuthService s;
    {
      std::lock_guard lock(oauth_mu);
      s = oauth();
    }
    if (s.cancel) s.cancel();
    inv.resolver.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace nimbra::host
