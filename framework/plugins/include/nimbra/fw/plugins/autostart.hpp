#pragma once
// Start at login: an XDG autostart entry "<config_home>/autostart/<identifier>.desktop" that runs this program
// (/proc/self/exe) with the given arguments. Commands: enable, disable, is_enabled. With desktop entries off the
// setting lives in memory only and no file is written.
#include <memory>
#include <string>
#include <vector>

#include "nimbra/fw/plugin.hpp"
#include "nimbra/fw/plugins/desktop_entries.hpp"

namespace nimbra::fw::plugins {

// Plug-in "autostart"; `args` are added to the program in the entry ("--hidden").
std::shared_ptr<fw::Plugin> autostart_plugin(std::vector<std::string> args,
                                             DesktopEntries desktop_entries = DesktopEntries::Write);

}  // namespace nimbra::fw::plugins
