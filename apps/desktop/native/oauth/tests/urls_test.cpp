// The request reader, the URL checks and the browser URL built from the authorization URL.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "nimbra/base/utf8.hpp"
#include "nimbra/fw/utf8.hpp"
#include "oauth/flow_cancel.hpp"
#include "oauth/flow_urls.hpp"
#include "nimbra/base/percent.hpp"
#include "oauth/types.hpp"

namespace nimbra::oauth {
namespace {

using json = nlohmann::json;
using fw::is_valid_utf8;

// Exercises the path from a JSON request to the URL handed to the browser, along with the small
// helpers it relies on. The request is read into a struct, its three URLs are checked as one
// origin, the redirect and defaults are appended, and the result is normalised and compared with
// the original origin. Most tests run a table of inputs and expected results, starting from one
// valid request that is altered per case. The last test covers the cancel slot, which is shared by
// the whole process.
json valid_request() {
  return json::parse(R"({
    "authorizeUrl": "https://id.example.com/authorize?client_id=c&state=s",
    "tokenUrl": "https://id.example.com/token",
    "clientId": "c", "codeVerifier": "v", "state": "s", "issuer": "https://id.example.com",
    "lang": "en", "theme": "light", "timeoutMin": 5, "lateGraceMin": 2
  })");
}

// 4294967295 is the largest unsigned 32-bit value and is still accepted, as is a grace of 0.
// Unknown members do not cause a refusal, and a missing inline page reads as JSON null.
TEST(ReadFlowRequest, AcceptsIntegersInRangeAndIgnoresUnknownMembers) {
  json req = valid_request();
  req["unknown"] = {1, 2};
  req["timeoutMin"] = 4294967295u;
  req["lateGraceMin"] = 0;
  auto r = read_flow_request(req);
  ASSERT_TRUE(std::holds_alternative<OAuthFlowRequest>(r));
  const auto& q = std::get<OAuthFlowRequest>(r);
  EXPECT_EQ(q.timeout_min, 4294967295u);
  EXPECT_EQ(q.late_grace_min, 0u);
  EXPECT_TRUE(q.inline_page.is_null());
  EXPECT_EQ(q.authorize_url, "https://id.example.com/authorize?client_id=c&state=s");
}

// Numbers are judged by their JSON form: 5.0 and 1e2 parse as floating point and are refused even
// though they are whole. 4294967296 is one above the 32-bit range.
TEST(ReadFlowRequest, RefusesBrokenRules) {
  struct Case {
    const char* member;
    const char* value;  // JSON text; empty = remove the member
  } cases[] = {
      {"timeoutMin", "5.5"},          {"timeoutMin", "-1"},       {"timeoutMin", "4294967296"},
      {"timeoutMin", "5.0"},          {"lateGraceMin", "1e2"},    {"lateGraceMin", "\"3\""},
      {"tokenUrl", "42"},             {"state", "null"},          {"issuer", ""},
      {"timeoutMin", ""},             {"lang", "[\"en\"]"},
  };
  for (const auto& c : cases) {
    json req = valid_request();
    if (*c.value)
      req[c.member] = json::parse(c.value);
    else
      req.erase(c.member);
    auto r = read_flow_request(req);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.member << "=" << c.value;
    // The refusal text must name the offending member, so a caller can tell which of the ten is
    // wrong.
    EXPECT_NE(std::get<std::string>(r).find(c.member), std::string::npos) << std::get<std::string>(r);
  }
  EXPECT_TRUE(std::holds_alternative<std::string>(read_flow_request(json::array())));
}

// Replaces the URLs after the request has been read, so the reader does not get to judge them and
// odd values reach check_flow_urls unchanged. The base request must stay valid, or std::get
// throws.
OAuthFlowRequest with_urls(std::string authorize, std::string token, std::string issuer) {
  auto req = std::get<OAuthFlowRequest>(read_flow_request(valid_request()));
  req.authorize_url = std::move(authorize);
  req.token_url = std::move(token);
  req.issuer = std::move(issuer);
  return req;
}

// The three URLs must share scheme, host and port after normalising: case does not matter and :443
// equals no port under https, but :8443 is another origin. Sharing an origin is not enough, as the
// ftp row shows.
TEST(CheckFlowUrls, OneWebOriginOverTlsOrOnALocalNetwork) {
  struct Case {
    const char* authorize;
    const char* token;
    const char* issuer;
    bool ok;
  } cases[] = {
      {"https://id.example.com/authorize", "https://id.example.com/token", "https://id.example.com", true},
      {"HTTPS://ID.example.com/authorize", "https://id.EXAMPLE.com:443/token", "https://id.example.com/", true},
      {"https://id.example.com/authorize", "https://id.example.com:8443/token", "https://id.example.com", false},
      {"https://id.example.com/authorize", "https://other.example.com/token", "https://id.example.com", false},
      {"https://id.example.com/authorize", "https://id.example.com/token", "http://id.example.com", false},
      {"ftp://id.example.com/authorize", "ftp://id.example.com/token", "ftp://id.example.com", false},
      {"https:///authorize", "https://id.example.com/token", "https://id.example.com", false},
      {"not a url", "https://id.example.com/token", "https://id.example.com", false},
      // Plain http only where the front end itself speaks it in clear.
      {"http://id.example.com/authorize", "http://id.example.com/token", "http://id.example.com", false},
      {"http://127.0.0.1:8787/a", "http://127.0.0.1:8787/t", "http://127.0.0.1:8787", true},
      {"http://localhost:8787/a", "http://localhost:8787/t", "http://localhost:8787", true},
      {"http://192.168.1.20:8787/a", "http://192.168.1.20:8787/t", "http://192.168.1.20:8787", true},
      {"http://nas.local/a", "http://nas.local/t", "http://nas.local", true},
      {"http://8.8.8.8/a", "http://8.8.8.8/t", "http://8.8.8.8", false},
  };
  for (const auto& c : cases) {
    auto err = check_flow_urls(with_urls(c.authorize, c.token, c.issuer));
    // An empty result means the URLs were accepted, hence the negation.
    EXPECT_EQ(!err, c.ok) << c.authorize << " " << c.token << " " << c.issuer;
    if (err) {
      EXPECT_EQ(err->to_json().dump(), R"({"code":"failed","error":"invalid_request","requestId":null})");
    }
  }
}

TEST(CleartextHosts, LoopbackPrivateAndLinkLocalOnly) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"localhost", true},        {"api.localhost", true},      {"printer.local", true},
      {"127.0.0.1", true},        {"127.9.9.9", true},          {"10.1.2.3", true},
      {"172.16.0.1", true},       {"172.31.255.255", true},     {"172.32.0.1", false},
      {"192.168.0.10", true},     {"169.254.1.1", true},        {"192.169.0.1", false},
      {"[::1]", true},            {"[fd12::1]", true},          {"[fc00::2]", true},
      {"[fe80::1]", true},        {"[febf::1]", true},          {"[fec0::1]", false},
      {"[::ffff:10.0.0.1]", true}, {"[::ffff:8.8.8.8]", false}, {"[2001:db8::1]", false},
      {"example.com", false},     {"localhost.example.com", false}, {"local", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cleartext_host_allowed(c.host), c.allowed) << c.host;
}

// The redirect is appended even when the URL already has a redirect_uri, which then appears twice.
// Language and theme are added only when their names are absent, so ui_locales=fr survives a
// request for ar. The first addition uses ? or & depending on whether a query exists.
TEST(BuildAuthorizeUrl, AddsRedirectAndDefaultsTheClientDidNotSet) {
  const std::string redirect = "http://127.0.0.1:5000/callback";
  const std::string enc = "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback";
  struct Case {
    const char* authorize;
    const char* lang;
    const char* theme;
    std::string built;
  } cases[] = {
      {"https://a.test/authorize", "en", "light",
       "https://a.test/authorize?redirect_uri=" + enc + "&ui_locales=en&theme=light"},
      {"https://a.test/authorize?x=1", "ar", "dark",
       "https://a.test/authorize?x=1&redirect_uri=" + enc + "&ui_locales=ar&theme=dark"},
      {"https://a.test/authorize?ui_locales=fr&theme=blue", "ar", "dark",
       "https://a.test/authorize?ui_locales=fr&theme=blue&redirect_uri=" + enc},
      {"https://a.test/authorize?redirect_uri=x", "AR", "Dark",
       "https://a.test/authorize?redirect_uri=x&redirect_uri=" + enc + "&ui_locales=en&theme=light"},
      // Names are compared without decoding: an escaped name is another name.
      {"https://a.test/authorize?ui%5Flocales=fr", "en", "light",
       "https://a.test/authorize?ui%5Flocales=fr&redirect_uri=" + enc + "&ui_locales=en&theme=light"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_authorize_url(c.authorize, redirect, c.lang, c.theme), c.built) << c.authorize;
}

// The returned text is the normalised form, not the input. In the first row /a/./b/../authorize
// shrinks to /a/authorize, the default port goes, and spaces and single quotes in the query are
// escaped. Only the origin is compared with the second argument: the IPv6 row passes with path /a
// against /b, while port 444 is refused.
TEST(CheckAuthorizeUrl, AnnouncesTheStandardSerialisation) {
  struct Case {
    const char* built;
    const char* authorize;
    const char* final_url;  // null: refused
  } cases[] = {
      {"HTTPS://ID.Example.COM:443/a/./b/../authorize?q=a b&s='x'#f g", "https://id.example.com/authorize",
       "https://id.example.com/a/authorize?q=a%20b&s=%27x%27#f%20g"},
      {"http://127.0.0.1:80/authorize?p=\xC3\xA9", "http://127.0.0.1/authorize",
       "http://127.0.0.1/authorize?p=%C3%A9"},
      {"https://a.test\\authorize?x=\\", "https://a.test/authorize", "https://a.test/authorize?x=\\"},
      {"  https://a.test/auth\torize  ", "https://a.test/authorize", "https://a.test/authorize"},
      {"https:a.test/x/%2e%2E/authorize?x#", "https://a.test/authorize", "https://a.test/authorize?x#"},
      {"http://[0:0:0:0:0:ffff:7f00:1]:8080/a", "http://[::ffff:127.0.0.1]:8080/b", "http://[::ffff:7f00:1]:8080/a"},
      {"https://a.test:444/authorize", "https://a.test/authorize", nullptr},
      {"javascript:alert(1)", "https://a.test/authorize", nullptr},
  };
  for (const auto& c : cases) {
    auto r = check_authorize_url(c.built, c.authorize);
    if (c.final_url) {
      // The optional is dereferenced on the next line, so an empty one must end the test here.
      ASSERT_TRUE(r) << c.built;
      EXPECT_EQ(*r, c.final_url);
    } else {
      EXPECT_FALSE(r) << c.built;
    }
  }
}

// The driver and a fresh process run under the C locale; host names are UTF-8 whatever the locale says.
TEST(ParseWebUrl, NonAsciiHostsBecomeIdnaAsciiInEveryLocale) {
  // Literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: without the break, the c of "cher" would be read as part of \xBC.
  struct Case {
    const char* url;
    const char* href;  // null: refused
  } cases[] = {
      {"https://b\xC3\xBC" "cher.example/a", "https://xn--bcher-kva.example/a"},
      {"https://B\xC3\x9C" "CHER.Example:443/", "https://xn--bcher-kva.example/"},
      {"http://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.localhost:8080/t", "http://xn--mgbh0fb.localhost:8080/t"},
      {"https://stra\xC3\x9F" "e.example/", "https://xn--strae-oqa.example/"},
      {"https://b\xFF" "cher.example/", nullptr},  // not UTF-8
  };
  // Copied into a string at once, because later setlocale calls may overwrite the buffer behind
  // the returned pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    // A null return means the system does not have this locale, so it is skipped rather than
    // failed.
    if (!std::setlocale(LC_ALL, locale)) continue;
    for (const auto& c : cases) {
      auto u = parse_web_url(c.url);
      if (c.href) {
        ASSERT_TRUE(u) << locale << " " << c.url;
        EXPECT_EQ(u->href, c.href) << locale;
      } else {
        EXPECT_FALSE(u) << locale << " " << c.url;
      }
    }
  }
  // The locale is process-wide, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, before.c_str());
  // The Unicode spelling, its upper-case form and the xn-- spelling are one host after conversion,
  // so the origin check accepts the mix.
  EXPECT_FALSE(check_flow_urls(with_urls("https://b\xC3\xBC" "cher.example/authorize",
                                         "https://xn--bcher-kva.example/token", "https://B\xC3\x9C" "CHER.example")));
}

// A NUL would cut the text short for every C string reader after this one: such a URL is no URL at all.
TEST(ParseWebUrl, RefusesAUrlWithANulByte) {
  using namespace std::string_literals;
  // The s suffix builds each string with its full length; from a plain literal the string would
  // end at the NUL and the case would test nothing. The NUL is tried in the path, after the host,
  // at the start and at the end.
  for (const std::string& url : {"https://id.example.com/authorize\0.evil.example/"s, "https://id.example.com\0/"s,
                                 "\0https://id.example.com/"s, "https://id.example.com/\0"s}) {
    // Prints the length on failure, since the text itself contains a NUL.
    EXPECT_FALSE(parse_web_url(url)) << url.size();
    EXPECT_FALSE(check_authorize_url(url, "https://id.example.com/authorize")) << url.size();
  }
  const std::string good = "https://id.example.com/token";
  const std::string bad = "https://id.example.com/token\0x"s;
  // The control: without a NUL this set is accepted, so the three refusals below come from the NUL
  // alone, placed in the token URL, the authorize URL and the issuer in turn.
  EXPECT_FALSE(check_flow_urls(with_urls("https://id.example.com/a", good, "https://id.example.com")));
  EXPECT_TRUE(check_flow_urls(with_urls("https://id.example.com/a", bad, "https://id.example.com")));
  EXPECT_TRUE(check_flow_urls(with_urls("https://id.example.com/a\0b"s, good, "https://id.example.com")));
  EXPECT_TRUE(check_flow_urls(with_urls("https://id.example.com/a", good, "https://id.example.com\0"s)));
}

// A name matches as a whole and by case, so themes and Theme do not count. It may lack a value or
// an equals sign, and empty pieces between ampersands are passed over.
TEST(QueryHasKey, ComparesRawNames) {
  EXPECT_TRUE(query_has_key("a=1&theme=x", "theme"));
  EXPECT_TRUE(query_has_key("theme", "theme"));
  EXPECT_TRUE(query_has_key("&&theme=&", "theme"));
  EXPECT_FALSE(query_has_key("themes=1&Theme=2", "theme"));
  EXPECT_FALSE(query_has_key("", "theme"));
}

TEST(Text, PercentEncodingAndUtf8) {
  // Letters, digits and - . _ ~ pass through; the rest is escaped byte by byte with upper-case
  // hex, so é takes two escapes.
  EXPECT_EQ(base::percent_encode("aZ09-._~ /+%\xC3\xA9"), "aZ09-._~%20%2F%2B%25%C3%A9");
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));       // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));   // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));       // cut short
  // The callback request is repaired before it is read: one U+FFFD per maximal invalid subpart.
  EXPECT_EQ(nimbra::base::repaired_utf8("a\xFF" "b\xE2\x82" "c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  // Three bytes of an unfinished four-byte character form one subpart, so they give one
  // replacement character and not three.
  EXPECT_EQ(nimbra::base::repaired_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
  // The byte that breaks a sequence is not swallowed: z is kept after the replacement.
  EXPECT_EQ(nimbra::base::repaired_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");
}

// Out-of-range values stop at the nearest limit instead of wrapping. Converting NaN, a negative or
// a too large double straight to an unsigned integer is undefined in C++, so the helper has to
// settle those cases first.
TEST(Limits, ConstantsAndDeadlinesSaturate) {
  EXPECT_EQ(to_u64_saturating(std::nan("")), 0u);
  EXPECT_EQ(to_u64_saturating(-5), 0u);
  EXPECT_EQ(to_u64_saturating(120.9), 120u);
  EXPECT_EQ(to_u64_saturating(1e30), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(scale_saturating(std::numeric_limits<uint64_t>::max(), std::chrono::milliseconds(1000)),
            std::chrono::milliseconds::max());
  // 4294967295 minutes are about 2.6e14 milliseconds, which fits in 64 bits, so this product is
  // exact and not clamped.
  EXPECT_EQ(scale_saturating(4294967295u, std::chrono::milliseconds(60'000)).count(), 4294967295LL * 60'000);
  auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(deadline_after(now, std::chrono::milliseconds::max()), std::chrono::steady_clock::time_point::max());
  // The same span does fit in milliseconds, but on a clock with nanosecond ticks it is about
  // 2.6e20, beyond the 9.2e18 a signed 64-bit count can hold, so the deadline becomes the far end
  // of the clock.
  EXPECT_EQ(deadline_after(now, std::chrono::milliseconds(4294967295LL * 60'000)),
            std::chrono::steady_clock::time_point::max());
  EXPECT_EQ(deadline_after(now, std::chrono::milliseconds(5)), now + std::chrono::milliseconds(5));
}

// One slot holds the flag of the current flow. Registering sets the flag already there and takes
// its place, and clearing empties the slot only if it still holds the flag passed in. Without that
// check, a superseded flow that ends late would leave the newer one impossible to cancel.
TEST(FlowCancel, NewestFlowCancelsTheOneBeforeAndKeepsItsSlot) {
  auto first = register_flow_cancel();
  auto second = register_flow_cancel();
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  clear_flow_cancel(first);  // the superseded flow ends: the newer flag stays registered
  cancel_oauth_flow();
  // Proves that the late clear above left the second flag in the slot, as cancelling still reaches
  // it.
  EXPECT_TRUE(second->load());
  clear_flow_cancel(second);
  auto third = register_flow_cancel();
  // Empties the slot, which also leaves no registered flag behind for other tests in the process.
  clear_flow_cancel(third);
  cancel_oauth_flow();  // nothing registered: nothing to set
  EXPECT_FALSE(third->load());
}

}  // namespace
}  // namespace nimbra::oauth
