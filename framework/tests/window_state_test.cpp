// Window geometry across runs: restoring known labels (never denylisted ones, never damaged values or places
// off every monitor), saving by merging into the file, writing it whole beside the old one, and saving a window
// when it is destroyed.
#include <sys/stat.h>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/window_state.hpp"

namespace nimbra::fw::testing {
namespace {

using plugins::save_window_state;
using plugins::saved_window_state;
using plugins::window_state_plugin;

// Serves both as the app's identifier and as its folder name under the data home; the two must
// agree, or the tests would prepare and read a file the app does not use.
constexpr const char* kId = "test.nimbra.ws";

std::string state_file(const TempEnv& env) { return env.data_home() + "/" + kId + "/.window-state.json"; }

// Creates the folder first, since the tests call this before the app has started.
void write_state(const TempEnv& env, const json& doc) {
  std::filesystem::create_directories(env.data_home() + "/" + kId);
  write_text(state_file(env), doc.dump());
}

// Text that does not parse becomes an empty object instead of an exception, so a caller may poll
// with value(), which throws on json that is not an object.
json read_state(const TempEnv& env) {
  json doc = json::parse(read_text(state_file(env)), nullptr, false);
  return doc.is_discarded() ? json::object() : doc;
}

// The denylist holds one exact label and one pattern, so both kinds of match are tested.
TestApp::Options options() {
  TestApp::Options o;
  o.identifier = kId;
  o.plugins = {window_state_plugin(plugins::kWindowStateAll, {"capture", "sticky-*"})};
  return o;
}

// A failed query gives null, which equals none of the expected rectangles.
json rect_of(Window& w) {
  auto r = w.outer_rect();
  if (!r.ok()) return nullptr;
  return {{"x", r.value().x}, {"y", r.value().y}, {"width", r.value().width}, {"height", r.value().height}};
}

// The headless screen is 1920x1080 at scale 1; a new 800x600 window without a position is centred in the work
// area (0,0 1920x1040): at 560,220.
const json kDefaultRect = {{"x", 560}, {"y", 220}, {"width", 800}, {"height", 600}};

// Size and place are judged separately. A negative width costs the entry its size but not its
// place 10,10, while x 5000 costs it the place but not its 900x650. The fallback place stays
// 560,220, worked out for 800x600 and not centred again for the restored size. y 1070 is still on
// the 1080-pixel screen but below the work area, which ends at 1040.
TEST(WindowState, RestoresSavedEntriesButNotDamagedOnesOrOffscreenPlaces) {
  struct Case {
    const char* name;
    json entry;
    json rect;
    bool maximized;
  };
  const Case cases[] = {
      {"whole entry", {{"width", 1000}, {"height", 700}, {"x", 100}, {"y", 50}, {"maximized", false}},
       {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 700}}, false},
      {"maximised", {{"width", 900}, {"height", 650}, {"x", 0}, {"y", 0}, {"maximized", true}},
       {{"x", 0}, {"y", 0}, {"width", 900}, {"height", 650}}, true},
      {"place off every monitor", {{"width", 900}, {"height", 650}, {"x", 5000}, {"y", 40}},
       {{"x", 560}, {"y", 220}, {"width", 900}, {"height", 650}}, false},
      {"title strip below the screen", {{"width", 900}, {"height", 650}, {"x", 10}, {"y", 1070}},
       {{"x", 560}, {"y", 220}, {"width", 900}, {"height", 650}}, false},
      {"wider than the monitor", {{"width", 2500}, {"height", 650}, {"x", 0}, {"y", 0}},
       {{"x", 560}, {"y", 220}, {"width", 2500}, {"height", 650}}, false},
      {"negative size", {{"width", -5}, {"height", 650}, {"x", 10}, {"y", 10}},
       {{"x", 10}, {"y", 10}, {"width", 800}, {"height", 600}}, false},
      {"size as text", {{"width", "900"}, {"height", 650}}, kDefaultRect, false},
      {"fractional place", {{"width", 900}, {"height", 650}, {"x", 10.5}, {"y", 10}},
       {{"x", 560}, {"y", 220}, {"width", 900}, {"height", 650}}, false},
      {"not an object", json::array({1, 2}), kDefaultRect, false},
  };
  for (const auto& c : cases) {
    TempEnv env;
    // The file must exist before the window opens, because restoring happens on opening. A fresh
    // environment for each case keeps one app's saved state from reaching the next.
    write_state(env, {{"main", c.entry}});
    TestApp app(options());
    ASSERT_TRUE(app.built()) << app.build_error();
    Window w = app.open_window("main");
    EXPECT_EQ(rect_of(w), c.rect) << c.name;
    EXPECT_EQ(w.is_maximized().value(), c.maximized) << c.name;
  }
}

TEST(WindowState, DenylistedWindowsAreNeitherRestoredNorSaved) {
  TempEnv env;
  json saved = {{"width", 1000}, {"height", 700}, {"x", 100}, {"y", 50}, {"maximized", false}};
  write_state(env, {{"capture", saved}, {"sticky-1", saved}});
  TestApp app(options());
  ASSERT_TRUE(app.built()) << app.build_error();
  for (const char* label : {"capture", "sticky-1"}) {
    Window w = app.open_window(label);
    EXPECT_EQ(rect_of(w), kDefaultRect) << label;
    // Moves the window away from its saved place, so that a save ignoring the denylist would
    // change the entry.
    ASSERT_TRUE(w.set_position({5, 6}).ok());
  }
  ASSERT_TRUE(save_window_state(app.handle()).ok());
  json doc = read_state(env);
  EXPECT_EQ(doc["capture"], saved);
  EXPECT_EQ(doc["sticky-1"], saved);
}

TEST(WindowState, SaveMergesIntoTheFileAndReplacesItWhole) {
  TempEnv env;
  // The extra key is one the plug-in does not write itself; it shows that entries of other windows
  // are carried over untouched.
  json other = {{"width", 300}, {"height", 200}, {"x", 1}, {"y", 2}, {"maximized", false}, {"extra", "kept"}};
  write_state(env, {{"main", {{"width", 640}, {"height", 480}, {"x", 0}, {"y", 0}}}, {"task-7", other}});
  // A second name for the old file: an in-place rewrite would show through it.
  std::string old_link = env.root() + "/old-state.json";
  ASSERT_EQ(::link(state_file(env).c_str(), old_link.c_str()), 0);
  std::string before = read_text(state_file(env));

  TestApp app(options());
  ASSERT_TRUE(app.built()) << app.build_error();
  Window main = app.open_window("main");
  ASSERT_TRUE(main.set_size({1024, 768}).ok());
  ASSERT_TRUE(main.set_position({30, 40}).ok());
  // Maximising comes last: the saved entry must still hold the normal 1024x768 at 30,40, with the
  // maximized flag beside it.
  ASSERT_TRUE(main.maximize().ok());
  Window timer = app.open_window("timer");
  ASSERT_TRUE(timer.set_position({1500, 900}).ok());

  ASSERT_TRUE(save_window_state(app.handle()).ok());
  json doc = read_state(env);
  EXPECT_EQ(doc["main"], (json{{"width", 1024}, {"height", 768}, {"x", 30}, {"y", 40}, {"maximized", true}}));
  EXPECT_EQ(doc["timer"], (json{{"width", 800}, {"height", 600}, {"x", 1500}, {"y", 900}, {"maximized", false}}));
  EXPECT_EQ(doc["task-7"], other) << "a window that is not open keeps its entry";
  EXPECT_EQ(read_text(old_link), before) << "the file is replaced, not rewritten in place";
  // Any temporary file used for the replacement must be gone once the save has returned.
  for (const auto& e : std::filesystem::directory_iterator(env.data_home() + "/" + kId))
    EXPECT_EQ(e.path().filename(), ".window-state.json") << "left behind: " << e.path();

  // The lookup returns the stored entry as it is, extra key included, even though no window task-7
  // is open.
  auto entry = saved_window_state(app.handle(), "task-7");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, other);
  EXPECT_FALSE(saved_window_state(app.handle(), "nope").has_value());
}

TEST(WindowState, SavingWithoutWindowsLeavesTheFileAlone) {
  TempEnv env;
  write_state(env, {{"main", {{"width", 640}, {"height", 480}, {"x", 0}, {"y", 0}, {"maximized", false}}}});
  struct stat before {};
  ASSERT_EQ(::stat(state_file(env).c_str(), &before), 0);
  std::string text = read_text(state_file(env));
  TestApp app(options());
  ASSERT_TRUE(app.built()) << app.build_error();
  ASSERT_TRUE(save_window_state(app.handle()).ok());
  // Stopping also runs the save on exit, so the checks below cover both the explicit save and that
  // one.
  app.stop();
  struct stat after {};
  ASSERT_EQ(::stat(state_file(env).c_str(), &after), 0);
  EXPECT_EQ(read_text(state_file(env)), text);
  // Equal text alone would not reveal a rewrite with the same content; a file renamed over the old
  // one would have another inode.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(WindowState, AFileThatCannotBeReadIsNotReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> spoil;
    std::function<void(const std::string& file)> mend;
  };
  // Nothing ever writes to the pipe, so a plain blocking open for reading would hang the test
  // instead of failing.
  std::vector<Case> cases = {
      {"a pipe", [](const std::string& f) { ::mkfifo(f.c_str(), 0600); }, [](const std::string&) {}},
  };
  if (::geteuid() != 0)  // permissions do not bind root
    cases.push_back({"no read permission",
                     [](const std::string& f) {
                       write_text(f, "{}");
                       ::chmod(f.c_str(), 0);
                     },
                     [](const std::string& f) { ::chmod(f.c_str(), 0600); }});
  for (const auto& c : cases) {
    TempEnv env;
    std::filesystem::create_directories(env.data_home() + "/" + kId);
    c.spoil(state_file(env));
    struct stat before {};
    // lstat looks at the directory entry without opening it, so it works on the pipe and on the
    // unreadable file alike.
    ASSERT_EQ(::lstat(state_file(env).c_str(), &before), 0);
    TestApp app(options());
    ASSERT_TRUE(app.built()) << app.build_error();
    app.open_window("main");
    auto st = save_window_state(app.handle());
    EXPECT_FALSE(st.ok()) << c.name;
    if (!st.ok()) {
      EXPECT_NE(st.error().message.find("cannot read"), std::string::npos) << st.error().message;
    }
    struct stat after {};
    ASSERT_EQ(::lstat(state_file(env).c_str(), &after), 0);
    // The same inode means the entry was not replaced by a new file holding only the open window,
    // which would have lost everything saved earlier.
    EXPECT_EQ(before.st_ino, after.st_ino) << c.name;
    app.stop();
    c.mend(state_file(env));
  }
}

TEST(WindowState, ADataRootThatIsNotAFolderTakesNothingAndSavingGoesThrough) {
  TempEnv env;
  // A regular file takes the name of the app's folder, so no state file can exist or be created
  // beneath it. Saving then counts as done, unlike the unreadable state file above, which is an
  // error.
  write_text(env.data_home() + "/" + kId, "a file");
  TestApp app(options());
  ASSERT_TRUE(app.built()) << app.build_error();
  app.open_window("main");
  auto st = save_window_state(app.handle());
  EXPECT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(read_text(env.data_home() + "/" + kId), "a file");
}

TEST(WindowState, DestroyedWindowIsSavedAndExitSavesTheRest) {
  TempEnv env;
  TestApp app(options());
  ASSERT_TRUE(app.built()) << app.build_error();
  Window task = app.open_window("task-1");
  ASSERT_TRUE(task.set_position({70, 80}).ok());
  ASSERT_TRUE(task.destroy().ok());
  json want = {{"width", 800}, {"height", 600}, {"x", 70}, {"y", 80}, {"maximized", false}};
  // Polls because the entry need not be on disk yet when destroy returns. Until then value()
  // yields the null default, which never equals want.
  EXPECT_TRUE(eventually([&] { return read_state(env).value("task-1", json()) == want; }));

  Window main = app.open_window("main");
  ASSERT_TRUE(main.set_size({900, 700}).ok());
  // main is still open and was never saved explicitly, so its entry can only come from the save on
  // exit. That save must merge, or task-1, already destroyed, would vanish from the file.
  app.stop();
  json doc = read_state(env);
  EXPECT_EQ(doc["task-1"], want);
  EXPECT_EQ(doc["main"]["width"], 900);
}

}  // namespace
}  // namespace nimbra::fw::testing
