// The compiled grants seen from outside, through the driver: which window family may call which command, the
// text of a refusal, and the scopes of the opener (links from the main window only for mail and settings pages,
// files only inside the attachment store, compared after links and ".." are resolved).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

namespace {

// One label of each family, several for the sticky family whose labels share one capability.
struct Family {
  // Stands for the family inside a row's families string. The letters must differ from one
  // another, because a row is matched by searching its string for this one character.
  char flag;
  // All labels of a family are checked against the same expectation, so a window that needs
  // different grants needs a family and a letter of its own.
  std::vector<std::string> labels;
};
const std::vector<Family> kFamilies = {
    {'M', {"main"}},
    {'C', {"capture"}},
    {'S', {"compact", "timer", "sticky-n1", "sticky-task-7", "sticky-next", "sticky-smart-3"}},
    {'T', {"task-7"}},
    {'P', {"popup-surface"}},
};

// Command keys and the families that may call them ("" for none).
struct Row {
  // Full keys as the access list is asked for them: a bare name for a host command, "plugin:", the
  // plug-in, "|" and the command for the others.
  std::vector<std::string> keys;
  // Flags in any order. A letter left out is a denial that the test checks just as strictly as a
  // grant, so "MC" also says that S, T and P are refused.
  std::string families;
};

// Spells out the keys of one plug-in, so that a row names the plug-in once: "event" with
// {"listen", "unlisten"} gives "plugin:event|listen" and "plugin:event|unlisten".
std::vector<std::string> plugin_keys(const std::string& plugin, const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back("plugin:" + plugin + "|" + c);
  return out;
}

// The expected grants, one row for each set of keys with the same families. A key that is missing
// here is not checked at all, so a new command needs an entry even when no window may call it. The
// last row holds near misses: a plug-in name without a command, and "Launch_args", which differs
// from the granted "launch_args" only in its capital and must still be refused.
std::vector<Row> admission_matrix() {
  return {
      // The host's own commands.
      {{"window_open", "window_show_ready", "popup_surface_open"}, "MCST"},
      {{"popup_surface_close"}, "MCSTP"},
      {{"popup_surface_payload", "popup_surface_ready", "popup_surface_error"}, "P"},
      {{"window_highlight", "window_set_title"}, "MST"},
      {{"window_fit_height"}, "CS"},
      {{"snap_to_edge"}, "S"},
      {{"capture_hide"}, "MC"},
      {{"capture_show", "app_quit", "app_relaunch", "first_frame_set", "launch_args", "main_close_ack", "oauth_flow",
        "oauth_cancel", "tray_set_model"},
       "M"},
      // The store, the session lock and the shell.
      {plugin_keys("nimbra-db", {"open", "execute", "select", "batch", "batch_begin", "batch_part", "batch_commit",
                                 "close", "path_of", "journal_append", "journal_read", "journal_compact",
                                 "attachment_import", "attachment_cancel", "attachment_write_bytes",
                                 "attachment_sweep", "attachment_remove", "attachment_stat"}),
       "MCST"},
      {plugin_keys("nimbra-db", {"remove_replica", "store_files", "probe_v1_store", "copy_file", "copy_v1_attachments", "remove_temp"}),
       "M"},
      {plugin_keys("nimbra-session", {"session_state", "session_lock_now", "session_set_auto_lock", "session_activity",
                                      "session_focus_changed", "session_pause_notifications"}),
       "MCST"},
      {plugin_keys("nimbra-secrets", {"get", "set", "remove", "names", "state"}), "M"},
      // Any non-empty proof would unlock, so no window is given the unlock.
      {plugin_keys("nimbra-session", {"session_unlock"}), ""},
      {plugin_keys("nimbra-winos", {"os_layout_dir", "os_transparency_enabled"}), "MCST"},
      {plugin_keys("nimbra-winos", {"focus_remember_foreground", "focus_restore_previous"}), "MC"},
      {plugin_keys("nimbra-winos", {"notify_with_actions", "notify_clear", "notify_setting", "jump_list_set",
                                    "system_menu_set", "system_menu_show", "tray_menu_track", "os_taskbar_light",
                                    "os_idle_seconds", "register_dev_aumid"}),
       "M"},
      // The framework's plug-ins.
      {plugin_keys("event", {"listen", "unlisten"}), "MCSTP"},
      {plugin_keys("event", {"emit_to"}), "MCST"},
      {plugin_keys("window", {"show", "hide", "set_focus", "start_dragging", "is_visible", "scale_factor"}), "MCST"},
      {plugin_keys("window", {"close", "minimize", "unminimize", "set_decorations"}), "MST"},
      {plugin_keys("window", {"maximize", "unmaximize", "toggle_maximize"}), "M"},
      {plugin_keys("window", {"set_size"}), "CST"},
      {plugin_keys("window", {"set_always_on_top", "set_min_size", "set_max_size", "set_position"}), "ST"},
      {plugin_keys("window", {"destroy", "set_title"}), ""},
      {plugin_keys("autostart", {"enable", "disable", "is_enabled"}), "M"},
      {plugin_keys("deep-link", {"get_current"}), "M"},
      {plugin_keys("http", {"fetch"}), "M"},
      {plugin_keys("dialog", {"open"}), "MT"},
      {plugin_keys("dialog", {"save"}), "M"},
      {plugin_keys("dialog", {"message", "ask", "confirm"}), ""},
      {plugin_keys("fs", {"read_text_file", "stat", "write_file", "write_text_file"}), "M"},
      {plugin_keys("fs", {"read_file", "exists"}), ""},
      {plugin_keys("global-shortcut", {"register", "unregister", "is_registered"}), "M"},
      {plugin_keys("global-shortcut", {"unregister_all"}), ""},
      {plugin_keys("opener", {"open_url"}), "MST"},
      {plugin_keys("opener", {"open_path"}), "MT"},
      {plugin_keys("opener", {"reveal_item_in_dir"}), "M"},
      // Keys that no owner defines.
      {{"no_such_command", "plugin:nimbra-db|no_such_command", "plugin:nimbra-db", "Launch_args"}, ""},
  };
}

// The comparison is on the whole text, so the key goes in complete, with its plug-in prefix,
// exactly as the caller sent it.
std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Crosses every key with all ten labels against one driver. The acl control line is asked for the
// verdict, in place of a real call, so keys such as app_quit can be listed without arguments.
TEST(WindowGrants, EveryWindowFamilyIsGrantedExactlyItsCommands) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  for (const auto& row : admission_matrix())
    for (const auto& key : row.keys)
      for (const auto& family : kFamilies)
        for (const auto& label : family.labels) {
          // A row "MST" gives true for the flag 'S' and false for 'C'; an empty string contains no
          // letter and so expects a refusal for every label.
          bool want = row.families.find(family.flag) != std::string::npos;
          auto a = d.ctl("acl", {{"window", label}, {"cmd", key}});
          // Has to stop the test before the next line, which would throw on an answer without a
          // verdict instead of printing what came back.
          ASSERT_TRUE(a.contains("ok")) << a.dump();
          EXPECT_EQ(a["ok"]["admitted"].get<bool>(), want) << label << " " << key;
        }
}

// Compares the whole scope as JSON, so an extra pattern, a missing one or a different order in the
// allow list fails as well.
TEST(WindowGrants, TheOpenerAndTheFetchReceiveTheirFamilysScope) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  // Builds the expected form of a URL scope: each pattern becomes an object {"url": pattern} in
  // allow, and deny is present as an empty array, not left out.
  auto urls = [](std::vector<std::string> patterns) {
    ojson allow = ojson::array();
    for (const auto& p : patterns) allow.push_back({{"url", p}});
    return ojson{{"allow", allow}, {"deny", ojson::array()}};
  };
  // The innermost braces make the object {"path": ...} and the pair around them makes allow an
  // array holding it. With one pair fewer, allow would be the object itself and the comparison
  // would fail.
  const ojson attachments = {{"allow", {{{"path", "$APPCONFIG/attachments/**"}}}}, {"deny", ojson::array()}};
  struct Case {
    const char* window;
    const char* cmd;
    // Null for a command that is admitted without any scope, as reveal_item_in_dir is for main.
    ojson scope;
  } cases[] = {
      {"main", "plugin:opener|open_url", urls({"https://*", "http://*", "mailto:*", "ms-settings:*"})},
      {"sticky-task-7", "plugin:opener|open_url", urls({"https://*", "http://*"})},
      {"task-7", "plugin:opener|open_url", urls({"https://*", "http://*"})},
      {"main", "plugin:opener|open_path", attachments},
      {"task-7", "plugin:opener|open_path", attachments},
      {"main", "plugin:http|fetch", urls({"http://**", "https://**", "http://*:*/**", "https://*:*/**"})},
      {"main", "plugin:opener|reveal_item_in_dir", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.ctl("acl", {{"window", c.window}, {"cmd", c.cmd}})["ok"]["scope"], c.scope) << c.window << " " << c.cmd;
}

// Goes through real calls instead of the acl control line, so it shows that the verdict is applied
// when a command is run and what a refused caller reads.
TEST(WindowGrants, ARepresentativeCallOfEachFamilyRunsOrIsRefusedWithOneText) {
  TempHome home;
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  auto opened = d.call("main", "plugin:nimbra-db|open", {{"name", "acl.db"}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  // The handle comes from the open call made by main, and the windows below all use it. The
  // statement reads no table, so the new database needs no schema.
  ojson select = {{"db", opened["ok"]["db"]}, {"sql", "SELECT 1 AS one"}};
  for (const char* label : {"main", "capture", "sticky-task-7", "compact", "task-7"})
    EXPECT_EQ(d.call(label, "plugin:nimbra-db|select", select)["ok"], ojson::parse(R"([{"one":1}])")) << label;
  // Same arguments as the calls that succeeded above; only the label differs, so the refusal can
  // come from nothing but the window.
  EXPECT_EQ(d.call("popup-surface", "plugin:nimbra-db|select", select)["err"], refusal("plugin:nimbra-db|select"));

  // Admitted calls reach their command, whatever it answers; refused ones all read the same.
  struct Case {
    const char* window;
    const char* key;
    // True means that the call got past the access list, not that the command succeeded.
    bool admitted;
  } cases[] = {
      {"sticky-task-7", "snap_to_edge", true}, {"task-7", "snap_to_edge", false},
      {"capture", "capture_hide", true},       {"main", "capture_hide", true},
      {"task-7", "capture_hide", false},       {"capture", "capture_show", false},
      {"main", "plugin:nimbra-winos|os_layout_dir", true},
      {"popup-surface", "plugin:nimbra-winos|os_layout_dir", false},
      {"main", "plugin:nimbra-db|no_such_command", false},
      {"main", "no_such_command", false},
  };
  for (const auto& c : cases) {
    // One set of arguments serves every case, whether or not the command has a use for them,
    // because an error from the command itself still counts as admitted.
    auto r = d.call(c.window, c.key, {{"mode", "release"}, {"follow", false}});
    // Only the exact refusal text counts as refused. Looking for err first keeps a successful
    // answer from being indexed by a key it lacks.
    bool refused = r.contains("err") && r["err"] == refusal(c.key);
    EXPECT_EQ(!refused, c.admitted) << c.window << " " << c.key << " -> " << r.dump();
  }
}

// A stand-in for the system opener that records what it was handed, one file per run.
class OpenerRecorder {
 public:
  // Must be built before the driver starts, which is given the path of the script in its
  // environment.
  explicit OpenerRecorder(const TempHome& home) : dir_(home.root / "opened"), script_(home.root / "opener.sh") {
    std::filesystem::create_directories(dir_);
    // The script names its file after its own process id, so runs side by side do not share one,
    // and renames it to .rec when it is complete, so opened() cannot read half a target. It prints
    // without a newline to keep the text equal to the argument. The temporary stream closes at the
    // end of this statement, so the script is whole before it is made executable.
    std::ofstream(script_) << "#!/bin/sh\nout=\"" << dir_.string()
                           << "/$$\"\nprintf '%s' \"$1\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out.rec\"\n";
    ::chmod(script_.c_str(), 0755);
  }
  std::string env() const { return "NIMBRA_OPENER=" + script_.string(); }
  // Everything handed over, sorted, once `n` runs have finished.
  std::vector<std::string> opened(size_t n) const {
    std::vector<std::string> out;
    // Looks up to 500 times, 10 ms apart, so about five seconds at most. On running out it returns
    // what there is, and the caller's comparison then shows which targets are missing.
    for (int i = 0; i < 500; ++i) {
      // The directory is read afresh on each pass; without this, records found earlier would be
      // counted twice.
      out.clear();
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        if (e.path().extension() == ".rec") {
          std::ifstream in(e.path());
          out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
      // More than n records also end the wait and are all returned, so a surplus run is not cut
      // from the result.
      if (out.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Directory order is unspecified and the runs may finish in any order, so callers must sort
    // what they expect too.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path dir_, script_;
};

TEST(WindowGrants, TheOpenerTakesMailFromTheMainWindowOnlyAndFilesFromTheAttachmentStoreOnly) {
  TempHome home;
  OpenerRecorder recorder(home);
  auto root = home.root / "data/zuzi.ulvo.nimbra2";
  auto store = root / "attachments";
  std::filesystem::create_directories(store);
  auto outside = home.root / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(store / "a1-note.txt") << "x";
  std::ofstream(outside / "secret.txt") << "x";
  // Lies beside the attachments directory, so that a path which starts inside the store can reach
  // it through "..".
  std::ofstream(root / "nimbra-other.txt") << "x";
  // The name is inside the store and the file it leads to is not; the refusal expected below
  // therefore depends on the link being followed before the comparison.
  std::filesystem::create_symlink(outside / "secret.txt", store / "a2-link.txt");
  Driver d(home, {}, {recorder.env()});
  ASSERT_TRUE(d.wait_ready());

  const std::string mail = "mailto:someone@example.com";
  const std::string note = (store / "a1-note.txt").string();
  // A scope refusal quotes the target as it was sent, with its ".." or link name, not the resolved
  // path. The compact window has no grant for open_path, so its case gets the access list's text
  // instead. The settings link from main passes the scope and then fails for want of an
  // application, so it is not among the targets handed over.
  struct Case {
    const char* window;
    const char* cmd;
    std::string target;
    std::string error;  // empty: handed to the opener
  } cases[] = {
      {"main", "open_url", mail, ""},
      {"main", "open_url", "https://example.com/a", ""},
      {"task-7", "open_url", "https://example.com/b", ""},
      {"sticky-n1", "open_url", "http://example.com/c", ""},
      {"task-7", "open_url", mail, "open_url: " + mail + " is outside the allowed scope"},
      {"compact", "open_url", mail, "open_url: " + mail + " is outside the allowed scope"},
      {"task-7", "open_url", "ms-settings:notifications",
       "open_url: ms-settings:notifications is outside the allowed scope"},
      {"main", "open_url", "ms-settings:notifications",
       "cannot open ms-settings:notifications: no application is set to open ms-settings links"},
      {"main", "open_url", "file:///etc/passwd", "open_url: file:///etc/passwd is outside the allowed scope"},
      {"main", "open_path", note, ""},
      {"task-7", "open_path", (store / "." / "a1-note.txt").string(), ""},
      {"main", "open_path", (outside / "secret.txt").string(),
       "open_path: " + (outside / "secret.txt").string() + " is outside the allowed scope"},
      {"main", "open_path", (store / "a2-link.txt").string(),
       "open_path: " + (store / "a2-link.txt").string() + " is outside the allowed scope"},
      {"main", "open_path", (store / ".." / "nimbra-other.txt").string(),
       "open_path: " + (store / ".." / "nimbra-other.txt").string() + " is outside the allowed scope"},
      {"compact", "open_path", note, refusal("plugin:opener|open_path")},
  };
  size_t handed = 0;
  for (const auto& c : cases) {
    // The table leaves out the plug-in prefix. The argument's name depends on the command: url for
    // open_url, path for open_path.
    auto r = d.call(c.window, std::string("plugin:opener|") + c.cmd,
                    {{std::string(c.cmd) == "open_url" ? "url" : "path", c.target}});
    if (c.error.empty()) {
      EXPECT_TRUE(r.contains("ok")) << c.window << " " << c.target << " -> " << r.dump();
      // Counts the accepted calls, six with the present table, which is how many records the
      // recorder waits for at the end.
      ++handed;
    } else {
      EXPECT_EQ(r["err"], c.error) << c.window << " " << c.target;
    }
  }
  // The HTTP fetch of the main window reaches web addresses only.
  EXPECT_EQ(d.call("main", "plugin:http|fetch", {{"url", "ws://127.0.0.1:9/"}})["err"],
            "fetch: ws://127.0.0.1:9/ is outside the allowed scope");

  // The note is listed twice, once for main and once for task-7. The latter sent it with "/./" in
  // the middle, yet the plain path is expected, since the opener is handed the resolved form.
  std::vector<std::string> want = {mail, "https://example.com/a", "https://example.com/b", "http://example.com/c",
                                   note, note};
  std::sort(want.begin(), want.end());
  // Equality of the whole lists also fails if a refused target had been recorded along with the
  // accepted ones.
  EXPECT_EQ(recorder.opened(handed), want);
}

}  // namespace
