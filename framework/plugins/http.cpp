// HTTP requests from pages through libcurl, off the event loop.
#include "nimbra/fw/plugins/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

#include "detail.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugins/scope.hpp"

namespace nimbra::fw::plugins {

namespace {

constexpr const char* kName = "http";
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kStallSeconds = 120;  // without a timeout, a transfer that moves nothing for this long ends

// What a page asked for, already checked by read_request(). It is moved into the network job, so
// it holds no reference to the call.
struct Request {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<int64_t> timeout_ms;
  bool follow = false;
  // Filled from the plugin's options in start(), not from the page's arguments.
  std::optional<std::string> ca_file;
};

// Collected by on_body() and on_header() while the transfer runs; perform() turns it into the
// answer.
struct Response {
  long status = 0;
  std::string status_text;
  std::map<std::string, std::string> headers;
  std::string body;
  // Tells the size limit apart from other failures, since libcurl reports a refused write in the
  // same way whatever its reason.
  bool too_large = false;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The characters HTTP allows in a method or header name. Spaces, colons and line breaks are not
// among them, so a name cannot run over into the rest of the request.
bool is_token(const std::string& s) {
  static const std::string extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string::npos;
  });
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* resp = static_cast<Response*>(user);
  size_t len = size * n;
  // Counts the bytes as they arrive, so a response that announces no length is limited too.
  // Returning 0 for a non-empty block makes libcurl abort.
  if (resp->body.size() + len > kHttpMaxResponseBytes) {
    resp->too_large = true;
    return 0;
  }
  resp->body.append(data, len);
  return len;
}

// libcurl calls this once for each complete header line, status lines and the closing blank line
// included. It must return the full length, even for a skipped line, or the transfer is aborted.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* resp = static_cast<Response*>(user);
  size_t len = size * n;
  std::string line = trim(std::string(data, len));
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or an interim answer) replaces the headers of the previous one.
    resp->headers.clear();
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 leave "Not Found". "HTTP/2 200" has no
    // second space, so the text stays empty.
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    resp->status_text = sp2 == std::string::npos ? "" : detail::to_utf8_lossless(trim(line.substr(sp2 + 1)));
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return len;
  // Lower-cased because header names ignore case: "Vary: Accept" followed by "vary: Origin" ends
  // as one entry, "Accept, Origin".
  std::string name = lower(trim(line.substr(0, colon)));
  std::string value = detail::to_utf8_lossless(trim(line.substr(colon + 1)));
  auto it = resp->headers.find(name);
  if (it == resp->headers.end())
    resp->headers.emplace(name, value);
  else
    it->second += ", " + value;
  return len;
}

// libcurl asks about once a second, and on every move of data, whether to go on.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which perform()
  // reports as the shutdown.
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// Runs the request; a stop request (the program is ending) aborts it.
Result<json> perform(const Request& rq, std::stop_token stop) {
  // Catches a request that was still queued when the shutdown began, before any connection is
  // made.
  if (stop.stop_requested()) return Error{"fetch: the application is shutting down"};
  // Process-wide and made by the first request, not at start: libcurl's set-up (its TLS library's) costs a start
  // that fetches nothing tens of milliseconds. Once per process, whatever number of apps it holds.
  static std::once_flag g_curl_initialised;
  std::call_once(g_curl_initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return Error{"fetch: cannot start a request"};
  CURL* c = h.get();
  Response resp;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* list = nullptr;
  bool has_expect = false;
  for (const auto& [name, value] : rq.headers) {
    if (lower(name) == "expect") has_expect = true;
    // In libcurl's list syntax "Name;" sends a header with an empty value, whereas "Name:" would
    // remove the header instead.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // On failure the old list is left as it was and has no owner yet, hence the free by hand
    // below.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) {
      curl_slist_free_all(list);
      return Error{"fetch: out of memory"};
    }
    list = next;
  }
  // No "Expect: 100-continue" round trip unless the page asks for it.
  if (!has_expect)
    if (curl_slist* next = curl_slist_append(list, "Expect:")) list = next;
  // libcurl keeps the pointer and does not copy the list, so this owner has to live until the
  // transfer is over.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(list, curl_slist_free_all);

  curl_easy_setopt(c, CURLOPT_URL, rq.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own protocol list, so that following one cannot lead to another kind of
  // URL.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Transfers run off the main thread, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (rq.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, rq.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, rq.follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxResponseBytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &resp);
  // Progress calls are off by default; without this on_progress() would not run and a shutdown
  // could not interrupt the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
  if (rq.timeout_ms) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(*rq.timeout_ms));
    // Connecting gets at most 30 s and no more than the whole request: a timeout of 5000 ms gives
    // 5000, one of 60000 ms gives 30000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(kConnectTimeoutMs, static_cast<long>(*rq.timeout_ms)));
  } else {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Without a timeout from the page a transfer may last as long as data moves; under 1 byte per
    // second for 120 s ends it, and that is reported as timed out too.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  }
  if (rq.method == "HEAD") {
    // Tells libcurl to expect no body. Naming the method alone would leave it waiting for the
    // bytes a Content-Length announces.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (rq.body || rq.method == "POST") {
    const std::string& b = rq.body ? *rq.body : std::string();
    // The size must be set before the body: libcurl copies that many bytes, so a body with NUL
    // bytes stays whole. A POST without a body comes this way too and sends zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, b.data());
    // Setting a body makes the request a POST; this replaces just the method word, for a PUT or
    // PATCH for instance.
    if (rq.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
  } else if (rq.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Tested first because an abort from on_body() comes back as a plain write error. An HTTP
    // status such as 404 is not a failure here and reaches the page as a normal response.
    if (resp.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      return Error{"fetch: the response is larger than " + std::to_string(kHttpMaxResponseBytes >> 20) + " MiB"};
    if (rc == CURLE_OPERATION_TIMEDOUT) return Error{"fetch: the request timed out"};
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Error{"fetch: the application is shutting down"};
    // The buffer holds the more detailed message, but libcurl may leave it empty.
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return Error{"fetch: " + detail::to_utf8_lossless(why)};
  }
  // After redirects this is the status of the last response, which matches the headers on_header()
  // kept.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  json out = json::object();
  out["status"] = resp.status;
  out["statusText"] = resp.status_text;
  json hs = json::object();
  for (auto& [k, v] : resp.headers) hs[detail::to_utf8_lossless(k)] = v;
  out["headers"] = std::move(hs);
  out["body"] = detail::bytes_json(resp.body);
  return out;
}

// Checks the arguments on the calling thread, so a bad one is answered before anything is queued.
// The URL is taken as it is; start() checks its scope and scheme.
ArgResult<Request> read_request(const Invoke& inv) {
  Request rq;
  rq.url = TRY(inv.read<std::string>("url"));
  rq.method = TRY(inv.read_opt<std::string>("method")).value_or("GET");
  // Upper case comes first, so "connect" is caught below and "head" takes the right branch in
  // perform().
  for (auto& ch : rq.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (!is_token(rq.method)) return ArgumentError{"method", "not a valid HTTP method"};
  if (rq.method == "CONNECT" || rq.method == "TRACE" || rq.method == "TRACK")
    return ArgumentError{"method", rq.method + " requests are not allowed"};
  if (auto hs = TRY(inv.read_opt<json>("headers"))) {
    if (!hs->is_object()) return ArgumentError{"headers", "invalid type: expected an object of strings"};
    for (auto it = hs->begin(); it != hs->end(); ++it) {
      if (!it.value().is_string())
        return ArgumentError{"headers", "invalid type: header " + it.key() + " is not a string"};
      std::string v = it.value().get<std::string>();
      if (!is_token(it.key())) return ArgumentError{"headers", "`" + it.key() + "` is not a valid header name"};
      // A line break would end this header and start another one, and a NUL would cut the value
      // short in c_str(). The length 3 is needed because the literal itself contains a NUL.
      if (v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return ArgumentError{"headers", "the value of " + it.key() + " holds a line break"};
      rq.headers.emplace_back(it.key(), v);
    }
  }
  if (auto b = TRY(inv.read_opt<json>("body"))) {
    if (b->is_string()) {
      rq.body = b->get<std::string>();
    } else {
      rq.body = detail::bytes_from_json(*b);
      if (!rq.body) return ArgumentError{"body", "invalid type: expected a string, {\"bytes\": [..]} or null"};
    }
    if (rq.method == "GET" || rq.method == "HEAD") return ArgumentError{"body", "a " + rq.method + " request has no body"};
  }
  if (auto t = TRY(inv.read_opt<int64_t>("timeoutMs"))) {
    // The upper limit is one day, 86400000 ms, which fits a 32-bit long in the later cast.
    if (*t <= 0 || *t > 24LL * 3600 * 1000)
      return ArgumentError{"timeoutMs", "expected a positive number of milliseconds"};
    rq.timeout_ms = *t;
  }
  // By default a redirect is not followed, and the page receives the 3xx response itself.
  rq.follow = TRY(inv.read_opt<bool>("followRedirects")).value_or(false);
  return rq;
}

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(HttpOptions options) : options_(std::move(options)) {}
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override {
    return detail::command_permissions(kName, {"fetch"}, {"fetch"});
  }
  void setup(const AppHandle& app) override { app_ = WeakAppHandle(app); }

  bool invoke(Invoke& inv) override {
    if (inv.cmd != "fetch") return false;
    if (auto early = start(inv)) inv.answer(*early);
    return true;
  }

 private:
  HttpOptions options_;
  WeakAppHandle app_;

  // Reads the request and queues it with the network work, which answers the call; or answers at once (nullopt:
  // queued).
  std::optional<Outcome> start(const Invoke& inv) {
    Request rq = TRY(read_request(inv));
    rq.ca_file = options_.ca_file;
    if (inv.scope && !url_in_scope(*inv.scope, rq.url)) return Outcome::rejected(out_of_scope("fetch", rq.url));
    auto scheme = lower(rq.url.substr(0, rq.url.find(':')));
    if (rq.url.find(':') == std::string::npos || (scheme != "http" && scheme != "https"))
      return Outcome::rejected("fetch: only http and https URLs can be fetched");
    auto app = app_.lock();
    if (!app) return Outcome::rejected("fetch: the application is shutting down");
    // A request may wait on a slow server for minutes: it runs with the network work, never on the worker pool.
    app->spawn_network([rq = std::move(rq), r = inv.resolver, stop = app->stop_token()] {
      // The job owns the request, a resolver and a stop token and does not use the plugin, so it
      // can finish after the plugin is gone.
      auto res = perform(rq, stop);
      res.ok() ? r.resolve(res.value()) : r.reject(res.error().message);
    });
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<Plugin> http_plugin(HttpOptions options) { return std::make_shared<HttpPlugin>(std::move(options)); }

}  // namespace nimbra::fw::plugins
