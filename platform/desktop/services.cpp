/*
 * Gathers the Linux implementations of the desktop services into one ShellServices and hands the
 * builder over as the factory. The registry comes first, because the notifier and the launcher
 * place are constructed from it and so work on one store.
 */
#include "nimbra/platform/launcher_entry.hpp"
#include "nimbra/platform/linux_desktop.hpp"

namespace nimbra::platform {

std::shared_ptr<DesktopLook> linux_look();
std::shared_ptr<IdleClock> x_idle_clock();
std::shared_ptr<Foreground> ewmh_foreground();
std::shared_ptr<Menus> gtk_menus();
std::shared_ptr<Identity> gtk_identity(LauncherPlace place);
std::shared_ptr<NotificationArea> gtk_notification_area(const std::string& name);

ShellServices linux_shell_services(const ShellEnvironment& env) {
  ShellServices s;
  // The registry stand-in: per user, beside the program's other settings.
  s.registry = std::make_shared<Registry>(env.config_home + "/" + env.identifier + "/registry.json");
  // The jump list and the identity receive the same place, so both work with one registry, one
  // applications directory and one identifier.
  LauncherPlace place{s.registry, env.data_home + "/applications", env.identifier, env.product_name, env.schemes};
  s.notifier = dbus_notifier(s.registry, env.product_name);
  s.jump_list = launcher_jump_list(place);
  s.look = linux_look();
  s.idle = x_idle_clock();
  s.foreground = ewmh_foreground();
  s.menus = gtk_menus();
  s.identity = gtk_identity(place);
  s.tray = gtk_notification_area(env.identifier);
  return s;
}

void use_x_key_grabs();

// Passes the builder itself, not a finished ShellServices.
void use_linux_desktop() {
  set_shell_services_factory(linux_shell_services);
  use_x_key_grabs();
}

}  // namespace nimbra::platform
