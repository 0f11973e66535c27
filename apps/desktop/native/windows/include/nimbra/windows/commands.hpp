#pragma once
// The window layer's commands: window_open, window_show_ready, window_set_title, window_highlight,
// window_fit_height, snap_to_edge, capture_show, capture_hide and first_frame_set. Each reads its arguments (a call whose arguments do not
// read is refused with the argument error naming them), runs its body and answers with its result or CmdError.
#include "nimbra/fw/app.hpp"

namespace nimbra::windows {

// False when the command is not one of these.
bool window_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app);

}  // namespace nimbra::windows
