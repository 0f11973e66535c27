// Answers of the asset scheme: how a request path finds its asset, and the page policy with fresh nonces.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <set>

#include "nimbra/fw/assets.hpp"

namespace nimbra::fw {
namespace {

// Feeds small in-memory texts through the asset scheme and checks which asset a request path
// reaches, how page placeholders become nonces, and what policy text goes with them. Store
// compresses each text with Brotli, and build() then hands Assets a table of raw pointers into the
// Store, along with the shared script hashes and the per-page ones. The tests that use a Store
// therefore declare it before the Assets, so that it is destroyed later.
class Store {
 public:
  void add(std::string key, std::string mime, const std::string& text) {
    // The bound goes in as the buffer's capacity, and the encoder overwrites size with the length
    // it really wrote, so out has to be cut to size afterwards.
    size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    files_.push_back({std::move(key), std::move(mime), std::move(out)});
  }
  Assets build() {
    table_.clear();
    // Each Asset only points at strings and bytes owned by files_; nothing is copied here.
    for (auto& f : files_) table_.push_back({f.key.c_str(), f.mime.c_str(), f.data.data(), f.data.size()});
    // The 2 and the 1 are the lengths of kScriptHashes and kPages, and must change together with
    // those arrays.
    return Assets(table_.data(), table_.size(), kScriptHashes, 2, kPages, 1);
  }

 private:
  static constexpr const char* kScriptHashes[] = {"'sha256-main'", "'sha256-vendor'"};
  static constexpr const char* kPageHashList[] = {"'sha256-prepaint'"};
  static constexpr PageHashes kPages[] = {{"/index.html", kPageHashList, 1}};
  struct File {
    std::string key, mime;
    std::vector<uint8_t> data;
  };
  // A deque's push_back leaves existing elements where they are, so pointers taken by an earlier
  // build() survive a later add(). A vector could move the strings when it grows.
  std::deque<File> files_;
  std::vector<Asset> table_;
};

const std::string kPolicy = "default-src 'self'; script-src 'self'; img-src 'self' data:; style-src 'self'";
// The first script has no nonce attribute, so a filled page yields three nonces: two for styles,
// then one for a script. The policy check below relies on that order.
const std::string kPage = R"(<html><head><script>prepaint()</script><style nonce="__NIMBRA_STYLE_NONCE__">b{}</style>
<style nonce="__NIMBRA_STYLE_NONCE__"></style><script nonce="__NIMBRA_SCRIPT_NONCE__"></script></head></html>)";

// The Store is returned before build() runs, so table_ is still empty and holds no pointers that a
// move could upset.
Store sample() {
  Store s;
  s.add("/index.html", "text/html; charset=utf-8", kPage);
  s.add("/assets/app-1.js", "text/javascript; charset=utf-8", "console.log(1)");
  s.add("/settings.html", "text/html; charset=utf-8", "<p>settings</p>");
  s.add("/docs/index.html", "text/html; charset=utf-8", "<p>docs</p>");
  s.add("/a b.txt", "text/plain; charset=utf-8", "spaced");
  return s;
}

std::string text(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(Assets, RequestPathsFindTheirAssetOrFallBackToThePage) {
  Store s = sample();
  Assets assets = s.build();
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/index.html", "/index.html"},     {"", "/index.html"},
      {"/", "/index.html"},               {"/assets/app-1.js", "/assets/app-1.js"},
      {"/assets/app-1.js/", "/assets/app-1.js"},
      {"/settings", "/settings.html"},    {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},     {"/a%20b.txt", "/a b.txt"},
      {"/assets/missing-2.js", "/index.html"},
      {"/../index.html", "/index.html"},  {"/%zz", "/index.html"},
  };
  // A name without extension may reach either a file, as /settings does with /settings.html, or a
  // folder's index, as /docs does with /docs/index.html. A missing script, a climb with .. and the
  // malformed escape %zz all end at /index.html.
  for (const auto& c : cases) {
    const Asset* a = assets.resolve(c.path);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_STREQ(a->key, c.key) << c.path;
  }

  // This store has no /index.html, so there is nothing to fall back to and the answer fails,
  // naming the requested path.
  Store empty;
  empty.add("/app.js", "text/javascript", "x");
  Assets no_page = empty.build();
  AssetResponse r = respond_asset(no_page, kPolicy, "/nothing");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "asset not found: /nothing");
}

TEST(Assets, EveryPageAnswerHasFreshNoncesThatItsPolicyAdmits) {
  Store s = sample();
  Assets assets = s.build();
  // Kept outside the loop so that nonces must differ between answers too: three answers with three
  // nonces each give nine distinct values.
  std::set<std::string> seen;
  for (const char* path : {"/index.html", "/assets/missing.js", "/"}) {
    AssetResponse r = respond_asset(assets, kPolicy, path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mime, "text/html; charset=utf-8");
    std::string page = text(r);
    EXPECT_EQ(page.find("__NIMBRA_"), std::string::npos) << "every placeholder is replaced";
    static const std::regex nonce_attribute(R"re(nonce="([0-9]+)")re");
    std::vector<std::string> nonces;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), nonce_attribute);
         it != std::sregex_iterator(); ++it)
      nonces.push_back((*it)[1]);
    ASSERT_EQ(nonces.size(), 3u);
    for (const auto& n : nonces) EXPECT_TRUE(seen.insert(n).second) << "nonce " << n << " came twice";
    // The script nonce comes before the shared hashes, and the page's own hash comes last. That
    // hash is also expected for /assets/missing.js, so it follows the page served, not the path
    // requested.
    EXPECT_EQ(r.csp, "default-src 'self'; script-src 'self' 'nonce-" + nonces[2] +
                         "' 'sha256-main' 'sha256-vendor' 'sha256-prepaint'; img-src 'self' data:; style-src 'self' "
                         "'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "'");
  }
  AssetResponse script = respond_asset(assets, kPolicy, "/assets/app-1.js");
  ASSERT_TRUE(script.ok);
  EXPECT_EQ(text(script), "console.log(1)");
  EXPECT_EQ(script.csp, "") << "only pages carry the policy";
}

TEST(Assets, ThePagePolicyAddsMissingDirectivesAndKeepsTheOthers) {
  // A directive the policy lacks is appended starting from 'self', even though default-src says
  // 'none'.
  EXPECT_EQ(page_policy("default-src 'none'", {}, {"7"}, {"'sha256-a'"}, {}),
            "default-src 'none'; script-src 'self' 'sha256-a'; style-src 'self' 'nonce-7'");
  // Extra spaces are normalised, and style-src gains nothing because its nonce list is empty.
  EXPECT_EQ(page_policy("script-src 'self' 'unsafe-inline';  style-src  'self'", {"1"}, {}, {}, {"'sha256-p'"}),
            "script-src 'self' 'unsafe-inline' 'nonce-1' 'sha256-p'; style-src 'self'");
}

}  // namespace
}  // namespace nimbra::fw
