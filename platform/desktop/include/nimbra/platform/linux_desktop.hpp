#pragma once
// The Linux desktop's services for the shell plug-in: notifications over the session bus, the launcher's desktop
// entry, the desktop's colour scheme and compositing, X11 idle time and foreground, GTK menus and the windows'
// class name and icon.
#include <memory>

#include "nimbra/platform/shell.hpp"

namespace nimbra::platform {

// Makes the program build the Linux desktop's services (call before the application is built).
void use_linux_desktop();
ShellServices linux_shell_services(const ShellEnvironment& env);

// Notifications through the desktop's notification service (org.freedesktop.Notifications on the session bus).
std::shared_ptr<Notifier> dbus_notifier(std::shared_ptr<Registry> registry, std::string app_name);

}  // namespace nimbra::platform
