#pragma once
// The host's own commands, called by bare name.
#include <functional>

#include "nimbra/fw/app.hpp"

namespace nimbra::host {

// Returns false for a name that is not one of the host's commands.
bool app_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app);

// The sign-in commands are served by the sign-in module; until it is linked they answer as unavailable.
struct OAuthService {
  std::function<void(const fw::json& req, fw::Resolver resolver)> flow;
  std::function<void()> cancel;
};
void set_oauth_service(OAuthService service);

}  // namespace nimbra::host
