// The notification area of an X11 desktop through GtkStatusIcon, which speaks the XEMBED system-tray protocol that
// the panels' trays (and trayer) host. GTK 3 marks it deprecated, with no replacement inside GTK; this file alone is
// compiled without that warning.
//
// What the toolkit reports: button presses and releases with the button and the pointer's root position, a second
// press of a double click (GDK_2BUTTON_PRESS), and "query-tooltip" while the pointer rests on an icon that has a
// tooltip, which stands in for the pointer entering it. It has no signals for the pointer moving over the icon or
// leaving it, so those events are never reported.
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>

#include "nimbra/platform/linux_desktop.hpp"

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
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  fw::Status set_image(const RgbaImage& image) override {
    GdkPixbuf* pb = pixbuf_of(image);
    if (!pb) return fw::Error{"the image has no pixels"};
    gtk_status_icon_set_from_pixbuf(icon_, pb);
    g_object_unref(pb);
    return {};
  }
  fw::Status set_tooltip(const std::string& text) override {
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    return {};
  }

 private:
  GtkStatusIcon* icon_;
  TrayIconHandler handler_;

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

  fw::Status build_icon(const std::string& id, const RgbaImage& image, TrayIconHandler handler) override {
    if (!gdk_display_get_default()) return fw::Error{"no display for the notification area"};
    if (icons_.count(id)) return fw::Error{"the icon " + id + " exists"};
    GdkPixbuf* pb = pixbuf_of(image);
    if (!pb) return fw::Error{"the image has no pixels"};
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pb);
    g_object_unref(pb);
    // The name tells the tray (and a test) which program's icon this is; the title is what assistive tools read.
    gtk_status_icon_set_name(icon, (name_ + "." + id).c_str());
    gtk_status_icon_set_title(icon, g_get_application_name() ? g_get_application_name() : name_.c_str());
    icons_[id] = std::make_shared<GtkTrayIcon>(icon, std::move(handler));
    return {};
  }
  std::shared_ptr<TrayIcon> icon(const std::string& id) override {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }

 private:
  std::string name_;
  std::map<std::string, std::shared_ptr<GtkTrayIcon>> icons_;  // event-loop thread only
};

}  // namespace

std::shared_ptr<NotificationArea> gtk_notification_area(const std::string& name) {
  return std::make_shared<GtkNotificationArea>(name);
}

}  // namespace nimbra::platform
