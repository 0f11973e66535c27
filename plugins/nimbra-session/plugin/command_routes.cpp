#include "nimbra/session/command_routes.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "nimbra/session/commands.hpp"

namespace nimbra::session {

namespace {

using fw::json;

// A JSON integer (no fraction, no exponent) within T's range. Numbers written with a fraction or an exponent are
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

// For an integer argument: a value of another JSON type, or an integer outside the argument's range.
fw::ArgumentError bad_integer(const char* name, const json& v, const char* expected) {
  const char* what = v.is_number_integer() ? "invalid value: expected " : "invalid type: expected ";
  return {name, what + std::string(expected)};
}

const json* member(const fw::Invoke& inv, const char* name) {
  if (!inv.args.is_object()) return nullptr;
  const auto it = inv.args.find(name);
  return it == inv.args.end() ? nullptr : &*it;
}

// The framework's readers take whole JSON types; these integers are checked against the command's own range,
// with the range named in the error.
template <class T>
fw::ArgResult<T> read_integer(const fw::Invoke& inv, const char* name, const char* expected) {
  const json* v = member(inv, name);
  if (!v) return fw::ArgumentError{name, std::string("missing required key ") + name};
  if (auto i = integer_in_range<T>(*v)) return *i;
  return bad_integer(name, *v, expected);
}

// Absent and null both read as nullopt.
template <class T>
fw::ArgResult<std::optional<T>> read_optional_integer(const fw::Invoke& inv, const char* name, const char* expected) {
  const json* v = member(inv, name);
  if (!v || v->is_null()) return std::optional<T>{};
  if (auto i = integer_in_range<T>(*v)) return std::optional<T>{*i};
  return bad_integer(name, *v, expected);
}

fw::Outcome snapshot_answer(const SessionSnapshot& snap) { return fw::Outcome::ok(snap.to_json()); }

}  // namespace

std::optional<fw::Outcome> run_command(SessionStore& store, const fw::Invoke& inv) {
  const std::string& command = inv.cmd;
  if (command == "session_state") return snapshot_answer(store.state());

  if (command == "session_unlock") {
    const auto proof = TRY(inv.read<std::string>("proofToken"));
    auto [outcome, snap] = store.unlock(proof);
    if (outcome == UnlockOutcome::InvalidProof) return fw::Outcome::rejected(kInvalidProof);
    return snapshot_answer(snap);
  }

  if (command == "session_lock_now") return snapshot_answer(store.lock_now());

  if (command == "session_set_auto_lock") {
    const auto minutes =
        TRY(read_optional_integer<std::int32_t>(inv, "minutes", "an integer in the signed 32-bit range, or null"));
    return snapshot_answer(store.set_auto_lock(minutes));
  }

  if (command == "session_activity") {
    (void)TRY(inv.read<std::string>("label"));
    const auto at = TRY(read_integer<std::int64_t>(inv, "lastInputAt", "an integer in the signed 64-bit range"));
    store.activity(at);
    return fw::Outcome::ok(nullptr);
  }

  if (command == "session_focus_changed") {
    const auto label = TRY(inv.read<std::string>("label"));
    const auto focused = TRY(inv.read<bool>("focused"));
    return snapshot_answer(store.focus_changed(label, focused));
  }

  if (command == "session_pause_notifications") {
    const auto until =
        TRY(read_optional_integer<std::int64_t>(inv, "until", "an integer in the signed 64-bit range, or null"));
    return snapshot_answer(store.pause_notifications(until));
  }

  return std::nullopt;
}

}  // namespace nimbra::session
