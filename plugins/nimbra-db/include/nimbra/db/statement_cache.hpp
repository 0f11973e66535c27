#pragma once
// A connection's prepared statements, kept for reuse: up to 16, the least recently used finalised first.
// Touched only under the connection's lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace nimbra::db {

class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 16;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // Takes the statement for `key` out of the cache; nullptr when there is none.
  sqlite3_stmt* take(std::string_view key);
  // Puts a statement back as the most recently used one (its bindings already cleared). A statement that was
  // taken keeps its entry while it runs, so putting it back allocates nothing.
  void put(std::string_view key, sqlite3_stmt* stmt);
  void clear();
  // Statements held, running ones included.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    sqlite3_stmt* stmt;
    std::uint64_t last_used;
    bool taken;
  };
  std::vector<Entry> entries_;
  std::uint64_t tick_ = 0;
};

}  // namespace nimbra::db
