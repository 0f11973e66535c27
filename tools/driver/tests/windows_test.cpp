// The window layer through the driver: opening every satellite kind, placement on a scripted monitor, bringing an
// open window forward, showing (by the page or by the fallback), fitting, snapping and following an edge, the
// first frame and the sticky family across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Handed to the driver as extra environment by the tests that step time themselves. Time then
// moves with the "advance" control line, so a deadline such as the 1.5 s show fallback can be
// checked on both sides of a single millisecond.
const std::vector<std::string> kVirtualClock = {"NIMBRA_DRIVER_VIRTUAL_CLOCK=1"};

// The folder under the temporary home where the tests look for the app's files. Tests that plant a
// file before the driver starts must create this folder themselves.
fs::path data_root(const TempHome& home) { return home.root / "data" / "zuzi.ulvo.nimbra2"; }

// Reads in binary so that comparisons are byte for byte on every platform. A file that cannot be
// opened gives an empty string and no error, so a search in it finds nothing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a request without keepOnTop; a test that needs that member adds it afterwards. The id is
// JSON so that kinds without one can pass null.
ojson request(const std::string& role, const ojson& id, const std::string& dir = "ltr", bool focus = true) {
  return {{"role", role}, {"id", id}, {"title", "T"}, {"focus", focus}, {"uiDir", dir}};
}

// Both coordinates as one pair, so a single comparison covers them and a failure prints both.
std::pair<int, int> position(const ojson& w) { return {w["position"]["x"].get<int>(), w["position"]["y"].get<int>()}; }

// One 1920x1080 monitor at scale 1 (its work area the whole screen) and the main window at (280, 140).
void standard_desktop(Driver& d, double scale = 1.0) {
  ojson m = {{"name", "one"}, {"scale", scale}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}}};
  ASSERT_TRUE(d.ctl("monitors", {{"monitors", ojson::array({m})}, {"primary", 0}}).contains("ok"));
  // Placement over main depends on where main stands, so main is pinned before a test opens
  // anything. A 380 x 560 compact window at (770, 260) then has its centre at (770 + 190, 260 +
  // 280) = (960, 540).
  ASSERT_TRUE(d.ctl("move", {{"window", "main"}, {"x", 280}, {"y", 140}}).contains("ok"));
}

// Sends the request as the page of the window labelled by from, and returns the whole reply, which
// holds either "ok" or "err".
ojson open(Driver& d, const ojson& req, const std::string& from = "main") { return d.call(from, "window_open", {{"req", req}}); }

}  // namespace

TEST(WindowPlacement, EachKindLandsWhereThePlacementPutsIt) {
  // Here positions[i] is the expected place of the window opened by requests[i], so the two lists
  // must have the same length.
  struct Case {
    std::string name;
    std::vector<ojson> requests;
    std::vector<std::pair<int, int>> positions;
  };
  // Each cascade step is 24 pixels down and 24 to the side: 700 to 724 left to right, 700 to 676
  // right to left. The timer is 300 x 132 and keeps 24 pixels from the screen's edges: x is 1920 -
  // 300 - 24 = 1596 and y is 1080 - 132 - 24 = 924. Right to left, x is just the 24 pixel margin.
  const std::vector<Case> cases = {
      {"three task windows cascade down and right",
       {request("task", "a"), request("task", "b"), request("task", "c")},
       {{700, 150}, {724, 174}, {748, 198}}},
      {"a right-to-left cascade goes down and left", {request("task", "a", "rtl"), request("task", "b", "rtl")}, {{700, 150}, {676, 174}}},
      {"the timer sits in the bottom right corner", {request("timer", nullptr)}, {{1596, 924}}},
      {"a right-to-left timer sits in the bottom left corner", {request("timer", nullptr, "rtl")}, {{24, 924}}},
      {"the compact window is centred over main", {request("compact", nullptr)}, {{770, 260}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new home and a new driver, because task windows left open by an earlier
    // case would push the next cascade further along.
    TempHome home;
    Driver d(home);
    ASSERT_TRUE(d.wait_ready());
    standard_desktop(d);
    for (size_t i = 0; i < c.requests.size(); ++i) {
      auto r = open(d, c.requests[i]);
      ASSERT_TRUE(r.contains("ok")) << r.dump();
      EXPECT_EQ(r["ok"]["created"], true);
      auto w = d.window(r["ok"]["label"]);
      EXPECT_EQ(position(w), c.positions[i]) << w.dump();
      EXPECT_EQ(w["visible"], false) << "built hidden";
      EXPECT_EQ(w["decorations"], false);
    }
  }
}

TEST(WindowPlacement, KindsGetTheirSizesAndFlags) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d);
  ASSERT_TRUE(open(d, request("timer", nullptr)).contains("ok"));
  auto timer = d.window("timer");
  // The size is in physical pixels and the bounds below are in logical ones; the numbers agree
  // here because the scale is 1. The minimum and maximum heights are equal, so the user can change
  // the width alone, between 260 and 480.
  EXPECT_EQ(timer["size"], ojson({{"height", 132}, {"width", 300}}));
  EXPECT_EQ(timer["minSize"], ojson({{"height", 132.0}, {"width", 260.0}}));
  EXPECT_EQ(timer["maxSize"], ojson({{"height", 132.0}, {"width", 480.0}}));
  EXPECT_EQ(timer["alwaysOnTop"], true);
  EXPECT_EQ(timer["skipTaskbar"], true);

  auto sticky = request("stickyTask", "t1");
  sticky["keepOnTop"] = true;
  ASSERT_TRUE(open(d, sticky).contains("ok"));
  auto note = d.window("sticky-task-t1");
  EXPECT_EQ(note["alwaysOnTop"], true) << "a sticky note takes the request's keepOnTop";
  // The page learns which window it is from the query: win carries the role and id the request's
  // id.
  EXPECT_EQ(note["url"], "nimbra-app://localhost/index.html?win=stickyTask&id=t1");
  EXPECT_EQ(note["size"], ojson({{"height", 440}, {"width", 320}}));
}

TEST(WindowOpen, AnOpenLabelComesForwardWithOneHighlight) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d);
  auto first = open(d, request("task", "a"));
  ASSERT_EQ(first["ok"], ojson({{"label", "task-a"}, {"created", true}}));
  auto before = d.window("task-a");
  // The repeated request differs in title and direction and comes from another label. None of that
  // may reach the open window: it keeps its title and position, and just becomes visible and
  // focused.
  auto again = request("task", "a", "rtl");
  again["title"] = "another title";
  auto second = open(d, again, "task-b");
  EXPECT_EQ(second["ok"], ojson({{"label", "task-a"}, {"created", false}}));
  auto ev = d.event("win:highlight");
  ASSERT_TRUE(ev) << "the open window is told";
  EXPECT_EQ((*ev)["window"], "task-a");
  EXPECT_EQ((*ev)["payload"], ojson({{"v", 1}}));
  // A later round trip lets any further event arrive before counting.
  (void)d.ctl("windows");
  EXPECT_TRUE(d.drain_events("win:highlight").empty()) << "exactly one highlight";
  auto after = d.window("task-a");
  EXPECT_EQ(after["title"], "T");
  EXPECT_EQ(after["position"], before["position"]);
  EXPECT_EQ(after["visible"], true);
  EXPECT_EQ(after["focused"], true);

  // Main exists from the start, so a request for it also answers created false.
  auto main = open(d, request("main", nullptr));
  EXPECT_EQ(main["ok"], ojson({{"label", "main"}, {"created", false}}));
}

TEST(WindowOpen, RequestsThatMayNotOpenAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    // Kept as raw text, because several cases depend on a member being absent or on the array
    // form, which request() does not build.
    std::string args;  // as the page sends it
    ojson expected_err;
  };
  // The two shapes of error come from two stages. Arguments that cannot be read give a plain
  // string naming the argument and the command. A request that reads well but may not open gives
  // an object with a code and a message, as for an empty id, which counts as no id.
  const std::vector<Case> cases = {
      {"an id-bearing kind without an id", R"({"req":{"role":"task","id":null,"title":"T","focus":true,"uiDir":"ltr"}})",
       {{"code", "invalidArgument"}, {"message", "window_open: this role needs an id"}}},
      {"the empty id", R"({"req":{"role":"sticky","id":"","title":"T","focus":true,"uiDir":"ltr"}})",
       {{"code", "invalidArgument"}, {"message", "window_open: this role needs an id"}}},
      {"the capture window", R"({"req":{"role":"capture","title":"T","focus":true,"uiDir":"ltr"}})",
       {{"code", "invalidArgument"}, {"message", "window_open: the capture window is shown by capture_show"}}},
      {"no uiDir", R"({"req":{"role":"timer","title":"T","focus":true}})",
       "invalid args `req` for command `window_open`: missing field `uiDir`"},
      {"a kind in the wrong case", R"({"req":{"role":"Task","id":"x","title":"T","focus":true,"uiDir":"ltr"}})",
       "invalid args `req` for command `window_open`: unknown variant `Task`, expected one of `main`, `sticky`, "
       "`stickyTask`, `stickyNext`, `stickySmart`, `compact`, `timer`, `task`, `capture`"},
      {"an array of five", R"({"req":["timer",null,"T",true,null]})",
       "invalid args `req` for command `window_open`: invalid length 5, expected struct WindowOpenRequest with 6 "
       "elements"},
      {"a direction in capitals", R"({"req":{"role":"timer","title":"T","focus":true,"uiDir":"RTL"}})",
       "invalid args `req` for command `window_open`: unknown variant `RTL`, expected `ltr` or `rtl`"},
  };
  // One driver serves every case, which works because a refused request leaves no window behind.
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = d.call_text("main", "window_open", c.args);
    EXPECT_EQ(r["err"], c.expected_err) << r.dump();
  }
  // The array form and extra members are accepted.
  auto arr = d.call_text("main", "window_open", R"({"req":["timer",null,"T",true,null,{"rtl":null}],"x":1})");
  // The six elements are role, id, title, focus, keepOnTop and uiDir, in that order, and
  // {"rtl":null} is accepted as another way to write the direction "rtl". Created being true also
  // shows that the refused timer requests above opened nothing.
  EXPECT_EQ(arr["ok"], ojson({{"label", "timer"}, {"created", true}})) << arr.dump();
  auto extra = d.call_text("main", "window_open", R"({"req":{"role":"compact","title":"C","focus":true,"uiDir":"ltr","x":[1]}})");
  EXPECT_EQ(extra["ok"], ojson({{"label", "compact"}, {"created", true}})) << extra.dump();
}

TEST(WindowOpen, SafeModeOpensNoExtraWindow) {
  TempHome home;
  Driver d(home, {"--safe-mode"});
  ASSERT_TRUE(d.wait_ready());
  auto r = open(d, request("compact", nullptr));
  EXPECT_EQ(r["err"], ojson({{"code", "safeMode"}, {"message", "window_open: extra windows are off in safe mode"}}));
  // Safe mode refuses extra windows, but a request for main creates nothing and is still answered.
  EXPECT_EQ(open(d, request("main", nullptr))["ok"], ojson({{"label", "main"}, {"created", false}}));
  EXPECT_TRUE(d.window("compact").is_null());
}

TEST(WindowOpen, AWindowOperationThatFailsIsReportedAndLeavesTheWindowForLater) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  // The failure is planted at the placing step, which comes after the window is built. The caller
  // gets the error while the hidden window stays behind under its label.
  ASSERT_TRUE(d.ctl("fail", {{"op", "set_position"}, {"window", "compact"}, {"message", "the server said no"}}).contains("ok"));
  auto r = open(d, request("compact", nullptr));
  EXPECT_EQ(r["err"], ojson({{"code", "internal"}, {"message", "the server said no"}}));
  ASSERT_FALSE(d.window("compact").is_null()) << "built, hidden, not placed";
  // The label is now taken, so this request goes the way of an open window: it answers created
  // false and shows the window at once, without the page's report or the fallback.
  auto again = open(d, request("compact", nullptr));
  EXPECT_EQ(again["ok"], ojson({{"label", "compact"}, {"created", false}}));
  EXPECT_EQ(d.window("compact")["visible"], true);
}

TEST(WindowShowing, TheFallbackShowsAWindowWhosePageNeverReports) {
  TempHome home;
  Driver d(home, {}, kVirtualClock);
  ASSERT_TRUE(d.wait_ready());
  ASSERT_TRUE(open(d, request("compact", nullptr)).contains("ok"));
  // Opened with focus false, so that the fallback is also seen to show a window without giving it
  // the focus.
  ASSERT_TRUE(open(d, request("timer", nullptr, "ltr", false)).contains("ok"));
  // One millisecond short of the 1500 ms deadline; the next advance of 1 ms reaches it exactly.
  ASSERT_TRUE(d.ctl("advance", {{"ms", 1499}}).contains("ok"));
  EXPECT_EQ(d.window("compact")["visible"], false) << "not before 1.5 s";
  ASSERT_TRUE(d.ctl("advance", {{"ms", 1}}).contains("ok"));
  EXPECT_TRUE(d.wait_window("compact", [](const ojson& w) { return w["visible"] == true; }));
  EXPECT_TRUE(d.wait_window("timer", [](const ojson& w) { return w["visible"] == true; }));
  EXPECT_EQ(d.window("timer")["focused"], false) << "a timer opened without focus leaves the focus alone";
}

TEST(WindowShowing, ThePageShowsItsWindowAndAShownWindowStaysAsItIs) {
  TempHome home;
  Driver d(home, {}, kVirtualClock);
  ASSERT_TRUE(d.wait_ready());
  ASSERT_TRUE(open(d, request("task", "7")).contains("ok"));
  EXPECT_TRUE(d.call("task-7", "window_show_ready")["ok"].is_null());
  auto w = d.window("task-7");
  EXPECT_EQ(w["visible"], true);
  EXPECT_EQ(w["focused"], true);
  // The focus is moved away first, so that a second report which took it back would be noticed.
  ASSERT_TRUE(d.ctl("focus", {{"window", "main"}}).contains("ok"));
  EXPECT_TRUE(d.call("task-7", "window_show_ready")["ok"].is_null());
  EXPECT_EQ(d.window("task-7")["focused"], false) << "a second report changes nothing";

  EXPECT_TRUE(d.call("task-7", "window_set_title", {{"title", "Groceries"}})["ok"].is_null());
  EXPECT_EQ(d.window("task-7")["title"], "Groceries");
  EXPECT_TRUE(d.call("main", "window_highlight", {{"label", "task-7"}})["ok"].is_null());
  auto ev = d.event("win:highlight");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["window"], "task-7");
  EXPECT_TRUE(d.call("main", "window_highlight", {{"label", "task-gone"}})["ok"].is_null());
}

TEST(WindowFitHeight, SetsTheHeightAndTheWidthBounds) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d, 1.5);
  ASSERT_TRUE(open(d, request("timer", nullptr)).contains("ok"));
  ASSERT_EQ(d.window("timer")["size"]["width"], 450) << "300 logical pixels at scale 1.5";
  // The bounds are logical pixels and the resulting size is physical. The 300 wide timer is below
  // the new minimum, so it grows to 400 logical pixels: 400 x 1.5 = 600 wide and 140 x 1.5 = 210
  // high.
  auto r = d.call("timer", "window_fit_height", {{"req", {{"height", 140}, {"minWidth", 400}, {"maxWidth", 480}}}});
  ASSERT_TRUE(r["ok"].is_null()) << r.dump();
  auto w = d.window("timer");
  EXPECT_EQ(w["minSize"], ojson({{"height", 140.0}, {"width", 400.0}}));
  EXPECT_EQ(w["maxSize"], ojson({{"height", 140.0}, {"width", 480.0}})) << "the height is pinned";
  EXPECT_EQ(w["size"], ojson({{"height", 210}, {"width", 600}}));

  auto bad = d.call("timer", "window_fit_height", {{"req", {{"minWidth", 400}}}});
  EXPECT_EQ(bad["err"], "invalid args `req` for command `window_fit_height`: missing field `height`");
  // Sizes that are no window's are refused, and the window keeps its size.
  struct Refused {
    // A request holds the height and optional width bounds. 18446744073709551616 is 2 to the power
    // 64, one more than an unsigned 64-bit integer can hold, and 5e-324 is the smallest positive
    // double. A width bound below one pixel, such as 0.4, is refused, whereas a height that small
    // is raised to one.
    ojson req;
    const char* why;
  } refused[] = {
      {{{"height", 1e308}}, "height is out of range"},
      {{{"height", -1e308}}, "height is out of range"},
      {{{"height", 18446744073709551616.0}}, "height is out of range"},
      {{{"height", 100}, {"minWidth", 1e308}}, "minWidth is out of range"},
      {{{"height", 100}, {"minWidth", 5e-324}}, "minWidth is out of range"},
      {{{"height", 100}, {"maxWidth", -1e308}}, "maxWidth is out of range"},
      {{{"height", 100}, {"maxWidth", 18446744073709551616.0}}, "maxWidth is out of range"},
      {{{"height", 100}, {"maxWidth", 0.4}}, "maxWidth is out of range"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(d.call("timer", "window_fit_height", {{"req", c.req}})["err"],
              std::string("invalid args `req` for command `window_fit_height`: ") + c.why)
        << c.req.dump();
  // Read after all the refusals, so it shows that none of them changed the window even when its
  // height of 100 was acceptable and just a width bound was not.
  EXPECT_EQ(d.window("timer")["size"], ojson({{"height", 210}, {"width", 600}}));
  // A height below one pixel (a fraction of one included) is raised to one.
  ASSERT_TRUE(d.call("timer", "window_fit_height", {{"req", {{"height", 5e-324}, {"minWidth", 400}, {"maxWidth", 480}}}})["ok"].is_null());
  // One logical pixel is 1.5 physical ones, which rounds up to 2.
  EXPECT_EQ(d.window("timer")["size"]["height"], 2) << "one logical pixel at scale 1.5";
}

TEST(WindowSnapping, AWindowDocksOnTheNearestEdge) {
  // Where the window is dropped, the edge it should choose and where it should end up. Docking
  // moves it along one axis; the other coordinate changes just when the window would leave the
  // screen.
  struct Case {
    std::pair<int, int> from;
    std::string edge;
    std::pair<int, int> to;
  };
  // The compact window is 380 x 560 on a 1920 x 1080 monitor.
  const std::vector<Case> cases = {
      {{10, 300}, "left", {0, 300}},      {{1530, 300}, "right", {1540, 300}},
      {{600, 10}, "top", {600, 0}},       {{600, 510}, "bottom", {600, 520}},
      {{10, 10}, "left", {0, 10}},        {{-2000, 5000}, "left", {0, 520}},
  };
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d);
  ASSERT_TRUE(open(d, request("compact", nullptr)).contains("ok"));
  // The far edges give x = 1920 - 380 = 1540 and y = 1080 - 560 = 520. From (1530, 300) the gap on
  // the right is 10, so right wins. At (10, 10) left and top are equally near and left is chosen.
  // From (-2000, 5000) the window is brought back onto the screen, at x 0 and y 520.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge + " from " + std::to_string(c.from.first) + "," + std::to_string(c.from.second));
    ASSERT_TRUE(d.ctl("move", {{"window", "compact"}, {"x", c.from.first}, {"y", c.from.second}}).contains("ok"));
    // With follow false the window does not react to later moves, so the control move of the next
    // case cannot start a snap of its own.
    auto r = d.call("compact", "snap_to_edge", {{"mode", "snap"}, {"follow", false}});
    EXPECT_EQ(r["ok"], ojson({{"edge", c.edge}})) << r.dump();
    EXPECT_EQ(position(d.window("compact")), c.to);
    auto ev = d.event("win:snapped");
    ASSERT_TRUE(ev);
    // The text is compared, not the parsed value, which also fixes the order of the members: edge
    // before v.
    EXPECT_EQ((*ev)["payload"].dump(), "{\"edge\":\"" + c.edge + "\",\"v\":1}");
  }
  // A release docks nowhere, so the edge in its answer is null.
  EXPECT_EQ(d.call("compact", "snap_to_edge", {{"mode", "release"}, {"follow", true}})["ok"], ojson({{"edge", nullptr}}));
  EXPECT_EQ(d.call("compact", "snap_to_edge", {{"mode", "dock"}, {"follow", true}})["err"],
            "invalid args `mode` for command `snap_to_edge`: unknown variant `dock`, expected `snap` or `release`");
}

TEST(WindowSnapping, AFollowingWindowReSnapsOnceAfterTheLastMoveOfABurst) {
  TempHome home;
  Driver d(home, {}, kVirtualClock);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d);
  ASSERT_TRUE(open(d, request("compact", nullptr)).contains("ok"));
  ASSERT_TRUE(d.ctl("move", {{"window", "compact"}, {"x", 10}, {"y", 300}}).contains("ok"));
  ASSERT_EQ(d.call("compact", "snap_to_edge", {{"mode", "snap"}, {"follow", true}})["ok"], ojson({{"edge", "left"}}));
  // Takes the first snap's event off the queue, so that the next one found must belong to the
  // re-snap.
  ASSERT_TRUE(d.event("win:snapped"));

  for (int x : {300, 600, 900})  // the user drags it along the top
    ASSERT_TRUE(d.ctl("move", {{"window", "compact"}, {"x", x}, {"y", 12}}).contains("ok"));
  // The virtual clock stands still during the three moves, so the 150 ms count from the last of
  // them. At (900, 12) the gaps are 900 left, 640 right, 508 at the bottom and 12 at the top, so
  // the window goes to the top at (900, 0).
  ASSERT_TRUE(d.ctl("advance", {{"ms", 150}}).contains("ok"));
  auto ev = d.event("win:snapped");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["payload"]["edge"], "top");
  EXPECT_TRUE(d.wait_window("compact", [](const ojson& w) { return position(w) == std::pair{900, 0}; }));
  // The move of the re-snap itself starts nothing more.
  ASSERT_TRUE(d.ctl("advance", {{"ms", 300}}).contains("ok"));
  (void)d.ctl("windows");
  EXPECT_TRUE(d.drain_events("win:snapped").empty()) << "one re-snap for the burst, none for its own move";

  // Released, it no longer follows.
  ASSERT_TRUE(d.call("compact", "snap_to_edge", {{"mode", "release"}, {"follow", false}}).contains("ok"));
  // Here the bottom is the nearest edge, 1080 - 300 - 560 = 220 pixels away, so docking would put
  // the window at (700, 520). Finding it still at (700, 300) shows that the release took effect.
  ASSERT_TRUE(d.ctl("move", {{"window", "compact"}, {"x", 700}, {"y", 300}}).contains("ok"));
  ASSERT_TRUE(d.ctl("advance", {{"ms", 300}}).contains("ok"));
  EXPECT_EQ(position(d.window("compact")), std::pair(700, 300));
}

TEST(FirstFrame, TheFileHoldsExactlyTheRecordAndNewWindowsPaintWithIt) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  // The whole file is compared as bytes, so the order of its members and the absence of spaces and
  // of a final newline are part of what is checked.
  const fs::path file = data_root(home) / "first-frame.json";
  struct Case {
    ojson frame;
    std::string bytes;
  };
  // A missing lang is written as null, an unknown member such as x is dropped, and the colour
  // keeps the case it was sent in.
  for (const auto& c : std::vector<Case>{{{{"bg", "#f5f7fb"}, {"lang", "ar"}}, R"({"bg":"#f5f7fb","lang":"ar"})"},
                                         {{{"bg", "#ABCDEF"}}, R"({"bg":"#ABCDEF","lang":null})"},
                                         {{{"bg", "#0f1015"}, {"lang", nullptr}, {"x", 1}}, R"({"bg":"#0f1015","lang":null})"}}) {
    auto r = d.call("main", "first_frame_set", {{"frame", c.frame}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
    EXPECT_EQ(read_file(file), c.bytes);
  }
  // The colour needs exactly six hexadecimal digits after the sign, so three, seven or a "g" are
  // refused. In the third entry both members are wrong and the message is about bg, so bg is
  // judged before lang. The language is matched by case as well.
  const std::vector<std::pair<ojson, std::string>> refused = {
      {{{"bg", "#abc"}}, "bg must be #rrggbb"},
      {{{"bg", "#12345g"}}, "bg must be #rrggbb"},
      {{{"bg", "#1234567"}, {"lang", "fr"}}, "bg must be #rrggbb"},
      {{{"bg", "#123456"}, {"lang", "EN"}}, "lang must be en or ar"},
  };
  for (const auto& [frame, message] : refused) {
    auto r = d.call("main", "first_frame_set", {{"frame", frame}});
    EXPECT_EQ(r["err"], ojson({{"code", "invalid_model"}, {"message", message}})) << frame.dump();
  }
  EXPECT_EQ(read_file(file), R"({"bg":"#0f1015","lang":null})") << "a refused record changes nothing";
  ASSERT_TRUE(open(d, request("compact", nullptr)).contains("ok"));
  // The background comes from the last accepted record, #0f1015, with ff added as full opacity.
  EXPECT_EQ(d.window("compact")["background"], "#0f1015ff");
}

TEST(StickyFamily, OpenFamilyWindowsComeBackAfterARestart) {
  TempHome home;
  const fs::path file = data_root(home) / "sticky-family-v1.json";
  {
    Driver d(home);
    ASSERT_TRUE(d.wait_ready());
    // This title must not reach the disk. The file and the reopened window both carry the plain
    // "Nimbra" in its place, which is checked below and again after the restart.
    auto secret = request("stickyTask", "t1");
    secret["title"] = "Pay the rent";
    ASSERT_TRUE(open(d, secret).contains("ok"));
    ASSERT_TRUE(open(d, request("stickyNext", nullptr, "rtl", false)).contains("ok"));
    ASSERT_TRUE(open(d, request("stickySmart", "s 1")).contains("ok"));
    ASSERT_TRUE(open(d, request("task", "9")).contains("ok")) << "not a family window";
    ASSERT_TRUE(open(d, request("sticky", "list")).contains("ok")) << "a list's note is in the family";
    // The note of the smart list goes; closing a window that is not in the family leaves the file alone.
    ASSERT_TRUE(d.call("main", "main_close_ack", {{"action", "hide"}, {"label", "task-9"}}).contains("ok"));
    // The id "s 1" holds a space, so the test does not spell out the label made from it; it looks
    // for the open window whose label starts with the smart note's prefix.
    const ojson windows = d.ctl("windows")["ok"];
    for (const auto& label : windows)
      if (label["label"].get<std::string>().rfind("sticky-smart-", 0) == 0)
        ASSERT_TRUE(d.call("main", "main_close_ack", {{"action", "hide"}, {"label", label["label"]}}).contains("ok"));
    // The file may be rewritten after the close is answered, so this waits up to 100 x 20 ms = 2
    // s. A missing file reads as empty and ends the wait too; the exact comparison that follows
    // would then fail.
    for (int i = 0; i < 100 && read_file(file).find("stickySmart") != std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The entries are ordered by label, not by opening: the list's note was opened last and comes
    // first. A keepOnTop that the request left out is stored as null.
    EXPECT_EQ(read_file(file),
              R"({"sticky-list":{"role":"sticky","id":"list","title":"Nimbra","focus":true,"keepOnTop":null,"uiDir":"ltr"},)"
              R"("sticky-next":{"role":"stickyNext","id":null,"title":"Nimbra","focus":false,"keepOnTop":null,"uiDir":"rtl"},)"
              R"("sticky-task-t1":{"role":"stickyTask","id":"t1","title":"Nimbra","focus":true,"keepOnTop":null,"uiDir":"ltr"}})");
    // The first run must have ended before the second starts on the same home. Windows that close
    // because the app ends are not taken out of the file, unlike the smart note closed above.
    EXPECT_EQ(d.finish(), 0);
  }
  EXPECT_NE(read_file(file).find("sticky-task-t1"), std::string::npos) << "the windows open at the end stay";
  {
    Driver d(home);
    ASSERT_TRUE(d.wait_ready());
    EXPECT_TRUE(d.wait_window("sticky-task-t1", [](const ojson&) { return true; }));
    EXPECT_TRUE(d.wait_window("sticky-next", [](const ojson&) { return true; }));
    EXPECT_TRUE(d.wait_window("sticky-list", [](const ojson&) { return true; }));
    // A task window is outside the family, so it does not return, although other windows of the
    // same run do.
    EXPECT_TRUE(d.window("task-9").is_null());
    EXPECT_EQ(d.window("sticky-task-t1")["title"], "Nimbra");
  }
}

TEST(StickyFamily, EntriesThatCannotReopenAreSkippedAndKeptForTheNextStart) {
  TempHome home;
  const fs::path root = data_root(home);
  // Written by hand in the exact form the app uses, with the labels in order, so that the file can
  // be compared byte for byte after a run that should leave it alone.
  const std::string family =
      R"({"sticky-next":{"role":"stickyNext","id":null,"title":"Nimbra","focus":true,"keepOnTop":null,"uiDir":"ltr"},)"
      R"("sticky-task-a":{"role":"stickyTask","id":"a","title":"Nimbra","focus":true,"keepOnTop":true,"uiDir":"ltr"}})";
  fs::create_directories(root);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the driver starts to read it.
  std::ofstream(root / "sticky-family-v1.json") << family;
  {
    // A folder where the temporary file goes: no family window can be recorded, so none stays open; each is
    // logged and the restore goes on to the next.
    fs::create_directories(root / "sticky-family-v1.tmp");
    Driver d(home, {}, {}, (home.root / "stderr.log").string());
    ASSERT_TRUE(d.wait_ready());
    std::string log;
    // Waits up to 250 x 20 ms = 5 s for the line about sticky-task-a. It is the second entry, so
    // its line also shows that the failure of sticky-next did not stop the restore.
    for (int i = 0; i < 250; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      log = read_file(home.root / "stderr.log");
      if (log.find("sticky-task-a could not be reopened") != std::string::npos) break;
    }
    EXPECT_NE(log.find("nimbra: the sticky window sticky-next could not be reopened: CmdError { code: \"io\""),
              std::string::npos) << log;
    EXPECT_NE(log.find("nimbra: the sticky window sticky-task-a could not be reopened"), std::string::npos) << log;
    EXPECT_TRUE(d.window("sticky-next").is_null());
    EXPECT_EQ(d.finish(), 0);
  }
  // Both windows failed to open, yet their entries must survive unchanged; otherwise one bad start
  // would lose the user's notes.
  EXPECT_EQ(read_file(root / "sticky-family-v1.json"), family);
  // With the folder out of the way the temporary file can be written again, so the same entries
  // now reopen, and keepOnTop true is applied to the restored note.
  fs::remove(root / "sticky-family-v1.tmp");
  {
    Driver d(home);
    ASSERT_TRUE(d.wait_ready());
    EXPECT_TRUE(d.wait_window("sticky-next", [](const ojson&) { return true; }));
    EXPECT_TRUE(d.wait_window("sticky-task-a", [](const ojson& w) { return w["alwaysOnTop"] == true; }));
  }
}

TEST(StickyFamily, AFileThatDoesNotReadOpensNothingAndStaysAsItIs) {
  // The first text is valid JSON but an array instead of an object of entries. The second has an
  // unknown role. Each fails the reading of the file itself, which gives one restore error and not
  // a line for a single window.
  for (const std::string& text : {std::string("[]"),
                                  std::string(R"({"x":{"role":"note","title":"N","focus":true,"uiDir":"ltr"}})")}) {
    SCOPED_TRACE(text);
    TempHome home;
    const fs::path root = data_root(home);
    fs::create_directories(root);
    std::ofstream(root / "sticky-family-v1.json") << text;
    Driver d(home, {}, {}, (home.root / "stderr.log").string());
    ASSERT_TRUE(d.wait_ready());
    // The driver is ended first, so the file and the log are read once nothing can still write to
    // them.
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(read_file(root / "sticky-family-v1.json"), text);
    EXPECT_NE(read_file(home.root / "stderr.log").find("nimbra: sticky restore failed: CmdError { code: \"invalidArgument\""),
              std::string::npos);
  }
}

TEST(StickyFamily, AFamilyWindowThatCannotBeRecordedDoesNotStay) {
  TempHome home;
  const fs::path root = data_root(home);
  // A folder where the temporary file goes: every write of the family fails, whoever runs the test.
  fs::create_directories(root / "sticky-family-v1.tmp");
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  auto r = open(d, request("stickyTask", "x"));
  ASSERT_TRUE(r.contains("err")) << r.dump();
  // The caller is told of the failed write, and the window is gone again with no family file left
  // behind. A note that could not be recorded would otherwise be open now and missing after a
  // restart.
  EXPECT_EQ(r["err"]["code"], "io");
  EXPECT_TRUE(d.window("sticky-task-x").is_null());
  EXPECT_FALSE(fs::exists(root / "sticky-family-v1.json"));
}

TEST(WindowClosing, AnySatelliteClosesOnTheRequestAfterAnUnansweredOne) {
  // Three kinds with different flags and family membership, each in its own run, because the rule
  // depends on the satellite being the last window on screen.
  for (const ojson& req : {request("compact", nullptr), request("stickyNext", nullptr), request("timer", nullptr)}) {
    SCOPED_TRACE(req.dump());
    TempHome home;
    Driver d(home, {}, kVirtualClock);
    ASSERT_TRUE(d.wait_ready());
    auto label = open(d, req)["ok"]["label"].get<std::string>();
    // The window has to be visible, since a satellite that is still hidden would not be the last
    // one on screen.
    ASSERT_TRUE(d.call(label, "window_show_ready").contains("ok"));
    // Main is hidden: the satellite is the last window on screen, so its close goes to the main page first.
    ASSERT_TRUE(d.ctl("close", {{"window", label}}).contains("ok"));
    ASSERT_TRUE(d.event("main:close-requested"));
    EXPECT_FALSE(d.window(label).is_null()) << "kept while main is asked";
    ASSERT_TRUE(d.ctl("advance", {{"ms", 2000}}).contains("ok"));
    (void)d.ctl("windows");
    // The main page never answered: the next request closes it.
    bool closed = false;
    // Asks again in each round until the window is gone, for at most 100 rounds. The pause is real
    // time even though the clock is virtual, because it waits for the driver process to do its
    // work.
    for (int i = 0; i < 100 && !closed; ++i) {
      ASSERT_TRUE(d.ctl("close", {{"window", label}}).contains("ok"));
      closed = d.window(label).is_null();
      if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(closed);
  }
}

TEST(WindowOpen, APageOpensABoundedNumberOfWindows) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d);
  const std::string refusal = R"({"code":"invalidArgument","message":"window_open: 64 windows are open, the most there may be; close one first"})";
  // Task windows and sticky notes count together; an open one still comes forward at the limit.
  for (int i = 0; i < 64; ++i) {
    // Odd numbers open tasks t1 to t63 and even ones open notes s0 to s62, 32 of each, so neither
    // kind reaches the limit by itself. Main is open as well and does not count towards the 64.
    auto r = open(d, i % 2 ? request("task", "t" + std::to_string(i)) : request("sticky", "s" + std::to_string(i)));
    ASSERT_TRUE(r.contains("ok")) << i << " " << r.dump();
  }
  EXPECT_EQ(open(d, request("task", "one-more"))["err"].dump(), refusal);
  EXPECT_EQ(open(d, request("timer", nullptr))["err"].dump(), refusal);
  // t1 is already open, so this request adds no window and the limit does not apply to it.
  EXPECT_EQ(open(d, request("task", "t1"))["ok"].dump(), R"({"label":"task-t1","created":false})");
  EXPECT_FALSE(d.window("task-one-more").is_object());
  // Closing one makes room for one.
  ASSERT_TRUE(d.ctl("destroy", {{"window", "task-t1"}}).contains("ok"));
  ASSERT_TRUE(d.window("task-t1").is_null());
  EXPECT_TRUE(open(d, request("task", "one-more")).contains("ok"));
  // The place that was freed is taken by one-more, so the count is back at 64 and the next new
  // label is refused again.
  EXPECT_EQ(open(d, request("task", "two-more"))["err"].dump(), refusal);
}

TEST(WindowTitles, AreCutToTheirLengthAndANulIsRefused) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  standard_desktop(d);
  // 1 << 20 is 1,048,576 letters, far beyond the 256 that are kept. Such a title is shortened and
  // accepted, not refused.
  const std::string huge(1 << 20, 't');
  // The length is given because a string built from the literal alone would stop at the NUL and
  // hold just "a".
  const std::string nul("a\0b", 3);
  ojson titled = request("task", "7");
  titled["title"] = huge;
  ASSERT_TRUE(open(d, titled).contains("ok"));
  EXPECT_EQ(d.window("task-7")["title"], std::string(256, 't'));
  ASSERT_TRUE(d.call("task-7", "window_set_title", {{"title", "Groceries" + huge}})["ok"].is_null());
  // "Groceries" has 9 letters, so 256 - 9 = 247 of the letters after it remain: the start of a
  // title is kept and its end is cut.
  EXPECT_EQ(d.window("task-7")["title"], "Groceries" + std::string(256 - 9, 't'));
  ASSERT_TRUE(d.call("task-7", "window_set_title", {{"title", huge}})["ok"].is_null());
  EXPECT_EQ(d.window("task-7")["title"], std::string(256, 't'));

  titled = request("task", "8");
  titled["title"] = nul;
  struct Refused {
    std::string cmd;
    ojson args;
    std::string err;
  } refused[] = {
      {"window_set_title", {{"title", nul}}, "invalid args `title` for command `window_set_title`: holds a NUL character"},
      {"window_open", {{"req", titled}}, "invalid args `req` for command `window_open`: the title holds a NUL character"},
  };
  // Both commands refuse the NUL while reading their arguments, so the open window keeps its title
  // and no window is built for task 8.
  for (const auto& c : refused) EXPECT_EQ(d.call("task-7", c.cmd, c.args)["err"], c.err) << c.cmd;
  EXPECT_EQ(d.window("task-7")["title"], std::string(256, 't'));
  EXPECT_TRUE(d.window("task-8").is_null());
}
