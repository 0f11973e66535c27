/*
 * Splits a URL into scheme, host, port and the rest, and derives its origin. parse_url goes step
 * by step and gives nullopt at the first part it refuses; for http and https it also lowercases
 * the host and drops a default port, so that url_origin yields the same text for both spellings.
 * percent_decode stands apart and is not applied during parsing.
 */
#include "nimbra/fw/url.hpp"

#include <algorithm>
#include <cctype>

namespace nimbra::fw {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
bool forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  static const std::string bad = "#/:<>?@[\\]^|";
  return bad.find(static_cast<char>(c)) != std::string::npos;
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes 4 * 16 + 1 = 65, "A", while "%4" or
    // "%zz" is copied unchanged.
    int hi = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<Url> parse_url(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = text[i];
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  Url u;
  u.scheme = lower(text.substr(0, colon));
  std::string after = text.substr(colon + 1);
  // "//" opens the authority (user, host and port).
  constexpr std::string_view kAuthorityMark = "//";
  // No authority, as in "data:x": all after the colon is kept in rest, a form that http and https
  // may not take.
  if (after.rfind(kAuthorityMark, 0) != 0) {
    u.rest = after;
    if (u.scheme == "http" || u.scheme == "https") return std::nullopt;
    return u;
  }
  u.has_authority = true;
  // For "//h:81/p" the search starts at 2 and stops at 6, giving the authority "h:81" and the rest
  // "/p".
  size_t end = after.find_first_of("/?#", kAuthorityMark.size());
  std::string authority = after.substr(kAuthorityMark.size(),
                                       end == std::string::npos ? std::string::npos : end - kAuthorityMark.size());
  u.rest = end == std::string::npos ? "" : after.substr(end);
  // The last @ ends the user part, which is dropped: "a@b@h" leaves the host "h".
  auto at = authority.rfind('@');
  std::string hostport = at == std::string::npos ? authority : authority.substr(at + 1);
  std::string host = hostport, port;
  // Colons inside brackets belong to the host, so "[::1]:80" is split after the closing bracket
  // and not at a colon.
  if (!hostport.empty() && hostport[0] == '[') {
    auto close = hostport.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = hostport.substr(0, close + 1);
    std::string tail = hostport.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return std::nullopt;
      port = tail.substr(1);
    }
  } else if (auto pc = hostport.rfind(':'); pc != std::string::npos) {
    host = hostport.substr(0, pc);
    port = hostport.substr(pc + 1);
  }
  if (!port.empty()) {
    // Five digits at most keep stoul far from overflow; 99999 still gets past here and fails the
    // next check.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    unsigned long p = std::stoul(port);
    if (p > 65535) return std::nullopt;
    u.port = static_cast<uint16_t>(p);
  }
  if (host.empty() || host[0] != '[')
    for (unsigned char c : host)
      if (forbidden_host_char(c) && c != '%') return std::nullopt;
  for (unsigned char c : u.rest)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  bool special = u.scheme == "http" || u.scheme == "https";
  if (special && host.empty()) return std::nullopt;
  u.host = special ? lower(host) : host;
  if (special && u.port && ((u.scheme == "http" && *u.port == 80) || (u.scheme == "https" && *u.port == 443)))
    u.port.reset();
  return u;
}

std::string url_origin(const Url& u) {
  if (!u.has_authority || u.host.empty()) return "null";
  std::string o = u.scheme + "://" + u.host;
  if (u.port) o += ":" + std::to_string(*u.port);
  return o;
}

}  // namespace nimbra::fw
