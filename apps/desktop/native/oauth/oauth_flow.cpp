/*
 * Starts a sign-in through the system browser and delivers its one result. The request and its
 * URLs are checked first, then the listener is bound, because the browser URL needs its port;
 * after that the cancel flag is registered, the link is announced and the exchange goes to a
 * spawned thread. Failures before that thread starts are answered inline, later ones by the thread
 * itself. The cancel flag links the two sides: oauth_cancel sets it and the exchange polls it.
 */
#include "oauth/oauth_flow.hpp"

#include <memory>
#include <stdexcept>

#include "oauth/flow_cancel.hpp"
#include "oauth/flow_urls.hpp"
#include "oauth/loopback.hpp"
#include "oauth/token_http.hpp"
#include "oauth/types.hpp"

namespace nimbra::oauth {

namespace {

OAuthResult error_result(const OAuthError& e) { return {OAuthResult::Kind::Error, e.to_json()}; }

OAuthResult to_result(const TokenResult& r) {
  if (auto* t = std::get_if<OAuthTokens>(&r)) return {OAuthResult::Kind::Tokens, t->to_json()};
  return error_result(std::get<OAuthError>(r));
}

void emit_quietly(const OAuthEnv& env, const std::string& event, const nlohmann::ordered_json& payload) {
  if (!env.emit) return;
  try {
    env.emit(event, payload);
  } catch (...) {
    // A page that cannot be told does not end the flow.
  }
}

// Tells the pages the browser URL (so that they can offer it for copying) and opens it. Members keep their order:
// state, url, then launched.
bool announce_oauth_link(const OAuthEnv& env, const std::string& state, const std::string& url) {
  using ojson = nlohmann::ordered_json;
  emit_quietly(env, "oauth:link", ojson{{"state", state}, {"url", url}});
  // Starts as a failure, so a missing opener counts as one; only an opener that returns nullopt
  // clears it.
  std::optional<std::string> failure = std::string("no browser opener");
  if (env.open_url) {
    try {
      failure = env.open_url(url);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "browser opener failed";
    }
  }
  if (!failure) return true;
  emit_quietly(env, "oauth:link", ojson{{"state", state}, {"url", url}, {"launched", false}});
  return false;
}

void answer(const std::function<void(OAuthResult)>& done, OAuthResult r) {
  try {
    done(std::move(r));
  } catch (...) {
    // The caller's resolver must not take the flow's thread down with it.
  }
}

}  // namespace

void oauth_flow(const nlohmann::json& req_json, OAuthEnv env, std::function<void(OAuthResult)> done) {
  auto read = read_flow_request(req_json);
  if (auto* why = std::get_if<std::string>(&read)) return answer(done, {OAuthResult::Kind::BadArgument, *why});
  OAuthFlowRequest req = std::move(std::get<OAuthFlowRequest>(read));

  if (auto bad = check_flow_urls(req)) return answer(done, error_result(*bad));

  LoopLimits limits;
  // A setting of 120.7 gives 120 ms, and a read time-out of 10 with the default unit gives 10 ×
  // 1000 = 10000 ms. Negative settings become 0, and the exchange raises such waits to 1 ms.
  limits.accept_poll = scale_saturating(to_u64_saturating(env.accept_poll_ms), std::chrono::milliseconds(1));
  limits.read_timeout = scale_saturating(to_u64_saturating(env.read_timeout_sec), env.second);
  limits.max_request_bytes = to_u64_saturating(env.request_max_bytes);
  limits.flow_timeout = scale_saturating(req.timeout_min, env.minute);
  limits.late_grace = scale_saturating(req.late_grace_min, env.minute);

  auto bound = bind_loopback_listener();
  if (auto* err = std::get_if<std::string>(&bound)) return answer(done, error_result(OAuthError::network(*err)));
  LoopbackListener listener = std::move(std::get<LoopbackListener>(bound));

  auto url = check_authorize_url(build_authorize_url(req.authorize_url, listener.redirect_uri, req.lang, req.theme),
                                 req.authorize_url);
  if (!url) return answer(done, error_result(OAuthError::invalid_request()));  // the listener closes here

  // Registering cancels the older flow, so it waits until this one has passed its checks. It comes
  // before the browser opens, so that a cancel during the opening already reaches this flow.
  CancelFlag cancel = register_flow_cancel();
  // A browser that did not open does not end the flow: the listener still waits, and the user can
  // open the announced URL by hand.
  announce_oauth_link(env, req.state, *url);

  // The thread task must be copyable; the listener it takes over is not.
  auto owned_listener = std::make_shared<LoopbackListener>(std::move(listener));
  // noexcept, as nothing may escape into the host's thread; failures inside become a network
  // error. done is copied, so the code below can still use it when no thread starts.
  auto exchange = [owned_listener, req = std::move(req), limits, cancel, done, spawn = env.spawn,
                   stop = env.stop]() noexcept {
    OAuthResult result;
    try {
      auto http = make_curl_oauth_http(limits.read_timeout);
      result = to_result(
          run_loopback_exchange(std::move(*owned_listener), req, limits, cancel, *http, spawn, stop));
    } catch (const std::exception& e) {
      result = error_result(OAuthError::network(e.what()));
    } catch (...) {
      result = error_result(OAuthError::network("sign-in task failed"));
    }
    // Emptied before answering, so that a cancel made from done on does not find this ended flow.
    clear_flow_cancel(cancel);
    answer(done, std::move(result));
  };
  try {
    if (!env.spawn) throw std::runtime_error("no thread for the sign-in");
    // When this throws, the task has not run, so the answer below is the only one.
    env.spawn(std::move(exchange));
  } catch (const std::exception& e) {
    clear_flow_cancel(cancel);
    answer(done, error_result(OAuthError::network(e.what())));
  }
}

// Only sets the flag and returns; a waiting exchange notices at its next poll and then answers
// through done.
void oauth_cancel() { cancel_oauth_flow(); }

}  // namespace nimbra::oauth
