// What the program asks of the desktop, through the driver: links handed to the desktop's default handler, links
// of a later start delivered only once accepted and only to the main window, and no desktop entry written by a
// driver run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Waits until the file holds `n` lines; returns what it holds then.
std::vector<std::string> wait_lines(const fs::path& path, size_t n) {
  for (int i = 0; i < 250; ++i) {
    auto lines = lines_of(path);
    if (lines.size() >= n) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines_of(path);
}

// The machine's desktop as the test sets it up in the private system folders: a "browser" that records what it
// was asked to open, the default for https; nothing for mail links.
struct FakeDesktop {
  explicit FakeDesktop(const TempHome& home) : log(home.root / "browser.log") {
    fs::path browser = home.root / "browser.sh";
    write_file(browser, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\n");
    fs::permissions(browser, fs::perms::owner_all);
    fs::path apps = home.root / "data-dirs" / "applications";
    write_file(apps / "nimbra-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/https;\n");
    write_file(home.root / "config-dirs" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=nimbra-test-browser.desktop\n");
  }
  fs::path log;
};

}  // namespace

TEST(SystemOpener, LinksGoToTheDesktopsDefaultHandlerAndAFailureSaysWhy) {
  TempHome home;
  FakeDesktop desktop(home);
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  // The booted program, whose threads all run; a page's link (opened on the worker pool) and a navigation to
  // another site (on the event loop) at the same moment.
  ASSERT_TRUE(d.ctl("page-load", {{"window", "main"}}).contains("ok"));
  const std::string link = "https://example.com/a b?x=1&y='2'";
  int opening = d.send_call("main", "plugin:opener|open_url", {{"url", link}});
  EXPECT_EQ(d.ctl("navigate", {{"window", "main"}, {"url", "https://example.org/"}})["ok"], false);
  auto opened_link = d.answer(opening);
  EXPECT_TRUE(opened_link.contains("ok") && opened_link["ok"].is_null()) << opened_link.dump();
  auto opened = wait_lines(desktop.log, 2);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{link, "https://example.org/"}));

  auto mail = d.call("main", "plugin:opener|open_url", {{"url", "mailto:someone@example.com"}});
  EXPECT_EQ(mail["err"], "cannot open mailto:someone@example.com: no application is set to open mailto links");
  EXPECT_EQ(lines_of(desktop.log).size(), 2u);
}

// Links of a later start reach pages only when the launch-argument checks accepted them, and only the main window.
TEST(DeepLinks, OnlyAcceptedLinksAndOnlyToMain) {
  TempHome home;
  Driver first(home);
  ASSERT_TRUE(first.wait_ready());
  // The first page load pre-creates the capture window and the popup surface: three windows that could listen.
  first.ctl("page-load", {{"window", "main"}});
  for (int i = 0; i < 250 && first.ctl("windows")["ok"].size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(first.ctl("windows")["ok"].size(), 3u);

  auto start_again = [&](const std::vector<std::string>& args) {
    Driver second(home, args);
    EXPECT_EQ(second.wait_exit(5000), 0);
  };
  // A later start with "--capture" always reaches main: once it has, every earlier start has been handled.
  auto settle = [&] {
    start_again({"--capture"});
    for (;;) {
      auto ev = first.event("app:second-instance");
      if (!ev) return false;
      if ((*ev)["payload"]["opener"] == "capture" && (*ev)["payload"]["url"].is_null()) return true;
    }
  };
  struct Case {
    std::vector<std::string> args;
    ojson delivered;  // the payload main gets; null: nothing delivered
  } cases[] = {
      {{"nimbra://task/42"}, ojson::array({"nimbra://task/42"})},
      {{"--hidden", "nimbra://a", "nimbra://b"}, ojson::array({"nimbra://a"})},
      {{"nimbra://bad link"}, nullptr},
      {{"nimbra://x\ty"}, nullptr},
      {{"nimbra://" + std::string(2040, 'a')}, nullptr},  // 2049 bytes
      {{"NIMBRA://task/1"}, nullptr},
      {{"nimbra-dev://task/1"}, nullptr},
      {{std::string("nimbra://\xff")}, nullptr},
  };
  for (const auto& c : cases) {
    start_again(c.args);
    ASSERT_TRUE(settle());
    auto events = first.drain_events("deep-link://new-url");
    if (c.delivered.is_null()) {
      EXPECT_TRUE(events.empty()) << c.args.back() << ": " << ojson(events).dump();
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.args.back() << ": " << ojson(events).dump();
    EXPECT_EQ(events[0]["window"], "main");
    EXPECT_EQ(events[0]["payload"], c.delivered);
  }
  EXPECT_EQ(first.call("main", "plugin:deep-link|get_current")["ok"], ojson::array({"nimbra://a"}));
}

// A driver run registers nothing with the desktop: no URL-scheme handler, no start-at-login entry, even when a
// page turns start at login on.
TEST(DriverRun, WritesNoDesktopEntry) {
  TempHome home;
  {
    Driver d(home, {"nimbra://task/1"});
    ASSERT_TRUE(d.wait_ready());
    EXPECT_EQ(d.call("main", "plugin:autostart|is_enabled")["ok"], false);
    EXPECT_EQ(d.call("main", "plugin:autostart|enable")["ok"], nullptr);
    EXPECT_EQ(d.call("main", "plugin:autostart|is_enabled")["ok"], true);
    EXPECT_EQ(d.finish(), 0);
  }
  EXPECT_FALSE(fs::exists(home.root / "data" / "applications"));
  EXPECT_FALSE(fs::exists(home.root / "config" / "autostart"));
  for (const auto& e : fs::recursive_directory_iterator(home.root))
    EXPECT_NE(e.path().extension(), ".desktop") << e.path();
}
