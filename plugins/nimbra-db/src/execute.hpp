#pragma once
// Single statements: `execute` answers a StatementResult, `select` only its rows. run_statement is also what
// batches run for each of their statements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/connection.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"
#include "sql_value.hpp"

namespace nimbra::db {

// How result rows are written:
//  - Objects: an array of row objects;
//  - Table: the column names once, then each row as an array of values in that order
//    ({"columns":[...],"rows":[[...],...]}), which spares a bulk read the names per row;
//  - Columns: the column names once, the number of rows, then one entry per column in the names' order
//    ({"columns":[...],"count":n,"values":[...]}): an array of the column's values, one per row, or a single
//    value when every row holds that same value (never a blob, each row's byte array stays its own). A bulk read
//    then spares the separators of every row and the repeats of a column that does not vary.
// Every form carries the same names, values and order; a statement without result columns answers [] in each.
enum class RowForm { Objects, Table, Columns };

// Result rows, written as the JSON text of their RowForm.
struct RowsText {
  std::string text = "[]";
  std::size_t count = 0;
  std::size_t size() const { return count; }  // the number of rows
};

struct StatementResult {
  std::uint64_t rows_affected = 0;
  std::optional<std::int64_t> last_insert_id;
  std::optional<RowsText> rows;  // when the statement has result columns

  // Appends {"rowsAffected", "lastInsertId"?, "rows"?} in this order.
  void append_json(std::string& out) const;
};

// The most that the rows of one call may come to, as an estimate of the memory they take as JSON values (a
// fixed charge per value and member, plus the bytes of texts and names; a blob byte is one JSON number). A call
// whose rows would pass it fails with "too_large" before they are built.
inline constexpr std::size_t kReplyCapBytes = 256u * 1024 * 1024;

// What is left of the reply cap for one call; a batch shares one between its statements.
struct ReplyBudget {
  std::size_t left = kReplyCapBytes;
};

// Runs checked statements on one connection whose lock the caller holds. The statement prepared for the last text
// stays out of the cache while the next statement has the same text, as most of a batch's statements do: a run of
// them skips the cache and the clearing of bindings (every run binds all parameters again). It goes back to the
// cache, its bindings cleared, when the text changes and when the runner ends. The texts given must outlive it.
class StatementRunner {
 public:
  explicit StatementRunner(SharedConnection& conn) : conn_(conn) {}
  StatementRunner(const StatementRunner&) = delete;
  StatementRunner& operator=(const StatementRunner&) = delete;
  ~StatementRunner();

  // Runs one statement (its rewritten text, its parameters bound straight from their JSON values: an array, or
  // nullptr or null for none).
  Result<StatementResult> run(std::string_view sql, const json* params, ReplyBudget& budget,
                              RowForm form = RowForm::Objects);
  SharedConnection& connection() { return conn_; }

 private:
  Result<sqlite3_stmt*> acquire(std::string_view sql);
  void release();

  SharedConnection& conn_;
  std::string_view sent_;  // the text as given
  std::string_view key_;   // the same, trimmed: the cache's key
  sqlite3_stmt* stmt_ = nullptr;
};

// `params` is an array of bind values.
Result<StatementResult> execute_statement(DbState& state, const std::string& db, const std::string& sql,
                                          const json& params, RowForm form = RowForm::Objects);
// The JSON text of execute_statement's answer.
Result<std::string> execute_statement_text(DbState& state, const std::string& db, const std::string& sql,
                                           const json& params);
// The JSON text of the rows of execute_statement in `form`, or an empty array when the statement has no result
// columns (whatever the form).
Result<std::string> select_rows(DbState& state, const std::string& db, const std::string& sql, const json& params,
                                RowForm form = RowForm::Objects);

}  // namespace nimbra::db
