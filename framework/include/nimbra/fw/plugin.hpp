#pragma once
#include <string>
#include <vector>

#include "nimbra/fw/acl.hpp"
#include "nimbra/fw/invoke.hpp"
#include "nimbra/fw/window.hpp"

namespace nimbra::fw {

class AppHandle;

// A plug-in: its commands are called as "plugin:" + name() + "|" + command.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Permission ids are qualified with the plug-in's name ("nimbra-db:default"); commands are bare names.
  virtual std::vector<Permission> permissions() const { return {}; }
  // Commands that take a large byte array: (command, argument). That argument reaches the command as one JSON
  // binary value rather than an array of numbers.
  virtual std::vector<std::pair<std::string, std::string>> binary_args() const { return {}; }
  // Scripts injected into every page before its own scripts.
  virtual std::vector<std::string> init_scripts() const { return {}; }
  // Runs during the build, in registration order; throwing fails the build.
  virtual void setup(const AppHandle& app) {}
  // Returns false when the command is not this plug-in's. Runs on the event-loop thread: long work goes to
  // AppHandle::spawn_blocking, answering through inv.resolver.
  virtual bool invoke(Invoke& inv) { return false; }
  // A window was just built (hidden or not), before its page loads.
  virtual void on_window_created(const std::string& label) {}
  virtual void on_window_event(const WindowEvent& ev) {}
  virtual void on_page_load(const std::string& label, PageLoad state) {}
  // Runs once at exit, after every window is gone.
  virtual void on_exit() {}
};

// The permissions of the framework's built-in plug-in "event" (listen, unlisten, emit_to), the core group
// "core:event"; a program's build reads them to resolve its capabilities.
std::vector<Permission> event_permissions();

}  // namespace nimbra::fw
