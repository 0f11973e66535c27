// The notification area of a Linux desktop. Where a StatusNotifierWatcher runs on the session bus (the panels of
// most current desktops), each icon is a StatusNotifierItem that the desktop draws with its menu; elsewhere it is
// embedded through GtkStatusIcon, which speaks the XEMBED system-tray protocol that the older panels' trays (and
// trayer) host. The area follows the watcher coming and going: while it is away, or when it refuses the item, the
// embedded icon shows instead, so the desktop shows one icon at all times. GTK 3 marks GtkStatusIcon deprecated,
// with no replacement inside GTK; this file alone is compiled without that warning.
//
// What the toolkit reports: button presses and releases with the button and the pointer's root position, a second
// press of a double click (GDK_2BUTTON_PRESS), and "query-tooltip" while the pointer rests on an icon that has a
// tooltip, which stands in for the pointer entering it. It has no signals for the pointer moving over the icon or
// leaving it, so those events are never reported.
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>

#include "nimbra/platform/bus_text.hpp"
#include "nimbra/platform/linux_desktop.hpp"
#include "session_bus.hpp"
#include "status_notifier.hpp"

namespace nimbra::platform {

namespace {

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                            static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pb;
}

TrayButton button_of(guint button) {
  switch (button) {
    case 2: return TrayButton::Middle;
    case 3: return TrayButton::Right;
    default: return TrayButton::Left;
  }
}

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon(GtkStatusIcon* icon, TrayIconHandler handler) : icon_(icon), handler_(std::move(handler)) {
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "query-tooltip", G_CALLBACK(on_tooltip), this);
  }
  ~GtkTrayIcon() override {
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }
  // The item on the bus that stands in for the embedded icon while a watcher shows it.
  void attach(std::unique_ptr<StatusNotifierItem> item) { item_ = std::move(item); }
  StatusNotifierItem* item() const { return item_.get(); }
  // Whether the embedded icon is offered to the tray.
  void set_embedded(bool shown) { gtk_status_icon_set_visible(icon_, shown); }
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  fw::Status set_image(const RgbaImage& image) override {
    GdkPixbuf* pb = pixbuf_of(image);
    if (!pb) return fw::Error{"the image has no pixels"};
    gtk_status_icon_set_from_pixbuf(icon_, pb);
    g_object_unref(pb);
    if (item_) item_->set_image(image);
    return {};
  }
  fw::Status set_tooltip(const std::string& text) override {
    gtk_status_icon_set_tooltip_text(icon_, bus_text(text, kMaxTooltipChars, true).c_str());
    if (item_) item_->set_tooltip(text);
    return {};
  }
  void set_image_sizes(const std::vector<RgbaImage>& images) override {
    if (item_) item_->set_image_sizes(images);
  }
  void set_menu(const TrayMenu& menu) override {
    if (item_) item_->set_menu(menu);
  }

 private:
  // A tooltip the toolkit can lay out: valid UTF-8, a few lines long.
  static constexpr std::size_t kMaxTooltipChars = 500;
  GtkStatusIcon* icon_;
  TrayIconHandler handler_;
  std::unique_ptr<StatusNotifierItem> item_;

  void deliver(const TrayIconEvent& e) {
    if (handler_) handler_(e);
  }

  // FALSE throughout, so that the toolkit's own handling ("activate", "popup-menu", the tooltip) goes on.
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* ev, gpointer self) {
    TrayIconEvent e;
    e.button = button_of(ev->button);
    // Root coordinates are in the toolkit's units: physical pixels are those times the window's scale.
    const int scale = ev->window ? std::max(1, gdk_window_get_scale_factor(ev->window)) : 1;
    e.x = ev->x_root * scale;
    e.y = ev->y_root * scale;
    if (ev->type == GDK_2BUTTON_PRESS) {
      e.kind = TrayIconEvent::Kind::DoubleClick;
    } else if (ev->type == GDK_BUTTON_PRESS || ev->type == GDK_BUTTON_RELEASE) {
      e.kind = TrayIconEvent::Kind::Click;
      e.state = ev->type == GDK_BUTTON_PRESS ? TrayButtonState::Pressed : TrayButtonState::Released;
    } else {
      return FALSE;  // the third press of a triple click
    }
    static_cast<GtkTrayIcon*>(self)->deliver(e);
    return FALSE;
  }

  static gboolean on_tooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip*, gpointer self) {
    TrayIconEvent e;
    e.kind = TrayIconEvent::Kind::Enter;
    static_cast<GtkTrayIcon*>(self)->deliver(e);
    return FALSE;
  }
};

class GtkNotificationArea final : public NotificationArea {
 public:
  explicit GtkNotificationArea(std::string name) : name_(std::move(name)) {}
  ~GtkNotificationArea() override {
    if (watch_) g_bus_unwatch_name(watch_);
    *alive_ = false;
    if (bus_) g_object_unref(bus_);
  }
  GtkNotificationArea(const GtkNotificationArea&) = delete;
  GtkNotificationArea& operator=(const GtkNotificationArea&) = delete;

  fw::Status build_icon(const std::string& id, const RgbaImage& image, TrayIconHandler handler) override {
    if (!gdk_display_get_default()) return fw::Error{"no display for the notification area"};
    if (icons_.count(id)) return fw::Error{"the icon " + id + " exists"};
    GdkPixbuf* pb = pixbuf_of(image);
    if (!pb) return fw::Error{"the image has no pixels"};
    GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(pb);
    g_object_unref(pb);
    // The name tells the tray (and a test) which program's icon this is; the title is what assistive tools read.
    const std::string title = g_get_application_name() ? g_get_application_name() : name_;
    gtk_status_icon_set_name(status, (name_ + "." + id).c_str());
    gtk_status_icon_set_title(status, title.c_str());
    auto icon = std::make_shared<GtkTrayIcon>(status, handler);
    // The session bus carries one item per connection; without a bus, or for a second icon, the icon is embedded.
    if (GDBusConnection* bus = session_bus(); bus && !item_icon_) {
      auto item = StatusNotifierItem::export_on(bus, name_ + "." + id, title, std::move(handler));
      if (item.ok()) {
        item.value()->set_image(image);
        icon->attach(std::move(item).value());
        item_icon_ = icon;
        // Hidden until the watcher is known to be away (or refuses the item), so that the desktop never shows two.
        icon->set_embedded(false);
        watch_watcher(bus);
      }
    }
    icons_[id] = icon;
    return {};
  }
  std::shared_ptr<TrayIcon> icon(const std::string& id) override {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }

 private:
  std::string name_;
  std::map<std::string, std::shared_ptr<GtkTrayIcon>> icons_;  // event-loop thread only
  std::shared_ptr<GtkTrayIcon> item_icon_;                      // the icon exported on the bus, if any
  GDBusConnection* bus_ = nullptr;
  bool bus_tried_ = false;
  guint watch_ = 0;
  // Each appearance of the watcher; an answer to the registration of an earlier one is stale.
  std::uint64_t watcher_generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  GDBusConnection* session_bus() {
    if (!bus_tried_) {
      bus_tried_ = true;
      bus_ = session_bus_ref();
    }
    return bus_;
  }

  void watch_watcher(GDBusConnection* bus) {
    if (watch_) return;
    watch_ = g_bus_watch_name_on_connection(bus, kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkNotificationArea*>(data);
    if (!self->item_icon_) return;
    const std::uint64_t generation = ++self->watcher_generation_;
    std::weak_ptr<bool> alive = self->alive_;
    self->item_icon_->item()->register_with_watcher([self, alive, generation](bool accepted) {
      if (!alive.lock() || generation != self->watcher_generation_) return;
      // A watcher that refuses the item leaves the embedded icon in place.
      self->item_icon_->set_embedded(!accepted);
    });
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkNotificationArea*>(data);
    ++self->watcher_generation_;
    if (self->item_icon_) self->item_icon_->set_embedded(true);
  }
};

}  // namespace

std::shared_ptr<NotificationArea> gtk_notification_area(const std::string& name) {
  return std::make_shared<GtkNotificationArea>(name);
}

}  // namespace nimbra::platform
