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

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const char* const kStoreCommands[] = {
    "open", "close", "path_of", "remove_replica", "execute", "select", "batch", "batch_begin", "batch_part",
    "batch_commit", "journal_append", "journal_read", "journal_compact", "attachment_import", "attachment_cancel",
    "attachment_write_bytes", "attachment_stat", "attachment_remove", "attachment_sweep", "probe_v1_store",
    "copy_file", "copy_v1_attachments", "remove_temp"};

const char* const kV1Message = "PD-969: the Nimbra 1.x folder is never opened or written";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

ojson object_of(const std::string& key, const ojson& value) {
  ojson o = ojson::object();
  o[key] = value;
  return o;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

struct FileState {
  std::string bytes;
  fs::file_time_type modified;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> snapshot(const fs::path& folder) {
  std::map<std::string, FileState> out;
  for (auto& e : fs::directory_iterator(folder))
    out[e.path().filename().string()] = FileState{read_file(e.path()), fs::last_write_time(e.path())};
  return out;
}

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
  sql(db, "PRAGMA wal_autocheckpoint = 0");
  sql(db, "CREATE TABLE legacy(id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
  for (auto& n : names) sql(db, "INSERT INTO legacy(name) VALUES ('" + n + "')");
  // Closing would fold the log into the database file; this connection leaves it as it is.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
}

int count_tables(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
  int n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

class StoreDriver : public ::testing::Test {
 protected:
  TempHome home;

  fs::path data_home() const { return home.root / "data"; }
  fs::path root() const { return data_home() / "zuzi.ulvo.nimbra2"; }
  fs::path attachments() const { return root() / "attachments"; }
  fs::path v1_folder() const { return data_home() / "zuzi.ulvo.nimbra"; }
  fs::path system_temp() const { return home.root / "tmp"; }
  fs::path private_temp() const { return system_temp() / ("zuzi.ulvo.nimbra2-" + std::to_string(geteuid())); }
  fs::path stderr_log() const { return home.root / "driver-stderr.log"; }

  std::unique_ptr<Driver> start() {
    auto d =
        std::make_unique<Driver>(home, std::vector<std::string>{}, std::vector<std::string>{}, stderr_log().string());
    if (!d->wait_ready()) throw std::runtime_error("the driver did not start");
    return d;
  }
  static ojson store(Driver& d, const std::string& cmd, const ojson& args = ojson::object(),
                     const std::string& window = "main") {
    return d.call(window, "plugin:nimbra-db|" + cmd, args);
  }
  static ojson ok(const ojson& answer) {
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.contains("ok") ? answer["ok"] : ojson();
  }
  static json err(const ojson& answer) {
    EXPECT_TRUE(answer.contains("err")) << answer.dump();
    return answer.contains("err") ? plain(answer["err"]) : json();
  }
  static json db_error(const std::string& code, const std::string& message) {
    return {{"code", code}, {"message", message}};
  }
  std::string open_main(Driver& d) {
    return ok(store(d, "open", object_of("name", "nimbra.db")))["db"].get<std::string>();
  }
  static ojson run(Driver& d, const std::string& db, const std::string& text, const ojson& params = ojson::array()) {
    return store(d, "execute", {{"db", db}, {"sql", text}, {"params", params}});
  }
  static json rows(Driver& d, const std::string& db, const std::string& text, const ojson& params = ojson::array()) {
    return plain(ok(store(d, "select", {{"db", db}, {"sql", text}, {"params", params}})));
  }
};

class StoreCore : public StoreDriver {};
class StoreFiles : public StoreDriver {};
class StoreAcl : public StoreDriver {};

}  // namespace

// ---- store core ----

TEST_F(StoreCore, OneHandlePerFileInWalModeWithForeignKeysAndNoPathOutsideTheRoot) {
  auto d = start();
  const std::string main_db = (root() / "nimbra.db").string();
  const ojson same = {{"db", main_db}, {"path", main_db}};
  for (const ojson& args :
       {object_of("name", "nimbra.db"), object_of("name", "nimbra.db"),
        object_of("path", root().string() + "//nimbra.db"), object_of("path", root().string() + "/./nimbra.db")})
    EXPECT_EQ(ok(store(*d, "open", args)), same) << args.dump();

  EXPECT_EQ(rows(*d, main_db, "PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(rows(*d, main_db, "PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
  ok(run(*d, main_db, "CREATE TABLE parent(id INTEGER PRIMARY KEY)"));
  ok(run(*d, main_db, "CREATE TABLE child(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id))"));
  auto orphan = err(run(*d, main_db, "INSERT INTO child(parent) VALUES (7)"));
  EXPECT_EQ(orphan["code"], "constraint");
  EXPECT_EQ(orphan["sqliteCode"], 787);  // a foreign-key violation
  EXPECT_EQ(rows(*d, main_db, "SELECT count(*) AS n FROM child"), json::parse(R"([{"n":0}])"));
  // On disk: the file format numbers of a WAL database, and the log beside it.
  std::string header = read_file(main_db).substr(0, 20);
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  EXPECT_TRUE(fs::exists(main_db + "-wal"));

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
  EXPECT_EQ(err(run(*d, db, "/*x*/ --y\n commit")),
            json::parse(R"({"code":"unsupported","message":"SqlExecutor: COMMIT is not accepted from JS",
                            "statementIndex":0})"));
  auto log = lines_of(stderr_log());
  EXPECT_EQ(std::count(log.begin(), log.end(), "[nimbra-db] execute failed: unsupported"), 1);
  for (auto& line : log) EXPECT_EQ(line.find("COMMIT"), std::string::npos) << "the message was logged: " << line;

  // Foreign keys cannot be switched off either: the gate refuses the plain spellings, the connection the rest.
  const json pragma_refused = json::parse(
      R"({"code":"unsupported","message":"SqlExecutor: PRAGMA is not accepted from JS","statementIndex":0})");
  EXPECT_EQ(err(run(*d, db, "PRAGMA foreign_keys = OFF")), pragma_refused);
  EXPECT_EQ(err(run(*d, db, "PRAGMA main.foreign_keys=0")), pragma_refused);
  auto quoted = err(run(*d, db, "PRAGMA \"main\".foreign_keys = 0"));
  EXPECT_EQ(quoted["code"], "sql_error");
  EXPECT_EQ(quoted["sqliteCode"], 23);  // not authorised
  EXPECT_EQ(rows(*d, db, "PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));

  const fs::path side = root() / "side.db";
  struct Case {
    std::string text;
    ojson params;
  } attaches[] = {{"ATTACH DATABASE '" + side.string() + "' AS side", ojson::array()},
                  {"ATTACH $1 AS side", ojson::array({side.string()})},
                  {"VACUUM INTO '" + side.string() + "'", ojson::array()}};
  for (auto& c : attaches) {
    auto r = err(run(*d, db, c.text, c.params));
    EXPECT_EQ(r["code"], "sql_error") << c.text << " " << r.dump();
    EXPECT_EQ(r["sqliteCode"], 23) << c.text << " " << r.dump();
    EXPECT_FALSE(fs::exists(side)) << c.text;
  }
  EXPECT_EQ(rows(*d, db, "SELECT name FROM pragma_database_list ORDER BY seq"), json::parse(R"([{"name":"main"}])"));
}

TEST_F(StoreCore, BindValuesReadBackAsTheValuesTheyStoreAndBadOnesAreRefused) {
  auto d = start();
  auto db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE v(k INTEGER PRIMARY KEY, v)"));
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
  for (const char* bad : {R"({"bigint":"9223372036854775808"})", R"({"bigint":" 1"})", R"({"bigint":5})",
                          R"({"bytes":[256]})", R"({"bytes":[1],"x":1})", "[1]", "{}"}) {
    EXPECT_EQ(err(run(*d, db, "INSERT INTO v(v) VALUES (?)", ojson::array({ojson::parse(bad)}))),
              json::parse(R"({"code":"invalid_argument","message":"unsupported bind value","statementIndex":0})"))
        << bad;
  }
  EXPECT_EQ(rows(*d, db, "SELECT count(*) AS n FROM v"), json::array({{{"n", k}}}));
}

TEST_F(StoreCore, BatchesCommitWholeOrByGroupAndChunkedOnesCountAcrossParts) {
  auto d = start();
  auto db = open_main(*d);
  ok(run(*d, db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
  ok(run(*d, db, "INSERT INTO t VALUES (1, 'one')"));
  auto ids = [&] { return rows(*d, db, "SELECT id FROM t ORDER BY id"); };
  auto stmt = [](const std::string& text, std::optional<int> group = {}) {
    ojson s = object_of("sql", text);
    if (group) s["group"] = *group;
    return s;
  };

  // Atomic: a guard that does not hold undoes the statements before it.
  ojson guarded = stmt("UPDATE t SET name = 'x' WHERE id = 99");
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
  EXPECT_EQ(plain(resilient["results"][1]), json::parse(R"({"rowsAffected":0})"));
  EXPECT_EQ(plain(resilient["results"][2]), json::parse(R"({"rowsAffected":0})"));
  EXPECT_EQ(plain(resilient["results"][3]), json::parse(R"({"rowsAffected":1,"lastInsertId":30})"));
  EXPECT_EQ(ids(), json::parse(R"([{"id":1},{"id":10},{"id":30}])"));

  // Chunked: BEGIN in the second part is reported at its place in the whole list; the batch is then gone.
  auto chunked = [&](const std::vector<ojson>& parts) {
    auto id = ok(store(*d, "batch_begin", {{"db", db}, {"mode", "atomic"}}))["batchId"].get<std::string>();
    for (auto& p : parts) EXPECT_EQ(ok(store(*d, "batch_part", {{"batchId", id}, {"statements", p}})), nullptr);
    return id;
  };
  const json unknown = db_error("unavailable", "unknown batch");
  auto failing =
      chunked({ojson::array({stmt("INSERT INTO t VALUES (40, 'a')"), stmt("INSERT INTO t VALUES (41, 'b')")}),
               ojson::array({stmt("INSERT INTO t VALUES (42, 'c')"), stmt("BEGIN")})});
  EXPECT_EQ(err(store(*d, "batch_commit", object_of("batchId", failing))),
            json::parse(R"({"code":"unsupported","message":"SqlExecutor: BEGIN is not accepted from JS",
                            "statementIndex":3})"));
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
    d->kill9();
  }
  auto d = start();
  EXPECT_EQ(plain(ok(store(*d, "journal_read"))), json::array({second, other}));

  const fs::path journal = root() / "failed-writes.jsonl";
  EXPECT_EQ(ok(store(*d, "journal_compact", object_of("removeIds", ojson::array({"e3"})))), 1);
  EXPECT_EQ(read_file(journal), second.dump() + "\n");
  EXPECT_FALSE(fs::exists(root() / "failed-writes.jsonl.tmp"));

  // A line that is not UTF-8 costs only itself.
  const json later = {{"id", "e4"}, {"sourceId", "online"}, {"entity", "list"}, {"entityId", 9}, {"field", "name"}};
  write_file(journal, second.dump() + "\n" + "{\"id\":\"bad\",\"value\":\"\xC3\x28\xFF\"}\n" + later.dump() + "\n");
  EXPECT_EQ(plain(ok(store(*d, "journal_read"))), json::array({second, later}));
}

TEST_F(StoreFiles, OnlyAPickedFileIsImportedWithProgressUnderItsSafeName) {
  auto d = start();
  open_main(*d);
  const fs::path source = home.root / "picked" / "scan.bin";
  fs::create_directories(source.parent_path());
  std::string content(262145, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7) % 251);
  write_file(source, content);
  const ojson request = {{"sourcePath", source.string()},
                         {"attachmentId", "att1"},
                         {"originalName", "re:port?.pdf"},
                         {"maxBytes", 1000000}};
  const json not_picked = db_error("outside_scope", "the file was not picked or dropped");

  EXPECT_EQ(err(store(*d, "attachment_import", request)), not_picked);
  EXPECT_FALSE(fs::exists(attachments() / "att1-report.pdf"));

  auto picked = d->ctl("pick", object_of("path", source.string()));
  EXPECT_TRUE(picked.contains("ok")) << picked.dump();
  auto imported = ok(store(*d, "attachment_import", request));
  const fs::path target = attachments() / "att1-report.pdf";
  EXPECT_EQ(imported, ojson({{"localPath", target.string()}, {"sizeBytes", 262145}}));
  EXPECT_EQ(read_file(target), content);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));

  json progress = json::array();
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
  auto small =
      ok(store(*d, "attachment_write_bytes",
               {{"attachmentId", "w1"}, {"name", "drop.bin"}, {"bytes", ojson::array({0, 1, 127, 128, 255})}}));
  const fs::path written = attachments() / "w1-drop.bin";
  EXPECT_EQ(small, ojson({{"path", written.string()}, {"sizeBytes", 5}}));
  EXPECT_EQ(read_file(written), std::string("\x00\x01\x7f\x80\xff", 5));
  EXPECT_EQ(ok(store(*d, "attachment_stat", object_of("localPath", written.string()))), 5);

  // 26,214,401 bytes, sent as a page sends them: one JSON array of numbers.
  constexpr size_t kOverLimit = 26214401;
  std::string args = R"({"attachmentId":"big","name":"big.bin","bytes":[)";
  args.reserve(args.size() + 2 * kOverLimit + 2);
  for (size_t i = 0; i < kOverLimit; ++i) {
    if (i) args += ',';
    args += '0';
  }
  args += "]}";
  auto big = d->call_text("main", "plugin:nimbra-db|attachment_write_bytes", args, 120000);
  EXPECT_EQ(err(big), db_error("too_large", "the file is over the size limit"));
  for (auto& e : fs::directory_iterator(attachments()))
    EXPECT_EQ(e.path().filename(), "w1-drop.bin") << "left behind: " << e.path();
  // The driver still answers.
  EXPECT_EQ(ok(store(*d, "attachment_stat", object_of("localPath", written.string()))), 5);
}

TEST_F(StoreFiles, SweepKeepsTheFilesOfLiveIdsOnly) {
  fs::create_directories(attachments() / "c-dir");
  struct Case {
    const char* name;
    bool kept;
  } files[] = {{"a-1.pdf", true},  {"a-b-1.pdf", true}, {"c-1.pdf", false},
               {"A-1.pdf", false}, {"a", false},        {"a-1.pdf.part", false}};
  for (auto& f : files) write_file(attachments() / f.name, "x");
  auto d = start();
  EXPECT_EQ(ok(store(*d, "attachment_sweep", object_of("liveIds", ojson::array({"a"})))), nullptr);
  for (auto& f : files) EXPECT_EQ(fs::exists(attachments() / f.name), f.kept) << f.name;
  EXPECT_TRUE(fs::is_directory(attachments() / "c-dir"));
}

TEST_F(StoreFiles, A1xStoreIsCopiedWithItsLogIntoAPrivateFolderAndLeftUntouched) {
  fs::create_directories(v1_folder());
  const fs::path v1_db = v1_folder() / "nimbra.db";
  write_v1_store(v1_db, {"alpha", "beta", "gamma"});
  ASSERT_GT(fs::file_size(v1_folder() / "nimbra.db-wal"), 0u);
  {
    // The rows live in the log alone: the database file by itself holds no table yet.
    const fs::path alone = home.root / "alone.db";
    fs::copy_file(v1_db, alone);
    ASSERT_EQ(count_tables(alone), 0);
  }
  const auto before = snapshot(v1_folder());

  auto d = start();
  auto probe = ok(store(*d, "probe_v1_store"));
  EXPECT_EQ(probe["path"], v1_db.string());
  EXPECT_EQ(probe["sizeBytes"], fs::file_size(v1_db));

  auto copy = ok(store(*d, "copy_file"));
  ASSERT_TRUE(copy.is_object());
  EXPECT_EQ(copy["walCopied"], true);
  EXPECT_EQ(copy["attempts"], 2);
  const fs::path temp_dir = copy["tempDir"].get<std::string>();
  EXPECT_EQ(temp_dir.parent_path(), private_temp());
  EXPECT_EQ(temp_dir.filename().string().rfind("nimbra2-import-", 0), 0u) << temp_dir;
  EXPECT_EQ(copy["dbPath"], (temp_dir / "nimbra.db").string());
  // Readable by its owner only, like the folder that holds it.
  for (const fs::path& folder : {private_temp(), temp_dir}) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_uid, geteuid()) << folder;
    EXPECT_EQ(st.st_mode & 077, 0u) << folder;
  }
  std::vector<std::string> copied;
  for (auto& e : fs::directory_iterator(temp_dir)) copied.push_back(e.path().filename().string());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"nimbra.db", "nimbra.db-wal"}));
  for (auto& name : copied) {
    EXPECT_EQ(mode_of(temp_dir / name) & 077, 0u) << name;
    EXPECT_EQ(read_file(temp_dir / name), before.at(name).bytes) << name;
  }

  const std::string copy_path = copy["dbPath"].get<std::string>();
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
  for (const fs::path& folder : {private_temp(), system_temp(), temp_dir / "nimbra2-import-x"}) {
    EXPECT_EQ(err(store(*d, "remove_temp", object_of("tempDir", folder.string()))), refused) << folder;
  }
  EXPECT_TRUE(fs::is_directory(private_temp()));
  EXPECT_TRUE(fs::is_directory(temp_dir));
  EXPECT_EQ(ok(store(*d, "remove_temp", object_of("tempDir", temp_dir.string()))), nullptr);
  EXPECT_FALSE(fs::exists(temp_dir));
  EXPECT_EQ(ok(store(*d, "remove_temp", object_of("tempDir", temp_dir.string()))), nullptr);
  EXPECT_TRUE(fs::is_directory(private_temp()));
  EXPECT_TRUE(snapshot(v1_folder()) == before) << "the 1.x files changed";
}

// ---- which windows reach the store ----

TEST_F(StoreAcl, ThePopupSurfaceHasNoStoreAndTaskWindowsNoReplicaOrImportCommands) {
  auto d = start();
  auto refused = [](const std::string& cmd) { return "Command plugin:nimbra-db|" + cmd + " not allowed by ACL"; };
  for (const char* cmd : kStoreCommands)
    EXPECT_EQ(store(*d, cmd, ojson::object(), "popup-surface")["err"], refused(cmd)) << cmd;
  for (const char* cmd : {"remove_replica", "probe_v1_store", "copy_file", "copy_v1_attachments", "remove_temp"})
    EXPECT_EQ(store(*d, cmd, ojson::object(), "task-1")["err"], refused(cmd)) << cmd;

  auto opened = ok(store(*d, "open", object_of("name", "nimbra.db"), "task-1"));
  auto selected = ok(store(*d, "select", {{"db", opened["db"]}, {"sql", "SELECT 1 AS one"}}, "task-1"));
  EXPECT_EQ(plain(selected), json::parse(R"([{"one":1}])"));
  // The main window holds the import set.
  EXPECT_EQ(ok(store(*d, "probe_v1_store")), nullptr);
  EXPECT_EQ(ok(store(*d, "remove_replica", object_of("sourceId", "ds_abc"))), nullptr);
}
