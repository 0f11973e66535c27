#pragma once
// An identity provider on 127.0.0.1 for the sign-in tests: /authorize redirects to the loopback callback,
// /token checks the code, the redirect URI, the client and the PKCE verifier, /desktop/* serves result pages.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace nimbra::oauth::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ProviderRequest {
  std::string method;
  std::string path;
  std::string query;                                 // raw
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
  std::string body;
};

struct TokenAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;  // empty: a full token answer for the issued code
  Pairs headers;
  bool drop = false;  // close the connection without answering
};

class FakeProvider {
 public:
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  uint16_t port() const { return port_; }

  // Behaviour; set before a flow starts.
  // The callback's query, given the authorize request's decoded query and the code issued. Default:
  // "code=<code>&state=<state>".
  std::function<std::string(const std::map<std::string, std::string>& q, const std::string& code)> callback_query;
  TokenAnswer token_answer;
  int result_page_status = 200;

  // What it saw.
  std::vector<ProviderRequest> requests() const;
  std::vector<ProviderRequest> requests_to(const std::string& path) const;
  std::map<std::string, std::string> authorize_query() const;  // the last /authorize query, decoded
  Pairs token_form() const;                                    // the last /token body, decoded, in order
  // Whether the last /token request carried the issued code, the redirect URI and client of /authorize, and a
  // verifier whose S256 hash is the challenge.
  bool token_request_valid() const { return token_valid_; }

  // The code the last /authorize issued (it holds characters that need escaping on the way back).
  std::string issued_code() const;

  static std::string s256(const std::string& verifier);
  static std::string url_decode(const std::string& s);
  static Pairs parse_form(const std::string& s);

 private:
  void serve();
  void handle(int fd);
  std::string answer_for(const ProviderRequest& r);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<ProviderRequest> seen_;
  std::map<std::string, std::string> authorize_query_;
  Pairs token_form_;
  std::atomic<bool> token_valid_{false};
  std::string issued_code_;
  int codes_ = 0;
};

// A sign-in request aimed at `provider`: PKCE S256 of `verifier`, the state "st+ate/=1", one minute to finish.
nlohmann::json sign_in_request(const FakeProvider& provider, const std::string& verifier, int late_grace_min);
inline const std::string kRequestState = "st+ate/=1";

}  // namespace nimbra::oauth::testing
