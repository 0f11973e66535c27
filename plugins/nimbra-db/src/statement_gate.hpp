#pragma once
// Every SQL text from a page passes here before any connection is touched: transaction control and switching
// foreign-key enforcement are refused (batches own the transaction, connections keep foreign keys on), a text
// must hold one statement, bind values are converted, and "$N" placeholders become SQLite's "?N".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/result.hpp"
#include "sql_value.hpp"
#include "nimbra/db/stmt.hpp"

namespace nimbra::db {

struct CheckedStmt {
  std::optional<std::int64_t> group;
  std::optional<Expect> expect;
  std::string sql;  // rewritten
  // Where its bind values sit in CheckedStatements::values.
  std::size_t first_value = 0;
  std::size_t value_count = 0;
};

// The checked statements of one call. The bind values of all statements share one list, so that a batch of many
// statements needs no allocation per statement for them.
struct CheckedStatements {
  std::vector<CheckedStmt> stmts;
  std::vector<SqlValue> values;
  std::span<const SqlValue> values_of(const CheckedStmt& s) const {
    return std::span<const SqlValue>(values.data() + s.first_value, s.value_count);
  }
};

// Checks in order; the first failure is returned with its statement's index. Consumes the statements.
Result<CheckedStatements> check_statements(std::vector<Stmt>&& stmts);
// Checks one statement and appends it to `into`.
Status check_statement(std::uint64_t index, Stmt&& stmt, CheckedStatements& into);

// The refusal of a statement the store does not accept from pages: "SqlExecutor: <WORD> is not accepted from JS".
DbError refused_from_pages(std::string_view upper_word);

std::string_view skip_blanks_and_comments(std::string_view text);
std::string_view leading_keyword(std::string_view text);
Status refuse_transaction_control(std::string_view sql);
Status check_single_statement(std::string_view sql);
// "$" directly followed by a digit becomes "?", except inside string literals, quoted names, comments and
// unquoted names (where SQLite reads "$" as part of the name).
std::string rewrite_dollar_params(std::string sql);

}  // namespace nimbra::db
