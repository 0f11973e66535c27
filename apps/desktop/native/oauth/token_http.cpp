/*
 * Sends the OAuth token request and probes a result page through libcurl, then turns the answers
 * into tokens, errors or a yes/no. Each call normalises its URL, builds a fresh client for it,
 * sets the request's own options and performs the transfer. Callbacks cap the token body and cut
 * the probe short by returning a short count, so the callers have to tell those deliberate stops
 * from real transfer errors. The JSON readers and the form encoder are free functions that need no
 * connection.
 */
#include "oauth/token_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "oauth/flow_urls.hpp"
#include "nimbra/base/percent.hpp"

namespace nimbra::oauth {

namespace {

// libcurl's global set-up has to come before the first handle. call_once makes concurrent first
// requests wait until it has finished.
void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Folds only the first argument, so the second must already be lower case: "LocalHost" against
// "localhost" matches, the reverse does not.
bool lower_ascii_eq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The length test comes first because the subtraction would wrap around for a text shorter than
// the suffix.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && lower_ascii_eq(s.substr(s.size() - suffix.size()), suffix);
}

// One request's client: a fresh handle with the total time-out, no redirects, http and https only, TLS checks on,
// and loopback names pinned to 127.0.0.1 without any proxy.
struct Client {
  Easy easy;
  // curl keeps the pointer to this list rather than a copy, so the list has to live as long as the
  // transfer.
  Slist resolve;
  // curl writes into this array through a stored pointer. The Client is therefore built on the
  // heap and handed on by pointer, never moved.
  char errbuf[CURL_ERROR_SIZE] = {0};

  // The buffer holds the detailed message when curl wrote one; otherwise the generic text for the
  // code is used.
  std::string error_text(CURLcode rc) const { return errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc); }
};

// Answers the client or an error text. The target is read only to decide on loopback handling; the
// caller still has to set CURLOPT_URL itself.
std::variant<std::unique_ptr<Client>, std::string> oauth_http_client(std::chrono::milliseconds timeout,
                                                                     const std::string& target) {
  curl_global_once();
  auto c = std::make_unique<Client>();
  c->easy.reset(curl_easy_init());
  if (!c->easy) return std::string("could not create the HTTP client");
  CURL* h = c->easy.get();
  CURLcode rc = CURLE_OK;
  // The first failure sticks and later options are skipped, so one check after a run of calls
  // covers them all. Values go through C varargs, which is why numbers are passed as long.
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, c->errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  // curl reads 0 as "no limit"; the smallest limit here is one millisecond.
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::clamp<int64_t>(timeout.count(), 1, 0x7fffffff)));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (rc != CURLE_OK) return c->error_text(rc);

  CURLU* u = curl_url();
  if (u && curl_url_set(u, CURLUPART_URL, target.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in 80 or 443 when the URL names no port, because a resolve entry
    // cannot do without one.
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string_view hv(host);
      // The dot in the suffix matters: "app.localhost" matches, "notlocalhost" does not.
      bool localhost = lower_ascii_eq(hv, "localhost") || ends_with_ci(hv, ".localhost");
      if (localhost) {
        std::string entry = std::string(hv) + ":" + port + ":127.0.0.1";
        c->resolve.reset(curl_slist_append(nullptr, entry.c_str()));
        if (c->resolve) set(CURLOPT_RESOLVE, c->resolve.get());
      }
      if (localhost || hv == "127.0.0.1") set(CURLOPT_NOPROXY, "*");
    }
    // Both are freed even when only the host was read, since curl_free accepts null. The view into
    // host must not be used after this.
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  if (rc != CURLE_OK) return c->error_text(rc);
  return c;
}

// What curl is handed: the URL standard's serialisation, whose host is already in IDNA ASCII form, so that curl
// never converts a host name itself (its conversion reads the name in the locale's character set). Nothing when
// the text is no web URL.
std::optional<std::string> wire_url(const std::string& url) {
  auto parsed = parse_web_url(url);
  if (!parsed) return std::nullopt;
  return std::move(parsed->href);
}

// The flag lets the caller tell a stop at the cap from any other write error.
struct BodySink {
  std::string data;
  bool too_large = false;
};

// A body of exactly the cap is accepted. The chunk that would pass it is dropped whole, and the
// short count makes curl end with CURLE_WRITE_ERROR.
size_t write_capped(char* ptr, size_t size, size_t n, void* userdata) {
  auto* sink = static_cast<BodySink*>(userdata);
  size_t len = size * n;
  if (sink->data.size() + len > kTokenBodyMaxBytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->data.append(ptr, len);
  return len;
}

// Reads the first such header of the last response. The value is copied because curl owns the
// header's storage, and it is refused whole if it holds anything but tabs and printable ASCII.
std::optional<std::string> header_request_id(CURL* h) {
  curl_header* hdr = nullptr;
  if (curl_easy_header(h, "x-request-id", 0, CURLH_HEADER, -1, &hdr) != CURLHE_OK || !hdr || !hdr->value)
    return std::nullopt;
  std::string v(hdr->value);
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return v;
}

struct ProbeState {
  CURL* h = nullptr;
  bool headers_done = false;
};

// Stops the probe as soon as the final answer's head is in: the body is never read.
size_t probe_header(char* ptr, size_t size, size_t n, void* userdata) {
  auto* st = static_cast<ProbeState*>(userdata);
  size_t len = size * n;
  // curl delivers one header line per call; a bare line break marks the end of a head.
  if (len <= 2 && (len == 0 || ptr[0] == '\r' || ptr[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(st->h, CURLINFO_RESPONSE_CODE, &code);
    // An interim answer such as 103 also ends with an empty line, so codes below 200 let the
    // transfer go on to the final head.
    if (code >= 200) {
      st->headers_done = true;
      return 0;
    }
  }
  return len;
}

// Taking none of a chunk makes curl abort, so even a body that arrives is not downloaded.
size_t discard_body(char*, size_t, size_t, void*) { return 0; }

// Holds nothing but the time-out; handles, lists and buffers belong to each call.
class CurlOAuthHttp final : public OAuthHttp {
 public:
  explicit CurlOAuthHttp(std::chrono::milliseconds read_timeout) : read_timeout_(read_timeout) {}

  TokenResult post_token_request(const std::string& token_url_text, const FormPairs& pairs) override {
    const auto token_url = wire_url(token_url_text);
    if (!token_url) return OAuthError::network("the token endpoint is not an http or https URL");
    auto built = oauth_http_client(read_timeout_, *token_url);
    if (auto* err = std::get_if<std::string>(&built)) return OAuthError::network(*err);
    // The reference points into built, which must stay in scope until the last use of the handle.
    auto& client = *std::get<std::unique_ptr<Client>>(built);
    CURL* h = client.easy.get();

    // CURLOPT_POSTFIELDS does not copy, so this string has to outlive the transfer.
    const std::string body = form_encode(pairs);
    Slist headers;
    curl_slist* list = nullptr;
    // "Expect:" with no value removes the header curl may add by itself, which would make it wait
    // for a 100 answer before sending the body.
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json", "Expect:"}) {
      // On failure the append returns null and leaves the old list alone, so list is overwritten
      // only after the check.
      curl_slist* next = curl_slist_append(list, line);
      if (!next) {
        curl_slist_free_all(list);
        return OAuthError::network("could not build the token request");
      }
      list = next;
    }
    headers.reset(list);

    BodySink sink;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_URL, token_url->c_str());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_WRITEFUNCTION, &write_capped);
    set(CURLOPT_WRITEDATA, &sink);
    if (rc != CURLE_OK) return OAuthError::network(client.error_text(rc));

    rc = curl_easy_perform(h);
    // A stop at the cap is let through because the status and headers are already in and still
    // decide the result.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.too_large))
      return OAuthError::network(client.error_text(rc));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    auto request_id = header_request_id(h);
    // A body past the cap cannot be a token answer; it is read as no JSON at all.
    std::string_view body_seen = sink.too_large ? std::string_view() : std::string_view(sink.data);
    // A 200 with an oversized body is parsed as empty text, which fails, and ends as
    // "server_error" with the header's request id.
    if (status >= 200 && status <= 299) {
      if (auto tokens = parse_token_response(body_seen)) return *tokens;
      return OAuthError::failed("server_error", request_id);
    }
    // Redirects are not followed, so a 302 lands here as an error too.
    return parse_token_error(body_seen, request_id);
  }

  // True only for a direct 200; a redirect to a working page counts as false.
  bool probe_result_page(const std::string& url_text) override {
    const auto url = wire_url(url_text);
    if (!url) return false;
    auto built = oauth_http_client(read_timeout_, *url);
    if (std::holds_alternative<std::string>(built)) return false;
    auto& client = *std::get<std::unique_ptr<Client>>(built);
    CURL* h = client.easy.get();
    ProbeState st{h, false};
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_URL, url->c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HEADERFUNCTION, &probe_header);
    set(CURLOPT_HEADERDATA, &st);
    set(CURLOPT_WRITEFUNCTION, &discard_body);
    if (rc != CURLE_OK) return false;
    rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Either the head was read in full (and the transfer stopped there), or it ended cleanly without a body.
    bool answered = st.headers_done || rc == CURLE_OK;
    // A stopped probe leaves rc as an error, so headers_done has to vouch for it. A 404 is
    // answered but false; a refused connection is neither.
    return answered && status == 200;
  }

 private:
  // Used as curl's limit for the whole transfer, connecting included, not for single reads.
  std::chrono::milliseconds read_timeout_;
};

}  // namespace

std::unique_ptr<OAuthHttp> make_curl_oauth_http(std::chrono::milliseconds read_timeout) {
  return std::make_unique<CurlOAuthHttp>(read_timeout);
}

// A bad code is replaced whole, not trimmed: "invalid_grant" passes, "Invalid grant" becomes
// "server_error".
std::string sanitize_error_code(std::string_view text) {
  if (text.empty() || text.size() > 64) return "server_error";
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return "server_error";
  return std::string(text);
}

// Parsing runs without exceptions, so broken JSON arrives as a discarded value. One member of the
// wrong type rejects the whole answer.
std::optional<OAuthTokens> parse_token_response(std::string_view body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  OAuthTokens t;

  auto it = j.find("expires_in");
  if (it != j.end() && !it->is_null()) {
    // 3600 is accepted; -1, 3600.0 and "3600" are each refused. Missing or null leaves the
    // lifetime unset.
    if (it->is_number_unsigned()) {
      t.expires_in = it->get<uint64_t>();
    } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
      t.expires_in = static_cast<uint64_t>(it->get<int64_t>());
    } else {
      return std::nullopt;
    }
  }
  auto required = [&](const char* name, std::string& out) {
    auto m = j.find(name);
    // get_ref throws on another type, so the string test must come first.
    if (m == j.end() || !m->is_string() || m->get_ref<const std::string&>().empty()) return false;
    out = m->get<std::string>();
    return true;
  };
  if (!required("access_token", t.access_token) || !required("refresh_token", t.refresh_token)) return std::nullopt;
  // Returns false only for a wrong type; absent and null both leave out unset.
  auto optional = [&](const char* name, std::optional<std::string>& out) {
    auto m = j.find(name);
    if (m == j.end() || m->is_null()) return true;
    if (!m->is_string()) return false;
    out = m->get<std::string>();
    return true;
  };
  if (!optional("id_token", t.id_token)) return std::nullopt;
  std::optional<std::string> token_type;
  if (!optional("token_type", token_type)) return std::nullopt;
  // Only an absent or null type gets the default; an empty string is kept.
  t.token_type = token_type ? *token_type : "Bearer";
  if (!optional("scope", t.scope)) return std::nullopt;
  return t;
}

// The header's id is the fallback: a string request_id in the body replaces it. Text that is not a
// JSON object still yields "server_error".
OAuthError parse_token_error(std::string_view body, const std::optional<std::string>& header_request_id) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) j = nullptr;
  std::string error = "server_error";
  std::optional<std::string> request_id = header_request_id;
  if (j.is_object()) {
    auto e = j.find("error");
    if (e != j.end() && e->is_string()) error = sanitize_error_code(e->get_ref<const std::string&>());
    auto r = j.find("request_id");
    if (r != j.end() && r->is_string()) request_id = r->get<std::string>();
  }
  return OAuthError::failed(std::move(error), std::move(request_id));
}

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Each pair adds at least "=", so out is empty only before the first one: a,1 and b,2 give
    // a=1&b=2.
    if (!out.empty()) out += '&';
    out += base::percent_encode(k);
    out += '=';
    out += base::percent_encode(v);
  }
  return out;
}

}  // namespace nimbra::oauth
