#include "nimbra/fw/message.hpp"

#include <cstdint>
#include <vector>

namespace nimbra::fw {

json parse_call_message(const std::string& text, const std::function<std::string(const std::string& cmd)>& binary_arg) {
  using Ev = json::parse_event_t;
  std::string cmd, key1, key2, wanted;
  bool in_args = false, capturing = false, bad = false;
  std::vector<uint8_t> bytes;
  auto cb = [&](int depth, Ev ev, json& parsed) -> bool {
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
  return json::parse(text, cb, false);
}

}  // namespace nimbra::fw
