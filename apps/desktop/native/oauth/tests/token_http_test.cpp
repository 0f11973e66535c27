// Reading the token endpoint's answers, and the real client against a provider on 127.0.0.1.
#include <gtest/gtest.h>

#include "fake_provider.hpp"
#include "oauth/token_http.hpp"

namespace nimbra::oauth {
namespace {

using testing::FakeProvider;

// Covers the token exchange from two sides: pure parsing of answer bodies, then the real HTTP
// client posting to a fake provider in the same process. Client tests first set the provider's
// next answer, then make the call, and some read back the requests it recorded. A call yields
// either tokens or an error, and the error separates an unusable answer (failed) from a connection
// that gave none (network). Most results are compared as dumped JSON, which also fixes member
// names and their order.
TEST(ParseTokenResponse, MembersAndDefaults) {
  // The unknown member extra is ignored. The absent token_type becomes Bearer, while the absent
  // id_token and scope become null.
  auto t = parse_token_response(R"({"access_token":"a","refresh_token":"r","expires_in":3600,"extra":1})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->to_json().dump(),
            R"({"accessToken":"a","refreshToken":"r","idToken":null,"expiresIn":3600,"tokenType":"Bearer","scope":null})");
  // Defaults apply to absent members only: an empty token_type stays "" and does not turn into
  // Bearer. A null expires_in counts as absent.
  t = parse_token_response(
      R"({"access_token":"a","refresh_token":"r","id_token":"","token_type":"","scope":"s","expires_in":null})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->to_json().dump(),
            R"({"accessToken":"a","refreshToken":"r","idToken":"","expiresIn":null,"tokenType":"","scope":"s"})");
}

// Both tokens must be present, and access_token must not be empty. Optional members may be
// missing, but one of the wrong type spoils the whole answer. Lifetimes must be non-negative
// integers, so 3600.0 is refused although its value is whole.
TEST(ParseTokenResponse, UnusableAnswers) {
  for (const char* body : {
           R"({"access_token":"","refresh_token":"r"})",
           R"({"access_token":"a"})",
           R"({"access_token":"a","refresh_token":"r","expires_in":3600.0})",
           R"({"access_token":"a","refresh_token":"r","expires_in":-1})",
           R"({"access_token":"a","refresh_token":"r","expires_in":"60"})",
           R"({"access_token":"a","refresh_token":"r","id_token":5})",
           R"({"access_token":"a","refresh_token":"r","token_type":false})",
           R"({"access_token":"a","refresh_token":"r","scope":["x"]})",
           R"({"access_token":1,"refresh_token":"r"})",
           R"([{"access_token":"a","refresh_token":"r"}])",
           "<html>",
           "",
       })
    EXPECT_FALSE(parse_token_response(body)) << body;
}

// A request_id string in the body wins over the header, even when it is empty; a non-string such
// as 42 is passed over and the header is used. Error codes go through the same clean-up as
// elsewhere, so Invalid-Grant becomes server_error.
TEST(ParseTokenError, CodeAndRequestId) {
  struct Case {
    const char* body;
    // The X-Request-Id header value, or nullopt when the answer had none.
    std::optional<std::string> header;
    const char* json;
  } cases[] = {
      {R"({"error":"invalid_grant"})", "hdr-1", R"({"code":"failed","error":"invalid_grant","requestId":"hdr-1"})"},
      {R"({"error":"invalid_grant"})", std::nullopt, R"({"code":"failed","error":"invalid_grant","requestId":null})"},
      {R"({"error":"Invalid-Grant","request_id":""})", "h", R"({"code":"failed","error":"server_error","requestId":""})"},
      {R"({"error":"x","request_id":42})", "hdr", R"({"code":"failed","error":"x","requestId":"hdr"})"},
      {"<html>502 Bad Gateway</html>", std::nullopt, R"({"code":"failed","error":"server_error","requestId":null})"},
      {R"({"error":7})", std::nullopt, R"({"code":"failed","error":"server_error","requestId":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_error(c.body, c.header).to_json().dump(), c.json) << c.body;
}

// A space becomes %20 and not the plus often seen in form bodies, while a real plus becomes %2B,
// so the two stay distinct. é is encoded byte by byte as %C3%A9.
TEST(FormEncode, SpaceIsPercentTwenty) {
  EXPECT_EQ(form_encode({{"grant_type", "authorization_code"}, {"code", "a b+c/é"}}),
            "grant_type=authorization_code&code=a%20b%2Bc%2F%C3%A9");
}

// The real client against the fake provider's /token, for the answers the provider can give.
TEST(CurlOAuthHttp, TokenAnswers) {
  // Declared before the client so that it is destroyed after it: the provider is still there while
  // the client shuts down.
  FakeProvider provider;
  auto http = make_curl_oauth_http(std::chrono::seconds(5));
  const FormPairs pairs = {{"grant_type", "authorization_code"}, {"code", "x"}};
  struct Case {
    int status;
    const char* content_type;
    const char* body;
    testing::Pairs headers;
    // Expected JSON of whichever alternative comes back. A 200 with an empty access token is still
    // an error, yet keeps its header id rq-8; an id holding a control byte is reported as null.
    const char* result;
  } cases[] = {
      {200, "application/json", R"({"access_token":"a","refresh_token":"r","expires_in":60})", {},
       R"({"accessToken":"a","refreshToken":"r","idToken":null,"expiresIn":60,"tokenType":"Bearer","scope":null})"},
      {400, "application/json", R"({"error":"invalid_grant"})", {{"X-Request-Id", "rq-77"}},
       R"({"code":"failed","error":"invalid_grant","requestId":"rq-77"})"},
      {502, "text/html", "<html><body>Bad gateway</body></html>", {},
       R"({"code":"failed","error":"server_error","requestId":null})"},
      {200, "application/json", R"({"access_token":"","refresh_token":"r"})", {{"x-request-id", "rq-8"}},
       R"({"code":"failed","error":"server_error","requestId":"rq-8"})"},
      {302, "text/plain", "moved", {{"Location", "/elsewhere"}}, R"({"code":"failed","error":"server_error","requestId":null})"},
      {400, "application/json", R"({"error":"invalid_grant"})", {{"X-Request-Id", "bad\x01id"}},
       R"({"code":"failed","error":"invalid_grant","requestId":null})"},
  };
  for (const auto& c : cases) {
    // The provider's answer is shared state and must be set before the post. The last member stays
    // false so that it really answers; the next test sets it to true to drop the connection.
    provider.token_answer = {c.status, c.content_type, c.body, c.headers, false};
    // The result holds one of two types. Dumping either to text lets one table cover successes and
    // failures.
    auto r = http->post_token_request(provider.base() + "/token", pairs);
    auto j = std::holds_alternative<OAuthTokens>(r) ? std::get<OAuthTokens>(r).to_json()
                                                     : std::get<OAuthError>(r).to_json();
    EXPECT_EQ(j.dump(), c.result) << c.status << " " << c.body;
  }
  auto posts = provider.requests_to("/token");
  // Stops the test here if nothing was recorded, because posts[0] below would read past the end of
  // an empty list.
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts[0].body, "grant_type=authorization_code&code=x");
  // Joins each header into one "name: value" string so that a plain search finds the pair wherever
  // it stands among the others.
  std::vector<std::string> names;
  for (auto& [k, v] : posts[0].headers) names.push_back(k + ": " + v);
  EXPECT_NE(std::find(names.begin(), names.end(), "content-type: application/x-www-form-urlencoded"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "accept: application/json"), names.end());
}

TEST(CurlOAuthHttp, OversizedBodyIsUnusableAndNetworkFailuresAreNetwork) {
  FakeProvider provider;
  auto http = make_curl_oauth_http(std::chrono::seconds(5));
  // Ten spaces over the limit plus the two braces make a body 12 bytes too long. The provider did
  // answer, so the outcome is failed with server_error and not a network error.
  provider.token_answer = {200, "application/json", std::string(kTokenBodyMaxBytes + 10, ' ') + "{}", {}, false};
  auto r = http->post_token_request(provider.base() + "/token", {{"a", "b"}});
  ASSERT_TRUE(std::holds_alternative<OAuthError>(r));
  EXPECT_EQ(std::get<OAuthError>(r).to_json().dump(), R"({"code":"failed","error":"server_error","requestId":null})");

  provider.token_answer = {200, "application/json", "", {}, true};  // closes without answering
  r = http->post_token_request(provider.base() + "/token", {{"a", "b"}});
  ASSERT_TRUE(std::holds_alternative<OAuthError>(r));
  EXPECT_EQ(std::get<OAuthError>(r).code, OAuthError::Code::Network);
  // A network error carries a message, whose wording depends on the failure, so it is only checked
  // for being there.
  EXPECT_FALSE(std::get<OAuthError>(r).message.empty());

  // A scheme the client does not accept is reported with the same code as a lost connection, not
  // by an exception.
  r = http->post_token_request("gopher://127.0.0.1/token", {{"a", "b"}});
  ASSERT_TRUE(std::holds_alternative<OAuthError>(r));
  EXPECT_EQ(std::get<OAuthError>(r).code, OAuthError::Code::Network);
}

TEST(CurlOAuthHttp, ProbeSaysYesOnlyFor200) {
  FakeProvider provider;
  auto http = make_curl_oauth_http(std::chrono::seconds(5));
  // The first entry spells out std::pair because the element type of the list is deduced from it;
  // the other braces then convert to that type.
  for (auto [status, yes] : {std::pair{200, true}, {204, false}, {301, false}, {404, false}}) {
    provider.result_page_status = status;
    EXPECT_EQ(http->probe_result_page(provider.base() + "/desktop/signed-in?lang=en&theme=light"), yes) << status;
  }
  // A "localhost" provider is reached on 127.0.0.1, without a proxy even when one is set.
  provider.result_page_status = 200;
  // Nothing is expected to listen on port 1, so a probe sent through this proxy would fail and the
  // two checks below would notice.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  EXPECT_TRUE(http->probe_result_page("http://localhost:" + std::to_string(provider.port()) + "/desktop/signed-in"));
  EXPECT_TRUE(http->probe_result_page("http://sso.localhost:" + std::to_string(provider.port()) + "/desktop/signed-in"));
  // The environment belongs to the whole process, so the proxy setting must go before later tests
  // make requests.
  unsetenv("http_proxy");
  // A refused connection counts as a plain no, just like a wrong status.
  EXPECT_FALSE(http->probe_result_page("http://127.0.0.1:1/desktop/signed-in"));
}

}  // namespace
}  // namespace nimbra::oauth
