#pragma once
// Edge snapping: a page docks its window flush against the nearest edge of the window's monitor and learns which
// edge by result and by "win:snapped" {"edge", "v":1}. With follow on, the window stays docked: after each move it
// snaps again to the then-nearest edge once it has been still for 150 ms.
//
// An X11 window manager may move a window that was placed flush against an edge (onto its work area, or by its
// frame). A following window whose re-snap would put it where the layer last put it does not move again, so that
// the echo of its own placement never starts a snap loop.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/geometry.hpp"

namespace nimbra::windows {

// In order of precedence on ties.
enum class SnapEdge { Left, Right, Top, Bottom };
const char* snap_edge_text(SnapEdge edge);

enum class SnapMode { Snap, Release };
std::optional<SnapMode> snap_mode_from_text(const std::string& text);

inline constexpr int64_t kResnapDelayMs = 150;

// The monitor a window belongs to: the first containing its centre, else the one it overlaps most.
std::optional<MonitorBox> snap_monitor(const std::vector<MonitorBox>& monitors, const Box& window);
struct EdgeChoice {
  SnapEdge edge;
  bool docked;  // already within half a pixel of one of the four edges
};
EdgeChoice nearest_edge(const Box& window, const Box& monitor);
// Flush against the edge, kept inside the monitor along it (the monitor's left or top edge wins when the window
// is larger).
Point snap_target(SnapEdge edge, const Box& window, const Box& monitor);

// Moves the window against the nearest edge of its monitor and emits "win:snapped"; nothing when no monitor is
// known. A window that follows its edge and is already flush is not moved.
base::Result<std::optional<SnapEdge>, host::CmdError> snap_to_nearest_edge(const fw::AppHandle& app, fw::Window window);
// The command: {edge} with the chosen edge or null.
base::Result<fw::ojson, host::CmdError> snap_to_edge(const fw::AppHandle& app, const std::string& label, SnapMode mode,
                                                     bool follow);
// A following window moved: counts the move and re-snaps 150 ms after the last one of a burst.
void on_following_window_moved(const fw::AppHandle& app, const std::string& label, Point position);

}  // namespace nimbra::windows
