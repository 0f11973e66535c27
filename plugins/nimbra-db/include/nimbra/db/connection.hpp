#pragma once
// One SQLite connection behind its own lock, shared by reference count between the registry and the statements
// running on it. The connection is opened without SQLite's own mutex: its lock is its only guard.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "nimbra/db/poison_mutex.hpp"
#include "nimbra/db/result.hpp"
#include "nimbra/db/statement_cache.hpp"

struct sqlite3;

namespace nimbra::db {

// Per-connection bounds on what page SQL can make SQLite hold: one string, blob or row, and one statement's text.
// Attachments travel as files, never through SQL, so these stay far above what the front end stores.
inline constexpr int kValueLengthLimit = 8 * 1024 * 1024;   // SQLITE_LIMIT_LENGTH
inline constexpr int kSqlLengthLimit = 4 * 1024 * 1024;     // SQLITE_LIMIT_SQL_LENGTH

class SharedConnection {
 public:
  // Opens the file with the store's settings: busy timeout 5000 ms, foreign keys on, and for read-write
  // connections WAL and synchronous NORMAL, the limits above, and no FTS3 tokenizer registration. Page SQL on it
  // can neither attach another file nor write one with VACUUM INTO, cannot load extensions or register
  // tokenizers, and may read pragmas but set none.
  static Result<std::shared_ptr<SharedConnection>> open(const std::string& path, bool read_only);

  SharedConnection(const SharedConnection&) = delete;
  SharedConnection& operator=(const SharedConnection&) = delete;
  // Finalises the cached statements and closes the connection; the last connection of a WAL database
  // checkpoints and removes its -wal and -shm files here.
  ~SharedConnection();

  PoisonMutex mutex;

  // Use only while holding `mutex`.
  sqlite3* handle() const { return db_; }
  StatementCache& cache() { return cache_; }

  // The database was closed by the page or by the program's exit: the statement running on it is interrupted, and
  // nothing runs on it any more. Safe from any thread.
  void close_for_good();
  bool closed() const { return closed_.load(std::memory_order_acquire); }

  // What the authorizer refused while the current statement was prepared (use only while holding `mutex`).
  enum class Refusal { None, PragmaWrite };
  Refusal take_refusal() { return std::exchange(refusal_, Refusal::None); }

  // The failure SQLite reports for the statement that just failed with `rc`, as a DbError: a refusal of the
  // authorizer becomes the store's own refusal, and any failure on a closed connection "the database is not
  // open".
  DbError statement_error(int rc);

 private:
  explicit SharedConnection(sqlite3* db) : db_(db) {}
  static int authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*);
  static int progress(void* self);

  sqlite3* db_;
  StatementCache cache_;
  std::atomic<bool> closed_{false};
  Refusal refusal_ = Refusal::None;
};

// Locks a connection for one statement or batch: "a lock was poisoned", or "the database is not open" once it
// was closed while the caller waited.
Result<PoisonGuard> lock_connection(SharedConnection& conn);

// The failure SQLite reports on `db` right now, as a DbError.
DbError connection_error(sqlite3* db);
DbError connection_error(sqlite3* db, int rc);

// Runs SQL text of one or more statements to its end (the store's own control statements).
Status exec_sql(sqlite3* db, const char* sql);

}  // namespace nimbra::db
