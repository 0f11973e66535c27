#pragma once
// Sign-in through the system browser: the bodies of the oauth_flow and oauth_cancel commands.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "oauth/types.hpp"

namespace nimbra::oauth {

// What the host lends a flow.
struct OAuthEnv {
  // Sends an event to every page ("oauth:link"), its members in the order given. Called from the thread that
  // called oauth_flow.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  // Opens the URL with the system's default handler; nullopt when it was opened, else the error text.
  std::function<std::optional<std::string>(const std::string& url)> open_url;
  // The constants loopAcceptPollMs, loopReadTimeoutSec and loopRequestMaxBytes, as k_number returns them.
  double accept_poll_ms = 120;
  double read_timeout_sec = 10;
  double request_max_bytes = 8192;
  // Length of one unit of loopReadTimeoutSec and of the request's timeoutMin / lateGraceMin. The program keeps
  // the defaults; tests shorten them.
  std::chrono::milliseconds second{1000};
  std::chrono::milliseconds minute{60'000};
  // Runs the exchange and the late-grace answers on threads the host owns and joins at exit.
  ThreadSpawner spawn;
  // Requested when the program exits: the late-grace answers stop then, so that the join does not wait for them.
  std::stop_token stop;
};

struct OAuthResult {
  enum class Kind {
    Tokens,      // value: OAuthTokens; resolve the call with it
    Error,       // value: the OAuthError object; reject the call with it
    BadArgument  // value: a string saying what is wrong with "req"; answer with the bridge's argument error
  };
  Kind kind = Kind::Error;
  nlohmann::ordered_json value;
};

// Runs one sign-in. Returns once the browser has been asked to open (or the flow failed early); done is then called
// exactly once: inline for a bad request, a bad URL or a listener that cannot be bound, otherwise from the flow's
// own thread (started through env.spawn) when it ends.
void oauth_flow(const nlohmann::json& req, OAuthEnv env, std::function<void(OAuthResult)> done);

// Cancels the running flow, if any. Never fails.
void oauth_cancel();

}  // namespace nimbra::oauth
