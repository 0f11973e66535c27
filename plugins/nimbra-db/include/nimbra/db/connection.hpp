#pragma once
// One SQLite connection behind its own lock, shared by reference count between the registry and the statements
// running on it. The connection is opened without SQLite's own mutex: its lock is its only guard.
#include <memory>
#include <string>

#include "nimbra/db/poison_mutex.hpp"
#include "nimbra/db/result.hpp"
#include "nimbra/db/statement_cache.hpp"

struct sqlite3;

namespace nimbra::db {

class SharedConnection {
 public:
  // Opens the file with the store's settings: busy timeout 5000 ms, foreign keys on, and for read-write
  // connections WAL and synchronous NORMAL. Page SQL on it can neither attach another file nor write one with
  // VACUUM INTO, and extensions cannot be loaded.
  static Result<std::shared_ptr<SharedConnection>> open(const std::string& path, bool read_only);

  SharedConnection(const SharedConnection&) = delete;
  SharedConnection& operator=(const SharedConnection&) = delete;
  ~SharedConnection();

  PoisonMutex mutex;

  // Use only while holding `mutex`.
  sqlite3* handle() const { return db_; }
  StatementCache& cache() { return cache_; }

 private:
  explicit SharedConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  StatementCache cache_;
};

// The failure SQLite reports on `db` right now, as a DbError.
DbError connection_error(sqlite3* db);
DbError connection_error(sqlite3* db, int rc);

// Runs SQL text of one or more statements to its end (the store's own control statements).
Status exec_sql(sqlite3* db, const char* sql);

}  // namespace nimbra::db
