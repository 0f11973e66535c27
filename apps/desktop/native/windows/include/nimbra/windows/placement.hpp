#pragma once
// Where a newly built satellite window goes before its page shows it, in physical pixels:
//   1. its saved place, when that still lies on a monitor with its title strip reachable;
//   2. otherwise centred over the main window (or the anchor monitor) and cascaded away from the other windows of
//      its kind, down and to the right (to the left for a right-to-left interface); the timer goes into the
//      bottom corner instead;
//   3. in every case grown to its kind's minimum and pulled inside one monitor.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/geometry.hpp"
#include "nimbra/windows/kinds.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::windows {

inline constexpr int kMaxCascadeSteps = 64;
// The strip below a window's top edge, in logical pixels, that must lie on a monitor for a saved place to count.
inline constexpr double kTitleStripPx = 36;

// What placement needs to know, gathered from the windowing system.
struct PlacementInput {
  WindowKind kind = WindowKind::Task;
  WindowSizing sizing;
  UiDir dir = UiDir::Ltr;
  std::vector<MonitorBox> monitors;
  Box current;                          // the new window's outer rectangle
  bool has_saved_place = false;
  std::optional<Box> main;              // the main window's outer rectangle
  std::optional<MonitorBox> primary;
  std::vector<Point> same_kind;         // outer positions of the other open windows of the kind
  double cascade_px = 24;
  double timer_margin_px = 24;
};

struct PlacementResult {
  std::optional<Box> resize_to;  // only when the size changes by a pixel or more
  Point position;
};

PlacementResult compute_placement(const PlacementInput& in);

// Gathers the input and applies the result to the window; a failed window operation is the framework's error.
host::CmdStatus place_new_window(const fw::AppHandle& app, fw::Window window, WindowKind kind,
                                 const WindowSizing& sizing, UiDir dir);

}  // namespace nimbra::windows
