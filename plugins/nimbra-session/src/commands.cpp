/*
 * Decides whether a name is a session command by exact, case-sensitive comparison with kCommands.
 */
#include "nimbra/session/commands.hpp"

#include <algorithm>

namespace nimbra::session {

bool is_session_command(std::string_view command) {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

}  // namespace nimbra::session
