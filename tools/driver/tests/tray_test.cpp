// The notification-area icon through the driver, on the simulated desktop: its glyph for the scale and the
// taskbar, the page's model with its tooltip and menu, clicks that bring the main window forward, and the menu's
// picks that reach the main page.
#include <gtest/gtest.h>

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

const std::string kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const std::string kIsolate = "\xE2\x81\xA6";
const std::string kPop = "\xE2\x81\xA9";

ojson item(const std::string& id, const std::string& label, const ojson& hint = nullptr) {
  ojson e = {{"kind", "item"}, {"id", id}, {"label", label}, {"enabled", true}};
  if (!hint.is_null()) e["hint"] = hint;
  return e;
}

// Show, a separator, Add task with its hint, Quit.
ojson menu_model(const std::string& dir = "ltr", const std::string& tooltip = "Nimbra: 3 due") {
  return {{"tooltip", tooltip},
          {"dir", dir},
          {"rtl", dir == "rtl"},
          {"items", {item("show", "Show"), {{"kind", "separator"}}, item("addTask", "Add task", "Ctrl+N"), item("quit", "Quit")}}};
}

void set_primary(Driver& d, const ojson& scale) {
  ojson m = {{"name", "one"}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}}};
  if (!scale.is_null()) m["scale"] = scale;
  ASSERT_TRUE(d.ctl("monitors", {{"monitors", ojson::array({m})}, {"primary", scale.is_null() ? -1 : 0}}).contains("ok"));
}

ojson tray(Driver& d, const std::string& event, const std::string& button = "left", const std::string& state = "released",
           double x = 0, double y = 0) {
  return d.ctl("tray", {{"event", event}, {"button", button}, {"state", state}, {"x", x}, {"y", y}});
}

// A right click opens the menu from a task it posts to the event loop; a control line runs there after that task.
void settle(Driver& d) { ASSERT_TRUE(d.ctl("windows").contains("ok")); }

std::vector<std::string> main_ops(Driver& d) {
  std::vector<std::string> out;
  const ojson log = d.ctl("oplog")["ok"];
  for (const auto& op : log) {
    const std::string text = op.get<std::string>();
    for (const char* name : {"show main", "unminimize main", "set_focus main"})
      if (text == name) out.push_back(text);
  }
  return out;
}

// The glyphs set so far, as "size colour".
std::vector<std::string> glyphs(const SimDesktop& sim) {
  std::vector<std::string> out;
  for (const char* op : {"tray_icon", "tray_image"})
    for (const auto& r : sim.records(op))
      out.push_back(std::to_string(r["width"].get<int>()) + " " + r["color"].get<std::string>());
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(TrayIcon, TheGlyphFollowsThePrimaryMonitorsScaleAndTheTaskbarsColour) {
  TempHome home;
  SimDesktop sim(home);
  sim.write("registry.json", {{kPersonalize, {{"SystemUsesLightTheme", 0}}}});
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  // Built once with the white glyph for a dark taskbar, then set again by the first refresh.
  auto icons = sim.records("tray_icon");
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0]["id"], "main-tray");
  EXPECT_EQ(icons[0]["color"], "#ffffff");

  // The pointer entering or leaving the icon catches up with the primary monitor's scale; an unchanged glyph is
  // not set again.
  const struct {
    ojson scale;
    const char* event;
    std::vector<std::string> added;
  } steps[] = {
      {1.0, "enter", {}},        {1.25, "enter", {"20 #ffffff"}}, {1.5, "leave", {"24 #ffffff"}},
      {1.75, "enter", {"32 #ffffff"}}, {2.0, "enter", {}},      {3.0, "leave", {}},
      {nullptr, "enter", {"16 #ffffff"}},  // no primary monitor
      {1.25, "move", {}},                  // moves refresh nothing
  };
  auto before = glyphs(sim);
  for (const auto& s : steps) {
    set_primary(d, s.scale);
    ASSERT_TRUE(tray(d, s.event).contains("ok"));
    auto now = glyphs(sim);
    std::vector<std::string> added(now.begin() + static_cast<long>(before.size()), now.end());
    EXPECT_EQ(added, s.added) << s.scale.dump() << " " << s.event;
    before = now;
  }

  // A light taskbar: the near-black glyph of the same size, as soon as the desktop says so.
  set_primary(d, 1.5);
  sim.write("registry.json", {{kPersonalize, {{"SystemUsesLightTheme", 1}}}});
  ASSERT_TRUE(d.event("winos:taskbar-theme-changed", 8000));
  bool switched = false;
  for (int i = 0; i < 200 && !switched; ++i) {
    auto now = glyphs(sim);
    switched = !now.empty() && now.back() == "24 #1c1c1f";
    if (!switched) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(switched) << glyphs(sim).back();
}

TEST(TrayIcon, LeftClicksBringMainForwardAndTellItOtherButtonsDoNothing) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  const struct {
    const char* event;
    const char* button;
    const char* state;
    bool acts;
  } cases[] = {
      {"click", "left", "released", true},   {"double-click", "left", "released", true},
      {"click", "left", "pressed", false},   {"click", "middle", "released", false},
      {"double-click", "right", "released", false}, {"enter", "left", "released", false},
      {"move", "left", "released", false},   {"leave", "left", "released", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.button + " " + c.state);
    ASSERT_TRUE(d.ctl("minimize", {{"window", "main"}}).contains("ok"));
    const auto ops_before = main_ops(d).size();
    d.drain_events("tray:click");
    ASSERT_TRUE(tray(d, c.event, c.button, c.state, 100, 100).contains("ok"));
    auto ops = main_ops(d);
    std::vector<std::string> added(ops.begin() + static_cast<long>(ops_before), ops.end());
    if (c.acts) {
      EXPECT_EQ(added, (std::vector<std::string>{"show main", "unminimize main", "set_focus main"}));
      auto e = d.event("tray:click", 2000);
      ASSERT_TRUE(e);
      EXPECT_EQ((*e)["window"], "main");
      EXPECT_TRUE((*e)["payload"].is_null());
    } else {
      EXPECT_TRUE(added.empty());
      EXPECT_FALSE(d.event("tray:click", 200));
    }
  }
  // Each step of bringing main forward is tried even when the one before failed.
  ASSERT_TRUE(d.ctl("fail", {{"op", "show"}, {"window", "main"}}).contains("ok"));
  const auto ops_before = main_ops(d).size();
  ASSERT_TRUE(tray(d, "click").contains("ok"));
  auto ops = main_ops(d);
  EXPECT_EQ(std::vector<std::string>(ops.begin() + static_cast<long>(ops_before), ops.end()),
            (std::vector<std::string>{"unminimize main", "set_focus main"}));
  EXPECT_TRUE(d.event("tray:click", 2000));
}

TEST(TrayMenu, ARightClickOpensTheModelsMenuWhereThePointerIsAndThePickReachesMain) {
  TempHome home;
  SimDesktop sim(home);
  const std::string err = (home.root / "stderr.txt").string();
  Driver d(home, {}, sim.env(), err);
  ASSERT_TRUE(d.wait_ready());
  // Before any model: no menu.
  ASSERT_TRUE(tray(d, "click", "right", "released", 10, 10).contains("ok"));
  settle(d);
  EXPECT_FALSE(d.event("tray:action", 300));
  EXPECT_TRUE(sim.records("popup").empty());

  auto r = d.call("main", "tray_set_model", {{"model", menu_model()}});
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  ASSERT_EQ(sim.records("tray_tooltip").size(), 1u);
  EXPECT_EQ(sim.records("tray_tooltip")[0]["tooltip"], "Nimbra: 3 due");

  // The pick is the entry's position, counted from 1 with the separator; a half is rounded away from zero.
  const struct {
    double x, y;
    ojson pick;
    std::vector<std::string> ops;  // main's operations before the event
    ojson action;                  // the event's id, or null for none
  } cases[] = {
      {-3.5, 2.5, 3, {}, "addTask"},
      {0, 0, 1, {"show main", "unminimize main", "set_focus main"}, "show"},
      {4e9, -4e9, 4, {}, "quit"},
      {5, 5, 2, {}, nullptr},        // the separator answers nothing
      {5, 5, nullptr, {}, nullptr},  // dismissed
  };
  const std::pair<long long, long long> expected_points[] = {{-4, 3}, {0, 0}, {2147483647, -2147483648LL}, {5, 5}, {5, 5}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    sim.write("desktop.json", c.pick.is_null() ? ojson::object() : ojson{{"popupPick", c.pick}});
    const auto ops_before = main_ops(d).size();
    ASSERT_TRUE(tray(d, "click", "right", "released", c.x, c.y).contains("ok"));
    settle(d);
    if (c.action.is_null()) {
      EXPECT_FALSE(d.event("tray:action", 300));
    } else {
      auto e = d.event("tray:action", 2000);
      ASSERT_TRUE(e);
      EXPECT_EQ((*e)["window"], "main");
      EXPECT_EQ((*e)["payload"], ojson({{"id", c.action}}));
    }
    auto ops = main_ops(d);
    EXPECT_EQ(std::vector<std::string>(ops.begin() + static_cast<long>(ops_before), ops.end()), c.ops);
    auto shown = sim.records("popup");
    ASSERT_EQ(shown.size(), i + 1);
    EXPECT_EQ(shown[i]["window"], "main");
    EXPECT_EQ(shown[i]["x"].get<long long>(), expected_points[i].first);
    EXPECT_EQ(shown[i]["y"].get<long long>(), expected_points[i].second);
    EXPECT_FALSE(shown[i]["rtl"].get<bool>());
  }
  auto entries = sim.records("popup")[0]["entries"];
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1]["kind"], "separator");
  EXPECT_EQ(entries[2]["label"], "Add task");
  EXPECT_EQ(entries[2]["hint"], "Ctrl+N");

  // A right-to-left model: the menu opens right to left with its hints isolated left to right.
  sim.write("desktop.json", ojson::object());
  r = d.call("main", "tray_set_model", {{"model", menu_model("rtl")}});
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  ASSERT_TRUE(tray(d, "click", "right", "released", 1, 1).contains("ok"));
  settle(d);
  auto rtl = sim.records("popup").back();
  EXPECT_TRUE(rtl["rtl"].get<bool>());
  EXPECT_EQ(rtl["entries"][2]["hint"], kIsolate + "Ctrl+N" + kPop);
  EXPECT_EQ(rtl["entries"][2]["label"], "Add task");

  // A menu that fails is logged with its code and message.
  sim.write("desktop.json", {{"fail", {{"popup", "no pointer grab"}}}});
  ASSERT_TRUE(tray(d, "click", "right", "released", 1, 1).contains("ok"));
  settle(d);
  EXPECT_FALSE(d.event("tray:action", 300));
  d.finish();
  EXPECT_NE(read_file(err).find("nimbra: the tray menu failed: unavailable: TrackPopupMenu: no pointer grab\n"),
            std::string::npos)
      << read_file(err);
}

TEST(TrayModelCommand, RefusedModelsLeaveTheKeptOneInForce) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  ASSERT_EQ(d.call("main", "tray_set_model", {{"model", menu_model()}})["ok"], nullptr);

  ojson unknown_id = menu_model();
  unknown_id["items"][0]["id"] = "Show";
  ojson no_enabled = menu_model();
  no_enabled["items"][0].erase("enabled");
  ojson caps = menu_model();
  caps["dir"] = "RTL";
  const struct {
    ojson model;
    ojson err;
  } cases[] = {
      {unknown_id, {{"code", "invalidArgument"}, {"message", "an item has an unknown action id"}}},
      {{{"tooltip", "t"}, {"dir", "ltr"}, {"items", ojson::array()}},
       {{"code", "invalidArgument"}, {"message", "the tray model needs between 1 and 32 items"}}},
      {no_enabled, "invalid args `model` for command `tray_set_model`: missing field `enabled`"},
      {caps, "invalid args `model` for command `tray_set_model`: unknown variant `RTL`, expected `ltr` or `rtl`"},
      {5, "invalid args `model` for command `tray_set_model`: invalid type: integer `5`, expected struct TrayModel"},
  };
  for (const auto& c : cases) {
    auto r = d.call("main", "tray_set_model", {{"model", c.model}});
    EXPECT_EQ(r["err"], c.err) << r.dump();
  }
  EXPECT_EQ(d.call("main", "tray_set_model", ojson::object())["err"],
            "invalid args `model` for command `tray_set_model`: missing required key model");
  EXPECT_EQ(sim.records("tray_tooltip").size(), 1u) << "no refused model reached the icon";

  // A tooltip the icon refuses: an internal error, and the kept model stays.
  sim.write("desktop.json", {{"fail", {{"trayTooltip", "the tray is busy"}}}});
  auto r = d.call("main", "tray_set_model", {{"model", menu_model("rtl", "other")}});
  EXPECT_EQ(r["err"], ojson({{"code", "internal"}, {"message", "the tray is busy"}})) << r.dump();
  sim.write("desktop.json", {{"popupPick", 1}});
  ASSERT_TRUE(tray(d, "click", "right").contains("ok"));
  ASSERT_TRUE(d.event("tray:action", 2000)) << "the menu opens after the click is delivered";
  ASSERT_EQ(sim.records("popup").size(), 1u);
  EXPECT_FALSE(sim.records("popup")[0]["rtl"].get<bool>()) << "the first model's menu";
  // Only the main page may send a model.
  EXPECT_TRUE(d.call("capture", "tray_set_model", {{"model", menu_model()}}).contains("err"));
}

TEST(TrayIcon, WithoutAnIconModelsAreStillKeptAndAFailedImageIsTriedAgain) {
  TempHome home;
  SimDesktop sim(home);
  sim.write("desktop.json", {{"fail", {{"trayIcon", "no notification area"}}}});
  const std::string err = (home.root / "stderr.txt").string();
  {
    Driver d(home, {}, sim.env(), err);
    ASSERT_TRUE(d.wait_ready());
    EXPECT_EQ(d.call("main", "tray_set_model", {{"model", menu_model()}})["ok"], nullptr);
    EXPECT_EQ(d.ctl("tray", {{"event", "click"}})["err"], "no tray icon");
    d.finish();
  }
  EXPECT_NE(read_file(err).find("nimbra: the tray icon could not be created: no notification area\n"), std::string::npos)
      << read_file(err);
  EXPECT_TRUE(sim.records("tray_tooltip").empty());

  // The icon is built, but its image cannot be set: logged, and set on the next refresh.
  std::filesystem::remove(sim.folder / "records.jsonl");
  sim.write("desktop.json", {{"fail", {{"trayImage", "the image was refused"}}}});
  Driver d(home, {}, sim.env(), err);
  ASSERT_TRUE(d.wait_ready());
  EXPECT_TRUE(sim.records("tray_image").empty());
  sim.write("desktop.json", ojson::object());
  ASSERT_TRUE(tray(d, "enter").contains("ok"));
  EXPECT_EQ(sim.records("tray_image").size(), 1u);
  ASSERT_TRUE(tray(d, "leave").contains("ok"));
  EXPECT_EQ(sim.records("tray_image").size(), 1u) << "set once it was applied";
  d.finish();
  EXPECT_NE(read_file(err).find("nimbra: cannot set the tray icon: the image was refused\n"), std::string::npos)
      << read_file(err);
}
