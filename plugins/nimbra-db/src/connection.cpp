#include "nimbra/db/connection.hpp"

#include <sqlite3.h>

#include <cstring>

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

// Keeps page SQL inside the database it was sent to: no other file may be attached (VACUUM INTO attaches its
// target the same way), foreign-key enforcement cannot be switched in any spelling, and the process-wide
// temporary-file folders cannot be moved.
int store_authorizer(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
      // Only the in-memory and the private temporary database (the empty name, which VACUUM itself uses).
      if (arg1 && (arg1[0] == 0 || std::strcmp(arg1, ":memory:") == 0)) return SQLITE_OK;
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (arg2 && (equals_ascii_fold(arg1, "foreign_keys") || equals_ascii_fold(arg1, "temp_store_directory") ||
                   equals_ascii_fold(arg1, "data_store_directory")))
        return SQLITE_DENY;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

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
  }
  sqlite3_set_authorizer(db, store_authorizer, nullptr);
  return std::shared_ptr<SharedConnection>(new SharedConnection(db));
}

SharedConnection::~SharedConnection() {
  cache_.clear();
  sqlite3_close_v2(db_);
}

}  // namespace nimbra::db
