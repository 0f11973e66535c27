// The store through the framework: permissions, argument errors, replies and the failure log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "nimbra/fw/testing/fixture.hpp"
#include "connections.hpp"
#include "nimbra/db/db_plugin.hpp"
#include "nimbra/db/db_state.hpp"

namespace nimbra::db {
namespace {

using fw::testing::TempEnv;
using fw::testing::TestApp;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Everything before the bar names the plug-in: call("open") sends "plugin:nimbra-db|open".
const std::string kPrefix = "plugin:nimbra-db|";

class DbPluginTest : public ::testing::Test {
 protected:
  // Declared before app, so it is destroyed after it: a test's app is gone before its environment
  // goes.
  TempEnv env;
  std::unique_ptr<TestApp> app;
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only start(), not the
  // test that called it.
  void start(std::vector<std::string> permissions) {
    TestApp::Options o;
    o.plugins.push_back(db_plugin_init(true));
    o.permissions = std::move(permissions);
    o.identifier = "zuzi.ulvo.nimbra2";
    app = std::make_unique<TestApp>(std::move(o));
    ASSERT_TRUE(app->built()) << app->build_error();
  }
  fw::testing::Answer call(const std::string& cmd, json args = json::object()) {
    return app->call("main", kPrefix + cmd, std::move(args));
  }
};

TEST_F(DbPluginTest, SetupManagesTheStateAndDefaultGrantsEverythingButReplicaAndImportCommands) {
  start({"nimbra-db:default"});
  auto state = app->handle().try_state<DbState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data_root, env.data_home() + "/zuzi.ulvo.nimbra2");
  // The 1.x folder lies beside the data root, under the same identifier without its final "2".
  EXPECT_EQ(state->v1_folder, env.data_home() + "/zuzi.ulvo.nimbra");

  auto opened = call("open", {{"name", "nimbra.db"}});
  ASSERT_TRUE(opened.ok) << opened;
  EXPECT_EQ(opened.value["db"], state->data_root + "/nimbra.db");

  // All six commands get the same arguments, although remove_temp, for one, reads "tempDir". The
  // permission text is still expected, so the permission check has to come before the arguments
  // are read.
  for (const char* cmd : {"remove_replica", "store_files", "probe_v1_store", "copy_file", "copy_v1_attachments", "remove_temp"}) {
    auto refused = call(cmd, {{"sourceId", "online"}});
    EXPECT_FALSE(refused.ok) << cmd;
    EXPECT_NE(refused.error().find("not allowed"), std::string::npos) << cmd << ": " << refused;
  }
}

TEST_F(DbPluginTest, FailuresReachThePageAsDbErrorsAndTheLogAsCodes) {
  start({"nimbra-db:default", "nimbra-db:replica-lifecycle"});
  std::string db = call("open", {{"name", "nimbra.db"}}).value["db"];
  CaptureStderr();
  // The block comment and the line comment, which ends at the newline, must be skipped to see that
  // the first keyword is a commit. A single statement reports index 0, as the first of a batch
  // would.
  auto refused = call("execute", {{"db", db}, {"sql", "/*x*/ --y\n commit"}});
  std::string log = GetCapturedStderr();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.dump(),
            R"({"code":"unsupported","message":"SqlExecutor: COMMIT is not accepted from JS","statementIndex":0})");
  // The log line holds the command and the code only; neither the SQL nor the message may show up
  // in it.
  EXPECT_EQ(log, "[nimbra-db] execute failed: unsupported\n");

  // The extra permission granted above makes the difference: with the default set alone this same
  // call is refused.
  EXPECT_TRUE(call("remove_replica", {{"sourceId", "online"}}).ok);

  CaptureStderr();
  // A missing argument is refused before the store does any work, so the page gets plain text
  // instead of a code object and nothing is logged.
  auto missing = call("close", json::object());
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(), "invalid args `db` for command `close`: missing required key db");

  // Command names are case-sensitive, so "Open" does not reach "open".
  auto unknown = call("Open", {{"name", "x.db"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error().find("not"), std::string::npos) << unknown;
}

TEST_F(DbPluginTest, StatementsAndBatchesRoundTrip) {
  start({"nimbra-db:default"});
  std::string db = call("open", {{"name", "nimbra.db"}}).value["db"];
  ASSERT_TRUE(call("execute", {{"db", db}, {"sql", "CREATE TABLE t(v)"}}).ok);
  auto batch = call("batch", {{"db", db},
                              {"mode", "atomic"},
                              {"statements", json::array({{{"sql", "INSERT INTO t VALUES ($1)"}, {"params", {true}}},
                                                          {{"sql", "INSERT INTO t VALUES ($1)"},
                                                           {"params", {{{"bytes", {0, 255}}}}}}})}});
  ASSERT_TRUE(batch.ok) << batch;
  auto rows = call("select", {{"db", db}, {"sql", "SELECT v FROM t ORDER BY rowid"}});
  // SQLite has no boolean type, so true comes back as 1. The blob returns in the same
  // {"bytes":[...]} form in which it was sent.
  EXPECT_EQ(rows.value.dump(), R"([{"v":1},{"v":{"bytes":[0,255]}}])");
  auto begun = call("batch_begin", {{"db", db}, {"mode", "resilient"}});
  // The id is the first one handed out, although a whole batch ran before: only batch_begin uses
  // up ids.
  EXPECT_EQ(begun.value.dump(), R"({"batchId":"b1"})");
  EXPECT_TRUE(call("batch_commit", {{"batchId", "b1"}}).ok);
  // A commit ends the batch and its id, so a second commit finds nothing instead of succeeding
  // twice.
  auto again = call("batch_commit", {{"batchId", "b1"}});
  EXPECT_EQ(again.value.dump(), R"({"code":"unavailable","message":"unknown batch"})");
}

TEST_F(DbPluginTest, ExitInterruptsARunawayStatementAndClosesEveryDatabase) {
  start({"nimbra-db:default"});
  // This reference keeps the state alive past stop(), so that its connection map can be checked at
  // the end.
  auto state = app->handle().try_state<DbState>();
  std::string db = call("open", {{"name", "nimbra.db"}}).value["db"];
  ASSERT_TRUE(call("execute", {{"db", db}, {"sql", "CREATE TABLE t(x)"}}).ok);
  // Makes the last two checks meaningful: the log must exist now for its absence later to prove a
  // close.
  ASSERT_TRUE(std::filesystem::exists(db + "-wal"));

  fw::testing::Answer runaway;
  // The recursion has no end and call() waits for its answer, so the select needs a thread of its
  // own. Its result is read only after join().
  std::thread page([&] {
    runaway = call("select", {{"db", db},
                              {"sql", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                      "SELECT count(*) AS n FROM c"}});
  });
  {
    // The inner scope drops this reference before stop(), so the test itself holds no connection
    // while the app closes them.
    auto registered = get_connection(*state, db);
    ASSERT_TRUE(registered.ok());
    // The registry, this look-up and the running statement.
    while (registered.value().connection.use_count() < 3) std::this_thread::yield();
  }
  app->stop();
  page.join();
  ASSERT_TRUE(runaway.answered);
  EXPECT_FALSE(runaway.ok);
  EXPECT_EQ(runaway.value.dump(), R"({"code":"unavailable","message":"the database is not open"})");
  EXPECT_TRUE(state->connections.empty());
  // SQLite deletes the -wal and -shm files when the last connection to a database closes properly.
  EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(db + "-shm"));
}

}  // namespace
}  // namespace nimbra::db
