#pragma once
// The store's command layer without the framework: the command table (name -> argument reader -> blocking body),
// the common body runner (exception capture, the failure log line) and a JSON-in/JSON-out dispatch for callers
// that have no bridge (tests, benchmarks).
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nimbra/db/command_args.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

// The blocking part of one call: runs on a worker thread with the store state.
using CommandBody = std::function<Result<ojson>(DbState&)>;

struct PreparedCall {
  CommandBody body;
  // Calls with the same non-empty lane touch the same connection; they are run one after another so that a long
  // batch holds one worker, not one per waiting call. Empty: no lane.
  std::string lane;
};

// What reading a call's arguments gives: a prepared call, or the argument issue that stops it.
using ReadResult = std::variant<PreparedCall, ArgIssue>;

// Reads the arguments (on the caller's thread) into a prepared call, or reports an argument issue.
using ReadCall = std::function<ReadResult(json&& args, DbState& state)>;

// A command body's reply from a result whose value knows its JSON form.
template <class T>
Result<ojson> as_json(Result<T>&& r) {
  return TRY(std::move(r)).to_json();
}

// A command body's reply from a status: null when it succeeded.
inline Result<ojson> as_null(Status&& s) {
  TRY(std::move(s));
  return ojson(nullptr);
}

struct CommandEntry {
  std::string name;
  ReadCall read;
};

class CommandTable {
 public:
  void add(std::string name, ReadCall read);
  // Exact, case-sensitive match; nullptr for any other name.
  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<CommandEntry> entries_;
};

// The store's 23 commands.
const CommandTable& command_table();

// "[nimbra-db] <cmd> failed: <code>\n"; the message is never logged.
std::string failure_log_line(std::string_view cmd, const DbError& e);
void log_command_failure(std::string_view cmd, const DbError& e);
// Writes one whole line to standard error in a single write.
void write_stderr_line(std::string_view line);

// Runs a body: an exception becomes "internal" "<cmd> panicked"; every failure is logged.
Result<ojson> run_command_body(const std::string& cmd, DbState& state, const CommandBody& body);

// The framework's wording for an argument issue.
std::string arg_issue_text(std::string_view cmd, const ArgIssue& issue);

// A refusal before any store work: an unknown command or an argument issue.
struct CallError {
  std::string message;
};
using DispatchResult = std::variant<ojson, DbError, CallError>;

// One call, synchronously on the calling thread.
DispatchResult dispatch(DbState& state, const std::string& cmd, json args);

}  // namespace nimbra::db
