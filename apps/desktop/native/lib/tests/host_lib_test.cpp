// Pure parts of the host: launch arguments, URLs and their class, constants, CmdError, main window sizes.
#include <gtest/gtest.h>

#include "nimbra/host/cmd_error.hpp"
#include "nimbra/host/constants.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/host/navigation.hpp"
#include "nimbra/host/startup.hpp"

using namespace nimbra::host;

namespace {
// Puts a program path in front, as in a real argv, so the cases list only what follows it.
LaunchArgs parse(std::vector<std::string> args, bool dev = false) {
  args.insert(args.begin(), "/usr/bin/nimbra");
  return parse_launch_args(args, dev, "ltr");
}
}  // namespace

// The rows fix these rules: the last opener switch wins, and so does the first acceptable link. A
// malformed link of the current scheme sets the rejected flag, which stays set when a good link
// follows. A link of another scheme, or with its scheme in capitals, is ignored without being
// rejected.
TEST(LaunchArgsParse, SwitchesOpenersAndLinks) {
  std::string max_link = "nimbra://" + std::string(kDeepLinkMaxBytes - 9, 'a');
  struct Case {
    // The bytes C2 85 in one row are valid UTF-8 for the control character U+0085. That literal is
    // split before "b" because a hex escape would otherwise take the "b" as another digit.
    std::vector<std::string> args;
    bool dev;
    std::optional<std::string> opener, url;
    bool rejected;
  } cases[] = {
      {{"--timer", "--capture"}, false, "capture", std::nullopt, false},
      {{"--capture", "--timer"}, false, "timer", std::nullopt, false},
      {{"nimbra://a", "nimbra://b"}, false, std::nullopt, "nimbra://a", false},
      {{max_link}, false, std::nullopt, max_link, false},
      {{max_link + "a"}, false, std::nullopt, std::nullopt, true},
      {{"nimbra://a\tb"}, false, std::nullopt, std::nullopt, true},
      {{"nimbra://a\xC2\x85" "b"}, false, std::nullopt, std::nullopt, true},
      {{"nimbra://a\xFF"}, false, std::nullopt, std::nullopt, true},  // not UTF-8
      {{"\xFF\xFE"}, false, std::nullopt, std::nullopt, false},       // not UTF-8, not a link: ignored
      {{"nimbra://bad host/x"}, false, std::nullopt, std::nullopt, true},
      {{"NIMBRA://a"}, false, std::nullopt, std::nullopt, false},
      {{"nimbra://a"}, true, std::nullopt, std::nullopt, false},
      {{"nimbra-dev://a"}, true, std::nullopt, "nimbra-dev://a", false},
      {{"nimbra://bad link", "nimbra://ok"}, false, std::nullopt, "nimbra://ok", true},
  };
  for (auto& c : cases) {
    auto a = parse(c.args, c.dev);
    // Cut to 40 bytes to keep failure messages short for the longest links.
    std::string what = c.args[0].substr(0, 40);
    EXPECT_EQ(a.opener ? std::optional<std::string>(opener_text(*a.opener)) : std::nullopt, c.opener) << what;
    EXPECT_EQ(a.url, c.url) << what;
    EXPECT_EQ(a.link_rejected, c.rejected) << what;
    EXPECT_EQ(a.scheme, c.dev ? "nimbra-dev" : "nimbra");
  }
}

TEST(LaunchArgsParse, StartHiddenAndJsonForm) {
  EXPECT_FALSE(start_hidden_of(parse({"--safe-mode"})));
  for (auto args : std::vector<std::vector<std::string>>{{"--hidden"}, {"--compact"}, {"nimbra://x"}, {"nimbra://x y"}})
    EXPECT_TRUE(start_hidden_of(parse(args))) << args[0];
  // Compared as text, so the order of the keys and the explicit nulls are part of the form.
  auto j = launch_args_json(parse({"--quit", "--safe-mode"}));
  EXPECT_EQ(j.dump(),
            R"({"identity":"release","scheme":"nimbra","hidden":false,"opener":null,"quit":true,"safeMode":true,)"
            R"("url":null,"linkRejected":false,"osLayoutDir":"ltr"})");
}

// The scheme matches in either case, but the app's own scheme with a port is blocked rather than
// internal. Text that is no URL is blocked too.
TEST(Navigation, ClassifiesUrls) {
  struct Case {
    const char* url;
    UrlClass cls;
  } cases[] = {
      {"nimbra-app://localhost/index.html?win=main", UrlClass::Internal},
      {"NIMBRA-APP://localhost/x", UrlClass::Internal},
      {"nimbra-app://localhost:8080/x", UrlClass::Blocked},
      {"https://example.com", UrlClass::External},
      {"HTTP://127.0.0.1:3000/cb", UrlClass::External},
      {"mailto:a@b.c", UrlClass::External},
      {"file:///tmp/x", UrlClass::Blocked},
      {"about:blank", UrlClass::Blocked},
      {"javascript:alert(1)", UrlClass::Blocked},
      {"data:text/plain,x", UrlClass::Blocked},
      {"not a url", UrlClass::Blocked},
  };
  for (auto& c : cases) EXPECT_EQ(classify_url_text(c.url), c.cls) << c.url;
}

TEST(Constants, NumbersByNameAndPath) {
  EXPECT_EQ(k_number("desktopDefaultW"), 1360.0);
  EXPECT_EQ(k_number_at("timerWin", {"heights", "running"}), 132.0);
  EXPECT_EQ(k_number_at("stickyWin", {"minH"}), 220.0);
  // stickyWin exists but holds an object, as the line above shows; asking for it as a number dies
  // with the same message as an absent key.
  EXPECT_DEATH(k_number("stickyWin"), "K.stickyWin is missing from k.json");
  EXPECT_DEATH(k_number("noSuchKey"), "K.noSuchKey is missing from k.json");
  EXPECT_DEATH(k_number_at("timerWin", {"heights", "nope"}), "K.timerWin.heights.nope is missing from k.json");
}

TEST(CmdErrorForms, JsonAndDebugText) {
  auto e = cmd_error("internal", "a \"quoted\" text");
  EXPECT_EQ(cmd_error_json(e).dump(), R"({"code":"internal","message":"a \"quoted\" text"})");
  EXPECT_EQ(cmd_error_debug(e), R"(CmdError { code: "internal", message: "a \"quoted\" text" })");
  // Errors from the framework carry only a message, so they all get the code "internal".
  EXPECT_EQ(cmd_error_from_framework(nimbra::fw::Error{"boom"}), (CmdError{"internal", "boom"}));
}

// Only the heights follow the monitor. At 1080 the usual 768 and 800 fit; at 780 the minimum stays
// 768 and the initial height drops to 780; at 700 both become 700. A height of 0 gives the usual
// sizes instead of shrinking the window to nothing.
TEST(MainWindow, SizesFollowThePrimaryMonitorHeight) {
  struct Case {
    double h, min_h, init_h;
  } cases[] = {{700, 700, 700}, {1080, 768, 800}, {0, 768, 800}, {780, 768, 780}};
  for (auto& c : cases) {
    auto s = main_window_sizes(c.h);
    EXPECT_EQ(s.min.width, 1280);
    EXPECT_EQ(s.initial.width, 1360);
    EXPECT_EQ(s.min.height, c.min_h) << c.h;
    EXPECT_EQ(s.initial.height, c.init_h) << c.h;
  }
}
