#pragma once
// Opening the satellite windows. A request becomes a label; a window already open under that label is brought
// forward (and told "win:highlight") instead of opening a second one; otherwise a hidden window of the kind is
// built with its sizes and flags, placed, recorded in the sticky family, given its event handler and its show
// fallback. Its page shows it when its first frame is ready.
//
// open_window holds the window-opening lock from its lookup to its end, across the window operations, so that two
// requests for one label never both build a window. It runs on the worker pool (window_open) or on the thread of
// the sticky restore, never on the event-loop thread, which the window operations wait for.
#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::windows {

base::Result<WindowOpenResult, host::CmdError> open_window(const fw::AppHandle& app, const WindowOpenRequest& req);

// The command: answers through `resolver` from the worker pool, so that a page that opens a window never holds up
// the event loop or another page.
void window_open(const fw::AppHandle& app, const WindowOpenRequest& req, fw::Resolver resolver);

}  // namespace nimbra::windows
