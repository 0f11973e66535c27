#pragma once
// Closing a window asks the main page first; without an answer a fallback applies after 2 seconds.
//
// The protocol's state lives in one CloseProtocol, managed by the app (tests build their own). Its states:
//
//   Idle          no close waits for the main page (pending generation 0)
//   AskingMain(g) "main:close-requested" went out for request g; a timer waits for g's deadline
//
// and its transitions, with the function that performs each:
//
//   Idle / AskingMain(f) -> AskingMain(g)  [on_close_requested: begin_request; g supersedes every earlier f]
//   AskingMain(g) -> Idle                  [main_close_ack: answered; every earlier timer then finds nothing]
//   AskingMain(g) -> Idle                  [close_ack_timeout: settle(g) wins; the fallback applies]
//   Idle / AskingMain(h) unchanged         [close_ack_timeout: settle(g) loses, h != g; the timer does nothing]
//
// Beside it, a set of close passes: a task window refused once (by the page or by the fallback) holds one pass,
// and its next close goes through without asking (take_pass). Passes do not stack.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::host {

enum class CloseAction { Hide, Quit, Refuse };

class CloseProtocol {
 public:
  // A new request: the generation it is known by, now the pending one.
  uint64_t begin_request();
  // The main page answered: nothing is pending any more.
  void answered();
  // The timer of request `generation` ran out: true (and Idle) when that request is still the pending one.
  bool settle(uint64_t generation);

  // Removes the window's pass; true when it held one.
  bool take_pass(const std::string& label);
  void add_pass(const std::string& label);
  bool has_pass(const std::string& label) const;

 private:
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> pending_{0};
  mutable std::mutex passes_mutex_;
  std::vector<std::string> passes_;
};

// Reads "hide", "quit" or "refuse"; anything else is an argument error naming CloseAction.
std::optional<CloseAction> parse_close_action(const std::string& s);

// The handlers find the app's CloseProtocol in its managed state; without one, closes are not intercepted.
void on_close_requested(const fw::AppHandle& app, const fw::WindowEvent& ev);
// Waits until `deadline` (2 seconds after the request), then applies the fallback unless an answer came: the
// closing window (any but main) gets a pass for its next close request, a task window is told "task:close-refused".
void close_ack_timeout(const fw::AppHandle& app, uint64_t generation, std::optional<std::string> pass_label,
                       bool hide_main, fw::SteadyTime deadline);
CmdStatus main_close_ack(const fw::AppHandle& app, CloseAction action, const std::optional<std::string>& label);
CmdStatus hide_main_window(const fw::AppHandle& app);

inline constexpr int64_t kCloseAckTimeoutMs = 2000;

}  // namespace nimbra::host
