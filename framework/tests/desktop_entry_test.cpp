// Desktop entries written for start at login and for the URL-scheme handler, and deep-link delivery.
#include <sys/stat.h>

#include <algorithm>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/autostart.hpp"
#include "nimbra/fw/plugins/deep_link.hpp"

namespace nimbra::fw::testing {
namespace {

// Starts the autostart and deep-link plugins inside a TestApp, with a TempEnv supplying the config
// and data folders, and compares the desktop entries they write as whole files. The autostart
// tests work through page commands, while the deep-link tests pass argument lists to handle_args
// and then look at its result, the events sent to windows and what get_current answers. TempEnv is
// declared first in each test, so it outlives the app that writes into it.
constexpr const char* kId = "test.nimbra.entries";

// The entries' Exec line names the running binary, so the expected text has to be computed from
// the test's own path.
std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(Autostart, EntryQuotesArgumentsAndFollowsTheDesktopSwitches) {
  TempEnv env;
  TestApp::Options o;
  o.identifier = kId;
  // One argument per quoting case: plain, space, percent sign, dollar, backslash, double quote and
  // empty.
  o.plugins = {plugins::autostart_plugin({"--hidden", "a b", "100%", "$HOME", "back\\slash", "say \"hi\"", ""})};
  o.permissions = {"autostart:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  std::string file = env.config_home() + "/autostart/" + kId + ".desktop";

  auto call = [&](const char* cmd) { return app.call("main", std::string("plugin:autostart|") + cmd); };
  EXPECT_EQ(call("is_enabled").value, false);
  ASSERT_TRUE(call("enable").ok);
  // Two layers of escaping add up. Quoting turns the one backslash of back\slash into two, and
  // escaping the entry's value doubles them to four; $HOME likewise gets one backslash and then
  // two. A percent sign is doubled without needing quotes, and the empty argument stays visible as
  // a pair of quotes.
  EXPECT_EQ(read_text(file),
            "[Desktop Entry]\nType=Application\nName=Nimbra Test\nExec=" + self_exe() +
                " --hidden \"a b\" 100%% \"\\\\$HOME\" \"back\\\\\\\\slash\" \"say \\\\\"hi\\\\\"\" \"\"\n"
                "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(call("is_enabled").value, true);

  // Switched off from the desktop's settings: the entry stays but does not run.
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    // The file still exists after this, so is_enabled has to judge by its content and not by its
    // presence.
    write_text(file, "[Desktop Entry]\nType=Application\nExec=x\n" + std::string(off) + "\n");
    EXPECT_EQ(call("is_enabled").value, false) << off;
  }
  // The entry is in its switched-off form at this point, and disable must still remove it.
  ASSERT_TRUE(call("disable").ok);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(call("is_enabled").value, false);
  EXPECT_TRUE(call("disable").ok) << "disabling twice is no error";
}

TEST(Autostart, CommandsNeedTheirPermission) {
  TempEnv env;
  TestApp::Options o;
  o.identifier = kId;
  o.plugins = {plugins::autostart_plugin({"--hidden"})};
  // Only is_enabled is granted, so enable must be refused although both commands belong to the
  // same plugin.
  o.permissions = {"autostart:allow-is-enabled"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  EXPECT_TRUE(app.call("main", "plugin:autostart|is_enabled").ok);
  Answer a = app.call("main", "plugin:autostart|enable");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Command plugin:autostart|enable not allowed by ACL");
}

TEST(DeepLink, RegistersTheSchemesOnceAndDeliversOnlyTheirLinks) {
  TempEnv env;
  std::string file = env.data_home() + "/applications/" + kId + "-url-handler.desktop";
  // Both starts use the same options, which is what makes the second entry's text identical to the
  // first.
  auto make = [&] {
    TestApp::Options o;
    o.identifier = kId;
    o.deep_link_schemes = {"nimbra-test"};
    // The plugin gets no schemes of its own here; nimbra-test comes from the app's
    // deep_link_schemes.
    o.plugins = {plugins::deep_link_plugin({})};
    o.permissions = {"deep-link:default"};
    return std::make_unique<TestApp>(std::move(o));
  };
  auto app = make();
  ASSERT_TRUE(app->built()) << app->build_error();
  // In a desktop entry %u stands for the one URL being opened, and the MimeType list ends with a
  // semicolon even with a single scheme.
  EXPECT_EQ(read_text(file), "[Desktop Entry]\nType=Application\nName=Nimbra Test\nExec=" + self_exe() +
                                 " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/nimbra-test;\n");
  struct stat first {};
  ASSERT_EQ(::stat(file.c_str(), &first), 0);

  app->open_window("main");
  auto dl = std::dynamic_pointer_cast<plugins::DeepLinkPlugin>(app->handle().plugin("deep-link"));
  ASSERT_TRUE(dl);
  EXPECT_EQ(app->call("main", "plugin:deep-link|get_current").value, nullptr);
  // A link of another scheme yields an empty result, and the single event counted further down
  // shows that it sent nothing.
  EXPECT_TRUE(dl->handle_args(app->handle(), {"/usr/bin/nimbra", "--hidden", "other://x"}).empty());
  // The scheme matches in either case and the link keeps its spelling. Dropped are a link with the
  // byte 0xff, which is not valid UTF-8, a longer scheme that merely starts the same, and one with
  // a single slash. The length 15 is the 14 characters of the prefix plus that byte.
  auto links = dl->handle_args(app->handle(), {"/usr/bin/nimbra", "nimbra-test://open/1", "--hidden",
                                               "NIMBRA-TEST://Open/2", std::string("nimbra-test://\xff", 15),
                                               "nimbra-testx://no", "nimbra-test:/one-slash"});
  json want = {"nimbra-test://open/1", "NIMBRA-TEST://Open/2"};
  EXPECT_EQ(json(links), want);
  auto events = app->wait_events(plugins::kDeepLinkEvent);
  // Both links travel in one event as an array, not in one event each.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "main");
  EXPECT_EQ(events[0].payload, want);
  // Delivery does not use the links up: a page that asks later still gets them.
  EXPECT_EQ(app->call("main", "plugin:deep-link|get_current").value, want);
  // The first app is gone before the second is made, as with a real restart.
  app.reset();

  // The next start finds the entry as it would write it and leaves it alone.
  app = make();
  ASSERT_TRUE(app->built()) << app->build_error();
  struct stat second {};
  ASSERT_EQ(::stat(file.c_str(), &second), 0);
  // Replacing the entry by renaming a new file over it would give it another inode, so an equal
  // number shows that it was not replaced.
  EXPECT_EQ(first.st_ino, second.st_ino);
}

// The host decides which links pages may see and which windows get them; a test run leaves the desktop alone.
TEST(DeepLink, DeliversOnlyAcceptedLinksToTheNamedWindows) {
  TempEnv env;
  TestApp::Options o;
  o.identifier = kId;
  o.deep_link_schemes = {"nimbra-test"};
  plugins::DeepLinkOptions options;
  options.accept = [](const std::vector<std::string>& args) {
    std::vector<std::string> out;
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    for (const auto& a : args)
      if (a.rfind("nimbra-test://ok/", 0) == 0) out.push_back(a);
    return out;
  };
  options.windows = {"main", "task-1"};
  options.desktop_entries = plugins::DesktopEntries::Off;
  o.plugins = {plugins::deep_link_plugin({}, options)};
  o.permissions = {"deep-link:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  // The window capture is open but not named in options.windows, so it must hear nothing.
  for (const char* label : {"main", "capture", "task-1"}) app.open_window(label);
  auto dl = std::dynamic_pointer_cast<plugins::DeepLinkPlugin>(app.handle().plugin("deep-link"));
  ASSERT_TRUE(dl);

  EXPECT_TRUE(dl->handle_args(app.handle(), {"/usr/bin/nimbra", "nimbra-test://no/1"}).empty());
  auto links = dl->handle_args(app.handle(), {"/usr/bin/nimbra", "nimbra-test://no/2", "nimbra-test://ok/3"});
  EXPECT_EQ(json(links), json({"nimbra-test://ok/3"}));
  // Three events are asked for although two are expected, so that a stray one for capture has time
  // to show up.
  auto events = app.wait_events(plugins::kDeepLinkEvent, 3, std::chrono::milliseconds(300));
  std::vector<std::string> labels;
  for (const auto& e : events) {
    labels.push_back(e.label);
    EXPECT_EQ(e.payload, json({"nimbra-test://ok/3"}));
  }
  // The order in which the windows get their event is not part of the check.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "task-1"}));
  EXPECT_EQ(app.call("main", "plugin:deep-link|get_current").value, json({"nimbra-test://ok/3"}));
  // With desktop entries off, not even the folder for them may appear.
  EXPECT_FALSE(std::filesystem::exists(env.data_home() + "/applications"));
}

TEST(DeepLink, RefusesAnInvalidScheme) {
  TempEnv env;
  TestApp::Options o;
  o.identifier = kId;
  // A space cannot be part of a URL scheme. The mistake surfaces as a failed build of the app,
  // before any command could run.
  o.plugins = {plugins::deep_link_plugin({"bad scheme"})};
  TestApp app(std::move(o));
  EXPECT_FALSE(app.built());
  EXPECT_NE(app.build_error().find("not a valid URL scheme"), std::string::npos) << app.build_error();
}

}  // namespace
}  // namespace nimbra::fw::testing
