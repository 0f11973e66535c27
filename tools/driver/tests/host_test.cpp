// The host seen from outside, through the driver: start-up, launch arguments, second starts, the ACL, the
// close protocol, quit and relaunch, and navigation.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

TEST(Startup, QuitStartExitsAtOnceWithoutWindows) {
  TempHome home;
  // The clock starts before the driver is spawned, so the two-second limit below covers process
  // creation as well as the program's own exit.
  auto t0 = std::chrono::steady_clock::now();
  Driver d(home, {"--quit"});
  EXPECT_EQ(d.wait_exit(2000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // No window state was written by a start that never opened a window.
  EXPECT_FALSE(std::filesystem::exists(home.root / "data/zuzi.ulvo.nimbra2/.window-state.json"));
}

TEST(Startup, LaunchArgsAnswersTheNineMembersInOrder) {
  TempHome home;
  // Two openers and two links compete here. The checks below expect "capture" although `--timer`
  // comes first, and the first of the two links.
  Driver d(home, {"--timer", "--capture", "nimbra://open/list?id=1", "nimbra://second"});
  ASSERT_TRUE(d.wait_ready());
  auto a = d.call("main", "launch_args");
  ASSERT_TRUE(a.contains("ok")) << a.dump();
  // Member order can be checked because `ojson` is an ordered JSON type that keeps members as they
  // came on the line; plain `nlohmann::json` would sort them by name.
  std::vector<std::string> keys;
  for (auto& [k, v] : a["ok"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"identity", "scheme", "hidden", "opener", "quit", "safeMode", "url",
                                            "linkRejected", "osLayoutDir"}));
  EXPECT_EQ(a["ok"]["identity"], "release");
  EXPECT_EQ(a["ok"]["opener"], "capture");
  EXPECT_EQ(a["ok"]["url"], "nimbra://open/list?id=1");
  EXPECT_EQ(a["ok"]["linkRejected"], false);
  // Asking again must give the same object: reading the launch arguments does not use up the link.
  EXPECT_EQ(d.call("main", "launch_args")["ok"], a["ok"]);
}

TEST(Startup, UnknownOrUngrantedCommandsAreRefusedByTheAcl) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  // The cases mix a plugin that does not exist, a command name differing only in its capital
  // letter, and commands asked for by windows that lack the grant. The refusal text is the same
  // for all, so a page cannot tell unknown from ungranted.
  struct Case {
    const char* window;
    const char* cmd;
  } cases[] = {{"main", "plugin:nope|x"},
               {"main", "Launch_args"},
               {"popup-surface", "launch_args"},
               {"task-1", "app_quit"},
               {"sticky-a", "oauth_flow"},
               {"capture", "oauth_flow"},
               {"task-1", "oauth_cancel"}};
  for (auto& c : cases) {
    auto r = d.call(c.window, c.cmd);
    EXPECT_EQ(r["err"], std::string("Command ") + c.cmd + " not allowed by ACL") << c.window << " " << c.cmd;
  }
}

TEST(Startup, MainStaysHiddenAfterItsFirstLoadOnlyForHiddenStarts) {
  struct Case {
    std::vector<std::string> args;
    bool visible;
  } cases[] = {{{}, true},
               {{"--safe-mode"}, true},
               {{"--hidden"}, false},
               {{"--compact"}, false},
               {{"nimbra://x"}, false},
               {{"nimbra://bad link"}, false}};
  for (auto& c : cases) {
    // A fresh home for each case keeps a case from meeting saved state of the one before. It is
    // declared before the driver so that the child is gone before its folders are removed.
    TempHome home;
    Driver d(home, c.args);
    ASSERT_TRUE(d.wait_ready());
    auto w = d.window("main");
    ASSERT_TRUE(w.is_object());
    // Before the page load main is hidden in every case, a plain start included; only the load
    // below makes the difference.
    EXPECT_FALSE(w["visible"].get<bool>());
    EXPECT_FALSE(w["decorations"].get<bool>());
    d.ctl("page-load", {{"window", "main"}});
    EXPECT_EQ(d.window("main")["visible"].get<bool>(), c.visible) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(SecondInstance, DeepLinkGoesToTheFirstAndAPlainStartRaisesMain) {
  TempHome home;
  // A clock that stands still: main's show fallback must not raise it while the second start runs.
  Driver first(home, {}, {"NIMBRA_DRIVER_VIRTUAL_CLOCK=1"});
  ASSERT_TRUE(first.wait_ready());
  {
    // The second driver gets the same home, hence the same XDG folders as the first. It must end
    // with 0 by itself instead of staying up.
    Driver second(home, {"nimbra://task/42"});
    EXPECT_EQ(second.wait_exit(5000), 0);
  }
  auto ev = first.event("app:second-instance");
  ASSERT_TRUE(ev) << "no second-instance event";
  EXPECT_EQ((*ev)["window"], "main");
  EXPECT_EQ((*ev)["payload"]["url"], "nimbra://task/42");
  // Nine is also the number of members that `launch_args` answers with.
  EXPECT_EQ((*ev)["payload"].size(), 9u);

  // A link alone is delivered without raising main, which has had no page load yet and so is still
  // hidden.
  EXPECT_FALSE(first.window("main")["visible"].get<bool>());
  {
    Driver plain(home);
    EXPECT_EQ(plain.wait_exit(5000), 0);
  }
  // The first program raises the window in its own time, so poll for about one second (50 times 20
  // ms).
  for (int i = 0; i < 50 && !first.window("main")["visible"].get<bool>(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto w = first.window("main");
  EXPECT_TRUE(w["visible"].get<bool>());
  EXPECT_TRUE(w["focused"].get<bool>());
  // The link's event was taken out of the stash above, so one found here could only come from the
  // plain start. When the test passes, this waits the full 200 ms.
  EXPECT_FALSE(first.event("app:second-instance", 200));
}

TEST(Relaunch, OnlyTheTwoAllowedArgumentListsStartANewProcess) {
  TempHome home;
  auto log = (home.root / "relaunch.log").string();
  // Only an exact match counts: a repeated `--safe-mode` or one with a trailing space is refused
  // like any other argument.
  struct Case {
    ojson args;
    bool allowed;
  } cases[] = {{ojson::array({"--hidden"}), false},
               {ojson::array({"--safe-mode", "--safe-mode"}), false},
               {ojson::array({"--safe-mode "}), false},
               {ojson::array(), true},
               {ojson::array({"--safe-mode"}), true}};
  for (auto& c : cases) {
    Driver d(home, {}, {"NIMBRA_DRIVER_RELAUNCH_LOG=" + log});
    ASSERT_TRUE(d.wait_ready());
    auto r = d.call("main", "app_relaunch", {{"args", c.args}});
    if (!c.allowed) {
      EXPECT_EQ(r["err"], ojson({{"code", "invalidArgument"}, {"message", "unsupported relaunch arguments"}}));
      continue;
    }
    EXPECT_EQ(r["ok"], nullptr) << r.dump();
    EXPECT_EQ(d.wait_exit(3000), 0);
    // Both allowed cases share one log file, so the last line is the one compared. For the final
    // case it must parse to `["--safe-mode"]`. Reading comes after the exit so that the line is
    // there.
    std::ifstream in(log);
    std::string last, line;
    while (std::getline(in, line)) last = line;
    EXPECT_EQ(ojson::parse(last), c.args);
  }
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  // Leaving `args` out altogether gives a plain text error naming the member, not the object with
  // a code that an unsupported list gets.
  EXPECT_TRUE(d.call("main", "app_relaunch")["err"].get<std::string>().find("`args`") != std::string::npos);
}

TEST(CloseProtocol, MainWaitsForItsPageThenFallsBackAfterTwoSeconds) {
  TempHome home;
  Driver d(home, {}, {"NIMBRA_DRIVER_VIRTUAL_CLOCK=1"});
  ASSERT_TRUE(d.wait_ready());
  d.ctl("page-load", {{"window", "main"}});
  ASSERT_TRUE(d.window("main")["visible"].get<bool>());

  d.ctl("close", {{"window", "main"}});
  auto ev = d.event("main:close-requested");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["window"], "main");
  EXPECT_EQ((*ev)["payload"], ojson({{"label", "main"}}));
  // Time moves only through "advance": 1900 ms is still short of the two-second fallback, and 200
  // more makes 2100, just past it. A slow machine cannot trigger it early.
  d.ctl("advance", {{"ms", 1900}});
  EXPECT_TRUE(d.window("main")["visible"].get<bool>());
  d.ctl("advance", {{"ms", 200}});
  bool hidden = false;
  // The hiding happens on the program's own time even though its clock is virtual, so wait in real
  // time, up to about two seconds.
  for (int i = 0; i < 200 && !hidden; ++i) {
    hidden = !d.window("main")["visible"].get<bool>();
    if (!hidden) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(hidden);

  // An answer "hide" hides at once and cancels the fallback.
  d.call("main", "window_show_ready");
  ASSERT_TRUE(d.window("main")["visible"].get<bool>());
  d.ctl("close", {{"window", "main"}});
  ASSERT_TRUE(d.event("main:close-requested"));
  EXPECT_EQ(d.call("main", "main_close_ack", {{"action", "hide"}, {"label", nullptr}})["ok"], nullptr);
  // The clock has not been advanced since this second close request, so the hiding comes from the
  // answer and not from the fallback.
  EXPECT_FALSE(d.window("main")["visible"].get<bool>());
}

TEST(CloseProtocol, UnknownActionIsAnArgumentErrorAndRunsNothing) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  d.ctl("page-load", {{"window", "main"}});
  auto r = d.call("main", "main_close_ack", {{"action", "close"}});
  ASSERT_TRUE(r["err"].is_string());
  EXPECT_NE(r["err"].get<std::string>().find("CloseAction"), std::string::npos);
  EXPECT_TRUE(d.window("main")["visible"].get<bool>());
  EXPECT_EQ(d.call("main", "main_close_ack", {{"action", "quit"}})["ok"], nullptr);
}

TEST(Navigation, OwnPagesLoadWebAndMailGoToTheSystem) {
  TempHome home;
  auto log = home.root / "opened.log";
  auto script = home.root / "opener.sh";
  {
    // The script stands in for the system's opener and appends its first argument to the log. The
    // block closes the stream before the driver starts, since a script still open for writing may
    // be incomplete or refuse to run.
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Driver d(home, {}, {"NIMBRA_OPENER=" + script.string()});
  ASSERT_TRUE(d.wait_ready());
  struct Case {
    const char* url;
    bool allowed;
    bool opened;
  } cases[] = {
      {"nimbra-app://localhost/index.html?win=main", true, false},
      {"nimbra-app://localhost/settings.html", true, false},
      {"https://example.com/a", false, true},
      {"http://127.0.0.1:8080/", false, true},
      {"mailto:someone@example.com", false, true},
      {"file:///etc/passwd", false, false},
      {"data:text/html,hi", false, false},
      {"javascript:alert(1)", false, false},
      {"about:blank", false, false},
      {"nimbra-app://evil/index.html", false, false},
  };
  for (auto& c : cases) {
    auto r = d.ctl("navigate", {{"window", "main"}, {"url", c.url}});
    EXPECT_EQ(r["ok"], c.allowed) << c.url;
  }
  std::vector<std::string> opened;
  for (int i = 0; i < 100 && opened.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Each pass rereads the log from its start, so the earlier result must go or lines would be
    // counted twice.
    opened.clear();
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) opened.push_back(l);
  }
  // The openers are separate processes and may write in any order, so compare sorted; "http:"
  // sorts before "https:" because the colon comes before the letter s.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:8080/", "https://example.com/a",
                                              "mailto:someone@example.com"}));
}

TEST(Quit, AnUnreadableJournalRefusesQuitAndRelaunchAndTheProgramRuns) {
  TempHome home;
  // A folder in the journal's place makes it unreadable as a file even for root, whom permission
  // bits would not stop.
  std::filesystem::create_directories(home.root / "data/zuzi.ulvo.nimbra2/failed-writes.jsonl");
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  for (auto [cmd, args] : {std::pair<const char*, ojson>{"app_quit", ojson::object()},
                           {"app_relaunch", ojson{{"args", ojson::array()}}}}) {
    auto r = d.call("main", cmd, args);
    ASSERT_TRUE(r.contains("err")) << r.dump();
    EXPECT_EQ(r["err"]["code"], "io") << r.dump();
    // `rfind` with position 0 tests only the start of the text, so the message must begin with
    // this prefix.
    EXPECT_EQ(r["err"]["message"].get<std::string>().rfind("io_error: ", 0), 0u) << r.dump();
  }
  EXPECT_TRUE(d.call("main", "launch_args").contains("ok"));
  // A readable journal lets quit through: the window geometry is saved and the program ends with 0.
  std::filesystem::remove(home.root / "data/zuzi.ulvo.nimbra2/failed-writes.jsonl");
  d.ctl("page-load", {{"window", "main"}});
  // The same process that refused before now quits, so the journal is looked at when quitting and
  // not just at start-up.
  EXPECT_EQ(d.call("main", "app_quit")["ok"], nullptr);
  EXPECT_EQ(d.wait_exit(5000), 0);
  std::ifstream state(home.root / "data/zuzi.ulvo.nimbra2/.window-state.json");
  // With exceptions off, a missing or broken file gives a discarded value, which the next check
  // reports as a normal failure.
  auto saved = ojson::parse(state, nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_TRUE(saved.contains("main"));
  EXPECT_FALSE(saved.contains("capture"));
}

TEST(Quit, ADataRootThatIsNotAFolderHoldsNoJournalSoQuitAndRelaunchGoThrough) {
  TempHome home;
  const auto root = home.root / "data/zuzi.ulvo.nimbra2";
  // A regular file takes the place of the data folder, so no journal can exist beneath it. Unlike
  // the unreadable journal above, this must not block quitting.
  std::ofstream(root) << "not a folder";
  auto log = (home.root / "relaunch.log").string();
  for (const char* cmd : {"app_relaunch", "app_quit"}) {
    // Either command ends the program, so each needs a driver of its own; both meet the same file
    // in the data root's place.
    Driver d(home, {}, {"NIMBRA_DRIVER_RELAUNCH_LOG=" + log});
    ASSERT_TRUE(d.wait_ready());
    d.ctl("page-load", {{"window", "main"}});
    ojson args = std::string(cmd) == "app_relaunch" ? ojson{{"args", ojson::array()}} : ojson::object();
    auto r = d.call("main", cmd, args);
    ASSERT_TRUE(r.contains("ok")) << cmd << ": " << r.dump();
    EXPECT_EQ(r["ok"], nullptr);
    EXPECT_EQ(d.wait_exit(5000), 0) << cmd;
  }
  // The data root was left as it was.
  EXPECT_TRUE(std::filesystem::is_regular_file(root));
}
