#pragma once
// The process's spine: configuration, plug-ins, setup, the main window and the event loop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugins/desktop_entries.hpp"
#include "nimbra/fw/plugins/dialog.hpp"

namespace nimbra::host {

// Managed state: set once the main page first finished loading (the boot windows are built after it).
struct BootState {
  std::atomic<bool> main_booted{false};
  // Whether the main page has started its window services (it sends its first tray model then).
  std::mutex services_mu;
  std::condition_variable_any services_cv;
  bool main_services = false;
};

// The longest the boot thread waits for the main page's window services before it builds the boot windows.
inline constexpr std::chrono::milliseconds kBootWindowsLatest{1500};
// Called for every command from a page: the main page's first tray model says its services have started.
void note_page_command(const fw::AppHandle& app, const std::string& label, const std::string& cmd);

struct HostRuntime {
  std::function<std::unique_ptr<fw::Backend>(const fw::Context&)> make_backend;
  std::shared_ptr<fw::Clock> clock;  // null: the real clock
  // The desktop's file and message dialogs; null: scripted answers (the driver).
  std::shared_ptr<fw::plugins::DialogProvider> dialogs;
  // Whether the URL-scheme handler and start-at-login entries are written to the user's folders; the test driver
  // turns them off.
  fw::plugins::DesktopEntries desktop_entries = fw::plugins::DesktopEntries::Write;
  // Called after the build, before the loop runs (the test driver attaches to the app here).
  std::function<void(fw::App&)> before_run;
  // Called once the loop and the exit clean-up are over, before the app is released (the driver detaches here).
  std::function<void(fw::App&)> after_run;
  // Set only when a test drives the program (--automation): the update manifest's address in place of the
  // build's, and the certificates the HTTP layer trusts in place of the system's (the test's own HTTPS server).
  std::optional<std::string> update_url;
  std::optional<std::string> ca_file;
};

// Builds and runs the application; returns the process's exit code (0 quit, 1 failed build).
int run_app(HostRuntime runtime);
fw::Status setup_app(const fw::AppHandle& app);
void on_main_page_load(const fw::AppHandle& app, const std::string& label, fw::PageLoad state);
void on_app_window_event(const fw::AppHandle& app, const fw::WindowEvent& ev);
// The main window's minimum and initial inner sizes for a primary monitor of this logical height (0: unknown).
struct MainWindowSizes {
  fw::Size min, initial;
};
MainWindowSizes main_window_sizes(double primary_logical_height);

}  // namespace nimbra::host
