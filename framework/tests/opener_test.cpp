// The system opener: started with an argument vector (never a shell), only for allowed schemes and for paths
// inside the fs scope, with an error when the program cannot be started.
#include <sys/stat.h>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/fw/plugins/opener.hpp"

namespace nimbra::fw::testing {
namespace {

// A stand-in opener that records its arguments, NUL-separated, one file per run.
struct Recorder {
  // Replaces the system opener with a script that records its arguments, then checks which targets
  // reach it and what is reported when the program can't be started. The constructor writes the
  // script and names it in NIMBRA_OPENER, so it must run before a target is opened. Each run
  // writes a .tmp file named after its process id and renames it to .rec when complete; the
  // counting and reading methods look just at .rec files, so they don't see half-written records.
  explicit Recorder(TempEnv& env) : dir(env.dir("opened")) {
    script = env.root() + "/fake-opener.sh";
    write_text(script, "#!/bin/sh\nout=\"" + dir + "/$$\"\nprintf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out.rec\"\n");
    ::chmod(script.c_str(), 0755);
    env.set("NIMBRA_OPENER", script);
  }
  size_t count() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".rec") ++n;
    return n;
  }
  // The arguments of every finished run, waiting until there are `n`.
  std::vector<std::vector<std::string>> runs(size_t n) const {
    // The script runs in a process of its own, so its record may appear some time after the
    // command has answered.
    eventually([&] { return count() >= n; });
    std::vector<std::vector<std::string>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      // Another run may still be writing its .tmp file in the same folder.
      if (e.path().extension() != ".rec") continue;
      std::string text = read_text(e.path());
      std::vector<std::string> args;
      size_t start = 0;
      // Each argument ends with a NUL, the last one included, so nothing is left over after the
      // loop. Empty arguments and ones holding spaces or line breaks survive intact.
      for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') {
          args.push_back(text.substr(start, i - start));
          start = i + 1;
        }
      out.push_back(args);
    }
    return out;
  }
  std::string dir, script;
};

TEST(Opener, CommandsHandOnlyAllowedTargetsToTheOpenerAsOneArgument) {
  TempEnv env;
  Recorder rec(env);
  std::string files = env.dir("files");
  write_text(files + "/doc.txt", "x");
  std::string outside = env.dir("outside");
  TestApp::Options o;
  o.plugins = {plugins::fs_plugin(), plugins::opener_plugin()};
  o.permissions = {"opener:allow-open-url", "opener:allow-open-path", "opener:allow-reveal-item-in-dir"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  // Just this folder is put in scope; "outside" sits next to it, so the refusals below come from
  // the scope and not from a missing path.
  plugins::fs_scope(app.handle())->allow(files);

  // Holds a space, a semicolon, a command substitution, quotes and backticks. A shell would split
  // it or create the "pwned" file; an argument vector passes it on as one unchanged string.
  const std::string tricky = "https://example.com/a b;$(touch " + env.root() + "/pwned)'\"`x`";
  struct Case {
    const char* cmd;
    json args;
    std::optional<std::string> opened;  // what the opener gets; nullopt: refused
  };
  // The scheme check ignores case but the URL is handed on as written. A path climbing out through
  // ".." and a relative path are both refused, and revealing a file opens the folder that holds
  // it.
  const Case cases[] = {
      {"open_url", {{"url", tricky}}, tricky},
      {"open_url", {{"url", "mailto:someone@example.com"}}, "mailto:someone@example.com"},
      {"open_url", {{"url", "HTTP://EXAMPLE.COM/"}}, "HTTP://EXAMPLE.COM/"},
      {"open_url", {{"url", "file:///etc/passwd"}}, std::nullopt},
      {"open_url", {{"url", "javascript:alert(1)"}}, std::nullopt},
      {"open_url", {{"url", "--help"}}, std::nullopt},
      {"open_url", {{"url", "ms-settings:privacy"}}, std::nullopt},
      {"open_path", {{"path", files + "/doc.txt"}}, files + "/doc.txt"},
      {"open_path", {{"path", files + "/../outside"}}, std::nullopt},
      {"open_path", {{"path", "doc.txt"}}, std::nullopt},
      {"reveal_item_in_dir", {{"path", files + "/doc.txt"}}, files},
      {"reveal_item_in_dir", {{"path", outside}}, std::nullopt},
  };
  std::vector<std::vector<std::string>> want;
  for (const auto& c : cases) {
    Answer a = app.call("main", std::string("plugin:opener|") + c.cmd, c.args);
    EXPECT_EQ(a.ok, c.opened.has_value()) << c.cmd << " " << c.args.dump() << " -> " << a;
    // One inner vector per run with a single element: a target split into two arguments would fail
    // the comparison.
    if (c.opened) want.push_back({*c.opened});
  }
  auto runs = rec.runs(want.size());
  // Directory order says nothing about the order of the runs, so both sides are sorted before they
  // are compared.
  std::sort(runs.begin(), runs.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(runs, want);
  EXPECT_FALSE(std::filesystem::exists(env.root() + "/pwned")) << "no shell saw the URL";
}

TEST(Opener, ReportsAProgramThatCannotStart) {
  TempEnv env;
  struct Case {
    const char* program;
    const char* error;
  };
  // Written without the execute bit, so starting it fails with "Permission denied" even though the
  // file exists. The cases keep a pointer into this string, so it must stay unchanged while they
  // are used.
  std::string not_exec = env.root() + "/not-executable";
  write_text(not_exec, "#!/bin/sh\n");
  const Case cases[] = {
      {"/nonexistent/opener", "No such file"},
      {"no-such-opener-on-path-1b2c", "No such file"},
      {not_exec.c_str(), "Permission denied"},
  };
  for (const auto& c : cases) {
    // Set anew for each case in the same process, so the opener's name must be looked up at every
    // call and not remembered.
    env.set("NIMBRA_OPENER", std::string(c.program));
    auto st = plugins::open_url("https://example.com/");
    ASSERT_FALSE(st.ok()) << c.program;
    EXPECT_NE(st.error().message.find("cannot start the system opener"), std::string::npos) << st.error().message;
    EXPECT_NE(st.error().message.find(c.error), std::string::npos) << st.error().message;
  }
  EXPECT_FALSE(plugins::open_url("-x").ok());
  EXPECT_FALSE(plugins::open_url("https://a/\nb").ok());
  EXPECT_FALSE(plugins::open_path("relative").ok());
}

}  // namespace
}  // namespace nimbra::fw::testing
