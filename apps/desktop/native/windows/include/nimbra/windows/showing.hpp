#pragma once
// Showing, fitting and titling windows. Every window is built hidden, so that nobody sees an unpainted page; it
// becomes visible when its page calls window_show_ready, or at the latest when the show fallback fires
// windowShowFallbackMs after it was built. Both go through show_if_hidden.
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::windows {

// Shows a hidden window and focuses it, unless it was opened without focus (then only its first show leaves the
// focus alone). Never "capture" (capture_show shows it), nor "main" while the program started hidden.
host::CmdStatus show_if_hidden(const fw::AppHandle& app, const std::string& label);
// After windowShowFallbackMs on the app's clock, shows the window if it still exists and is hidden.
void spawn_show_fallback(const fw::AppHandle& app, const std::string& label);

// The argument of window_fit_height; logical pixels.
struct FitHeight {
  double height = 1;
  std::optional<double> min_width, max_width;
};
base::Result<FitHeight, ReadError> read_fit_height(const fw::json& j);

// Sets the window's inner height (at least 1), and its minimum and maximum width when given (pinning the height).
host::CmdStatus window_fit_height(fw::Window window, const FitHeight& req);
// Emits "win:highlight" {"v":1} to the window with that label, when there is one.
host::CmdStatus window_highlight(const fw::AppHandle& app, const std::string& label);

}  // namespace nimbra::windows
