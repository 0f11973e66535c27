#pragma once
// Start at login: an XDG autostart entry "<config_home>/autostart/<identifier>.desktop" that runs this program
// (/proc/self/exe) with the given arguments. Commands: enable, disable, is_enabled.
#include <memory>
#include <string>
#include <vector>

#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

// Plug-in "autostart"; `args` are added to the program in the entry ("--hidden").
std::shared_ptr<fw::Plugin> autostart_plugin(std::vector<std::string> args);

}  // namespace nimbra::fw::plugins
