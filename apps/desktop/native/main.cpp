// The program's entry point.
#include <cstdlib>
#include <string>
#include <vector>

#include "nimbra/fw/gtk/backend.hpp"
#include "nimbra/fw/gtk/dialogs.hpp"
#include "nimbra/fw/gtk/painting.hpp"
#include "nimbra/fw/gtk/script_heap.hpp"
#include "nimbra/host/startup.hpp"
#include "nimbra/platform/linux_desktop.hpp"

int main(int argc, char** argv) {
  // Decided while the program has one thread: it sets the environment its web processes inherit.
  nimbra::fw::gtk::choose_web_painting();
  nimbra::fw::gtk::choose_script_collection();
  // WebKitGTK's WebDriver starts the program with "--automation" and its inspector address in the environment;
  // only both together let a test drive the main window's page.
  const auto automation =
      nimbra::fw::gtk::automation_from(std::vector<std::string>(argv, argv + argc), std::getenv("WEBKIT_INSPECTOR_SERVER"));
  nimbra::platform::use_linux_desktop();  // the shell plug-in on the Linux desktop
  nimbra::host::HostRuntime rt;
  rt.make_backend = [automation](const nimbra::fw::Context& ctx) -> std::unique_ptr<nimbra::fw::Backend> {
    return std::make_unique<nimbra::fw::gtk::GtkBackend>(ctx, automation);
  };
  rt.dialogs = nimbra::fw::gtk::gtk_dialog_provider();
  // Only a driven program reads the test's update address and certificates; a user's environment never changes
  // what the program trusts.
  if (automation == nimbra::fw::gtk::Automation::On) {
    if (const char* url = std::getenv("NIMBRA_UPDATE_URL"); url && *url) rt.update_url = url;
    if (const char* ca = std::getenv("NIMBRA_CA_FILE"); ca && *ca) rt.ca_file = ca;
  }
  return nimbra::host::run_app(std::move(rt));
}
