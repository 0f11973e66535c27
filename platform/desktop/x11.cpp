// X11 services through the toolkit's own display connection, on the event-loop thread: the idle time from the
// screen-saver extension, and the active window of another program (EWMH) remembered and activated again, and
// watched for switches to other programs.
#include "labelled_window.hpp"
#include "nimbra/platform/linux_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace nimbra::platform {

namespace {

Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(d);
}

class XIdle final : public IdleClock {
 public:
  std::optional<InputTicks> last_input() override {
    Display* dpy = x_display();
    int event_base = 0, error_base = 0;
    if (!dpy || !XScreenSaverQueryExtension(dpy, &event_base, &error_base)) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    int ok = XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
    bool failed = gdk_x11_display_error_trap_pop(gd) != 0;
    const unsigned long idle = info->idle;
    XFree(info);
    if (!ok || failed) return std::nullopt;
    // The server gives the idle time itself: as ticks, "now" is that many milliseconds after the last input.
    return InputTicks{static_cast<std::uint32_t>(idle), 0};
  }
};

// A window property of one 32-bit item (a window or a number), read under the display's error trap.
std::optional<unsigned long> card_property(Display* dpy, Window w, const char* name, Atom type) {
  Atom prop = XInternAtom(dpy, name, False);
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* gd = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gd);
  int rc = XGetWindowProperty(dpy, w, prop, 0, 1, False, type, &actual, &format, &n, &after, &data);
  bool failed = gdk_x11_display_error_trap_pop(gd) != 0;
  std::optional<unsigned long> out;
  if (rc == Success && !failed && data && actual == type && format == 32 && n == 1)
    out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return out;
}

// The X window of the program's window `label`, or 0.
Window window_xid(const std::string& label) {
  GtkWindow* w = labelled_window(label);
  GdkWindow* gw = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  return gw && GDK_IS_X11_WINDOW(gw) ? GDK_WINDOW_XID(gw) : 0;
}

// A window of this process, by its owner's process id or by being one of the toolkit's own windows.
bool own_window(Display* dpy, Window w) {
  auto pid = card_property(dpy, w, "_NET_WM_PID", XA_CARDINAL);
  if (pid && *pid == static_cast<unsigned long>(::getpid())) return true;
  return gdk_x11_window_lookup_for_display(gdk_display_get_default(), w) != nullptr;
}

// Whether the keyboard focus is in a window of another process: the focus window or the nearest of its ancestors
// that names its process.
bool focus_in_other_program(Display* dpy) {
  GdkDisplay* gd = gdk_display_get_default();
  Window focus = None;
  int revert = 0;
  gdk_x11_display_error_trap_push(gd);
  XGetInputFocus(dpy, &focus, &revert);
  gdk_x11_display_error_trap_pop_ignored(gd);
  const Window root = DefaultRootWindow(dpy);
  for (Window w = focus; w != None && w != PointerRoot && w != root;) {
    if (gdk_x11_window_lookup_for_display(gd, w)) return false;
    if (auto pid = card_property(dpy, w, "_NET_WM_PID", XA_CARDINAL))
      return *pid != 0 && *pid != static_cast<unsigned long>(::getpid());
    Window root_out = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    gdk_x11_display_error_trap_push(gd);
    const int ok = XQueryTree(dpy, w, &root_out, &parent, &children, &n);
    const bool failed = gdk_x11_display_error_trap_pop(gd) != 0;
    if (children) XFree(children);
    if (!ok || failed) return false;
    w = parent;
  }
  return false;
}

class EwmhForeground final : public Foreground {
 public:
  ~EwmhForeground() override { unhook(); }

  bool remember() override {
    Display* dpy = x_display();
    std::optional<unsigned long> active;
    std::optional<unsigned long> pid;
    if (dpy) active = card_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active) pid = card_property(dpy, *active, "_NET_WM_PID", XA_CARDINAL);
    std::lock_guard lock(mu_);
    remembered_ = 0;
    if (!active || !*active || !pid || *pid == 0 || *pid == static_cast<unsigned long>(::getpid())) return false;
    remembered_ = *active;
    return true;
  }

  bool restore() override {
    unsigned long w;
    {
      std::lock_guard lock(mu_);
      w = remembered_;
      remembered_ = 0;
    }
    Display* dpy = x_display();
    if (!w || !dpy) return false;
    GdkDisplay* gd = gdk_display_get_default();
    XWindowAttributes attrs;
    gdk_x11_display_error_trap_push(gd);
    int alive = XGetWindowAttributes(dpy, w, &attrs);
    bool gone = gdk_x11_display_error_trap_pop(gd) != 0;
    if (!alive || gone) return false;
    // Ask the window manager to activate it, as a pager would (source 2).
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    gdk_x11_display_error_trap_push(gd);
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
    return gdk_x11_display_error_trap_pop(gd) == 0;
  }

  bool is_active(const std::string& label) override {
    Display* dpy = x_display();
    const Window ours = window_xid(label);
    if (!dpy || !ours) return false;
    auto active = card_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active && *active == ours;
  }

  // By the window manager's active window, or by the keyboard focus, which the window manager moves before it
  // names the new active window.
  bool other_program_active() override {
    Display* dpy = x_display();
    if (!dpy) return false;
    auto active = card_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active && !own_window(dpy, *active)) return true;
    return focus_in_other_program(dpy);
  }

  // Watches the root window's _NET_ACTIVE_WINDOW. The hook is tied to the window `label` and goes when that
  // window is destroyed. A second hook while one is in place is refused, so that the first keeps its callback.
  bool install_hook(const std::string& label, std::function<void(std::chrono::nanoseconds)> callback) override {
    if (hook_ || !callback) return false;
    Display* dpy = x_display();
    GtkWindow* w = labelled_window(label);
    GdkWindow* root = gdk_get_default_root_window();
    if (!dpy || !w || !root) return false;
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    hook_ = std::make_unique<Hook>();
    hook_->window = w;
    hook_->callback = std::move(callback);
    hook_->destroy_handler = g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                                static_cast<EwmhForeground*>(self)->unhook();
                                              }),
                                              this);
    gdk_window_add_filter(root, on_root_event, this);
    return true;
  }

 private:
  struct Hook {
    GtkWindow* window = nullptr;
    gulong destroy_handler = 0;
    std::function<void(std::chrono::nanoseconds)> callback;
  };
  std::mutex mu_;
  unsigned long remembered_ = 0;
  std::unique_ptr<Hook> hook_;  // event-loop thread only

  void unhook() {
    if (!hook_) return;
    gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
    if (hook_->destroy_handler && g_signal_handler_is_connected(hook_->window, hook_->destroy_handler))
      g_signal_handler_disconnect(hook_->window, hook_->destroy_handler);
    hook_.reset();
  }

  static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* e = static_cast<XEvent*>(native);
    if (e->type != PropertyNotify || e->xproperty.state != PropertyNewValue) return GDK_FILTER_CONTINUE;
    Display* dpy = e->xproperty.display;
    if (e->xproperty.window != DefaultRootWindow(dpy) ||
        e->xproperty.atom != XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False))
      return GDK_FILTER_CONTINUE;
    static_cast<EwmhForeground*>(data)->active_changed(dpy, e->xproperty.time);
    return GDK_FILTER_CONTINUE;
  }

  void active_changed(Display* dpy, Time when) {
    if (!hook_) return;
    auto active = card_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || !*active) return;  // no window is active: nobody took the foreground
    if (own_window(dpy, *active)) return;
    // The age: the server's time now minus the change's own time stamp (32-bit milliseconds that wrap).
    std::uint32_t age_ms = 0;
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(hook_->window));
    if (when != CurrentTime && own) {
      const std::uint32_t now = gdk_x11_get_server_time(own);
      age_ms = now - static_cast<std::uint32_t>(when);
      if (age_ms > 0x7FFFFFFFu) age_ms = 0;  // a stamp from after "now": the server's clock cannot run back
    }
    // A copy: the callback may end the hook's window.
    auto callback = hook_->callback;
    callback(std::chrono::milliseconds(age_ms));
  }
};

}  // namespace

std::shared_ptr<IdleClock> x_idle_clock() { return std::make_shared<XIdle>(); }
std::shared_ptr<Foreground> ewmh_foreground() { return std::make_shared<EwmhForeground>(); }

}  // namespace nimbra::platform
