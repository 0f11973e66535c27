// The keyring over the Secret Service (libsecret). Each operation opens its own connection to the service, so
// that the collection's lock state is read fresh every time (a cached proxy would only learn of a lock from
// signals that no loop of ours delivers), and is cancelled when it outlasts the wait.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "nimbra/secrets/store.hpp"

namespace nimbra::secrets {
namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";

// SECRET_SCHEMA_NONE makes the schema name part of the match, so items with equal attributes under
// another schema are not found. The null entry ends the attribute list. Static storage keeps the
// returned pointer valid after the call.
const SecretSchema* schema() {
  static const SecretSchema s = {"app.nimbra.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// Cancels the operation's cancellable when the operation has not ended within the wait.
class Deadline {
 public:
  explicit Deadline(int ms) : cancellable_(g_cancellable_new()) {
    // Started in the constructor body, so that the mutex, the condition variable and done_ exist
    // before the thread touches them.
    thread_ = std::thread([this, ms] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      // Set under the mutex; otherwise the waiting thread could check done_, miss the notification
      // and sleep out the whole wait.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    // Join before the unref: the thread may still be cancelling through cancellable_.
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// One connection to the service with the default collection resolved.
struct Session {
  SecretService* service = nullptr;
  std::string collection;  // object path of the default collection
  // Stays Unavailable through every early return of open(), so a failed step needs no handling of
  // its own.
  KeyringState state = KeyringState::Unavailable;
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (service) g_object_unref(service);
  }
};

// Makes one blocking D-Bus call to the service. The result is null on failure, which includes a
// reply of another type than `reply`; otherwise the caller must unref it. A floating `args` is
// consumed. wait_ms limits this call alone, while `c` carries the limit of the whole operation.
GVariant* call(GDBusConnection* conn, const char* path, const char* iface, const char* method, GVariant* args,
               const GVariantType* reply, int wait_ms, GCancellable* c) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(conn, kBusName, path, iface, method, args, reply, G_DBUS_CALL_FLAGS_NONE,
                                            wait_ms, c, &err);
  g_clear_error(&err);
  return r;
}

// Fills `s` in three steps: connect, look up the default collection, read its Locked property. The
// collection path can be set while the state is still Unavailable, so callers must test the state,
// not the path.
void open(Session& s, int wait_ms, GCancellable* c) {
  GError* err = nullptr;
  s.service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, &err);
  g_clear_error(&err);
  if (!s.service) return;
  GDBusConnection* conn = g_dbus_proxy_get_connection(G_DBUS_PROXY(s.service));
  GVariant* alias = call(conn, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), wait_ms, c);
  if (!alias) return;
  const gchar* path = nullptr;
  // "&o" borrows the path from `alias`, so it is copied into the session before `alias` is
  // released.
  g_variant_get(alias, "(&o)", &path);
  s.collection = path;
  g_variant_unref(alias);
  // The service answers "/" when no collection has the alias; the state then stays Unavailable.
  if (s.collection == "/") return;
  GVariant* locked = call(conn, s.collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                          G_VARIANT_TYPE("(v)"), wait_ms, c);
  if (!locked) return;
  GVariant* inner = nullptr;
  g_variant_get(locked, "(v)", &inner);
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
    s.state = g_variant_get_boolean(inner) ? KeyringState::Locked : KeyringState::Available;
  g_variant_unref(inner);
  g_variant_unref(locked);
}

// Every operation declares its Deadline before its Session, so the session is destroyed first and
// the cancellable outlives all that uses it. The fields do not change after construction, so
// operations share no mutable state of this class.
class SecretServiceKeyring final : public Keyring {
 public:
  SecretServiceKeyring(std::string application, std::string profile, int wait_ms)
      : application_(std::move(application)), profile_(std::move(profile)), wait_ms_(wait_ms) {}

  KeyringState state() override {
    Deadline d(wait_ms_);
    Session s;
    open(s, wait_ms_, d.get());
    return s.state;
  }

  std::optional<std::string> get(const std::string& name) override {
    Deadline d(wait_ms_);
    Session s;
    open(s, wait_ms_, d.get());
    if (s.state != KeyringState::Available) return std::nullopt;
    GHashTable* attrs = attributes(&name);
    GError* err = nullptr;
    // No unlock flag is passed, so a locked item is not unlocked by the search; an item without a
    // loaded secret is skipped below. A failed search gives a null list and so nullopt.
    GList* items = secret_service_search_sync(
        s.service, schema(), attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        d.get(), &err);
    g_hash_table_unref(attrs);
    g_clear_error(&err);
    std::optional<std::string> out;
    for (GList* l = items; l && !out; l = l->next) {
      SecretValue* value = secret_item_get_secret(SECRET_ITEM(l->data));
      if (!value) continue;
      gsize len = 0;
      const gchar* bytes = secret_value_get(value, &len);
      out = std::string(bytes, len);
      secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  bool set(const std::string& name, const std::string& value) override {
    Deadline d(wait_ms_);
    Session s;
    open(s, wait_ms_, d.get());
    if (s.state != KeyringState::Available) return false;
    GHashTable* attrs = attributes(&name);
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = "Nimbra: " + name;
    GError* err = nullptr;
    // Updates the item with the same attributes if there is one, so storing a name twice does not
    // add a second item. The label is what keyring tools display: "a.x" becomes "Nimbra: a.x".
    const gboolean ok = secret_service_store_sync(s.service, schema(), attrs, s.collection.c_str(), label.c_str(),
                                                  secret, d.get(), &err);
    secret_value_unref(secret);
    g_hash_table_unref(attrs);
    const bool failed = err != nullptr;
    g_clear_error(&err);
    return ok && !failed;
  }

  bool remove(const std::string& name) override {
    Deadline d(wait_ms_);
    Session s;
    open(s, wait_ms_, d.get());
    if (s.state != KeyringState::Available) return false;
    GHashTable* attrs = attributes(&name);
    GError* err = nullptr;
    // The boolean result is ignored because it is also false when nothing matched. Only an error
    // counts as failure, so removing an absent name succeeds.
    secret_service_clear_sync(s.service, schema(), attrs, d.get(), &err);
    g_hash_table_unref(attrs);
    const bool failed = err != nullptr;
    g_clear_error(&err);
    return !failed;
  }

  std::optional<std::vector<std::string>> names() override {
    Deadline d(wait_ms_);
    Session s;
    open(s, wait_ms_, d.get());
    if (s.state != KeyringState::Available) return std::nullopt;
    // Without a name the search matches every item of this application and profile; secrets are
    // not loaded.
    GHashTable* attrs = attributes(nullptr);
    GError* err = nullptr;
    GList* items = secret_service_search_sync(s.service, schema(), attrs, SECRET_SEARCH_ALL, d.get(), &err);
    g_hash_table_unref(attrs);
    if (err) {
      // nullopt tells a failed search apart from an empty list, which means that nothing was
      // found.
      g_clear_error(&err);
      return std::nullopt;
    }
    std::vector<std::string> out;
    for (GList* l = items; l; l = l->next) {
      GHashTable* item_attrs = secret_item_get_attributes(SECRET_ITEM(l->data));
      if (!item_attrs) continue;
      if (auto* name = static_cast<const char*>(g_hash_table_lookup(item_attrs, "name"))) out.emplace_back(name);
      g_hash_table_unref(item_attrs);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

 private:
  // The table owns copies of its keys and values and frees them with its last reference, which the
  // caller must release. A name such as "a.x" gives three entries; nullptr gives two, which widens
  // the match to all names.
  GHashTable* attributes(const std::string* name) const {
    GHashTable* a = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(a, g_strdup("application"), g_strdup(application_.c_str()));
    g_hash_table_insert(a, g_strdup("profile"), g_strdup(profile_.c_str()));
    if (name) g_hash_table_insert(a, g_strdup("name"), g_strdup(name->c_str()));
    return a;
  }

  std::string application_;
  std::string profile_;
  int wait_ms_;
};

}  // namespace

std::unique_ptr<Keyring> secret_service_keyring(std::string application, std::string profile, int wait_ms) {
  return std::make_unique<SecretServiceKeyring>(std::move(application), std::move(profile), wait_ms);
}

}  // namespace nimbra::secrets
