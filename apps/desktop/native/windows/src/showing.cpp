/*
 * Shows hidden windows, fits a window to the height its page asks for, and sends a highlight
 * event. spawn_show_fallback waits on its own thread and then calls show_if_hidden, which leaves
 * an already visible window alone, so a page that showed itself in time is not disturbed.
 * read_fit_height turns JSON into a checked FitHeight for window_fit_height, which does not test
 * the upper limits again. The window layer may be absent; when present it supplies the fallback
 * delay and the no-focus marks.
 */
#include "nimbra/windows/showing.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include "nimbra/fw/page_text.hpp"
#include "nimbra/host/constants.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/windows/layer.hpp"

namespace nimbra::windows {

host::CmdStatus show_if_hidden(const fw::AppHandle& app, const std::string& label) {
  if (label == "capture") return {};
  if (label == "main") {
    auto launch = app.try_state<host::LaunchState>();
    if (launch && launch->start_hidden) return {};
  }
  auto window = app.window(label);
  if (!window) return {};
  auto visible = window->is_visible();
  if (!visible.ok()) return host::cmd_error_from_framework(visible.error());
  if (visible.value()) return {};
  // Reading the mark also removes it, so it covers one show and a later one takes the focus again.
  // A window found visible has already returned above and keeps its mark.
  auto layer = window_layer(app);
  bool without_focus = layer && layer->no_focus.erase(label);
  if (auto st = window->show(); !st.ok()) return host::cmd_error_from_framework(st.error());
  if (!without_focus)
    if (auto st = window->set_focus(); !st.ok()) return host::cmd_error_from_framework(st.error());
  return {};
}

namespace {
// Whole milliseconds: fractions cut off, negative values and not-a-number give 0, too large values saturate.
int64_t whole_millis(double ms) {
  if (std::isnan(ms) || ms <= 0) return 0;
  // As a double the limit rounds up to 2^63, one more than int64_t holds, hence `>=`: casting that
  // value would be undefined.
  if (ms >= static_cast<double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ms);
}
}  // namespace

void spawn_show_fallback(const fw::AppHandle& app, const std::string& label) {
  auto layer = window_layer(app);
  double ms = layer ? layer->constants.show_fallback_ms : host::k_number("windowShowFallbackMs");
  // The deadline is fixed before the thread starts, so a slow start does not lengthen the wait.
  auto deadline = app.clock().steady_now() + fw::Millis(whole_millis(ms));
  fw::AppHandle h = app;
  try {
    h.spawn_thread("nimbra-show-fb", 0, [h, label, deadline] {
      // The exit wakes the wait: the app joins this thread.
      if (!h.clock().sleep_until(deadline, h.stop_token())) return;
      if (h.exit_requested()) return;
      (void)show_if_hidden(h, label);
    });
  } catch (const fw::Error& e) {
    // The window stays hidden until its page shows it.
    std::cerr << "nimbra: the show fallback of " << label << " could not start: " << e.message << std::endl;
  }
}

namespace {
// A width bound is a window extent, checked as the framework checks a page's window sizes.
base::Result<std::optional<double>, ReadError> optional_width(const fw::json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::optional<double>();
  if (!it->is_number()) return invalid_type(*it, "f64");
  double width = it->get<double>();
  if (!fw::is_window_extent(width)) return ReadError{std::string(name) + " is out of range"};
  return std::optional<double>(width);
}
}  // namespace

base::Result<FitHeight, ReadError> read_fit_height(const fw::json& j) {
  if (!j.is_object()) return invalid_type(j, "struct FitHeight");
  if (!j.contains("height")) return ReadError{"missing field `height`"};
  const auto& h = j["height"];
  if (!h.is_number()) return invalid_type(h, "f64");
  FitHeight req;
  req.height = h.get<double>();
  // A height below one pixel is raised to one below; one beyond any screen (or not finite) is refused here.
  if (!(std::fabs(req.height) <= fw::kMaxWindowExtent)) return ReadError{"height is out of range"};
  req.min_width = TRY(optional_width(j, "minWidth"));
  req.max_width = TRY(optional_width(j, "maxWidth"));
  return req;
}

host::CmdStatus window_fit_height(fw::Window window, const FitHeight& req) {
  auto scale = window.scale_factor();
  if (!scale.ok()) return host::cmd_error_from_framework(scale.error());
  auto inner = window.inner_rect();
  if (!inner.ok()) return host::cmd_error_from_framework(inner.error());
  // Sizes are set without the scale factor, so the inner width is divided by it: 1200 at scale 1.5
  // gives 800. A scale of zero or less counts as 1.
  double width = inner.value().width / (scale.value() > 0 ? scale.value() : 1.0);
  // Not-a-number fails the comparison and becomes 1 as well.
  double height = req.height >= 1 ? req.height : 1;
  // Both limits carry the requested height, so when both bounds are given only the width can still
  // vary.
  if (req.min_width) {
    if (auto st = window.set_min_size(fw::Size{*req.min_width, height}); !st.ok())
      return host::cmd_error_from_framework(st.error());
    width = std::max(width, *req.min_width);
  }
  // The maximum comes after the minimum and wins if they cross: width 800 with minimum 900 and
  // maximum 700 becomes 900, then 700.
  if (req.max_width) {
    width = std::min(width, *req.max_width);
    if (auto st = window.set_max_size(fw::Size{*req.max_width, height}); !st.ok())
      return host::cmd_error_from_framework(st.error());
  }
  if (auto st = window.set_size(fw::Size{width, height}); !st.ok()) return host::cmd_error_from_framework(st.error());
  return {};
}

host::CmdStatus window_highlight(const fw::AppHandle& app, const std::string& label) {
  // A window that no longer exists counts as success; a failed emit is reported.
  if (!app.window(label)) return {};
  fw::ojson payload = fw::ojson::object();
  payload["v"] = 1;
  if (auto st = app.emit_to(label, "win:highlight", payload); !st.ok()) return host::cmd_error_from_framework(st.error());
  return {};
}

}  // namespace nimbra::windows
