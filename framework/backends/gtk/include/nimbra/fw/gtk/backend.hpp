#pragma once
// The windowing backend a user runs: GTK 3 windows with WebKitGTK web views on X11. One persistent web context
// is shared by every window; the embedded front end is served from the app's own URI scheme.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/backend.hpp"
#include "nimbra/fw/context.hpp"

namespace nimbra::fw::gtk {

// Automation mode lets WebKitGTK's WebDriver (WebKitWebDriver) drive the main window's page: the web context
// accepts an automation session, and the main window's web view is the one the session gets. Tests only.
enum class Automation { Off, On };

// On only when the program was started with `--automation` AND the WebDriver that started it set
// WEBKIT_INSPECTOR_SERVER; either alone leaves it off.
Automation automation_from(const std::vector<std::string>& argv, const char* inspector_server);

class GtkBackend : public Backend {
 public:
  // Starts GTK on the X11 display of the environment. Call on the thread that will run the loop. The context's
  // assets and content security policy are copied; the web data lives under the data root of its identifier.
  explicit GtkBackend(const Context& context, Automation automation = Automation::Off);
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  // Why GTK could not start (no X display); windows cannot be created then.
  const std::optional<Error>& init_error() const;

  std::string name() const override { return "gtk"; }
  void run_loop() override;
  void quit_loop() override;
  void post(std::function<void()> fn) override;
  void drop_posted() override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, WindowHost* host,
                                                      const std::vector<std::string>& scripts) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<Position> cursor_position() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace nimbra::fw::gtk
