#include "oauth/flow_urls.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "nimbra/base/percent.hpp"

namespace nimbra::oauth {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

bool c0_or_high(unsigned char c) { return c < 0x20 || c > 0x7E; }

enum class EncodeSet { Fragment, Query, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c0_or_high(c)) return true;
  switch (set) {
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      return needs_encoding(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return false;
}

// Existing escapes are kept; only bytes of the set are escaped.
std::string encode_with(std::string_view s, EncodeSet set) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (needs_encoding(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void lower_ascii(std::string& s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// What the URL standard reads as "." or "..", escapes included.
std::string_view dot_segment(std::string_view seg) {
  if (seg == "." || ascii_ieq(seg, "%2e")) return ".";
  if (seg == ".." || ascii_ieq(seg, ".%2e") || ascii_ieq(seg, "%2e.") || ascii_ieq(seg, "%2e%2e")) return "..";
  return seg;
}

// Brings an http(s) URL into the form the URL standard would read it in, so that the RFC 3986 reader below gives
// the same parts: leading and trailing C0 controls and spaces go, tabs and newlines anywhere go; before the query
// a backslash counts as a slash, any run of slashes after the scheme counts as "//", and escaped dot segments
// count as dot segments.
std::string pre_clean(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string s;
  s.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') s += text[i];
  auto colon = s.find(':');
  if (colon == std::string::npos) return s;
  std::string scheme = s.substr(0, colon);
  lower_ascii(scheme);
  if (scheme != "http" && scheme != "https") return s;
  size_t end = s.find_first_of("?#");
  if (end == std::string::npos) end = s.size();
  for (size_t i = colon; i < end; ++i)
    if (s[i] == '\\') s[i] = '/';
  size_t auth = colon + 1;
  while (auth < end && s[auth] == '/') ++auth;
  size_t path = s.find('/', auth);
  if (path == std::string::npos || path > end) path = end;
  std::string out = s.substr(0, colon + 1) + "//" + s.substr(auth, path - auth);
  for (size_t i = path; i < end;) {  // each "/segment"
    size_t next = s.find('/', i + 1);
    if (next == std::string::npos || next > end) next = end;
    out += '/';
    out.append(dot_segment(std::string_view(s).substr(i + 1, next - i - 1)));
    i = next;
  }
  out.append(s, end, std::string::npos);
  return out;
}

// The URL standard's IPv6 serialisation: lower-case hex pieces, the first longest run of two or more zero pieces
// written "::", never a dotted IPv4 tail.
std::string serialise_ipv6(const unsigned char* a) {
  uint16_t pieces[8];
  for (int i = 0; i < 8; ++i) pieces[i] = static_cast<uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out;
}

// A host name's IDNA ASCII form, read as UTF-8 whatever the process's locale (curl's own conversion reads the
// name in the locale's character set, so under the C locale it refuses every name that is not ASCII). The same
// processing as curl's: non-transitional first, transitional when that refuses the name.
std::optional<std::string> domain_to_ascii(const std::string& host) {
  for (int flags : {int{IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL}, int{IDN2_TRANSITIONAL}}) {
    char* out = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()), reinterpret_cast<uint8_t**>(&out), flags);
    if (rc == IDN2_OK && out) {
      std::string ascii(out);
      idn2_free(out);
      return ascii;
    }
    idn2_free(out);
  }
  return std::nullopt;
}

std::optional<std::string> normalise_host(CURLU* u) {
  auto host = get_part(u, CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  if ((*host)[0] == '[') {
    if (get_part(u, CURLUPART_ZONEID)) return std::nullopt;  // the URL standard has no zone ids
    if (host->size() < 3 || host->back() != ']') return std::nullopt;
    std::string inner = host->substr(1, host->size() - 2);
    unsigned char addr[16];
    if (inet_pton(AF_INET6, inner.c_str(), addr) != 1) return std::nullopt;
    return "[" + serialise_ipv6(addr) + "]";
  }
  bool ascii = true;
  for (unsigned char c : *host) ascii = ascii && c < 0x80;
  if (!ascii) {
    host = domain_to_ascii(*host);
    if (!host || host->empty()) return std::nullopt;
  }
  for (unsigned char c : *host)
    if (c <= 0x20 || c >= 0x7F || std::strchr("#%/:<>?@[\\]^|", c)) return std::nullopt;
  lower_ascii(*host);
  return host;
}

bool ipv4_allowed(const unsigned char* a) {
  return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 169 && a[1] == 254);
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
  // The reader below takes C strings: a NUL would cut the URL short, so a URL holding one is no URL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  std::string cleaned = pre_clean(text);
  if (curl_url_set(u.get(), CURLUPART_URL, cleaned.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return std::nullopt;
  WebUrl out;
  auto scheme = get_part(u.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  out.scheme = *scheme;
  lower_ascii(out.scheme);
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  auto host = normalise_host(u.get());
  if (!host) return std::nullopt;
  out.host = *host;
  auto port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port || port->empty() || port->size() > 5) return std::nullopt;
  unsigned long p = std::stoul(*port);
  if (p > 65535) return std::nullopt;
  out.port = static_cast<uint16_t>(p);
  const uint16_t default_port = out.scheme == "https" ? 443 : 80;

  std::string href = out.scheme + "://";
  auto user = get_part(u.get(), CURLUPART_USER);
  auto password = get_part(u.get(), CURLUPART_PASSWORD);
  if ((user && !user->empty()) || (password && !password->empty())) {
    href += encode_with(user.value_or(""), EncodeSet::Userinfo);
    if (password && !password->empty()) href += ":" + encode_with(*password, EncodeSet::Userinfo);
    href += "@";
  }
  href += out.host;
  if (out.port != default_port) href += ":" + std::to_string(out.port);
  auto path = get_part(u.get(), CURLUPART_PATH);
  href += encode_with(path && !path->empty() ? *path : "/", EncodeSet::Path);
  if (auto query = get_part(u.get(), CURLUPART_QUERY)) href += "?" + encode_with(*query, EncodeSet::Query);
  if (auto frag = get_part(u.get(), CURLUPART_FRAGMENT))
    href += "#" + encode_with(*frag, EncodeSet::Fragment);
  else if (cleaned.find('#') != std::string::npos)
    href += "#";  // an empty fragment is still part of the URL
  out.href = std::move(href);
  return out;
}

bool is_web_url(std::string_view text) { return parse_web_url(text).has_value(); }

bool cleartext_host_allowed(std::string_view host_in) {
  std::string host(host_in);
  lower_ascii(host);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost" || ends_with(host, ".localhost") || ends_with(host, ".local")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    unsigned char a[16];
    std::string inner = host.substr(1, host.size() - 2);
    if (inet_pton(AF_INET6, inner.c_str(), a) != 1) return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a, loopback, 16) == 0) return true;
    if ((a[0] & 0xFE) == 0xFC) return true;                   // unique local fc00::/7
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;  // link local fe80::/10
    // ::ffff:a.b.c.d carries an IPv4 address in its last four bytes.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a, mapped, sizeof mapped) == 0) return ipv4_allowed(a + sizeof mapped);
    return false;
  }
  unsigned char v4[4];
  if (inet_pton(AF_INET, host.c_str(), v4) == 1) return ipv4_allowed(v4);
  return false;
}

std::optional<OAuthError> check_flow_urls(const OAuthFlowRequest& req) {
  auto authorize = parse_web_url(req.authorize_url);
  auto token = parse_web_url(req.token_url);
  auto issuer = parse_web_url(req.issuer);
  if (!authorize || !token || !issuer) return OAuthError::invalid_request();
  if (!token->same_origin(*authorize) || !issuer->same_origin(*authorize)) return OAuthError::invalid_request();
  // The codes and tokens of this flow cross the network in clear only on loopback and private networks.
  if (authorize->scheme == "http" && !cleartext_host_allowed(authorize->host)) return OAuthError::invalid_request();
  return std::nullopt;
}

void append_query_param(std::string& url, std::string_view key, std::string_view value) {
  url += url.find('?') != std::string::npos ? '&' : '?';
  url.append(key);
  url += '=';
  url.append(value);
}

bool query_has_key(std::string_view query, std::string_view key) {
  size_t start = 0;
  while (true) {
    size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::string_view name = piece.substr(0, piece.find('='));
    if (name == key) return true;
    if (amp == std::string_view::npos) return false;
    start = amp + 1;
  }
}

std::string build_authorize_url(const std::string& authorize_url, const std::string& redirect_uri,
                                const std::string& lang, const std::string& theme) {
  auto q = authorize_url.find('?');
  const std::string query = q == std::string::npos ? std::string() : authorize_url.substr(q + 1);
  std::string out = authorize_url;
  append_query_param(out, "redirect_uri", base::percent_encode(redirect_uri));
  if (!query_has_key(query, "ui_locales")) append_query_param(out, "ui_locales", lang == "ar" ? "ar" : "en");
  if (!query_has_key(query, "theme")) append_query_param(out, "theme", theme == "dark" ? "dark" : "light");
  return out;
}

std::optional<std::string> check_authorize_url(const std::string& built, const std::string& authorize_url) {
  auto b = parse_web_url(built);
  auto a = parse_web_url(authorize_url);
  if (!b || !a || !b->same_origin(*a)) return std::nullopt;
  return b->href;
}

}  // namespace nimbra::oauth
