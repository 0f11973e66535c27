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
// The blocking part of a call whose answer can be large (rows, a batch's results): it writes the answer's JSON
// text itself, byte for byte what the JSON library would write for the same value.
using TextBody = std::function<Result<std::string>(DbState&)>;

struct PreparedCall {
  CommandBody body;
  // Calls with the same non-empty lane touch the same connection; they are run one after another so that a long
  // batch holds one worker, not one per waiting call. Empty: no lane.
  std::string lane;
  // Set for a call that writes its answer as text; `body` then answers the value that text holds.
  TextBody text_body;
};

// A call whose body writes its answer as JSON text.
PreparedCall text_call(TextBody body, std::string lane);

// What reading a call's arguments gives: a prepared call, or the argument error that stops it.
using ReadResult = ArgResult<PreparedCall>;

// Reads the arguments (on the caller's thread) into a prepared call, or reports an argument error.
using ReadCall = std::function<ReadResult(json&& args, DbState& state)>;

// A route: reads the arguments with an ArgReader (TRY on each read ends the call with its argument error) and
// binds them to the body; `bind(ArgReader&, DbState&) -> ReadResult`.
template <class Bind>
ReadCall route(Bind bind) {
  return [bind](json&& args, DbState& state) -> ReadResult {
    ArgReader reader(args);
    return bind(reader, state);
  };
}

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
Result<std::string> run_command_body(const std::string& cmd, DbState& state, const TextBody& body);

// A command name that the table does not hold.
struct UnknownCommand {
  std::string name;
};
// What one call gives without the bridge: its answer, the store's error, or the refusal before any store work
// (an argument error, an unknown command). The framework words the refusals for a page; see the plug-in.
using DispatchResult = std::variant<ojson, DbError, ArgumentError, UnknownCommand>;

// One call, synchronously on the calling thread. An answer written as text is read back into its value.
DispatchResult dispatch(DbState& state, const std::string& cmd, json args);

}  // namespace nimbra::db
