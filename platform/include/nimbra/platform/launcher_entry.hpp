#pragma once
// The program's launcher on a Linux desktop: a desktop entry "<identifier>.desktop" in the user's applications
// folder, carrying the registered name and icon, the scheme handler and the quick tasks as desktop actions.
#include <memory>
#include <string>
#include <vector>

#include "nimbra/platform/shell.hpp"

namespace nimbra::platform {

struct LauncherEntry {
  std::string identifier;  // also the windows' class name (StartupWMClass) and the installed icon's name
  std::string name;
  std::string icon;  // an icon name or an absolute path
  std::string exe;
  std::vector<std::string> schemes;
  std::vector<JumpTask> tasks;  // separators have no place among desktop actions and are left out
};

// A display name or title fit for a desktop entry: control characters and line breaks removed, then escaped.
std::string desktop_entry_text(const std::string& text);
// The entry's text; fails when the program's path cannot be written as an Exec line.
WinosResult<std::string> launcher_entry_text(const LauncherEntry& entry);

// Where the launcher's parts are kept between runs (the registry stand-in) and the entry is written.
struct LauncherPlace {
  std::shared_ptr<Registry> registry;
  std::string applications_dir;  // $XDG_DATA_HOME/applications
  std::string identifier;
  std::string product_name;
  std::vector<std::string> schemes;
};
// Writes the entry from what the registry stand-in holds: the registered name and icon, the last jump list.
WinosStatus write_launcher_entry(const LauncherPlace& place, const std::string& exe);

// The jump list as the launcher's desktop actions.
std::shared_ptr<JumpList> launcher_jump_list(LauncherPlace place);

}  // namespace nimbra::platform
