/*
 * Drives opening, closing, using and removing databases through commands, on real files. An open
 * answers with the database's path as its handle; later calls pass it back, and
 * `state->connections` counts the opens until the last close drops the entry. The tests therefore
 * look at the reply, at the shared state and at the disk, often to see that nothing was created.
 * Two tests run an endless statement on a second thread and must wait until it holds the
 * connection, or the close would come first and interrupt nothing. Others cover path rules, what
 * page SQL may reach, and size limits.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "connections.hpp"
#include "nimbra/db/paths.hpp"
#include "store_places.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

namespace fs = std::filesystem;

class ConnectionsTest : public testing::StoreTest {
 protected:
  // Waits until a statement on another thread holds the database's connection (the registry and this look-up
  // hold the other two references).
  void wait_until_in_use(const std::string& db) {
    // The loop has no time limit, so use this only with a statement that runs until it is
    // interrupted; a short one could finish unseen and leave the loop spinning. The reference
    // taken here is dropped on return and does not keep the connection in use.
    auto registered = get_connection(*state, db);
    if (!registered.ok()) return ADD_FAILURE() << "not open: " << db;
    while (registered.value().connection.use_count() < 3) std::this_thread::yield();
  }
};

TEST_F(ConnectionsTest, OpensOfOneFileShareOneHandleAndAreCounted) {
  const std::string expected = data_root + "/nimbra.db";
  ojson first = ok("open", {{"name", "nimbra.db"}});
  EXPECT_EQ(testing::dump(first), ojson({{"db", expected}, {"path", expected}}).dump());
  EXPECT_EQ(ok("open", {{"name", "nimbra.db"}})["db"], expected);
  // Doubled slashes and `/./` must be resolved before the registry is searched, or one file would
  // get several connections. A null `readOnly` counts as not given.
  EXPECT_EQ(ok("open", {{"path", data_root + "//nimbra.db"}})["db"], expected);
  EXPECT_EQ(ok("open", {{"path", data_root + "/./nimbra.db"}, {"readOnly", nullptr}})["db"], expected);
  EXPECT_TRUE(fs::exists(expected));

  ASSERT_EQ(state->connections.size(), 1u);
  // Four opens, so the three closes below leave a count of one and the SELECT still runs; the
  // fourth close ends the handle.
  EXPECT_EQ(state->connections.at(expected).open_count, 4u);
  for (int i = 0; i < 3; ++i) ok("close", {{"db", expected}});
  exec(expected, "SELECT 1");
  ok("close", {{"db", expected}});
  EXPECT_EQ(fails("execute", {{"db", expected}, {"sql", "SELECT 1"}}), not_open_error());
  // Closing a handle that is no longer open succeeds and changes nothing.
  EXPECT_EQ(testing::dump(ok("close", {{"db", expected}})), "null");
}

// The WAL mode is stored in the database file, but `foreign_keys` and `synchronous` belong to a
// connection and have to be set at each open.
TEST_F(ConnectionsTest, ConnectionsRunInWalModeWithForeignKeysOn) {
  std::string db = open_db();
  EXPECT_EQ(rows(db, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(rows(db, "PRAGMA foreign_keys")[0]["foreign_keys"], 1);
  EXPECT_EQ(rows(db, "PRAGMA synchronous")[0]["synchronous"], 1);  // NORMAL
}

TEST_F(ConnectionsTest, TheLogShrinksBackAfterALargeWrite) {
  std::string db = open_db();
  exec(db, "CREATE TABLE big (b BLOB)");
  // 6000 rows of 1000 bytes make about 6 MB in one transaction, so the log must hold them all
  // before a checkpoint can move them.
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
       "INSERT INTO big SELECT randomblob(1000) FROM n");
  // A checkpoint does not shorten the log file by itself, so it is still over 4 MiB here although
  // its content has been moved.
  EXPECT_GT(fs::file_size(db + "-wal"), 4u << 20);
  // The commit's checkpoint emptied the log; the next write starts it again, cut back to 1 MiB.
  exec(db, "INSERT INTO big VALUES (x'00')");
  EXPECT_LE(fs::file_size(db + "-wal"), 1u << 20);
}

TEST_F(ConnectionsTest, PathsOutsideTheStoreAreRefusedBeforeAnythingIsTouched) {
  // `/../escape.db` begins with the data root as text, so comparing prefixes is not enough: the
  // path has to be resolved first. The 1.x folder is recognised in any letter case and also when
  // it lies inside the data root. Giving both `name` and `path` is refused just like giving
  // neither.
  struct Case {
    json args;
    DbError error;
  } cases[] = {
      {{{"name", "../x"}}, DbError(DbErrorCode::InvalidArgument, "a bare file name is required")},
      {{{"name", "sub/x.db"}}, DbError(DbErrorCode::InvalidArgument, "a bare file name is required")},
      {{{"path", (base / "elsewhere.db").string()}},
       DbError(DbErrorCode::OutsideScope, "open: the path is outside the data root")},
      {{{"path", "nimbra.db"}}, DbError(DbErrorCode::OutsideScope, "open: the path is outside the data root")},
      {{{"path", data_root + "/../escape.db"}},
       DbError(DbErrorCode::OutsideScope, "open: the path is outside the data root")},
      {{{"path", data_root}}, DbError(DbErrorCode::OutsideScope, "open: the path is outside the data root")},
      {{{"path", (data_home / "zuzi.ulvo.nimbra" / "nimbra.db").string()}},
       DbError(DbErrorCode::OutsideScope, "PD-969: the Nimbra 1.x folder is never opened or written")},
      {{{"path", data_root + "/Zuzi.Ulvo.Nimbra/inside.db"}},
       DbError(DbErrorCode::OutsideScope, "PD-969: the Nimbra 1.x folder is never opened or written")},
      {{{"name", "a.db"}, {"path", data_root + "/a.db"}},
       DbError(DbErrorCode::InvalidArgument, "open: exactly one of name and path")},
      {json::object(), DbError(DbErrorCode::InvalidArgument, "open: exactly one of name and path")},
  };
  for (auto& c : cases) EXPECT_EQ(fails("open", c.args), c.error) << c.args.dump();
  EXPECT_TRUE(state->connections.empty());
  // A read-write open creates missing folders, so an absent data root shows that each refusal came
  // before that step.
  EXPECT_FALSE(fs::exists(data_root));
  EXPECT_FALSE(fs::exists(data_home / "zuzi.ulvo.nimbra"));
}

TEST_F(ConnectionsTest, AFileIsOpenInOneModeAtATime) {
  std::string db = open_db("m.db");
  // One file has one shared connection, which cannot serve both modes, so the second open is
  // refused instead of silently getting the first one's mode.
  EXPECT_EQ(fails("open", {{"name", "m.db"}, {"readOnly", true}}),
            DbError(DbErrorCode::InvalidArgument, "open: the file is already open in the other mode"));
  // This is the only open, so the close drops the entry and the file can then be opened in the
  // other mode under the same handle.
  ok("close", {{"db", db}});
  ok("open", {{"name", "m.db"}, {"readOnly", true}});
  DbError write = fails("execute", {{"db", db}, {"sql", "CREATE TABLE t(x)"}});
  EXPECT_EQ(write.code, DbErrorCode::ReadOnly);
}

TEST_F(ConnectionsTest, ReadOnlyOpenCreatesNothingAndReadWriteCreatesFolders) {
  DbError missing = fails("open", {{"name", "missing.db"}, {"readOnly", true}});
  EXPECT_EQ(missing.code, DbErrorCode::Unavailable);
  // 14 is SQLITE_CANTOPEN: SQLite does not create a file for a read-only open.
  EXPECT_EQ(missing.sqlite_code, 14);
  EXPECT_FALSE(fs::exists(data_root));
  // A failed open must leave no entry, or a later open would find a connection that never worked.
  EXPECT_TRUE(state->connections.empty());
  ok("open", {{"path", data_root + "/deep/er/x.db"}});
  EXPECT_TRUE(fs::exists(data_root + "/deep/er/x.db"));
}

TEST_F(ConnectionsTest, ANonDatabaseFileIsReportedAsCorrupt) {
  fs::create_directories(data_root);
  // The file is a plausible size but lacks the SQLite header. SQLite does not read a file when it
  // merely opens it, so `open` has to do some reading of its own to report this at once.
  std::ofstream(data_root + "/junk.db") << std::string(4096, 'j');
  DbError e = fails("open", {{"name", "junk.db"}});
  EXPECT_EQ(e.code, DbErrorCode::Corrupt);
  // 26 is SQLITE_NOTADB, which shares the Corrupt code with SQLITE_CORRUPT.
  EXPECT_EQ(e.sqlite_code, 26);
  EXPECT_TRUE(state->connections.empty());
}

TEST_F(ConnectionsTest, ImportCopiesOpenReadOnlyFromThePrivateTempFolderOnly) {
  ASSERT_TRUE(ensure_private_temp_folder(state->temp_folder).ok());
  // This path lies outside the data root and is admitted by three things together: the import
  // folder's name, a read-only open, and a temp folder closed to other users. The checks below
  // take them away one at a time.
  const std::string copy = state->temp_folder + "/nimbra2-import-1700000000000/nimbra.db";
  fs::create_directories(fs::path(copy).parent_path());
  {
    // Make a real database there through a read-write connection of our own.
    auto conn = SharedConnection::open(copy, false);
    // Opened directly, past the path rules and without touching the registry, because the `open`
    // command would refuse to write here.
    ASSERT_TRUE(conn.ok());
  }
  EXPECT_EQ(ok("open", {{"path", copy}, {"readOnly", true}})["db"], copy);
  EXPECT_EQ(fails("open", {{"path", copy}}).message, "open: the path is outside the data root");
  const std::string other = state->temp_folder + "/other-1/nimbra.db";
  EXPECT_EQ(fails("open", {{"path", other}, {"readOnly", true}}).message, "open: the path is outside the data root");
  // A temp folder that others can enter no longer admits anything.
  ok("close", {{"db", copy}});
  // Mode 0777 lets other users place files in the folder. The same path was accepted a moment ago,
  // so the permissions must be checked at each open, not just when the folder is made.
  chmod(state->temp_folder.c_str(), 0777);
  EXPECT_EQ(fails("open", {{"path", copy}, {"readOnly", true}}).message, "open: the path is outside the data root");
  chmod(state->temp_folder.c_str(), 0700);
}

TEST_F(ConnectionsTest, PageSqlCannotReachOtherFiles) {
  std::string db = open_db();
  const std::string outside = (base / "stolen.db").string();
  // The same target is given as a plain literal, as an expression whose value is known only when
  // it runs, as a URI, and through VACUUM INTO, which writes a file without attaching one.
  for (const std::string& sql : {"ATTACH '" + outside + "' AS x", "ATTACH '" + outside + "' || '' AS x",
                                 "ATTACH 'file:" + outside + "' AS x", "VACUUM INTO '" + outside + "'"}) {
    DbError e = fails("execute", {{"db", db}, {"sql", sql}});
    EXPECT_EQ(e.code, DbErrorCode::SqlError) << sql;
    EXPECT_EQ(e.sqlite_code, 23) << sql;  // SQLITE_AUTH
    EXPECT_FALSE(fs::exists(outside)) << sql;
  }
  // Here the SQL text holds no file name at all, so looking at the text could not catch it.
  DbError bound = fails("execute", {{"db", db}, {"sql", "ATTACH $1 AS x"}, {"params", {outside}}});
  EXPECT_EQ(bound.sqlite_code, 23);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(fails("select", {{"db", db}, {"sql", "SELECT load_extension('/tmp/x')"}}).code, DbErrorCode::SqlError);
  // Plain VACUUM and an in-memory attachment still work.
  exec(db, "VACUUM");
  exec(db, "ATTACH ':memory:' AS scratch");
  // Foreign keys stay on however the switch is spelled.
  for (const char* sql : {"PRAGMA /*x*/ foreign_keys = OFF", "PRAGMA \"main\".foreign_keys = OFF",
                          "PRAGMA scratch.foreign_keys = 0"}) {
    auto r = call("execute", {{"db", db}, {"sql", sql}});
    EXPECT_TRUE(std::holds_alternative<DbError>(r)) << sql;
  }
  EXPECT_EQ(rows(db, "PRAGMA foreign_keys")[0]["foreign_keys"], 1);
}

TEST_F(ConnectionsTest, PathOfJoinsABareName) {
  EXPECT_EQ(ok("path_of", {{"name", "attachments"}}), data_root + "/attachments");
  EXPECT_EQ(fails("path_of", {{"name", "a/b"}}).message, "a bare file name is required");
  // `path_of` only builds the text of a path: it neither creates the folder nor needs it to exist.
  EXPECT_FALSE(fs::exists(data_root));
}

TEST_F(ConnectionsTest, RemoveReplicaAcceptsOnlySourceIds) {
  // A valid id is `online`, or `ds_` followed by 1 to 13 lower-case letters or digits.
  // `ds_abcdefghijklmn` has 14 and is refused, while `ds_abcdefghijklm` below has 13 and passes.
  // The id becomes part of a file name, so `../x` must not get through.
  for (const char* id : {"ds_", "DS_abc", "ds_ABC", "ds_a-b", "Online", "ds_abcdefghijklmn", "../x", ""})
    EXPECT_EQ(fails("remove_replica", {{"sourceId", id}}),
              DbError(DbErrorCode::InvalidArgument, "a remote source id is required"))
        << id;
  // None of these replicas exists, so this also shows that removing an absent one succeeds.
  for (const char* id : {"online", "ds_a", "ds_abcdefghijklm", "ds_0a9"}) ok("remove_replica", {{"sourceId", id}});
}

TEST_F(ConnectionsTest, StoreFilesNamesOnlyTheRegularStoreFilesOfTheDataRoot) {
  // The data root does not exist yet; that gives an empty list, not an error.
  EXPECT_EQ(testing::dump(ok("store_files", json::object())), "[]");
  for (const char* name : {"nimbra.db", "nimbra-src-online.db", "nimbra-src-ds_a1.db"}) open_db(name);
  // The folder and the link have valid store names, so only their file type can keep them out. The
  // files written below are regular, so only their names can.
  fs::create_directories(data_root + "/nimbra-src-ds_dir.db");
  fs::create_symlink(data_root + "/nimbra.db", data_root + "/nimbra-src-ds_link.db");
  for (const char* name : {"nimbra-src-ds_A.db", "nimbra-src-.db", "nimbra-src-ds_a1.db-wal", "other.db", "nimbra.db.bak"})
    std::ofstream(data_root + "/" + name) << "x";
  // The order is by byte: `-` (0x2D) comes before `.` (0x2E), which puts the `nimbra-src-` names
  // ahead of `nimbra.db`.
  EXPECT_EQ(testing::dump(ok("store_files", json::object())),
            R"(["nimbra-src-ds_a1.db","nimbra-src-online.db","nimbra.db"])");
}

TEST_F(ConnectionsTest, RemoveReplicaClosesItDropsItsBatchesAndDeletesItsFiles) {
  std::string db = open_db("nimbra-src-ds_x1.db");
  // Raises the open count to two, so the removal below has to close the database whatever the
  // count, unlike `close`.
  open_db("nimbra-src-ds_x1.db");
  exec(db, "CREATE TABLE t(x)");
  std::string batch = ok("batch_begin", {{"db", db}, {"mode", "atomic"}})["batchId"];
  {
    // While a statement holds the connection, the replica stays.
    auto ref = get_connection(*state, db);
    // Merely holding this reference makes the replica count as busy, with no SQL running. It has
    // to go at the end of the block, or the second removal would be refused as well.
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(fails("remove_replica", {{"sourceId", "ds_x1"}}),
              DbError(DbErrorCode::Locked, "replica has active SQL"));
  }
  EXPECT_TRUE(fs::exists(db));
  ok("remove_replica", {{"sourceId", "ds_x1"}});
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(db + "-wal"));
  EXPECT_FALSE(fs::exists(db + "-shm"));
  EXPECT_EQ(fails("execute", {{"db", db}, {"sql", "SELECT 1"}}), not_open_error());
  // The batch went with its replica, so its id is unknown, rather than a known batch on a closed
  // database.
  EXPECT_EQ(fails("batch_commit", {{"batchId", batch}}), DbError(DbErrorCode::Unavailable, "unknown batch"));
}

TEST_F(ConnectionsTest, RemoveReplicaRefusesFoldersAndLinksAndDeletesNothing) {
  fs::create_directories(data_root);
  const std::string db = data_root + "/nimbra-src-online.db";
  std::ofstream(db) << "x";
  // The main file is acceptable and only its log is not. That the main file survives shows that
  // the whole set is checked before the first delete.
  fs::create_directory(db + "-wal");
  EXPECT_EQ(fails("remove_replica", {{"sourceId", "online"}}),
            DbError(DbErrorCode::OutsideScope, "replica is not a regular file in the data root"));
  EXPECT_TRUE(fs::exists(db));
  fs::remove(db + "-wal");
  std::ofstream(base / "victim") << "keep";
  fs::remove(db);
  // The link has a valid replica name but points outside the data root. It must be refused, not
  // followed.
  fs::create_symlink(base / "victim", db);
  EXPECT_EQ(fails("remove_replica", {{"sourceId", "online"}}).code, DbErrorCode::OutsideScope);
  EXPECT_TRUE(fs::exists(base / "victim"));
}


TEST_F(ConnectionsTest, PagesReadPragmasButSetNone) {
  std::string db = open_db();
  exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES t(id))");
  exec(db, "CREATE INDEX t_parent ON t(parent)");
  const DbError refused = DbError(DbErrorCode::Unsupported, "SqlExecutor: PRAGMA is not accepted from JS");
  // Covers assignment, a value in parentheses, schema prefixes, quoting and an inner comment, so
  // the check cannot rest on finding `=` or on one spelling.
  for (const char* sql :
       {"PRAGMA journal_mode = DELETE", "PRAGMA main.synchronous=OFF", "PRAGMA cache_size(10)",
        "PRAGMA \"main\".foreign_keys = 0", "PRAGMA /*x*/ foreign_keys(0)", "PRAGMA user_version = 7",
        "PRAGMA soft_heap_limit = 1", "PRAGMA hard_heap_limit = 1", "PRAGMA threads = 4",
        "PRAGMA temp_store_directory = '/tmp'", "PRAGMA writable_schema = ON", "PRAGMA query_only = 1",
        "PRAGMA wal_checkpoint(TRUNCATE)"}) {
    EXPECT_EQ(fails("execute", {{"db", db}, {"sql", sql}}), refused) << sql;
  }
  // Nothing changed, and reading works in every form the front end uses.
  EXPECT_EQ(rows(db, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(rows(db, "PRAGMA synchronous")[0]["synchronous"], 1);
  EXPECT_EQ(rows(db, "SELECT * FROM pragma_foreign_keys")[0]["foreign_keys"], 1);
  // Still 0 after the refused `user_version = 7`.
  EXPECT_EQ(rows(db, "PRAGMA user_version")[0]["user_version"], 0);
  EXPECT_EQ(rows(db, "PRAGMA quick_check")[0]["quick_check"], "ok");
  EXPECT_EQ(rows(db, "PRAGMA integrity_check(1)")[0]["integrity_check"], "ok");
  EXPECT_EQ(rows(db, "PRAGMA table_info(\"t\")").size(), 2u);
  EXPECT_EQ(rows(db, "SELECT name FROM pragma_table_info('t') ORDER BY cid")[1]["name"], "parent");
  EXPECT_EQ(rows(db, "PRAGMA index_list(t)")[0]["name"], "t_parent");
  EXPECT_EQ(rows(db, "PRAGMA foreign_key_list(t)")[0]["table"], "t");
  EXPECT_EQ(rows(db, "PRAGMA foreign_key_check").size(), 0u);
  // Batches refuse the same way, at the statement's place.
  DbError in_batch = fails("batch", {{"db", db},
                                     {"mode", "atomic"},
                                     {"statements", {{{"sql", "INSERT INTO t VALUES (1, NULL)"}},
                                                     {{"sql", "PRAGMA synchronous = OFF"}}}}});
  EXPECT_EQ(in_batch.code, DbErrorCode::Unsupported);
  EXPECT_EQ(in_batch.statement_index, 1u);
}

TEST_F(ConnectionsTest, FunctionsThatReachTheProcessAreRefused) {
  std::string db = open_db();
  // `fts3_tokenizer` hands out the address of a tokenizer as a blob, and with two arguments takes
  // one to register. Eight bytes chosen by a page would then be used as a pointer in this process.
  struct Case {
    std::string sql;
    json params;
  } cases[] = {
      {"SELECT fts3_tokenizer('simple') AS p", json::array()},
      {"SELECT fts3_tokenizer('mine', $1)", {{{"bytes", {1, 2, 3, 4, 5, 6, 7, 8}}}}},
      {"SELECT FTS3_TOKENIZER('mine', x'0102030405060708')", json::array()},
      {"SELECT load_extension('/nonexistent/lib.so')", json::array()},
  };
  for (auto& c : cases) {
    DbError e = fails("execute", {{"db", db}, {"sql", c.sql}, {"params", c.params}});
    EXPECT_EQ(e.code, DbErrorCode::SqlError) << c.sql;
    EXPECT_EQ(e.message.rfind("not authorized to use function: ", 0), 0u) << c.sql << ": " << e.message;
  }
  {
    // Tokenizer registration is off on the connection as well.
    auto ref = get_connection(*state, db);
    // The raw handle is used below, so the connection's lock must be held. The lock and the
    // reference both end with this block, before `exec` needs the connection.
    auto guard = lock_connection(*ref.value().connection);
    int enabled = -1;
    // A value of -1 asks for the current setting without changing it. `enabled` starts at -1 so
    // that a call that writes nothing cannot pass for 0.
    sqlite3_db_config(ref.value().connection->handle(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, -1, &enabled);
    EXPECT_EQ(enabled, 0);
  }
  // Full-text search itself still works.
  exec(db, "CREATE VIRTUAL TABLE notes USING fts5(body)");
  exec(db, "INSERT INTO notes VALUES ('buy milk')");
  EXPECT_EQ(rows(db, "SELECT body FROM notes WHERE notes MATCH 'milk'")[0]["body"], "buy milk");
}

TEST_F(ConnectionsTest, OneValueAndOneStatementTextAreBounded) {
  std::string db = open_db();
  // A value of exactly the limit is allowed. `length` keeps the reply to one number, so the cap on
  // reply size plays no part.
  EXPECT_EQ(rows(db, "SELECT length(zeroblob($1)) AS n", {kValueLengthLimit})[0]["n"], kValueLengthLimit);
  DbError big = fails("execute", {{"db", db}, {"sql", "SELECT zeroblob($1)"}, {"params", {kValueLengthLimit + 1}}});
  EXPECT_EQ(big.code, DbErrorCode::SqlError);
  EXPECT_EQ(big.sqlite_code, 18);  // too big
  // The same limit applies to text that arrives as a parameter, before SQL has built anything from
  // it.
  big = fails("execute", {{"db", db}, {"sql", "SELECT length($1)"},
                          {"params", {std::string(static_cast<std::size_t>(kValueLengthLimit) + 1, 'x')}}});
  EXPECT_EQ(big.sqlite_code, 18);
  // The padding sits in a comment, so the statement is valid SQL and only its length can be at
  // fault: 12 characters plus the limit.
  const std::string long_text = "SELECT 1 -- " + std::string(static_cast<std::size_t>(kSqlLengthLimit), 'x');
  DbError text = fails("execute", {{"db", db}, {"sql", long_text}});
  EXPECT_EQ(text.code, DbErrorCode::SqlError);
  EXPECT_EQ(text.sqlite_code, 18);
}

TEST_F(ConnectionsTest, TheDataRootsOwnNamesAndPathsWithANulAreRefusedBeforeAnyFileIsTouched) {
  const DbError own(DbErrorCode::InvalidArgument, "open: the name is one of the data root's own files");
  const DbError nul(DbErrorCode::InvalidArgument, "a path must not hold a NUL character");
  for (const char* name : {"attachments", "failed-writes.jsonl", "failed-writes.jsonl.tmp", ".window-state.json",
                           "first-frame.json", "sticky-family-v1.json", "sticky-family-v1.tmp", "zuzi.ulvo.nimbra",
                           "nimbra.db-wal", "nimbra.db-shm", "nimbra.db-journal"}) {
    // Given as a bare name, the 1.x folder gets the same message as the other reserved names; only
    // the path form has its own.
    EXPECT_EQ(fails("open", {{"name", name}}), own) << name;
    // By path, the 1.x folder's name keeps its own message.
    if (std::string_view(name) != "zuzi.ulvo.nimbra")
      EXPECT_EQ(fails("open", {{"path", data_root + "/" + name}}), own) << name;
  }
  // A reserved name counts as a folder along the path too, and a log suffix is refused at any
  // depth.
  EXPECT_EQ(fails("open", {{"path", data_root + "/attachments/x.db"}}), own);
  EXPECT_EQ(fails("open", {{"path", data_root + "/sub/x.db-wal"}}), own);
  // The explicit length of 6 keeps the NUL and what follows it; built from the literal alone, the
  // string would end at `a`. A `name` fails the bare-name rule first, while a `path` gets the NUL
  // message.
  EXPECT_EQ(fails("open", {{"name", std::string("a\0b.db", 6)}}).message, "a bare file name is required");
  EXPECT_EQ(fails("open", {{"path", data_root + std::string("/sub\0x/y.db", 11)}}), nul);
  EXPECT_EQ(fails("path_of", {{"name", std::string("a\0b", 3)}}).message, "a bare file name is required");
  EXPECT_FALSE(fs::exists(data_root));
  // Names that merely resemble them are ordinary stores, and path_of still names the attachments folder.
  for (const char* name : {"attachments.db", "nimbra-src-online.db", "wal", "first-frame.json.db"})
    ok("open", {{"name", name}});
  EXPECT_EQ(ok("path_of", {{"name", "attachments"}}), data_root + "/attachments");
}

TEST_F(ConnectionsTest, ClosingInterruptsAStatementThatRunsForever) {
  std::string db = open_db();
  // The recursion has no end condition, so only an interrupt can finish this query.
  auto runaway = std::async(std::launch::async, [&] {
    return call("select", {{"db", db},
                           {"sql", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                   "SELECT count(*) AS n FROM c"}});
  });
  // Wait until the statement holds the connection, then close the database under it.
  wait_until_in_use(db);
  ok("close", {{"db", db}});
  DispatchResult r = runaway.get();
  ASSERT_TRUE(std::holds_alternative<DbError>(r));
  // The caller is told that the database is closed, not that SQLite was interrupted.
  EXPECT_EQ(std::get<DbError>(r), not_open_error());
  // SQLite deletes the log when the last connection closes. The other thread may hold the last
  // reference until its call returns, so this check has to follow `get()`.
  EXPECT_FALSE(fs::exists(db + "-wal"));
}

TEST_F(ConnectionsTest, ClosingEverythingAtExitCheckpointsTheLogAndStopsRunningStatements) {
  std::string busy = open_db("busy.db");
  std::string idle = open_db("idle.db");
  open_db("idle.db");  // opened twice: exit closes it all the same
  for (const std::string& db : {busy, idle}) {
    exec(db, "CREATE TABLE t(x)");
    exec(db, "INSERT INTO t VALUES (1)");
    // Makes sure there is a log to remove; otherwise the checks after the exit would pass without
    // proving anything.
    ASSERT_TRUE(fs::exists(db + "-wal"));
  }
  // Left unfinished on purpose, so that `pending_batches` has something to clear.
  ok("batch_begin", {{"db", idle}, {"mode", "atomic"}});
  auto runaway = std::async(std::launch::async, [&] {
    return call("execute", {{"db", busy},
                            {"sql", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                    "INSERT INTO t SELECT x FROM c"}});
  });
  wait_until_in_use(busy);
  close_all_connections(*state);
  // `get()` also makes sure the other thread has let go of the connection before the files are
  // checked.
  EXPECT_TRUE(std::holds_alternative<DbError>(runaway.get()));
  EXPECT_TRUE(state->connections.empty());
  EXPECT_TRUE(state->pending_batches.empty());
  for (const std::string& db : {busy, idle}) {
    EXPECT_FALSE(fs::exists(db + "-wal")) << db;
    EXPECT_FALSE(fs::exists(db + "-shm")) << db;
    EXPECT_EQ(fails("select", {{"db", db}, {"sql", "SELECT 1"}}), not_open_error());
  }
  // The interrupted insert left nothing behind; what was committed is in the database file itself.
  std::string reopened = open_db("busy.db");
  // The endless INSERT is a single statement, so interrupting it rolls back all its rows and
  // leaves only the one committed before.
  EXPECT_EQ(rows(reopened, "SELECT count(*) AS n FROM t")[0]["n"], 1);
}

}  // namespace
}  // namespace nimbra::db
