#pragma once
// One batch sent in several calls: begin opens a pending batch, parts append to it, commit takes it out and runs
// it as one batch. Nothing touches the database before commit.
#include <string>
#include <vector>

#include "batch.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

// {"batchId": "b<n>"}
Result<std::string> batch_session_begin(DbState& state, const std::string& db, BatchMode mode);
// Appends a part's checked statement objects (an array), moving them out of `statements`.
Status batch_session_append(DbState& state, const std::string& batch_id, json&& statements);
// The JSON text of the batch's answer (see run_batch).
Result<std::string> batch_session_commit(DbState& state, const std::string& batch_id);
// Notes a part of a pending batch as the page sends it, before it runs: a refused part (its arguments could not be
// read) marks the batch failed; an accepted one is counted and answers the batch's database, so that the part runs
// in that database's lane, in the order sent, before the commit. Nothing when the batch is not pending.
std::optional<std::string> note_batch_part(DbState& state, const std::string& batch_id, bool refused);
// The database of a pending batch, if it is pending.
std::optional<std::string> pending_batch_db(DbState& state, const std::string& batch_id);

}  // namespace nimbra::db
