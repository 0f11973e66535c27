#pragma once
// The failed-writes journal's part of the store state: where the journal lives and the lock that serialises all
// journal work. The journal operations themselves live beside it (journal.*).
#include <optional>
#include <string>
#include <vector>

#include "nimbra/db/db_error.hpp"
#include "nimbra/db/paths.hpp"
#include "nimbra/db/poison_mutex.hpp"

namespace nimbra::db {

struct JournalState {
  explicit JournalState(std::string journal_path) : path(std::move(journal_path)) {}

  const std::string path;  // data root + "/failed-writes.jsonl"
  // Held for the whole of every journal operation; guards retry_list.
  PoisonMutex lock;
  // Entries whose append failed, kept in memory until a read writes them; absent unless switched on at setup.
  std::optional<std::vector<json>> retry_list;
};

inline void enable_retry_list(JournalState& journal) {
  PoisonGuard g(journal.lock);
  journal.retry_list.emplace();
}

}  // namespace nimbra::db
