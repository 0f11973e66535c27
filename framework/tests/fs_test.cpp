// The fs scope and the file commands: only allowed paths (canonical comparison, links resolved), announcements
// of allowed paths, dropped files joining the scope, and whole-file writes that never go through a link.
#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/fs.hpp"

namespace nimbra::fw::testing {
namespace {

using plugins::FsScope;

// root/allowed/{a.txt, sub/b.txt, out -> root/secret/s.txt, outdir -> root/secret}, root/allowed-sibling/c.txt,
// root/secret/s.txt, root/in -> root/allowed/a.txt
struct Tree {
  // Lays out the files before the links that point at them. The links hold absolute targets, and
  // the tree lives in the TempEnv's root, so env has to outlive every use of it.
  explicit Tree(const TempEnv& env) : root(env.root()) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/allowed/sub");
    fs::create_directories(root + "/allowed-sibling");
    fs::create_directories(root + "/secret");
    write_text(root + "/allowed/a.txt", "alpha");
    write_text(root + "/allowed/sub/b.txt", "beta");
    write_text(root + "/allowed-sibling/c.txt", "gamma");
    write_text(root + "/secret/s.txt", "secret");
    fs::create_symlink(root + "/secret/s.txt", root + "/allowed/out");
    fs::create_symlink(root + "/secret", root + "/allowed/outdir");
    fs::create_symlink(root + "/allowed/a.txt", root + "/in");
  }
  std::string root;
  std::string allowed() const { return root + "/allowed"; }
};

// A path picked again is announced again (a second import of the same file needs it), and kept once.
TEST(FsScope, AnnouncesEveryAllowOfAPathAndKeepsItOnce) {
  TempEnv env;
  Tree t(env);
  FsScope scope;
  std::vector<std::string> heard;
  int id = scope.subscribe([&](const std::string& p) { heard.push_back(p); });
  // The trailing slash is dropped, so this and the next two calls all announce the same path.
  scope.allow(t.allowed() + "/");
  scope.allow(t.allowed());
  scope.allow(t.root + "/allowed/sub/../");  // the same folder again
  // A relative path and an empty one are ignored: neither is announced or kept.
  scope.allow("relative/path");
  scope.allow("");
  scope.allow(t.root + "/in");  // a link: its target is what gets allowed
  scope.unsubscribe(id);
  // Nobody is subscribed any more, so this path is missing from heard but still counts as allowed.
  scope.allow(t.root + "/allowed-sibling");
  EXPECT_EQ(heard, (std::vector<std::string>{t.allowed(), t.allowed(), t.allowed(), t.root + "/allowed/a.txt"}));
  // The three are the allowed folder, a.txt reached through the link, and the sibling folder. The
  // file keeps its own entry although the folder already covers it.
  EXPECT_EQ(scope.allowed().size(), 3u);
}

TEST(FsScope, AllowsOnlyWhatLiesBelowAnAllowedPathAfterResolvingLinks) {
  TempEnv env;
  Tree t(env);
  FsScope scope;
  scope.allow(t.allowed());
  // The comparison works on the resolved path, so a link counts by where it leads: root/in is
  // accepted from outside, while allowed/out is refused from inside. A path that does not exist
  // yet is still judged by the folder it would lie in. Relative and empty paths are refused.
  const std::pair<std::string, bool> cases[] = {
      {t.allowed(), true},
      {t.allowed() + "/a.txt", true},
      {t.allowed() + "/sub/b.txt", true},
      {t.allowed() + "/not/yet/there.txt", true},
      {t.allowed() + "/./sub/../a.txt", true},
      {t.root + "/in", true},  // a link from outside to a file inside
      {t.root, false},
      {t.root + "/allowed-sibling/c.txt", false},  // shares the prefix, not the folder
      {t.allowed() + "/../secret/s.txt", false},
      {t.allowed() + "/out", false},  // a link inside pointing out
      {t.allowed() + "/outdir/s.txt", false},
      {t.allowed() + "/sub/../../secret/s.txt", false},
      {"allowed/a.txt", false},
      {"", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(scope.is_allowed(path), want) << path;
}

// An app with just the fs plugin, for tests that go through page commands. GoogleTest's fatal
// assertions cannot be used in a constructor, so each test has to check app->built() itself before
// using scope() or call().
struct FsApp {
  FsApp() {
    TestApp::Options o;
    o.plugins = {plugins::fs_plugin()};
    // These permissions only open the commands; which paths they may touch is decided by the
    // scope, which each test fills itself.
    o.permissions = {"fs:allow-read-file", "fs:allow-read-text-file", "fs:allow-write-file",
                     "fs:allow-write-text-file", "fs:allow-exists", "fs:allow-stat"};
    app = std::make_unique<TestApp>(std::move(o));
  }
  std::shared_ptr<FsScope> scope() { return plugins::fs_scope(app->handle()); }
  Answer call(const std::string& cmd, json args) { return app->call("main", "plugin:fs|" + cmd, std::move(args)); }
  std::unique_ptr<TestApp> app;
};

TEST(FsCommands, ReadAndWriteOnlyInsideTheScope) {
  TempEnv env;
  Tree t(env);
  FsApp fx;
  ASSERT_TRUE(fx.app->built()) << fx.app->build_error();
  fx.scope()->allow(t.allowed());
  // In Latin-1 the byte 0xe9 is an accented e, but at the end of the text it is not valid UTF-8.
  // So read_text_file must refuse this file, while read_file returns its bytes as 99, 97, 102 and
  // 233.
  write_text(t.allowed() + "/latin1.txt", std::string("caf\xe9", 4));
  std::string a = t.allowed();
  struct Case {
    const char* cmd;
    json args;
    bool ok;
    // A null here is not compared even when ok is true, so for writes and stat only the success is
    // checked in the loop; their effects are looked at after it.
    json value;          // when ok
    const char* error;   // substring, when not ok
  };
  // The cases run in order on one tree. None of them changes a.txt, which the size check after the
  // loop relies on. In the bin2 case 256 does not fit into a byte, and the whole call must fail
  // instead of writing a shortened value.
  const Case cases[] = {
      {"read_text_file", {{"path", a + "/a.txt"}}, true, "alpha", ""},
      {"read_text_file", {{"path", t.root + "/in"}}, true, "alpha", ""},
      {"read_text_file", {{"path", t.root + "/secret/s.txt"}}, false, nullptr, "forbidden path"},
      {"read_text_file", {{"path", a + "/out"}}, false, nullptr, "forbidden path"},
      {"read_text_file", {{"path", a + "/../secret/s.txt"}}, false, nullptr, "forbidden path"},
      {"read_text_file", {{"path", "a.txt"}}, false, nullptr, "not an absolute path"},
      {"read_text_file", {{"path", a + "/latin1.txt"}}, false, nullptr, "not valid UTF-8"},
      {"read_text_file", {{"path", a + "/sub"}}, false, nullptr, "it is a folder"},
      {"read_text_file", {{"path", a + "/missing.txt"}}, false, nullptr, "No such file"},
      {"read_text_file", {}, false, nullptr, "invalid args `path` for command `read_text_file`"},
      {"read_file", {{"path", a + "/latin1.txt"}}, true, {{"bytes", {99, 97, 102, 233}}}, ""},
      {"write_text_file", {{"path", a + "/new.txt"}, {"contents", "fresh"}}, true, nullptr, ""},
      {"write_text_file", {{"path", a + "/out"}, {"contents", "pwned"}}, false, nullptr, "forbidden path"},
      {"write_text_file", {{"path", a + "/outdir/x.txt"}, {"contents", "pwned"}}, false, nullptr, "forbidden path"},
      {"write_text_file", {{"path", t.root + "/allowed-sibling/c.txt"}, {"contents", "x"}}, false, nullptr,
       "forbidden path"},
      {"write_text_file", {{"path", a + "/sub"}, {"contents", "x"}}, false, nullptr, "it is a folder"},
      {"write_file", {{"path", a + "/bin"}, {"contents", {{"bytes", {0, 1, 255}}}}}, true, nullptr, ""},
      {"write_file", {{"path", a + "/bin2"}, {"contents", {0, 256}}}, false, nullptr, "invalid args `contents`"},
      {"exists", {{"path", a + "/a.txt"}}, true, true, ""},
      {"exists", {{"path", a + "/nope"}}, true, false, ""},
      {"exists", {{"path", t.root + "/secret/s.txt"}}, false, nullptr, "forbidden path"},
      {"stat", {{"path", a + "/a.txt"}}, true, nullptr, ""},
      {"stat", {{"path", a + "/out"}}, false, nullptr, "forbidden path"},
  };
  for (const auto& c : cases) {
    Answer ans = fx.call(c.cmd, c.args);
    ASSERT_TRUE(ans.answered) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(ans.ok, c.ok) << c.cmd << " " << c.args.dump() << " -> " << ans;
    if (c.ok && !c.value.is_null()) {
      EXPECT_EQ(ans.value, c.value) << c.cmd << " " << c.args.dump();
    }
    if (!c.ok) {
      EXPECT_NE(ans.error().find(c.error), std::string::npos) << c.cmd << " -> " << ans;
    }
  }
  // A refused write must leave both ends alone: the file behind the link keeps its text, and the
  // link is still a link.
  EXPECT_EQ(read_text(t.root + "/secret/s.txt"), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(a + "/out"));
  EXPECT_EQ(read_text(a + "/new.txt"), "fresh");
  // The explicit length 3 is needed because the first byte is zero and would otherwise end the
  // string at once.
  EXPECT_EQ(read_text(a + "/bin"), std::string("\x00\x01\xff", 3));
  EXPECT_FALSE(std::filesystem::exists(a + "/bin2"));
  EXPECT_EQ(read_text(t.root + "/allowed-sibling/c.txt"), "gamma");
  auto st = fx.call("stat", {{"path", a + "/a.txt"}});
  EXPECT_EQ(st.value["isFile"], true);
  EXPECT_EQ(st.value["isDirectory"], false);
  // Five is the length of "alpha", the text that Tree wrote.
  EXPECT_EQ(st.value["size"], 5);
  // Looks for temporary files in the allowed folder itself; the iterator does not descend into sub
  // or follow outdir.
  for (const auto& e : std::filesystem::directory_iterator(a))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "left behind: " << e.path();
}

TEST(FsCommands, AnAllowedFileIsWrittenWholeAndKeepsItsMode) {
  TempEnv env;
  Tree t(env);
  FsApp fx;
  ASSERT_TRUE(fx.app->built()) << fx.app->build_error();
  // The mode set next, 0640, differs from the 0644 that new files commonly get, so a write that
  // replaced the file without carrying its mode over would be noticed.
  std::string f = t.allowed() + "/a.txt";
  ::chmod(f.c_str(), 0640);
  fx.scope()->allow(f);  // only this file, as a save dialog allows it
  ASSERT_TRUE(fx.call("write_text_file", {{"path", f}, {"contents", "omega"}}).ok);
  EXPECT_EQ(read_text(f), "omega");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(fx.call("read_text_file", {{"path", t.allowed() + "/sub/b.txt"}}).ok) << "only the file is allowed";
}

TEST(FsCommands, DroppedFilesJoinTheScope) {
  TempEnv env;
  Tree t(env);
  FsApp fx;
  ASSERT_TRUE(fx.app->built()) << fx.app->build_error();
  std::vector<std::string> heard;
  std::mutex mu;
  fx.scope()->subscribe([&](const std::string& p) {
    std::lock_guard lock(mu);
    heard.push_back(p);
  });
  fx.app->open_window("main");
  std::string b = t.allowed() + "/sub/b.txt";
  // Nothing has been allowed yet, so this refusal shows that it is the drop that opens the file
  // for the next read.
  EXPECT_FALSE(fx.call("read_text_file", {{"path", b}}).ok);
  // The drop is simulated on the app's loop, and the scope has to include the file by the time the
  // page's next command is judged.
  fx.app->on_loop([&] { fx.app->backend().drag("main", WindowEventKind::DragDrop, 0, 0, {b}); });
  Answer ans = fx.call("read_text_file", {{"path", b}});
  EXPECT_TRUE(ans.ok) << ans;
  EXPECT_EQ(ans.value, "beta");
  std::lock_guard lock(mu);
  // One drop gives exactly one announcement, carrying the path of the dropped file.
  EXPECT_EQ(heard, std::vector<std::string>{b});
}

}  // namespace
}  // namespace nimbra::fw::testing
