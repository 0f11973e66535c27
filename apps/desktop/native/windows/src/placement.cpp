/*
 * Works out where a new window goes and then puts it there. compute_placement is plain arithmetic
 * on a PlacementInput: a saved place that fits a monitor wins, otherwise a place is computed on an
 * anchor monitor, and either one gets a last fit. place_new_window collects that input from the
 * running application and applies the result, size first and position second. Configured sizes,
 * steps and margins are multiplied by a monitor's scale before they meet window and monitor
 * rectangles.
 */
#include "nimbra/windows/placement.hpp"

#include <algorithm>
#include <cmath>

#include "nimbra/fw/plugins/window_state.hpp"
#include "nimbra/windows/layer.hpp"

namespace nimbra::windows {

namespace {
// The full width must lie on this one monitor, but only the top strip of the height has to, so a
// window hanging off the bottom still counts.
bool saved_place_fits(const Box& r, const MonitorBox& m) {
  return r.x >= m.rect.x && r.y >= m.rect.y && r.x + r.width <= m.rect.x + m.rect.width &&
         r.y + std::min(kTitleStripPx * m.scale, r.height) <= m.rect.y + m.rect.height;
}

bool is_cascaded(WindowKind kind) { return kind != WindowKind::Timer; }

double rounded(double v) { return std::round(v); }  // halves away from zero

// 2. The monitor the new window is placed on.
MonitorBox anchor_monitor(const PlacementInput& in) {
  // Both look-ups need at least one monitor; the overlap is asked only when the main window's
  // centre lies on none.
  if (in.main && !in.monitors.empty()) {
    if (auto m = monitor_containing(in.monitors, in.main->centre())) return *m;
    return most_overlapping_monitor(in.monitors, *in.main);
  }
  if (in.primary) return *in.primary;
  if (!in.monitors.empty()) return in.monitors.front();
  return MonitorBox{{0, 0, 1920, 1080}, 1.0};
}

// 4. The computed place of a window of size (w, h) on the anchor.
Point candidate_position(const PlacementInput& in, const MonitorBox& anchor, double w, double h) {
  const Box& a = anchor.rect;
  double s = anchor.scale;
  bool rtl = in.dir == UiDir::Rtl;
  if (!is_cascaded(in.kind)) {
    double margin = in.timer_margin_px * s;
    // On a 1000 by 800 monitor at 0,0 with margin 10, a 200 by 100 window goes to 790,690, or to
    // 10,690 in Rtl.
    return {rtl ? a.x + margin : a.x + a.width - margin - w, a.y + a.height - margin - h};
  }
  auto clamp = [&](Point p) {
    // The max comes last, so a window larger than the monitor keeps its top left corner on it:
    // width 1200 on 1000 gives min -200, then 0.
    return Point{std::max(std::min(p.x, a.x + a.width - w), a.x), std::max(std::min(p.y, a.y + a.height - h), a.y)};
  };
  Box b = in.main ? *in.main : a;
  Point p = clamp({rounded(b.x + (b.width - w) / 2), rounded(b.y + (b.height - h) / 2)});
  double step = in.cascade_px * s;
  Point d{rtl ? -step : step, step};
  // p is captured by reference, so each pass tests the place just moved to.
  auto taken = [&](Point q) { return std::abs(q.x - p.x) < 1 && std::abs(q.y - p.y) < 1; };
  // In a corner the clamp can stop p from moving, so without the step limit a taken place there
  // would loop forever.
  for (int steps = 0; std::any_of(in.same_kind.begin(), in.same_kind.end(), taken); ++steps) {
    if (steps == kMaxCascadeSteps) break;
    p = clamp({p.x + d.x, p.y + d.y});
  }
  return p;
}
}  // namespace

PlacementResult compute_placement(const PlacementInput& in) {
  // 1. The saved place, when it lies on a monitor.
  std::optional<Box> candidate;
  if (in.has_saved_place &&
      std::any_of(in.monitors.begin(), in.monitors.end(), [&](const MonitorBox& m) { return saved_place_fits(in.current, m); }))
    candidate = in.current;
  // 2.-4. Otherwise a computed place on the anchor monitor.
  if (!candidate) {
    MonitorBox anchor = anchor_monitor(in);
    double w = in.sizing.default_size.width * anchor.scale, h = in.sizing.default_size.height * anchor.scale;
    Point p = candidate_position(in, anchor, w, h);
    candidate = Box{p.x, p.y, w, h};
  }
  // 5. The final fit on the candidate's monitor.
  Box c = *candidate;
  PlacementResult out;
  std::optional<MonitorBox> m;
  if (!in.monitors.empty()) {
    m = monitor_containing(in.monitors, c.centre());
    if (!m) m = most_overlapping_monitor(in.monitors, c);
  }
  if (m && in.sizing.min) {
    double min_w = in.sizing.min->width * m->scale, min_h = in.sizing.min->height * m->scale;
    // The cap never goes below the minimum: width 350, minimum 400 and monitor 300 give 400.
    double w = std::min(std::max(c.width, min_w), std::max(m->rect.width, min_w));
    double h = std::min(std::max(c.height, min_h), std::max(m->rect.height, min_h));
    // Differences under one pixel cause no resize.
    if (std::abs(w - c.width) >= 1 || std::abs(h - c.height) >= 1) out.resize_to = Box{c.x, c.y, w, h};
    out.position = {rounded(std::max(std::min(c.x, m->rect.x + m->rect.width - w), m->rect.x)),
                    rounded(std::max(std::min(c.y, m->rect.y + m->rect.height - h), m->rect.y))};
  } else {
    out.position = {rounded(c.x), rounded(c.y)};
  }
  return out;
}

namespace {
bool has_saved_place(const fw::AppHandle& app, const std::string& label) {
  auto entry = fw::plugins::saved_window_state(app, label);
  if (!entry || !entry->is_object()) return false;
  auto positive_integer = [&](const char* name) {
    auto it = entry->find(name);
    return it != entry->end() && it->is_number_integer() && it->get<int64_t>() > 0;
  };
  return positive_integer("width") && positive_integer("height");
}
}  // namespace

host::CmdStatus place_new_window(const fw::AppHandle& app, fw::Window window, WindowKind kind,
                                 const WindowSizing& sizing, UiDir dir) {
  auto layer = window_layer(app);
  PlacementInput in;
  in.kind = kind;
  in.sizing = sizing;
  in.dir = dir;
  in.monitors = monitor_rects(app);
  auto current = outer_rect(window);
  if (!current.ok()) return current.error();
  in.current = current.value();
  in.has_saved_place = has_saved_place(app, window.label());
  if (auto main = app.window("main")) {
    auto r = outer_rect(*main);
    if (!r.ok()) return r.error();
    in.main = r.value();
  }
  if (auto primary = app.primary_monitor()) in.primary = monitor_box_of(*primary);
  if (is_cascaded(kind)) {
    for (const auto& label : app.window_labels()) {
      // The new window itself is left out, or its own position could count as taken.
      if (label == window.label() || window_kind_of_label(label) != kind) continue;
      auto other = app.window(label);
      if (!other) continue;
      if (auto r = other->outer_rect(); r.ok()) in.same_kind.push_back({static_cast<double>(r.value().x), static_cast<double>(r.value().y)});
    }
  }
  if (layer) {
    in.cascade_px = layer->constants.cascade_px;
    in.timer_margin_px = layer->constants.timer_edge_margin_px;
  }
  auto placed = compute_placement(in);
  // A failed resize returns here, before the move.
  if (placed.resize_to)
    TRY(resize_window_to(window, placed.resize_to->width, placed.resize_to->height));
  return move_window_to(window, placed.position);
}

}  // namespace nimbra::windows
