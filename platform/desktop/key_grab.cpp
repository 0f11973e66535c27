// The program's global chords on the X server: each chord is grabbed on the root window, also with Caps Lock and
// Num Lock on (the server treats them as modifiers), so it works whatever those locks say. A chord another client
// already holds cannot be grabbed: the grab fails, naming the chord, and nothing of it stays grabbed. Presses come
// through the toolkit's event filter on the event-loop thread, where the grabs are made too.
#include "nimbra/fw/plugins/global_shortcut.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's own "Status" would hide the framework's.
#undef Status

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::platform {

namespace {

constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kChordMods = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

struct Chord {
  KeyCode code = 0;
  unsigned mods = 0;
};

KeySym keysym_of(const std::string& key) {
  static const std::map<std::string, KeySym> named = {
      {"Space", XK_space},       {"Enter", XK_Return},     {"Tab", XK_Tab},       {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},     {"Insert", XK_Insert},    {"Home", XK_Home},     {"End", XK_End},
      {"PageUp", XK_Page_Up},    {"PageDown", XK_Page_Down}, {"ArrowUp", XK_Up},  {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},    {"ArrowRight", XK_Right}, {"Escape", XK_Escape},
  };
  if (auto it = named.find(key); it != named.end()) return it->second;
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    return XStringToKeysym(std::string(1, static_cast<char>(key[0] >= 'A' && key[0] <= 'Z' ? key[0] - 'A' + 'a' : key[0])).c_str());
  }
  if (key.size() >= 2 && key[0] == 'F') return XStringToKeysym(key.c_str());
  return NoSymbol;
}

// "Control+Shift+Space" as a key code and modifier mask; none for a key this server cannot type.
std::optional<Chord> chord_of(Display* dpy, const std::string& canonical) {
  Chord chord;
  size_t start = 0;
  while (true) {
    size_t plus = canonical.find('+', start);
    std::string part = canonical.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (plus == std::string::npos) {
      KeySym sym = keysym_of(part);
      if (sym == NoSymbol) return std::nullopt;
      chord.code = XKeysymToKeycode(dpy, sym);
      if (chord.code == 0) return std::nullopt;
      return chord;
    }
    if (part == "Control") chord.mods |= ControlMask;
    else if (part == "Shift") chord.mods |= ShiftMask;
    else if (part == "Alt") chord.mods |= Mod1Mask;
    else if (part == "Super") chord.mods |= Mod4Mask;
    else return std::nullopt;
    start = plus + 1;
  }
}

class XKeyGrabber final : public fw::plugins::KeyGrabber {
 public:
  explicit XKeyGrabber(std::function<void(const std::string&)> pressed) : pressed_(std::move(pressed)) {}

  ~XKeyGrabber() override {
    if (filtering_) gdk_window_remove_filter(nullptr, &XKeyGrabber::filter, this);
    for (const auto& [canonical, chord] : grabbed_) ungrab(chord);
  }

  fw::Status grab(const std::string& canonical) override {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return fw::Error{"global shortcuts need an X display"};
    Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
    auto chord = chord_of(dpy, canonical);
    if (!chord) return fw::Error{"the shortcut " + canonical + " has no key on this keyboard"};
    if (!filtering_) {
      // Every window's events, the root's included: grabbed presses are reported on the root window.
      gdk_window_add_filter(nullptr, &XKeyGrabber::filter, this);
      filtering_ = true;
    }
    gdk_x11_display_error_trap_push(gd);
    for (unsigned lock : kLockVariants)
      XGrabKey(dpy, chord->code, chord->mods | lock, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    if (gdk_x11_display_error_trap_pop(gd) != 0) {
      ungrab(*chord);
      return fw::Error{"the shortcut " + canonical + " is held by another program"};
    }
    grabbed_[canonical] = *chord;
    return {};
  }

  void release(const std::string& canonical) override {
    auto it = grabbed_.find(canonical);
    if (it == grabbed_.end()) return;
    ungrab(it->second);
    grabbed_.erase(it);
  }

 private:
  std::function<void(const std::string&)> pressed_;
  std::map<std::string, Chord> grabbed_;
  bool filtering_ = false;

  static void ungrab(const Chord& chord) {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
    gdk_x11_display_error_trap_push(gd);
    for (unsigned lock : kLockVariants) XUngrabKey(dpy, chord.code, chord.mods | lock, DefaultRootWindow(dpy));
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<XKeyGrabber*>(data);
    auto* ev = static_cast<XEvent*>(native);
    if (ev->type != KeyPress) return GDK_FILTER_CONTINUE;
    const unsigned mods = ev->xkey.state & kChordMods;
    for (const auto& [canonical, chord] : self->grabbed_) {
      if (chord.code != ev->xkey.keycode || chord.mods != mods) continue;
      // The handler may register or release chords: it gets its own copy of the name.
      const std::string name = canonical;
      self->pressed_(name);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

}  // namespace

void use_x_key_grabs() {
  fw::plugins::set_key_grabber_factory([](std::function<void(const std::string&)> pressed) -> std::unique_ptr<fw::plugins::KeyGrabber> {
    return std::make_unique<XKeyGrabber>(std::move(pressed));
  });
}

}  // namespace nimbra::platform
