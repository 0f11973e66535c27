#pragma once
// The sticky-window family (the sticky notes of a list, of a task, of the next tasks and of a smart list): the windows open
// when the program ends come back at the next start. The family lives in memory as label -> the request that
// opened the window (its title replaced by "Nimbra", so no task title is stored), mirrored into
// "sticky-family-v1.json" in the data root after every change. The file is written beside, as
// "sticky-family-v1.tmp", flushed and moved over, so that it always holds one whole state of the family.
//
// Transitions:
//   window opened     -> entry added, file written   [register_sticky_window]
//   window destroyed  -> entry removed, file written [forget_sticky_window]; not while the program exits
//   start             -> every entry reopened        [restore_sticky_family]; an entry that fails to open is
//                                                     logged and skipped, and stays in the file for the next start
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::windows {

inline constexpr const char* kStickyFamilyFile = "sticky-family-v1.json";
inline constexpr const char* kStickyFamilyTempFile = "sticky-family-v1.tmp";
// Entries read from the file at a start, at most.
inline constexpr size_t kStickyRestoreMax = 100;
inline constexpr const char* kStoredTitle = "Nimbra";

std::string sticky_family_path(const fw::AppHandle& app);
host::CmdStatus save_sticky_family(const fw::AppHandle& app);
// Records a family window (other kinds are ignored); when the file cannot be written the family is put back as it
// was and the error returned.
host::CmdStatus register_sticky_window(const fw::AppHandle& app, const std::string& label, const WindowOpenRequest& req);
// Forgets a destroyed window; nothing while the program exits. A failed write is logged.
void forget_sticky_window(const fw::AppHandle& app, const std::string& label);
// Reopens the family of the last run (nothing in safe mode). Runs off the event-loop thread.
host::CmdStatus restore_sticky_family(const fw::AppHandle& app);

}  // namespace nimbra::windows
