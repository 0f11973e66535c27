#pragma once
// Global keyboard shortcuts for pages: a registry of accelerators ("CommandOrControl+Shift+Space"). Grabbing the
// keys system-wide is the desktop's part (a KeyGrabber, when one is set): a chord it cannot grab is not
// registered. The grabber (or a test) calls trigger() when a registered shortcut is pressed, and the plug-in emits
// "global-shortcut://pressed" {"shortcut": <as registered>} to every window.
// Commands: register, unregister, unregister_all, is_registered ({"shortcut": string}).
#include <functional>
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

// The desktop's system-wide grab of a chord (canonical form). grab() fails with a message naming why the chord
// cannot be had (another program holds it); the grabber calls `pressed` with the canonical chord on a press.
class KeyGrabber {
 public:
  virtual ~KeyGrabber() = default;
  virtual fw::Status grab(const std::string& canonical) = 0;
  virtual void release(const std::string& canonical) = 0;
};
using KeyGrabberFactory = std::function<std::unique_ptr<KeyGrabber>(std::function<void(const std::string&)> pressed)>;

// Makes every global-shortcut plug-in set up afterwards grab its chords through this factory (the desktop's).
void set_key_grabber_factory(KeyGrabberFactory factory);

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
  std::unique_ptr<KeyGrabber> grabber_;
  fw::WeakAppHandle app_;
  fw::Outcome run(const fw::Invoke& inv);
};

std::shared_ptr<GlobalShortcutPlugin> global_shortcut_plugin();

}  // namespace nimbra::fw::plugins
