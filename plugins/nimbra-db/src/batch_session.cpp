/*
 * Collects the statements of a batch that arrives in several calls and hands them to run_batch as
 * one list. The pending batches sit in one map that every function here reaches under its lock.
 * note_batch_part counts the parts sent and batch_session_append those that arrived, and commit
 * compares the two, so a part must be noted before the commit that should wait for it.
 */
#include "batch_session.hpp"

#include "connections.hpp"

namespace nimbra::db {

namespace {
DbError unknown_batch() { return DbError(DbErrorCode::Unavailable, "unknown batch"); }
}  // namespace

Result<std::string> batch_session_begin(DbState& state, const std::string& db, BatchMode mode) {
  // The connection itself is not kept; the lookup makes a database that cannot be had fail here,
  // before an id is taken. run_batch looks it up again.
  TRY(get_connection(state, db));
  const std::uint64_t n = state.batch_counter.fetch_add(1) + 1;
  std::string id = "b" + std::to_string(n);
  auto guard = TRY(lock_or_internal(state.pending_batches_lock));
  state.pending_batches.emplace(id, PendingBatch{db, mode});
  return id;
}

Status batch_session_append(DbState& state, const std::string& batch_id, json&& statements) {
  auto guard = TRY(lock_or_internal(state.pending_batches_lock));
  auto it = state.pending_batches.find(batch_id);
  if (it == state.pending_batches.end()) return unknown_batch();
  // Counted before the content is looked at, so an empty part also satisfies the check at commit.
  ++it->second.parts_appended;
  json& held = it->second.statements;
  auto* part = statements.get_ptr<json::array_t*>();
  if (!part) return {};  // the reader hands over an array, never anything else
  auto* listed = held.get_ptr<json::array_t*>();
  // The first statements take over the whole array in one move. Later parts go behind them, so
  // parts of 3 and 2 statements end up at positions 0 to 4.
  if (!listed || listed->empty()) {
    held = std::move(statements);
  } else {
    auto& list = *listed;
    list.reserve(list.size() + part->size());
    for (json& s : *part) list.push_back(std::move(s));
  }
  return {};
}

Result<std::string> batch_session_commit(DbState& state, const std::string& batch_id) {
  PendingBatch batch;
  {
    // The lock covers only the removal. The batch then belongs to this call alone, and other
    // batches can go on while it runs.
    auto guard = TRY(lock_or_internal(state.pending_batches_lock));
    auto it = state.pending_batches.find(batch_id);
    if (it == state.pending_batches.end()) return unknown_batch();
    batch = std::move(it->second);
    state.pending_batches.erase(it);
  }
  // The batch has already left the map: with 3 parts sent and 2 appended this call fails, and a
  // second commit answers "unknown batch".
  if (batch.part_refused || batch.parts_appended < batch.parts_sent)
    return DbError(DbErrorCode::InvalidArgument, "a part of this batch failed or is missing");
  return run_batch(state, batch.db, batch.mode, batch.statements);
}

std::optional<std::string> note_batch_part(DbState& state, const std::string& batch_id, bool refused) {
  auto guard = lock_or_internal(state.pending_batches_lock);
  if (!guard) return std::nullopt;
  auto it = state.pending_batches.find(batch_id);
  if (it == state.pending_batches.end()) return std::nullopt;
  if (refused) {
    // The flag alone makes commit fail, so a refused part is not added to parts_sent.
    it->second.part_refused = true;
    return std::nullopt;
  }
  ++it->second.parts_sent;
  return it->second.db;
}

std::optional<std::string> pending_batch_db(DbState& state, const std::string& batch_id) {
  auto guard = lock_or_internal(state.pending_batches_lock);
  if (!guard) return std::nullopt;
  auto it = state.pending_batches.find(batch_id);
  if (it == state.pending_batches.end()) return std::nullopt;
  return it->second.db;
}

}  // namespace nimbra::db
