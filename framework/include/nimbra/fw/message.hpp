#pragma once
// Reading a call message from a page: {"cmd": ..., "args": {...}, ...}.
#include <functional>
#include <string>

#include "nimbra/fw/json.hpp"

namespace nimbra::fw {

// Parses `text`; a discarded value when it is not JSON. When `binary_arg(cmd)` names an argument of the command
// (the "cmd" member must come before "args"), that argument's array of numbers 0-255 is read straight into one
// binary value instead of a JSON array with a node per byte; an element that is not such a number leaves the
// string "not a byte array" in its place, for the command's reader to refuse.
json parse_call_message(const std::string& text, const std::function<std::string(const std::string& cmd)>& binary_arg);

}  // namespace nimbra::fw
