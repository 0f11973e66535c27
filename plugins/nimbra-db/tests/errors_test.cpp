/*
 * Checks how errors are built, named and printed, and how a lock behaves after an exception,
 * without opening a database. SQLite failures, input errors and I/O errors are each turned into a
 * DbError, which is then compared field by field or as text. The exact wording matters, because
 * the tests compare whole strings.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "nimbra/db/db_error.hpp"
#include "nimbra/db/poison_mutex.hpp"

namespace nimbra::db {
namespace {

TEST(DbErrorTest, JsonHasSortedKeysAndLeavesOutUnsetNumbers) {
  DbError full(DbErrorCode::Constraint, "UNIQUE constraint failed: t.x");
  full.sqlite_code = 2067;
  full.statement_index = 1;
  EXPECT_EQ(serialize_db_error(full).dump(),
            R"({"code":"constraint","message":"UNIQUE constraint failed: t.x","sqliteCode":2067,"statementIndex":1})");
  EXPECT_EQ(serialize_db_error(not_open_error()).dump(),
            R"({"code":"unavailable","message":"the database is not open"})");
  EXPECT_EQ(fmt_db_error_display(not_open_error()), "unavailable: the database is not open");
}

TEST(DbErrorTest, EveryCodeHasItsName) {
  const char* names[] = {"invalid_argument", "unsupported", "guard_mismatch", "constraint", "disk_full", "locked",
                         "corrupt", "read_only", "io_error", "unavailable", "sql_error", "too_large", "cancelled",
                         "outside_scope", "v1_not_found", "v1_copy_unstable", "internal"};
  // Casting 0 to 16 ties the order of the enum to this list, so a code inserted in the middle
  // shifts the names and fails here.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(db_error_code_name(static_cast<DbErrorCode>(i)), names[i]) << i;
}

TEST(DbErrorTest, SqliteCodesMapByTheirPrimaryCode) {
  // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067 = 8 *
  // 256 + 19, and 19 is SQLITE_CONSTRAINT. The unknown 999 falls back to `sql_error`.
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {SQLITE_BUSY, "locked"},          {SQLITE_BUSY_SNAPSHOT, "locked"},  {SQLITE_LOCKED, "locked"},
      {SQLITE_READONLY, "read_only"},   {SQLITE_IOERR_FSYNC, "io_error"},  {SQLITE_CORRUPT, "corrupt"},
      {SQLITE_NOTADB, "corrupt"},       {SQLITE_FULL, "disk_full"},        {SQLITE_CANTOPEN, "unavailable"},
      {SQLITE_CONSTRAINT_UNIQUE, "constraint"}, {SQLITE_CONSTRAINT_NOTNULL, "constraint"},
      {SQLITE_ERROR, "sql_error"},      {SQLITE_MISUSE, "sql_error"},      {SQLITE_AUTH, "sql_error"},
      {SQLITE_SCHEMA, "sql_error"},     {999, "sql_error"},
  };
  for (const auto& c : cases) {
    DbError e = map_sqlite_error(SqliteFailure{c.code, std::string("msg")});
    EXPECT_EQ(db_error_code_name(e.code), c.name) << c.code;
    // Only the name is chosen by the primary code; the full extended code is kept.
    EXPECT_EQ(e.sqlite_code, c.code);
    EXPECT_EQ(e.message, "msg");
    EXPECT_FALSE(e.statement_index);
  }
  // With no message from SQLite, the text is made from the code and its standard description.
  DbError without_text = map_sqlite_error(SqliteFailure{SQLITE_BUSY, std::nullopt});
  EXPECT_EQ(without_text.message, "Error code 5: database is locked");
}

TEST(DbErrorTest, InputErrorsCarryTheTextAndOffsetButNoCode) {
  DbError e = sql_input_error("near \"SELEC\": syntax error", "SELEC 1", 0);
  EXPECT_EQ(e.code, DbErrorCode::SqlError);
  EXPECT_EQ(e.message, "near \"SELEC\": syntax error in SELEC 1 at offset 0");
  EXPECT_FALSE(e.sqlite_code);
}

TEST(DbErrorTest, IoErrorsNameTheStep) {
  EXPECT_EQ(fmt_db_error_display(io_context_error("open the journal", ENOENT)),
            "io_error: open the journal: No such file or directory");
}

TEST(DbErrorTest, DebugFormNamesTheFields) {
  std::ostringstream os;
  os << DbError(DbErrorCode::Internal, "x");
  EXPECT_EQ(os.str(), R"(DbError { code: internal, message: "x", statement_index: None, sqlite_code: None })");
}

TEST(PoisonMutexTest, AnExceptionWhileHeldPoisonsTheLockForGood) {
  PoisonMutex m;
  // Shows that the lock works at first; the temporary guard is released at the end of this
  // statement.
  ASSERT_TRUE(lock_or_internal(m).ok());
  try {
    auto g = lock_or_internal(m);
    // The guard is destroyed while the exception unwinds the stack, and that is what poisons the
    // lock.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // The second round shows that a failed attempt does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    auto again = lock_or_internal(m);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), poisoned_lock_error());
  }
}

}  // namespace
}  // namespace nimbra::db
