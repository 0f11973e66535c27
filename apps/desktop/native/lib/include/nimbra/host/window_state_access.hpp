#pragma once
#include "nimbra/fw/app.hpp"

namespace nimbra::host {
// Saves the geometry of every open window (the capture window excepted) into the window-state file.
fw::Status save_all_window_state(const fw::AppHandle& app);
}  // namespace nimbra::host
