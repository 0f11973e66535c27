#pragma once
// The desktop services the shell plug-in stands on, each behind a role-named interface with a simulated
// implementation (observable and scriptable, used by the tests and the test driver) and a Linux one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "nimbra/platform/registry.hpp"
#include "nimbra/platform/tray_icon.hpp"
#include "nimbra/platform/winos_error.hpp"

namespace nimbra::platform {

// ---- notifications ----

struct ToastButton {
  std::string label;
  std::string uri;
};

// A checked notification: the page's model and the document built from it.
struct Toast {
  std::string tag;
  std::string group;
  std::string title;
  std::string body;
  std::string launch;
  std::vector<ToastButton> actions;
  std::string document;
};

// The notification setting's numbers: enabled 0, disabledForApplication 1, disabledForUser 2,
// disabledByGroupPolicy 3, disabledByManifest 4, unavailable 5.
enum class NotificationSetting : int {
  Enabled = 0,
  DisabledForApplication = 1,
  DisabledForUser = 2,
  DisabledByGroupPolicy = 3,
  DisabledByManifest = 4,
  Unavailable = 5,
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows the toast, replacing the one of the same tag and group.
  virtual WinosStatus show(const std::string& app_id, const Toast& toast) = 0;
  virtual WinosStatus clear(const std::string& app_id, const std::string& tag, const std::string& group) = 0;
  virtual NotificationSetting setting(const std::string& app_id) = 0;
  // Where the link of a picked toast or button goes (the program's deep-link path). Any thread.
  virtual void on_link(std::function<void(const std::string& link)> sink) {}
};

// ---- jump list ----

struct JumpTask {
  bool separator = false;
  std::string title;      // tasks only, trimmed
  std::string arguments;  // the task's switch
};

class JumpList {
 public:
  virtual ~JumpList() = default;
  // Replaces the whole list.
  virtual WinosStatus commit(const std::string& app_id, const std::string& exe_path,
                             const std::vector<JumpTask>& tasks) = 0;
};

// ---- look of the desktop ----

struct Personalization {
  bool transparency = true;
  bool light = false;
};

class DesktopLook {
 public:
  virtual ~DesktopLook() = default;
  virtual Personalization read() = 0;
  // Returns when the values may have changed, after `timeout`, or once `stop` is requested.
  virtual void wait_change(std::stop_token stop, std::chrono::milliseconds timeout) = 0;
};

// ---- input ----

// Millisecond tick counts that wrap at 2^32: now, and the time of the last user input.
struct InputTicks {
  std::uint32_t now = 0;
  std::uint32_t last_input = 0;
};

class IdleClock {
 public:
  virtual ~IdleClock() = default;
  // Nothing when the last input cannot be learnt.
  virtual std::optional<InputTicks> last_input() = 0;
};

// ---- foreground ----

class Foreground {
 public:
  virtual ~Foreground() = default;
  // Remembers the active window when it belongs to another process; forgets it otherwise.
  virtual bool remember() = 0;
  // Activates the remembered window, once.
  virtual bool restore() = 0;
  // Whether the program's window `label` is the active window of the desktop. Event-loop thread.
  virtual bool is_active(const std::string& label) { return false; }
  // Whether another process holds the foreground: its window is active or has the keyboard focus. Event-loop
  // thread.
  virtual bool other_program_active() { return false; }
  // Calls `other_took_foreground` (on the event-loop thread, with how long ago the switch happened) each time a
  // window of another process becomes the active window, until the window `label` is destroyed. One hook at a
  // time: false, and nothing installed, while another is in place or when it cannot be set. Event-loop thread.
  virtual bool install_hook(const std::string& label,
                            std::function<void(std::chrono::nanoseconds age)> other_took_foreground) {
    return false;
  }
  // The window `label` is gone: a hook tied to it goes with it. Event-loop thread.
  virtual void window_destroyed(const std::string& label) {}
};

// ---- menus ----

struct MenuEntry {
  enum class Kind { Item, Check, Separator } kind = Kind::Item;
  std::uint32_t command = 0;  // what the menu answers when the entry is picked
  std::string label;
  std::string hint;  // shown apart from the label; empty: none
  bool checked = false;
  bool enabled = true;
};

// Menus of the program's windows, by window label. Everything here is called on the event-loop thread, and the
// answers arrive there.
class Menus {
 public:
  virtual ~Menus() = default;
  // A window was just built (before its page loads).
  virtual void window_created(const std::string& label) {}
  // Puts `entries` after the window menu's standard entries; `picked` gets an entry's command when it is chosen,
  // from the menu that Alt+Space opens or from show_window_menu.
  virtual WinosStatus install_window_menu(const std::string& label, const std::vector<MenuEntry>& entries, bool rtl,
                                          std::function<void(std::uint32_t command)> picked) = 0;
  // Opens the window menu at a screen point (physical pixels); `done` runs once it is open or has failed.
  virtual void show_window_menu(const std::string& label, std::int32_t x, std::int32_t y,
                                std::function<void(WinosStatus)> done) = 0;
  // Opens a popup menu at a screen point and answers the picked command, or nothing when it was dismissed.
  virtual void track_popup(const std::string& label, const std::vector<MenuEntry>& entries, std::int32_t x,
                           std::int32_t y, bool rtl,
                           std::function<void(WinosResult<std::optional<std::uint32_t>>)> done) = 0;
};

// ---- identity ----

class Identity {
 public:
  virtual ~Identity() = default;
  // Makes `identifier` the process's identity: its windows' class name and desktop-entry name.
  virtual WinosStatus set_process_identity(const std::string& identifier) = 0;
  // The identity's registered name and icon (in the registry stand-in) changed: publish them to the desktop.
  virtual WinosStatus identity_registered(const std::string& identifier) { return {}; }
};

// Everything the shell plug-in uses, with the registry stand-in.
struct ShellServices {
  std::shared_ptr<Registry> registry;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<JumpList> jump_list;
  std::shared_ptr<DesktopLook> look;
  std::shared_ptr<IdleClock> idle;
  std::shared_ptr<Foreground> foreground;
  std::shared_ptr<Menus> menus;
  std::shared_ptr<Identity> identity;
  std::shared_ptr<NotificationArea> tray;
};

// Where the program learns its folders and names when it builds the services.
struct ShellEnvironment {
  std::string identifier;    // "zuzi.ulvo.nimbra2"
  std::string product_name;  // "Nimbra"
  std::string data_home;     // $XDG_DATA_HOME
  std::string config_home;   // $XDG_CONFIG_HOME
  std::vector<std::string> schemes;
};

// The simulated desktop. With a folder (NIMBRA_SHELL_SIM), its scripted state is read from "desktop.json" and
// the registry from "registry.json" there, and what the services were asked to do is appended to
// "records.jsonl"; without one everything stays in memory.
ShellServices sim_shell_services(const std::string& folder);
// On the simulated desktop, a window of another program became the active one `age` ago: the hook in place hears
// it. False when `foreground` is not the simulated one or no hook is in place. Event-loop thread.
bool sim_other_took_foreground(Foreground& foreground, std::chrono::nanoseconds age);

// How the program builds its services; by default the simulated desktop (the driver and the tests). The
// program's entry point installs the Linux desktop's.
using ShellServicesFactory = std::function<ShellServices(const ShellEnvironment&)>;
void set_shell_services_factory(ShellServicesFactory factory);
ShellServices make_shell_services(const ShellEnvironment& env);

}  // namespace nimbra::platform
