#pragma once
// The shared popup surface: the window "popup-surface" on which every page's menus are drawn, the one active
// popup of the process, and the signals that end it.
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::windows {

// Builds the surface, hidden, when there is none; a racing build that already made it counts as done.
host::CmdStatus build_popup_surface(const fw::AppHandle& app);
// Whether the active popup belongs to the window `owner`. Any thread.
bool popup_owned_by(const fw::AppHandle& app, const std::string& owner);

}  // namespace nimbra::windows
