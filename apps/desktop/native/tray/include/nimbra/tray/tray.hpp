#pragma once
// The program's one notification-area icon, "main-tray": created once at start-up, painted with the glyph that
// fits the primary monitor's scale and the taskbar's colour, and given its tooltip and menu by the main page
// (tray_set_model). A left click or double click brings the main window forward and tells the main page
// ("tray:click"); a right click opens the native menu built from the kept model, and the chosen id goes to the main
// page ("tray:action"). The host acts on two ids itself: "show" and "about" bring the main window forward first.
//
// Lifecycle: no TrayState before create_tray ("the tray is not created"); after it the state lives until the
// process ends. When the glyph or the icon could not be made the state exists without an icon: models are still
// checked and kept, and nothing is painted.
//
// Locks: the model lock and the glyph lock are separate and never held together, nor across a decode, a window
// operation or a call into the notification area; taskbar_light is read without a lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/platform/tray_icon.hpp"
#include "nimbra/tray/tray_model.hpp"

namespace nimbra::tray {

inline constexpr const char* kTrayIconId = "main-tray";

// The glyph last set on the icon.
struct AppliedGlyph {
  bool light = false;
  std::uint32_t size = 0;
  bool operator==(const AppliedGlyph&) const = default;
};

// Managed state, registered once by create_tray.
struct TrayState {
  std::mutex model_mu;
  std::optional<TrayModel> model;  // the last model tray_set_model accepted
  std::mutex glyph_mu;
  std::optional<AppliedGlyph> applied_glyph;
  std::atomic<bool> taskbar_light{false};
  std::atomic<bool> follows_main_scale{false};  // the main window's scale handler is in place
};

// Creates the icon; answers the decoder's or the notification area's error text. Event-loop thread (setup).
std::optional<std::string> create_tray(const fw::AppHandle& app);
// Sets the glyph for the current scale and taskbar colour unless it is already set; logs its own failures. Any
// thread.
void refresh_tray_glyph(const fw::AppHandle& app);
// The body of tray_set_model: checks, sets the tooltip, keeps the model.
host::CmdStatus set_tray_model(const fw::AppHandle& app, const TrayModel& model);

// The icon's event handler. Event-loop thread.
void on_tray_icon_event(const fw::AppHandle& app, const platform::TrayIconEvent& event);
// Shows, unminimizes and focuses the main window, each step tried even when the one before failed.
void show_main_window(const fw::AppHandle& app);
// Opens the menu of the kept model at a screen point (physical pixels; rounded halves away from zero). Event-loop
// thread.
void show_tray_menu(const fw::AppHandle& app, double x, double y);
// A chosen menu id: one of the action ids goes to the main page as "tray:action"; any other text does nothing.
void on_tray_action(const fw::AppHandle& app, const std::string& id);

// The taskbar's colour from the payload of "winos:taskbar-theme-changed": its boolean member "light", else nothing.
std::optional<bool> taskbar_light_of(const std::string& payload);
// The listener of "winos:taskbar-theme-changed". Any thread.
void on_taskbar_theme_changed(const fw::AppHandle& app, const std::string& payload);
// The main window's scale handler: a scale change of "main" repaints the glyph for the primary monitor.
void on_tray_window_event(const fw::AppHandle& app, const fw::WindowEvent& event);

// The command tray_set_model {model}; false for any other command.
bool tray_invoke_handler(fw::Invoke& inv, const fw::AppHandle& app);

}  // namespace nimbra::tray
