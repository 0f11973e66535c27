/*
 * Shows a tray icon and its menu to desktop panels as two objects on the session bus, both
 * answered from the state of one StatusNotifierItem. The setters store new state first and then
 * emit a signal; the signal does not carry the new content, so a panel reads the property or
 * layout again. In the other direction, a panel's calls arrive in static handlers that get the
 * item as user data and turn clicks and menu picks into TrayIconEvents for the handler. An item is
 * exported first and registered with the watcher afterwards, since the watcher is told only the
 * connection's name and the panel then looks for the objects there.
 */
#include "status_notifier.hpp"

#include <algorithm>

#include "nimbra/platform/bus_text.hpp"

namespace nimbra::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// In milliseconds. The registration call is asynchronous, so a silent watcher delays only the
// `done` callback, not the caller.
constexpr int kRegisterTimeoutMs = 5000;
// Panels show a line or a few of a tooltip, and a menu entry on one line.
constexpr std::size_t kMaxTooltipChars = 500;
// Also bounds the item's id and title.
constexpr std::size_t kMaxLabelChars = 200;
// Compared with the hint's size(), so it counts bytes, after the isolate marks have been removed.
constexpr std::size_t kMaxHintChars = 40;

// GDBus checks a call's method name and argument types against this XML before the handlers see
// it, so the g_variant_get formats in on_item_call and on_menu_call must match these signatures.
// Each property declared here also needs an answer of the same type in item_property or
// menu_property.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Parsed once and kept for the life of the process, because the interface descriptions looked up
// in it are borrowed from it. A failed parse is kept as null, which export_on checks before it
// uses the result.
GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// A picture as the protocol carries it: width, height and ARGB32 pixels in network byte order.
GVariant* pixmap_of(const RgbaImage& image) {
  std::vector<std::uint8_t> argb(image.pixels.size());
  // Moves alpha from the end of each pixel to its front: the bytes 10 20 30 FF become FF 10 20 30.
  // Writing single bytes gives network order on any machine.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    argb[i] = image.pixels[i + 3];
    argb[i + 1] = image.pixels[i];
    argb[i + 2] = image.pixels[i + 1];
    argb[i + 3] = image.pixels[i + 2];
  }
  // The array copies the bytes, so the local vector may go; "@ay" below then takes over the new
  // value.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  return g_variant_new("(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), bytes);
}

// Tells whether the buffer holds exactly four bytes for each pixel: 16 by 16 needs 1024. Empty
// sizes fail before the product is formed, and the cast makes the multiplication run in size_t.
bool whole(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// The element type is given explicitly because an empty array has no child to take it from.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// A label as the menu protocol reads it: an underscore marks the access key, so a written one is doubled.
std::string menu_label(const std::string& label) {
  std::string out;
  // The limit is applied before the doubling, so it cannot split a doubled pair, and the result
  // may be longer than the limit: "Save_As" goes out as "Save__As".
  for (char c : bus_text(label, kMaxLabelChars, false)) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// A hint such as "Ctrl+N" as the protocol's shortcut (modifier names, then the key); nothing for any other text.
std::vector<std::string> shortcut_of(std::string hint) {
  // Each mark takes three bytes in UTF-8, hence the erase of 3. A mark left in place would stick
  // to "Ctrl" or to the key and make the hint unrecognisable.
  for (const char* mark : {"\xE2\x81\xA6", "\xE2\x81\xA9"})  // the isolates a right-to-left menu puts around hints
    for (std::size_t at; (at = hint.find(mark)) != std::string::npos;) hint.erase(at, 3);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // The search begins one character into the part, so that a plus sign can itself be the key:
    // "Ctrl++" splits into "Ctrl" and "+". For "Ctrl+" the start is clamped to the end of the
    // text, the last part is empty, and the key check below refuses it.
    const std::size_t plus = hint.find('+', start + 1 > hint.size() ? hint.size() : start + 1);
    parts.push_back(hint.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // A lone key such as "F5" has only one part and gives no shortcut.
  if (parts.size() < 2 || hint.size() > kMaxHintChars) return {};
  // All parts but the last must be modifiers, matched with their exact case and rewritten to the
  // protocol's names: "Ctrl+Shift+N" becomes Control, Shift, N. One unknown word refuses the whole
  // hint.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string& m = parts[i];
    if (m == "Ctrl" || m == "Control") m = "Control";
    else if (m == "Shift" || m == "Alt") continue;
    else if (m == "Super" || m == "Meta" || m == "Win") m = "Super";
    else return {};
  }
  const std::string& key = parts.back();
  // The key must be visible ASCII without spaces, so "Delete" passes and "Page Up" does not. Bytes
  // of non-ASCII characters fail one of the two comparisons whether char is signed or not.
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; })) return {};
  return parts;
}

// A missing or empty list of names asks for everything, as the menu protocol has it.
bool wanted(GVariant* names, const char* name) {
  if (!names || g_variant_n_children(names) == 0) return true;
  // Only the array is allocated here; the strings still belong to `names`, so g_free on the array
  // is enough. The array ends with a null, which stops the loop.
  const gchar** list = g_variant_get_strv(names, nullptr);
  bool found = false;
  for (const gchar** n = list; *n && !found; ++n) found = g_strcmp0(*n, name) == 0;
  g_free(list);
  return found;
}

}  // namespace

// Creates the item and registers both of its objects on `bus`; the result is either a fully
// exported item or an error with nothing left registered.
fw::Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::export_on(GDBusConnection* bus, std::string id,
                                                                           std::string title,
                                                                           TrayIconHandler handler) {
  if (!introspection()) return fw::Error{"the status notifier's interfaces do not parse"};
  // Owned from here on, so that an early return destroys the item and its destructor withdraws
  // whatever was already registered.
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(bus, std::move(id), std::move(title), std::move(handler)));
  // The null entry is the property setter: the XML declares read access only.
  static const GDBusInterfaceVTable item_vtable = {on_item_call, on_item_get, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {on_menu_call, on_menu_get, nullptr, {}};
  GError* error = nullptr;
  // The bus keeps a bare pointer to the item, which stays valid when the unique_ptr is moved to
  // the caller, because the object itself does not move. GDBus runs the handlers in the main
  // context that is the thread's default at this call. No lock guards the item's state, so the
  // setters belong on that same thread.
  item->item_registration_ =
      g_dbus_connection_register_object(bus, kItemPath, g_dbus_node_info_lookup_interface(introspection(), kItemIface),
                                        &item_vtable, item.get(), nullptr, &error);
  // The menu is tried only after the item succeeded, so `error` is filled at most once.
  if (item->item_registration_)
    item->menu_registration_ = g_dbus_connection_register_object(
        bus, kMenuPath, g_dbus_node_info_lookup_interface(introspection(), kMenuIface), &menu_vtable, item.get(),
        nullptr, &error);
  // A zero menu registration covers both failures, since it also stays zero when the item's own
  // registration failed.
  if (!item->menu_registration_) {
    std::string text = error ? error->message : "the bus refused the status notifier";
    g_clear_error(&error);
    return fw::Error{text};
  }
  return item;
}

// Takes its own reference to the connection, so that the destructor can still unregister after the
// caller has dropped its reference.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title,
                                       TrayIconHandler handler)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      id_(bus_text(id, kMaxLabelChars, false)),
      title_(bus_text(title, kMaxLabelChars, false)),
      handler_(std::move(handler)) {}

StatusNotifierItem::~StatusNotifierItem() {
  *alive_ = false;
  // A zero id means that registration was never made, as when export_on gives up halfway. Both
  // objects are withdrawn before the connection's reference is released, so no new call is
  // dispatched to the destroyed item.
  if (menu_registration_) g_dbus_connection_unregister_object(bus_, menu_registration_);
  if (item_registration_) g_dbus_connection_unregister_object(bus_, item_registration_);
  g_object_unref(bus_);
}

// The null destination broadcasts the signal to whoever listens. Floating `args` are taken over by
// the call, null means a signal without arguments, and a failure to send is not reported.
void StatusNotifierItem::emit(const char* path, const char* iface, const char* signal, GVariant* args) {
  g_dbus_connection_emit_signal(bus_, nullptr, path, iface, signal, args, nullptr);
}

void StatusNotifierItem::deliver(const TrayIconEvent& event) {
  if (handler_) handler_(event);
}

// An incomplete picture is ignored: the previous one stays and no signal goes out.
void StatusNotifierItem::set_image(const RgbaImage& image) {
  if (!whole(image)) return;
  image_ = image;
  emit(kItemPath, kItemIface, "NewIcon", nullptr);
}

// Replaces the whole set, leaving out incomplete pictures. Unlike set_image it signals in every
// case, since even an empty set changes what pixmaps() returns.
void StatusNotifierItem::set_image_sizes(const std::vector<RgbaImage>& images) {
  sizes_.clear();
  for (const auto& image : images)
    if (whole(image)) sizes_.push_back(image);
  emit(kItemPath, kItemIface, "NewIcon", nullptr);
}

void StatusNotifierItem::set_tooltip(const std::string& text) {
  tooltip_ = bus_text(text, kMaxTooltipChars, true);
  emit(kItemPath, kItemIface, "NewToolTip", nullptr);
}

void StatusNotifierItem::set_menu(const TrayMenu& menu) {
  // Fresh ids for every layout, so that a click on an entry of a layout already replaced finds nothing.
  menu_.clear();
  for (const auto& entry : menu.entries) {
    // Restarts at 1 before the counter can overflow, and keeps 0 free for the root of the menu.
    // The largest id handed out is therefore INT32_MAX - 2.
    if (next_menu_id_ >= INT32_MAX - 1) next_menu_id_ = 1;
    menu_.push_back(MenuItem{next_menu_id_++, entry});
  }
  rtl_ = menu.rtl;
  // Raised only after the entries are in place. GetLayout returns the same number, so a panel can
  // match a layout to its announcement; the 0 in the signal names the root, meaning that the whole
  // menu changed.
  ++revision_;
  emit(kMenuPath, kMenuIface, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

GVariant* StatusNotifierItem::pixmaps() const {
  // Every size once, smallest first; the picture set last stands for its own size.
  std::vector<const RgbaImage*> all;
  // With a 22 by 22 picture from set_image and sizes of 16, 22 and 48, the result is 16, the
  // set_image picture, then 48. When no single picture is set, the sizes are used alone. The
  // pointers refer to the members and are used only within this call.
  if (whole(image_)) all.push_back(&image_);
  for (const auto& s : sizes_)
    if (s.width != image_.width || s.height != image_.height) all.push_back(&s);
  std::sort(all.begin(), all.end(), [](const RgbaImage* a, const RgbaImage* b) { return a->width < b->width; });
  GVariantBuilder b;
  // The type is fixed up front, so an item without pictures still answers with a valid empty
  // array.
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto* image : all) g_variant_builder_add_value(&b, pixmap_of(*image));
  return g_variant_builder_end(&b);
}

// Returns a new floating value that the bus takes over, or null for an unknown name, which
// on_item_get turns into an error.
GVariant* StatusNotifierItem::item_property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(id_.c_str());
  if (name == "Title") return g_variant_new_string(title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  // The fields are icon name, icon pixels, title and descriptive text; the tooltip travels as the
  // title.
  if (name == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
  // False tells the panel that a primary click should call Activate instead of just opening the
  // menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

GVariant* StatusNotifierItem::menu_property(const std::string& name) const {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string(rtl_ ? "rtl" : "ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Finds an entry by its bus id, not by the program's entry id. The pointer goes into menu_ and is
// valid only until the next set_menu. Null also comes back for 0, so callers handle the root
// themselves.
const StatusNotifierItem::MenuItem* StatusNotifierItem::menu_item(std::int32_t id) const {
  for (const auto& m : menu_)
    if (m.id == id) return &m;
  return nullptr;
}

// The properties of an entry, or of the root (item null), limited to `names` when it lists any.
GVariant* StatusNotifierItem::entry_properties(const MenuItem* item, GVariant* names) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // Takes over `value` in both cases: a wanted one goes into the builder, an unwanted one is sunk
  // and released so that it does not leak.
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) g_variant_builder_add(&b, "{sv}", name, value);
    else g_variant_unref(g_variant_ref_sink(value));
  };
  // The root has just this property, which tells the panel that it has children to show.
  if (!item) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&b);
  }
  const TrayMenuEntry& e = item->entry;
  // A separator ends here with its type alone; label, state and shortcut do not apply to it.
  if (e.kind == TrayMenuEntry::Kind::Separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&b);
  }
  add("label", g_variant_new_string(menu_label(e.label).c_str()));
  add("enabled", g_variant_new_boolean(e.enabled));
  add("visible", g_variant_new_boolean(TRUE));
  if (e.kind == TrayMenuEntry::Kind::Check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(e.checked ? 1 : 0));
  }
  if (auto keys = shortcut_of(e.hint); !keys.empty()) {
    GVariantBuilder k;
    g_variant_builder_init(&k, G_VARIANT_TYPE("as"));
    for (const auto& key : keys) g_variant_builder_add(&k, "s", key.c_str());
    // The protocol's shortcut is a list of key presses, each a list of names. There is one press
    // here, so "Ctrl+N" is sent as [["Control", "N"]].
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&all, g_variant_builder_end(&k));
    add("shortcut", g_variant_builder_end(&all));
  }
  return g_variant_builder_end(&b);
}

// The layout from `parent` (0, the root, or an entry); nullptr for an id the menu does not hold.
GVariant* StatusNotifierItem::layout_of(std::int32_t parent, std::int32_t depth, GVariant* names) const {
  // A null item means the root only when `parent` is 0; the next line separates that from an id
  // that is not in the menu.
  const MenuItem* item = parent == 0 ? nullptr : menu_item(parent);
  if (parent != 0 && !item) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // The menu is one level deep, so each depth other than 0, including the protocol's -1 for no
  // limit, yields the same list. Depth 0 gives the root's properties without children, and an
  // entry as parent has no children either.
  if (!item && depth != 0)
    for (const auto& m : menu_)
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}@av)", m.id, entry_properties(&m, names),
                                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
  return g_variant_new("(u(i@a{sv}@av))", revision_, parent, entry_properties(item, names),
                       g_variant_builder_end(&children));
}

// A "clicked" on an entry that can be chosen becomes a MenuPick; other events (hovered, opened, closed) are only
// acknowledged. False for an id the menu does not hold.
bool StatusNotifierItem::menu_event(std::int32_t id, const std::string& event) {
  // The root is a valid target for events such as opened and closed, but there is nothing to pick
  // on it.
  if (id == 0) return true;
  const MenuItem* item = menu_item(id);
  if (!item) return false;
  // The state is checked here too, so a click sent for a disabled entry is acknowledged without an
  // effect.
  if (event == "clicked" && item->entry.kind != TrayMenuEntry::Kind::Separator && item->entry.enabled) {
    TrayIconEvent e;
    e.kind = TrayIconEvent::Kind::MenuPick;
    // The handler gets the program's own entry id, not the bus id that changes with every layout.
    e.id = item->entry.id;
    // Nothing may use `item` after this: the handler could call set_menu, which discards the
    // entries it points into.
    deliver(e);
  }
  return true;
}

// Announces the item to the watcher and reports whether it accepted. `done` runs at once with
// false when the connection has no unique name, otherwise later from the main loop, and not at all
// if the item is destroyed before the answer.
void StatusNotifierItem::register_with_watcher(std::function<void(bool)> done) {
  // Travels with the pending call. It holds no pointer to the item, only a weak one to its alive
  // flag, because the item may be gone when the answer arrives.
  struct Call {
    std::weak_ptr<bool> alive;
    std::function<void(bool)> done;
  };
  const gchar* name = g_dbus_connection_get_unique_name(bus_);
  if (!name) return done(false);
  g_dbus_connection_call(
      bus_, kStatusNotifierWatcher, kWatcherPath, kStatusNotifierWatcher, "RegisterStatusNotifierItem",
      g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes the Call back, so it is freed on success, on failure and when the item no longer
        // exists.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
        // `reply` is only compared with null here; its reference has already been given back.
        if (call->alive.lock()) call->done(reply != nullptr);
      },
      new Call{alive_, std::move(done)});
}

void StatusNotifierItem::on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string m = method;
  // Answered first: the click may open a menu, and the caller should not wait on it.
  g_dbus_method_invocation_return_value(inv, nullptr);
  // Leaves before the coordinates are read, because Scroll carries a number and a string, not the
  // two integers of the other three methods. Scrolling is acknowledged and goes no further.
  if (m == "Scroll") return;
  gint32 x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  TrayIconEvent e;
  e.kind = TrayIconEvent::Kind::Click;
  e.state = TrayButtonState::Released;
  // The remaining method, SecondaryActivate, counts as the middle button. The bus reports a
  // finished click, so there is one Released event and no press before it.
  e.button = m == "Activate" ? TrayButton::Left : m == "ContextMenu" ? TrayButton::Right : TrayButton::Middle;
  e.x = x;
  e.y = y;
  self->deliver(e);
}

GVariant* StatusNotifierItem::on_item_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError** error, gpointer data) {
  GVariant* v = static_cast<StatusNotifierItem*>(data)->item_property(name);
  // GDBus expects an error to be set whenever a getter returns null.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return v;
}

void StatusNotifierItem::on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string m = method;
  // This answers the invocation, so a branch that calls it must return at once: each call gets
  // exactly one answer.
  auto unknown_id = [inv](gint32 id) {
    g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
  };
  if (m == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" hands out a reference of our own, which is released once the layout has been built.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    GVariant* layout = self->layout_of(parent, depth, names);
    g_variant_unref(names);
    if (!layout) return unknown_id(parent);
    g_dbus_method_invocation_return_value(inv, layout);
  } else if (m == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    gsize n = 0;
    // The array lies inside `ids`, so `ids` may be released only after the loop below.
    const gint32* wanted_ids = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    // Ids that are not in the menu are left out silently: a request for 0, a current entry and a
    // stale id gets two results.
    auto add = [&](gint32 id) {
      if (id == 0) g_variant_builder_add(&b, "(i@a{sv})", 0, self->entry_properties(nullptr, names));
      else if (const MenuItem* item = self->menu_item(id))
        g_variant_builder_add(&b, "(i@a{sv})", id, self->entry_properties(item, names));
    };
    // An empty list asks for all entries; the root is not among them and has to be requested as 0.
    if (n == 0)
      for (const auto& item : self->menu_) add(item.id);
    for (gsize i = 0; i < n; ++i) add(wanted_ids[i]);
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (id != 0 && !self->menu_item(id)) return unknown_id(id);
    // Builds all properties and picks one, so a property that this entry lacks, such as
    // toggle-state on a plain entry, is reported as an error below.
    GVariant* props = self->entry_properties(id == 0 ? nullptr : self->menu_item(id), nullptr);
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    // Frees the floating dictionary; `value` holds a reference of its own and outlives it.
    g_variant_unref(g_variant_ref_sink(props));
    if (!value)
      return g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s",
                                                   name);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    // The two nulls skip the event's data and timestamp, which are not used.
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Copied because `event` points into the call's parameters, while the text is still needed
    // after the call has been answered.
    const std::string what = event;
    // The answer goes first: a chosen entry may bring a window forward.
    if (!self->menu_item(id) && id != 0) return unknown_id(id);
    g_dbus_method_invocation_return_value(inv, nullptr);
    self->menu_event(id, what);
  } else if (m == "EventGroup") {
    GVariantIter* it = nullptr;
    g_variant_get(params, "(a(isvu))", &it);
    std::vector<std::pair<gint32, std::string>> events;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* payload = nullptr;
    guint32 ts = 0;
    // g_variant_iter_next gives a new `payload` reference each round, hence the release in the
    // loop. `event` is only borrowed, so its text is copied into the list.
    while (g_variant_iter_next(it, "(i&svu)", &id, &event, &payload, &ts)) {
      // An unknown id is collected for the reply and does not stop the other events.
      if (id == 0 || self->menu_item(id)) events.emplace_back(id, event);
      else g_variant_builder_add(&errors, "i", id);
      g_variant_unref(payload);
    }
    g_variant_iter_free(it);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    // Runs after the answer, and menu_event looks each id up again. If an earlier event leads to a
    // new menu, the remaining old ids find nothing and are dropped.
    for (const auto& [eid, what] : events) self->menu_event(eid, what);
  } else if (m == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (id != 0 && !self->menu_item(id)) return unknown_id(id);
    // False means that the panel need not fetch the layout again: set_menu has already announced
    // each change with LayoutUpdated.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    GVariantIter* it = nullptr;
    g_variant_get(params, "(ai)", &it);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(it, "i", &id))
      if (id != 0 && !self->menu_item(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_iter_free(it);
    // The first array, the entries needing an update, is always empty for the same reason as in
    // AboutToShow; the second lists the unknown ids.
    g_dbus_method_invocation_return_value(
        inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                           g_variant_builder_end(&errors)));
  } else {
    // Keeps the rule of one answer for each call, so that the caller does not wait until its
    // timeout.
    g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
  }
}

GVariant* StatusNotifierItem::on_menu_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError** error, gpointer data) {
  GVariant* v = static_cast<StatusNotifierItem*>(data)->menu_property(name);
  // As in on_item_get, a null result must come with an error set.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return v;
}

}  // namespace nimbra::platform
