#pragma once
// Reads a command's arguments by key. A missing required key or a value of the wrong JSON type is an argument
// issue (the framework's argument error, naming the argument), never a DbError. Values are moved out of `args`.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/db/db_error.hpp"
#include "nimbra/db/stmt.hpp"

namespace nimbra::db {

struct ArgIssue {
  std::string name;  // the argument's key
  std::string why;
};

class ArgReader {
 public:
  explicit ArgReader(json& args) : args_(args) {}

  std::string required_string(const char* key);
  std::optional<std::string> optional_string(const char* key);  // absent or null: nullopt
  bool optional_bool(const char* key);                          // absent or null: false
  json optional_list(const char* key);                          // absent or null: an empty array
  json required_object(const char* key);
  std::vector<std::string> required_string_list(const char* key);
  BatchMode required_mode(const char* key);
  std::vector<Stmt> required_statements(const char* key);

  const std::optional<ArgIssue>& issue() const { return issue_; }

 private:
  json& args_;
  std::optional<ArgIssue> issue_;
  json* find(const char* key);
  void fail(const char* key, std::string why);
};

// Reads one statement object; on failure returns why.
// "invalid type: a string, expected <expected>": the argument readers' wording for a value of the wrong kind.
std::string invalid_type(const json& j, const char* expected);
std::optional<std::string> read_stmt(json&& value, Stmt& out);
// Reads a guard object; on failure returns why.
std::optional<std::string> read_expect(const json& value, Expect& out);

}  // namespace nimbra::db
