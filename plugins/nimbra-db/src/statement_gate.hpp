#pragma once
// Every SQL text from a page passes here before any connection is touched: transaction control and switching
// foreign-key enforcement are refused (batches own the transaction, connections keep foreign keys on), a text
// must hold one statement, bind values must be of the kinds the store binds, and "$N" placeholders become
// SQLite's "?N".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "nimbra/db/result.hpp"
#include "nimbra/db/stmt.hpp"
#include "sql_value.hpp"

namespace nimbra::db {

// The SQL texts of one call, each gated and rewritten once however many statements repeat it. Texts are keyed by
// views of the call's own strings, which must outlive this.
class GatedTexts {
 public:
  // The rewritten text of `sql`, gated the first time it is seen.
  Result<const std::string*> gate(std::string_view sql);
  // The rewritten text of a text that passed `gate`.
  const std::string& rewritten(std::string_view sql);

 private:
  std::unordered_map<std::string_view, std::string> texts_;
  // The text asked for last, as statements of a batch often repeat one text.
  std::string_view last_sent_;
  const std::string* last_ = nullptr;
};

// Checks one statement, its text first, then its bind values (an array, or nullptr or null for none); a failure
// names the statement's index.
Status check_statement(std::uint64_t index, std::string_view sql, const json* params, GatedTexts& texts);
// Checks a list of statement objects whose members were checked by the argument reader, in order; the first
// failure ends the check.
Status check_statements(const json::array_t& statements, GatedTexts& texts);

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
