#pragma once
// The store's one shared state: fixed folders, the journal and attachment parts, the open connections, the
// chunked batches being assembled and the batch counter. Built once at plug-in setup, never replaced.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nimbra/db/attachments_state.hpp"
#include "nimbra/db/connection.hpp"
#include "nimbra/db/journal_state.hpp"
#include "nimbra/db/poison_mutex.hpp"
#include "nimbra/db/stmt.hpp"

namespace nimbra::db {

// The registry record of one open database handle.
struct ConnectionEntry {
  std::string path;  // the handle text
  std::shared_ptr<SharedConnection> connection;
  std::uint64_t open_count = 1;  // opens not yet matched by a close
  bool read_only = false;
};

// A chunked batch being assembled; its statements reach the gate only at commit.
struct PendingBatch {
  std::string db;
  BatchMode mode = BatchMode::Atomic;
  json statements = json::array();  // the parts' statement objects, checked as each part was read
  // Parts accepted from the page and parts appended: a commit that finds fewer appended than accepted, or a part
  // that was refused, fails as a whole.
  std::uint64_t parts_sent = 0;
  std::uint64_t parts_appended = 0;
  bool part_refused = false;
};

struct DbState {
  DbState(std::string data_root, std::string v1_folder, std::string temp_folder);
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  const std::string data_root;
  const std::string v1_folder;
  const std::string temp_folder;
  JournalState journal;
  AttachmentsState attachments;

  // Lock order: connections_lock before pending_batches_lock; a connection's own lock only after
  // connections_lock is released.
  PoisonMutex connections_lock;
  std::unordered_map<std::string, ConnectionEntry> connections;  // guarded by connections_lock

  PoisonMutex pending_batches_lock;
  std::unordered_map<std::string, PendingBatch> pending_batches;  // guarded by pending_batches_lock

  std::atomic<std::uint64_t> batch_counter{0};
};

std::shared_ptr<DbState> new_db_state(std::string data_root, std::string v1_folder, std::string temp_folder);

}  // namespace nimbra::db
