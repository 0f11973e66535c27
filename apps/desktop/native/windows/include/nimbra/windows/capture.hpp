#pragma once
// The quick-capture window: one small, always-on-top, undecorated window labelled "capture", built hidden once
// (at boot, or by the first capture_show) and then shown and hidden again and again, so that it appears without
// the delay of loading a page. Only capture_show shows it. While it shows, the window of another program that had
// the foreground is remembered; hiding it through capture_hide gives the foreground back to that window.
//
// States:
//   hidden  -> shown   [capture_show: sized and centred on the cursor's monitor, foreground remembered,
//                       the showing instant stored]
//   shown   -> shown   [capture_show: only brought forward and focused, "capture:shown" again]
//   shown   -> hidden  [capture_hide (foreground restored); the blur check after a focus loss; a close request]
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::windows {

inline constexpr const char* kCaptureLabel = "capture";
// How long after a focus loss the window is looked at again before it hides.
inline constexpr int64_t kCaptureBlurCheckMs = 250;

// Builds the window, hidden and unfocused, when there is none. A racing build that made it first counts as done:
// the boot thread and capture_show may both try.
host::CmdStatus build_capture_window(const fw::AppHandle& app);

// "main" when the main window is visible, not minimized and focused while the capture window is hidden (nothing
// is shown then); otherwise shows the capture window, focuses it, emits "capture:shown" {"v":1} to it and
// answers "capture". A failure partway leaves what was already done in place.
host::CmdResult<std::string> capture_show(const fw::AppHandle& app);
// Hides the window and, when it was visible, gives the foreground back to the remembered window. Nothing when
// there is no capture window.
host::CmdStatus capture_hide(const fw::AppHandle& app);

// The decision whether a capture window that lost the focus hides. `age` is how long ago capture_show showed it
// (none when unknown), `popup_open` whether an open popup belongs to it, `is_foreground` whether it is the active
// window of the desktop. `deadline` is when the second look happens, 250 ms after the focus loss. It hides the
// window only when it is still visible, not the foreground window and owns no open popup; a window shown less
// than 250 ms ago is only looked at again at the deadline. Blocks: runs on a thread of its own.
void capture_blur_check(const fw::AppHandle& app, fw::Window window, std::optional<std::chrono::nanoseconds> age,
                        fw::SteadyTime deadline, const std::function<bool()>& popup_open,
                        const std::function<bool()>& is_foreground);

// The capture window's own window events: a close request hides it and keeps it; a focus loss starts one blur
// check on a thread of its own. Event-loop thread.
void on_capture_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev);

}  // namespace nimbra::windows
