#pragma once
// Reads a command's arguments by key. A missing required key or a value of the wrong JSON type is an argument
// error (the framework's, naming the argument), never a DbError. Values are moved out of `args`.
#include <optional>
#include <string>
#include <vector>

#include <nimbra/fw/outcome.hpp>

#include "nimbra/db/db_error.hpp"
#include "nimbra/db/stmt.hpp"

namespace nimbra::db {

// The store reports bad arguments with the framework's own types, header only: the store does not link the
// framework.
using fw::ArgumentError;
template <class T>
using ArgResult = fw::ArgResult<T>;

class ArgReader {
 public:
  explicit ArgReader(json& args) : args_(args) {}

  ArgResult<std::string> required_string(const char* key);
  ArgResult<std::optional<std::string>> optional_string(const char* key);  // absent or null: nullopt
  ArgResult<bool> optional_bool(const char* key);                          // absent or null: false
  ArgResult<json> optional_list(const char* key);                          // absent or null: an empty array
  ArgResult<json> required_object(const char* key);
  ArgResult<std::vector<std::string>> required_string_list(const char* key);
  ArgResult<BatchMode> required_mode(const char* key);
  // A list of statement objects, each checked in place and none copied: the list itself is handed over.
  ArgResult<json> required_statements(const char* key);
  // The value itself, of any JSON type, left in place for the caller to take apart.
  ArgResult<json*> required_value(const char* key);
  // A non-negative integer; a fraction or a negative number is refused.
  ArgResult<std::uint64_t> required_u64(const char* key);

 private:
  json& args_;
  json* find(const char* key);
};

// "invalid type: a string, expected <expected>": the argument readers' wording for a value of the wrong kind.
std::string invalid_type(const json& j, const char* expected);
// Checks one statement object; on failure returns why.
std::optional<std::string> check_stmt(const json& value);
// Reads a guard object; on failure returns why.
std::optional<std::string> read_expect(const json& value, Expect& out);

}  // namespace nimbra::db
