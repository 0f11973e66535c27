// The shell plug-in seen from the pages, through the driver, on the simulated desktop: notifications, the
// launcher's tasks, the window menu and popup menus, the identity, and the desktop's theme and idle time.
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
#include "sim_desktop.hpp"

using nimbra::testing::Driver;
using nimbra::testing::SimDesktop;
using nimbra::testing::ojson;
using nimbra::testing::SimDesktop;
using nimbra::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Each test builds a temporary home, a simulated desktop inside it and a driver process that
// learns of that desktop through its environment, in this order because each step uses the one
// before, and waits for the driver to be ready before the first call. Input reaches the shell
// plug-in in two ways: as call arguments from the window "main", and as state scripted in
// desktop.json or registry.json. Results are read from both ends, in the answer's ok or err member
// and in the simulated desktop's records. A refused call must add no record, so several tests
// count them.
const std::string kCmd = "plugin:nimbra-winos|";

// The title and body carry an ampersand, apostrophes and angle brackets, and the launch link an
// ampersand, so a document built from this model shows whether text and attributes are both
// escaped. Without an argument the model has an empty list of actions.
ojson toast(ojson actions = ojson::array()) {
  return {{"tag", "r-1"},      {"group", "reminder"}, {"title", "Tom & Jerry's <b>plan</b>"}, {"body", "Due 'now'"},
          {"launch", "nimbra://action/open?n=1&k=abc"}, {"actions", actions}};
}

// The uri has to be a complete action link with its n and k parameters to be accepted; the refusal
// test varies this one argument to reach most of its cases.
ojson button(const std::string& label, const std::string& uri) { return {{"label", label}, {"uri", uri}}; }

}  // namespace

// Comparing the whole document as one string pins the order of attributes and the order of the
// actions as well as the escaping. A change in the builder that only moves an attribute fails here
// too.
TEST(ShellNotifications, ShowTheDocumentBuiltFromTheModelByteForByte) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  auto r = d.call("main", kCmd + "notify_with_actions",
                  {{"model", toast({button("Done", "nimbra://action/done?n=1&k=abc&task=T-7"),
                                    button("Snooze", "nimbra://action/snooze?n=1&k=abc")})}});
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  auto shown = sim.records("notify");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["appId"], "zuzi.ulvo.nimbra2");
  EXPECT_EQ(shown[0]["tag"], "r-1");
  EXPECT_EQ(shown[0]["group"], "reminder");
  EXPECT_EQ(shown[0]["document"],
            "<toast launch=\"nimbra://action/open?n=1&amp;k=abc\" activationType=\"protocol\"><visual><binding "
            "template=\"ToastGeneric\"><text hint-maxLines=\"1\">Tom &amp; Jerry&apos;s &lt;b&gt;plan&lt;/b&gt;</text>"
            "<text>Due &apos;now&apos;</text></binding></visual><actions><action content=\"Done\" "
            "arguments=\"nimbra://action/done?n=1&amp;k=abc&amp;task=T-7\" activationType=\"protocol\"/><action "
            "content=\"Snooze\" arguments=\"nimbra://action/snooze?n=1&amp;k=abc\" activationType=\"protocol\"/>"
            "</actions></toast>");
}

TEST(ShellNotifications, RefuseBadModelsWithTheirCodeAndMessageAndLogOnlyTheCode) {
  TempHome home;
  SimDesktop sim(home);
  // The driver's error output goes to a file in the home, so that the log can be searched once the
  // calls are done.
  const std::string err = (home.root / "stderr.txt").string();
  Driver d(home, {}, sim.env(), err);
  ASSERT_TRUE(d.wait_ready());
  const std::string ok = "nimbra://action/done?n=1&k=a";
  // The first case breaks two rules at once, with three buttons and the link "x" on the third; the
  // expected too_many_actions shows that the number of actions is judged before their links. The
  // other cases each break one rule, so the message names exactly that rule.
  struct Case {
    ojson model;
    const char* code;
    const char* message;
  } cases[] = {
      {toast({button("A", ok), button("B", ok), button("C", "x")}), "too_many_actions", "at most 2 actions"},
      {toast({button("A", "nimbra-dev://action/done?n=1&k=a")}), "bad_uri", "not an action link of this identity"},
      {toast({button("A", "nimbra://action/done")}), "bad_uri", "no query"},
      {toast({button("A", "nimbra://action/Done?n=1&k=a")}), "bad_uri", "unknown action id"},
      {toast({button("A", "nimbra://action/done?n=1&&k=a")}), "bad_uri", "bad parameter"},
      {toast({button("A", "nimbra://action/done?n=1&k=a%20b")}), "bad_uri", "bad parameter value"},
      {toast({button("A", "nimbra://action/done?n=1&k=a&x=2")}), "bad_uri", "unexpected parameter"},
      {toast({button("A", "nimbra://action/done?k=a")}), "bad_uri", "n and k are required"},
      {toast({button(" ", ok)}), "invalid_model", "an action label must not be empty"},
  };
  for (const auto& c : cases) {
    auto r = d.call("main", kCmd + "notify_with_actions", {{"model", c.model}});
    ASSERT_TRUE(r.contains("err")) << r.dump();
    // Comparing dumped text fixes the order of the members too: code first, then message.
    EXPECT_EQ(r["err"].dump(), ojson({{"code", c.code}, {"message", c.message}}).dump());
  }
  // A model is judged as a whole before the desktop hears of it, so none of the nine refusals may
  // leave a record.
  EXPECT_TRUE(sim.records("notify").empty());
  d.finish();
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  // One line per refusal, naming the command and the code: no title, no link.
  EXPECT_NE(text.str().find("[nimbra-winos] notify_with_actions failed: too_many_actions\n"), std::string::npos);
  // The models do hold both strings, the link in "launch" and the name in the title, so finding
  // neither shows that nothing of the model was copied into the log.
  EXPECT_EQ(text.str().find("nimbra://"), std::string::npos);
  EXPECT_EQ(text.str().find("Jerry"), std::string::npos);
}

TEST(ShellNotifications, ClearAndTheSettingFollowTheDesktop) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  auto r = d.call("main", kCmd + "notify_clear", {{"tag", "r-1"}, {"group", "reminder"}});
  EXPECT_EQ(r["ok"], nullptr) << r.dump();
  ASSERT_EQ(sim.records("clear").size(), 1u);
  // Both ends of the permitted length are passed by one step: an empty group is below 1 character,
  // and a tag of 65 is one above 64.
  for (const ojson& args : {ojson{{"tag", "r"}, {"group", ""}}, ojson{{"tag", std::string(65, 't')}, {"group", "g"}}}) {
    r = d.call("main", kCmd + "notify_clear", args);
    EXPECT_EQ(r["err"]["message"], "tag and group must be 1..=64 characters") << r.dump();
  }
  EXPECT_EQ(sim.records("clear").size(), 1u);

  // The desktop's own setting is used when there is one: 2 answers disabledForUser and 9 answers
  // unavailable. The registry's ToastEnabled decides in the "notFound" cases, where 0 means
  // disabled and 1 enabled.
  const struct {
    ojson desktop;
    ojson registry;
    const char* setting;
  } cases[] = {
      {ojson::object(), ojson::object(), "enabled"},
      {{{"notificationSetting", 2}}, ojson::object(), "disabledForUser"},
      {{{"notificationSetting", 9}}, ojson::object(), "unavailable"},
      {{{"notificationSetting", "notFound"}},
       {{"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications", {{"ToastEnabled", 0}}}},
       "disabledForUser"},
      {{{"notificationSetting", "notFound"}},
       {{"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications", {{"ToastEnabled", 1}}}},
       "enabled"},
  };
  for (const auto& c : cases) {
    // Both files are rewritten for each case, if need be with an empty object, so nothing is left
    // over from the case before. The same driver keeps running throughout, so the setting has to
    // be read again at each call.
    sim.write("desktop.json", c.desktop);
    sim.write("registry.json", c.registry);
    EXPECT_EQ(d.call("main", kCmd + "notify_setting")["ok"], c.setting) << c.desktop.dump();
  }
}

TEST(ShellJumpList, SendsTheTasksWithTheirSwitchesAndRefusesBadModels) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  // The model covers three conversions: the title " Capture " is trimmed, capture has no args and
  // gets "--capture" from its id, and quit sends the args it was given. Two separators in a row
  // are both kept, so the rule against a repeated task further down does not count separators.
  ojson model = {{"categoryTitle", "Tasks"},
                 {"items", {{{"id", "capture"}, {"title", " Capture "}}, {{"id", "separator"}}, {{"id", "separator"}},
                            {{"id", "quit"}, {"title", "Quit"}, {"args", "--quit"}}}}};
  auto r = d.call("main", kCmd + "jump_list_set", {{"model", model}});
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  auto lists = sim.records("jump_list");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["tasks"].dump(),
            R"([{"title":"Capture","arguments":"--capture"},{"separator":true},{"separator":true},{"title":"Quit","arguments":"--quit"}])");

  // An unknown id already fails while the arguments are being read, so the error is a plain text.
  // The two refusals after it get past that stage and answer an object with a code.
  r = d.call("main", kCmd + "jump_list_set",
             {{"model", {{"categoryTitle", "T"}, {"items", {{{"id", "settings"}, {"title", "S"}}}}}}});
  EXPECT_EQ(r["err"],
            "invalid args `model` for command `jump_list_set`: unknown variant `settings`, expected one of `capture`, "
            "`compact`, `timer`, `separator`, `quit`");
  r = d.call("main", kCmd + "jump_list_set",
             {{"model", {{"categoryTitle", "T"}, {"items", {{{"id", "timer"}, {"title", "A"}}, {{"id", "timer"}, {"title", "B"}}}}}}});
  EXPECT_EQ(r["err"].dump(), R"({"code":"invalid_model","message":"a task appears twice"})");
  r = d.call("main", kCmd + "jump_list_set",
             {{"model", {{"categoryTitle", "T"}, {"items", {{{"id", "separator"}, {"args", "--x"}}}}}}});
  EXPECT_EQ(r["err"].dump(), R"({"code":"invalid_model","message":"a separator has no title or args"})");
  // Still the one list from the accepted call; a refused model must not replace it.
  EXPECT_EQ(sim.records("jump_list").size(), 1u);
}

TEST(ShellMenus, AWindowMenuPickReachesTheWindowThatSetItAndPopupsAnswerTheId) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  ojson model = {{"dir", "rtl"},
                 {"items", {{{"kind", "item"}, {"label", "About"}, {"action", "about"}},
                            {{"kind", "item"}, {"label", "Quit"}, {"hint", "Ctrl+Q"}, {"action", "quit"}}}}};
  auto r = d.call("main", kCmd + "system_menu_set", {{"model", model}});
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  auto menus = sim.records("window_menu");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_TRUE(menus[0]["rtl"].get<bool>());
  // Two items give three entries, because the plug-in puts one of its own in front. For the same
  // reason the text test below finds its single item at entry 1 and not 0.
  EXPECT_EQ(menus[0]["entries"].size(), 3u);

  // The pick is scripted before the menu is shown, since the simulated desktop has no user who
  // could choose later.
  sim.write("desktop.json", {{"windowMenuPick", 0x1030}});
  r = d.call("main", kCmd + "system_menu_show", {{"x", 10}, {"y", 7}});
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  // The answer to the call is only null; the choice arrives separately, as an event sent to the
  // window that set the menu, with the action of the picked item as its payload.
  auto picked = d.event("winos:system-menu");
  ASSERT_TRUE(picked);
  EXPECT_EQ((*picked)["window"], "main");
  EXPECT_EQ((*picked)["payload"].dump(), R"({"action":"quit"})");

  // An empty item list is refused; it is not a way to take the menu away.
  r = d.call("main", kCmd + "system_menu_set", {{"model", {{"dir", "ltr"}, {"items", ojson::array()}}}});
  EXPECT_EQ(r["err"].dump(), R"({"code":"invalid_model","message":"the menu has no item"})");

  ojson popup = {{"items", {{{"kind", "separator"}},
                            {{"kind", "item"}, {"id", "open"}, {"label", "Open"}, {"enabled", true}},
                            {{"kind", "check"}, {"id", "pin"}, {"label", "Pin"}, {"checked", true}, {"enabled", true}}}}};
  // Picks count from 1 and include separators: the separator is 1, "open" is 2 and "pin" is 3, so
  // this pick must answer "pin".
  sim.write("desktop.json", {{"popupPick", 3}});
  r = d.call("main", kCmd + "tray_menu_track", {{"model", popup}, {"x", 10.5}, {"y", -10.5}, {"rtl", false}});
  EXPECT_EQ(r["ok"], "pin") << r.dump();
  auto shown = sim.records("popup");
  ASSERT_EQ(shown.size(), 1u);
  // Halves are rounded away from zero on both sides, so 10.5 becomes 11 and -10.5 becomes -11.
  EXPECT_EQ(shown[0]["x"], 11);
  EXPECT_EQ(shown[0]["y"], -11);
  // With the pick gone from the script, the menu closes without a choice, and that is a success
  // with null, not an error.
  sim.write("desktop.json", ojson::object());
  r = d.call("main", kCmd + "tray_menu_track", {{"model", popup}, {"x", 1e12}, {"y", 0}, {"rtl", true}});
  EXPECT_EQ(r["ok"], nullptr) << r.dump();
  // 1e12 does not fit a 32-bit coordinate and is held at the largest one, 2147483647, instead of
  // wrapping to some other place on the screen.
  EXPECT_EQ(sim.records("popup")[1]["x"], 2147483647);
}

TEST(ShellDesktop, ThemeChangesReachThePagesAndIdleTimeSurvivesTheTickWrap) {
  TempHome home;
  SimDesktop sim(home);
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // Written before the driver starts, so that the first answers are known, and with them the state
  // against which later changes are noticed: transparency on, taskbar dark.
  sim.write("registry.json", {{key, {{"EnableTransparency", 1}, {"SystemUsesLightTheme", 0}}}});
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  EXPECT_EQ(d.call("main", kCmd + "os_taskbar_light")["ok"], false);
  EXPECT_EQ(d.call("main", kCmd + "os_transparency_enabled")["ok"], true);

  // Only the theme changes: one theme event, no transparency event.
  sim.write("registry.json", {{key, {{"EnableTransparency", 1}, {"SystemUsesLightTheme", 1}}}});
  // No call prompts this event; the program has to notice the changed registry by itself, hence
  // the long wait of up to 8 seconds.
  auto e = d.event("winos:taskbar-theme-changed", 8000);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["payload"].dump(), R"({"light":true})");
  EXPECT_EQ(d.call("main", kCmd + "os_taskbar_light")["ok"], true);
  // Now the light theme stays at 1 and only transparency goes from 1 to 0, the reverse of the step
  // before.
  sim.write("registry.json", {{key, {{"SystemUsesLightTheme", 1}, {"EnableTransparency", 0}}}});
  e = d.event("winos:transparency-changed", 8000);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["payload"].dump(), R"({"enabled":false})");
  // A watcher that announced both values on each registry change would have left a second theme
  // event here.
  EXPECT_TRUE(d.drain_events("winos:taskbar-theme-changed").empty());

  // The last input 296 ticks before the counter wrapped, now at tick 1000: 1296 ms, one second.
  sim.write("desktop.json", {{"tick", 1000}, {"lastInput", 4294967296ull - 296}});
  // The tick counter has 32 bits. Taken modulo 4294967296, 1000 - (4294967296 - 296) is 1296; in
  // wider signed arithmetic the same subtraction would give a large negative time.
  EXPECT_EQ(d.call("main", kCmd + "os_idle_seconds")["ok"], 1);
  // A null last input makes the query fail. The answer must then be an error, because an idle time
  // of 0 would read as a user who is active right now.
  sim.write("desktop.json", {{"tick", 1000}, {"lastInput", nullptr}});
  EXPECT_EQ(d.call("main", kCmd + "os_idle_seconds")["err"].dump(),
            R"({"code":"unavailable","message":"GetLastInputInfo failed"})");
  EXPECT_EQ(d.call("main", kCmd + "os_layout_dir")["ok"], "ltr");
}

TEST(ShellIdentity, ARegistrationWritesTheNameAndIconAndRefusesABlankName) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  // This record exists before the first call, so the program sets its identity by itself while it
  // starts.
  auto identities = sim.records("identity");
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(identities[0]["identifier"], "zuzi.ulvo.nimbra2");

  // The driver is not an installed program, so it registers.
  auto r = d.call("main", kCmd + "register_dev_aumid", {{"displayName", "Nimbra (dev)"}});
  // The key is looked for before its value is compared: reading a missing key of a non-const
  // nlohmann object adds it as null, and the comparison with nullptr would then pass.
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"], nullptr);
  std::ifstream in(sim.folder / "registry.json");
  auto reg = ojson::parse(in);
  auto key = reg["Software\\Classes\\AppUserModelId\\zuzi.ulvo.nimbra2"];
  EXPECT_EQ(key["DisplayName"], "Nimbra (dev)");
  // The value has to lead to a file that is really there; a path that was merely written into the
  // registry would not do.
  EXPECT_TRUE(fs::exists(key["IconUri"].get<std::string>()));
  // Two spaces are not an empty string, so this passes only if the name is trimmed before the
  // check.
  r = d.call("main", kCmd + "register_dev_aumid", {{"displayName", "  "}});
  EXPECT_EQ(r["err"].dump(), R"({"code":"invalid_model","message":"display name is empty"})");
}

TEST(ShellFocus, RestoresAnotherProgramsWindowOnce) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  sim.write("desktop.json", {{"foreground", "other"}});
  EXPECT_EQ(d.call("main", kCmd + "focus_remember_foreground")["ok"], true);
  EXPECT_EQ(d.call("main", kCmd + "focus_restore_previous")["ok"], true);
  // Restoring uses up the remembered window. A second restore answers false rather than an error,
  // and cannot pull the other program forward again.
  EXPECT_EQ(d.call("main", kCmd + "focus_restore_previous")["ok"], false);
  // Remembering while the program itself is in front forgets the earlier window.
  EXPECT_EQ(d.call("main", kCmd + "focus_remember_foreground")["ok"], true);
  // The call before this one has remembered the other program's window again, so the false from
  // the last restore comes from forgetting and not from an empty start.
  sim.write("desktop.json", {{"foreground", "ours"}});
  EXPECT_EQ(d.call("main", kCmd + "focus_remember_foreground")["ok"], false);
  EXPECT_EQ(d.call("main", kCmd + "focus_restore_previous")["ok"], false);
}

// Texts that pages hand to the desktop: cut to what their place shows, never a megabyte; a NUL, which the desktop
// would take for the text's end while the call answered success, is refused.
TEST(ShellTexts, AreCutToTheirLengthAndANulIsRefused) {
  TempHome home;
  SimDesktop sim(home);
  Driver d(home, {}, sim.env());
  ASSERT_TRUE(d.wait_ready());
  const std::string huge(1 << 20, 'x');
  // Letters of two bytes tell a limit in characters from one in bytes: 2048 of them are 4096
  // bytes, so a cut at 2048 bytes would keep only half of the expected body. The 3000 letters
  // exceed both limits they are used for, 2048 and 128.
  const std::string arabic_huge = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "\xd8\xb9";  // ARABIC LETTER AIN, two bytes
    return s;
  }();
  // The length is given because construction from a plain literal would stop at the NUL and leave
  // just "a".
  const std::string nul("a\0b", 3);
  auto toast_with = [](const std::string& title, const std::string& body) {
    ojson t = toast();
    t["title"] = title;
    t["body"] = body;
    return t;
  };
  auto jump_list_with = [](const std::string& title) {
    return ojson{{"categoryTitle", "Tasks"}, {"items", {{{"id", "capture"}, {"title", title}}}}};
  };
  auto menu_with = [](const std::string& label) {
    return ojson{{"dir", "ltr"}, {"items", {{{"kind", "item"}, {"label", label}, {"action", "about"}}}}};
  };
  auto popup_with = [](const std::string& label) {
    return ojson{{"items", {{{"kind", "item"}, {"id", "open"}, {"label", label}, {"enabled", true}}}}};
  };
  auto tray_with = [](const std::string& tooltip) {
    return ojson{{"tooltip", tooltip},
                 {"dir", "ltr"},
                 {"items", {{{"kind", "item"}, {"id", "show"}, {"label", "Show"}, {"enabled", true}}}}};
  };
  // Each operation records its text in another place, so every case brings its own function to
  // pick it out. `what` only names the case in a failure message.
  struct Cut {
    const char* what;
    std::string cmd;
    ojson args;
    std::string op;                                // the record of the simulated desktop
    std::function<std::string(const ojson&)> got;  // the text as the desktop got it
    std::string want;
  } cuts[] = {
      {"a notification title", kCmd + "notify_with_actions", {{"model", toast_with(huge, "b")}}, "notify",
       [](const ojson& r) { return r["title"].get<std::string>(); }, std::string(256, 'x')},
      {"a notification body", kCmd + "notify_with_actions", {{"model", toast_with("t", arabic_huge)}}, "notify",
       [](const ojson& r) { return r["body"].get<std::string>(); }, arabic_huge.substr(0, 2 * 2048)},
      {"a jump-list title", kCmd + "jump_list_set", {{"model", jump_list_with(huge)}}, "jump_list",
       [](const ojson& r) { return r["tasks"][0]["title"].get<std::string>(); }, std::string(200, 'x')},
      {"a window menu label", kCmd + "system_menu_set", {{"model", menu_with(huge)}}, "window_menu",
       [](const ojson& r) { return r["entries"][1]["label"].get<std::string>(); }, std::string(200, 'x')},
      {"the tray tooltip", "tray_set_model", {{"model", tray_with(arabic_huge)}}, "tray_tooltip",
       [](const ojson& r) { return r["tooltip"].get<std::string>(); }, arabic_huge.substr(0, 2 * 128)},
  };
  for (const auto& c : cuts) {
    auto r = d.call("main", c.cmd, c.args);
    ASSERT_TRUE(r.contains("ok")) << c.what << ": " << r.dump().substr(0, 300);
    // The newest record is the one that belongs to this call: notify runs twice in the table, and
    // its first record would be the title case again.
    auto records = sim.records(c.op);
    ASSERT_FALSE(records.empty()) << c.what;
    EXPECT_EQ(c.got(records.back()), c.want) << c.what;
  }
  // The popup stands apart from the table because it needs a scripted pick and has an answer to
  // check. Pick 1 is its single item, so cutting the label must not disturb the id "open".
  sim.write("desktop.json", {{"popupPick", 1}});
  auto picked = d.call("main", kCmd + "tray_menu_track", {{"model", popup_with(huge)}, {"x", 1}, {"y", 1}, {"rtl", false}});
  EXPECT_EQ(picked["ok"], "open") << picked.dump().substr(0, 300);
  EXPECT_EQ(sim.records("popup").back()["entries"][0]["label"], std::string(200, 'x'));

  // Taken after the cuts, whose records stay in the file. One sum over the five operations is
  // enough, since records are only added and any new one raises it.
  const auto records_before = sim.records("notify").size() + sim.records("jump_list").size() +
                              sim.records("window_menu").size() + sim.records("popup").size() +
                              sim.records("tray_tooltip").size();
  // `err` is an object for the plug-in's commands but a plain text for tray_set_model, which
  // refuses the NUL while it reads its arguments.
  struct Refused {
    std::string cmd;
    ojson args;
    ojson err;
  } refused[] = {
      {kCmd + "notify_with_actions", {{"model", toast_with(nul, "b")}},
       {{"code", "invalid_model"}, {"message", "the title holds a NUL character"}}},
      {kCmd + "notify_with_actions", {{"model", toast_with("t", nul)}},
       {{"code", "invalid_model"}, {"message", "the body holds a NUL character"}}},
      {kCmd + "jump_list_set", {{"model", jump_list_with(nul)}},
       {{"code", "invalid_model"}, {"message", "a task title holds a NUL character"}}},
      {kCmd + "system_menu_set", {{"model", menu_with(nul)}},
       {{"code", "invalid_model"}, {"message", "an item label holds a NUL character"}}},
      {kCmd + "tray_menu_track", {{"model", popup_with(nul)}, {"x", 1}, {"y", 1}, {"rtl", false}},
       {{"code", "invalid_model"}, {"message", "an item label holds a NUL character"}}},
      {"tray_set_model", {{"model", tray_with(nul)}},
       "invalid args `model` for command `tray_set_model`: the tooltip holds a NUL character"},
  };
  for (const auto& c : refused) {
    auto r = d.call("main", c.cmd, c.args);
    EXPECT_EQ(r["err"], c.err) << c.cmd << " -> " << r.dump();
  }
  EXPECT_EQ(sim.records("notify").size() + sim.records("jump_list").size() + sim.records("window_menu").size() +
                sim.records("popup").size() + sim.records("tray_tooltip").size(),
            records_before)
      << "nothing refused reached the desktop";
}
