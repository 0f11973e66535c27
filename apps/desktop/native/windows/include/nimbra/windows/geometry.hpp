#pragma once
// Geometry of the window layer. Monitor and window rectangles and positions are physical pixels of the virtual
// desktop; sizes that pages and the constants document give are logical pixels, multiplied by the scale factor of
// the window's monitor. A monitor contains a point when x <= px < x + width and y <= py < y + height, and the
// first monitor in the windowing system's order wins.
#include <cstdint>
#include <optional>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::windows {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  Point centre() const { return {x + width * 0.5, y + height * 0.5}; }
  bool contains(Point p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }
  bool operator==(const Box&) const = default;
};

struct MonitorBox {
  Box rect;
  double scale = 1.0;
};

// Rounded to the nearest whole pixel, halves away from zero, limited to the signed 32-bit range; not a number
// gives 0.
int32_t to_pixel(double v);
// Limited to 0 .. 4294967295 after the same rounding.
uint32_t to_pixel_size(double v);

// The later monitor wins ties, so a rectangle that touches no monitor gets the last one. The list is not empty.
const MonitorBox& most_overlapping_monitor(const std::vector<MonitorBox>& monitors, const Box& r);
// By squared distance from the point to the rectangle; the earlier monitor wins ties. The list is not empty.
const MonitorBox& nearest_monitor(const std::vector<MonitorBox>& monitors, Point p);
// The first monitor that contains the point.
std::optional<MonitorBox> monitor_containing(const std::vector<MonitorBox>& monitors, Point p);

Box box_of(const fw::Rect& r);
MonitorBox monitor_box_of(const fw::Monitor& m);

// The window's outer position and size (its frame included).
base::Result<Box, host::CmdError> outer_rect(const fw::Window& window);
// Every monitor, in the windowing system's order.
std::vector<MonitorBox> monitor_rects(const fw::AppHandle& app);

// Window operations take logical values: a physical position or size is divided by the window's scale factor.
host::CmdStatus move_window_to(fw::Window window, Point physical);
host::CmdStatus resize_window_to(fw::Window window, double physical_width, double physical_height);

}  // namespace nimbra::windows
