/*
 * Checks how commands are looked up, how bad arguments and failures come back, and what reaches
 * stderr. Calls are made by command name with JSON arguments: a refusal comes back as plain text
 * and logs nothing, while a failure comes back as a DbError and logs one line. The last test skips
 * the look-up and hands `run_command_body` a body that throws.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace nimbra::db {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class CommandsTest : public testing::StoreTest {};

TEST_F(CommandsTest, TheTableHoldsTheStoreCommandsByExactName) {
  const char* names[] = {"open", "close", "path_of", "remove_replica", "store_files", "execute", "select", "batch", "batch_begin",
                         "batch_part", "batch_commit", "journal_append", "journal_read", "journal_compact",
                         "attachment_import", "attachment_cancel", "attachment_write_bytes", "attachment_stat",
                         "attachment_remove", "attachment_sweep", "probe_v1_store", "copy_file",
                         "copy_v1_attachments", "remove_temp"};
  // With the sizes equal and each listed name found, a command added to the table but not to this
  // list fails the test too.
  EXPECT_EQ(command_table().names().size(), std::size(names));
  for (const char* n : names) EXPECT_NE(command_table().find(n), nullptr) << n;
  for (const char* n : {"Open", "EXECUTE", "batchCommit", "open "}) EXPECT_EQ(command_table().find(n), nullptr) << n;
  EXPECT_EQ(refused("Open", {{"name", "x.db"}}), "command Open not found");
}

TEST_F(CommandsTest, ArgumentIssuesAreRefusedBeforeAnyWorkAndAreNotLogged) {
  CaptureStderr();
  EXPECT_EQ(refused("close", json::object()), "invalid args `db` for command `close`: missing required key db");
  EXPECT_EQ(refused("open", {{"name", 5}}),
            "invalid args `name` for command `open`: invalid type: an integer, expected a string");
  // Four JSON types that are not a boolean. The end of the message differs by type, so `rfind(...,
  // 0) == 0` compares only its beginning.
  for (json form : {json("yes"), json(1), json::array(), json::object()}) {
    EXPECT_EQ(refused("select", {{"db", "x"}, {"sql", "SELECT 1"}, {"columns", form}}).rfind(
                  "invalid args `columns` for command `select`: invalid type: ", 0),
              0u)
        << form.dump();
  }
  struct FormCase {
    json args;
    const char* why;
  };
  const FormCase forms[] = {
      {{{"form", "Columns"}}, "unknown variant `Columns`, expected `objects`, `table` or `columns`"},
      {{{"form", ""}}, "unknown variant ``, expected `objects`, `table` or `columns`"},
      {{{"form", true}}, "invalid type: a boolean, expected a string"},
      {{{"form", "columns"}, {"columns", true}}, "`form` and `columns` cannot both be given"},
  };
  for (const FormCase& f : forms) {
    json args = {{"db", "x"}, {"sql", "SELECT 1"}};
    // Lays the case's keys over otherwise valid arguments, so only `form` and `columns` can cause
    // the refusal.
    args.update(f.args);
    EXPECT_EQ(refused("select", args), std::string("invalid args `form` for command `select`: ") + f.why) << f.args.dump();
  }
  EXPECT_EQ(refused("execute", {{"db", "x"}, {"sql", "SELECT 1"}, {"params", "no"}}),
            "invalid args `params` for command `execute`: invalid type: a string, expected a sequence");
  EXPECT_EQ(refused("open", {{"name", "a.db"}, {"readOnly", "yes"}}),
            "invalid args `readOnly` for command `open`: invalid type: a string, expected a boolean");
  // The capture has run since the first line of the test, so a log line from any refusal above
  // would show up here.
  EXPECT_EQ(GetCapturedStderr(), "");
  // The data root does not exist until a store is opened, so its absence shows that the refused
  // `open` calls did not get as far as the disk.
  EXPECT_FALSE(std::filesystem::exists(data_root));
}

TEST_F(CommandsTest, FailuresAreRejectedAsDbErrorJsonAndLoggedByCodeOnly) {
  std::string db = open_db();
  CaptureStderr();
  // Both comments and the line break must be skipped to recognise the lower-case COMMIT. A single
  // statement still reports its place, index 0.
  DbError refused_commit = fails("execute", {{"db", db}, {"sql", "/*x*/ --y\n commit"}});
  EXPECT_EQ(GetCapturedStderr(), "[nimbra-db] execute failed: unsupported\n");
  EXPECT_EQ(serialize_db_error(refused_commit).dump(),
            R"({"code":"unsupported","message":"SqlExecutor: COMMIT is not accepted from JS","statementIndex":0})");

  CaptureStderr();
  DbError not_open = fails("select", {{"db", "/no/such.db"}, {"sql", "SELECT 1"}});
  // The whole captured text is compared, so a path or SQL text added to the log line would fail
  // here.
  EXPECT_EQ(GetCapturedStderr(), "[nimbra-db] select failed: unavailable\n");
  EXPECT_EQ(serialize_db_error(not_open).dump(), R"({"code":"unavailable","message":"the database is not open"})");

  CaptureStderr();
  EXPECT_EQ(testing::dump(ok("select", {{"db", db}, {"sql", "SELECT 1 WHERE 0"}})), "[]");
  EXPECT_EQ(testing::dump(ok("close", {{"db", db}})), "null");
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(CommandsTest, AnExceptionInABodyBecomesAnInternalErrorAndTheNextCallStillRuns) {
  CaptureStderr();
  // The name passed in appears in both the log line and the error message; the exception's own
  // text appears in neither.
  auto r = run_command_body("journal_read", *state, [](DbState&) -> Result<ojson> { throw std::bad_alloc(); });
  EXPECT_EQ(GetCapturedStderr(), "[nimbra-db] journal_read failed: internal\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), DbError(DbErrorCode::Internal, "journal_read panicked"));
  // Uses the same `state` again, which would fail if the exception had left it unusable.
  EXPECT_TRUE(run_command_body("journal_read", *state, [](DbState&) -> Result<ojson> { return ojson(1); }).ok());
}

}  // namespace
}  // namespace nimbra::db
