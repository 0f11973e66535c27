// X11 services through the toolkit's own display connection, on the event-loop thread: the idle time from the
// screen-saver extension, and the active window of another program (EWMH) remembered and activated again.
#include "nimbra/platform/linux_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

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

class EwmhForeground final : public Foreground {
 public:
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

 private:
  std::mutex mu_;
  unsigned long remembered_ = 0;
};

}  // namespace

std::shared_ptr<IdleClock> x_idle_clock() { return std::make_shared<XIdle>(); }
std::shared_ptr<Foreground> ewmh_foreground() { return std::make_shared<EwmhForeground>(); }

}  // namespace nimbra::platform
