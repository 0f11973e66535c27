#include "nimbra/host/store_link.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <stop_token>

#include "nimbra/winos/plugin.hpp"
#include "nimbra/fw/plugins/opener.hpp"
#include "nimbra/host/commands.hpp"
#include "nimbra/host/constants.hpp"
#include "nimbra/fw/app.hpp"
#ifdef NIMBRA_HAVE_OAUTH
#include "oauth/oauth_flow.hpp"
#endif
#ifdef NIMBRA_HAVE_SESSION
#include "nimbra/session/plugin.hpp"
#endif
#ifdef NIMBRA_HAVE_SECRETS
#include "nimbra/secrets/plugin.hpp"
#endif
#ifdef NIMBRA_HAVE_DB
#include "nimbra/db/attachments_import.hpp"
#include "nimbra/db/db_error.hpp"
#include "nimbra/db/db_plugin.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/journal.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/host/quit.hpp"
#endif

namespace nimbra::host {

std::vector<std::shared_ptr<fw::Plugin>> store_and_shell_plugins() {
  std::vector<std::shared_ptr<fw::Plugin>> out;
#ifdef NIMBRA_HAVE_DB
  out.push_back(db::db_plugin_init(true));
#endif
#ifdef NIMBRA_HAVE_SESSION
  out.push_back(session::session_plugin_init());
#endif
#ifdef NIMBRA_HAVE_SECRETS
  out.push_back(secrets::secrets_plugin_init());
#endif
  out.push_back(winos::winos_plugin_init());
  return out;
}

void link_store(const fw::AppHandle& app) {
#ifdef NIMBRA_HAVE_DB
  auto state = app.try_state<db::DbState>();
  if (!state) return;
  std::weak_ptr<db::DbState> weak = state;
  auto scope = fw::plugins::fs_scope(app);
  if (!scope) {
    std::fprintf(stderr, "nimbra: the file-system scope is missing\n");
    std::abort();
  }
  // Every path the user picks, saves to or drops becomes a path the store may import.
  scope->subscribe([weak](const std::string& path) {
    if (auto s = weak.lock()) db::remember_picked_path(*s, path);
  });
  auto journal = std::make_shared<NativeJournalAccess>();
  journal->read_journal = [weak]() -> std::optional<std::string> {
    auto s = weak.lock();
    if (!s) return std::string("internal: native journal unavailable");
    if (auto err = db::check_journal(*s)) return db::fmt_db_error_display(*err);
    return std::nullopt;
  };
  app.manage(journal);
#endif
}

#ifdef NIMBRA_HAVE_OAUTH
namespace {
// Ends a sign-in still waiting for the browser when the program exits.
struct SignInStop {
  explicit SignInStop(std::stop_token exit) : on_exit(std::move(exit), [] { oauth::oauth_cancel(); }) {}
  std::stop_callback<std::function<void()>> on_exit;
};
}  // namespace
#endif

#ifdef NIMBRA_HAVE_OAUTH
namespace {
// Sign-in's own result kinds as the command outcome: the tokens, its error object, or what is wrong with "req".
fw::Outcome sign_in_outcome(oauth::OAuthResult r) {
  switch (r.kind) {
    case oauth::OAuthResult::Kind::Tokens: return fw::Outcome::ok(std::move(r.value));
    case oauth::OAuthResult::Kind::Error: return fw::Outcome::rejected(std::move(r.value));
    case oauth::OAuthResult::Kind::BadArgument: break;
  }
  return fw::ArgumentError{"req", r.value.get<std::string>()};
}

oauth::OAuthEnv sign_in_env(const fw::WeakAppHandle& weak) {
  oauth::OAuthEnv env;
  env.emit = [weak](const std::string& event, const fw::ojson& payload) {
    if (auto app = weak.lock()) app->emit(event, payload);
  };
  env.open_url = [](const std::string& url) -> std::optional<std::string> {
    auto st = fw::plugins::open_url(url);
    if (st.ok()) return std::nullopt;
    return st.error().message;
  };
  // The exchange and its grace run on the app's own threads, which the exit stops and joins.
  env.spawn = [weak](std::function<void()> task) {
    auto app = weak.lock();
    if (!app) throw std::runtime_error("the application is shutting down");
    try {
      app->spawn_thread("nimbra-sign-in", 0, std::move(task));
    } catch (const fw::Error& e) {
      throw std::runtime_error(e.message);
    }
  };
  if (auto app = weak.lock()) env.stop = app->stop_token();
  env.accept_poll_ms = k_number("loopAcceptPollMs");
  env.read_timeout_sec = k_number("loopReadTimeoutSec");
  env.request_max_bytes = k_number("loopRequestMaxBytes");
  return env;
}
}  // namespace
#endif

void link_sign_in(const fw::AppHandle& app) {
#ifdef NIMBRA_HAVE_OAUTH
  OAuthService service;
  // The service lives in the app's managed state, so it holds the app only weakly.
  fw::WeakAppHandle weak(app);
  service.flow = [weak](const fw::json& req, fw::Invoke call) {
    auto alive = weak.lock();
    if (!alive) return call.answer(cmd_rejected(cmd_error("internal", "the application is shutting down")));
    // Binding the listener and opening the browser wait on the system: they run with the network work.
    alive->spawn_network([weak, req, call] {
      oauth::oauth_flow(req, sign_in_env(weak), [call](oauth::OAuthResult r) { call.answer(sign_in_outcome(std::move(r))); });
    });
  };
  service.cancel = [] { oauth::oauth_cancel(); };
  app.manage(std::make_shared<OAuthService>(std::move(service)));
  app.manage(std::make_shared<SignInStop>(app.stop_token()));
#endif
}


}  // namespace nimbra::host
