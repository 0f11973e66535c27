#include "nimbra/fw/message.hpp"

#include <simdjson.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "nimbra/fw/invoke.hpp"

namespace nimbra::fw {

namespace {

// The event reader: slower, but it keeps no part that nests too deep and reads a byte array without a node per
// byte. It decides every message the tape reader hands back.
CallMessage read_by_events(const std::string& text,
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

// The tape reader reads a message at several times the speed of the event reader and then builds the same value.
// It hands back (nullopt) whatever it might read otherwise than the event reader: text it refuses (the event
// reader may accept it, as with a leading byte-order mark or an integer beyond 64 bits), a member that nests too
// deep, an integer written "-0" (the tape keeps no sign for it), and messages so large that its tape would cost
// more memory than the value.
constexpr std::size_t kTapeReadMax = 8u << 20;

// True when the text may hold the integer -0: "-0" followed by what ends a number.
bool may_hold_negative_zero(std::string_view text) {
  for (std::size_t i = text.find("-0"); i != std::string_view::npos; i = text.find("-0", i + 1)) {
    if (i + 2 == text.size()) return true;
    switch (text[i + 2]) {
      case ',': case ']': case '}': case ' ': case '\t': case '\n': case '\r': return true;
      default: break;
    }
  }
  return false;
}

using simdjson::dom::element;
using simdjson::dom::element_type;

// Builds the value of `e`, which sits at `level` (the message is level 1). False when the event reader must read
// the message instead.
bool build(element e, int level, json& out) {
  switch (e.type()) {
    case element_type::ARRAY: {
      if (level > kMaxJsonDepth) return false;
      out = json::array();
      auto& list = out.get_ref<json::array_t&>();
      const simdjson::dom::array items = e.get_array().value_unsafe();
      list.reserve(items.size());  // the tape knows the count (or a bound on it), so the list never grows
      for (element item : items) {
        list.emplace_back();
        if (!build(item, level + 1, list.back())) return false;
      }
      return true;
    }
    case element_type::OBJECT: {
      if (level > kMaxJsonDepth) return false;
      out = json::object();
      auto& members = out.get_ref<json::object_t&>();
      // A repeated key keeps its last value, as the event reader does.
      const simdjson::dom::object fields = e.get_object().value_unsafe();
      for (auto field : fields) {
        json& slot = members[std::string(field.key)];
        slot = json();
        if (!build(field.value, level + 1, slot)) return false;
      }
      return true;
    }
    case element_type::INT64: {
      // Without a sign the JSON library reads an integer as unsigned.
      const std::int64_t v = e.get_int64().value_unsafe();
      out = v >= 0 ? json(static_cast<std::uint64_t>(v)) : json(v);
      return true;
    }
    case element_type::UINT64: out = e.get_uint64().value_unsafe(); return true;
    case element_type::DOUBLE: out = e.get_double().value_unsafe(); return true;
    case element_type::STRING: out = std::string(e.get_string().value_unsafe()); return true;
    case element_type::BOOL: out = e.get_bool().value_unsafe(); return true;
    case element_type::NULL_VALUE: out = nullptr; return true;
  }
  return false;
}

// A byte-array argument: one binary value, or "not a byte array". False when an element is an array or object.
bool build_bytes(element e, json& out) {
  std::vector<std::uint8_t> bytes;
  bool bad = false;
  const simdjson::dom::array items = e.get_array().value_unsafe();
  for (element item : items) {
    switch (item.type()) {
      case element_type::INT64: {
        const std::int64_t v = item.get_int64().value_unsafe();
        if (v >= 0 && v <= 255) bytes.push_back(static_cast<std::uint8_t>(v));
        else bad = true;
        break;
      }
      case element_type::UINT64: bad = true; break;  // above the signed range, so above 255
      case element_type::ARRAY:
      case element_type::OBJECT: return false;
      default: bad = true; break;
    }
  }
  out = bad ? json("not a byte array") : json::binary(std::move(bytes));
  return true;
}

std::optional<CallMessage> read_by_tape(const std::string& text,
                                        const std::function<std::string(const std::string& cmd)>& binary_arg) {
  if (text.size() > kTapeReadMax || may_hold_negative_zero(text)) return std::nullopt;
  simdjson::dom::parser parser;
  element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  CallMessage out;
  if (root.type() != element_type::OBJECT) {
    if (!build(root, 1, out.value)) return std::nullopt;
    return out;
  }
  // The message's members in order: "cmd" names the byte-array argument of the "args" that follow it.
  out.value = json::object();
  auto& members = out.value.get_ref<json::object_t&>();
  std::string wanted;
  const simdjson::dom::object fields = root.get_object().value_unsafe();
  for (auto field : fields) {
    json& slot = members[std::string(field.key)];
    slot = json();
    if (field.key == "cmd" && field.value.type() == element_type::STRING) {
      std::string cmd(field.value.get_string().value_unsafe());
      wanted = binary_arg ? binary_arg(cmd) : std::string();
      slot = std::move(cmd);
      continue;
    }
    if (field.key != "args" || wanted.empty() || field.value.type() != element_type::OBJECT) {
      if (!build(field.value, 2, slot)) return std::nullopt;
      continue;
    }
    slot = json::object();
    auto& args = slot.get_ref<json::object_t&>();
    const simdjson::dom::object list = field.value.get_object().value_unsafe();
    for (auto arg : list) {
      json& value = args[std::string(arg.key)];
      value = json();
      const bool ok = arg.key == wanted && arg.value.type() == element_type::ARRAY ? build_bytes(arg.value, value)
                                                                                  : build(arg.value, 3, value);
      if (!ok) return std::nullopt;
    }
  }
  return out;
}

}  // namespace

CallMessage parse_call_message(const std::string& text,
                               const std::function<std::string(const std::string& cmd)>& binary_arg) {
  if (auto fast = read_by_tape(text, binary_arg)) return std::move(*fast);
  return read_by_events(text, binary_arg);
}

std::string too_deep_text(const std::string& command, const std::string& name) {
  return arg_error_text(command, name, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

}  // namespace nimbra::fw
