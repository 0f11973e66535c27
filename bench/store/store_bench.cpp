// Runs the same work through the store's command layer and through the raw SQLite C API on a connection with the
// same settings, and prints one line per case:
//   NAME ratio R  command X ms  raw Y ms
// R = command / raw, from the median of several rounds run in turn. The "page" cases start from the bridge message's
// JSON text, read by the bridge's own reader, and end with the reply message's JSON text, as a page sees a call; the
// others start from parsed arguments and end with the reply as the command layer hands it to the bridge (JSON text
// for the batches, whose answers are written as text). Calls run as the store plug-in runs them: the arguments are
// read into a prepared call, its body answers, and the call (with the statements it holds) is freed after the
// answer has left, outside the timed part, as the plug-in's worker frees it after answering. Everything runs in a
// temporary folder.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/base/json_text.hpp"
#include "nimbra/db/commands.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/fw/message.hpp"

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

// A call as the store plug-in runs it (see its invoke): the arguments are read, the body writes the answer text.
// The call is kept in `held`, to be freed after the answer, outside the timed part.
std::string answer_call(DbState& state, const std::string& cmd, json args,
                        std::optional<nimbra::db::PreparedCall>& held) {
  const nimbra::db::CommandEntry* entry = nimbra::db::command_table().find(cmd);
  if (!entry) die("unknown command " + cmd);
  auto read = entry->read(std::move(args), state);
  if (!read) die(cmd + ": `" + read.error().argument + "`: " + read.error().why);
  held = std::move(read).value();
  if (!held->text_body) die(cmd + " does not answer text");
  auto answer = nimbra::db::run_command_body(cmd, state, held->text_body);
  if (!answer) die(cmd + ": " + answer.error().message);
  return std::move(answer).value();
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
  std::optional<nimbra::db::PreparedCall> held;
  sqlite3_stmt* st = raw_prepare(f.raw, kRawInsert);
  auto [command, raw] = time_pair(
      {[&] {
         held.reset();
         clear(f);
         args = {{"db", f.handle}, {"mode", "atomic"}, {"statements", statements}};
       },
       [&] { answer_call(*f.state, "batch", std::move(args), held); }},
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
  report("store.batch.atomic", command, raw);
}

void bench_resilient_batch(const std::filesystem::path& dir) {
  Fixture f = make_fixture(dir, "resilient");
  const json statements = insert_statements();  // no group: each statement is a group of its own
  json args;
  std::optional<nimbra::db::PreparedCall> held;
  sqlite3_stmt* st = raw_prepare(f.raw, kRawInsert);
  // The store prepares its savepoint statements once per batch and reuses one name, as groups never nest.
  sqlite3_stmt* open = raw_prepare(f.raw, "SAVEPOINT g");
  sqlite3_stmt* release = raw_prepare(f.raw, "RELEASE g");
  auto [command, raw] = time_pair(
      {[&] {
         held.reset();
         clear(f);
         args = {{"db", f.handle}, {"mode", "resilient"}, {"statements", statements}};
       },
       [&] { answer_call(*f.state, "batch", std::move(args), held); }},
      {[&] { clear(f); },
       [&] {
         raw_exec(f.raw, "BEGIN IMMEDIATE");
         for (int i = 0; i < kRows; ++i) {
           raw_step_done(f.raw, open);
           bind_row(st, i);
           raw_step_done(f.raw, st);
           raw_step_done(f.raw, release);
         }
         raw_exec(f.raw, "COMMIT");
       }});
  sqlite3_finalize(open);
  sqlite3_finalize(release);
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("store.batch.resilient", command, raw);
}

void bench_cached_execute(const std::filesystem::path& dir) {
  Fixture f = make_fixture(dir, "execute");
  std::vector<json> calls;
  std::optional<nimbra::db::PreparedCall> held;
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
         for (auto& c : calls) answer_call(*f.state, "execute", std::move(c), held);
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
  report("store.execute.cached", command, raw);
}

// A table of mixed rows (numbers, texts, NULLs, a few blobs), filled alike in the store and in a raw database.
const char* kSelectCreate = "CREATE TABLE m(id INTEGER PRIMARY KEY, title TEXT, rank INTEGER, score REAL, due TEXT, "
                            "icon BLOB, note TEXT)";
const char* kSelectFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
    "INSERT INTO m SELECT i, 'task title number ' || i, i * 7, i / 3.0, "
    "CASE WHEN i % 3 = 0 THEN NULL ELSE '2024-05-' || (i % 28 + 1) END, "
    "CASE WHEN i % 10 = 0 THEN randomblob(8) ELSE NULL END, "
    "CASE WHEN i % 2 = 0 THEN 'a short note' ELSE NULL END FROM n";
const char* kSelectQuery = "SELECT id, title, rank, score, due, icon, note FROM m";

struct SelectFixture {
  std::shared_ptr<DbState> state;
  std::string handle;
  sqlite3* raw = nullptr;
};

SelectFixture make_select_fixture(const std::filesystem::path& dir) {
  SelectFixture f;
  f.state = nimbra::db::new_db_state((dir / "root").string(), (dir / "v1").string(), (dir / "tmp").string());
  f.handle = must(nimbra::db::dispatch(*f.state, "open", {{"name", "select.db"}}), "open")["db"];
  must(nimbra::db::dispatch(*f.state, "execute", {{"db", f.handle}, {"sql", kSelectCreate}}), "create");
  must(nimbra::db::dispatch(*f.state, "execute", {{"db", f.handle}, {"sql", kSelectFill}}), "fill");
  f.raw = raw_open((dir / "select-raw.db").string());
  raw_exec(f.raw, kSelectCreate);
  raw_exec(f.raw, kSelectFill);
  return f;
}

using nimbra::base::append_json_number;
using nimbra::base::append_json_string;

// What a page call leaves to be freed after its reply has left: the message as read, and the prepared call.
struct PageLeftovers {
  nimbra::fw::CallMessage message;
  std::optional<nimbra::db::PreparedCall> call;
  void reset() {
    message = {};
    call.reset();
  }
};

// The page's road of a call: the bridge message is read by the bridge's reader, the store answers the call's
// arguments with JSON text, and the reply message is written around it as the bridge writes it.
std::string page_call(DbState& state, const std::string& cmd, const std::string& message, PageLeftovers& left) {
  left.message = nimbra::fw::parse_call_message(message, nullptr);
  json& msg = left.message.value;
  if (!msg.is_object() || !msg.contains("args")) die("the bridge could not read the message");
  const std::string text = answer_call(state, cmd, std::move(msg["args"]), left.call);
  std::string reply;
  reply.reserve(text.size() + 8);
  reply += "{\"ok\":";
  reply += text;
  reply += '}';
  return reply;
}

std::string bridge_message(const std::string& cmd, json args) {
  return json{{"cmd", "plugin:nimbra-db|" + cmd}, {"args", std::move(args)}}.dump();
}

// The page's road of an atomic batch: the request's JSON text is read, the batch runs, its reply is written as
// JSON text. The raw side runs the same inserts in one transaction and keeps each statement's figures.
void bench_batch_page(const std::filesystem::path& dir) {
  Fixture f = make_fixture(dir, "page");
  const std::string request =
      bridge_message("batch", {{"db", f.handle}, {"mode", "atomic"}, {"statements", insert_statements()}});
  std::size_t reply_bytes = 0;
  sqlite3_stmt* st = raw_prepare(f.raw, kRawInsert);
  std::vector<std::pair<std::int64_t, std::int64_t>> figures;
  PageLeftovers left;
  auto [command, raw] = time_pair(
      {[&] {
         left.reset();
         clear(f);
       },
       [&] {
         reply_bytes = page_call(*f.state, "batch", request, left).size();
       }},
      {[&] {
         clear(f);
         figures.clear();
       },
       [&] {
         figures.reserve(kRows);
         raw_exec(f.raw, "BEGIN IMMEDIATE");
         for (int i = 0; i < kRows; ++i) {
           bind_row(st, i);
           raw_step_done(f.raw, st);
           figures.emplace_back(sqlite3_changes64(f.raw), sqlite3_last_insert_rowid(f.raw));
         }
         raw_exec(f.raw, "COMMIT");
       }});
  if (reply_bytes == 0 || figures.size() != kRows) die("the page batch gave no reply");
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("store.batch.page", command, raw);
}

// The raw side of the selects: steps the query and writes the rows (members in the store's order, ascending byte
// order of their names) as JSON text, after `prefix`.
std::string raw_rows_text(sqlite3_stmt* st, const char* prefix) {
  const int cols = sqlite3_column_count(st);
  std::vector<std::pair<std::string, int>> members;
  for (int c = 0; c < cols; ++c) members.emplace_back(sqlite3_column_name(st, c), c);
  std::sort(members.begin(), members.end());
  std::string out = prefix;
  out += '[';
  bool first_row = true;
  while (sqlite3_step(st) == SQLITE_ROW) {
    out += first_row ? "{" : ",{";
    first_row = false;
    bool first = true;
    for (const auto& [name, c] : members) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, name);
      out += ':';
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: append_json_number(out, static_cast<std::int64_t>(sqlite3_column_int64(st, c))); break;
        case SQLITE_FLOAT: append_json_number(out, sqlite3_column_double(st, c)); break;
        case SQLITE_TEXT:
          append_json_string(out, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
          break;
        case SQLITE_BLOB: {
          const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, c));
          const int n = sqlite3_column_bytes(st, c);
          out += "{\"bytes\":[";
          for (int k = 0; k < n; ++k) {
            if (k) out += ',';
            append_json_number(out, static_cast<std::uint64_t>(p[k]));
          }
          out += "]}";
          break;
        }
        default: out += "null"; break;
      }
    }
    out += '}';
  }
  out += ']';
  sqlite3_reset(st);
  return out;
}

// A select of 10,000 mixed rows from parsed arguments to the answer text the command layer hands the bridge; the
// raw side steps the same query and writes the same rows as JSON text.
void bench_select(const std::filesystem::path& dir) {
  SelectFixture f = make_select_fixture(dir);
  sqlite3_stmt* st = raw_prepare(f.raw, kSelectQuery);
  std::optional<nimbra::db::PreparedCall> held;
  std::string command_rows, raw_rows;
  auto [command, raw] = time_pair(
      {[&] { held.reset(); },
       [&] { command_rows = answer_call(*f.state, "select", {{"db", f.handle}, {"sql", kSelectQuery}}, held); }},
      {[&] { raw_rows.clear(); }, [&] { raw_rows = raw_rows_text(st, ""); }});
  // The blobs are random, so only the sizes can be compared.
  if (command_rows.size() < kRows || raw_rows.size() < kRows) die("the select gave no rows");
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("store.select", command, raw);
}

// The page's road of a select: the request's JSON text is read, the rows are read and written as the reply's JSON
// text. The raw side steps the same query and writes the same rows as JSON text, in the same reply.
void bench_select_page(const std::filesystem::path& dir) {
  SelectFixture f = make_select_fixture(dir);
  const std::string request = bridge_message("select", {{"db", f.handle}, {"sql", kSelectQuery}});
  sqlite3_stmt* st = raw_prepare(f.raw, kSelectQuery);
  std::string command_reply, raw_reply;
  PageLeftovers left;
  auto [command, raw] = time_pair(
      {[&] { left.reset(); },
       [&] {
         command_reply = page_call(*f.state, "select", request, left);
       }},
      {[&] { raw_reply.clear(); },
       [&] {
         raw_reply = raw_rows_text(st, "{\"ok\":");
         raw_reply += '}';
       }});
  if (command_reply.size() < kRows || raw_reply.size() < kRows) die("the page select gave no rows");
  sqlite3_finalize(st);
  sqlite3_close_v2(f.raw);
  report("store.select.page", command, raw);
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
  if (wanted("store.batch.page")) bench_batch_page(dir / "bp");
  if (wanted("store.select.page")) bench_select_page(dir / "sp");
  if (wanted("store.batch.atomic")) bench_atomic_batch(dir / "a");
  if (wanted("store.batch.resilient")) bench_resilient_batch(dir / "r");
  if (wanted("store.execute.cached")) bench_cached_execute(dir / "e");
  if (wanted("store.select")) bench_select(dir / "s");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
