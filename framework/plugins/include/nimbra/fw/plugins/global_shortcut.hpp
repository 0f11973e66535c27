#pragma once
// Global keyboard shortcuts for pages: a registry of accelerators ("CommandOrControl+Shift+Space"). Grabbing the
// keys system-wide is the backend's part: it (or a test) calls trigger() when a registered shortcut is pressed,
// and the plug-in emits "global-shortcut://pressed" {"shortcut": <as registered>} to every window.
// Commands: register, unregister, unregister_all, is_registered ({"shortcut": string}).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

inline constexpr const char* kShortcutPressedEvent = "global-shortcut://pressed";

// The canonical form of an accelerator ("Control+Shift+Space"): modifiers in a fixed order, then the key.
// CommandOrControl is Control here. Errors name what is wrong.
fw::Result<std::string> normalize_accelerator(const std::string& accelerator);

class GlobalShortcutPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "global-shortcut"; }
  std::vector<fw::Permission> permissions() const override;
  void setup(const fw::AppHandle& app) override;
  bool invoke(fw::Invoke& inv) override;

  // A registered shortcut was pressed: emits the event and returns true; false when it is not registered.
  bool trigger(const std::string& shortcut);
  // Registered shortcuts in canonical form.
  std::vector<std::string> registered() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> shortcuts_;  // canonical -> as registered
  fw::WeakAppHandle app_;
  fw::Outcome run(const fw::Invoke& inv);
};

std::shared_ptr<GlobalShortcutPlugin> global_shortcut_plugin();

}  // namespace nimbra::fw::plugins
