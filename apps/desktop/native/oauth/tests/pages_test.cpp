// Result page addresses and the inline page served when the provider's success page is out of reach.
#include <gtest/gtest.h>

#include "oauth/result_pages.hpp"
#include "oauth/token_http.hpp"

namespace nimbra::oauth {
namespace {

using json = nlohmann::json;

// Checks how a sign-in outcome is turned into a page address on the issuer, and how a fallback
// HTML page is built from a JSON description. Both builders take values from elsewhere, so the
// cases pair odd input with the exact text expected. In the address, a bad error code is replaced
// and a bad request id is left out, while in the inline page unusable members simply vanish.
// Results are compared as whole strings, so parameter order and markup are fixed too.
TEST(ResultPageUrl, CleansWhatGoesIntoTheAddress) {
  // These sit on the length limits: a request id of 128 characters is kept and one of 129 is
  // dropped, while an error code of 65 is replaced by server_error.
  const std::string id128(128, 'a'), id129(129, 'a'), err65(65, 'e');
  struct Case {
    std::string issuer;
    ResultPage page;
    // Language and theme are matched exactly: "AR" and "Dark" fall back to en and light instead of
    // being lower-cased.
    std::string lang, theme, url;
  } cases[] = {
      {"https://id.test", ResultPage::failed("invalid_request", std::nullopt), "en", "light",
       "https://id.test/desktop/sign-in-failed?error=invalid_request&lang=en&theme=light"},
      {"https://id.test///", ResultPage::signed_in(), "ar", "dark",
       "https://id.test/desktop/signed-in?lang=ar&theme=dark"},
      {"https://id.test/", ResultPage::canceled(), "AR", "Dark",
       "https://id.test/desktop/sign-in-canceled?lang=en&theme=light"},
      {"https://id.test", ResultPage::timed_out(), "x", "", "https://id.test/desktop/sign-in-timed-out?lang=en&theme=light"},
      {"https://id.test", ResultPage::failed("invalid_grant", "req-1.a_B"), "en", "light",
       "https://id.test/desktop/sign-in-failed?error=invalid_grant&request_id=req-1.a_B&lang=en&theme=light"},
      {"https://id.test", ResultPage::failed("Invalid-Grant", "has space"), "en", "light",
       "https://id.test/desktop/sign-in-failed?error=server_error&lang=en&theme=light"},
      {"https://id.test", ResultPage::failed(err65, id129), "en", "light",
       "https://id.test/desktop/sign-in-failed?error=server_error&lang=en&theme=light"},
      {"https://id.test", ResultPage::failed("x", id128), "en", "light",
       "https://id.test/desktop/sign-in-failed?error=x&request_id=" + id128 + "&lang=en&theme=light"},
      {"https://id.test", ResultPage::failed("x", ""), "en", "light",
       "https://id.test/desktop/sign-in-failed?error=x&lang=en&theme=light"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_page_url(c.issuer, c.page, c.lang, c.theme), c.url);
}

// A code that breaks the rule is replaced as a whole, not trimmed or repaired: 64 letters pass, 65
// give server_error, and so does a single digit, as in err1.
TEST(SanitizeErrorCode, LowerCaseLettersAndUnderscoresUpTo64) {
  EXPECT_EQ(sanitize_error_code("access_denied"), "access_denied");
  EXPECT_EQ(sanitize_error_code(std::string(64, 'z')), std::string(64, 'z'));
  for (std::string bad : {std::string(), std::string(65, 'z'), std::string("Bad"), std::string("a-b"),
                          std::string("a b"), std::string("err1"), std::string("\xC3\xA9")})
    EXPECT_EQ(sanitize_error_code(bad), "server_error") << bad;
}

TEST(InlineResultPage, ExactPageWithStyleAndMark) {
  json page = {{"title", "Signed <in>"}, {"body", "Tom & Jerry's \"app\""}, {"bg", "#A0b1C2"}, {"fg", "#000000"},
               {"markSvg", "<svg viewBox=\"0 0 1 1\"><path d=\"M0 0\"/></svg>"}};
  // The title is escaped in both places it appears. The mark gains an xmlns attribute and is then
  // percent-encoded, so its quotes cannot end the src attribute. Direction follows the language
  // argument, here ar to rtl.
  EXPECT_EQ(inline_result_page(page, "ar"),
            "<!doctype html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>Signed &lt;in&gt;"
            "</title></head><body style=\"background:#A0b1C2;color:#000000\"><img alt=\"\" src=\"data:image/svg+xml,"
            "%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%20viewBox%3D%220%200%201%201%22%3E%3Cpath"
            "%20d%3D%22M0%200%22%2F%3E%3C%2Fsvg%3E\"><h1>Signed &lt;in&gt;</h1><p>Tom &amp; Jerry&#39;s "
            "&quot;app&quot;</p></body></html>");
}

// Language and direction come from the argument, not from members of the page. Colours need six
// hex digits and must come as a pair, so one good colour alone gives no style attribute.
TEST(InlineResultPage, DegradesOnMissingOrMalformedMembers) {
  const std::string empty_en =
      "<!doctype html><html lang=\"en\" dir=\"ltr\"><head><meta charset=\"utf-8\"><title></title></head><body>"
      "<h1></h1><p></p></body></html>";
  for (json page : {json(nullptr), json("text"), json::array(), json{{"lang", "ar"}, {"dir", "rtl"}},
                    json{{"title", 5}, {"markSvg", 7}}, json{{"markSvg", ""}}, json{{"bg", "#fff"}, {"fg", "#000000"}},
                    json{{"bg", "#ffffff"}}, json{{"bg", "white"}, {"fg", "black"}}})
    EXPECT_EQ(inline_result_page(page, "en"), empty_en) << page.dump();
}

TEST(InlineResultPage, MarkNamespaceRule) {
  // Cuts the encoded mark out of the page. The 8 is the length of "svg+xml,", and the end is found
  // by the quote that closes src just before the heading. It needs a non-empty mark, since without
  // one the page has no image.
  auto img = [](const std::string& svg) {
    std::string p = inline_result_page(json{{"markSvg", svg}}, "en");
    auto a = p.find("svg+xml,"), b = p.find("\"><h1>");
    return p.substr(a + 8, b - a - 8);
  };
  // Already declared (with or without a value): unchanged.
  EXPECT_EQ(img("<svg xmlns=\"x\">"), "%3Csvg%20xmlns%3D%22x%22%3E");
  EXPECT_EQ(img("<svg\txmlns>"), "%3Csvg%09xmlns%3E");
  // Only a prefixed namespace: the SVG namespace is added.
  EXPECT_EQ(img("<svg xmlns:xlink=\"l\">"),
            "%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%20xmlns%3Axlink%3D%22l%22%3E");
  // No root element or no end of it: unchanged.
  EXPECT_EQ(img("<SVG>"), "%3CSVG%3E");
  EXPECT_EQ(img("<svg"), "%3Csvg");
}

}  // namespace
}  // namespace nimbra::oauth
