#pragma once
// Where the host meets the store, session and shell plug-ins and the services the windows issue will bring.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"

namespace nimbra::host {

// The plug-ins registered between deep-link and window-state, in order: nimbra-db, nimbra-session, nimbra-secrets,
// nimbra-winos.
std::vector<std::shared_ptr<fw::Plugin>> store_and_shell_plugins();
// Connects the store to the file-system scope (picked paths) and to quit and relaunch (the journal check).
void link_store(const fw::AppHandle& app);
// Serves oauth_flow and oauth_cancel from the sign-in module.
void link_sign_in(const fw::AppHandle& app);

}  // namespace nimbra::host
