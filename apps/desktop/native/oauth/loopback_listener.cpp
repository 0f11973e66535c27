// The listener socket, the callback parser and the fixed answers of the loopback exchange.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "nimbra/base/utf8.hpp"
#include "nimbra/fw/url.hpp"
#include "oauth/loopback.hpp"

namespace nimbra::oauth {

// Without the self check, reset would close the descriptor that is about to be taken over.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

// Setting -1 keeps a later reset or the destructor from closing a number the system may have given
// out again.
void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::variant<LoopbackListener, std::string> bind_loopback_listener() {
  // Reads errno, so it must run straight after the failing call. The text is made before fd's
  // destructor closes the socket.
  auto os_error = [] { return std::error_code(errno, std::system_category()).message(); };
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return os_error();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return os_error();
  // The exchange serves connections one by one; the others wait in this queue.
  if (::listen(fd.get(), 16) != 0) return os_error();
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return os_error();
  LoopbackListener l;
  l.socket = std::move(fd);
  l.port = ntohs(addr.sin_port);
  l.redirect_uri = "http://127.0.0.1:" + std::to_string(l.port) + "/callback";
  return l;
}

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A query value: "+" is a space, then percent escapes; decoded bytes that are not UTF-8 leave the escapes as
// they were written.
std::string decode_query_value(std::string_view raw) {
  // "+" is replaced before the escapes are decoded, so that an escaped plus survives: "a+b%2Bc"
  // becomes "a b+c".
  std::string plus(raw);
  std::replace(plus.begin(), plus.end(), '+', ' ');
  std::string out = fw::percent_decode(plus);
  return base::is_valid_utf8(out) ? out : plus;
}

}  // namespace

// Reads the first line alone; headers play no part.
std::optional<CallbackParams> parse_callback_request(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> pieces;
  // Stops after the method and the target, so the HTTP version is not looked at.
  for (size_t i = 0; i < line.size() && pieces.size() < 2;) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !is_ascii_space(line[j])) ++j;
    if (j > i) pieces.push_back(line.substr(i, j - i));
    i = j;
  }
  if (pieces.size() < 2 || pieces[0] != "GET") return std::nullopt;
  std::string_view target = pieces[1];
  size_t q = target.find('?');
  // The path must match exactly: "/callback/" is refused. Without a "?" the whole target is the
  // path and the query is empty.
  if (target.substr(0, q) != "/callback") return std::nullopt;
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);

  CallbackParams p;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // Names are compared as written, without decoding, and unknown ones are skipped. When a name
    // repeats, the last value wins; "code" without "=" counts as present with an empty value.
    std::optional<std::string>* slot = name == "code"         ? &p.code
                                       : name == "state"      ? &p.state
                                       : name == "error"      ? &p.error
                                       : name == "request_id" ? &p.request_id
                                                              : nullptr;
    if (slot) *slot = decode_query_value(value);
  }
  // A state alone decides nothing, so it does not count as a callback.
  if (!p.code && !p.error) return std::nullopt;
  return p;
}

// Leaves control characters out of the URL, since a CR LF in it would end the Location header
// early.
std::string redirect_response(std::string_view url) {
  std::string location;
  location.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F, written C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(url[i + 1]) <= 0x9F) {
      // This step and the loop's own pass over both bytes of the character.
      ++i;
      continue;
    }
    location += static_cast<char>(c);
  }
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n\r\n";
}

// Answers requests that are no callback; a browser stays on its current page after a 204.
std::string no_content_response() {
  return "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
}

// Content-Length counts bytes, not characters. The policy allows only inline styles and data:
// images, so the page must carry everything itself and its scripts do not run.
std::string html_ok_response(std::string_view page) {
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
      "\r\nConnection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; img-src data:\r\n\r\n";
  out.append(page);
  return out;
}

}  // namespace nimbra::oauth
