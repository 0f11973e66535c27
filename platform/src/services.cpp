/*
 * Creates the shell services through the installed factory or, without one, as a simulated desktop
 * in the folder named by NIMBRA_SHELL_SIM.
 */
#include <cstdlib>
#include <mutex>

#include "nimbra/platform/shell.hpp"

namespace nimbra::platform {

namespace {
std::mutex factory_mu;
ShellServicesFactory& factory() {
  static ShellServicesFactory f;
  return f;
}
}  // namespace

void set_shell_services_factory(ShellServicesFactory f) {
  std::lock_guard lock(factory_mu);
  factory() = std::move(f);
}

ShellServices make_shell_services(const ShellEnvironment& env) {
  ShellServicesFactory f;
  {
    std::lock_guard lock(factory_mu);
    // Copied so that the factory runs unlocked and may itself install another.
    f = factory();
  }
  if (f) return f(env);
  const char* folder = std::getenv("NIMBRA_SHELL_SIM");
  return sim_shell_services(folder ? folder : "");
}

}  // namespace nimbra::platform
