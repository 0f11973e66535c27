#pragma once
// The window kinds: for each, its label (the identity under which commands, events, capabilities and saved places
// find the window), its page address and its size record. Sizes are logical pixels.
//
// The sizes come from the constants document, read and checked once at start-up (read_window_constants): a
// missing constant fails the start with its message, so that no later window operation, and no worker holding the
// window-opening lock, can meet one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nimbra/base/result.hpp"

namespace nimbra::windows {

// In this order; the order is also the numbering wherever a kind is stored as a small integer.
enum class WindowKind : std::uint8_t { Main, Sticky, StickyTask, StickyNext, StickySmart, Compact, Timer, Task, Capture };

inline constexpr std::array<std::string_view, 9> kWindowKindNames = {
    "main", "sticky", "stickyTask", "stickyNext", "stickySmart", "compact", "timer", "task", "capture"};

std::string_view kind_name(WindowKind kind);
// Exact, case-sensitive.
std::optional<WindowKind> kind_from_name(std::string_view name);
// The kinds whose label carries an item id.
bool kind_needs_id(WindowKind kind);
// The kinds of the sticky-window family, which come back after a restart.
bool is_sticky_family(WindowKind kind);
// Whether the kind's view paints with composited layers. A task window paints without them: a view built hidden
// sets up its layers' drawing when it is first shown, and under a software renderer that set-up more than doubles
// the wait from its show to its first frame; an editor page has no layer that needs them.
bool kind_paints_composited(WindowKind kind);

// The id itself when it is 1 to 64 bytes of ASCII letters, digits, "_" and "-"; otherwise "h" and the first
// 8 bytes of its SHA-256 digest in lower-case hex.
std::string label_safe_id(std::string_view id);
// Nothing for an id-bearing kind without an id (or with the empty one).
std::optional<std::string> window_label_for(WindowKind kind, const std::optional<std::string>& id);
// "index.html?win=..." with the id percent-encoded (unreserved bytes kept, others as "%XX").
std::string window_url_for(WindowKind kind, const std::optional<std::string>& id);
// Exact labels first, then the prefixes "sticky-task-", "sticky-smart-", "sticky-", "task-".
std::optional<WindowKind> window_kind_of_label(std::string_view label);

struct LogicalSize {
  double width = 0, height = 0;
};

struct WindowSizing {
  std::optional<LogicalSize> min;
  std::optional<double> max_width;
  LogicalSize default_size;
  bool resizable = true, maximizable = false, minimizable = true;
  bool always_on_top = false, keep_on_top_allowed = true, skip_taskbar = false;
  bool min_height_is_default = false;
  WindowKind kind = WindowKind::Main;
};

// Every constant of the constants document that the window layer reads.
struct WindowConstants {
  LogicalSize main_default, main_min;
  LogicalSize sticky_default, sticky_min;
  LogicalSize compact_default, compact_min;
  double timer_default_width = 0, timer_running_height = 0, timer_max_width = 0;
  LogicalSize timer_min;
  LogicalSize task_default, task_min;
  double capture_width = 0;
  double cascade_px = 0;
  double timer_edge_margin_px = 0;
  double show_fallback_ms = 0;
};

// Reads them all; the error names the first missing one ("K.stickyWin.minW is missing from k.json").
base::Result<WindowConstants, std::string> read_window_constants();

WindowSizing window_size_for(WindowKind kind, const WindowConstants& k);

}  // namespace nimbra::windows
