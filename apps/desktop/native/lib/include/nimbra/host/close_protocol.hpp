#pragma once
// Closing a window asks the main page first; without an answer a fallback applies after 2 seconds.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"

namespace nimbra::host {

enum class CloseAction { Hide, Quit, Refuse };

extern std::atomic<uint64_t> CLOSE_GENERATION;
extern std::atomic<uint64_t> PENDING_CLOSE;

bool take_close_pass(const std::string& label);
void add_close_pass(const std::string& label);
bool has_close_pass(const std::string& label);

// Reads "hide", "quit" or "refuse"; anything else is an argument error naming CloseAction.
std::optional<CloseAction> parse_close_action(const std::string& s);

void on_close_requested(const fw::AppHandle& app, const fw::WindowEvent& ev);
// Waits until `deadline` (2 seconds after the request), then applies the fallback unless an answer came: the
// closing window (any but main) gets a pass for its next close request, a task window is told "task:close-refused".
void close_ack_timeout(const fw::AppHandle& app, uint64_t generation, std::optional<std::string> pass_label,
                       bool hide_main, fw::SteadyTime deadline);
CmdStatus main_close_ack(const fw::AppHandle& app, CloseAction action, const std::optional<std::string>& label);
CmdStatus hide_main_window(const fw::AppHandle& app);

inline constexpr int64_t kCloseAckTimeoutMs = 2000;

}  // namespace nimbra::host
