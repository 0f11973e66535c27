#pragma once
// The values a sign-in flow reads and answers with.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace nimbra::oauth {

// Starts `task` on a thread that its owner joins before the program ends; throws when no thread can start.
using ThreadSpawner = std::function<void(std::function<void()> task)>;

// The argument "req" of oauth_flow, as the front end builds it.
struct OAuthFlowRequest {
  std::string authorize_url;
  std::string token_url;
  std::string client_id;
  std::string code_verifier;
  std::string state;
  std::string issuer;
  std::string lang;
  std::string theme;
  uint32_t timeout_min = 0;
  uint32_t late_grace_min = 0;
  nlohmann::json inline_page;  // null when absent
};

// Reads the request: unknown members are ignored, strings must be strings and the two minute counts JSON integers
// from 0 to 4294967295. On a breach, returns what is wrong (for the bridge's argument error).
std::variant<OAuthFlowRequest, std::string> read_flow_request(const nlohmann::json& req);

struct OAuthTokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> id_token;
  std::optional<uint64_t> expires_in;
  std::string token_type;
  std::optional<std::string> scope;

  // {accessToken, refreshToken, idToken, expiresIn, tokenType, scope}, in that order.
  nlohmann::ordered_json to_json() const;
};

struct OAuthError {
  enum class Code { Canceled, TimedOut, StateMismatch, Failed, Network };
  Code code = Code::Failed;
  std::string error;                      // Failed
  std::optional<std::string> request_id;  // Failed
  std::string message;                    // Network

  static OAuthError canceled() { return {Code::Canceled, {}, {}, {}}; }
  static OAuthError timed_out() { return {Code::TimedOut, {}, {}, {}}; }
  static OAuthError state_mismatch() { return {Code::StateMismatch, {}, {}, {}}; }
  static OAuthError failed(std::string error, std::optional<std::string> request_id) {
    return {Code::Failed, std::move(error), std::move(request_id), {}};
  }
  static OAuthError network(std::string message) { return {Code::Network, {}, {}, std::move(message)}; }
  static OAuthError invalid_request() { return failed("invalid_request", std::nullopt); }

  // {code, ...the case's own members}, code first.
  nlohmann::ordered_json to_json() const;
};

using TokenResult = std::variant<OAuthTokens, OAuthError>;

// Bounds of one loopback exchange.
struct LoopLimits {
  uint64_t max_request_bytes = 8192;
  std::chrono::milliseconds accept_poll{120};
  std::chrono::milliseconds read_timeout{10'000};
  std::chrono::milliseconds flow_timeout{0};
  std::chrono::milliseconds late_grace{0};
};

// A constant read as a double, made an unsigned count: NaN and negatives give 0, values at or above 2^64 give
// 2^64 - 1, others are truncated toward zero.
uint64_t to_u64_saturating(double v);

// count × unit, saturated at the largest representable duration.
std::chrono::milliseconds scale_saturating(uint64_t count, std::chrono::milliseconds unit);

// now + d, saturated at the clock's largest time point.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now,
                                                     std::chrono::milliseconds d);

}  // namespace nimbra::oauth
