// The callback parser and the listener's fixed answers.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "oauth/loopback.hpp"

namespace nimbra::oauth {
namespace {

// Feeds raw request text to the callback parser, compares the canned answers with expected text,
// and opens one real listening socket. Parser cases run from tables: a callback yields four
// optional members, and other requests must yield an empty result. No connection is made to the
// socket; its address and descriptor flags are what count.
struct Expect {
  // An empty optional means the key was absent; "" means it was present without a value, as in
  // code= or a bare code.
  std::optional<std::string> code, state, error, request_id;
};

// A repeated key takes its last value and names are case-sensitive. Plus becomes a space before
// percent decoding, so a+b%2Bc gives "a b+c" with the escaped plus kept.
TEST(ParseCallbackRequest, Callbacks) {
  struct Case {
    std::string request;
    Expect want;
  } cases[] = {
      {"GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: x\r\n\r\n", {"abc", "xyz", {}, {}}},
      {"GET /callback?code=1&code=2&state=s HTTP/1.1\r\n", {"2", "s", {}, {}}},
      {"GET /callback?Code=1&error=e&request_id=r HTTP/1.1\r\n", {{}, {}, "e", "r"}},
      {"GET /callback?state=a+b%2Bc&code= HTTP/1.1\r\n", {"", "a b+c", {}, {}}},
      {"GET /callback?&&code&state=%zz%4 HTTP/1.1\r\n", {"", "%zz%4", {}, {}}},
      // Decoded bytes that are not UTF-8: the value stays undecoded (after the plus step).
      {"GET /callback?code=%FF+x&state=%C3%A9 HTTP/1.1\r\n", {"%FF x", "\xC3\xA9", {}, {}}},
      {"GET\t/callback?error=access_denied", {{}, {}, "access_denied", {}}},
      {"GET /callback?code=c&state=s\nHost: x", {"c", "s", {}, {}}},
  };
  for (const auto& c : cases) {
    auto p = parse_callback_request(c.request);
    ASSERT_TRUE(p) << c.request;
    EXPECT_EQ(p->code, c.want.code) << c.request;
    EXPECT_EQ(p->state, c.want.state) << c.request;
    EXPECT_EQ(p->error, c.want.error) << c.request;
    EXPECT_EQ(p->request_id, c.want.request_id) << c.request;
  }
}

// State alone does not make a callback: a code or an error is needed, with GET in capitals, the
// exact path, and the target on the first line.
TEST(ParseCallbackRequest, NotCallbacks) {
  for (const char* request : {
           "GET /favicon.ico HTTP/1.1\r\n\r\n",
           "GET /callback?state=s HTTP/1.1\r\n\r\n",
           "POST /callback?code=c&state=s HTTP/1.1\r\n\r\n",
           "GET /callback/?code=c&state=s HTTP/1.1\r\n\r\n",
           "get /callback?code=c HTTP/1.1\r\n\r\n",
           "GET\r\n/callback?code=c",
           "GET",
           "",
       })
    EXPECT_FALSE(parse_callback_request(request)) << request;
}

TEST(LoopbackAnswers, ExactBytes) {
  EXPECT_EQ(no_content_response().size(), 90u);
  // CR, LF, DEL and U+0085 are dropped, so the text after the line break stays inside Location and
  // cannot start a header of its own. U+00A0 is kept.
  EXPECT_EQ(redirect_response("https://id.test/p?a=1\r\nSet-Cookie: x\x7F\xC2\x85\xC2\xA0"),
            "HTTP/1.1 302 Found\r\nLocation: https://id.test/p?a=1Set-Cookie: x\xC2\xA0\r\nContent-Length: 0\r\n"
            "Connection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n\r\n");
  // Content-Length counts bytes: 3 for the opening tag, 2 for é in UTF-8 and 4 for the closing tag
  // make 9.
  EXPECT_EQ(html_ok_response("<p>é</p>"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\nConnection: close\r\n"
            "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src 'none'; "
            "style-src 'unsafe-inline'; img-src data:\r\n\r\n<p>é</p>");
}

TEST(BindLoopbackListener, LoopbackOnlyAndCloseOnExec) {
  auto r = bind_loopback_listener();
  ASSERT_TRUE(std::holds_alternative<LoopbackListener>(r));
  auto& l = std::get<LoopbackListener>(r);
  EXPECT_EQ(l.redirect_uri, "http://127.0.0.1:" + std::to_string(l.port) + "/callback");
  EXPECT_NE(l.port, 0);
  EXPECT_TRUE(fcntl(l.socket.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(l.socket.get(), F_GETFL) & O_NONBLOCK);
}

}  // namespace
}  // namespace nimbra::oauth
