#pragma once
// Quit and relaunch: both check the failed-writes journal and save window geometry first.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::host {

// The quitting flag: the only mutable process-wide state of the host, set when quit or relaunch goes ahead.
extern std::atomic<bool> APP_QUITTING;

// Managed by setup when the store is present: reads the failed-writes journal under its lock and answers the
// store error's text form ("code: message") on failure.
struct NativeJournalAccess {
  std::function<std::optional<std::string>()> read_journal;
};

// Hands the single-instance lock over around a relaunch.
struct InstanceLock {
  std::function<void()> release;
  std::function<bool()> reacquire;
};

// Starts the program anew; answers an error text on failure. Replaceable so that tests can stand in for it.
using ProcessStarter = std::function<std::optional<std::string>(const std::string& exe, const std::vector<std::string>& args)>;
void set_process_starter(ProcessStarter starter);

CmdStatus check_native_journal(const fw::AppHandle& app);
CmdStatus save_window_state_all(const fw::AppHandle& app);
CmdStatus app_quit(const fw::AppHandle& app);
CmdStatus app_relaunch(const fw::AppHandle& app, const std::vector<std::string>& args);
void request_app_exit(const fw::AppHandle& app, int code);

}  // namespace nimbra::host
