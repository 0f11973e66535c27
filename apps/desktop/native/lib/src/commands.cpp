/*
 * Routes a page's command to the code that answers it. app_invoke_handler offers the call to the
 * window layer, then to the tray, then to the local name table. A table handler reads its
 * arguments, works on state managed by the app, and returns either an outcome, which is answered
 * at once, or nullopt, which means the answer comes later through the call itself.
 */
#include "nimbra/host/commands.hpp"

#include <map>
#include <optional>
#include <string_view>

#include "nimbra/host/close_protocol.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/host/quit.hpp"
#include "nimbra/host/startup.hpp"
#include "nimbra/tray/tray.hpp"
#include "nimbra/windows/commands.hpp"

namespace nimbra::host {

namespace {

// A command's outcome, or nullopt when the command answers later (sign-in).
using Answer = std::optional<fw::Outcome>;
using Handler = Answer (*)(const fw::Invoke& inv, const fw::AppHandle& app);

// A command whose service is not set up (sign-in without its flow) answers so.
fw::Outcome unavailable(const fw::Invoke& inv) { return cmd_rejected(cmd_error("internal", inv.cmd + " is not available yet")); }

Answer launch_args(const fw::Invoke& inv, const fw::AppHandle& app) {
  // LaunchState is managed only once setup has got that far, so its absence is answered as an
  // argument error and never dereferenced.
  auto ls = app.try_state<LaunchState>();
  if (!ls) return fw::Outcome(fw::ArgumentError{"state", "state not managed for field `state` on command `launch_args`"});
  return fw::Outcome::ok(launch_args_json(ls->args));
}

Answer quit(const fw::Invoke&, const fw::AppHandle& app) { return cmd_outcome(app_quit(app)); }

// An "args" that does not read as a list of strings ends the command here, before any part of the
// relaunch has begun.
Answer relaunch(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto args = TRY(inv.read<std::vector<std::string>>("args"));
  return cmd_outcome(app_relaunch(app, args));
}

Answer close_ack(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto action_text = TRY(inv.read<std::string>("action"));
  auto action = parse_close_action(action_text);
  // The text is checked against the known actions before the label is read, so with both arguments
  // wrong the page hears about the action.
  if (!action)
    return fw::Outcome(fw::ArgumentError{
        "action", "unknown variant `" + action_text + "` of CloseAction, expected one of `hide`, `quit`, `refuse`"});
  auto label = TRY(inv.read_opt<std::string>("label"));
  return cmd_outcome(main_close_ack(app, *action, label));
}

Answer oauth_flow(const fw::Invoke& inv, const fw::AppHandle& app) {
  auto req = TRY(inv.read<fw::json>("req"));
  auto service = app.try_state<OAuthService>();
  // Two things can be absent: the service itself, or its flow function in a service that was set
  // up without one.
  if (!service || !service->flow) return unavailable(inv);
  service->flow(req, inv);
  // The flow got its own hold on the call and answers it when sign-in ends; an outcome returned
  // here would be a second answer.
  return std::nullopt;
}

// Cancelling succeeds even with no service, so the page may call it at any time.
Answer oauth_cancel(const fw::Invoke&, const fw::AppHandle& app) {
  auto service = app.try_state<OAuthService>();
  if (service && service->cancel) service->cancel();
  return fw::Outcome::ok(nullptr);
}

// The page-visible command names and their bodies.
const std::map<std::string_view, Handler>& handlers() {
  static const std::map<std::string_view, Handler> table = {
      {"launch_args", launch_args},
      {"app_quit", quit},
      {"app_relaunch", relaunch},
      {"main_close_ack", close_ack},
      {"oauth_flow", oauth_flow},
      {"oauth_cancel", oauth_cancel},
  };
  return table;
}

}  // namespace

bool app_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app) {
  // Has to come before the early returns: it watches for "tray_set_model" from the main window,
  // and a handler below may claim that command.
  note_page_command(app, inv.window_label, inv.cmd);
  if (windows::window_invoke_handler(inv, app)) return true;
  if (tray::tray_invoke_handler(inv, app)) return true;
  auto it = handlers().find(inv.cmd);
  if (it == handlers().end()) return false;
  // With nullopt the call is still claimed, so true is returned although nothing has been answered
  // yet. False means only that no handler knew the name.
  if (auto outcome = it->second(inv, app)) inv.answer(*outcome);
  return true;
}

}  // namespace nimbra::host
