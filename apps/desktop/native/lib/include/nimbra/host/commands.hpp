#pragma once
// The host's own commands, called by bare name.
#include <functional>

#include "nimbra/fw/app.hpp"

namespace nimbra::host {

// Returns false for a name that is not one of the host's commands.
bool app_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app);

// Managed state: the sign-in commands' service, linked by setup when the sign-in module is built in; without it
// they answer as unavailable. `flow` answers the call it is handed, later.
struct OAuthService {
  std::function<void(const fw::json& req, fw::Invoke call)> flow;
  std::function<void()> cancel;
};

}  // namespace nimbra::host
