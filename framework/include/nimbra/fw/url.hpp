#pragma once
// A small absolute-URL reader: enough to check deep links and command scopes and to compute the origin of a
// navigation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::fw {

struct Url {
  std::string scheme;  // lower-cased
  bool has_authority = false;
  std::string host;                // lower-cased for http(s)
  std::optional<uint16_t> port;    // explicit port, when given
  std::string rest;                // path, query and fragment as written
};

// Reads an absolute URL ("scheme:" + rest). Refuses text with spaces or control characters in the scheme or
// authority, a bad port, or a host with forbidden characters.
std::optional<Url> parse_url(const std::string& text);
// "%41" -> "A"; a "%" that does not begin two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);
// "scheme://host[:port]" for URLs with a host (the default port of http and https left out), else "null".
std::string url_origin(const Url& u);

}  // namespace nimbra::fw
