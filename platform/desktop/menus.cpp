// Menus of the program's windows with GTK: the window menu (the toolkit's move, resize, minimise, maximise and
// close, then the page's own entries), opened with Alt+Space in any of the program's windows or at a point, and
// popup menus that answer the picked entry. X11 window managers keep their own window menu closed to programs,
// so the program shows its own.
#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "labelled_window.hpp"
#include "nimbra/platform/linux_desktop.hpp"

namespace nimbra::platform {

namespace {
constexpr const char* kLabelKey = "nimbra-window-label";
}  // namespace

GtkWindow* labelled_window(const std::string& label) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    auto* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kLabelKey));
    if (tag && label == tag) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

namespace {

// A menu entry's widget: the label, and the hint apart at the end of the line.
GtkWidget* entry_widget(const MenuEntry& e) {
  GtkWidget* item = e.kind == MenuEntry::Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* label = gtk_label_new(e.label.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  if (!e.hint.empty()) {
    GtkWidget* hint = gtk_label_new(e.hint.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(hint), "dim-label");
    gtk_box_pack_end(GTK_BOX(box), hint, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), box);
  if (e.kind == MenuEntry::Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
  gtk_widget_set_sensitive(item, e.enabled);
  return item;
}

void set_direction(GtkWidget* w, gpointer rtl) {
  gtk_widget_set_direction(w, rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  if (GTK_IS_CONTAINER(w)) gtk_container_foreach(GTK_CONTAINER(w), set_direction, rtl);
}

// A screen point (physical pixels) as a rectangle in the window's own coordinates, for placing a menu there.
GdkRectangle point_in(GtkWindow* w, std::int32_t x, std::int32_t y) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  int ox = 0, oy = 0;
  if (gw) gdk_window_get_origin(gw, &ox, &oy);
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  return GdkRectangle{x / scale - ox, y / scale - oy, 1, 1};
}

// One open popup: what was picked (if anything) is answered once the menu has gone.
struct OpenMenu {
  std::function<void(std::optional<std::uint32_t>)> done;
  std::optional<std::uint32_t> picked;
  bool answered = false;
};

void popup(GtkWindow* owner, GtkWidget* menu, const GdkRectangle& at, std::shared_ptr<OpenMenu> open) {
  auto* holder = new std::shared_ptr<OpenMenu>(std::move(open));
  g_signal_connect_data(
      menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
        // An item's "activate" follows the menu's "deactivate": answer once both have run.
        g_idle_add(
            [](gpointer d) -> gboolean {
              auto& o = *static_cast<std::shared_ptr<OpenMenu>*>(d);
              if (!o->answered) {
                o->answered = true;
                if (o->done) o->done(o->picked);
              }
              return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<OpenMenu>(*static_cast<std::shared_ptr<OpenMenu>*>(data)));
      }),
      holder, [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<OpenMenu>*>(d); }, G_CONNECT_DEFAULT);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(owner), nullptr);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(owner));
  gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  // A menu that could not be shown (no pointer grab) deactivates at once, which answers it.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     g_idle_add([](gpointer w) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(w));
                       return G_SOURCE_REMOVE;
                     }, m);
                   }), nullptr);
}

using Pick = std::pair<std::shared_ptr<OpenMenu>, std::uint32_t>;

void on_pick(GtkWidget* item, std::shared_ptr<OpenMenu> open, std::uint32_t command) {
  auto* holder = new Pick(std::move(open), command);
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
        auto* p = static_cast<Pick*>(d);
        p->first->picked = p->second;
      }),
      holder, [](gpointer d, GClosure*) { delete static_cast<Pick*>(d); }, G_CONNECT_DEFAULT);
}

// The entries after what the menu already holds; a picked one is what `open` answers.
void append_entries(GtkWidget* menu, const std::vector<MenuEntry>& entries, const std::shared_ptr<OpenMenu>& open) {
  for (const auto& e : entries) {
    if (e.kind == MenuEntry::Kind::Separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = entry_widget(e);
    on_pick(item, open, e.command);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

class GtkMenus final : public Menus, public std::enable_shared_from_this<GtkMenus> {
 public:
  void window_created(const std::string& label) override {
    // The window just built is the one web-view window that carries no label yet.
    GList* all = gtk_window_list_toplevels();
    GtkWindow* fresh = nullptr;
    for (GList* l = all; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
      if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL || g_object_get_data(G_OBJECT(w), kLabelKey) || !child ||
          g_strcmp0(G_OBJECT_TYPE_NAME(child), "WebKitWebView") != 0)
        continue;
      fresh = w;
      break;
    }
    g_list_free(all);
    // A new window of a label that an earlier window carried starts without that window's entries.
    installed_.erase(label);
    if (!fresh) return;
    g_object_set_data_full(G_OBJECT(fresh), kLabelKey, g_strdup(label.c_str()), g_free);
    auto* weak = new std::weak_ptr<GtkMenus>(weak_from_this());
    g_signal_connect_data(fresh, "key-press-event", G_CALLBACK(on_key), weak,
                          [](gpointer d, GClosure*) { delete static_cast<std::weak_ptr<GtkMenus>*>(d); },
                          G_CONNECT_DEFAULT);
  }

  WinosStatus install_window_menu(const std::string& label, const std::vector<MenuEntry>& entries, bool rtl,
                                  std::function<void(std::uint32_t)> picked) override {
    GtkWindow* w = labelled_window(label);
    if (!w) return WinosError{WinosErrorKind::Unavailable, "the window has no system menu"};
    installed_[label] = Installed{entries, rtl, std::move(picked)};
    return {};
  }

  void show_window_menu(const std::string& label, std::int32_t x, std::int32_t y,
                        std::function<void(WinosStatus)> done) override {
    GtkWindow* w = labelled_window(label);
    if (!w) return done(WinosError{WinosErrorKind::Unavailable, "the window has no system menu"});
    open_window_menu(w, label, point_in(w, x, y));
    done({});
  }

  void track_popup(const std::string& label, const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y,
                   bool rtl, std::function<void(WinosResult<std::optional<std::uint32_t>>)> done) override {
    GtkWindow* w = labelled_window(label);
    if (!w) return done(WinosError{WinosErrorKind::Unavailable, "CreatePopupMenu: the window is not shown"});
    GtkWidget* menu = gtk_menu_new();
    auto open = std::make_shared<OpenMenu>();
    open->done = [done](std::optional<std::uint32_t> c) { done(c); };
    append_entries(menu, entries, open);
    set_direction(menu, rtl ? GINT_TO_POINTER(1) : nullptr);
    popup(w, menu, point_in(w, x, y), open);
  }

 private:
  struct Installed {
    std::vector<MenuEntry> entries;
    bool rtl = false;
    std::function<void(std::uint32_t)> picked;
  };
  std::map<std::string, Installed> installed_;  // event-loop thread only

  static gboolean on_key(GtkWidget* widget, GdkEventKey* ev, gpointer data) {
    if (ev->keyval != GDK_KEY_space ||
        (ev->state & gtk_accelerator_get_default_mod_mask()) != GDK_MOD1_MASK)
      return FALSE;
    auto self = static_cast<std::weak_ptr<GtkMenus>*>(data)->lock();
    auto* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
    if (!self || !tag) return FALSE;
    // At the window's top-left corner, as a title bar's menu would open.
    self->open_window_menu(GTK_WINDOW(widget), tag, GdkRectangle{0, 0, 1, 1});
    return TRUE;
  }

  void open_window_menu(GtkWindow* w, const std::string& label, const GdkRectangle& at) {
    GtkWidget* menu = gtk_menu_new();
    auto open = std::make_shared<OpenMenu>();
    const auto found = installed_.find(label);
    const bool rtl = found != installed_.end() && found->second.rtl;
    // The toolkit's own operations, in the toolkit's words (and language).
    auto standard = [&](const char* text, void (*act)(GtkWindow*), bool enabled = true) {
      GtkWidget* item = gtk_menu_item_new_with_label(g_dgettext("gtk30", text));
      gtk_widget_set_sensitive(item, enabled);
      g_object_set_data(G_OBJECT(item), "nimbra-act", reinterpret_cast<gpointer>(act));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer win) {
                         auto act = reinterpret_cast<void (*)(GtkWindow*)>(g_object_get_data(G_OBJECT(i), "nimbra-act"));
                         act(GTK_WINDOW(win));
                       }),
                       w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    };
    const bool maximized = gtk_window_is_maximized(w);
    const bool resizable = gtk_window_get_resizable(w);
    if (maximized) standard("Restore", [](GtkWindow* win) { gtk_window_unmaximize(win); });
    standard("Move", [](GtkWindow* win) {
      // Button 0: the window manager's keyboard move.
      gtk_window_begin_move_drag(win, 0, 0, 0, GDK_CURRENT_TIME);
    }, !maximized);
    standard("Resize", [](GtkWindow* win) {
      gtk_window_begin_resize_drag(win, GDK_WINDOW_EDGE_SOUTH_EAST, 0, 0, 0, GDK_CURRENT_TIME);
    }, resizable && !maximized);
    standard("Minimize", [](GtkWindow* win) { gtk_window_iconify(win); });
    if (!maximized) standard("Maximize", [](GtkWindow* win) { gtk_window_maximize(win); }, resizable);
    standard("Close", [](GtkWindow* win) { gtk_window_close(win); }, gtk_window_get_deletable(w));
    if (found != installed_.end()) {
      std::weak_ptr<GtkMenus> weak = weak_from_this();
      open->done = [weak, label](std::optional<std::uint32_t> c) {
        auto self = weak.lock();
        if (!self || !c) return;
        auto it = self->installed_.find(label);
        if (it != self->installed_.end() && it->second.picked) it->second.picked(*c);
      };
      append_entries(menu, found->second.entries, open);
    }
    set_direction(menu, rtl ? GINT_TO_POINTER(1) : nullptr);
    popup(w, menu, at, open);
  }
};

}  // namespace

std::shared_ptr<Menus> gtk_menus() { return std::make_shared<GtkMenus>(); }

}  // namespace nimbra::platform
