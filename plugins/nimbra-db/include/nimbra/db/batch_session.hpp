#pragma once
// One batch sent in several calls: begin opens a pending batch, parts append to it, commit takes it out and runs
// it as one batch. Nothing touches the database before commit.
#include <string>
#include <vector>

#include "nimbra/db/batch.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

// {"batchId": "b<n>"}
Result<std::string> batch_session_begin(DbState& state, const std::string& db, BatchMode mode);
Status batch_session_append(DbState& state, const std::string& batch_id, std::vector<Stmt>&& statements);
Result<BatchResult> batch_session_commit(DbState& state, const std::string& batch_id);
// The database of a pending batch, if it is pending.
std::optional<std::string> pending_batch_db(DbState& state, const std::string& batch_id);

}  // namespace nimbra::db
