// The store seen from outside, through the driver: handles and their file mode, the statement gate and its log
// line, bind values, batches, the failed-writes journal across a killed process, attachment files, the copy of a
// 1.x store and which windows may reach the store at all.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// These tests run the driver as a separate process on a temporary home, send it store commands and
// then check the result from outside, in the file system or with a SQLite connection of their own.
// The fixture supplies the home and the expected paths; a test plants files if it needs them,
// starts the driver, opens a database and passes the returned handle to later calls. Answers are
// split into their ok or err part, and the wrong kind fails the test. A database is opened
// directly only while the driver does not hold it: before the start, after a close or after the
// exit.
const char* const kStoreCommands[] = {
    "open", "close", "path_of", "remove_replica", "store_files", "execute", "select", "batch", "batch_begin", "batch_part",
    "batch_commit", "journal_append", "journal_read", "journal_compact", "attachment_import", "attachment_cancel",
    "attachment_write_bytes", "attachment_stat", "attachment_remove", "attachment_sweep", "probe_v1_store",
    "copy_file", "copy_v1_attachments", "remove_temp"};

// Expected for a path into the 1.x folder itself, and also for a folder of that name inside the
// data root, even when it is spelled in other letter cases.
const char* const kV1Message = "PD-969: the Nimbra 1.x folder is never opened or written";

// Binary mode keeps NULs and line ends as they are. A file that cannot be opened reads as an empty
// string, not as an error, so a caller that indexes into the result has to check its size first.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The parent folder must exist already, since an output stream creates
// files but no folders.
void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Member order aside: for error values and rows, whose order is not what is being checked.
json plain(const ojson& j) { return json::parse(j.dump()); }

// Assigning by key leaves no doubt about the shape; nlohmann's braced lists can turn into an
// object or an array, depending on what they contain.
ojson object_of(const std::string& key, const ojson& value) {
  ojson o = ojson::object();
  o[key] = value;
  return o;
}

// lstat describes the entry itself, so a symbolic link does not pass with the mode of its target.
// A failed lookup gives 0, which has no permission bits set either; the caller therefore takes its
// names from a directory listing.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

// Time and content together: a file rewritten with the same bytes still counts as changed.
struct FileState {
  std::string bytes;
  fs::file_time_type modified;
  bool operator==(const FileState&) const = default;
};

// Keyed by file name, so comparing two snapshots shows an added or a removed file as well as an
// altered one. Folders are not descended into.
std::map<std::string, FileState> snapshot(const fs::path& folder) {
  std::map<std::string, FileState> out;
  for (auto& e : fs::directory_iterator(folder))
    out[e.path().filename().string()] = FileState{read_file(e.path()), fs::last_write_time(e.path())};
  return out;
}

// SQLite allocates the message, so it is copied and freed before the throw, which would otherwise
// leave it behind.
void sql(sqlite3* db, const std::string& text) {
  char* msg = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string why = msg ? msg : "?";
    sqlite3_free(msg);
    throw std::runtime_error(text + ": " + why);
  }
}

// A 1.x store as its program leaves it while it runs: WAL mode, and every change still in the log.
void write_v1_store(const fs::path& path, const std::vector<std::string>& names) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create the 1.x store");
  sql(db, "PRAGMA journal_mode = WAL");
  // Without automatic checkpoints SQLite does not fold the log back as it grows, so the table and
  // its rows stay in the -wal file.
  sql(db, "PRAGMA wal_autocheckpoint = 0");
  sql(db, "CREATE TABLE legacy(id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
  // The names go into the statement as they stand and must not contain an apostrophe.
  for (auto& n : names) sql(db, "INSERT INTO legacy(name) VALUES ('" + n + "')");
  // Closing would fold the log into the database file; this connection leaves it as it is.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
}

// The number that `query` gives on the database at `path`, read outside the program; -1 when there is none.
int number_from(const fs::path& path, const char* query) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, query, -1, &st, nullptr);
  // A query that cannot be prepared, for example because its table is missing, leaves `st` null
  // and gives -1, the same as a query without a row. A lost table is thus not mistaken for an
  // empty one, which counts 0. Finalizing a null statement does nothing.
  int n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// sqlite_master can be read even in a database without tables, so such a file gives 0 and not -1.
int count_tables(const fs::path& path) {
  return number_from(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
}

// GoogleTest makes a new fixture object for each test, so no two tests share a home. The path
// methods only compute where the driver is expected to put things; they create nothing, which lets
// a test check that a folder does not exist.
class StoreDriver : public ::testing::Test {
 protected:
  TempHome home;

  fs::path data_home() const { return home.root / "data"; }
  fs::path root() const { return data_home() / "zuzi.ulvo.nimbra2"; }
  fs::path attachments() const { return root() / "attachments"; }
  fs::path v1_folder() const { return data_home() / "zuzi.ulvo.nimbra"; }
  fs::path system_temp() const { return home.root / "tmp"; }
  // The folder name ends with the effective user id, which the driver shares with the test process
  // that starts it.
  fs::path private_temp() const { return system_temp() / ("zuzi.ulvo.nimbra2-" + std::to_string(geteuid())); }
  fs::path stderr_log() const { return home.root / "driver-stderr.log"; }

  // Throws instead of asserting, because a fatal GoogleTest assertion cannot be used in a function
  // that returns a value. The driver's error output goes to the log file that some tests read
  // afterwards.
  std::unique_ptr<Driver> start() {
    auto d =
        std::make_unique<Driver>(home, std::vector<std::string>{}, std::vector<std::string>{}, stderr_log().string());
    if (!d->wait_ready()) throw std::runtime_error("the driver did not start");
    return d;
  }
  // Returns the answer as it came, so that the caller decides whether a success or a refusal is
  // expected. The window matters only where access is tested; it is "main" otherwise.
  static ojson store(Driver& d, const std::string& cmd, const ojson& args = ojson::object(),
                     const std::string& window = "main") {
    return d.call(window, "plugin:nimbra-db|" + cmd, args);
  }
  // A wrong kind of answer is recorded as a failure, but the test goes on with null. Where a
  // string or number is then taken from that null, nlohmann throws, which ends the test.
  static ojson ok(const ojson& answer) {
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.contains("ok") ? answer["ok"] : ojson();
  }
  // The counterpart of ok. The error loses its member order on the way, so it can be compared with
  // a literal written in any order.
  static json err(const ojson& answer) {
    EXPECT_TRUE(answer.contains("err")) << answer.dump();
    return answer.contains("err") ? plain(answer["err"]) : json();
  }
  // Holds exactly two members and is compared as a whole, so an answer that also carries a
  // statementIndex or a sqliteCode does not match it.
  static json db_error(const std::string& code, const std::string& message) {
    return {{"code", code}, {"message", message}};
  }
  // The handle is the path of the database file, and several tests add "-wal" to it to find the
  // log.
  std::string open_main(Driver& d) {
    return ok(store(d, "open", object_of("name", "nimbra.db")))["db"].get<std::string>();
  }
  // Gives back the raw answer, since many callers expect a refusal here; `rows` below goes through
  // ok because its callers expect data.
  static ojson run(Driver& d, const std::string& db, const std::string& text, const ojson& params = ojson::array()) {
    return store(d, "execute", {{"db", db}, {"sql", text}, {"params", params}});
  }
  static json rows(Driver& d, const std::string& db, const std::string& text, const ojson& params = ojson::array()) {
    return plain(ok(store(d, "select", {{"db", db}, {"sql", text}, {"params", params}})));
  }
};

// The subclasses add nothing; their names only group the tests for reports and filters.
class StoreCore : public StoreDriver {};
class StoreFiles : public StoreDriver {};
class StoreAcl : public StoreDriver {};
class StoreLifetime : public StoreDriver {};
class StoreMalformed : public StoreDriver {};

// A statement that never ends by itself.
const char* const kRunaway =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";

}  // namespace

// ---- store core ----

TEST_F(StoreCore, OneHandlePerFileInWalModeWithForeignKeysAndNoPathOutsideTheRoot) {
  auto d = start();
  const std::string main_db = (root() / "nimbra.db").string();
  // Four openings follow, the plain name twice and two untidy paths with "//" and "/./". All must
  // return this one normalised path as the handle, or a single file would be known under several
  // handles.
  const ojson same = {{"db", main_db}, {"path", main_db}};
  for (const ojson& args :
       {object_of("name", "nimbra.db"), object_of("name", "nimbra.db"),
        object_of("path", root().string() + "//nimbra.db"), object_of("path", root().string() + "/./nimbra.db")})
    EXPECT_EQ(ok(store(*d, "open", args)), same) << args.dump();

  EXPECT_EQ(rows(*d, main_db, "PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"wal"}])"));
  // SQLite leaves foreign keys off by default for each new connection, so the 1 read here has to
  // come from the store's own setup.
  EXPECT_EQ(rows(*d, main_db, "PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
  ok(run(*d, main_db, "CREATE TABLE parent(id INTEGER PRIMARY KEY)"));
  ok(run(*d, main_db, "CREATE TABLE child(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id))"));
  auto orphan = err(run(*d, main_db, "INSERT INTO child(parent) VALUES (7)"));
  EXPECT_EQ(orphan["code"], "constraint");
  // 787 is 19 + 3 * 256, SQLite's extended code. The store must pass it on whole, since the plain
  // constraint code 19 would not tell which kind of constraint failed.
  EXPECT_EQ(orphan["sqliteCode"], 787);  // a foreign-key violation
  EXPECT_EQ(rows(*d, main_db, "SELECT count(*) AS n FROM child"), json::parse(R"([{"n":0}])"));
  // On disk: the file format numbers of a WAL database, and the log beside it.
  std::string header = read_file(main_db).substr(0, 20);
  // Fatal on purpose: an unreadable file comes back as an empty string, and the indexing below
  // would run past its end.
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  EXPECT_TRUE(fs::exists(main_db + "-wal"));

  // A refusal must also come before anything is created, so `never_created` names what may not
  // have appeared, either a file or a folder. It is empty for the relative path, for which there
  // is no one place to look.
  struct Case {
    ojson args;
    json error;
    fs::path never_created;
  } cases[] = {
      {object_of("name", "../x"), db_error("invalid_argument", "a bare file name is required"), data_home() / "x"},
      {object_of("path", (data_home() / "elsewhere.db").string()),
       db_error("outside_scope", "open: the path is outside the data root"), data_home() / "elsewhere.db"},
      {object_of("path", root().string() + "/../sideways.db"),
       db_error("outside_scope", "open: the path is outside the data root"), data_home() / "sideways.db"},
      {object_of("path", "zuzi.ulvo.nimbra2/nimbra.db"),
       db_error("outside_scope", "open: the path is outside the data root"), fs::path()},
      {object_of("path", (v1_folder() / "nimbra.db").string()), db_error("outside_scope", kV1Message), v1_folder()},
      {object_of("path", (root() / "zuzi.ulvo.nimbra" / "x.db").string()), db_error("outside_scope", kV1Message),
       root() / "zuzi.ulvo.nimbra"},
      {object_of("path", (root() / "Zuzi.Ulvo.NIMBRA" / "x.db").string()), db_error("outside_scope", kV1Message),
       root() / "Zuzi.Ulvo.NIMBRA"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(err(store(*d, "open", c.args)), c.error) << c.args.dump();
    if (!c.never_created.empty()) {
      EXPECT_FALSE(fs::exists(c.never_created)) << c.never_created;
    }
  }
}

TEST_F(StoreCore, TransactionControlIsRefusedAndLoggedByItsCodeAndAttachReachesNoFile) {
  auto d = start();
  auto db = open_main(*d);
  // The two comments, the line break and the lower case must not hide the keyword; the gate looks
  // past them and reports it in capitals.
  EXPECT_EQ(err(run(*d, db, "/*x*/ --y\n commit")),
            json::parse(R"({"code":"unsupported","message":"SqlExecutor: COMMIT is not accepted from JS",
                            "statementIndex":0})"));
  auto log = lines_of(stderr_log());
  // Whole lines are compared, so a line with anything added after the code would not be counted.
  EXPECT_EQ(std::count(log.begin(), log.end(), "[nimbra-db] execute failed: unsupported"), 1);
  for (auto& line : log) EXPECT_EQ(line.find("COMMIT"), std::string::npos) << "the message was logged: " << line;

  // Foreign keys cannot be switched off either: the gate refuses the plain spellings, the connection the rest.
  const json pragma_refused = json::parse(
      R"({"code":"unsupported","message":"SqlExecutor: PRAGMA is not accepted from JS","statementIndex":0})");
  EXPECT_EQ(err(run(*d, db, "PRAGMA foreign_keys = OFF")), pragma_refused);
  EXPECT_EQ(err(run(*d, db, "PRAGMA main.foreign_keys=0")), pragma_refused);
  // The quoted schema name gets past the gate and is stopped by the connection. That error carries
  // no statementIndex, which is why this one is compared with another value than the two spellings
  // above.
  EXPECT_EQ(err(run(*d, db, "PRAGMA \"main\".foreign_keys = 0")),
            db_error("unsupported", "SqlExecutor: PRAGMA is not accepted from JS"));
  EXPECT_EQ(rows(*d, db, "PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));

  const fs::path side = root() / "side.db";
  // The path comes once as a literal and once as a bound value, which is not yet known when the
  // statement is prepared; a check on the file name alone would miss the second. VACUUM INTO would
  // write a new file without any ATTACH in its text.
  struct Case {
    std::string text;
    ojson params;
  } attaches[] = {{"ATTACH DATABASE '" + side.string() + "' AS side", ojson::array()},
                  {"ATTACH $1 AS side", ojson::array({side.string()})},
                  {"VACUUM INTO '" + side.string() + "'", ojson::array()}};
  for (auto& c : attaches) {
    auto r = err(run(*d, db, c.text, c.params));
    EXPECT_EQ(r["code"], "sql_error") << c.text << " " << r.dump();
    // 23 is SQLITE_AUTH: the refusal comes from the connection's authorization and not from a
    // missing or unwritable file.
    EXPECT_EQ(r["sqliteCode"], 23) << c.text << " " << r.dump();
    EXPECT_FALSE(fs::exists(side)) << c.text;
  }
  // A database attached in spite of the error would be listed here beside main.
  EXPECT_EQ(rows(*d, db, "SELECT name FROM pragma_database_list ORDER BY seq"), json::parse(R"([{"name":"main"}])"));
}

TEST_F(StoreCore, BindValuesReadBackAsTheValuesTheyStoreAndBadOnesAreRefused) {
  auto d = start();
  auto db = open_main(*d);
  // The column `v` has no declared type, so SQLite converts nothing on the way in and typeof shows
  // the type that was really bound.
  ok(run(*d, db, "CREATE TABLE v(k INTEGER PRIMARY KEY, v)"));
  // `param` is what a page sends and `back` what it reads afterwards. The two need not look alike:
  // true comes back as 1, and the bigint text "+0042", with its sign and leading zeros, as the
  // number 42.
  struct Case {
    const char* param;
    const char* back;
    const char* type;
  } cases[] = {
      {"true", "1", "integer"},
      {"false", "0", "integer"},
      {R"({"bigint":"-9223372036854775808"})", "-9223372036854775808", "integer"},
      {R"({"bigint":"+0042"})", "42", "integer"},
      {"9223372036854775807", "9223372036854775807", "integer"},
      {R"({"bytes":[0,255]})", R"({"bytes":[0,255]})", "blob"},
      {R"({"bytes":[]})", R"({"bytes":[]})", "blob"},
  };
  int k = 0;
  for (auto& c : cases) {
    ++k;
    ok(run(*d, db, "INSERT INTO v(k, v) VALUES ($1, $2)", ojson::array({k, ojson::parse(c.param)})));
    auto expected = json::array({{{"t", c.type}, {"v", json::parse(c.back)}}});
    EXPECT_EQ(rows(*d, db, "SELECT v, typeof(v) AS t FROM v WHERE k = ?", ojson::array({k})), expected) << c.param;
  }
  // Two of these are one step past a limit: 9223372036854775808 exceeds the largest signed 64-bit
  // integer by one, and 256 exceeds a byte. The others have the wrong shape, such as a leading
  // space, a number where text belongs, or an extra member.
  for (const char* bad : {R"({"bigint":"9223372036854775808"})", R"({"bigint":" 1"})", R"({"bigint":5})",
                          R"({"bytes":[256]})", R"({"bytes":[1],"x":1})", "[1]", "{}"}) {
    EXPECT_EQ(err(run(*d, db, "INSERT INTO v(v) VALUES (?)", ojson::array({ojson::parse(bad)}))),
              json::parse(R"({"code":"invalid_argument","message":"unsupported bind value","statementIndex":0})"))
        << bad;
  }
  // `k` has counted the accepted values, seven in all, so the equality shows that no refused one
  // left a row.
  EXPECT_EQ(rows(*d, db, "SELECT count(*) AS n FROM v"), json::array({{{"n", k}}}));
}

TEST_F(StoreCore, BatchesCommitWholeOrByGroupAndChunkedOnesCountAcrossParts) {
  auto d = start();
  auto db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
  ok(run(*d, db, "INSERT INTO t VALUES (1, 'one')"));
  auto ids = [&] { return rows(*d, db, "SELECT id FROM t ORDER BY id"); };
  // A missing group is left out of the statement instead of being sent as null.
  auto stmt = [](const std::string& text, std::optional<int> group = {}) {
    ojson s = object_of("sql", text);
    if (group) s["group"] = *group;
    return s;
  };

  // Atomic: a guard that does not hold undoes the statements before it.
  ojson guarded = stmt("UPDATE t SET name = 'x' WHERE id = 99");
  // No row has id 99, so the update succeeds with 0 rows affected and only the guard, which wants
  // 1, makes it fail. The insert before it has already run by then and has to be undone.
  guarded["expect"] = object_of("rowsAffected", 1);
  auto atomic = store(*d, "batch",
                      {{"db", db},
                       {"mode", "atomic"},
                       {"statements", ojson::array({stmt("INSERT INTO t VALUES (2, 'two')"), guarded})}});
  EXPECT_EQ(err(atomic), json::parse(R"({"code":"guard_mismatch","message":"guard mismatch at statement 1",
                                         "statementIndex":1})"));
  EXPECT_EQ(ids(), json::parse(R"([{"id":1}])"));

  // Resilient: group 2 fails on its second statement; groups 1 and 3 commit, group 2 leaves nothing behind.
  auto resilient = ok(store(
      *d, "batch",
      {{"db", db},
       {"mode", "resilient"},
       {"statements",
        ojson::array({stmt("INSERT INTO t VALUES (10, 'g1')", 1), stmt("INSERT INTO t VALUES (20, 'g2')", 2),
                      stmt("INSERT INTO t VALUES (21, NULL)", 2), stmt("INSERT INTO t VALUES (30, 'g3')", 3)})}}));
  EXPECT_EQ(plain(resilient["failedGroups"]),
            json::parse(R"([{"group":2,"error":"not_null: NOT NULL constraint failed: t.name"}])"));
  ASSERT_EQ(resilient["results"].size(), 4u);
  EXPECT_EQ(plain(resilient["results"][0]), json::parse(R"({"rowsAffected":1,"lastInsertId":10})"));
  // This insert of id 20 worked at first and was undone with its group, so it reports 0 rows and
  // no lastInsertId. Each statement keeps its place in the results, which lets a page match them
  // by index.
  EXPECT_EQ(plain(resilient["results"][1]), json::parse(R"({"rowsAffected":0})"));
  EXPECT_EQ(plain(resilient["results"][2]), json::parse(R"({"rowsAffected":0})"));
  EXPECT_EQ(plain(resilient["results"][3]), json::parse(R"({"rowsAffected":1,"lastInsertId":30})"));
  EXPECT_EQ(ids(), json::parse(R"([{"id":1},{"id":10},{"id":30}])"));

  // Chunked: BEGIN in the second part is reported at its place in the whole list; the batch is then gone.
  auto chunked = [&](const std::vector<ojson>& parts) {
    auto id = ok(store(*d, "batch_begin", {{"db", db}, {"mode", "atomic"}}))["batchId"].get<std::string>();
    // Even the part that holds BEGIN is accepted with null here; its statements are judged at the
    // commit.
    for (auto& p : parts) EXPECT_EQ(ok(store(*d, "batch_part", {{"batchId", id}, {"statements", p}})), nullptr);
    return id;
  };
  const json unknown = db_error("unavailable", "unknown batch");
  auto failing =
      chunked({ojson::array({stmt("INSERT INTO t VALUES (40, 'a')"), stmt("INSERT INTO t VALUES (41, 'b')")}),
               ojson::array({stmt("INSERT INTO t VALUES (42, 'c')"), stmt("BEGIN")})});
  // The first part holds statements 0 and 1, the second 2 and 3, so BEGIN, second in its own part,
  // has index 3.
  EXPECT_EQ(err(store(*d, "batch_commit", object_of("batchId", failing))),
            json::parse(R"({"code":"unsupported","message":"SqlExecutor: BEGIN is not accepted from JS",
                            "statementIndex":3})"));
  // A commit uses up its batch id whether it fails or succeeds, so a repeat cannot write the same
  // statements twice.
  EXPECT_EQ(err(store(*d, "batch_commit", object_of("batchId", failing))), unknown);
  EXPECT_EQ(ids(), json::parse(R"([{"id":1},{"id":10},{"id":30}])"));

  auto passing = chunked(
      {ojson::array({stmt("INSERT INTO t VALUES (50, 'a')")}), ojson::array({stmt("INSERT INTO t VALUES (51, 'b')")})});
  auto committed = ok(store(*d, "batch_commit", object_of("batchId", passing)));
  EXPECT_EQ(committed["results"].size(), 2u);
  EXPECT_EQ(plain(committed["failedGroups"]), json::array());
  EXPECT_EQ(err(store(*d, "batch_commit", object_of("batchId", passing))), unknown);
  EXPECT_EQ(err(store(*d, "batch_part", {{"batchId", passing}, {"statements", ojson::array()}})), unknown);
  EXPECT_EQ(ids(), json::parse(R"([{"id":1},{"id":10},{"id":30},{"id":50},{"id":51}])"));
}

// ---- store files ----

TEST_F(StoreFiles, JournalEntriesSurviveAKilledProcessAndCompactToWhatIsLeft) {
  // e1 and e2 concern the same field of the same task, while e3 belongs to another task. The later
  // entry for a field takes the place of the earlier one, so reading gives e2 and e3 only.
  const json first = {{"id", "e1"},       {"sourceId", "online"}, {"entity", "task"},
                      {"entityId", "t1"}, {"field", "title"},     {"value", "first"}};
  const json second = {{"value", "second"}, {"id", "e2"},       {"sourceId", "online"},
                       {"entity", "task"},  {"entityId", "t1"}, {"field", "title"}};
  const json other = {{"id", "e3"},       {"sourceId", "online"}, {"entity", "task"},
                      {"entityId", "t2"}, {"field", "title"},     {"value", "other"}};
  {
    auto d = start();
    for (auto& e : {first, second, other})
      EXPECT_EQ(ok(store(*d, "journal_append", object_of("entry", ojson(e)))), nullptr);
    // The process gets no chance to flush anything at exit, so an entry must have left it by the
    // time its append was answered.
    d->kill9();
  }
  auto d = start();
  EXPECT_EQ(plain(ok(store(*d, "journal_read"))), json::array({second, other}));

  const fs::path journal = root() / "failed-writes.jsonl";
  // The answer is the number of entries left. Removing e3 leaves 1, since e1 had already given way
  // to e2, and the file is rewritten to hold just that line.
  EXPECT_EQ(ok(store(*d, "journal_compact", object_of("removeIds", ojson::array({"e3"})))), 1);
  EXPECT_EQ(read_file(journal), second.dump() + "\n");
  EXPECT_FALSE(fs::exists(root() / "failed-writes.jsonl.tmp"));

  // A line that is not UTF-8 costs only itself.
  const json later = {{"id", "e4"}, {"sourceId", "online"}, {"entity", "list"}, {"entityId", 9}, {"field", "name"}};
  // 0xC3 opens a two-byte sequence that 0x28 cannot continue, so the line is not UTF-8. It stands
  // between two good lines: a reader that gave up at the bad one would lose `later`.
  write_file(journal, second.dump() + "\n" + "{\"id\":\"bad\",\"value\":\"\xC3\x28\xFF\"}\n" + later.dump() + "\n");
  EXPECT_EQ(plain(ok(store(*d, "journal_read"))), json::array({second, later}));
}

TEST_F(StoreFiles, OnlyAPickedFileIsImportedWithProgressUnderItsSafeName) {
  auto d = start();
  // Opening creates nimbra.db, which the escaping path further down points at, so its survival
  // there means something.
  open_main(*d);
  const fs::path source = home.root / "picked" / "scan.bin";
  fs::create_directories(source.parent_path());
  // One byte more than 262144, so the copy needs a second step for a single byte. That gives the
  // three progress events expected below: 0, 262144 and 262145.
  std::string content(262145, '\0');
  // The pattern repeats every 251 bytes, and 262144 is not a multiple of that, so a block that was
  // skipped, repeated or misplaced would show in the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7) % 251);
  write_file(source, content);
  // The stored name is the id, a hyphen and the original name without its colon and question mark:
  // "att1-report.pdf".
  const ojson request = {{"sourcePath", source.string()},
                         {"attachmentId", "att1"},
                         {"originalName", "re:port?.pdf"},
                         {"maxBytes", 1000000}};
  const json not_picked = db_error("outside_scope", "the file was not picked or dropped");

  // The file exists and can be read, yet a path that merely comes from a page is not enough; it
  // must have been picked first.
  EXPECT_EQ(err(store(*d, "attachment_import", request)), not_picked);
  EXPECT_FALSE(fs::exists(attachments() / "att1-report.pdf"));

  // Sent over the driver's control channel and not as a window's call, this plays the part of the
  // user picking the file.
  auto picked = d->ctl("pick", object_of("path", source.string()));
  EXPECT_TRUE(picked.contains("ok")) << picked.dump();
  auto imported = ok(store(*d, "attachment_import", request));
  const fs::path target = attachments() / "att1-report.pdf";
  EXPECT_EQ(imported, ojson({{"localPath", target.string()}, {"sizeBytes", 262145}}));
  EXPECT_EQ(read_file(target), content);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));

  json progress = json::array();
  // Waits up to 5 seconds for each of the three expected events, then 300 ms more to catch a
  // fourth that should not come. Events for other windows are passed over without being counted.
  for (int main_events = 0;;) {
    auto ev = d->event("attach:progress", main_events < 3 ? 5000 : 300);
    if (!ev) break;
    if ((*ev)["window"] != "main") continue;
    ++main_events;
    progress.push_back(plain((*ev)["payload"]));
  }
  EXPECT_EQ(progress, json::parse(R"([{"attachmentId":"att1","copied":0,"total":262145},
                                      {"attachmentId":"att1","copied":262144,"total":262145},
                                      {"attachmentId":"att1","copied":262145,"total":262145}])"));

  // The pick served one import.
  EXPECT_EQ(err(store(*d, "attachment_import", request)), not_picked);

  EXPECT_EQ(ok(store(*d, "attachment_stat", object_of("localPath", target.string()))), 262145);
  // As text this begins with the attachments folder, but ".." leads out of it to the database, so
  // comparing prefixes without resolving the path would accept it.
  const std::string escape = attachments().string() + "/../nimbra.db";
  const json outside = db_error("outside_scope", "the path is outside the attachments folder");
  EXPECT_EQ(err(store(*d, "attachment_stat", object_of("localPath", escape))), outside);
  EXPECT_EQ(err(store(*d, "attachment_remove", object_of("localPath", escape))), outside);
  EXPECT_TRUE(fs::exists(root() / "nimbra.db"));
  EXPECT_EQ(err(store(*d, "attachment_stat", object_of("localPath", (v1_folder() / "attachments" / "a").string()))),
            db_error("outside_scope", kV1Message));
}

TEST_F(StoreFiles, WrittenBytesRoundTripAndMoreThanTheLimitIsRefused) {
  auto d = start();
  // The values sit at the edges of a byte: a NUL, both sides of the sign bit, and 255.
  auto small =
      ok(store(*d, "attachment_write_bytes",
               {{"attachmentId", "w1"}, {"name", "drop.bin"}, {"bytes", ojson::array({0, 1, 127, 128, 255})}}));
  const fs::path written = attachments() / "w1-drop.bin";
  EXPECT_EQ(small, ojson({{"path", written.string()}, {"sizeBytes", 5}}));
  // The length is given because the first byte is a NUL, at which a plain literal would end.
  EXPECT_EQ(read_file(written), std::string("\x00\x01\x7f\x80\xff", 5));
  EXPECT_EQ(ok(store(*d, "attachment_stat", object_of("localPath", written.string()))), 5);

  // 26,214,401 bytes, sent as a page sends them: one JSON array of numbers.
  constexpr size_t kOverLimit = 26214401;
  std::string args = R"({"attachmentId":"big","name":"big.bin","bytes":[)";
  // Room for one digit per byte, the commas between them and the closing "]}", so the text of some
  // 52 MB is not moved again and again while it grows.
  args.reserve(args.size() + 2 * kOverLimit + 2);
  for (size_t i = 0; i < kOverLimit; ++i) {
    if (i) args += ',';
    args += '0';
  }
  args += "]}";
  // The finished text is sent as it is, which spares the test a JSON value with 26 million
  // elements. The long timeout allows for a line of this size.
  auto big = d->call_text("main", "plugin:nimbra-db|attachment_write_bytes", args, 120000);
  EXPECT_EQ(err(big), db_error("too_large", "the file is over the size limit"));
  // A refused write may leave neither the file nor a partial one, so only the small attachment
  // from above is expected.
  for (auto& e : fs::directory_iterator(attachments()))
    EXPECT_EQ(e.path().filename(), "w1-drop.bin") << "left behind: " << e.path();
  // The driver still answers.
  EXPECT_EQ(ok(store(*d, "attachment_stat", object_of("localPath", written.string()))), 5);
}

TEST_F(StoreFiles, SweepKeepsTheFilesOfLiveIdsOnly) {
  fs::create_directories(attachments() / "c-dir");
  // A file stays when its name begins with a live id and a hyphen, in the same letter case.
  // "a-b-1.pdf" stays too, although it could belong to an id "a-b": in doubt a file is kept. "a"
  // has no hyphen, and a ".part" file goes even though its id is live.
  struct Case {
    const char* name;
    bool kept;
  } files[] = {{"a-1.pdf", true},  {"a-b-1.pdf", true}, {"c-1.pdf", false},
               {"A-1.pdf", false}, {"a", false},        {"a-1.pdf.part", false}};
  for (auto& f : files) write_file(attachments() / f.name, "x");
  auto d = start();
  EXPECT_EQ(ok(store(*d, "attachment_sweep", object_of("liveIds", ojson::array({"a"})))), nullptr);
  for (auto& f : files) EXPECT_EQ(fs::exists(attachments() / f.name), f.kept) << f.name;
  // The sweep deletes files only; a folder stays, whatever its name.
  EXPECT_TRUE(fs::is_directory(attachments() / "c-dir"));
}

TEST_F(StoreFiles, A1xStoreIsCopiedWithItsLogIntoAPrivateFolderAndLeftUntouched) {
  fs::create_directories(v1_folder());
  const fs::path v1_db = v1_folder() / "nimbra.db";
  write_v1_store(v1_db, {"alpha", "beta", "gamma"});
  // Checks the planted store itself: with an empty log the database file would hold everything,
  // and the test could pass without the log being copied.
  ASSERT_GT(fs::file_size(v1_folder() / "nimbra.db-wal"), 0u);
  {
    // The rows live in the log alone: the database file by itself holds no table yet.
    const fs::path alone = home.root / "alone.db";
    // Copied to a place without a -wal beside it, so SQLite sees the database file alone.
    fs::copy_file(v1_db, alone);
    ASSERT_EQ(count_tables(alone), 0);
  }
  const auto before = snapshot(v1_folder());

  auto d = start();
  auto probe = ok(store(*d, "probe_v1_store"));
  EXPECT_EQ(probe["path"], v1_db.string());
  // The size is that of the database file; the log is not counted.
  EXPECT_EQ(probe["sizeBytes"], fs::file_size(v1_db));

  auto copy = ok(store(*d, "copy_file"));
  ASSERT_TRUE(copy.is_object());
  EXPECT_EQ(copy["walCopied"], true);
  EXPECT_EQ(copy["attempts"], 2);
  const fs::path temp_dir = copy["tempDir"].get<std::string>();
  EXPECT_EQ(temp_dir.parent_path(), private_temp());
  // rfind from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(temp_dir.filename().string().rfind("nimbra2-import-", 0), 0u) << temp_dir;
  EXPECT_EQ(copy["dbPath"], (temp_dir / "nimbra.db").string());
  // Readable by its owner only, like the folder that holds it.
  for (const fs::path& folder : {private_temp(), temp_dir}) {
    // lstat together with the folder check means that a symbolic link in place of either folder
    // would fail.
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_uid, geteuid()) << folder;
    // The mask 077 selects the rights of the group and of others, all of which must be off.
    EXPECT_EQ(st.st_mode & 077, 0u) << folder;
  }
  std::vector<std::string> copied;
  for (auto& e : fs::directory_iterator(temp_dir)) copied.push_back(e.path().filename().string());
  std::sort(copied.begin(), copied.end());
  // Only these two are expected: the -shm file is an index that SQLite can rebuild from the log.
  EXPECT_EQ(copied, (std::vector<std::string>{"nimbra.db", "nimbra.db-wal"}));
  for (auto& name : copied) {
    EXPECT_EQ(mode_of(temp_dir / name) & 077, 0u) << name;
    EXPECT_EQ(read_file(temp_dir / name), before.at(name).bytes) << name;
  }

  const std::string copy_path = copy["dbPath"].get<std::string>();
  // The copy lies outside the data root. The same path is refused here and accepted just below,
  // where the only difference is readOnly.
  EXPECT_EQ(err(store(*d, "open", object_of("path", copy_path))),
            db_error("outside_scope", "open: the path is outside the data root"));
  auto opened = ok(store(*d, "open", {{"path", copy_path}, {"readOnly", true}}));
  const std::string copy_db = opened["db"].get<std::string>();
  EXPECT_EQ(rows(*d, copy_db, "SELECT name FROM legacy ORDER BY id"),
            json::parse(R"([{"name":"alpha"},{"name":"beta"},{"name":"gamma"}])"));
  EXPECT_EQ(err(run(*d, copy_db, "DELETE FROM legacy"))["code"], "read_only");
  EXPECT_EQ(ok(store(*d, "close", object_of("db", copy_db))), nullptr);

  EXPECT_TRUE(snapshot(v1_folder()) == before) << "the 1.x files changed";

  const json refused = db_error("outside_scope", "remove_temp: only %TEMP%/nimbra2-import-* folders");
  // The folder that holds the imports, the temporary folder above it, and a folder with a proper
  // name but one level too deep. A check of the name alone would let the last one through.
  for (const fs::path& folder : {private_temp(), system_temp(), temp_dir / "nimbra2-import-x"}) {
    EXPECT_EQ(err(store(*d, "remove_temp", object_of("tempDir", folder.string()))), refused) << folder;
  }
  EXPECT_TRUE(fs::is_directory(private_temp()));
  EXPECT_TRUE(fs::is_directory(temp_dir));
  EXPECT_EQ(ok(store(*d, "remove_temp", object_of("tempDir", temp_dir.string()))), nullptr);
  EXPECT_FALSE(fs::exists(temp_dir));
  // Removing a folder that is already gone succeeds, so a page may repeat its cleanup. The folder
  // above it stays for later imports.
  EXPECT_EQ(ok(store(*d, "remove_temp", object_of("tempDir", temp_dir.string()))), nullptr);
  EXPECT_TRUE(fs::is_directory(private_temp()));
  EXPECT_TRUE(snapshot(v1_folder()) == before) << "the 1.x files changed";
}

// ---- which windows reach the store ----

TEST_F(StoreAcl, ThePopupSurfaceHasNoStoreAndTaskWindowsNoReplicaOrImportCommands) {
  auto d = start();
  auto refused = [](const std::string& cmd) { return "Command plugin:nimbra-db|" + cmd + " not allowed by ACL"; };
  // The arguments are empty on purpose: the window must be judged first, or the commands that
  // require arguments would complain about those instead.
  for (const char* cmd : kStoreCommands)
    EXPECT_EQ(store(*d, cmd, ojson::object(), "popup-surface")["err"], refused(cmd)) << cmd;
  // A task window is kept from these six only; the open and select that follow show that it can
  // still read and use the store.
  for (const char* cmd : {"remove_replica", "store_files", "probe_v1_store", "copy_file", "copy_v1_attachments", "remove_temp"})
    EXPECT_EQ(store(*d, cmd, ojson::object(), "task-1")["err"], refused(cmd)) << cmd;

  auto opened = ok(store(*d, "open", object_of("name", "nimbra.db"), "task-1"));
  auto selected = ok(store(*d, "select", {{"db", opened["db"]}, {"sql", "SELECT 1 AS one"}}, "task-1"));
  EXPECT_EQ(plain(selected), json::parse(R"([{"one":1}])"));
  // The main window holds the import set.
  EXPECT_EQ(ok(store(*d, "probe_v1_store")), nullptr);
  EXPECT_EQ(ok(store(*d, "remove_replica", object_of("sourceId", "ds_abc"))), nullptr);
}

// ---- the page's SQL surface ----

TEST_F(StoreCore, PagesReadPragmasButSetNoneAndReachNothingOfTheProcess) {
  auto d = start();
  auto db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)"));
  const json refused = db_error("unsupported", "SqlExecutor: PRAGMA is not accepted from JS");
  // Setting is tried with an equals sign, with parentheses and with a schema name in front.
  for (const char* text : {"PRAGMA journal_mode = DELETE", "PRAGMA synchronous(0)", "PRAGMA soft_heap_limit = 1",
                           "PRAGMA user_version = 9", "PRAGMA main.cache_size = 1", "PRAGMA writable_schema = 1"})
    EXPECT_EQ(err(run(*d, db, text)), refused) << text;
  EXPECT_EQ(rows(*d, db, "PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"wal"}])"));
  // Still 0 after the refused attempt to set it to 9, so the refusal came before any effect.
  EXPECT_EQ(rows(*d, db, "PRAGMA user_version"), json::parse(R"([{"user_version":0}])"));
  EXPECT_EQ(rows(*d, db, "SELECT * FROM pragma_foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(rows(*d, db, "PRAGMA quick_check"), json::parse(R"([{"quick_check":"ok"}])"));
  EXPECT_EQ(rows(*d, db, "SELECT name FROM pragma_table_info('t') ORDER BY cid"),
            json::parse(R"([{"name":"id"},{"name":"name"}])"));

  // A tokenizer given as a pointer would run code at that address; an extension is code from a file.
  for (const auto& [text, params] :
       {std::pair<std::string, ojson>{"SELECT fts3_tokenizer('simple') AS p", ojson::array()},
        {"SELECT fts3_tokenizer('evil', $1)", ojson::array({object_of("bytes", ojson::array({1, 2, 3, 4, 5, 6, 7, 8}))})},
        {"SELECT load_extension('/nonexistent/x.so')", ojson::array()}}) {
    auto e = err(run(*d, db, text, params));
    EXPECT_EQ(e["code"], "sql_error") << text;
    // Only the beginning is compared, because the message ends with the function's name, which
    // differs from case to case.
    EXPECT_EQ(e["message"].get<std::string>().rfind("not authorized to use function: ", 0), 0u) << e.dump();
  }

  // One value, one statement's text and one reply are bounded.
  auto big = err(run(*d, db, "SELECT zeroblob(8388609) AS b"));
  // 8388609 is 8 MiB and one byte. The blob is a single value, so SQLite itself refuses it before
  // there is any reply to measure.
  EXPECT_EQ(big["code"], "sql_error");
  EXPECT_EQ(big["sqliteCode"], 18);  // too big
  // Nearly all of the 5 MiB is a comment, so it is the length of the text that is refused and not
  // what it does.
  auto long_text = err(run(*d, db, "SELECT 1 -- " + std::string(5 << 20, 'x')));
  EXPECT_EQ(long_text["sqliteCode"], 18);
  // Each blob of 8,000,000 bytes is below the size refused above, but the three together come to
  // 24,000,000. This bound is the store's own, so the error is too_large and carries no
  // sqliteCode.
  EXPECT_EQ(err(run(*d, db, "SELECT zeroblob(8000000) AS a, zeroblob(8000000) AS b, zeroblob(8000000) AS c")),
            db_error("too_large", "the reply is over the size limit"));
  // A megabyte of ";" in a literal is one statement, found out in one pass over the text.
  const std::string semicolons(1 << 20, ';');
  EXPECT_EQ(rows(*d, db, "SELECT length('" + semicolons + "') AS n"), json::array({{{"n", 1 << 20}}}));
  // Here one semicolon stands outside the quotes with a statement after it; the million inside
  // them must not hide it.
  EXPECT_EQ(err(run(*d, db, "SELECT '" + semicolons + "'; SELECT 2")),
            json::parse(R"({"code":"invalid_argument","message":"one statement per call","statementIndex":0})"));
}

// Parts may be sent without waiting for their answers, so the commit has to see everything that
// was sent before it, and a part that failed must not simply be missing from the result.
TEST_F(StoreCore, PipelinedPartsAllReachTheirCommitAndARefusedPartFailsTheWholeBatch) {
  auto d = start();
  auto db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE t(v INTEGER)"));
  auto count = [&] { return rows(*d, db, "SELECT count(*) AS n FROM t")[0]["n"].get<int>(); };
  auto begin = [&] {
    return ok(store(*d, "batch_begin", {{"db", db}, {"mode", "atomic"}}))["batchId"].get<std::string>();
  };
  auto inserts = [](int first, int n) {
    ojson list = ojson::array();
    for (int i = first; i < first + n; ++i) list.push_back({{"sql", "INSERT INTO t VALUES ($1)"}, {"params", {i}}});
    return list;
  };

  // Fifty parts and the commit, sent without waiting for any answer.
  const std::string id = begin();
  std::vector<int> parts;
  // send_call returns an id at once and leaves the answer to be collected later. Fifty parts of 20
  // inserts make 1000 statements.
  for (int p = 0; p < 50; ++p)
    parts.push_back(d->send_call("main", "plugin:nimbra-db|batch_part",
                                 {{"batchId", id}, {"statements", inserts(p * 20, 20)}}));
  // Sent before any part's answer has been collected. A commit that overtook a part would show up
  // as fewer than 1000 results.
  const int commit = d->send_call("main", "plugin:nimbra-db|batch_commit", object_of("batchId", id));
  for (int p : parts) EXPECT_EQ(ok(d->answer(p)), nullptr);
  EXPECT_EQ(ok(d->answer(commit))["results"].size(), 1000u);
  EXPECT_EQ(count(), 1000);

  // The second of three parts cannot be read: the commit writes nothing.
  const std::string broken = begin();
  ok(store(*d, "batch_part", {{"batchId", broken}, {"statements", inserts(0, 5)}}));
  // The statement has params but no sql, so the argument itself cannot be read and the error is a
  // text that names `statements`.
  auto refused = store(*d, "batch_part", {{"batchId", broken}, {"statements", ojson::array({object_of("params", 1)})}});
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_NE(refused["err"].get<std::string>().find("`statements`"), std::string::npos) << refused.dump();
  ok(store(*d, "batch_part", {{"batchId", broken}, {"statements", inserts(5, 5)}}));
  // The parts before and after the broken one were accepted, yet writing their ten rows would drop
  // the middle part unnoticed. The batch remembers the failure and refuses as a whole.
  EXPECT_EQ(err(store(*d, "batch_commit", object_of("batchId", broken))),
            db_error("invalid_argument", "a part of this batch failed or is missing"));
  EXPECT_EQ(count(), 1000);
}

// ---- closing ----

namespace {

// Starts a statement that writes without end, and returns its call id once it is visibly running: its
// uncommitted pages fill the database's log.
int start_runaway_insert(Driver& d, const std::string& db) {
  int id = d.send_call("main", "plugin:nimbra-db|execute",
                       {{"db", db},
                        {"sql", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "INSERT INTO t SELECT x FROM c"}});
  // The table t has to exist already, and nothing else may be writing to this database, or the
  // log's growth would not show that the insert is running.
  const fs::path wal = db + "-wal";
  for (;;) {
    std::error_code ec;
    // The form with an error code is used because the log may not exist yet; that only means
    // another turn after 10 ms.
    auto size = fs::file_size(wal, ec);
    if (!ec && size > (1u << 20)) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The driver must have closed the database first. A result of 0 means that t exists and is empty;
// a missing table would give -1.
int rows_in(const std::string& db_path) { return number_from(db_path, "SELECT count(*) FROM t"); }

}  // namespace

// The insert has no end, so the close can only be answered if it interrupts the statement. The
// interrupted call still gets an answer of its own, an error, and does not stay open.
TEST_F(StoreLifetime, ClosingADatabaseStopsItsRunawayStatement) {
  auto d = start();
  auto db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE t(x)"));
  const int runaway = start_runaway_insert(*d, db);
  EXPECT_EQ(ok(store(*d, "close", object_of("db", db))), nullptr);
  EXPECT_EQ(err(d->answer(runaway, 30000)), db_error("unavailable", "the database is not open"));
  // The last connection closed: the log is folded back and gone, and nothing of the statement stayed.
  EXPECT_FALSE(fs::exists(db + "-wal"));
  // The table itself was committed before the insert began, so it is still there, with no rows.
  EXPECT_EQ(rows_in(db), 0);
}

// One database is busy and one idle, so quitting has to interrupt the first and also close the
// second, which has no statement to stop.
TEST_F(StoreLifetime, QuitStopsARunawayStatementAndClosesEveryDatabase) {
  auto d = start();
  auto busy = open_main(*d);
  auto idle = ok(store(*d, "open", object_of("name", "other.db")))["db"].get<std::string>();
  for (const std::string& db : {busy, idle}) ok(run(*d, db, "CREATE TABLE t(x)"));
  ok(run(*d, idle, "INSERT INTO t VALUES (1)"));
  // Without this check, the missing log at the end would prove nothing about the idle database.
  ASSERT_TRUE(fs::exists(idle + "-wal"));
  const int runaway = start_runaway_insert(*d, busy);
  d->ctl("quit");
  // The waiting call is answered even though the process is ending, and the exit code is still 0.
  EXPECT_EQ(err(d->answer(runaway, 30000)), db_error("unavailable", "the database is not open"));
  EXPECT_EQ(d->wait_exit(30000), 0);
  for (const std::string& db : {busy, idle}) {
    EXPECT_FALSE(fs::exists(db + "-wal")) << db;
    EXPECT_FALSE(fs::exists(db + "-shm")) << db;
  }
  EXPECT_EQ(rows_in(busy), 0);
  // The row committed before the quit is kept, while the busy database's unfinished insert left
  // nothing.
  EXPECT_EQ(rows_in(idle), 1);
}

// ---- the journal and the data root ----

TEST_F(StoreFiles, AJournalEntryTooDeepToReadBackIsRefusedAndQuittingStillWorks) {
  auto d = start();
  // One good entry comes first, so that a refused one can be shown to leave the existing journal
  // untouched, byte for byte.
  EXPECT_EQ(ok(store(*d, "journal_append", object_of("entry", object_of("id", "kept")))), nullptr);
  const fs::path journal = root() / "failed-writes.jsonl";
  const std::string before = read_file(journal);
  // Deeper than the journal reads back (the bridge's own bound on nesting is not the store's to test).
  const std::size_t depth = 600;
  // 600 arrays inside one another, written as text. An entry that was stored but could not be read
  // back would be lost later without notice, so it has to be refused while the page can still
  // react.
  std::string entry = R"({"id":"deep","value":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_TRUE(d->call_text("main", "plugin:nimbra-db|journal_append", R"({"entry":)" + entry + "}").contains("err"));
  const std::string not_utf8 = R"({"entry":{"id":"bad","value":")" + std::string("\xC3\x28") + R"("}})";
  // Sent as a raw line because nlohmann's dump throws on text that is not UTF-8.
  d->send_line(R"({"id":9999,"window":"main","cmd":"plugin:nimbra-db|journal_append","args":)" + not_utf8 + "}");
  EXPECT_EQ(read_file(journal), before);
  EXPECT_EQ(plain(ok(store(*d, "journal_read"))), json::parse(R"([{"id":"kept"}])"));
  EXPECT_TRUE(d->call("main", "app_quit").contains("ok"));
  EXPECT_EQ(d->wait_exit(10000), 0);
}

// A plain file stands where the data folder belongs. Reading and compacting then behave as with an
// empty journal, but an append must fail, because its caller would otherwise believe that the
// entry was kept.
TEST_F(StoreFiles, ADataRootThatIsAFileHoldsNoJournal) {
  fs::create_directories(data_home());
  write_file(root(), "not a folder");
  auto d = start();
  EXPECT_EQ(plain(ok(store(*d, "journal_read"))), json::array());
  EXPECT_EQ(ok(store(*d, "journal_compact", object_of("removeIds", ojson::array()))), 0);
  EXPECT_EQ(err(store(*d, "journal_append", object_of("entry", object_of("id", "x"))))["code"], "io_error");
  // Quitting reads the journal first: that read no longer stands in the way (the window-state file, which cannot
  // be written there either, is the host's).
  auto quit = d->call("main", "app_quit");
  if (quit.contains("err")) {
    EXPECT_EQ(quit["err"]["message"].get<std::string>().find("journal"), std::string::npos) << quit.dump();
  }
}

TEST_F(StoreFiles, TheDataRootsOwnNamesAndPathsWithANulAreRefusedBeforeAnyFileIsTouched) {
  auto d = start();
  const json own = db_error("invalid_argument", "open: the name is one of the data root's own files");
  // The list covers the folder and files that the program keeps in its root, and the -wal and -shm
  // names that SQLite uses beside nimbra.db; a database under one of these names would clash with
  // them.
  for (const char* name : {"attachments", "failed-writes.jsonl", ".window-state.json", "first-frame.json",
                           "sticky-family-v1.json", "zuzi.ulvo.nimbra", "nimbra.db-wal", "nimbra.db-shm"})
    EXPECT_EQ(err(store(*d, "open", object_of("name", name))), own) << name;
  // Not only the name itself is taken: a database inside the attachments folder is refused with
  // the same error.
  EXPECT_EQ(err(store(*d, "open", object_of("path", (attachments() / "x.db").string()))), own);

  const json nul = db_error("invalid_argument", "a path must not hold a NUL character");
  // Built from a count and a character, because a string made from the literal "\0" would be
  // empty.
  const std::string z(1, '\0');
  // The C file functions end a path at its first NUL, so they would act on a shorter path than the
  // one that was checked.
  EXPECT_EQ(err(store(*d, "open", object_of("path", root().string() + "/sub" + z + "x/y.db"))), nul);
  EXPECT_EQ(err(store(*d, "attachment_stat", object_of("localPath", attachments().string() + "/a" + z + "b"))), nul);
  EXPECT_EQ(err(store(*d, "attachment_remove", object_of("localPath", attachments().string() + "/a" + z + "b"))), nul);
  EXPECT_EQ(err(store(*d, "remove_temp", object_of("tempDir", (private_temp() / "nimbra2-import-1").string() + z))),
            nul);
  // For a name the rule about bare file names answers first, so the message differs from that for
  // a path.
  EXPECT_EQ(err(store(*d, "open", object_of("name", "a" + z + "b.db")))["message"], "a bare file name is required");
  EXPECT_EQ(err(store(*d, "path_of", object_of("name", "a" + z)))["message"], "a bare file name is required");
  // None of these calls may even create the data root, so the checks have to come before the step
  // that makes the folder.
  EXPECT_FALSE(fs::exists(root()));
}

// ---- malformed input ----

TEST_F(StoreMalformed, EveryStoreCommandAnswersMissingMistypedHugeNestedAndNonUtf8ArgumentsWithAnError) {
  auto d = start();
  const std::string db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE t(v)"));
  // A real batch, so that batch_part has somewhere to put its statements. The table below gives
  // batch_commit the unknown id "b999" instead, which leaves this batch open.
  const std::string batch = ok(store(*d, "batch_begin", {{"db", db}, {"mode", "atomic"}}))["batchId"];
  const ojson stmt = object_of("sql", "INSERT INTO t VALUES (1)");
  // Each command with arguments that it accepts, and which of them it requires.
  struct Command {
    const char* name;
    ojson args;
    std::vector<std::string> required;
  } commands[] = {
      {"open", {{"name", "m.db"}, {"readOnly", false}}, {}},
      {"close", {{"db", db}}, {"db"}},
      {"path_of", {{"name", "m.db"}}, {"name"}},
      {"remove_replica", {{"sourceId", "ds_x"}}, {"sourceId"}},
      {"store_files", ojson::object(), {}},
      {"execute", {{"db", db}, {"sql", "SELECT 1"}, {"params", ojson::array()}}, {"db", "sql"}},
      {"select", {{"db", db}, {"sql", "SELECT 1"}, {"params", ojson::array()}}, {"db", "sql"}},
      {"batch", {{"db", db}, {"mode", "atomic"}, {"statements", ojson::array({stmt})}}, {"db", "mode", "statements"}},
      {"batch_begin", {{"db", db}, {"mode", "resilient"}}, {"db", "mode"}},
      {"batch_part", {{"batchId", batch}, {"statements", ojson::array({stmt})}}, {"batchId", "statements"}},
      {"batch_commit", {{"batchId", "b999"}}, {"batchId"}},
      {"journal_append", {{"entry", object_of("id", "e1")}}, {"entry"}},
      {"journal_read", ojson::object(), {}},
      {"journal_compact", {{"removeIds", ojson::array({"e1"})}}, {"removeIds"}},
      {"attachment_import",
       {{"sourcePath", "/nowhere"}, {"attachmentId", "a1"}, {"originalName", "x.txt"}, {"maxBytes", 10}},
       {"sourcePath", "attachmentId", "originalName", "maxBytes"}},
      {"attachment_cancel", {{"attachmentId", "a1"}}, {"attachmentId"}},
      {"attachment_write_bytes", {{"attachmentId", "a1"}, {"name", "x.bin"}, {"bytes", ojson::array({1, 2})}},
       {"attachmentId", "name", "bytes"}},
      {"attachment_stat", {{"localPath", (attachments() / "a1-x.bin").string()}}, {"localPath"}},
      {"attachment_remove", {{"localPath", (attachments() / "none").string()}}, {"localPath"}},
      {"attachment_sweep", {{"liveIds", ojson::array({"a1"})}}, {"liveIds"}},
      {"probe_v1_store", ojson::object(), {}},
      {"copy_file", ojson::object(), {}},
      {"copy_v1_attachments", {{"names", ojson::array({"x"})}}, {"names"}},
      {"remove_temp", {{"tempDir", (private_temp() / "nimbra2-import-1").string()}}, {"tempDir"}},
  };
  // A command that is added to the list at the top but not to this table stops the test here,
  // instead of going untested.
  ASSERT_EQ(std::size(commands), std::size(kStoreCommands));

  ojson nested = ojson::array();
  // Each turn wraps the value in one more array, 3000 deep at the end; moving it avoids copying
  // the whole nest every time.
  for (int i = 0; i < 3000; ++i) nested = ojson::array({std::move(nested)});
  // One set for all arguments, whatever their type, so some of these values are perfectly good for
  // some of them.
  const std::vector<ojson> bad_values = {nullptr,     7,           -1.5,          true, "",
                                         std::string(1 << 20, 'x'), ojson::array(), ojson::object(), nested,
                                         std::string("a\0b", 3)};
  // A clear answer: the framework's argument error (a text), or a store error with its code and message.
  auto check_answer = [&](const char* cmd, const ojson& answer, const std::string& what) {
    // Success is allowed, since a value that is wrong for one argument can suit another: true, for
    // example, fits readOnly.
    if (answer.contains("ok")) return;
    ASSERT_TRUE(answer.contains("err")) << cmd << " " << what << ": " << answer.dump().substr(0, 300);
    const ojson& e = answer["err"];
    if (e.is_string()) {
      EXPECT_FALSE(e.get<std::string>().empty()) << cmd << " " << what;
      return;
    }
    ASSERT_TRUE(e.is_object() && e.contains("code") && e.contains("message")) << cmd << " " << what;
    // The code "internal" does not count as a clear answer; bad input has to be recognised as
    // such.
    EXPECT_NE(e["code"], "internal") << cmd << " " << what << ": " << e.dump().substr(0, 300);
  };
  for (auto& c : commands) {
    // First the arguments as a whole are something other than a filled object, before single
    // members are spoiled.
    for (const ojson& whole : {ojson(nullptr), ojson::array(), ojson("args"), ojson(5)})
      check_answer(c.name, store(*d, c.name, whole), "args " + whole.dump());
    for (auto& [key, value] : c.args.items()) {
      ojson missing = c.args;
      missing.erase(key);
      auto answer = store(*d, c.name, missing);
      check_answer(c.name, answer, "without " + key);
      // Only a required argument must lead to an error when it is missing, and the text has to
      // name it in backquotes. Leaving out an optional one, such as params, may succeed.
      if (std::find(c.required.begin(), c.required.end(), key) != c.required.end()) {
        ASSERT_TRUE(answer.contains("err")) << c.name << " without " << key;
        EXPECT_NE(answer["err"].get<std::string>().find("`" + key + "`"), std::string::npos) << answer.dump();
      }
      // One member at a time is replaced while the others stay valid, so the error concerns that
      // member. The untouched arguments are never sent, so close does not get the real handle and
      // the database stays open for the final query.
      for (const ojson& bad : bad_values) {
        ojson args = c.args;
        args[key] = bad;
        check_answer(c.name, store(*d, c.name, args), key + " = " + bad.dump().substr(0, 40));
      }
      // Not UTF-8: the line is not JSON at all.
      d->send_line(R"({"id":0,"window":"main","cmd":"plugin:nimbra-db|)" + std::string(c.name) + R"(","args":{")" +
                   key + "\":\"\xFF\xFE\"}}");
    }
  }
  // Still there, still answering, and it ends normally.
  EXPECT_EQ(rows(*d, db, "SELECT 42 AS n"), json::parse(R"([{"n":42}])"));
  // An exit code of 0 within 30 seconds shows that no earlier bad call left something behind that
  // blocks the shutdown, although the batch from the start was never committed.
  d->ctl("quit");
  EXPECT_EQ(d->wait_exit(30000), 0);
}
