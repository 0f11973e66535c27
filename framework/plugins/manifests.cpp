// The permissions of the framework's plug-ins, read from the plug-ins themselves so that they are written once.
#include "nimbra/fw/plugins/manifests.hpp"

#include "nimbra/fw/plugins/autostart.hpp"
#include "nimbra/fw/plugins/deep_link.hpp"
#include "nimbra/fw/plugins/dialog.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/fw/plugins/global_shortcut.hpp"
#include "nimbra/fw/plugins/http.hpp"
#include "nimbra/fw/plugins/opener.hpp"
#include "nimbra/fw/plugins/single_instance.hpp"
#include "nimbra/fw/plugins/window.hpp"
#include "nimbra/fw/plugins/window_state.hpp"

namespace nimbra::fw::plugins {

std::vector<std::pair<std::string, std::vector<Permission>>> platform_permissions() {
  // Building a plug-in only records its settings; nothing starts before setup, which never runs here.
  const std::vector<std::shared_ptr<Plugin>> all = {
      single_instance_plugin(nullptr), deep_link_plugin({}), window_state_plugin(0, {}), global_shortcut_plugin(),
      autostart_plugin({}),            dialog_plugin(),      fs_plugin(),                opener_plugin(),
      http_plugin(),                   window_plugin(),
  };
  std::vector<std::pair<std::string, std::vector<Permission>>> out = {{"event", event_permissions()}};
  for (const auto& p : all) out.emplace_back(p->name(), p->permissions());
  return out;
}

}  // namespace nimbra::fw::plugins
