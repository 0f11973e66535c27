#include "nimbra/db/connection.hpp"

#include <sqlite3.h>

#include <cstring>

#include "statement_gate.hpp"

namespace nimbra::db {

namespace {

bool equals_ascii_fold(const char* a, const char* lower) {
  if (!a) return false;
  for (; *a && *lower; ++a, ++lower) {
    char c = *a;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *lower) return false;
  }
  return *a == 0 && *lower == 0;
}

template <std::size_t N>
bool is_one_of(const char* name, const char* const (&lower_names)[N]) {
  for (const char* n : lower_names)
    if (equals_ascii_fold(name, n)) return true;
  return false;
}

// Pragmas whose argument names what to read (a table, an index, how many problems to list), not a new setting.
const char* const kPragmasReadWithArgument[] = {"table_info",       "table_xinfo",       "table_list",
                                                "index_info",       "index_xinfo",       "index_list",
                                                "foreign_key_list", "foreign_key_check", "integrity_check",
                                                "quick_check"};

// Functions that reach into the process: one loads a shared library, the other registers a tokenizer from a
// pointer value, which SQLite accepts from a bound blob even with registration switched off.
const char* const kRefusedFunctions[] = {"load_extension", "fts3_tokenizer"};

// How many virtual-machine steps run between two checks of whether the database was closed.
constexpr int kProgressSteps = 1000;

}  // namespace

// Keeps page SQL inside the database it was sent to and away from the process: no other file may be attached
// (VACUUM INTO attaches its target the same way), no pragma may be set (the store alone sets journal mode,
// synchronous, foreign keys, limits and the heap), and no function may load code or plant a pointer.
int SharedConnection::authorize(void* self, int action, const char* arg1, const char* arg2, const char*,
                                const char*) {
  switch (action) {
    case SQLITE_ATTACH:
      // Only the in-memory and the private temporary database (the empty name, which VACUUM itself uses).
      if (arg1 && (arg1[0] == 0 || std::strcmp(arg1, ":memory:") == 0)) return SQLITE_OK;
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (arg2 && !is_one_of(arg1, kPragmasReadWithArgument)) {
        static_cast<SharedConnection*>(self)->refusal_ = Refusal::PragmaWrite;
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      return is_one_of(arg2, kRefusedFunctions) ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

int SharedConnection::progress(void* self) { return static_cast<SharedConnection*>(self)->closed() ? 1 : 0; }

DbError connection_error(sqlite3* db, int rc) {
  SqliteFailure f;
  f.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  if (db && f.extended_code == SQLITE_OK) f.extended_code = rc;
  if (db) f.message = sqlite3_errmsg(db);
  return map_sqlite_error(f);
}

DbError connection_error(sqlite3* db) { return connection_error(db, sqlite3_extended_errcode(db)); }

Status exec_sql(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return connection_error(db, rc);
  return {};
}

Result<std::shared_ptr<SharedConnection>> SharedConnection::open(const std::string& path, bool read_only) {
  if (path.find('\0') != std::string::npos) return access_layer_error("the database path holds a NUL character");
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  flags |= read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  auto fail = [&](int code) {
    DbError e = connection_error(db, code);
    sqlite3_close_v2(db);
    return e;
  };
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kValueLengthLimit);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kSqlLengthLimit);
  if ((rc = sqlite3_busy_timeout(db, 5000)) != SQLITE_OK) return fail(rc);
  if ((rc = sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
  if (!read_only) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &st, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_step(st);
    bool text_row = rc == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT;
    int step_rc = rc;
    sqlite3_finalize(st);
    if (!text_row) {
      if (step_rc != SQLITE_ROW && step_rc != SQLITE_DONE) return fail(step_rc);
      sqlite3_close_v2(db);
      return access_layer_error("PRAGMA journal_mode = WAL did not report a journal mode");
    }
    if ((rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK)
      return fail(rc);
    // A large write (deleting thousands of tasks) leaves a log as large as itself; the log is cut back to this
    // size whenever a checkpoint has emptied it, so the store does not keep that space for good.
    if ((rc = sqlite3_exec(db, "PRAGMA journal_size_limit = 1048576", nullptr, nullptr, nullptr)) != SQLITE_OK)
      return fail(rc);
  }
  std::shared_ptr<SharedConnection> conn(new SharedConnection(db));
  sqlite3_set_authorizer(db, &SharedConnection::authorize, conn.get());
  sqlite3_progress_handler(db, kProgressSteps, &SharedConnection::progress, conn.get());
  return conn;
}

void SharedConnection::close_for_good() {
  closed_.store(true, std::memory_order_release);
  sqlite3_interrupt(db_);
}

DbError SharedConnection::statement_error(int rc) {
  const Refusal refusal = take_refusal();
  if (closed()) return not_open_error();
  if (refusal == Refusal::PragmaWrite && (rc & 0xff) == SQLITE_AUTH) return refused_from_pages("PRAGMA");
  return connection_error(db_, rc);
}

SharedConnection::~SharedConnection() {
  cache_.clear();
  if (closed()) {
    // An interrupt that found no statement running stays pending, and would stop the checkpoint that closing
    // runs; preparing a statement while none runs clears it.
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1", -1, &st, nullptr) == SQLITE_OK) sqlite3_step(st);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db_);
}

Result<PoisonGuard> lock_connection(SharedConnection& conn) {
  auto guard = TRY(lock_or_internal(conn.mutex));
  if (conn.closed()) return not_open_error();
  return guard;
}

}  // namespace nimbra::db
