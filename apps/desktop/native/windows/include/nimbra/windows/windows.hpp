#pragma once
// Window services the host builds on: the shared window builder, showing, the show fallback and the boot
// pre-creation of the capture window and the popup surface.
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::windows {

// A hidden window with the settings every window shares: the OS-language script, the navigation and new-window
// guards and the page-load hook.
fw::WindowConfig build_webview_window(const fw::AppHandle& app, const std::string& label, const std::string& url);
// Shows a hidden window and focuses it unless it was built without focus; never "capture", nor "main" while
// the program started hidden.
host::CmdStatus show_if_hidden(const fw::AppHandle& app, const std::string& label);
// After windowShowFallbackMs, shows the window if it is still hidden.
void spawn_show_fallback(const fw::AppHandle& app, const std::string& label);
// Builds the capture window and the popup surface, both hidden.
void precreate_boot_windows(const fw::AppHandle& app);
// Reopens the windows of the sticky-window family.
host::CmdStatus restore_sticky_family(const fw::AppHandle& app);

}  // namespace nimbra::windows
