/*
 * Checks the JSON that starts an OAuth flow, writes tokens and errors back as JSON, and does time
 * arithmetic that saturates instead of overflowing. Reading stops at the first bad field and
 * answers its message in place of a request. The time helpers fit together: a number becomes a
 * count, a count times a unit becomes a duration, and a duration becomes a deadline.
 */
#include "oauth/types.hpp"

#include <cmath>
#include <limits>

namespace nimbra::oauth {

namespace {

using json = nlohmann::json;

// The order must match the fields array in read_flow_request, which pairs names and targets by
// index.
const char* const kStringMembers[] = {"authorizeUrl", "tokenUrl", "clientId", "codeVerifier",
                                      "state",        "issuer",   "lang",     "theme"};

bool read_u32(const json& v, uint32_t& out) {
  // A number written with a fraction or an exponent is a float to the JSON reader and is refused.
  if (v.is_number_unsigned()) {
    // Unsigned is tested first because is_number_integer is true for it as well, and 2^63 read as
    // int64_t would turn negative.
    auto n = v.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    out = static_cast<uint32_t>(n);
    return true;
  }
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n < 0 || n > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return false;
    out = static_cast<uint32_t>(n);
    return true;
  }
  return false;
}

}  // namespace

std::variant<OAuthFlowRequest, std::string> read_flow_request(const json& req) {
  if (!req.is_object()) return std::string("expected an object");
  // These pointers lead into out, so each string is stored straight into the request.
  std::string* fields[8];
  OAuthFlowRequest out;
  fields[0] = &out.authorize_url;
  fields[1] = &out.token_url;
  fields[2] = &out.client_id;
  fields[3] = &out.code_verifier;
  fields[4] = &out.state;
  fields[5] = &out.issuer;
  fields[6] = &out.lang;
  fields[7] = &out.theme;
  for (size_t i = 0; i < 8; ++i) {
    auto it = req.find(kStringMembers[i]);
    if (it == req.end()) return std::string("missing field `") + kStringMembers[i] + "`";
    if (!it->is_string()) return std::string("field `") + kStringMembers[i] + "` must be a string";
    *fields[i] = it->get<std::string>();
  }
  for (auto [name, slot] : {std::pair{"timeoutMin", &out.timeout_min}, std::pair{"lateGraceMin", &out.late_grace_min}}) {
    auto it = req.find(name);
    if (it == req.end()) return std::string("missing field `") + name + "`";
    if (!read_u32(*it, *slot)) return std::string("field `") + name + "` must be an integer from 0 to 4294967295";
  }
  // The page is optional and its type is not checked here; absence is stored as JSON null.
  auto page = req.find("inlinePage");
  out.inline_page = page == req.end() ? json(nullptr) : *page;
  return out;
}

// Keys keep this order, and unset optionals are written as null rather than left out.
nlohmann::ordered_json OAuthTokens::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["accessToken"] = access_token;
  j["refreshToken"] = refresh_token;
  j["idToken"] = id_token ? nlohmann::ordered_json(*id_token) : nlohmann::ordered_json(nullptr);
  j["expiresIn"] = expires_in ? nlohmann::ordered_json(*expires_in) : nlohmann::ordered_json(nullptr);
  j["tokenType"] = token_type;
  j["scope"] = scope ? nlohmann::ordered_json(*scope) : nlohmann::ordered_json(nullptr);
  return j;
}

// Each code writes only its own members, so requestId appears for "failed" alone, as null when
// there is none.
nlohmann::ordered_json OAuthError::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  switch (code) {
    case Code::Canceled:
      j["code"] = "canceled";
      break;
    case Code::TimedOut:
      j["code"] = "timedOut";
      break;
    case Code::StateMismatch:
      j["code"] = "stateMismatch";
      break;
    case Code::Failed:
      j["code"] = "failed";
      j["error"] = error;
      j["requestId"] = request_id ? nlohmann::ordered_json(*request_id) : nlohmann::ordered_json(nullptr);
      break;
    case Code::Network:
      j["code"] = "network";
      j["message"] = message;
      break;
  }
  return j;
}

uint64_t to_u64_saturating(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  // The limit is 2^64, which a double holds exactly, unlike 2^64 - 1. Casting a value this large
  // would be undefined; 0.9 simply truncates to 0.
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

std::chrono::milliseconds scale_saturating(uint64_t count, std::chrono::milliseconds unit) {
  using Rep = std::chrono::milliseconds::rep;
  const Rep max = std::numeric_limits<Rep>::max();
  Rep u = unit.count();
  if (u <= 0 || count == 0) return std::chrono::milliseconds(0);
  // Dividing first avoids the overflow that multiplying would cause. A count of 5 with a 60000 ms
  // unit passes and gives 300000 ms.
  if (count > static_cast<uint64_t>(max / u)) return std::chrono::milliseconds(max);
  return std::chrono::milliseconds(static_cast<Rep>(count) * u);
}

// A zero or negative wait is due at once, and one too long for the clock becomes its maximum.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now,
                                                     std::chrono::milliseconds d) {
  using TP = std::chrono::steady_clock::time_point;
  using Dur = TP::duration;
  if (d.count() <= 0) return now;
  auto room = TP::max() - now;  // in the clock's own unit
  // Compare in milliseconds first so that the conversion below cannot overflow.
  if (d >= std::chrono::duration_cast<std::chrono::milliseconds>(room)) return TP::max();
  // The cast of room rounded down, so a smaller d surely fits in the clock's finer unit and the
  // sum stays in range.
  return now + std::chrono::duration_cast<Dur>(d);
}

}  // namespace nimbra::oauth
