#pragma once
// Reading a call message from a page: {"cmd": ..., "args": {...}, ...}.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "nimbra/fw/json.hpp"

namespace nimbra::fw {

// The longest call message a page may send, in bytes of its text. The longest a page needs is an attachment at
// the store's limit of 25 MiB written as its list of byte values (at most four characters a byte): about 100 MiB.
// Reading a message takes at most about five times its length at once (the text, the reader's buffer, the value
// read), so this also bounds what one message can make the program take.
inline constexpr size_t kMaxCallMessageBytes = 128u << 20;

// A call message as read.
struct CallMessage {
  json value;  // discarded when the text is not JSON
  // A member that nests deeper than kMaxJsonDepth levels (the message itself is level 1): the argument's name
  // for a member of "args", else the message member's name. It is left out of `value`, and the call is refused
  // with the framework's argument error before any handler runs.
  std::optional<std::string> too_deep;
};

// Parses `text`. When `binary_arg(cmd)` names an argument of the command (the "cmd" member must come before
// "args"), that argument's array of numbers 0-255 is read straight into one binary value instead of a JSON array
// with a node per byte; an element that is not such a number leaves the string "not a byte array" in its place,
// for the command's reader to refuse.
CallMessage parse_call_message(const std::string& text,
                               const std::function<std::string(const std::string& cmd)>& binary_arg);

// The framework's argument error for a member that nests too deep.
std::string too_deep_text(const std::string& command, const std::string& name);

}  // namespace nimbra::fw
