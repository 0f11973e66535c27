/*
 * Runs a small HTTP server that plays the identity provider. One thread accepts connections and
 * gives each its own worker, which reads a single request, asks answer_for for the reply and
 * closes. An /authorize request stores its query and a fresh code, and a later /token request is
 * checked against them, so the two must come in that order. That state and the request log are
 * guarded by mu_, and the accessors hand out copies. The static helpers do the PKCE hashing and
 * form decoding for both the provider and the test requests.
 */
#include "fake_provider.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace nimbra::oauth::testing {

namespace {

// Changes only ASCII letters, whatever the locale.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string http_answer(int status, const std::string& reason, const Pairs& headers, const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // "Connection: close" matches handle, which serves one request per connection.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

std::string form_escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 127 too.
  // "code-1/+ x" becomes "code-1%2F%2B%20x".
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

FakeProvider::FakeProvider() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, and several providers can run at once. It is
  // read back with getsockname below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 32) != 0)
    throw std::runtime_error("fake provider cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  // Set before the accept thread starts and before a caller can ask for base().
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeProvider::~FakeProvider() {
  stop_ = true;
  // The accept thread ends first, so no worker can be added after the swap below.
  thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard l(mu_);
    workers.swap(workers_);
  }
  // Joined without mu_, which answer_for needs to finish a request still in progress.
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
}

void FakeProvider::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Waits at most 50 ms at a time, so that a stop is noticed soon; time-outs and errors both go
    // back to the check of stop_.
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::lock_guard l(mu_);
    // A worker per connection keeps a slow client from holding up the others. Finished workers
    // stay in the list until the destructor joins them.
    workers_.emplace_back([this, c] { handle(c); });
  }
}

void FakeProvider::handle(int fd) {
  // A client that falls silent for five seconds is dropped, so it cannot block the destructor's
  // join for good.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string data;
  char buf[4096];
  size_t head_end;
  // One recv may bring part of the head or some of the body as well; what follows the blank line
  // becomes the start of the body below.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ProviderRequest r;
  std::string head = data.substr(0, head_end);
  size_t eol = head.find("\r\n");
  std::string line = head.substr(0, eol);
  // Splits "GET /authorize?x=1 HTTP/1.1" into the method "GET", the path "/authorize" and the raw
  // query "x=1".
  size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
  r.method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  r.query = q == std::string::npos ? "" : target.substr(q + 1);
  size_t content_length = 0;
  // pos is at the line break before the next header, hence the step of 2. On the last header next
  // is npos, which ends the loop, as does a request line with no headers after it.
  for (size_t pos = eol; pos != std::string::npos && pos < head.size();) {
    size_t start = pos + 2, next = head.find("\r\n", start);
    std::string h = head.substr(start, next == std::string::npos ? std::string::npos : next - start);
    size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = lower(h.substr(0, colon)), value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") content_length = std::stoul(value);
      r.headers.emplace_back(name, value);
    }
    pos = next;
  }
  r.body = data.substr(head_end + 4);
  // If the client stops early, the request is answered with the body received so far.
  while (r.body.size() < content_length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    r.body.append(buf, static_cast<size_t>(n));
  }
  std::string out = answer_for(r);
  // An empty answer means a dropped connection: the socket closes with nothing sent. MSG_NOSIGNAL
  // turns a vanished client into an error return instead of a SIGPIPE.
  if (!out.empty()) ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  ::close(fd);
}

std::string FakeProvider::answer_for(const ProviderRequest& r) {
  // Held for the whole answer, including the callback_query hook. The mutex is not recursive, so
  // the hook must not call accessors such as issued_code() or requests().
  std::lock_guard l(mu_);
  // Logged before routing, so requests that end in a 404 are counted too.
  seen_.push_back(r);
  if (r.method == "GET" && r.path == "/authorize") {
    // Parameters of an earlier flow must not remain and make a later check pass.
    authorize_query_.clear();
    for (auto& [k, v] : parse_form(r.query)) authorize_query_[k] = v;
    // The counter gives each /authorize its own code, so a code from an earlier flow no longer
    // matches.
    issued_code_ = "code-" + std::to_string(++codes_) + "/+ x";  // needs encoding on the way back
    std::string cq = callback_query ? callback_query(authorize_query_, issued_code_)
                                    : "code=" + form_escape(issued_code_) + "&state=" +
                                          form_escape(authorize_query_["state"]);
    // The redirect URI is used in its decoded form, as parse_form left it.
    return http_answer(302, "Found", {{"Location", authorize_query_["redirect_uri"] + "?" + cq}}, "");
  }
  if (r.method == "POST" && r.path == "/token") {
    // Kept as a list as well as the map below, because the map loses the order in which the fields
    // were sent.
    token_form_ = parse_form(r.body);
    std::map<std::string, std::string> f(token_form_.begin(), token_form_.end());
    // A field that is absent reads as an empty string here.
    token_valid_ = f["grant_type"] == "authorization_code" && f["code"] == issued_code_ &&
                   f["redirect_uri"] == authorize_query_["redirect_uri"] &&
                   f["client_id"] == authorize_query_["client_id"] &&
                   authorize_query_["code_challenge_method"] == "S256" &&
                   s256(f["code_verifier"]) == authorize_query_["code_challenge"];
    // Comes after the form and its validity are stored, so a test can still inspect a request
    // whose answer was dropped.
    if (token_answer.drop) return {};
    // A failed check is reported only when the test has set no body of its own; a configured body
    // is sent whether or not the exchange was valid.
    if (!token_valid_ && token_answer.body.empty())
      return http_answer(400, "Bad Request", {{"Content-Type", "application/json"}}, R"({"error":"invalid_grant"})");
    Pairs headers = {{"Content-Type", token_answer.content_type}};
    headers.insert(headers.end(), token_answer.headers.begin(), token_answer.headers.end());
    std::string body = token_answer.body.empty()
                           ? R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":900})"
                           : token_answer.body;
    return http_answer(token_answer.status, "Status", headers, body);
  }
  // rfind with position 0 is a prefix test, so any page under /desktop/ gets result_page_status.
  if (r.method == "GET" && r.path.rfind("/desktop/", 0) == 0)
    return http_answer(result_page_status, "Page", {{"Content-Type", "text/html"}}, "<p>result</p>");
  return http_answer(404, "Not Found", {}, "");
}

std::vector<ProviderRequest> FakeProvider::requests() const {
  std::lock_guard l(mu_);
  return seen_;
}

std::vector<ProviderRequest> FakeProvider::requests_to(const std::string& path) const {
  std::vector<ProviderRequest> out;
  // requests() takes the lock and returns a copy, so this function must not hold mu_ itself.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::map<std::string, std::string> FakeProvider::authorize_query() const {
  std::lock_guard l(mu_);
  return authorize_query_;
}

Pairs FakeProvider::token_form() const {
  std::lock_guard l(mu_);
  return token_form_;
}

std::string FakeProvider::issued_code() const {
  std::lock_guard l(mu_);
  return issued_code_;
}

std::string FakeProvider::s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The 32-byte digest encodes to 44 characters and a terminating zero, which fit. Switching to
  // the URL alphabet and removing the single '=' leaves 43.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  std::string out(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
  for (auto& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string FakeProvider::url_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // A '%' without two hex digits after it is kept literally: "%2B" gives '+', while "%2" stays
      // "%2".
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Keeps order and duplicates and skips empty pieces: "a=1&&b" gives a with "1" and b with an empty
// value. Decoding follows the split, so an encoded '&' or '=' stays inside its value.
Pairs FakeProvider::parse_form(const std::string& s) {
  Pairs out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t amp = s.find('&', start);
    std::string piece = s.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      out.emplace_back(url_decode(piece.substr(0, eq)),
                       eq == std::string::npos ? "" : url_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

nlohmann::json sign_in_request(const FakeProvider& provider, const std::string& verifier, int late_grace_min) {
  // The state is written percent-encoded here and decodes to kRequestState, the plain form passed
  // in the JSON. There is no redirect_uri, which answer_for reads from the query, so the flow has
  // to add it.
  std::string query = "response_type=code&client_id=desktop&code_challenge=" + FakeProvider::s256(verifier) +
                      "&code_challenge_method=S256&state=st%2Bate%2F%3D1&scope=openid";
  return {{"authorizeUrl", provider.base() + "/authorize?" + query},
          {"tokenUrl", provider.base() + "/token"},
          {"clientId", "desktop"},
          {"codeVerifier", verifier},
          {"state", kRequestState},
          {"issuer", provider.base()},
          {"lang", "en"},
          {"theme", "light"},
          {"timeoutMin", 1},
          {"lateGraceMin", late_grace_min}};
}

}  // namespace nimbra::oauth::testing
