// The launcher's desktop entry: what it carries, how outside text is made safe in it, and that the desktop's own
// validator accepts it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nimbra/platform/launcher_entry.hpp"

using namespace nimbra::platform;
namespace fs = std::filesystem;

namespace {

// Each case works in a fresh folder under /tmp that holds both the registry file and the
// applications folder, so cases share no files. SetUp builds the place from it, a case commits a
// jump list, and entry() reads the written .desktop file back as text for comparison.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nimbra-launcher-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
    place_ = {std::make_shared<Registry>((root_ / "registry.json").string()), (root_ / "applications").string(),
              "zuzi.ulvo.nimbra2", "Nimbra", {"nimbra"}};
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string entry() const {
    std::ifstream in(root_ / "applications" / "zuzi.ulvo.nimbra2.desktop");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root_;
  LauncherPlace place_;
};

}  // namespace

TEST_F(Launcher, TheJumpListBecomesDesktopActionsThatTheValidatorAccepts) {
  // A program path with a blank and a quote, and titles with line breaks, controls and a backslash.
  const std::string exe = "/opt/My Apps/nim\"bra";
  ASSERT_TRUE(place_.registry->set_string("Software\\Classes\\AppUserModelId\\zuzi.ulvo.nimbra2", "DisplayName",
                                          "Nimbra\nExec=/bin/evil").ok());
  auto list = launcher_jump_list(place_);
  ASSERT_TRUE(list->commit("zuzi.ulvo.nimbra2", exe,
                           {{false, "Quick\r\ncapture", "--capture"}, {true, {}, {}}, {false, "Timer\x07 \\ 50%", "--timer"},
                            {true, {}, {}}, {false, "\xD8\xAE\xD8\xB1\xD9\x88\xD8\xAC", "--quit"}})
                  .ok());
  const std::string text = entry();
  EXPECT_NE(text.find("Name=NimbraExec=/bin/evil\n"), std::string::npos) << text;
  // The leading line feed matters: the same text still occurs inside the Name value, and only at
  // the start of a line would it be an Exec key.
  EXPECT_EQ(text.find("\nExec=/bin/evil"), std::string::npos);
  EXPECT_NE(text.find("StartupWMClass=zuzi.ulvo.nimbra2\n"), std::string::npos);
  EXPECT_NE(text.find("MimeType=x-scheme-handler/nimbra;\n"), std::string::npos);
  EXPECT_NE(text.find("Actions=capture;timer;quit;\n"), std::string::npos);
  // The quote in the path is escaped twice: once for the quoted Exec argument, giving \", then as
  // a desktop-file string, which doubles the backslash to \\". The action id is the argument
  // without its leading dashes.
  EXPECT_NE(text.find("[Desktop Action capture]\nName=Quickcapture\nExec=\"/opt/My Apps/nim\\\\\"bra\" --capture\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Name=Timer \\\\ 50%\n"), std::string::npos) << text;

  const std::string cmd = "desktop-file-validate '" + (root_ / "applications" / "zuzi.ulvo.nimbra2.desktop").string() +
                          "' > '" + (root_ / "validate.txt").string() + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(root_ / "validate.txt");
  std::stringstream out;
  out << in.rdbuf();
  ASSERT_TRUE(WIFEXITED(rc)) << out.str();
  EXPECT_EQ(WEXITSTATUS(rc), 0) << out.str() << "\n" << text;
  EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();

  // An empty list takes the actions away and keeps the rest.
  ASSERT_TRUE(list->commit("zuzi.ulvo.nimbra2", exe, {}).ok());
  EXPECT_EQ(entry().find("Actions="), std::string::npos);
  // entry() gives an empty string for a missing file, which would satisfy the check above; this
  // one shows that the file is still there.
  EXPECT_NE(entry().find("MimeType=x-scheme-handler/nimbra;"), std::string::npos);
}

TEST_F(Launcher, AProgramPathThatCannotBeAnExecLineIsRefused) {
  auto list = launcher_jump_list(place_);
  // Titles just lose their line breaks, but a path without its line break would name a different
  // program, so the whole commit fails.
  auto st = list->commit("zuzi.ulvo.nimbra2", "/opt/bad\npath", {{false, "Quit", "--quit"}});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, WinosErrorKind::IoError);
  EXPECT_FALSE(fs::exists(root_ / "applications" / "zuzi.ulvo.nimbra2.desktop"));
}

TEST(DesktopEntryText, RemovesControlsAndLineBreaksAndEscapesBackslashes) {
  // The literal is split after \x01 because the e would otherwise be read as another hex digit.
  // The last two sequences removed are U+0085 and U+2028, line breaks outside ASCII.
  EXPECT_EQ(desktop_entry_text("a\nb\rc\td\x01" "e\\f\xC2\x85g\xE2\x80\xA8h"), "abcde\\\\fgh");
}
