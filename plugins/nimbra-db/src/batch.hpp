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

// The error's code name, or for a constraint failure the kind named by its SQLite code.
std::string failure_label(const DbError& e);

// Runs the statement at `position` of a batch whose texts passed `texts`, and checks its guard.
Result<StatementResult> run_guarded_statement(const json& statement, std::size_t position, GatedTexts& texts,
                                              StatementRunner& runner, ReplyBudget& budget);
// Runs a list of checked statement objects (see ArgReader::required_statements), binding each one's parameters
// straight from its JSON values, and answers the JSON text of {"results": [...], "failedGroups": [...]}.
Result<std::string> run_batch(DbState& state, const std::string& db, BatchMode mode, const json& statements);

}  // namespace nimbra::db
