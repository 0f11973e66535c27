/*
 * Moves a window flush against the nearest edge of its monitor and, on request, keeps it there
 * after later moves. snap_to_edge ends any earlier following, snaps through snap_to_nearest_edge
 * and then starts following. From then on on_following_window_moved waits for the moves to settle
 * and snaps again. The layer's snap_follow is the state these paths share, keyed by window label;
 * without a layer a single snap still works but nothing is followed.
 */
#include "nimbra/windows/snapping.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "nimbra/windows/layer.hpp"

namespace nimbra::windows {

namespace {
// Within this distance of an edge a window counts as flush against it.
constexpr double kDockedPx = 0.5;
}  // namespace

const char* snap_edge_text(SnapEdge edge) {
  switch (edge) {
    case SnapEdge::Left: return "left";
    case SnapEdge::Right: return "right";
    case SnapEdge::Top: return "top";
    case SnapEdge::Bottom: return "bottom";
  }
  return "left";
}

std::optional<SnapMode> snap_mode_from_text(const std::string& text) {
  if (text == "snap") return SnapMode::Snap;
  if (text == "release") return SnapMode::Release;
  return std::nullopt;
}

std::optional<MonitorBox> snap_monitor(const std::vector<MonitorBox>& monitors, const Box& window) {
  if (monitors.empty()) return std::nullopt;
  if (auto m = monitor_containing(monitors, window.centre())) return m;
  return most_overlapping_monitor(monitors, window);
}

EdgeChoice nearest_edge(const Box& r, const Box& m) {
  // The order must match SnapEdge's values, because the winning index is cast to that type. An
  // 800x600 window at (100, 50) on a 1920x1080 monitor at the origin has distances 100, 1020, 50
  // and 430, so index 2, the top, wins.
  const double distances[4] = {std::abs(r.x - m.x), std::abs((m.x + m.width) - (r.x + r.width)),
                               std::abs(r.y - m.y), std::abs((m.y + m.height) - (r.y + r.height))};
  // A later edge wins only when strictly nearer: ties go to left, right, top, bottom in that order.
  size_t best = 0;
  for (size_t i = 1; i < 4; ++i)
    if (distances[i] < distances[best]) best = i;
  bool docked = std::any_of(std::begin(distances), std::end(distances), [](double d) { return d < kDockedPx; });
  return {static_cast<SnapEdge>(best), docked};
}

Point snap_target(SnapEdge edge, const Box& r, const Box& m) {
  // The outer max decides for a window larger than the monitor: 2000 wide on 1920 gives an upper
  // bound of -80, and x becomes the monitor's left edge. std::clamp would not allow such crossed
  // bounds.
  double clamp_x = std::max(m.x, std::min(r.x, m.x + m.width - r.width));
  double clamp_y = std::max(m.y, std::min(r.y, m.y + m.height - r.height));
  switch (edge) {
    case SnapEdge::Left: return {m.x, clamp_y};
    case SnapEdge::Right: return {m.x + m.width - r.width, clamp_y};
    case SnapEdge::Top: return {clamp_x, m.y};
    case SnapEdge::Bottom: return {clamp_x, m.y + m.height - r.height};
  }
  return {r.x, r.y};
}

base::Result<std::optional<SnapEdge>, host::CmdError> snap_to_nearest_edge(const fw::AppHandle& app, fw::Window window) {
  Box r = TRY(outer_rect(window));
  auto monitor = snap_monitor(monitor_rects(app), r);
  if (!monitor) {
    auto current = window.current_monitor();
    if (!current.ok()) return host::cmd_error_from_framework(current.error());
    if (!current.value()) return std::optional<SnapEdge>();
    monitor = monitor_box_of(*current.value());
  }
  auto choice = nearest_edge(r, monitor->rect);
  auto layer = window_layer(app);
  bool following = layer && layer->snap_follow.following(window.label());
  // A followed window that is already flush is not moved, so a re-snap does not set off another
  // move. Without following the move is made even across a gap under half a pixel. The event below
  // is sent in both cases.
  if (!(choice.docked && following)) {
    Point target = snap_target(choice.edge, r, monitor->rect);
    target = {static_cast<double>(to_pixel(target.x)), static_cast<double>(to_pixel(target.y))};
    // The echo is announced before the move, since the Moved event it causes may arrive at once.
    // Both use the same rounded target.
    if (following) layer->snap_follow.expect_echo(window.label(), target, app.clock().steady_now());
    TRY(move_window_to(window, target));
  }
  fw::ojson payload = fw::ojson::object();
  payload["edge"] = snap_edge_text(choice.edge);
  payload["v"] = 1;
  (void)app.emit_to(window.label(), "win:snapped", payload);
  return std::optional<SnapEdge>(choice.edge);
}

base::Result<fw::ojson, host::CmdError> snap_to_edge(const fw::AppHandle& app, const std::string& label, SnapMode mode,
                                                     bool follow) {
  auto layer = window_layer(app);
  // Following stops first, so the snap below runs as a plain one and always moves the window. If
  // it fails, TRY returns before the restart and following stays off.
  if (layer) layer->snap_follow.stop(label);
  fw::ojson result = fw::ojson::object();
  result["edge"] = nullptr;
  if (mode == SnapMode::Release) return result;
  auto window = app.window(label);
  if (!window) return host::cmd_error_from_framework(fw::Error{"window not found: " + label, fw::ErrorKind::NotFound});
  auto edge = TRY(snap_to_nearest_edge(app, *window));
  if (follow && layer) layer->snap_follow.start(label);
  if (edge) result["edge"] = snap_edge_text(*edge);
  return result;
}

void on_following_window_moved(const fw::AppHandle& app, const std::string& label, Point position) {
  auto layer = window_layer(app);
  if (!layer) return;
  auto counter = layer->snap_follow.moved(label, position, app.clock().steady_now());
  if (!counter) return;
  auto deadline = app.clock().steady_now() + fw::Millis(kResnapDelayMs);
  fw::AppHandle h = app;
  try {
    // Each counted move starts its own waiting thread. If moves 7, 8 and 9 come within the delay,
    // 7 and 8 are no longer the latest when they wake and return; 9 snaps the window.
    h.spawn_thread("", 0, [h, label, moves = *counter, deadline] {
      if (!h.clock().sleep_until(deadline, h.stop_token())) return;
      auto layer = window_layer(h);
      if (!layer || !layer->snap_follow.latest(label, moves)) return;
      if (auto w = h.window(label)) (void)snap_to_nearest_edge(h, *w);
    });
  } catch (const fw::Error& e) {
    std::cerr << "nimbra: the re-snap of " << label << " could not start: " << e.message << std::endl;
  }
}

}  // namespace nimbra::windows
