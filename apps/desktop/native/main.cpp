// The program's entry point.
#include "nimbra/fw/gtk/backend.hpp"
#include "nimbra/fw/gtk/dialogs.hpp"
#include "nimbra/host/startup.hpp"

int main() {
  nimbra::host::HostRuntime rt;
  rt.make_backend = [](const nimbra::fw::Context& ctx) -> std::unique_ptr<nimbra::fw::Backend> {
    return std::make_unique<nimbra::fw::gtk::GtkBackend>(ctx);
  };
  rt.dialogs = nimbra::fw::gtk::gtk_dialog_provider();
  return nimbra::host::run_app(std::move(rt));
}
