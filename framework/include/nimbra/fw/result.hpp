#pragma once
// Value-or-error results used by every framework operation.
#include <cstdint>
#include <string>
#include <utility>

#include "nimbra/base/result.hpp"

namespace nimbra::fw {

// What kind of failure an error is, so callers can tell failures apart without reading the message.
enum class ErrorKind : std::uint8_t {
  Failed = 0,       // the operation ran and did not succeed
  NotFound = 1,     // the named window (or other target) does not exist or is gone
  LoopStopped = 2,  // the event loop has stopped or the application has ended; nothing more will run
};

// A framework error; its display text is `message`.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Failed;
};

template <class T>
using Result = base::Result<T, Error>;

using Status = Result<void>;

}  // namespace nimbra::fw
