// The page's own window operations act on the calling window only; global shortcuts keep a registry of valid,
// canonical accelerators and report presses.
#include <map>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/global_shortcut.hpp"
#include "nimbra/fw/plugins/window.hpp"

namespace nimbra::fw::testing {
namespace {

// Returns the backend's own entry for the window, read on the event loop, so the tests compare
// plug-in answers with the window's real state. Since out is captured by reference, it must be
// filled before on_loop returns. With no matching label the result is a null json, which fails the
// comparisons instead of throwing.
json window_json(TestApp& app, const std::string& label) {
  json out;
  app.on_loop([&] {
    for (const auto& w : app.backend().windows_json())
      if (w["label"] == label) out = w;
  });
  return out;
}

TEST(WindowPlugin, MainListsEveryWindowWithItsState) {
  TempEnv env;
  TestApp::Options o;
  o.plugins = {plugins::window_plugin()};
  o.permissions = {"core:window:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  WindowConfig visible;
  visible.visible = true;
  app.open_window("main", visible);
  app.open_window("capture", WindowConfig{});
  app.open_window("task-1", visible);

  Answer a = app.call("main", "plugin:window|list");
  ASSERT_TRUE(a.ok) << a;
  // Indexing by label keeps the checks independent of the order in which the windows are listed.
  std::map<std::string, json> by_label;
  for (const auto& w : a.value) by_label[w["label"].get<std::string>()] = w;
  ASSERT_EQ(by_label.size(), 3u);
  // Compares the whole object, so a field added to the list entries fails here as well as a wrong
  // value.
  EXPECT_EQ(by_label["main"], json({{"label", "main"}, {"visible", true}, {"minimized", false}}));
  // capture was opened with a default config, which leaves it hidden; hidden windows are listed
  // too.
  EXPECT_EQ(by_label["capture"]["visible"], false);
  // Only the main window drives quitting, so only it may see the others.
  Answer refused = app.call("task-1", "plugin:window|list");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "window list: only the main window may list windows");
}

TEST(WindowPlugin, OperationsApplyToTheCallingWindowOnly) {
  TempEnv env;
  TestApp::Options o;
  o.plugins = {plugins::window_plugin()};
  // The queries in the table below have no allow entry of their own and rest on the default set.
  // Nothing here grants destroy, which the refusal further down depends on.
  o.permissions = {"core:window:allow-hide", "core:window:allow-maximize", "core:window:allow-toggle-maximize",
                   "core:window:allow-set-title", "core:window:allow-set-size", "core:window:allow-close", "core:window:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  WindowConfig visible;
  visible.visible = true;
  app.open_window("main", visible);
  app.open_window("task-1", visible);

  struct Case {
    const char* cmd;
    json args;
    json value;
  };
  // Each from "task-1"; a "label" argument is ignored.
  const Case cases[] = {
      {"hide", {{"label", "main"}}, nullptr},
      {"is_visible", {{"label", "main"}}, false},
      {"maximize", json::object(), nullptr},
      {"is_maximized", json::object(), true},
      {"toggle_maximize", json::object(), nullptr},
      {"is_maximized", json::object(), false},
      {"set_title", {{"title", "Task one"}}, nullptr},
      {"set_size", {{"width", 500}, {"height", 400}}, nullptr},
      {"inner_size", json::object(), {{"width", 500}, {"height", 400}}},
      {"outer_position", json::object(), {{"x", 560}, {"y", 220}}},
      {"scale_factor", json::object(), 1.0},
  };
  // The rows share one window and run in order: is_visible sees the effect of hide, and the second
  // is_maximized sees the toggle undo maximize. outer_position still gives 560,220, the centred
  // place of the initial 800x600 window ((1920-800)/2, (1040-600)/2), because set_size does not
  // move the window.
  for (const auto& c : cases) {
    Answer a = app.call("task-1", std::string("plugin:window|") + c.cmd, c.args);
    ASSERT_TRUE(a.ok) << c.cmd << " -> " << a;
    EXPECT_EQ(a.value, c.value) << c.cmd;
  }
  // main was named as label in the hide row, yet it stays visible.
  EXPECT_EQ(window_json(app, "main")["visible"], true);
  EXPECT_EQ(window_json(app, "main")["title"], "");
  EXPECT_EQ(window_json(app, "task-1")["title"], "Task one");

  // Sizes that would round to nothing or overflow the window's pixel counts are refused, and the size stays.
  for (double width : {-1.0, 0.0, 0.4, 5e-324, 1e308, 18446744073709551616.0}) {
    // The height is valid, so the error can only concern the width. 0.4 is positive but rounds to
    // 0, 5e-324 is the smallest positive double, and 18446744073709551616 is 2^64, one past the
    // largest 64-bit unsigned value.
    Answer bad = app.call("task-1", "plugin:window|set_size", {{"width", width}, {"height", 10}});
    EXPECT_FALSE(bad.ok) << width;
    EXPECT_EQ(bad.error(), "invalid args `width` for command `set_size`: width is out of range") << width;
  }
  EXPECT_EQ(app.call("task-1", "plugin:window|inner_size").value, json({{"width", 500}, {"height", 400}}));
  // A title is cut to what a title bar shows; one holding a NUL, which would end it early, is refused.
  ASSERT_TRUE(app.call("task-1", "plugin:window|set_title", {{"title", std::string(1 << 20, 't')}}).ok);
  // 1 << 20 is 1048576 characters, of which the first 256 remain; an overlong title is shortened,
  // not refused.
  EXPECT_EQ(window_json(app, "task-1")["title"], std::string(256, 't'));
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
  // end after the a.
  Answer nul = app.call("task-1", "plugin:window|set_title", {{"title", std::string("a\0b", 3)}});
  EXPECT_EQ(nul.error(), "invalid args `title` for command `set_title`: holds a NUL character");
  EXPECT_EQ(window_json(app, "task-1")["title"], std::string(256, 't'));
  Answer denied = app.call("task-1", "plugin:window|destroy");
  EXPECT_EQ(denied.value, "Command plugin:window|destroy not allowed by ACL");

  ASSERT_TRUE(app.call("task-1", "plugin:window|close").ok);
  EXPECT_FALSE(app.handle().window("task-1").has_value()) << "an unprevented close request closes the window";
  // The default set still permits the command, so the call gets past the ACL and fails on looking
  // up the window.
  Answer gone = app.call("task-1", "plugin:window|is_visible");
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value, "window not found: task-1");
  EXPECT_TRUE(app.handle().window("main").has_value());
}

TEST(GlobalShortcut, AcceleratorsAreValidatedAndMadeCanonical) {
  // Each pair is the input and its canonical form, with nullptr for input that must be refused.
  // Aliases, case and blanks are normalised, and modifiers get a fixed order: Cmd+Option+Digit1
  // becomes Alt+Super+1. A trailing plus after a separator is itself the key, so Ctrl++ gives
  // Control+Plus while Ctrl+ has no key. The key must come last and be single, hence A+Ctrl and
  // Ctrl+A+B fail.
  const std::pair<const char*, const char*> cases[] = {
      {"CommandOrControl+Shift+Space", "Control+Shift+Space"},
      {"shift+ctrl+k", "Control+Shift+K"},
      {"Cmd+Option+Digit1", "Alt+Super+1"},
      {"Ctrl++", "Control+Plus"},
      {" Alt + F24 ", "Alt+F24"},
      {"Super+Escape", "Super+Escape"},
      {"F25", nullptr},
      {"Ctrl+Ctrl+A", nullptr},
      {"Ctrl+", nullptr},
      {"Ctrl+A+B", nullptr},
      {"A+Ctrl", nullptr},
      {"Ctrl+Shift", nullptr},
      {"Ctrl+Hyper+A", nullptr},
      {"", nullptr},
  };
  for (const auto& [in, want] : cases) {
    auto got = plugins::normalize_accelerator(in);
    if (want) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a successful result; the same holds for value() in the other branch.
      ASSERT_TRUE(got.ok()) << in << ": " << got.error().message;
      EXPECT_EQ(got.value(), want) << in;
    } else {
      EXPECT_FALSE(got.ok()) << in << " -> " << got.value();
    }
  }
}

TEST(GlobalShortcut, RegistryAndPresses) {
  TempEnv env;
  // The test keeps its own pointer to the plug-in the app runs, so it can simulate presses with
  // trigger and look into the registry directly.
  auto gs = plugins::global_shortcut_plugin();
  TestApp::Options o;
  o.plugins = {gs};
  o.permissions = {"global-shortcut:allow-register", "global-shortcut:allow-unregister",
                   "global-shortcut:allow-is-registered", "global-shortcut:allow-unregister-all"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  app.open_window("main");
  auto call = [&](const char* cmd, const std::string& s) {
    return app.call("main", std::string("plugin:global-shortcut|") + cmd, {{"shortcut", s}});
  };
  EXPECT_TRUE(gs->registered().empty()) << "no shortcut at start";
  EXPECT_FALSE(gs->trigger("Ctrl+Shift+Space"));
  ASSERT_TRUE(call("register", "CommandOrControl+Shift+Space").ok);
  // Another spelling of the chord just registered: both become Control+Shift+Space, so duplicates
  // are found by canonical form, not by text.
  Answer dup = call("register", "shift+ctrl+space");
  EXPECT_FALSE(dup.ok);
  EXPECT_NE(dup.error().find("already registered"), std::string::npos) << dup;
  Answer bad = call("register", "Ctrl+Nope");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error().find("unknown key Nope"), std::string::npos) << bad;
  EXPECT_EQ(call("is_registered", "Control+Shift+Space").value, true);

  // trigger normalises its argument as well and returns true only if the chord is registered.
  EXPECT_TRUE(gs->trigger("ctrl+shift+space"));
  auto pressed = app.wait_events(plugins::kShortcutPressedEvent);
  ASSERT_EQ(pressed.size(), 1u);
  // The payload carries the spelling given at registration, neither the canonical form nor the one
  // passed to trigger, so a page can compare it with its own string.
  EXPECT_EQ(pressed[0].payload, (json{{"shortcut", "CommandOrControl+Shift+Space"}}));

  // Removal also goes by canonical form, so a spelling other than the registered one works.
  ASSERT_TRUE(call("unregister", "Ctrl+Shift+Space").ok);
  EXPECT_EQ(call("is_registered", "CommandOrControl+Shift+Space").value, false);
  EXPECT_FALSE(gs->trigger("Ctrl+Shift+Space"));
  ASSERT_TRUE(call("register", "Alt+A").ok);
  ASSERT_TRUE(app.call("main", "plugin:global-shortcut|unregister_all").ok);
  EXPECT_TRUE(gs->registered().empty());
}

TEST(GlobalShortcut, DefaultGrantsNothing) {
  TempEnv env;
  TestApp::Options o;
  o.plugins = {plugins::global_shortcut_plugin()};
  o.permissions = {"global-shortcut:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  // Alt+A is a valid accelerator, as the registry test shows, so the refusal comes from the
  // permissions alone.
  Answer a = app.call("main", "plugin:global-shortcut|register", {{"shortcut", "Alt+A"}});
  EXPECT_EQ(a.value, "Command plugin:global-shortcut|register not allowed by ACL");
}

}  // namespace
}  // namespace nimbra::fw::testing
