#pragma once
// Windows with web views: the builder's settings, the operations and queries, and window events.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/fw/result.hpp"

namespace nimbra::fw {

struct Size {
  double width = 0, height = 0;
};
struct Position {
  double x = 0, y = 0;
};
// Physical pixels.
struct Rect {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

struct Monitor {
  std::string name;
  Rect rect;        // physical
  Rect work_area;   // physical
  double scale = 1.0;
};

enum class PageLoad { Started, Finished };

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the app's asset origin ("index.html?win=main")
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size, max_inner_size;
  std::optional<Position> position;  // logical
  bool center = false;
  bool resizable = true, minimizable = true, maximizable = true, closable = true;
  bool visible = false, focused = true;
  bool decorations = true, always_on_top = false, skip_taskbar = false, transparent = false;
  std::optional<uint32_t> background_rgba;  // 0xRRGGBBAA
  // false: the view paints in software, without composited layers; a small or hidden window then costs far less
  // memory (no layer tree with its buffers), at the price of smooth animation.
  bool composited = true;
  std::vector<std::string> init_scripts;     // top frame only, before page scripts

  using NavigationHandler = std::function<bool(const std::string& url)>;
  using NewWindowHandler = std::function<void(const std::string& url)>;  // new windows are always refused
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  std::function<void(const std::string& label, PageLoad)> on_page_load;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Moved, Resized, ScaleChanged, DragDrop, Minimized, DragOver, DragLeave };

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  bool focused = false;               // Focused
  bool minimized = false;             // Minimized (true when minimised, false when restored)
  Rect rect;                          // Moved / Resized (physical)
  double scale = 1.0;                 // ScaleChanged
  std::vector<std::string> paths;     // DragDrop (native paths)
  double x = 0, y = 0;                // DragOver / DragDrop: the pointer in the web view (logical pixels)
  // CloseRequested: a listener stops the close by calling prevent_close().
  std::shared_ptr<bool> prevented = std::make_shared<bool>(false);
  void prevent_close() const { *prevented = true; }
  bool close_prevented() const { return *prevented; }
};

class AppCore;

// A handle on a window by label; operations are sent to the event loop and awaited. A handle on a destroyed
// window answers every call with an error.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);
  const std::string& label() const { return label_; }

  Status show();
  Status hide();
  Status set_focus();
  Status unminimize();
  Status minimize();
  Status maximize();
  Status unmaximize();
  Status close();    // a close request, as if the user had asked
  Status destroy();  // no close request
  Status set_title(const std::string& title);
  Status set_decorations(bool on);
  Status set_always_on_top(bool on);
  Status set_skip_taskbar(bool on);
  Status set_size(Size logical);
  Status set_min_size(std::optional<Size> logical);
  Status set_max_size(std::optional<Size> logical);
  Status set_position(Position logical);
  Status set_background(uint32_t rgba);
  Status eval(const std::string& script);

  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_focused() const;
  Result<Rect> outer_rect() const;  // physical
  Result<Rect> inner_rect() const;  // physical
  Result<double> scale_factor() const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<std::string> url() const;
  Result<std::string> title() const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

}  // namespace nimbra::fw
