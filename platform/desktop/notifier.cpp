// Notifications through the desktop's notification service on the session bus. The service's signals (a picked
// action, a closed notification) arrive on a thread of the notifier's own with its own main context, so that they
// need nothing of the program's event loop.
#include <gio/gio.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "nimbra/platform/linux_desktop.hpp"

namespace nimbra::platform {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIface = "org.freedesktop.Notifications";
// A service that holds the name but never answers must not hold a caller for the bus's default 25 s.
constexpr int kCallTimeoutMs = 5000;

std::string error_text(GError* e) {
  std::string s = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return s;
}

class DbusNotifier final : public Notifier {
 public:
  DbusNotifier(std::shared_ptr<Registry> registry, std::string app_name)
      : registry_(std::move(registry)), app_name_(std::move(app_name)) {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    // The bus is looked up on the notifier's thread and waited for only by the first call that needs it: the
    // lookup (an autolaunch attempt where no bus runs) never holds up the program's start.
    bus_ready_ = bus_found_.get_future().share();
    thread_ = std::thread([this] { run(); });
  }

  ~DbusNotifier() override {
    // Quit from inside the loop's own context, so that a quit before the loop runs is not lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, ctx_);
    g_source_unref(quit);
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }

  void on_link(std::function<void(const std::string&)> sink) override {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
  }

  WinosStatus show(const std::string& app_id, const Toast& t) override {
    bus_ready_.wait();
    if (!bus_) return WinosError{WinosErrorKind::Unavailable, "show: " + bus_error_};
    const Caps caps = capabilities();
    std::uint32_t replaces = 0;
    {
      std::lock_guard lock(mu_);
      if (auto it = by_tag_.find({t.tag, t.group}); it != by_tag_.end()) replaces = it->second;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (caps.actions) {
      // A click on the notification itself opens the launch link.
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", t.title.c_str());
      for (size_t i = 0; i < t.actions.size(); ++i) {
        g_variant_builder_add(&actions, "s", ("action-" + std::to_string(i)).c_str());
        g_variant_builder_add(&actions, "s", t.actions[i].label.c_str());
      }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    // A server that reads markup in bodies (several read it in summaries too, against the protocol) gets both
    // escaped, so that the page's text shows as it was written.
    auto as_sent = [&caps](const std::string& text) {
      return caps.body_markup ? g_markup_escape_text(text.c_str(), -1) : g_strdup(text.c_str());
    };
    gchar* summary = as_sent(t.title);
    gchar* body = as_sent(t.body);
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, app_id.c_str(), summary, body,
                                   &actions, &hints, -1);
    g_free(summary);
    g_free(body);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kName, kPath, kIface, "Notify", args, G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) return WinosError{WinosErrorKind::Unavailable, "show: " + error_text(error)};
    std::uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    Shown shown{t.tag, t.group, t.launch, {}};
    for (const auto& a : t.actions) shown.links.push_back(a.uri);
    std::lock_guard lock(mu_);
    if (replaces && replaces != id) shown_.erase(replaces);
    shown_[id] = std::move(shown);
    by_tag_[{t.tag, t.group}] = id;
    return {};
  }

  WinosStatus clear(const std::string&, const std::string& tag, const std::string& group) override {
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mu_);
      auto it = by_tag_.find({tag, group});
      if (it == by_tag_.end()) return {};  // nothing of ours is shown under that tag
      id = it->second;
    }
    bus_ready_.wait();
    if (!bus_) return WinosError{WinosErrorKind::Unavailable, "remove: " + bus_error_};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kName, kPath, kIface, "CloseNotification", g_variant_new("(u)", id),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) return WinosError{WinosErrorKind::Unavailable, "remove: " + error_text(error)};
    g_variant_unref(reply);
    forget(id);
    return {};
  }

  NotificationSetting setting(const std::string&) override {
    if (auto v = registry_->read_dword(kPushNotificationsKey, "ToastEnabled"); v && *v == 0)
      return NotificationSetting::DisabledForUser;
    bus_ready_.wait();
    if (!bus_) return NotificationSetting::Unavailable;
    GError* error = nullptr;
    GVariant* info = g_dbus_connection_call_sync(bus_, kName, kPath, kIface, "GetServerInformation", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!info) {
      g_clear_error(&error);
      return NotificationSetting::Unavailable;
    }
    g_variant_unref(info);
    if (do_not_disturb()) return NotificationSetting::DisabledForUser;
    return NotificationSetting::Enabled;
  }

 private:
  struct Shown {
    std::string tag, group, launch;
    std::vector<std::string> links;
  };
  struct Caps {
    bool actions = false;
    bool body_markup = false;
  };

  std::shared_ptr<Registry> registry_;
  std::string app_name_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;  // set on the thread before bus_found_ is kept, never changed after
  std::string bus_error_;
  std::promise<void> bus_found_;
  std::shared_future<void> bus_ready_;
  std::mutex mu_;
  std::map<std::uint32_t, Shown> shown_;
  std::map<std::pair<std::string, std::string>, std::uint32_t> by_tag_;
  std::function<void(const std::string&)> sink_;

  void run() {
    g_main_context_push_thread_default(ctx_);
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    guint actions = 0, closed = 0;
    if (bus_) {
      // Only the notification service's own signals count: any other client on the bus could send the same.
      actions = g_dbus_connection_signal_subscribe(bus_, kName, kIface, "ActionInvoked", kPath, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_action, this, nullptr);
      closed = g_dbus_connection_signal_subscribe(bus_, kName, kIface, "NotificationClosed", kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_closed, this, nullptr);
    } else {
      bus_error_ = error_text(error);
    }
    bus_found_.set_value();
    g_main_loop_run(loop_);
    if (bus_) {
      g_dbus_connection_signal_unsubscribe(bus_, actions);
      g_dbus_connection_signal_unsubscribe(bus_, closed);
      // Unsubscribed callbacks are released through this context: let it finish them before the notifier goes.
      while (g_main_context_iteration(ctx_, FALSE)) {
      }
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(ctx_);
  }

  Caps capabilities() {
    Caps caps;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kName, kPath, kIface, "GetCapabilities", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      return caps;
    }
    GVariantIter* it = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(reply, "(as)", &it);
    while (g_variant_iter_loop(it, "&s", &cap)) {
      if (g_str_equal(cap, "actions")) caps.actions = true;
      if (g_str_equal(cap, "body-markup")) caps.body_markup = true;
    }
    g_variant_iter_free(it);
    g_variant_unref(reply);
    return caps;
  }

  // Where the desktop has a "do not disturb" switch (GNOME's banners setting), it is read.
  static bool do_not_disturb() {
    GSettingsSchemaSource* src = g_settings_schema_source_get_default();
    if (!src) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(src, "org.gnome.desktop.notifications", TRUE);
    if (!schema) return false;
    bool dnd = false;
    if (g_settings_schema_has_key(schema, "show-banners")) {
      GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
      dnd = !g_settings_get_boolean(s, "show-banners");
      g_object_unref(s);
    }
    g_settings_schema_unref(schema);
    return dnd;
  }

  void forget(std::uint32_t id) {
    std::lock_guard lock(mu_);
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    auto tag = by_tag_.find({it->second.tag, it->second.group});
    if (tag != by_tag_.end() && tag->second == id) by_tag_.erase(tag);
    shown_.erase(it);
  }

  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data) {
    auto* self = static_cast<DbusNotifier*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
    std::uint32_t id = 0;
    const gchar* key = nullptr;
    g_variant_get(params, "(u&s)", &id, &key);
    std::string link;
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(self->mu_);
      auto it = self->shown_.find(id);
      if (it == self->shown_.end()) return;  // not one of ours
      const std::string k = key;
      if (k == "default") {
        link = it->second.launch;
      } else {
        for (size_t i = 0; i < it->second.links.size(); ++i)
          if (k == "action-" + std::to_string(i)) link = it->second.links[i];
      }
      sink = self->sink_;
    }
    if (!link.empty() && sink) sink(link);
  }

  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
    std::uint32_t id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    static_cast<DbusNotifier*>(data)->forget(id);
  }
};

}  // namespace

std::shared_ptr<Notifier> dbus_notifier(std::shared_ptr<Registry> registry, std::string app_name) {
  return std::make_shared<DbusNotifier>(std::move(registry), std::move(app_name));
}

}  // namespace nimbra::platform
