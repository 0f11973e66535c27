#pragma once
// A statement as a page sends it, its optional row-count guard, and the batch modes.
#include <cstdint>
#include <optional>
#include <string>

#include "nimbra/db/db_error.hpp"

namespace nimbra::db {

// A guard on the number of rows a statement changed.
struct Expect {
  enum class Kind { Exact, AtLeast };
  Kind kind = Kind::Exact;
  std::uint64_t n = 0;
  bool holds(std::uint64_t rows_affected) const { return kind == Kind::Exact ? rows_affected == n : rows_affected >= n; }
};

enum class BatchMode { Atomic, Resilient };

struct Stmt {
  std::string sql;
  json params;  // an array, or null for none
  std::optional<std::int64_t> group;
  std::optional<Expect> expect;
};

}  // namespace nimbra::db
