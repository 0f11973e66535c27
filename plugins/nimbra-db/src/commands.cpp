/*
 * Looks commands up by name, turns their arguments into prepared calls and runs the bodies.
 * dispatch does all three in one go on the calling thread and ignores the call's lane. Both
 * run_command_body overloads share run_body, which turns an exception into an Internal error and
 * logs a failed result before handing it back.
 */
#include "nimbra/db/commands.hpp"

#include <unistd.h>

#include <cerrno>

namespace nimbra::db {

// Replacing in place keeps names unique and names() in the order of first adding.
void CommandTable::add(std::string name, ReadCall read) {
  for (auto& e : entries_) {
    if (e.name == name) {
      e.read = std::move(read);
      return;
    }
  }
  entries_.push_back(CommandEntry{std::move(name), std::move(read)});
}

// The pointer leads into the table's own entries, so do not keep it across a later add.
const CommandEntry* CommandTable::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

// Takes only the name of the error code; the message stays out of the log, as it may quote paths
// or SQL.
std::string failure_log_line(std::string_view cmd, const DbError& e) {
  std::string line = "[nimbra-db] ";
  line += cmd;
  line += " failed: ";
  line += db_error_code_name(e.code);
  line += '\n';
  return line;
}

void write_stderr_line(std::string_view line) {
  // One write per line, so that lines of concurrent calls never interleave.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    // A short write goes on with the rest, and an interrupted one is retried. Other errors drop
    // the line, as there is nowhere left to report them.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void log_command_failure(std::string_view cmd, const DbError& e) { write_stderr_line(failure_log_line(cmd, e)); }

namespace {

template <class T>
Result<T> run_body(const std::string& cmd, DbState& state, const std::function<Result<T>(DbState&)>& body) {
  Result<T> result = [&]() -> Result<T> {
    try {
      return body(state);
    } catch (...) {
      return DbError(DbErrorCode::Internal, cmd + " panicked");
    }
  }();
  if (!result) log_command_failure(cmd, result.error());
  return result;
}

}  // namespace

Result<ojson> run_command_body(const std::string& cmd, DbState& state, const CommandBody& body) {
  return run_body(cmd, state, body);
}

Result<std::string> run_command_body(const std::string& cmd, DbState& state, const TextBody& body) {
  return run_body(cmd, state, body);
}

PreparedCall text_call(TextBody body, std::string lane) {
  // Both forms share the one body (and what it holds, such as a batch's statements), which runs once.
  auto shared = std::make_shared<TextBody>(std::move(body));
  PreparedCall call;
  call.body = [shared](DbState& s) -> Result<ojson> { return ojson::parse(TRY((*shared)(s))); };
  call.lane = std::move(lane);
  call.text_body = [shared](DbState& s) { return (*shared)(s); };
  return call;
}

// An unknown name returns before the arguments are touched. Errors from the reader return before
// run_command_body, so they are not logged here.
DispatchResult dispatch(DbState& state, const std::string& cmd, json args) {
  const CommandEntry* entry = command_table().find(cmd);
  if (!entry) return UnknownCommand{cmd};
  PreparedCall call = TRY(entry->read(std::move(args), state));
  return TRY(run_command_body(cmd, state, call.body));
}

}  // namespace nimbra::db
