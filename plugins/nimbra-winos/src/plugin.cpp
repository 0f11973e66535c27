/*
 * Offers one command that answers "rtl" or "ltr" for the system's interface direction, together
 * with permission sets that allow or deny it; the default set allows it.
 */
#include "nimbra/winos/plugin.hpp"

#include "nimbra/platform/os_locale.hpp"

namespace nimbra::winos {

namespace {
class WinosPlugin : public fw::Plugin {
 public:
  std::string name() const override { return "nimbra-winos"; }
  std::vector<fw::Permission> permissions() const override {
    return {{"nimbra-winos:allow-os-layout-dir", {"os_layout_dir"}, {}, {}},
            {"nimbra-winos:deny-os-layout-dir", {}, {"os_layout_dir"}, {}},
            {"nimbra-winos:default", {"os_layout_dir"}, {}, {}}};
  }
  bool invoke(fw::Invoke& inv) override {
    if (inv.cmd == "os_layout_dir") {
      inv.resolver.resolve(platform::os_ui_is_rtl() ? "rtl" : "ltr");
      return true;
    }
    // The resolver stays untouched for a command that is not handled here.
    return false;
  }
};
}  // namespace

std::shared_ptr<fw::Plugin> winos_plugin_init() { return std::make_shared<WinosPlugin>(); }

}  // namespace nimbra::winos
