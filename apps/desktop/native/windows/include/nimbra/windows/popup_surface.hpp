#pragma once
// The shared popup surface: the window "popup-surface" on which every page's menus are drawn, the one active
// popup of the application, and the signals that end it.
//
// The road of one menu: the owner page opens it (popup_surface_open), the surface's page (the renderer) hears
// "popup:surface-update", fetches the payload, renders it and reports its size (popup_surface_ready), upon which
// the surface is placed, shown and focused and the owner hears "popup:surface-ready"; the popup ends with
// popup_surface_close, popup_surface_error, a newer popup, the owner's closing, a switch to another program, the
// surface's loss of focus or its destruction, and both pages hear "popup:surface-closed".
//
// The active popup is locked only to read, replace or take it and to mark it shown, never across a window
// operation or an emit. Every step after the lock checks the request id again, so late messages for an ended
// popup are ignored rather than acting on a newer one.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/geometry.hpp"
#include "nimbra/windows/popup_records.hpp"

namespace nimbra::windows {

inline constexpr const char* kPopupSurfaceLabel = "popup-surface";

// Builds the surface, hidden and unfocused, when there is none, with the outside-click hook; a racing build that
// already made it counts as done. A hook that cannot be installed destroys the new surface ("unavailable").
// Runs off the event-loop thread, under the window-opening lock (the boot thread and popup_surface_open).
host::CmdStatus build_popup_surface(const fw::AppHandle& app);
// Whether the active popup belongs to the window `owner`. Any thread.
bool popup_owned_by(const fw::AppHandle& app, const std::string& owner);

// The commands' bodies; `caller` is the calling window's label.
// Answers true when the popup became active and the renderer was told, false when it could not be placed or
// drawn; on the worker pool (it may build the surface), answered through `resolver`.
void popup_surface_open(const fw::AppHandle& app, const std::string& caller, PopupSurfaceRequest req,
                        fw::Resolver resolver);
// The active popup's payload, or null. Renderer only.
host::CmdResult<fw::json> popup_surface_payload(const fw::AppHandle& app, const std::string& caller);
// The rendered size in logical pixels: places, shows (once) and focuses the surface. Renderer only.
host::CmdStatus popup_surface_ready(const fw::AppHandle& app, const std::string& caller, const std::string& request_id,
                                    double width, double height);
// The renderer could not draw the popup: it ends without refocusing its owner. Renderer only.
host::CmdStatus popup_surface_error(const fw::AppHandle& app, const std::string& caller, const std::string& request_id);
// A reason outside the six, or none, closes as "dispose".
host::CmdStatus popup_surface_close(const fw::AppHandle& app, const std::string& caller, const std::string& request_id,
                                    const std::optional<std::string>& reason,
                                    const std::optional<PopupSelection>& selection);

// Ends the active popup when `request_id` is its id and the caller is the surface or its owner (anything else
// is silently ignored); "select" needs the surface as caller and a valid selection.
host::CmdStatus close_active_popup(const fw::AppHandle& app, const std::string& caller, const std::string& request_id,
                                   const std::string& reason, const std::optional<PopupSelection>& selection);
// The owner window is asked to close or is destroyed: its popup ends with "dispose". Every event of every window.
void dispose_owner_popups(const fw::AppHandle& app, const fw::WindowEvent& ev);
// The surface's own events: a loss of focus after the popup was shown ends it with "blur", the surface's
// destruction with "error", each later, as a task of the event loop. Event-loop thread.
void on_popup_surface_event(const fw::AppHandle& app, const fw::WindowEvent& ev);

// Where the popup goes, in physical pixels: next to the anchor (below it, or above when it does not fit below),
// its outer edge on the anchor's by reading direction, inside the anchor's monitor. `owner` is the owner's outer
// frame, `owner_scale` its scale factor and `monitors` every monitor; nothing when no monitor or scale serves.
std::optional<Box> popup_placement(const Box& owner, double owner_scale, const std::vector<MonitorBox>& monitors,
                                   const PopupSurfaceRequest& req);

}  // namespace nimbra::windows
