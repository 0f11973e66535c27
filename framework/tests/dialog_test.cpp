// Dialog answers: shaped for the page, refused when they are not paths, and every picked path allowed in the fs
// scope before the page hears of it.
#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/dialog.hpp"
#include "nimbra/fw/plugins/fs.hpp"

namespace nimbra::fw::testing {
namespace {

// Runs a table of dialog commands against a provider whose answers are scripted, and checks both
// what the page receives and what the fs scope allows. For each case an answer is queued and the
// command called; scope announcements and the page's answer go into one shared log, whose order
// proves that paths are allowed first. After the table, the scope itself is asked about picked and
// refused paths.
TEST(Dialog, AnswersAreShapedAndPickedPathsAllowedBeforeTheAnswer) {
  TempEnv env;
  std::string d = env.dir("picked");
  std::string folder = env.dir("picked/folder");
  // The pointer is kept because the options are moved into the app, and scripted() is needed
  // afterwards.
  auto dialog = plugins::dialog_plugin();
  TestApp::Options o;
  o.plugins = {dialog, plugins::fs_plugin()};
  o.permissions = {"dialog:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  auto scripted = dialog->scripted();
  ASSERT_TRUE(scripted);

  // Guards log, since neither the scope's announcements nor the answer callback has to run on the
  // test's thread.
  std::mutex mu;
  std::vector<std::string> log;  // "allow <path>" and "answer", in the order they happened
  plugins::fs_scope(app.handle())->subscribe([&](const std::string& p) {
    std::lock_guard lock(mu);
    log.push_back("allow " + p);
  });

  struct Case {
    const char* cmd;
    json args;
    json scripted;  // the provider's answer
    bool ok;
    json value;                       // when ok
    std::vector<std::string> allowed;  // announced before the answer
  };
  // A null answer means cancelled: open and save pass on null, while confirm turns it into false.
  // With multiple, a single path is wrapped in an array and an empty array counts as cancelled.
  // Two paths without multiple, a relative path or a number fail the command, and then nothing may
  // be allowed.
  const Case cases[] = {
      {"open", json::object(), d + "/a.txt", true, d + "/a.txt", {d + "/a.txt"}},
      {"open", {{"multiple", true}}, json{d + "/b.txt", d + "/c.txt"}, true, json{d + "/b.txt", d + "/c.txt"},
       {d + "/b.txt", d + "/c.txt"}},
      {"open", {{"multiple", true}}, d + "/e.txt", true, json{d + "/e.txt"}, {d + "/e.txt"}},
      {"open", {{"directory", true}, {"title", "Pick"}}, folder, true, folder, {folder}},
      {"open", json::object(), nullptr, true, nullptr, {}},
      {"open", {{"multiple", true}}, json::array(), true, nullptr, {}},
      {"open", json::object(), json{d + "/f.txt", d + "/g.txt"}, false, nullptr, {}},
      {"open", json::object(), "relative.txt", false, nullptr, {}},
      {"open", json::object(), 42, false, nullptr, {}},
      {"open", {{"filters", "png"}}, nullptr, false, nullptr, {}},
      {"save", {{"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}}, d + "/out.txt", true, d + "/out.txt",
       {d + "/out.txt"}},
      {"save", json::object(), nullptr, true, nullptr, {}},
      {"ask", {{"message", "Sure?"}}, true, true, true, {}},
      {"confirm", {{"message", "Sure?"}, {"kind", "warning"}}, nullptr, true, false, {}},
      {"confirm", {{"message", "Sure?"}}, "yes", false, nullptr, {}},
      {"message", {{"message", "Done"}}, nullptr, true, nullptr, {}},
      {"message", {{"message", "Done"}, {"kind", "loud"}}, nullptr, false, nullptr, {}},
      {"ask", json::object(), nullptr, false, nullptr, {}},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mu);
      log.clear();
    }
    // Queued before the call, because the dialog takes its answer from this queue when it opens.
    scripted->push_answer(c.scripted);
    Answer a = app.call("main", std::string("plugin:dialog|") + c.cmd, c.args, [&] {
      std::lock_guard lock(mu);
      log.push_back("answer");
    });
    ASSERT_TRUE(a.answered) << c.cmd;
    EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.args.dump() << " with " << c.scripted.dump() << " -> " << a;
    if (c.ok) {
      EXPECT_EQ(a.value, c.value) << c.cmd << " " << c.args.dump();
    }
    // A failed case has no allowed paths, so its log must hold the answer alone.
    std::vector<std::string> want;
    for (const auto& p : c.allowed) want.push_back("allow " + p);
    want.push_back("answer");
    // Held until the end of this pass, so the callbacks run while draining the queue must not lock
    // mu again.
    std::lock_guard lock(mu);
    EXPECT_EQ(log, want) << c.cmd << " " << c.args.dump() << " with " << c.scripted.dump();
    // A leftover answer would be taken by the next case, so the queue is emptied by opening
    // dialogs whose results are ignored.
    if (scripted->pending()) {
      // A command refused before the dialog opened leaves its answer unused.
      EXPECT_FALSE(c.ok) << c.cmd;
    }
    while (scripted->pending()) scripted->open({}, [](Result<json>) {});
  }
  auto scope = plugins::fs_scope(app.handle());
  EXPECT_TRUE(scope->is_allowed(d + "/a.txt"));
  // Picking a folder allows what lies below it, even a file that does not exist yet.
  EXPECT_TRUE(scope->is_allowed(folder + "/inside.txt"));
  // This path was part of a refused answer, and its parent folder was never picked.
  EXPECT_FALSE(scope->is_allowed(d + "/f.txt")) << json(scope->allowed()).dump();
  EXPECT_FALSE(scope->is_allowed(env.root() + "/relative.txt"));
}

TEST(Dialog, AnEmptyQueueAnswersCancelled) {
  TempEnv env;
  TestApp::Options o;
  o.plugins = {plugins::dialog_plugin()};
  o.permissions = {"dialog:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();
  // Nothing was queued, so each command gives its cancelled result: null for open and false for
  // ask.
  EXPECT_EQ(app.call("main", "plugin:dialog|open").value, nullptr);
  EXPECT_EQ(app.call("main", "plugin:dialog|ask", {{"message", "?"}}).value, false);
}

}  // namespace
}  // namespace nimbra::fw::testing
