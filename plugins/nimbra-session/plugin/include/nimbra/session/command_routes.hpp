#pragma once
// The seven session commands as the plug-in runs them: arguments read from the call, the answer as the
// framework's command outcome.

#include <optional>

#include "nimbra/fw/invoke.hpp"
#include "nimbra/session/store.hpp"

namespace nimbra::session {

// Runs the call `inv` on `store`. Arguments are all read, in the order of the command's signature, before
// anything changes; the first bad one ends the call. nullopt: not a session command.
std::optional<fw::Outcome> run_command(SessionStore& store, const fw::Invoke& inv);

}  // namespace nimbra::session
