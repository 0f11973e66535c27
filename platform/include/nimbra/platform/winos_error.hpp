#pragma once
// The shell integration's one error record: a kind out of six and a message, its JSON form for pages, its text
// form for logs, and the failure line that names only the operation and the kind.
#include <cstdint>
#include <string>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::platform {

enum class WinosErrorKind : std::uint8_t {
  TooManyActions = 0,
  BadUri = 1,
  InvalidModel = 2,
  Unavailable = 3,
  IoError = 4,
  Internal = 5,
};

struct WinosError {
  WinosErrorKind kind = WinosErrorKind::Internal;
  std::string message;
  bool operator==(const WinosError&) const = default;
};

template <class T>
using WinosResult = base::Result<T, WinosError>;
using WinosStatus = WinosResult<void>;

// "too_many_actions", "bad_uri", "invalid_model", "unavailable", "io_error" or "internal".
const char* winos_code(WinosErrorKind kind);
// {"code": ..., "message": ...}, in that order.
fw::ojson winos_error_json(const WinosError& e);
// The code, ": " and the message.
std::string winos_error_text(const WinosError& e);
// The label of the failing step, ": " and the system's text with trailing white space removed.
WinosError winos_error_new(WinosErrorKind kind, const std::string& label, const std::string& system_text);
// Writes "[nimbra-winos] <name> failed: <code>" to standard error. The message is never written: it may hold a
// title, a path or a link.
void winos_log_failure(const std::string& name, WinosErrorKind kind);

}  // namespace nimbra::platform
