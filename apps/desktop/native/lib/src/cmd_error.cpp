/*
 * Builds command errors, a code with a message, and turns them into what a command may answer.
 * Framework errors come in under the code "internal". cmd_outcome closes the path: a good status
 * becomes ok with null, a bad one goes through cmd_rejected and cmd_error_into_ipc to become the
 * rejection payload.
 */
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::host {

CmdError cmd_error(const char* code, std::string message) { return CmdError{code, std::move(message)}; }

CmdError cmd_error_str(const std::string& code, const std::string& message) { return CmdError{code, message}; }

CmdError cmd_error_from_framework(fw::Error error) { return CmdError{"internal", std::move(error.message)}; }

CmdStatus host_status(fw::Status st) {
  if (!st.ok()) return cmd_error_from_framework(std::move(st).error());
  return {};
}

fw::Outcome cmd_rejected(const CmdError& e) { return fw::Outcome::rejected(cmd_error_into_ipc(e)); }

fw::Outcome cmd_outcome(const CmdStatus& st) { return st.ok() ? fw::Outcome::ok(nullptr) : cmd_rejected(st.error()); }

fw::ojson cmd_error_json(const CmdError& e) {
  fw::ojson j = fw::ojson::object();
  j["code"] = e.code;
  j["message"] = e.message;
  return j;
}

// The dump's text is thrown away; it runs only because it throws on bad UTF-8. A message holding a
// stray 0xFF byte therefore reaches the page as a plain string, the exception's text, and not as a
// code/message object.
fw::json cmd_error_into_ipc(const CmdError& e) {
  // Sorted keys keep the record's order: "code" before "message".
  fw::json j = {{"code", e.code}, {"message", e.message}};
  try {
    (void)j.dump();  // refuses text that is not UTF-8
    return j;
  } catch (const std::exception& ex) {
    return fw::json(std::string(ex.what()));
  }
}

namespace {
// Escapes only the five characters below; other control characters and non-ASCII bytes pass
// through unchanged.
std::string debug_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}
}  // namespace

std::string cmd_error_debug(const CmdError& e) {
  return "CmdError { code: " + debug_quote(e.code) + ", message: " + debug_quote(e.message) + " }";
}

}  // namespace nimbra::host
