#pragma once
// Window services the host builds on: the shared window builder, the window layer's event handler and the boot
// pre-creation of the capture window and the popup surface. The rest of the layer: kinds.hpp (labels, pages,
// sizes), showing.hpp, snapping.hpp, placement.hpp, open_window.hpp, sticky_family.hpp.
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/showing.hpp"
#include "nimbra/windows/sticky_family.hpp"

namespace nimbra::windows {

// A hidden, undecorated window with the settings every window shares: its first-frame background, the
// OS-language script, the navigation and new-window guards and the page-load hook.
fw::WindowConfig build_webview_window(const fw::AppHandle& app, const std::string& label, const std::string& url);
// Builds the capture window and the popup surface, both hidden, holding the window-opening lock across both
// builds (so it runs off the event-loop thread); a failure of either is one line on standard error.
void precreate_boot_windows(const fw::AppHandle& app);
// Every event of every window: the capture window hides on a close request and checks a focus loss; the windows
// built by open_window follow their edge when they move, and leave the sticky family, the edge followers and the
// unfocused labels when they are destroyed. Event-loop thread.
void on_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev);
// Reopens the sticky family on the worker pool, once the start is over; a failure is one line on standard error.
void restore_sticky_family_later(const fw::AppHandle& app);

}  // namespace nimbra::windows
