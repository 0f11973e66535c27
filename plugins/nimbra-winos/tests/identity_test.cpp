// The program's identity: which builds register themselves and what a registration leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nimbra/winos/identity.hpp"

using namespace nimbra::winos;
namespace fs = std::filesystem;

// The length limit is tested on both sides, with 128 characters accepted and 129 refused. The
// other refused values are an empty text, a doubled dot, a leading dot, an underscore and a letter
// outside ASCII.
TEST(Identity, AcceptsOnlyPlainIdentifiers) {
  EXPECT_TRUE(is_valid_aumid("zuzi.ulvo.nimbra2"));
  EXPECT_TRUE(is_valid_aumid(std::string(128, 'a')));
  for (const std::string bad : {std::string(129, 'a'), std::string(), std::string("a..b"), std::string(".a"),
                                std::string("a_b"), std::string("n\xC3\xA9")})
    EXPECT_FALSE(is_valid_aumid(bad)) << bad;
}

// Registration is skipped only if the program lies directly in an installed folder and the
// identifier has no ".dev" or ".e2e" ending.
TEST(Identity, OnlyAnInstalledReleaseBuildSkipsRegistration) {
  const std::vector<std::string> installed = {"/usr/local/bin"};
  EXPECT_FALSE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2", "/usr/local/bin/nimbra", installed));
  // Doubled slashes in the path and a trailing slash on the folder must not change the result.
  EXPECT_FALSE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2", "//usr/local//bin/nimbra", {"/usr/local/bin/"}));
  // A folder below the installed one does not count as installed.
  EXPECT_TRUE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2", "/usr/local/bin/sub/nimbra", installed));
  EXPECT_TRUE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2", "/home/u/Desktop/nimbra", installed));
  EXPECT_TRUE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2.dev", "/usr/local/bin/nimbra", installed));
  EXPECT_TRUE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2.e2e", "/usr/local/bin/nimbra", installed));
  // A bare program name has no folder to compare, so it registers.
  EXPECT_TRUE(needs_dev_aumid_registration("zuzi.ulvo.nimbra2", "nimbra", installed));
}

// Gives each test a temporary folder of its own, so the registry file and icon of one test cannot
// affect another.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/nimbra-identity-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Registration, WritesTheNameAndTheIconAndRepairsAChangedIcon) {
  nimbra::platform::Registry reg((root_ / "registry.json").string());
  // Neither folder level exists yet, so registering has to create both.
  const std::string folder = (root_ / "data" / "id").string();
  ASSERT_TRUE(register_aumid(reg, "Root", "zuzi.ulvo.nimbra2", "  Nimbra  ", folder).ok());
  // The name is stored with its outer spaces; the blank check further down refuses a name but does
  // not trim one.
  EXPECT_EQ(reg.read_string("Root\\zuzi.ulvo.nimbra2", "DisplayName"), "  Nimbra  ");
  const fs::path icon = fs::path(folder) / "aumid-icon.png";
  EXPECT_EQ(reg.read_string("Root\\zuzi.ulvo.nimbra2", "IconUri"), icon.string());
  EXPECT_EQ(fs::file_size(icon), aumid_icon_bytes().size());
  EXPECT_EQ(aumid_icon_bytes().substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));

  // An unchanged icon is left alone; a truncated one is written again.
  auto stamp = fs::last_write_time(icon);
  ASSERT_TRUE(register_aumid(reg, "Root", "zuzi.ulvo.nimbra2", "Nimbra", folder).ok());
  // An equal write time shows that the file was not rewritten with the same content.
  EXPECT_EQ(fs::last_write_time(icon), stamp);
  fs::resize_file(icon, 10);
  ASSERT_TRUE(register_aumid(reg, "Root", "zuzi.ulvo.nimbra2", "Nimbra", folder).ok());
  EXPECT_EQ(fs::file_size(icon), aumid_icon_bytes().size());

  auto blank = register_aumid(reg, "Root", "zuzi.ulvo.nimbra2", " \t", folder);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message, "display name is empty");
  // The identifier is checked first, and nothing is written for a refused one.
  auto bad = register_aumid(reg, "Root", "bad id", " ", (root_ / "other").string());
  // The blank name would be refused as well, so the message tells which check ran first.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "identifier is not a valid AUMID");
  EXPECT_FALSE(fs::exists(root_ / "other"));
}

TEST_F(Registration, RegistryReadsOnlyValuesOfTheAskedType) {
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(root_ / "registry.json") << R"({"K":{"one":1,"two":2,"text":"1","big":4294967296,"neg":-1}})";
  nimbra::platform::Registry reg((root_ / "registry.json").string());
  EXPECT_EQ(reg.read_dword("K", "one"), 1u);
  // Text is not converted, even when it spells a number.
  EXPECT_FALSE(reg.read_dword("K", "text"));
  // 4294967296 is one more than 32 bits can hold and -1 is below zero; both give no value instead
  // of wrapping around.
  EXPECT_FALSE(reg.read_dword("K", "big"));
  EXPECT_FALSE(reg.read_dword("K", "neg"));
  EXPECT_FALSE(reg.read_dword("Missing", "one"));
  EXPECT_EQ(reg.read_string("K", "text"), "1");
  // The flags' defaults differ: transparency on, light off, unless the values say otherwise.
  std::ofstream(root_ / "registry.json") << R"({"P":{"EnableTransparency":2,"SystemUsesLightTheme":2}})";
  auto f = nimbra::platform::read_personalize_flags(reg, "P");
  // The value 2 is neither 0 nor 1, so each flag keeps its own default.
  EXPECT_TRUE(f.transparency);
  EXPECT_FALSE(f.light);
  // The file is replaced under the same reg, so the next read has to see the new content and not
  // values kept from before.
  std::ofstream(root_ / "registry.json") << R"({"P":{"EnableTransparency":0,"SystemUsesLightTheme":1}})";
  f = nimbra::platform::read_personalize_flags(reg, "P");
  EXPECT_FALSE(f.transparency);
  EXPECT_TRUE(f.light);
}
