#pragma once
// The error value of the app's own commands, the result type of their bodies, and the one place where a host
// error becomes the command outcome a page receives.
#include <string>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"
#include "nimbra/fw/outcome.hpp"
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

// A command body's result: a value or a CmdError; `CmdStatus` when there is no value.
template <class T>
using CmdResult = base::Result<T, CmdError>;
using CmdStatus = CmdResult<void>;

// A framework status as a host status: a framework error is an "internal" CmdError carrying its message.
CmdStatus host_status(fw::Status st);
template <class T>
CmdResult<T> host_result(fw::Result<T> r) {
  if (!r.ok()) return cmd_error_from_framework(std::move(r).error());
  return std::move(r).value();
}

// The page-visible outcome of a host command body: null on success, else the error's bridge value.
fw::Outcome cmd_outcome(const CmdStatus& st);
fw::Outcome cmd_rejected(const CmdError& e);

}  // namespace nimbra::host
