/*
 * Keeps prepared statements for reuse by their text. take lends out an idle entry, or answers null
 * when there is none; put brings it back with a fresh tick, or hands a new statement over to the
 * cache, which finalizes it later.
 */
#include "nimbra/db/statement_cache.hpp"

#include <sqlite3.h>

namespace nimbra::db {

sqlite3_stmt* StatementCache::take(std::string_view key) {
  for (Entry& e : entries_) {
    if (!e.taken && e.key.size() == key.size() && e.key == key) {
      e.taken = true;
      return e.stmt;
    }
  }
  return nullptr;
}

void StatementCache::put(std::string_view key, sqlite3_stmt* stmt) {
  if (!stmt) return;
  for (Entry& e : entries_) {
    if (e.stmt == stmt) {
      e.taken = false;
      e.last_used = ++tick_;
      return;
    }
  }
  // A statement new to the cache: drop one of the same text, then the least recently used when full.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->taken && it->key == key) {
      sqlite3_finalize(it->stmt);
      entries_.erase(it);
      break;
    }
  }
  // Lent entries are never victims, so with all of them taken the list grows past kCapacity.
  if (entries_.size() >= kCapacity) {
    auto victim = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (!it->taken && (victim == entries_.end() || it->last_used < victim->last_used)) victim = it;
    if (victim != entries_.end()) {
      sqlite3_finalize(victim->stmt);
      entries_.erase(victim);
    }
  }
  entries_.push_back(Entry{std::string(key), stmt, ++tick_, false});
}

// Finalizes lent statements too, so none may still be in use.
void StatementCache::clear() {
  for (auto& e : entries_) sqlite3_finalize(e.stmt);
  entries_.clear();
}

}  // namespace nimbra::db
