#pragma once
// The shell integration plug-in "nimbra-winos": notifications with action links, the notification setting, the
// launcher's quick tasks, the window menu, native popup menus, the program's identity, the desktop's language,
// direction, theme, transparency and idle time, and the foreground window. It stands on the services of
// platform/ (the simulated desktop unless the program installs the Linux one).
#include <memory>

#include "nimbra/fw/plugin.hpp"

namespace nimbra::winos {
std::shared_ptr<fw::Plugin> winos_plugin_init();
}
