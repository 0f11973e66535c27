// Runs the same work through the store's command layer (JSON arguments in, JSON result out) and through the raw
// SQLite C API on a connection with the same settings, and prints one line per case:
//   NAME ratio R  command X ms  raw Y ms
// R = command / raw, from the median of several rounds. Everything runs in a temporary folder.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nimbra/db/commands.hpp"
#include "nimbra/db/db_state.hpp"

using nimbra::db::DbError;
using nimbra::db::DbState;
using nimbra::db::DispatchResult;
using nimbra::db::json;
using nimbra::db::ojson;

namespace {

constexpr int kRows = 10000;
constexpr int kRounds = 9;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_store: %s\n", what.c_str());
  std::exit(1);
}

ojson must(DispatchResult r, const char* what) {
  if (auto* v = std::get_if<ojson>(&r)) return std::move(*v);
  if (auto* e = std::get_if<DbError>(&r)) die(std::string(what) + ": " + e->message);
  if (auto* a = std::get_if<nimbra::db::ArgumentError>(&r)) die(std::string(what) + ": `" + a->argument + "`: " + a->why);
  die(std::string(what) + ": unknown command " + std::get<nimbra::db::UnknownCommand>(r).name);
}

void raw_exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(sql + ": " + (err ? err : "?"));
}

// The settings every store connection gets.
sqlite3* raw_open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                      nullptr) != SQLITE_OK)
    die("open " + path);
  sqlite3_busy_timeout(db, 5000);
  raw_exec(db, "PRAGMA foreign_keys = ON");
  raw_exec(db, "PRAGMA journal_mode = WAL");
  raw_exec(db, "PRAGMA synchronous = NORMAL");
  return db;
}

sqlite3_stmt* raw_prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    die(std::string(sql) + ": " + sqlite3_errmsg(db));
  return st;
}

void raw_step_done(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_reset(st);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Side {
  std::function<void()> prepare;  // untimed
  std::function<void()> run;      // timed
};

// Runs the two sides in alternating rounds (so that a change of machine load hits both alike) and returns the
// median time of each in milliseconds.
std::pair<double, double> time_pair(const Side& command, const Side& raw) {
  std::vector<double> c, r;
  auto once = [](const Side& side) {
    side.prepare();
    auto t0 = std::chrono::steady_clock::now();
    side.run();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
  };
  once(command);  // warm-up: caches, statement preparation, page cache
  once(raw);
  for (int i = 0; i < kRounds; ++i) {
    if (i % 2 == 0) {
      c.push_back(once(command));
      r.push_back(once(raw));
    } else {
      r.push_back(once(raw));
      c.push_back(once(command));
    }
  }
  return {median(c), median(r)};
}

void report(const char* name, double command_ms, double raw_ms) {
  std::printf("%s ratio %.2f  command %.2f ms  raw %.2f ms  (median of %d rounds, %d rows)\n", name,
              command_ms / raw_ms, command_ms, raw_ms, kRounds, kRows);
  std::fflush(stdout);
}

const char* kCreate = "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT NOT NULL, b INTEGER, c REAL)";
const char* kInsert = "INSERT INTO t(a, b, c) VALUES ($1, $2, $3)";
const char* kRawInsert = "INSERT INTO t(a, b, c) VALUES (?1, ?2, ?3)";

std::string text_of(int i) { return "task title number " + std::to_string(i); }

json insert_statements() {
  json list = json::array();
  for (int i = 0; i < kRows; ++i) list.push_back({{"sql", kInsert}, {"params", {text_of(i), i, i * 0.5}}});
  return list;
}

void bind_row(sqlite3_stmt* st, int i) {
  std::string a = text_of(i);
  sqlite3_bind_text(st, 1, a.c_str(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, i);
  sqlite3_bind_double(st, 3, i * 0.5);
}

struct Fixture {
  std::shared_ptr<DbState> state;
  std::string handle;
  sqlite3* raw = nullptr;
};

Fixture make_fixture(const std::filesystem::path& dir, const std::string& name) {
  Fixture f;
  f.state = nimbra::db::new_db_state((dir / "root").string(), (dir / "v1").string(), (dir / "tmp").string());
  f.handle = must(nimbra::db::dispatch(*f.state, "open", {{"name", name + ".db"}}), "open")["db"];
  must(nimbra::db::dispatch(*f.state, "execute", {{"db", f.handle}, {"sql", kCreate}}), "create");
  f.raw = raw_open((dir / (name + "-raw.db")).string());
  raw_exec(f.raw, kCreate);
  return f;
}

void clear(Fixture& f) {
  must(nimbra::db::dispatch(*f.state, "execute", {{"db", f.handle}, {"sql", "DELETE FROM t"}}), "clear");
  raw_exec(f.raw, "DELETE FROM t");
}

void bench_atomic_batch(const std::filesystem::path& dir) {
  Fixture f = make_fixture(dir, "atomic");
  const json statements = insert_statements();
  json args;
  sqlite3_stmt* st = raw_prepare(f.raw, kRawInsert);
  auto [command, raw] = time_pair(
      {[&] {
         clear(f);
         args = {{"db", f.handle}, {"mode", "atomic"}, {"statements", statements}};
       },
       [&] { must(nimbra::db::dispatch(*f.state, "batch", std::move(args)), "batch"); }},
      {[&] { clear(f); },
       [&] {
         raw_exec(f.raw, "BEGIN IMMEDIATE");
         for (int i = 0; i < kRows; ++i) {
           bind_row(st, i);
           raw_step_done(f.raw, st);
         }
         raw_exec(f.raw, "COMMIT");
       }});
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("atomic_batch_10k_inserts", command, raw);
}

void bench_resilient_batch(const std::filesystem::path& dir) {
  Fixture f = make_fixture(dir, "resilient");
  const json statements = insert_statements();  // no group: each statement is a group of its own
  json args;
  sqlite3_stmt* st = raw_prepare(f.raw, kRawInsert);
  auto [command, raw] = time_pair(
      {[&] {
         clear(f);
         args = {{"db", f.handle}, {"mode", "resilient"}, {"statements", statements}};
       },
       [&] { must(nimbra::db::dispatch(*f.state, "batch", std::move(args)), "batch"); }},
      {[&] { clear(f); },
       [&] {
         raw_exec(f.raw, "BEGIN IMMEDIATE");
         for (int i = 0; i < kRows; ++i) {
           std::string sp = "g" + std::to_string(i);
           raw_exec(f.raw, "SAVEPOINT " + sp);
           bind_row(st, i);
           raw_step_done(f.raw, st);
           raw_exec(f.raw, "RELEASE " + sp);
         }
         raw_exec(f.raw, "COMMIT");
       }});
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("resilient_batch_10k_groups", command, raw);
}

void bench_cached_execute(const std::filesystem::path& dir) {
  Fixture f = make_fixture(dir, "execute");
  std::vector<json> calls;
  sqlite3_stmt* st = raw_prepare(f.raw, kRawInsert);
  auto [command, raw] = time_pair(
      {[&] {
         clear(f);
         calls.clear();
         calls.reserve(kRows);
         for (int i = 0; i < kRows; ++i)
           calls.push_back({{"db", f.handle}, {"sql", kInsert}, {"params", {text_of(i), i, i * 0.5}}});
       },
       [&] {
         for (auto& c : calls) must(nimbra::db::dispatch(*f.state, "execute", std::move(c)), "execute");
       }},
      {[&] { clear(f); },
       [&] {
         for (int i = 0; i < kRows; ++i) {
           bind_row(st, i);
           raw_step_done(f.raw, st);
           (void)sqlite3_changes64(f.raw);
           (void)sqlite3_last_insert_rowid(f.raw);
         }
       }});
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("cached_execute_10k_inserts", command, raw);
}

void bench_select(const std::filesystem::path& dir) {
  const char* create = "CREATE TABLE m(id INTEGER PRIMARY KEY, title TEXT, rank INTEGER, score REAL, due TEXT, "
                       "icon BLOB, note TEXT)";
  const char* fill =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO m SELECT i, 'task title number ' || i, i * 7, i / 3.0, "
      "CASE WHEN i % 3 = 0 THEN NULL ELSE '2024-05-' || (i % 28 + 1) END, "
      "CASE WHEN i % 10 = 0 THEN randomblob(8) ELSE NULL END, "
      "CASE WHEN i % 2 = 0 THEN 'a short note' ELSE NULL END FROM n";
  const char* query = "SELECT id, title, rank, score, due, icon, note FROM m";
  auto state = nimbra::db::new_db_state((dir / "root").string(), (dir / "v1").string(), (dir / "tmp").string());
  std::string handle = must(nimbra::db::dispatch(*state, "open", {{"name", "select.db"}}), "open")["db"];
  must(nimbra::db::dispatch(*state, "execute", {{"db", handle}, {"sql", create}}), "create");
  must(nimbra::db::dispatch(*state, "execute", {{"db", handle}, {"sql", fill}}), "fill");
  sqlite3* raw = raw_open((dir / "select-raw.db").string());
  raw_exec(raw, create);
  raw_exec(raw, fill);

  std::size_t rows_seen = 0;
  // The baseline reads every value of every row into memory the caller owns (texts and blobs copied).
  sqlite3_stmt* st = raw_prepare(raw, query);
  struct Cell {
    int type;
    std::int64_t i;
    double d;
    std::string bytes;
  };
  std::vector<std::vector<Cell>> out;
  auto [command, raw_ms] = time_pair(
      {[] {},
       [&] {
         ojson rows = must(nimbra::db::dispatch(*state, "select", {{"db", handle}, {"sql", query}}), "select");
         rows_seen = rows.size();
       }},
      {[&] { out.clear(); },
       [&] {
         const int cols = sqlite3_column_count(st);
         while (sqlite3_step(st) == SQLITE_ROW) {
           std::vector<Cell> row(static_cast<std::size_t>(cols));
           for (int c = 0; c < cols; ++c) {
             Cell& cell = row[static_cast<std::size_t>(c)];
             cell.type = sqlite3_column_type(st, c);
             switch (cell.type) {
               case SQLITE_INTEGER: cell.i = sqlite3_column_int64(st, c); break;
               case SQLITE_FLOAT: cell.d = sqlite3_column_double(st, c); break;
               case SQLITE_TEXT:
                 cell.bytes.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                 break;
               case SQLITE_BLOB:
                 cell.bytes.assign(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                 break;
               default: break;
             }
           }
           out.push_back(std::move(row));
         }
         sqlite3_reset(st);
       }});
  if (rows_seen != kRows) die("select returned " + std::to_string(rows_seen) + " rows");
  if (out.size() != kRows) die("raw select returned " + std::to_string(out.size()) + " rows");
  sqlite3_finalize(st);
  sqlite3_close_v2(raw);
  report("select_10k_mixed_rows", command, raw_ms);
}

}  // namespace

int main(int argc, char** argv) {
  // An optional argument runs only the cases whose name contains it.
  const std::string only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const char* name) { return only.empty() || std::string(name).find(only) != std::string::npos; };
  std::string base = (std::filesystem::temp_directory_path() / "bench-store-XXXXXX").string();
  if (!::mkdtemp(base.data())) die("cannot create a temporary folder");
  const std::filesystem::path dir(base);
  std::printf("bench_store: SQLite %s, store command layer vs raw C API (WAL, synchronous NORMAL, foreign keys on)\n",
              sqlite3_libversion());
  if (wanted("atomic_batch_10k_inserts")) bench_atomic_batch(dir / "a");
  if (wanted("resilient_batch_10k_groups")) bench_resilient_batch(dir / "r");
  if (wanted("cached_execute_10k_inserts")) bench_cached_execute(dir / "e");
  if (wanted("select_10k_mixed_rows")) bench_select(dir / "s");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
