#pragma once
// Single statements: `execute` answers a StatementResult, `select` only its rows. run_statement is also what
// batches run for each of their statements.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/connection.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"
#include "sql_value.hpp"

namespace nimbra::db {

struct StatementResult {
  std::uint64_t rows_affected = 0;
  std::optional<std::int64_t> last_insert_id;
  std::optional<ojson> rows;  // an array of row objects when the statement has result columns

  // {"rowsAffected", "lastInsertId"?, "rows"?} in this order.
  ojson to_json() &&;
};

// The most that the rows of one call may come to, as an estimate of the memory they take as JSON values (a
// fixed charge per value and member, plus the bytes of texts and names; a blob byte is one JSON number). A call
// whose rows would pass it fails with "too_large" before they are built.
inline constexpr std::size_t kReplyCapBytes = 256u * 1024 * 1024;

// What is left of the reply cap for one call; a batch shares one between its statements.
struct ReplyBudget {
  std::size_t left = kReplyCapBytes;
};

// Runs one checked statement; the caller holds the connection's lock.
Result<StatementResult> run_statement(SharedConnection& conn, std::string_view sql,
                                      std::span<const SqlValue> values, ReplyBudget& budget);

Result<StatementResult> execute_statement(DbState& state, const std::string& db, std::string sql, json params);
// The rows of execute_statement, or an empty array when the statement has no result columns.
Result<ojson> select_rows(DbState& state, const std::string& db, std::string sql, json params);

}  // namespace nimbra::db
