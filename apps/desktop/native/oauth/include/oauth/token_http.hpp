#pragma once
// The two network calls of a flow: the code-for-tokens request and the probe of the success page.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oauth/types.hpp"

namespace nimbra::oauth {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

class OAuthHttp {
 public:
  virtual ~OAuthHttp() = default;
  virtual TokenResult post_token_request(const std::string& token_url, const FormPairs& pairs) = 0;
  virtual bool probe_result_page(const std::string& url) = 0;
};

// The real client: libcurl, a new handle per call, bounded by read_timeout, never following redirects.
std::unique_ptr<OAuthHttp> make_curl_oauth_http(std::chrono::milliseconds read_timeout);

// Largest token-endpoint body read; a longer one counts as unusable.
inline constexpr size_t kTokenBodyMaxBytes = 1 << 20;

std::string sanitize_error_code(std::string_view text);
std::optional<OAuthTokens> parse_token_response(std::string_view body);
OAuthError parse_token_error(std::string_view body, const std::optional<std::string>& header_request_id);
std::string form_encode(const FormPairs& pairs);

}  // namespace nimbra::oauth
