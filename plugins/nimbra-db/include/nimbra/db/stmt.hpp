#pragma once
// A statement as a page sends it ({"sql", "params"?, "group"?, "expect"?}), read in place from its JSON object, its
// optional row-count guard, and the batch modes.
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

// The members of one statement object, found in one pass over its members; nullptr for an absent one. The
// object must outlive the view.
struct StmtView {
  const json* sql = nullptr;
  const json* params = nullptr;
  const json* group = nullptr;
  const json* expect = nullptr;
};
StmtView stmt_view(const json& statement);

// A checked statement's group: absent or null is none.
std::optional<std::int64_t> group_of(const StmtView& s);
// A checked statement's guard: absent or null is none.
std::optional<Expect> expect_of(const StmtView& s);

}  // namespace nimbra::db
