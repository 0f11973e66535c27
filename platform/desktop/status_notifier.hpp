#pragma once
// One notification-area icon exported on the session bus as a StatusNotifierItem (org.kde.StatusNotifierItem at
// /StatusNotifierItem under the connection's unique name), with its menu as a com.canonical.dbusmenu object at
// /MenuBar. Desktops whose panels speak this protocol draw the icon, its tooltip and its menu themselves and call
// back: Activate, ContextMenu and SecondaryActivate become left, right and middle clicks, a clicked menu entry a
// MenuPick event. Every text reaches the bus through bus_text. Event-loop thread only; the bus's calls arrive there.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nimbra/fw/result.hpp"
#include "nimbra/platform/tray_icon.hpp"

namespace nimbra::platform {

inline constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

class StatusNotifierItem {
 public:
  // Exports the two objects on `bus`; `id` is the item's Id, `title` its Title. Fails when the connection already
  // holds an item.
  static fw::Result<std::unique_ptr<StatusNotifierItem>> export_on(GDBusConnection* bus, std::string id,
                                                                   std::string title, TrayIconHandler handler);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The pictures offered (IconPixmap): `images` replaces the other sizes, `image` the one at its own size.
  void set_image(const RgbaImage& image);
  void set_image_sizes(const std::vector<RgbaImage>& images);
  void set_tooltip(const std::string& text);
  void set_menu(const TrayMenu& menu);

  // Asks the watcher on the bus to show the item; `done` hears whether it accepted. A call still under way when
  // the item goes answers nothing.
  void register_with_watcher(std::function<void(bool accepted)> done);

 private:
  struct MenuItem {
    std::int32_t id = 0;
    TrayMenuEntry entry;
  };

  StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title, TrayIconHandler handler);

  GDBusConnection* bus_;
  std::string id_;
  std::string title_;
  TrayIconHandler handler_;
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  std::vector<RgbaImage> sizes_;
  RgbaImage image_;
  std::string tooltip_;
  std::vector<MenuItem> menu_;
  bool rtl_ = false;
  std::uint32_t revision_ = 1;
  std::int32_t next_menu_id_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  void emit(const char* path, const char* iface, const char* signal, GVariant* args);
  void deliver(const TrayIconEvent& event);
  GVariant* pixmaps() const;
  GVariant* item_property(const std::string& name) const;
  GVariant* menu_property(const std::string& name) const;
  const MenuItem* menu_item(std::int32_t id) const;
  GVariant* entry_properties(const MenuItem* item, GVariant* names) const;
  GVariant* layout_of(std::int32_t parent, std::int32_t depth, GVariant* names) const;
  bool menu_event(std::int32_t id, const std::string& event);

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  static GVariant* on_item_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError** error, gpointer self);
  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  static GVariant* on_menu_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError** error, gpointer self);
};

}  // namespace nimbra::platform
