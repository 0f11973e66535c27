#pragma once
// The two directions of the JSON value conventions shared with the front end: bind values from JSON, and column
// values to JSON. A 64-bit integer may arrive as {"bigint": "<decimal>"}, bytes travel as {"bytes": [0..255]}.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nimbra/db/result.hpp"

struct sqlite3_stmt;

namespace nimbra::db {

// The bytes of a {"bytes": [...]} value.
struct BlobView {
  std::span<const std::uint8_t> bytes;
  bool operator==(const BlobView& o) const { return std::ranges::equal(bytes, o.bytes); }
};

// A bind value as read from its JSON value, without copying it: Null, Integer, Real, Text (a view into the JSON
// string) or Blob (a view into the caller's byte buffer).
using BindValue = std::variant<std::monostate, std::int64_t, double, std::string_view, BlobView>;

// Reads one bind value; the bytes of a blob go to `bytes` (cleared first). Refusals are "invalid_argument"
// "unsupported bind value". The value views `value` and `bytes`, which must outlive it.
Result<BindValue> read_bind_value(const json& value, std::vector<std::uint8_t>& bytes);

// Checks every value of a statement's parameters: an array, or null for none.
Status check_bind_values(const json* params);

// Binds the parameters to `stmt`: parameter i gets element i - 1, or NULL past the end of the list. Texts are
// bound without a copy, so `params` must outlive the bindings. Answers SQLite's code of the first failed bind; the
// values were checked by check_bind_values before.
int bind_params(sqlite3_stmt* stmt, const json* params);

// Appends the value of column `col` of the current row as JSON text: a number, a string (text that is not UTF-8
// repaired), {"bytes": [...]} or null (also for a number that is not finite).
void append_column_json(std::string& out, sqlite3_stmt* stmt, int col);

}  // namespace nimbra::db
