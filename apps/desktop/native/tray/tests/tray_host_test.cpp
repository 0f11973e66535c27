// The tray's host side in an app of its own on the headless backend with the simulated desktop: what the driver
// cannot send (a taskbar payload of any shape, ids outside the menu, the main window's scale events) and the tray
// before it exists.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/platform/shell.hpp"
#include "nimbra/tray/tray.hpp"

using namespace nimbra;
using fw::testing::TempEnv;
using fw::testing::TestApp;

namespace {

// An app with the simulated desktop in `folder`, its main window, and (unless told not to) the tray.
TestApp::Options tray_app(const std::string& folder, bool with_tray = true) {
  TestApp::Options o;
  o.setup = [folder, with_tray](fw::AppHandle app) -> fw::Status {
    app.manage(std::make_shared<platform::ShellServices>(platform::sim_shell_services(folder)));
    fw::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    TRY(app.create_window(main));
    if (with_tray)
      if (auto e = tray::create_tray(app)) return fw::Error{*e};
    return {};
  };
  return o;
}

// The glyphs set so far as "size colour", from the simulated desktop's records.
std::vector<std::string> glyphs(const std::string& folder) {
  std::vector<std::string> out;
  std::ifstream in(folder + "/records.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto j = fw::json::parse(line);
    if (j["op"] == "tray_icon" || j["op"] == "tray_image")
      out.push_back(std::to_string(j["width"].get<int>()) + " " + j["color"].get<std::string>());
  }
  return out;
}

std::vector<std::string> window_ops(TestApp& app) {
  std::vector<std::string> out;
  for (const auto& op : app.backend().op_log())
    if (op.find(" main") != std::string::npos) out.push_back(op);
  return out;
}

}  // namespace

TEST(TrayHost, BeforeTheTrayExistsModelsAreRefusedAsNotCreated) {
  TempEnv env;
  TestApp app(tray_app(env.dir("sim"), false));
  ASSERT_TRUE(app.built()) << app.build_error();
  auto model = tray::read_tray_model(fw::json::parse(R"({"tooltip":"t","dir":"ltr","items":[{"kind":"separator"}]})"));
  ASSERT_TRUE(model.ok());
  auto st = tray::set_tray_model(app.handle(), model.value());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), (host::CmdError{"internal", "the tray is not created"}));
  // Nothing else asks for an icon that is not there.
  tray::refresh_tray_glyph(app.handle());
  tray::on_taskbar_theme_changed(app.handle(), R"({"light":true})");
  EXPECT_TRUE(glyphs(env.root() + "/sim").empty());
}

TEST(TrayHost, TheTaskbarEventSwitchesTheColourOnlyForABooleanLight) {
  TempEnv env;
  const std::string sim = env.dir("sim");
  TestApp app(tray_app(sim));
  ASSERT_TRUE(app.built()) << app.build_error();
  ASSERT_EQ(glyphs(sim), (std::vector<std::string>{"16 #ffffff", "16 #ffffff"}));
  const struct {
    const char* payload;
    std::vector<std::string> added;
  } cases[] = {
      {R"({"light":"yes"})", {}},
      {R"({"dark":true})", {}},
      {"not json", {}},
      {"[true]", {}},
      {"true", {}},
      {R"({"light":true})", {"16 #1c1c1f"}},
      {R"({"light":true})", {}},  // the same again changes nothing
      {R"({"light":false,"other":1})", {"16 #ffffff"}},
  };
  for (const auto& c : cases) {
    const auto before = glyphs(sim).size();
    tray::on_taskbar_theme_changed(app.handle(), c.payload);
    auto now = glyphs(sim);
    EXPECT_EQ(std::vector<std::string>(now.begin() + static_cast<long>(before), now.end()), c.added) << c.payload;
  }
  // The app-wide event reaches the listener that create_tray installed, on the emitting thread.
  app.handle().emit("winos:taskbar-theme-changed", fw::ojson{{"light", true}});
  EXPECT_EQ(glyphs(sim).back(), "16 #1c1c1f");
}

TEST(TrayHost, OnlyTheMainWindowsScaleChangesRepaintForThePrimaryMonitor) {
  TempEnv env;
  const std::string sim = env.dir("sim");
  TestApp app(tray_app(sim));
  ASSERT_TRUE(app.built()) << app.build_error();
  fw::Monitor primary{"one", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.5};
  fw::Monitor other{"two", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 2.0};
  app.backend().set_monitors({primary, other}, 0);
  const auto start = glyphs(sim).size();
  auto event = [](const std::string& label, fw::WindowEventKind kind) {
    fw::WindowEvent e{label, kind};
    e.scale = 2.0;  // the event's own scale is not what the glyph follows
    return e;
  };
  app.on_loop([&] { tray::on_tray_window_event(app.handle(), event("capture", fw::WindowEventKind::ScaleChanged)); });
  app.on_loop([&] { tray::on_tray_window_event(app.handle(), event("main", fw::WindowEventKind::Moved)); });
  EXPECT_EQ(glyphs(sim).size(), start);
  app.on_loop([&] { tray::on_tray_window_event(app.handle(), event("main", fw::WindowEventKind::ScaleChanged)); });
  EXPECT_EQ(glyphs(sim).back(), "24 #ffffff");
}

TEST(TrayHost, OnlyTheNineActionIdsReachMainAndOnlyShowAndAboutBringItForward) {
  TempEnv env;
  TestApp app(tray_app(env.dir("sim")));
  ASSERT_TRUE(app.built()) << app.build_error();
  const struct {
    const char* id;
    bool sent;
    bool forward;
  } cases[] = {
      {"about", true, true},  {"show", true, true},   {"quit", true, false},       {"pauseNotifications", true, false},
      {"Show", false, false}, {"ABOUT", false, false}, {"sync", false, false},      {"", false, false},
      {"show ", false, false},
  };
  for (const auto& c : cases) {
    app.clear_events();
    app.backend().clear_op_log();
    app.on_loop([&] { tray::on_tray_action(app.handle(), c.id); });
    EXPECT_EQ(window_ops(app).empty(), !c.forward) << c.id;
    if (c.forward)
      EXPECT_EQ(window_ops(app), (std::vector<std::string>{"show main", "unminimize main", "set_focus main"})) << c.id;
    auto sent = c.sent ? app.wait_events("tray:action", 1) : std::vector<fw::testing::PageEvent>{};
    if (!c.sent) {
      app.on_loop([] {});  // every event posted before this has been delivered
      for (const auto& e : app.events()) EXPECT_NE(e.event, "tray:action") << c.id;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.id;
    EXPECT_EQ(sent[0].label, "main");
    EXPECT_EQ(sent[0].payload, fw::json({{"id", c.id}}));
  }
}

namespace {

// The records of one kind the simulated desktop kept, oldest first.
std::vector<fw::json> records(const std::string& folder, const std::string& op) {
  std::vector<fw::json> out;
  std::ifstream in(folder + "/records.jsonl");
  for (std::string line; std::getline(in, line);)
    if (auto j = fw::json::parse(line); j["op"] == op) out.push_back(j);
  return out;
}

}  // namespace

TEST(TrayHost, DesktopsThatDrawTheMenuGetTheModelAndEveryGlyphSizeAndTheirPicksTakeTheMenusRoad) {
  TempEnv env;
  const std::string sim = env.dir("sim");
  TestApp app(tray_app(sim));
  ASSERT_TRUE(app.built()) << app.build_error();
  // Every size of the glyph's colour, with the glyph itself.
  auto sizes = records(sim, "tray_image_sizes");
  ASSERT_FALSE(sizes.empty());
  std::vector<std::string> offered;
  for (const auto& image : sizes.back()["images"])
    offered.push_back(std::to_string(image["width"].get<int>()) + " " + image["color"].get<std::string>());
  EXPECT_EQ(offered, (std::vector<std::string>{"16 #ffffff", "20 #ffffff", "24 #ffffff", "32 #ffffff"}));

  auto model = tray::read_tray_model(fw::json::parse(R"({"tooltip":"t","dir":"rtl","items":[
      {"kind":"item","id":"addTask","label":"مهمة","hint":"Ctrl+N","enabled":true},
      {"kind":"separator"},
      {"kind":"check","id":"compact","label":"c","checked":true,"enabled":false}]})"));
  ASSERT_TRUE(model.ok());
  ASSERT_TRUE(tray::set_tray_model(app.handle(), model.value()).ok());
  auto menus = records(sim, "tray_menu");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0]["rtl"], true);
  EXPECT_EQ(menus[0]["entries"], fw::json::parse(R"([
      {"kind":"item","id":"addTask","label":"مهمة","hint":"\u2066Ctrl+N\u2069","checked":false,"enabled":true},
      {"kind":"separator","id":"","label":"","hint":"","checked":false,"enabled":true},
      {"kind":"check","id":"compact","label":"c","hint":"","checked":true,"enabled":false}])"));

  // A pick in the desktop's menu is handled as one in the program's own menu.
  for (const char* id : {"Show", "addTask"}) {
    platform::TrayIconEvent pick;
    pick.kind = platform::TrayIconEvent::Kind::MenuPick;
    pick.id = id;
    app.on_loop([&] {
      auto services = app.handle().try_state<platform::ShellServices>();
      EXPECT_TRUE(platform::sim_tray_event(*services->tray, tray::kTrayIconId, pick));
    });
  }
  auto sent = app.wait_events("tray:action", 1);
  app.on_loop([] {});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, fw::json({{"id", "addTask"}}));
}
