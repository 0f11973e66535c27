#pragma once
// The names of the seven session commands and the fixed texts they answer; the plug-in reads their arguments and
// runs them on the store.

#include <array>
#include <string_view>

namespace nimbra::session {

inline constexpr std::array<std::string_view, 7> kCommands = {
    "session_state",         "session_unlock",        "session_lock_now",           "session_set_auto_lock",
    "session_activity",      "session_focus_changed", "session_pause_notifications",
};

// The bare rejection text of an empty unlock proof.
inline constexpr const char* kInvalidProof = "invalid_proof";

bool is_session_command(std::string_view command);

}  // namespace nimbra::session
