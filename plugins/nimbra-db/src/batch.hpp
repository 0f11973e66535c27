#pragma once
// A list of statements run as one transaction on one database: atomic (all or nothing) or resilient (each group
// in a savepoint of its own; a failed group is rolled back and reported, the others commit).
#include <cstdint>
#include <string>
#include <vector>

#include "nimbra/db/db_state.hpp"
#include "execute.hpp"
#include "nimbra/db/result.hpp"
#include "statement_gate.hpp"
#include "nimbra/db/stmt.hpp"

namespace nimbra::db {

struct FailedGroup {
  std::int64_t group = 0;
  std::string error;  // failure label, ": ", the error's message
};

struct BatchResult {
  std::vector<StatementResult> results;
  std::vector<FailedGroup> failed_groups;
  // The JSON text of {"results": [...], "failedGroups": [{"group", "error"}]}, members in this order.
  std::string to_json_text() const;
};

// The error's code name, or for a constraint failure the kind named by its SQLite code.
std::string failure_label(const DbError& e);

Result<StatementResult> run_guarded_statement(const CheckedStatements& checked, std::size_t position,
                                              SharedConnection& conn, ReplyBudget& budget);
Result<BatchResult> run_batch(DbState& state, const std::string& db, BatchMode mode, std::vector<Stmt>&& statements);

}  // namespace nimbra::db
