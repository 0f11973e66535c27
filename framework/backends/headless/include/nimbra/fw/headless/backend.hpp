#pragma once
// An in-memory windowing backend for tests and the driver: windows, monitors, cursor and foreground live in
// memory, every operation is logged, and any operation can be made to fail.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "nimbra/fw/backend.hpp"

namespace nimbra::fw::headless {

class HeadlessWindow;

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  std::string name() const override { return "headless"; }
  void run_loop() override;
  void quit_loop() override;
  void post(std::function<void()> fn) override;
  void drop_posted() override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, WindowHost* host,
                                                      const std::vector<std::string>& scripts) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<Position> cursor_position() override;

  // ---- scripting (event-loop thread unless noted) ----
  // primary: index into monitors, or -1 for no primary monitor.
  void set_monitors(std::vector<Monitor> monitors, int primary);
  void set_cursor(std::optional<Position> physical);
  // The next `op` ("show", "hide", "set_decorations", "create", ...) on `label` ("*" for any) fails with message.
  void fail_next(const std::string& op, const std::string& label, const std::string& message);
  std::vector<std::string> op_log() const;
  void clear_op_log();
  // Where events and evaluated scripts of pages go (the driver prints events).
  std::function<void(const std::string& label, const std::string& event, const ojson& payload)> on_event;
  // Every window with its state, as JSON.
  json windows_json() const;
  // Simulated user and page actions.
  bool user_close(const std::string& label);
  bool page_load(const std::string& label, PageLoad state);
  bool user_minimize(const std::string& label);
  // The user drags the window to `physical` (its outer position).
  bool user_move(const std::string& label, Position physical);
  bool focus_from_user(const std::string& label);  // "" takes the focus away from every window
  // A file drag over a window: "over" and "drop" at a point of the page, "leave"; a drop carries the paths.
  bool drag(const std::string& label, WindowEventKind kind, double x, double y, const std::vector<std::string>& paths);
  bool navigate(const std::string& label, const std::string& url, bool* allowed);
  // `reply_text` takes an answer written as JSON text; without it, `reply` gets that text read back as a value.
  bool page_ipc(const std::string& label, bool trusted, const std::string& message,
                std::function<void(bool, const ojson&)> reply,
                std::function<void(std::string_view json_text)> reply_text = nullptr);

  // ---- used by the windows ----
  Status check(const std::string& op, const std::string& label);
  void log(const std::string& entry);
  void set_focused(HeadlessWindow* w);  // nullptr: nothing focused
  void forget(HeadlessWindow* w);
  std::optional<Monitor> monitor_at(const Rect& r);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  bool closed_ = false;  // drop_posted() ran: later posts are dropped
  std::vector<std::string> log_;
  std::map<std::pair<std::string, std::string>, std::string> failures_;
  std::vector<Monitor> monitors_;
  int primary_ = 0;
  std::optional<Position> cursor_;
  std::vector<HeadlessWindow*> windows_;
  HeadlessWindow* focused_ = nullptr;
  HeadlessWindow* find(const std::string& label) const;
};

}  // namespace nimbra::fw::headless
