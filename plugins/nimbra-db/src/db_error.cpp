/*
 * Turns failures of SQLite, file operations and the access layer into DbError values, and writes
 * those out as display text, JSON or a stream form. The three written forms take the code's name
 * from one table indexed by the enum's numeric value. is_batch_fatal compares the same numeric
 * values, so both depend on the order of the enum.
 */
#include "nimbra/db/db_error.hpp"

#include <sqlite3.h>

#include <cstring>
#include <ostream>

namespace nimbra::db {

namespace {
// The position is the key: a code added to or moved within DbErrorCode needs the same change here,
// or errors get another code's name.
constexpr std::string_view kCodeNames[] = {
    "invalid_argument", "unsupported", "guard_mismatch", "constraint",    "disk_full",    "locked",
    "corrupt",          "read_only",   "io_error",       "unavailable",   "sql_error",    "too_large",
    "cancelled",        "outside_scope", "v1_not_found", "v1_copy_unstable", "internal",
};
}  // namespace

std::string_view db_error_code_name(DbErrorCode code) {
  auto i = static_cast<std::size_t>(code);
  // A value outside the table reads as "internal"; a negative one becomes a huge index and ends
  // there too.
  return i < std::size(kCodeNames) ? kCodeNames[i] : std::string_view("internal");
}

std::string fmt_db_error_display(const DbError& e) {
  std::string out(db_error_code_name(e.code));
  out += ": ";
  out += e.message;
  return out;
}

json serialize_db_error(const DbError& e) {
  json j = json::object();
  j["code"] = std::string(db_error_code_name(e.code));
  j["message"] = e.message;
  // An absent optional leaves its member out of the object instead of writing null.
  if (e.sqlite_code) j["sqliteCode"] = *e.sqlite_code;
  if (e.statement_index) j["statementIndex"] = *e.statement_index;
  return j;
}

std::ostream& operator<<(std::ostream& os, const DbError& e) {
  os << "DbError { code: " << db_error_code_name(e.code) << ", message: " << json(e.message).dump()
     << ", statement_index: ";
  if (e.statement_index) os << "Some(" << *e.statement_index << ")"; else os << "None";
  os << ", sqlite_code: ";
  if (e.sqlite_code) os << "Some(" << *e.sqlite_code << ")"; else os << "None";
  return os << " }";
}

bool operator==(const DbError& a, const DbError& b) {
  return a.code == b.code && a.message == b.message && a.statement_index == b.statement_index &&
         a.sqlite_code == b.sqlite_code;
}

DbError io_context_error(std::string_view step, int errno_value) {
  std::string msg(step);
  msg += ": ";
  msg += std::strerror(errno_value);
  return DbError(DbErrorCode::IoError, std::move(msg));
}

DbError map_sqlite_error(const SqliteFailure& failure) {
  const int e = failure.extended_code;
  DbErrorCode code;
  // The low byte of an extended code is its primary code: 2067 (a unique constraint) gives 2067 &
  // 0xff = 19, SQLITE_CONSTRAINT. The full value is still kept in sqlite_code below.
  switch (e & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: code = DbErrorCode::Locked; break;
    case SQLITE_READONLY: code = DbErrorCode::ReadOnly; break;
    case SQLITE_IOERR: code = DbErrorCode::IoError; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: code = DbErrorCode::Corrupt; break;
    case SQLITE_FULL: code = DbErrorCode::DiskFull; break;
    case SQLITE_CANTOPEN: code = DbErrorCode::Unavailable; break;
    case SQLITE_CONSTRAINT: code = DbErrorCode::Constraint; break;
    default: code = DbErrorCode::SqlError; break;
  }
  std::string msg;
  if (failure.message) {
    msg = *failure.message;
  } else {
    msg = "Error code " + std::to_string(e) + ": " + sqlite3_errstr(e);
  }
  DbError err(code, std::move(msg));
  err.sqlite_code = e;
  return err;
}

DbError sql_input_error(std::string_view sqlite_message, std::string_view sql, int offset) {
  std::string msg(sqlite_message);
  msg += " in ";
  msg += sql;
  msg += " at offset ";
  msg += std::to_string(offset);
  return DbError(DbErrorCode::SqlError, std::move(msg));
}

DbError access_layer_error(std::string description) {
  return DbError(DbErrorCode::SqlError, std::move(description));
}

DbError not_open_error() { return DbError(DbErrorCode::Unavailable, "the database is not open"); }
DbError poisoned_lock_error() { return DbError(DbErrorCode::Internal, "a lock was poisoned"); }

bool is_batch_fatal(DbErrorCode code) {
  auto n = static_cast<int>(code);
  // Both ends count, so inserting a code between DiskFull and Unavailable makes it fatal as well.
  // Constraint and SqlError are mapped from SQLite too, but are listed outside this range.
  return n >= static_cast<int>(DbErrorCode::DiskFull) && n <= static_cast<int>(DbErrorCode::Unavailable);
}

}  // namespace nimbra::db
