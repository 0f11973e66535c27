#pragma once
// The notification area: the program's icons there, each built once with an id, an image and an event handler,
// kept by the library for the rest of the process and found again by that id. Everything here is called on the
// event-loop thread, and the icons' events arrive there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nimbra/fw/result.hpp"

namespace nimbra::platform {

// 8-bit R, G, B, A quadruples, row after row from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Released, Pressed };

// What an icon reports. Clicks carry the pointer's position on the screen in physical pixels; a double click
// carries its button only; MenuPick carries the id of the entry chosen in a menu the desktop drew itself (see
// TrayIcon::set_menu).
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave, MenuPick } kind = Kind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Released;
  double x = 0;
  double y = 0;
  std::string id;
};

// An icon's menu, for desktops that draw the menus of notification-area icons themselves.
struct TrayMenuEntry {
  enum class Kind { Item, Check, Separator } kind = Kind::Item;
  std::string id;     // what a MenuPick event carries back
  std::string label;
  std::string hint;   // shown apart from the label; empty: none
  bool checked = false;
  bool enabled = true;
};

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;
  bool rtl = false;
};

using TrayIconHandler = std::function<void(const TrayIconEvent&)>;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual fw::Status set_image(const RgbaImage& image) = 0;
  virtual fw::Status set_tooltip(const std::string& text) = 0;
  // The picture of set_image at every size it exists in, for desktops that pick the size they draw. Ignored where
  // the program picks the size.
  virtual void set_image_sizes(const std::vector<RgbaImage>& images) {}
  // The menu the desktop shows for the icon, where the desktop draws it; ignored where the program draws its own
  // menu on a right click.
  virtual void set_menu(const TrayMenu& menu) {}
};

class NotificationArea {
 public:
  virtual ~NotificationArea() = default;
  // Builds the icon `id` with no tooltip and no menu; `handler` gets its events. An id is built once.
  virtual fw::Status build_icon(const std::string& id, const RgbaImage& image, TrayIconHandler handler) = 0;
  // The icon built with `id`, or nullptr when there is none.
  virtual std::shared_ptr<TrayIcon> icon(const std::string& id) = 0;
};

// The simulated notification area's side for tests: hands `event` to the handler of the icon `id`, as the library
// would. False when `area` is not the simulated one or holds no such icon. Event-loop thread.
bool sim_tray_event(NotificationArea& area, const std::string& id, const TrayIconEvent& event);

}  // namespace nimbra::platform
