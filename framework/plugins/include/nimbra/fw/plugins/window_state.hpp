#pragma once
// Window geometry kept across runs in "<data_root>/<filename>":
//   {"<label>": {"width": W, "height": H, "x": X, "y": Y, "maximized": bool}}   (physical pixels, integers)
// A window of a known label gets its saved size, position (when its title strip lies on a monitor) and maximised
// state back when it is created; its current geometry is followed from Moved/Resized events; its entry is saved
// when it is destroyed. Saving merges into the file: windows that are not open keep their entries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

enum WindowStateFlags : uint32_t {
  kWindowStateSize = 1,
  kWindowStatePosition = 2,
  kWindowStateMaximized = 4,
  kWindowStateAll = 7,
};

// Plug-in "window-state". `flags` choose what is restored; `denylist` holds label patterns ("capture",
// "sticky-*") that are never saved or restored.
std::shared_ptr<fw::Plugin> window_state_plugin(uint32_t flags, std::vector<std::string> denylist,
                                                std::string filename = ".window-state.json");

// Saves every open window (denylisted ones excepted) into the file, written beside and moved over it. Any thread.
fw::Status save_window_state(fw::AppHandle app);

// The saved entry of `label` as the file holds it now; nullopt when there is none or the file is unreadable.
std::optional<fw::json> saved_window_state(fw::AppHandle app, const std::string& label);

// The file's path (empty when the plug-in is not registered).
std::string window_state_path(fw::AppHandle app);

}  // namespace nimbra::fw::plugins
