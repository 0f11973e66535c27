#pragma once
// The error value of the app's own commands.
#include <string>

#include "nimbra/fw/json.hpp"
#include "nimbra/fw/result.hpp"

namespace nimbra::host {

struct CmdError {
  std::string code;
  std::string message;
  bool operator==(const CmdError&) const = default;
};

CmdError cmd_error(const char* code, std::string message);
CmdError cmd_error_str(const std::string& code, const std::string& message);
CmdError cmd_error_from_framework(fw::Error error);
// {"code", "message"} in that order.
fw::ojson cmd_error_json(const CmdError& e);
// The bridge's error value: the JSON form (or the writer's error text should writing fail).
fw::json cmd_error_into_ipc(const CmdError& e);
// CmdError { code: "…", message: "…" } with backslash escapes, for log lines.
std::string cmd_error_debug(const CmdError& e);

// A command body's outcome: nothing, or a CmdError.
using CmdStatus = std::optional<CmdError>;

}  // namespace nimbra::host
