#pragma once
// The page's own window: every command acts on the window that called it (never a label from the arguments).
// Operations (-> null): show, hide, close (a close request), destroy, minimize, unminimize, maximize,
//   unmaximize, toggle_maximize, set_focus, set_title {title}, set_always_on_top {alwaysOnTop},
//   set_decorations {decorations}, set_size {width, height} (logical), set_min_size / set_max_size
//   {size: {width, height} | null}, set_position {x, y} (logical), start_dragging (nothing to do here).
// Queries: is_visible, is_minimized, is_maximized, is_focused -> bool; outer_position -> {x, y};
//   inner_size -> {width, height} (physical pixels); scale_factor -> number.
#include <memory>

#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

std::shared_ptr<fw::Plugin> window_plugin();

}  // namespace nimbra::fw::plugins
