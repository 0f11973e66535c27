// The compiled-in context: identity, version, plug-in settings, policy and grants, with nothing read at run time.
#include <gtest/gtest.h>

#include "nimbra/host/config.hpp"

using nimbra::host::SemVer;

TEST(Config, TheVersionIsASemanticVersionThatComparesAsOne) {
  EXPECT_EQ(nimbra::host::app_version().text(), "2.0.0");
  struct Case {
    const char* other;
    int order;  // of 2.0.0 against it
  } cases[] = {
      {"2.0.0", 0},       {"2.0.0+build.7", 0}, {"2.0.0-rc.1", 1}, {"1.99.99", 1},
      {"2.0.1", -1},      {"10.0.0", -1},       {"2.1.0-alpha", -1},
  };
  for (const auto& c : cases) {
    auto other = SemVer::parse(c.other);
    ASSERT_TRUE(other) << c.other;
    EXPECT_EQ(nimbra::host::app_version().compare(*other), c.order) << c.other;
    EXPECT_EQ(other->text(), c.other);
  }
  // Pre-releases: numbers below words, numbers by value, a longer list above its prefix.
  auto v = [](const char* t) { return *SemVer::parse(t); };
  EXPECT_LT(v("1.0.0-alpha").compare(v("1.0.0-alpha.1")), 0);
  EXPECT_LT(v("1.0.0-alpha.1").compare(v("1.0.0-alpha.beta")), 0);
  EXPECT_LT(v("1.0.0-beta.2").compare(v("1.0.0-beta.11")), 0);
  for (const char* bad : {"2.0", "2.0.0.0", "02.0.0", "2.0.0-", "2.0.0-01", "2.0.0+", "v2.0.0", "2.0.0-a..b", ""})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(Config, TheContextCarriesTheIdentityThePolicyAndTheCompiledGrants) {
  nimbra::fw::Context c = nimbra::host::build_app_context(nimbra::host::embedded_front_end());
  // The trailing "2" keeps the earlier major version's folders apart.
  EXPECT_EQ(c.identifier, nimbra::host::app_identifier());
  EXPECT_EQ(c.identifier.rfind("zuzi.ulvo.nimbra2", 0), 0u);
  EXPECT_EQ(c.product_name, "Nimbra");
  EXPECT_EQ(c.version, "2.0.0");
  EXPECT_EQ(c.plugin_config, (nimbra::fw::json{{"deep-link", {{"desktop", {{"schemes", c.deep_link_schemes}}}}}}));
  EXPECT_EQ(c.csp, nimbra::host::kReleaseCsp);
  EXPECT_EQ(c.assets, &nimbra::host::embedded_front_end());
  EXPECT_TRUE(c.acl.allowed("main", "launch_args"));
  EXPECT_FALSE(c.acl.allowed("popup-surface", "launch_args"));
}
