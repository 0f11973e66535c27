// The quick-capture window through the driver, on the simulated desktop: whether capture_show shows it at all,
// where and how large it appears, how it hides (by command, by a close request, after a focus loss) and when the
// foreground goes back to the program the user came from; its creation at boot and by capture_show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_process.hpp"
#include "sim_desktop.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::SimDesktop;
using nimbra::testing::TempHome;

namespace {

// A driver on a simulated desktop where another program has the foreground, with a virtual clock and its
// standard error in a file.
struct Desk {
  // The driver is already running when the body is entered, as it starts in the initializer list.
  // The extra arguments go to its command line, which is how a test asks for a hidden start.
  explicit Desk(std::vector<std::string> args = {})
      : sim(home), d(home, args, env(sim), (home.root / "stderr.log").string()) {
    sim.write("desktop.json", {{"foreground", "other"}});
  }
  // Static because it is called while the members are still being constructed. With the virtual
  // clock the driver's time moves when a test sends "advance", not while the test sleeps.
  static std::vector<std::string> env(const SimDesktop& sim) {
    auto e = sim.env();
    e.push_back("NIMBRA_DRIVER_VIRTUAL_CLOCK=1");
    return e;
  }
  // Reads the file from the start on each call, so it returns everything written so far; a file
  // that cannot be opened gives an empty text.
  std::string stderr_text() const {
    std::ifstream in(home.root / "stderr.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Polls standard error until it holds `text` (the boot thread writes on its own time); false after five seconds.
  bool wait_stderr(const std::string& text) const {
    for (int i = 0; i < 250; ++i) {
      if (stderr_text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // A running total for this desk, not the number since the last call, so tests compare it with
  // the total they expect at that point.
  size_t restores() const { return sim.records("foreground_restored").size(); }

  // The order of these three members matters. Each is built from the ones before it, and they are
  // destroyed in reverse, so the driver is gone before the simulated desktop and the home
  // directory it uses.
  TempHome home;
  SimDesktop sim;
  Driver d;
};

// The main page's first load: main shows, and the boot thread builds the capture window and the menu surface.
void boot(Driver& d) {
  ASSERT_TRUE(d.wait_ready());
  ASSERT_TRUE(d.ctl("page-load", {{"window", "main"}}).contains("ok"));
  // The predicates accept any state: the wait is for the windows to exist, since another thread
  // builds them after the page load has been answered. Without it a test could ask for a window
  // that is not there yet.
  ASSERT_TRUE(d.wait_window("capture", [](const ojson&) { return true; }));
  ASSERT_TRUE(d.wait_window("popup-surface", [](const ojson&) { return true; }));
}

// The rectangle is in physical pixels, so a 2880 by 1620 monitor at scale 1.5 has room for 1920 by
// 1080 logical ones.
ojson monitor(int x, int y, int width, int height, double scale) {
  return {{"scale", scale}, {"rect", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}

std::pair<int, int> position(const ojson& w) { return {w["position"]["x"].get<int>(), w["position"]["y"].get<int>()}; }
std::pair<int, int> size(const ojson& w) { return {w["size"]["width"].get<int>(), w["size"]["height"].get<int>()}; }

// The backend's operations so far that begin with `prefix` ("hide capture", "set_size capture").
size_t count_ops(Driver& d, const std::string& prefix) {
  // The log covers the driver's whole life, boot included. A test that wants the operations of one
  // step has to take the count before it and compare.
  auto log = d.ctl("oplog")["ok"];
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const ojson& op) {
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    return op.get<std::string>().rfind(prefix, 0) == 0;
  }));
}

// A command that succeeded with null.
bool null_ok(const ojson& answer) { return answer.contains("ok") && answer["ok"].is_null(); }

// Called as main, the one window family that is granted capture_show.
ojson show(Driver& d) { return d.call("main", "capture_show"); }

}  // namespace

TEST(CaptureWindow, IsBuiltHiddenAtBootWithItsOwnSettings) {
  Desk k;
  boot(k.d);
  auto w = k.d.window("capture");
  EXPECT_EQ(w["url"], "nimbra-app://localhost/index.html?win=capture");
  EXPECT_EQ(w["title"], k.d.window("main")["title"]) << "the product name, as main has";
  // The size it is built with, before the capture page has fitted the height to its content.
  EXPECT_EQ(size(w), std::pair(600, 200));
  EXPECT_EQ(w["visible"], false);
  EXPECT_EQ(w["focused"], false);
  EXPECT_EQ(w["decorations"], false);
  EXPECT_EQ(w["alwaysOnTop"], true);
  EXPECT_EQ(w["skipTaskbar"], true);
  EXPECT_EQ(w["resizable"], false);
  EXPECT_EQ(count_ops(k.d, "set_decorations capture false"), 1u) << "switched off after the build";
}

// Main counts as in front only if it is visible, focused and not minimized; the last three cases
// each break one of these conditions and expect the capture window.
TEST(CaptureShow, ShowsNothingWhileMainIsInFrontAndTheCaptureWindowOtherwise) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<ojson> before;  // control lines
    // What capture_show answers: the name of the window the user now has in front.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"main visible, focused and not minimized", {}, {}, "main"},
      {"main minimized", {}, {{{"ctl", "minimize"}, {"window", "main"}}}, "capture"},
      {"another program has the focus", {}, {{{"ctl", "focus"}}}, "capture"},
      {"main never shown (a hidden start)", {"--hidden"}, {}, "capture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk k(c.args);
    boot(k.d);
    // Each line carries its own control name under "ctl". The focus line names no window, which
    // gives the focus to another program.
    for (auto line : c.before) ASSERT_TRUE(k.d.ctl(line["ctl"], line).contains("ok"));
    auto r = show(k.d);
    ASSERT_EQ(r["ok"], c.expected) << r.dump();
    auto w = k.d.window("capture");
    if (c.expected == "main") {
      (void)k.d.ctl("windows");  // a round trip, so that an event sent would have arrived
      EXPECT_TRUE(k.d.drain_events("capture:shown").empty());
      EXPECT_EQ(w["visible"], false);
      // The visible flag alone would miss a window that was shown and hidden again; the log would
      // still hold the show.
      EXPECT_EQ(count_ops(k.d, "show capture"), 0u);
      EXPECT_EQ(k.d.window("main")["focused"], true);
      continue;
    }
    auto ev = k.d.event("capture:shown");
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["window"], "capture");
    EXPECT_EQ((*ev)["payload"], ojson({{"v", 1}}));
    EXPECT_EQ(w["visible"], true);
    EXPECT_EQ(w["focused"], true);
    EXPECT_EQ(w["alwaysOnTop"], true);
  }
}

// A second capture_show on a visible window must skip the sizing, the placing and the remembering
// of the foreground, and still focus the window and send the event.
TEST(CaptureShow, AVisibleWindowOnlyComesForwardAndIsToldAgain) {
  Desk k;
  boot(k.d);
  ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
  ASSERT_EQ(show(k.d)["ok"], "capture");
  // Takes the first event out of the way, so that the one awaited after the second call can only
  // be the new one.
  ASSERT_TRUE(k.d.event("capture:shown"));
  // The user drags it away and the program itself takes the foreground meanwhile.
  ASSERT_TRUE(k.d.ctl("move", {{"window", "capture"}, {"x", 40}, {"y", 30}}).contains("ok"));
  // If the second showing remembered the foreground again, it would now find the program itself
  // there instead of the other program, and the restore expected at the end would be lost.
  k.sim.write("desktop.json", {{"foreground", "ours"}});
  const size_t sizes = count_ops(k.d, "set_size capture");

  ASSERT_EQ(show(k.d)["ok"], "capture");
  auto ev = k.d.event("capture:shown");
  ASSERT_TRUE(ev) << "told again";
  EXPECT_EQ((*ev)["payload"], ojson({{"v", 1}}));
  auto w = k.d.window("capture");
  EXPECT_EQ(position(w), std::pair(40, 30)) << "not moved";
  EXPECT_EQ(count_ops(k.d, "set_size capture"), sizes) << "not resized";
  EXPECT_EQ(w["focused"], true);
  // The window remembered at the first showing is still the one the foreground goes back to.
  ASSERT_TRUE(null_ok(k.d.call("main", "capture_hide")));
  EXPECT_EQ(k.restores(), 1u);
}

// Sizes are logical, 600 by 180, times the monitor's scale. At scale 1.5 that is 900 by 270, and
// centred on the second monitor x is 1920 + (2880 - 900) / 2 = 2910 and y is (1620 - 270) / 2 =
// 675.
TEST(CaptureShow, SizesAndCentresTheWindowOnTheCursorsMonitor) {
  const ojson a = monitor(0, 0, 1920, 1080, 1.0);
  const ojson b = monitor(1920, 0, 2880, 1620, 1.5);
  struct Case {
    std::string name;
    ojson monitors;
    ojson cursor;  // {} when unknown
    // Both in physical pixels, the position counted from the desktop's origin, so it can be
    // negative.
    std::pair<int, int> size, position;
  };
  // A monitor owns its left edge: x = 1920 belongs to the second. On the 500 pixel monitor
  // centring would give x = -50, which is held at 0. With the origin at -1921, x is -1921 + 660.5
  // = -1260.5, rounded to -1261. At scale 1.25, y is (1350 - 225) / 2 = 562.5, rounded to 563.
  const std::vector<Case> cases = {
      {"the cursor on a monitor at scale 1.5", {a, b}, {{"x", 2500}, {"y", 500}}, {900, 270}, {2910, 675}},
      {"the cursor on the left edge of the second monitor", {a, b}, {{"x", 1920}, {"y", 0}}, {900, 270}, {2910, 675}},
      {"the cursor left of every monitor: the nearest", {a, b}, {{"x", -500}, {"y", 300}}, {600, 180}, {660, 450}},
      {"the cursor below the second monitor: the nearest", {a, b}, {{"x", 3000}, {"y", 1700}}, {900, 270}, {2910, 675}},
      {"no cursor: the window's own monitor, not the first listed", {b, a}, ojson::object(), {600, 180}, {660, 450}},
      {"a monitor narrower than the window: its left edge", {monitor(0, 0, 500, 400, 1.0)}, {{"x", 10}, {"y", 10}},
       {600, 180}, {0, 110}},
      {"halves round away from zero", {monitor(-1921, -1081, 1921, 1081, 1.0)}, {{"x", -5}, {"y", -5}},
       {600, 180}, {-1261, -631}},
      {"scale 1.25", {monitor(0, 0, 2400, 1350, 1.25)}, {{"x", 5}, {"y", 5}}, {750, 225}, {825, 563}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk k;
    boot(k.d);
    ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
    // The capture page fits its window to 180 logical pixels.
    ASSERT_TRUE(null_ok(k.d.call("capture", "window_fit_height", {{"req", {{"height", 180}}}})));
    // Set after the boot has built the window, so the expected place must be worked out at the
    // showing and not at the build.
    ASSERT_TRUE(k.d.ctl("monitors", {{"monitors", c.monitors}}).contains("ok"));
    ASSERT_TRUE(k.d.ctl("cursor", c.cursor).contains("ok"));
    ASSERT_EQ(show(k.d)["ok"], "capture");
    auto w = k.d.window("capture");
    EXPECT_EQ(size(w), c.size);
    EXPECT_EQ(position(w), c.position);
    EXPECT_EQ(w["visible"], true);
  }
}

// The table also fixes the order of the steps: a failure up to and including show leaves the
// window hidden, while unminimize and set_focus come after it and leave it visible.
TEST(CaptureShow, AFailureIsReportedAndWhatWasDoneStays) {
  struct Case {
    std::string op;
    bool visible_after;
  };
  const std::vector<Case> cases = {
      {"set_size", false}, {"set_position", false}, {"show", false}, {"unminimize", true}, {"set_focus", true},
  };
  Desk k;
  boot(k.d);
  ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
  ASSERT_TRUE(k.d.ctl("monitors", {{"monitors", {monitor(0, 0, 1920, 1080, 1.0)}}}).contains("ok"));
  ASSERT_TRUE(k.d.ctl("cursor", {{"x", 100}, {"y", 100}}).contains("ok"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // All cases share one desk, so the window must be hidden first. A visible one would merely
    // come forward, and set_size and set_position would not be reached.
    ASSERT_TRUE(null_ok(k.d.call("main", "capture_hide")));
    // A fail line spoils one operation and is then used up; otherwise the set_size failure of the
    // first case would also answer for the second.
    ASSERT_TRUE(k.d.ctl("fail", {{"op", c.op}, {"window", "capture"}, {"message", c.op + " refused"}}).contains("ok"));
    auto r = show(k.d);
    EXPECT_EQ(r["err"], ojson({{"code", "internal"}, {"message", c.op + " refused"}})) << r.dump();
    EXPECT_EQ(k.d.window("capture")["visible"], c.visible_after);
  }
  // With nothing failing it shows again.
  ASSERT_TRUE(null_ok(k.d.call("main", "capture_hide")));
  EXPECT_EQ(show(k.d)["ok"], "capture");
}

TEST(CaptureHide, GivesTheForegroundBackOnlyWhenTheWindowWasVisible) {
  {
    SCOPED_TRACE("no capture window");
    // Not booted, so neither window has been built when the command arrives.
    Desk k;
    ASSERT_TRUE(k.d.wait_ready());
    EXPECT_TRUE(null_ok(k.d.call("main", "capture_hide")));
    EXPECT_TRUE(k.d.window("capture").is_null()) << "hiding builds nothing";
  }
  {
    SCOPED_TRACE("visible, then hidden twice");
    Desk k;
    boot(k.d);
    ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
    ASSERT_EQ(show(k.d)["ok"], "capture");
    EXPECT_TRUE(null_ok(k.d.call("capture", "capture_hide")));
    EXPECT_EQ(k.d.window("capture")["visible"], false);
    EXPECT_EQ(k.restores(), 1u);
    EXPECT_TRUE(null_ok(k.d.call("capture", "capture_hide")));
    // Still one: the second hide finds the window hidden already and leaves the foreground alone,
    // so it cannot pull the user away from where they are now.
    EXPECT_EQ(k.restores(), 1u);
  }
  {
    SCOPED_TRACE("hidden by a close request, with the foreground still remembered");
    Desk k;
    boot(k.d);
    ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
    ASSERT_EQ(show(k.d)["ok"], "capture");
    // Closing hides the window without giving the foreground back. The capture_hide that follows
    // finds it hidden, so the total stays at zero although a program is still remembered.
    ASSERT_TRUE(k.d.ctl("close", {{"window", "capture"}}).contains("ok"));
    ASSERT_EQ(k.d.window("capture")["visible"], false);
    EXPECT_TRUE(null_ok(k.d.call("main", "capture_hide")));
    EXPECT_EQ(k.restores(), 0u);
  }
}

TEST(CaptureWindow, ACloseRequestHidesItAndKeepsIt) {
  Desk k;
  boot(k.d);
  ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
  ASSERT_EQ(show(k.d)["ok"], "capture");
  // The second round sends the request to a window that is already hidden, which must neither
  // destroy it nor show it.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "while shown" : "while hidden");
    ASSERT_TRUE(k.d.ctl("close", {{"window", "capture"}}).contains("ok"));
    auto w = k.d.window("capture");
    ASSERT_TRUE(w.is_object()) << "still there";
    EXPECT_EQ(w["visible"], false);
  }
  // Waits 200 ms for an event that must not come; the close of this window must not start the
  // closing of main.
  EXPECT_FALSE(k.d.event("main:close-requested", 200)) << "the main page is not asked";
  EXPECT_EQ(count_ops(k.d, "destroy capture"), 0u);
  // And it shows again.
  EXPECT_EQ(show(k.d)["ok"], "capture");
  EXPECT_EQ(k.d.window("capture")["visible"], true);
}

// The limit is 250 ms since the showing: at 250 the window hides at once, at 249 the decision is
// put off. The delay runs from the focus loss, so the 249 ms case is still visible 249 + 249 = 498
// ms after the showing and hides at 499.
TEST(CaptureBlur, AFocusLossHidesTheWindowAtOnceOrAfterItsFirstQuarterSecond) {
  struct Case {
    std::string name;
    // On the driver's virtual clock; zero skips the advance, so no time at all passes before the
    // focus loss.
    int shown_ms_ago;
  };
  const std::vector<Case> cases = {{"shown 300 ms ago", 300}, {"shown 250 ms ago", 250}, {"just shown", 0},
                                   {"shown 249 ms ago", 249}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk k;
    boot(k.d);
    ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
    ASSERT_EQ(show(k.d)["ok"], "capture");
    if (c.shown_ms_ago) ASSERT_TRUE(k.d.ctl("advance", {{"ms", c.shown_ms_ago}}).contains("ok"));
    ASSERT_TRUE(k.d.ctl("focus").contains("ok"));  // another program takes the focus
    auto hidden = [](const ojson& w) { return w["visible"] == false; };
    if (c.shown_ms_ago < 250) {
      // Still appearing: the window is looked at again a quarter second after the focus loss.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(k.d.window("capture")["visible"], true);
      ASSERT_TRUE(k.d.ctl("advance", {{"ms", 249}}).contains("ok"));
      // The driver acts on its own thread, so it gets a moment to hide the window too early before
      // the check.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(k.d.window("capture")["visible"], true);
      ASSERT_TRUE(k.d.ctl("advance", {{"ms", 1}}).contains("ok"));
    }
    // Polls, because the hide may follow the control line's answer by a little.
    EXPECT_TRUE(k.d.wait_window("capture", hidden));
    EXPECT_EQ(count_ops(k.d, "hide capture"), 1u) << "one check, one hide";
    EXPECT_EQ(k.restores(), 0u) << "the check never gives the foreground back";
  }
}

// The focus loss comes right after the showing, so a second look is due 250 ms later. The command
// hides the window before then, and the 300 ms advance carries the clock past the look, which must
// find nothing to do.
TEST(CaptureBlur, AWindowHiddenBeforeTheSecondLookStaysHidden) {
  Desk k;
  boot(k.d);
  ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
  ASSERT_EQ(show(k.d)["ok"], "capture");
  ASSERT_TRUE(k.d.ctl("focus").contains("ok"));
  ASSERT_TRUE(null_ok(k.d.call("capture", "capture_hide")));
  ASSERT_TRUE(k.d.ctl("advance", {{"ms", 300}}).contains("ok"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(k.d.window("capture")["visible"], false);
  EXPECT_EQ(count_ops(k.d, "hide capture"), 1u) << "only the command's hide";
  // From the command, which found the window visible; the later look adds none.
  EXPECT_EQ(k.restores(), 1u);
}

TEST(CaptureBoot, EachFailedBootBuildIsLoggedAndTheOtherIsBuiltAnyway) {
  struct Case {
    // The window whose build fails, the one that must be built all the same, and the exact line
    // expected on standard error.
    std::string failing, other, line;
  };
  const std::vector<Case> cases = {
      {"capture", "popup-surface", "nimbra: the capture window could not be created at boot: no more windows\n"},
      {"popup-surface", "capture", "nimbra: the menu surface could not be created at boot: no more windows\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    Desk k;
    ASSERT_TRUE(k.d.wait_ready());
    // Has to be sent between readiness and the page load, which starts the builds. The boot helper
    // cannot be used here, as it waits for both windows and one of them will not come.
    ASSERT_TRUE(k.d.ctl("fail", {{"op", "create"}, {"window", c.failing}, {"message", "no more windows"}}).contains("ok"));
    ASSERT_TRUE(k.d.ctl("page-load", {{"window", "main"}}).contains("ok"));
    ASSERT_TRUE(k.d.wait_window(c.other, [](const ojson&) { return true; }));
    EXPECT_TRUE(k.wait_stderr(c.line)) << k.stderr_text();
    EXPECT_TRUE(k.d.window(c.failing).is_null());
  }
}

TEST(CaptureBoot, CaptureShowBuildsTheWindowTheBootCouldNot) {
  Desk k;
  ASSERT_TRUE(k.d.wait_ready());
  ASSERT_TRUE(k.d.ctl("fail", {{"op", "create"}, {"window", "capture"}}).contains("ok"));
  ASSERT_TRUE(k.d.ctl("page-load", {{"window", "main"}}).contains("ok"));
  // The test relies on the capture build having been tried by the time the menu surface exists, so
  // that the failure is used up and capture_show can build with nothing in its way.
  ASSERT_TRUE(k.d.wait_window("popup-surface", [](const ojson&) { return true; }));
  ASSERT_TRUE(k.d.window("capture").is_null());
  ASSERT_TRUE(k.d.ctl("minimize", {{"window", "main"}}).contains("ok"));
  EXPECT_EQ(show(k.d)["ok"], "capture");
  auto w = k.d.window("capture");
  EXPECT_EQ(w["visible"], true);
  // Decorations are switched off in a step after the build, so this checks that the late build
  // takes that step as well.
  EXPECT_EQ(w["decorations"], false);
}

TEST(CaptureBoot, CaptureShowRacingTheBootBuildNeverFails) {
  // A hidden start: main is not in front, so capture_show builds and shows the window while the boot thread that
  // the page load starts builds it too.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Desk k({"--hidden"});
    ASSERT_TRUE(k.d.wait_ready());
    // Sent without waiting for the answer, unlike ctl, so that the next call can overlap with the
    // boot thread's build.
    k.d.send({{"ctl", "page-load"}, {"window", "main"}});
    EXPECT_EQ(show(k.d)["ok"], "capture");
    ASSERT_TRUE(k.d.wait_window("popup-surface", [](const ojson&) { return true; }));
    (void)k.d.ctl("windows");
    // Whichever side builds the window first, the other must accept it as it is. A boot build that
    // took the existing window for a failure would leave this line in the log.
    EXPECT_EQ(k.stderr_text().find("could not be created at boot"), std::string::npos) << k.stderr_text();
    EXPECT_EQ(k.d.window("capture")["visible"], true);
  }
}
