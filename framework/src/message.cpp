#include "nimbra/fw/message.hpp"

#include <cstdint>
#include <vector>

#include "nimbra/fw/invoke.hpp"

namespace nimbra::fw {

CallMessage parse_call_message(const std::string& text,
                               const std::function<std::string(const std::string& cmd)>& binary_arg) {
  using Ev = json::parse_event_t;
  CallMessage out;
  std::string cmd, key1, key2, wanted;
  bool in_args = false, capturing = false, bad = false, deep_in_args = false;
  std::vector<uint8_t> bytes;
  // `depth` counts the containers around the event's value: the message's members are at depth 1, the
  // arguments at depth 2, and a container that starts at `depth` is level depth + 1.
  auto cb = [&](int depth, Ev ev, json& parsed) -> bool {
    if ((ev == Ev::object_start || ev == Ev::array_start) && depth >= kMaxJsonDepth) {
      // Not built: the parser skips what it holds without keeping it, so the tree stays shallow.
      if (!out.too_deep) {
        deep_in_args = in_args && depth >= 2;
        out.too_deep = deep_in_args ? key2 : key1;
      }
      return false;
    }
    if (depth == 1 && ev == Ev::key) {
      key1 = parsed.get<std::string>();
    } else if (depth == 1 && ev == Ev::value && key1 == "cmd" && parsed.is_string()) {
      cmd = parsed.get<std::string>();
      wanted = binary_arg ? binary_arg(cmd) : std::string();
    } else if (depth == 1 && ev == Ev::object_start && key1 == "args") {
      in_args = true;
    } else if (depth == 1 && ev == Ev::object_end) {
      in_args = false;
    } else if (in_args && depth == 2 && ev == Ev::key) {
      key2 = parsed.get<std::string>();
    } else if (in_args && depth == 2 && ev == Ev::array_start && !wanted.empty() && key2 == wanted) {
      capturing = true;
      bad = false;
      bytes.clear();
    } else if (capturing && depth == 3 && ev == Ev::value) {
      if (parsed.is_number_unsigned() && parsed.get<uint64_t>() <= 255)
        bytes.push_back(static_cast<uint8_t>(parsed.get<uint64_t>()));
      else
        bad = true;
      return false;  // not kept in the tree
    } else if (capturing && depth >= 3 && (ev == Ev::array_start || ev == Ev::object_start)) {
      bad = true;
    } else if (capturing && depth == 2 && ev == Ev::array_end) {
      capturing = false;
      if (bad)
        parsed = "not a byte array";
      else
        parsed = json::binary(std::move(bytes));
      bytes = {};
    }
    return true;
  };
  out.value = json::parse(text, cb, false);
  // The member that held the deep part goes whole: no handler sees a part of it.
  if (out.too_deep && out.value.is_object()) {
    json* holder = deep_in_args ? &out.value["args"] : &out.value;
    if (holder->is_object()) holder->erase(*out.too_deep);
  }
  return out;
}

std::string too_deep_text(const std::string& command, const std::string& name) {
  return arg_error_text(command, name, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

}  // namespace nimbra::fw
