// The desktop's look for the shell: light or dark from the desktop's colour-scheme setting, transparency from
// whether a compositing manager runs on the display.
#include <gio/gio.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "nimbra/platform/linux_desktop.hpp"
#include "session_bus.hpp"

namespace nimbra::platform {

namespace {

// 1 prefer dark, 2 prefer light, 0 no preference; nothing when the desktop does not say.
std::optional<std::uint32_t> portal_color_scheme() {
  GDBusConnection* bus = session_bus_ref();
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* v = nullptr;
  g_variant_get(reply, "(v)", &v);
  // The value comes wrapped once more by older portals.
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> out;
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  if (v) g_variant_unref(v);
  g_variant_unref(reply);
  return out;
}

// GNOME's own setting, where its schema is installed: "prefer-light", "prefer-dark" or "default".
std::optional<std::string> gsettings_color_scheme() {
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  if (!src) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(src, "org.gnome.desktop.interface", TRUE);
  if (!schema) return std::nullopt;
  std::optional<std::string> out;
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
    gchar* v = g_settings_get_string(s, "color-scheme");
    out = v;
    g_free(v);
    g_object_unref(s);
  }
  g_settings_schema_unref(schema);
  return out;
}

// A compositing manager owns the selection "_NET_WM_CM_S<screen>". Nothing when there is no display.
std::optional<bool> compositing() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return std::nullopt;
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  std::optional<bool> out;
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    if (owner) {
      out = owner->owner != XCB_NONE;
      free(owner);
    }
    free(atom);
  }
  xcb_disconnect(c);
  return out;
}

class LinuxLook final : public DesktopLook {
 public:
  Personalization read() override {
    Personalization p;
    // Unknown counts as on for transparency and as dark for the theme, as it does on the registry's side.
    p.transparency = compositing().value_or(true);
    if (auto scheme = portal_color_scheme())
      p.light = *scheme == 2;
    else if (auto s = gsettings_color_scheme())
      p.light = *s == "prefer-light";
    return p;
  }
  // The values are read again every interval; a stop ends the wait at once.
  void wait_change(std::stop_token stop, std::chrono::milliseconds timeout) override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, timeout, [] { return false; });
  }
};

}  // namespace

std::shared_ptr<DesktopLook> linux_look() { return std::make_shared<LinuxLook>(); }

}  // namespace nimbra::platform
