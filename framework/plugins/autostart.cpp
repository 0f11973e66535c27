// Start at login through an XDG autostart entry.
#include "nimbra/fw/plugins/autostart.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "detail.hpp"

namespace nimbra::fw::plugins {

namespace {

constexpr const char* kName = "autostart";

// Cuts blanks at both ends and a carriage return at the end, so a file with CRLF line ends still
// parses: "[Desktop Entry]\r" becomes "[Desktop Entry]".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// setup() must run before the commands: it fixes the entry's path and the display name that the
// jobs started by invoke() later read without a lock. The object must be owned by a shared_ptr, as
// autostart_plugin() makes it, because invoke() calls shared_from_this().
class AutostartPlugin final : public Plugin, public std::enable_shared_from_this<AutostartPlugin> {
 public:
  AutostartPlugin(std::vector<std::string> args, DesktopEntries desktop_entries)
      : args_(std::move(args)), desktop_entries_(desktop_entries) {}
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override {
    return detail::command_permissions(kName, {"enable", "disable", "is_enabled"}, {"enable", "disable", "is_enabled"});
  }

  void setup(const AppHandle& app) override {
    const std::string& id = app.context().identifier;
    // The identifier becomes a file name below; a slash in it would move the entry into another
    // folder.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
      throw Error{"autostart: the application identifier is not a valid file name"};
    dir_ = app.paths().config_home + "/autostart";
    path_ = dir_ + "/" + id + ".desktop";
    product_ = app.context().product_name.empty() ? id : app.context().product_name;
    app_ = WeakAppHandle(app);
  }

  bool invoke(Invoke& inv) override {
    const std::string cmd = inv.cmd;
    if (cmd != "enable" && cmd != "disable" && cmd != "is_enabled") return false;
    auto app = app_.lock();
    if (!app) {
      inv.answer(Outcome::rejected("autostart: the application is shutting down"));
      return true;
    }
    // The entry is a file on disk: off the event loop.
    auto self = std::static_pointer_cast<const AutostartPlugin>(shared_from_this());
    // The job may run after invoke() has returned and `inv` is gone, so it holds its own copies of
    // the command and the resolver, and a reference that keeps the plug-in alive.
    app->spawn_blocking([self, cmd, r = inv.resolver] {
      if (cmd == "enable") {
        auto st = self->enable();
        st.ok() ? r.resolve(nullptr) : r.reject(st.error().message);
      } else if (cmd == "disable") {
        auto st = self->disable();
        st.ok() ? r.resolve(nullptr) : r.reject(st.error().message);
      } else {
        r.resolve(self->is_enabled());
      }
    });
    return true;
  }

 private:
  std::vector<std::string> args_;
  DesktopEntries desktop_entries_;
  // Mutable and atomic because the const enable() and disable() write it from spawned jobs. It
  // starts as false and is not stored, so a restart forgets it.
  mutable std::atomic<bool> enabled_in_memory_{false};  // the setting when desktop entries are off
  std::string dir_, path_, product_;
  WeakAppHandle app_;

  Status enable() const {
    if (desktop_entries_ == DesktopEntries::Off) {
      enabled_in_memory_ = true;
      return {};
    }
    // The program comes first, then the configured arguments. "/opt/my app/run" with "--hidden"
    // gives Exec="/opt/my app/run" --hidden.
    std::vector<std::string> argv{TRY(detail::self_exe())};
    argv.insert(argv.end(), args_.begin(), args_.end());
    auto exec = detail::desktop_exec(argv);
    if (!exec.ok()) return Error{"cannot enable start at login: " + exec.error().message};
    std::string text = "[Desktop Entry]\nType=Application\nName=" + detail::desktop_string(product_) +
                       "\nExec=" + exec.value() + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // A fresh account may have no autostart folder yet. Folders created here are private to the
    // user; existing ones keep their mode.
    auto st = detail::make_dirs(dir_, 0700);
    if (!st.ok()) return st;
    // The entry is rewritten on each call, which also drops a Hidden=true line left by the desktop
    // and picks up a program that has moved.
    return detail::write_file_atomic(path_, text, 0644);
  }

  Status disable() const {
    if (desktop_entries_ == DesktopEntries::Off) {
      enabled_in_memory_ = false;
      return {};
    }
    // An entry that is already gone counts as success, so disabling twice is harmless.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
      return Error{"cannot disable start at login: " + path_ + ": " + std::strerror(errno)};
    return {};
  }

  // The entry exists and is not switched off (Hidden=true, X-GNOME-Autostart-enabled=false) by the desktop.
  bool is_enabled() const {
    if (desktop_entries_ == DesktopEntries::Off) return enabled_in_memory_;
    auto text = detail::read_file_capped(path_, 1 << 20);
    // A missing entry, an unreadable one and one above 1 MiB (1 << 20 bytes) all read as "not
    // enabled" rather than as an error.
    if (!text.ok()) return false;
    std::istringstream in(text.value());
    std::string line;
    bool in_main = false;
    while (std::getline(in, line)) {
      line = trim(line);
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '[') {
        // Only keys of the main group count; a Hidden=true under another header, such as an
        // action's group, must not switch the entry off.
        in_main = line == "[Desktop Entry]";
        continue;
      }
      if (!in_main) continue;
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
      if (key == "Hidden" && value == "true") return false;
      if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
  }
};

}  // namespace

std::shared_ptr<Plugin> autostart_plugin(std::vector<std::string> args, DesktopEntries desktop_entries) {
  return std::make_shared<AutostartPlugin>(std::move(args), desktop_entries);
}

}  // namespace nimbra::fw::plugins
