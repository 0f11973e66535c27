/*
 * Does the arithmetic between windows, monitors and pixels. Framework rectangles become boxes of
 * doubles in physical pixels, and the monitor searches work on those. move_window_to and
 * resize_window_to go the other way: they round to whole physical pixels and divide by the
 * window's scale, since the window is set in logical units.
 */
#include "nimbra/windows/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nimbra::windows {

// NaN becomes 0 and values out of range stop at the limits, because casting a double that does not
// fit an int32_t is undefined behaviour.
int32_t to_pixel(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Sizes cannot be negative, so anything at or below zero becomes 0.
uint32_t to_pixel_size(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  double r = std::round(v);
  if (r >= std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

namespace {
double overlap_area(const Box& a, const Box& b) {
  // Each side is held at zero or more on its own. Without that, two boxes apart on both axes would
  // multiply two negative lengths into a positive area.
  double w = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
  double h = std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
  return w * h;
}
}  // namespace

// The list must not be empty, as front() needs an element.
const MonitorBox& most_overlapping_monitor(const std::vector<MonitorBox>& monitors, const Box& r) {
  const MonitorBox* best = &monitors.front();
  double best_area = overlap_area(best->rect, r);
  for (size_t i = 1; i < monitors.size(); ++i) {
    double area = overlap_area(monitors[i].rect, r);
    // With >= the later monitor wins a tie, so a box that touches no monitor gets the last one in
    // the list.
    if (area >= best_area) best = &monitors[i], best_area = area;
  }
  return *best;
}

const MonitorBox& nearest_monitor(const std::vector<MonitorBox>& monitors, Point p) {
  // An axis adds nothing while the point lies within the monitor's span on it. For a monitor of
  // 1920 by 1080 at the origin, the point (1930, 1100) gives 10 * 10 + 20 * 20 = 500. The square
  // is enough for comparing, so no root is taken.
  auto distance = [&](const Box& m) {
    double dx = std::max({m.x - p.x, p.x - (m.x + m.width), 0.0});
    double dy = std::max({m.y - p.y, p.y - (m.y + m.height), 0.0});
    return dx * dx + dy * dy;
  };
  const MonitorBox* best = &monitors.front();
  double best_d = distance(best->rect);
  for (size_t i = 1; i < monitors.size(); ++i) {
    double d = distance(monitors[i].rect);
    // Here the first monitor wins a tie, unlike in most_overlapping_monitor. The list must not be
    // empty here either.
    if (d < best_d) best = &monitors[i], best_d = d;
  }
  return *best;
}

std::optional<MonitorBox> monitor_containing(const std::vector<MonitorBox>& monitors, Point p) {
  for (const auto& m : monitors)
    if (m.rect.contains(p)) return m;
  return std::nullopt;
}

Box box_of(const fw::Rect& r) {
  return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width), static_cast<double>(r.height)};
}

// A scale that is not positive is read as 1.0, so code that divides by it does not meet zero.
MonitorBox monitor_box_of(const fw::Monitor& m) { return {box_of(m.rect), m.scale > 0 ? m.scale : 1.0}; }

base::Result<Box, host::CmdError> outer_rect(const fw::Window& window) {
  auto r = window.outer_rect();
  if (!r.ok()) return host::cmd_error_from_framework(r.error());
  return box_of(r.value());
}

std::vector<MonitorBox> monitor_rects(const fw::AppHandle& app) {
  std::vector<MonitorBox> out;
  for (const auto& m : app.monitors()) out.push_back(monitor_box_of(m));
  return out;
}

namespace {
base::Result<double, host::CmdError> scale_of(const fw::Window& window) {
  auto s = window.scale_factor();
  if (!s.ok()) return host::cmd_error_from_framework(s.error());
  return s.value() > 0 ? s.value() : 1.0;
}
}  // namespace

// Rounding comes before the division so that the logical position stands for a whole physical
// pixel: x = 100.4 at scale 1.5 becomes 100, then about 66.67.
host::CmdStatus move_window_to(fw::Window window, Point physical) {
  auto scale = scale_of(window);
  if (!scale.ok()) return scale.error();
  double s = scale.value();
  auto st = window.set_position(
      fw::Position{to_pixel(physical.x) / s, to_pixel(physical.y) / s});
  if (!st.ok()) return host::cmd_error_from_framework(st.error());
  return {};
}

host::CmdStatus resize_window_to(fw::Window window, double physical_width, double physical_height) {
  auto scale = scale_of(window);
  if (!scale.ok()) return scale.error();
  double s = scale.value();
  auto st = window.set_size(
      fw::Size{to_pixel_size(physical_width) / s, to_pixel_size(physical_height) / s});
  if (!st.ok()) return host::cmd_error_from_framework(st.error());
  return {};
}

}  // namespace nimbra::windows
