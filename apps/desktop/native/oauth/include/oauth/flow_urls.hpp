#pragma once
// Checks of the request's URLs and the browser URL built from the authorization URL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "oauth/types.hpp"

namespace nimbra::oauth {

// An http or https URL as the URL standard reads it.
struct WebUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 in brackets
  uint16_t port = 0;   // the scheme's default filled in
  std::string href;    // standard serialisation

  bool same_origin(const WebUrl& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

// nullopt when the text does not parse, is not http or https, or has no host.
std::optional<WebUrl> parse_web_url(std::string_view text);
bool is_web_url(std::string_view text);

// Whether plain http may be spoken to this (normalised) host: loopback, private and link-local addresses,
// "localhost", names under ".localhost" and ".local".
bool cleartext_host_allowed(std::string_view host);

// authorizeUrl, tokenUrl and issuer: web URLs of one origin; plain http only to hosts allowed in clear.
std::optional<OAuthError> check_flow_urls(const OAuthFlowRequest& req);

void append_query_param(std::string& url, std::string_view key, std::string_view value);
bool query_has_key(std::string_view query, std::string_view key);

std::string build_authorize_url(const std::string& authorize_url, const std::string& redirect_uri,
                                const std::string& lang, const std::string& theme);

// The final browser URL, or nullopt ("invalid_request").
std::optional<std::string> check_authorize_url(const std::string& built, const std::string& authorize_url);

}  // namespace nimbra::oauth
