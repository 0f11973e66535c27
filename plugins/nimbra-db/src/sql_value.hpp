#pragma once
// The two directions of the JSON value conventions shared with the front end: bind values from JSON, and column
// values to JSON. A 64-bit integer may arrive as {"bigint": "<decimal>"}, bytes travel as {"bytes": [0..255]}.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "nimbra/db/result.hpp"

struct sqlite3_stmt;

namespace nimbra::db {

struct Blob {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Blob&) const = default;
};

// Null, Integer, Real, Text, Blob.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// Refusals are "invalid_argument" "unsupported bind value". A string is moved out of `value`.
Result<SqlValue> json_to_sql_value(json&& value);
Result<SqlValue> json_to_sql_value(const json& value);

// Appends the value of column `col` of the current row as JSON text: a number, a string (text that is not UTF-8
// repaired), {"bytes": [...]} or null (also for a number that is not finite).
void append_column_json(std::string& out, sqlite3_stmt* stmt, int col);

}  // namespace nimbra::db
