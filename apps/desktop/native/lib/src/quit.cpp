/*
 * Ends the program, with or without a successor. app_quit and app_relaunch pass the same gates in
 * the same order: the native journal must be readable and the window state saved before
 * APP_QUITTING is set and the exit requested. A failed gate returns its error and leaves the
 * program running. A relaunch also gives up the single-instance lock before it starts the new
 * process, and takes it back if that start fails.
 */
#include "nimbra/host/quit.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "nimbra/host/window_state_access.hpp"

extern char** environ;

namespace nimbra::host {

// Process-wide on purpose: the one flag saying that the program has decided to end (quit or relaunch).
std::atomic<bool> APP_QUITTING{false};

namespace {
std::mutex starter_mu;
ProcessStarter& starter() {
  static ProcessStarter s;
  return s;
}

std::optional<std::string> spawn_detached(const std::string& exe, const std::vector<std::string>& args) {
  // The pointers borrow from exe and args, which outlive the spawn call, and the list must end in
  // a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The new program starts in a session of its own so that it outlives this one.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number directly, so rc is translated here and not errno.
  if (rc != 0) return std::string(std::strerror(rc));
  // Reap it should it end while this process is still running.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return std::nullopt;
}
}  // namespace

void set_process_starter(ProcessStarter s) {
  std::lock_guard lock(starter_mu);
  starter() = std::move(s);
}

CmdStatus check_native_journal(const fw::AppHandle& app) {
  auto j = app.try_state<NativeJournalAccess>();
  // Having no journal access counts as a failure and not as an empty journal, so quitting is
  // refused in that case.
  if (!j || !j->read_journal) return cmd_error("internal", "native journal unavailable");
  if (auto err = j->read_journal()) return cmd_error("io", *err);
  return {};
}

CmdStatus save_window_state_all(const fw::AppHandle& app) {
  auto st = save_all_window_state(app);
  if (!st.ok()) return cmd_error("internal", st.error().message);
  return {};
}

void request_app_exit(const fw::AppHandle& app, int code) { app.request_exit(code); }

CmdStatus app_quit(const fw::AppHandle& app) {
  TRY(check_native_journal(app));
  TRY(save_window_state_all(app));
  APP_QUITTING = true;
  request_app_exit(app, 0);
  return {};
}

CmdStatus app_relaunch(const fw::AppHandle& app, const std::vector<std::string>& args) {
  // Checked before anything is saved or released: a page can pass on no arguments or a lone
  // "--safe-mode", nothing else.
  bool allowed = args.empty() || (args.size() == 1 && args[0] == "--safe-mode");
  if (!allowed) return cmd_error("invalidArgument", "unsupported relaunch arguments");
  TRY(check_native_journal(app));
  TRY(save_window_state_all(app));
  std::error_code ec;
  // Asks the kernel for the running program's path, which does not depend on how it was called.
  // Done while the instance lock is still held, so a failure needs no undoing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return cmd_error("internal", ec.message());
  auto lock = app.try_state<InstanceLock>();
  // The new process must find the lock free, or it would take itself for a second instance and
  // hand its arguments to this one.
  if (lock && lock->release) lock->release();
  ProcessStarter s;
  {
    std::lock_guard l(starter_mu);
    s = starter();
  }
  // A starter that has been set replaces the real spawn; it too returns an error text, or nothing
  // on success.
  auto err = s ? s(exe.string(), args) : spawn_detached(exe.string(), args);
  if (err) {
    // No new process: keep being the one instance.
    if (lock && lock->reacquire) lock->reacquire();
    return cmd_error("internal", *err);
  }
  // Set only after the new process has started, so a failed relaunch does not leave the flag
  // raised in a program that goes on running.
  APP_QUITTING = true;
  request_app_exit(app, 0);
  return {};
}

}  // namespace nimbra::host
