#include "nimbra/session/commands.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

namespace nimbra::session {

namespace {

using json = nlohmann::json;

// Either the value read or the error that ends the call.
template <class T>
using Read = std::variant<T, ArgumentError>;

const json* member(const json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

ArgumentError missing(const char* name) { return {name, std::string("missing required key ") + name}; }

ArgumentError wrong_type(const char* name, const char* expected) {
  return {name, std::string("invalid type: expected ") + expected};
}

// For an integer argument: a value of another JSON type, or an integer outside the argument's range.
ArgumentError bad_integer(const char* name, const json& v, const char* expected) {
  if (!v.is_number_integer()) return wrong_type(name, expected);
  return {name, std::string("invalid value: expected ") + expected};
}

Read<std::string> read_string(const json& args, const char* name) {
  const json* v = member(args, name);
  if (!v) return missing(name);
  if (!v->is_string()) return wrong_type(name, "a string");
  return v->get<std::string>();
}

Read<bool> read_bool(const json& args, const char* name) {
  const json* v = member(args, name);
  if (!v) return missing(name);
  if (!v->is_boolean()) return wrong_type(name, "a boolean");
  return v->get<bool>();
}

// A JSON integer (no fraction, no exponent) within [lo, hi]. Numbers written with a fraction or an exponent are
// parsed as floating point and so are refused here.
template <class T>
std::optional<T> integer_in_range(const json& v) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return std::nullopt;
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return static_cast<T>(i);
  }
  return std::nullopt;
}

template <class T>
Read<T> read_integer(const json& args, const char* name, const char* expected) {
  const json* v = member(args, name);
  if (!v) return missing(name);
  if (auto i = integer_in_range<T>(*v)) return *i;
  return bad_integer(name, *v, expected);
}

// Absent and null both read as nullopt.
template <class T>
Read<std::optional<T>> read_optional_integer(const json& args, const char* name, const char* expected) {
  const json* v = member(args, name);
  if (!v || v->is_null()) return std::optional<T>{};
  if (auto i = integer_in_range<T>(*v)) return std::optional<T>{*i};
  return bad_integer(name, *v, expected);
}

template <class T>
const ArgumentError* failed(const Read<T>& r) {
  return std::get_if<ArgumentError>(&r);
}

CommandOutcome snapshot_answer(const SessionSnapshot& snap) { return CommandOutcome::ok(snap.to_json()); }

}  // namespace

bool is_session_command(std::string_view command) {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

std::optional<CommandOutcome> run_command(SessionStore& store, std::string_view command, const json& args) {
  if (command == "session_state") return snapshot_answer(store.state());

  if (command == "session_unlock") {
    const auto proof = read_string(args, "proofToken");
    if (auto e = failed(proof)) return CommandOutcome::bad_argument(*e);
    auto [outcome, snap] = store.unlock(std::get<std::string>(proof));
    if (outcome == UnlockOutcome::InvalidProof) return CommandOutcome::rejected(kInvalidProof);
    return snapshot_answer(snap);
  }

  if (command == "session_lock_now") return snapshot_answer(store.lock_now());

  if (command == "session_set_auto_lock") {
    const auto minutes =
        read_optional_integer<std::int32_t>(args, "minutes", "an integer in the signed 32-bit range, or null");
    if (auto e = failed(minutes)) return CommandOutcome::bad_argument(*e);
    return snapshot_answer(store.set_auto_lock(std::get<0>(minutes)));
  }

  if (command == "session_activity") {
    const auto label = read_string(args, "label");
    if (auto e = failed(label)) return CommandOutcome::bad_argument(*e);
    const auto at = read_integer<std::int64_t>(args, "lastInputAt", "an integer in the signed 64-bit range");
    if (auto e = failed(at)) return CommandOutcome::bad_argument(*e);
    store.activity(std::get<std::int64_t>(at));
    return CommandOutcome::ok(nullptr);
  }

  if (command == "session_focus_changed") {
    const auto label = read_string(args, "label");
    if (auto e = failed(label)) return CommandOutcome::bad_argument(*e);
    const auto focused = read_bool(args, "focused");
    if (auto e = failed(focused)) return CommandOutcome::bad_argument(*e);
    return snapshot_answer(store.focus_changed(std::get<std::string>(label), std::get<bool>(focused)));
  }

  if (command == "session_pause_notifications") {
    const auto until =
        read_optional_integer<std::int64_t>(args, "until", "an integer in the signed 64-bit range, or null");
    if (auto e = failed(until)) return CommandOutcome::bad_argument(*e);
    return snapshot_answer(store.pause_notifications(std::get<0>(until)));
  }

  return std::nullopt;
}

}  // namespace nimbra::session
