#pragma once
// The seven session commands with JSON arguments and JSON answers, independent of how calls arrive.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nimbra/session/store.hpp"

namespace nimbra::session {

inline constexpr std::array<std::string_view, 7> kCommands = {
    "session_state",         "session_unlock",        "session_lock_now",           "session_set_auto_lock",
    "session_activity",      "session_focus_changed", "session_pause_notifications",
};

// The bare rejection text of an empty unlock proof.
inline constexpr const char* kInvalidProof = "invalid_proof";

// An argument that is missing, of the wrong JSON type or out of range, with what is wrong with it ("missing
// required key label", "invalid type: expected a boolean", ...).
struct ArgumentError {
  std::string argument;
  std::string why;
};

struct CommandOutcome {
  enum class Kind { Ok, Rejected, BadArgument };
  Kind kind = Kind::Ok;
  nlohmann::ordered_json value;  // the answer (Ok) or the rejection value (Rejected)
  ArgumentError argument_error;  // BadArgument only

  static CommandOutcome ok(nlohmann::ordered_json v) { return {Kind::Ok, std::move(v), {}}; }
  static CommandOutcome rejected(nlohmann::ordered_json v) { return {Kind::Rejected, std::move(v), {}}; }
  static CommandOutcome bad_argument(ArgumentError e) { return {Kind::BadArgument, nullptr, std::move(e)}; }
};

bool is_session_command(std::string_view command);

// Runs `command` with the object `args` on `store`. Arguments are all read, in the order of the command's
// signature, before anything changes; the first bad one ends the call. nullopt: not a session command.
std::optional<CommandOutcome> run_command(SessionStore& store, std::string_view command, const nlohmann::json& args);

}  // namespace nimbra::session
