#pragma once
// The store's one error record: a code from a fixed list, a message for people, and optionally the failing
// statement's position and SQLite's extended result code.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nimbra::db {

using json = nlohmann::json;           // objects keep their keys in ascending byte order
using ojson = nlohmann::ordered_json;  // objects keep the order in which members were added

enum class DbErrorCode : std::uint8_t {
  InvalidArgument = 0,
  Unsupported = 1,
  GuardMismatch = 2,
  Constraint = 3,
  DiskFull = 4,
  Locked = 5,
  Corrupt = 6,
  ReadOnly = 7,
  IoError = 8,
  Unavailable = 9,
  SqlError = 10,
  TooLarge = 11,
  Cancelled = 12,
  OutsideScope = 13,
  V1NotFound = 14,
  V1CopyUnstable = 15,
  Internal = 16,
};

struct DbError {
  DbErrorCode code = DbErrorCode::Internal;
  std::string message;
  std::optional<std::uint64_t> statement_index;
  std::optional<std::int32_t> sqlite_code;

  DbError() = default;
  DbError(DbErrorCode c, std::string m) : code(c), message(std::move(m)) {}

  DbError&& at_statement(std::uint64_t index) && {
    statement_index = index;
    return std::move(*this);
  }
};

std::string_view db_error_code_name(DbErrorCode code);
// "unavailable: the database is not open"
std::string fmt_db_error_display(const DbError& e);
// {"code", "message", "sqliteCode"?, "statementIndex"?} with keys in ascending byte order.
json serialize_db_error(const DbError& e);
// Debug form: DbError { code: ..., message: "...", statement_index: ..., sqlite_code: ... }
std::ostream& operator<<(std::ostream& os, const DbError& e);
bool operator==(const DbError& a, const DbError& b);

// A failed file-system step: "io_error" with "<step>: <system text>".
DbError io_context_error(std::string_view step, int errno_value);

// A failure reported by SQLite. `message` is what the connection reported at the time (sqlite3_errmsg); without
// one the message is "Error code E: <description>".
struct SqliteFailure {
  int extended_code = 0;
  std::optional<std::string> message;
};
DbError map_sqlite_error(const SqliteFailure& failure);
// SQL text that failed to prepare with the generic error code at a known token offset.
DbError sql_input_error(std::string_view sqlite_message, std::string_view sql, int offset);
// A failure of the access layer itself (a value that cannot be handed to SQLite).
DbError access_layer_error(std::string description);

// Frequently used fixed errors.
DbError not_open_error();       // unavailable: "the database is not open"
DbError poisoned_lock_error();  // internal: "a lock was poisoned"

// True for the codes that end a resilient batch as a whole (disk_full .. unavailable).
bool is_batch_fatal(DbErrorCode code);

}  // namespace nimbra::db
