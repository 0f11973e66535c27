// The page's own window operations, on the calling window.
#include "nimbra/fw/plugins/window.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "detail.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/page_text.hpp"

namespace nimbra::fw::plugins {

namespace {

// Lets a page run operations on its own window by command name. A table maps each name to a small
// function that reads its arguments, calls the window and turns the result into an answer. The
// plugin looks the command up, finds the window by the caller's label and runs the entry, while
// "list" is handled apart because it covers all windows. Bad arguments and failed window calls
// both come back to the page as rejections.
constexpr const char* kName = "window";

// A window operation's answer: null, or the query's value as JSON; its failure is the error's text.
Outcome done(const Status& st) { return st.ok() ? Outcome::ok() : Outcome::rejected(st.error().message); }

template <class T, class ToJson>
Outcome done(const Result<T>& res, ToJson to_json) {
  // The converter runs only on success, so it never sees a missing value.
  return res.ok() ? Outcome::ok(to_json(res.value())) : Outcome::rejected(res.error().message);
}

json boolean(const bool& b) { return json(b); }

// Here key is the field to read from j, while arg is the name used in the error. set_size reads
// top-level fields and passes the same name twice; size_limit reads inside "size" and reports
// that.
ArgResult<double> extent(const json& j, const char* key, const std::string& arg) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number())
    return ArgumentError{arg, "invalid type: expected {width, height} numbers"};
  double v = j[key].get<double>();
  if (!is_window_extent(v)) return ArgumentError{arg, std::string(key) + " is out of range"};
  return v;
}

ArgResult<double> coordinate(const Invoke& inv, const char* key) {
  double v = TRY(inv.read<double>(key));
  // Rejects NaN and infinities as well as values beyond one million either way. Negative positions
  // are allowed, and -1000000 itself still passes.
  if (!std::isfinite(v) || std::fabs(v) > 1e6) return ArgumentError{key, "out of range"};
  return v;
}

// The optional {width, height} of set_min_size and set_max_size; null or absent lifts the limit.
ArgResult<std::optional<Size>> size_limit(const Invoke& inv) {
  auto j = TRY(inv.read_opt<json>("size"));
  if (!j) return std::optional<Size>();
  // Once a size is given, both fields are required: {"width": 800} alone is rejected for its
  // height.
  return std::optional<Size>(Size{TRY(extent(*j, "width", "size")), TRY(extent(*j, "height", "size"))});
}

using Op = std::function<Outcome(Window&, const Invoke&)>;

const std::map<std::string, Op>& operations() {
  // Built on the first call and shared from then on. The keys serve both as command names for
  // invoke and as the names permissions() is built from.
  static const std::map<std::string, Op> ops = {
      {"show", [](Window& w, const Invoke&) { return done(w.show()); }},
      {"hide", [](Window& w, const Invoke&) { return done(w.hide()); }},
      {"close", [](Window& w, const Invoke&) { return done(w.close()); }},
      {"destroy", [](Window& w, const Invoke&) { return done(w.destroy()); }},
      {"minimize", [](Window& w, const Invoke&) { return done(w.minimize()); }},
      {"unminimize", [](Window& w, const Invoke&) { return done(w.unminimize()); }},
      {"maximize", [](Window& w, const Invoke&) { return done(w.maximize()); }},
      {"unmaximize", [](Window& w, const Invoke&) { return done(w.unmaximize()); }},
      {"toggle_maximize",
       [](Window& w, const Invoke&) {
         auto m = w.is_maximized();
         // If the current state cannot be read, the command is rejected and the window stays as it
         // was.
         if (!m.ok()) return Outcome::rejected(m.error().message);
         return done(m.value() ? w.unmaximize() : w.maximize());
       }},
      {"set_focus", [](Window& w, const Invoke&) { return done(w.set_focus()); }},
      {"set_title", [](Window& w, const Invoke& inv) -> Outcome { return done(w.set_title(TRY(read_desktop_text(inv, "title")))); }},
      {"set_always_on_top",
       [](Window& w, const Invoke& inv) -> Outcome { return done(w.set_always_on_top(TRY(inv.read<bool>("alwaysOnTop")))); }},
      {"set_decorations",
       [](Window& w, const Invoke& inv) -> Outcome { return done(w.set_decorations(TRY(inv.read<bool>("decorations")))); }},
      {"set_size",
       [](Window& w, const Invoke& inv) -> Outcome {
         // Braced initialisers run from left to right, so when both values are wrong the width is
         // the one reported.
         Size s{TRY(extent(inv.args, "width", "width")), TRY(extent(inv.args, "height", "height"))};
         return done(w.set_size(s));
       }},
      {"set_min_size", [](Window& w, const Invoke& inv) -> Outcome { return done(w.set_min_size(TRY(size_limit(inv)))); }},
      {"set_max_size", [](Window& w, const Invoke& inv) -> Outcome { return done(w.set_max_size(TRY(size_limit(inv)))); }},
      {"set_position",
       [](Window& w, const Invoke& inv) -> Outcome {
         Position p{TRY(coordinate(inv, "x")), TRY(coordinate(inv, "y"))};
         return done(w.set_position(p));
       }},
      {"start_dragging", [](Window&, const Invoke&) { return Outcome::ok(); }},
      {"is_visible", [](Window& w, const Invoke&) { return done(w.is_visible(), boolean); }},
      {"is_minimized", [](Window& w, const Invoke&) { return done(w.is_minimized(), boolean); }},
      {"is_maximized", [](Window& w, const Invoke&) { return done(w.is_maximized(), boolean); }},
      {"is_focused", [](Window& w, const Invoke&) { return done(w.is_focused(), boolean); }},
      {"outer_position",
       [](Window& w, const Invoke&) {
         // Only the corner of the outer rectangle is answered; its size is left out.
         return done(w.outer_rect(), [](const Rect& r) { return json{{"x", r.x}, {"y", r.y}}; });
       }},
      {"inner_size",
       [](Window& w, const Invoke&) {
         return done(w.inner_rect(), [](const Rect& r) { return json{{"width", r.width}, {"height", r.height}}; });
       }},
      {"scale_factor", [](Window& w, const Invoke&) { return done(w.scale_factor(), [](const double& d) { return json(d); }); }},
  };
  return ops;
}

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override {
    std::vector<std::string> all;
    for (const auto& [cmd, op] : operations()) all.push_back(cmd);
    // Commands in the table get their permission from the loop above. "list" is not in the table,
    // so it has to be added by hand.
    all.push_back("list");
    // The page's window operations are one of the framework's core groups: permissions "core:window:...".
    return detail::command_permissions(std::string("core:") + kName, all,
                                       {"is_visible", "is_minimized", "is_maximized", "is_focused", "outer_position",
                                        "inner_size", "scale_factor", "list"});
  }
  // Keeps only a weak handle, so the plugin does not hold the application alive; list and run must
  // lock it on each call and reject when that fails.
  void setup(const AppHandle& app) override { app_ = WeakAppHandle(app); }

  bool invoke(Invoke& inv) override {
    if (inv.cmd == "list") {
      inv.answer(list(inv));
      return true;
    }
    auto it = operations().find(inv.cmd);
    // False, with no answer given, means the command is not one of this plugin's; true means it
    // has been answered, even if with a rejection.
    if (it == operations().end()) return false;
    inv.answer(run(it->second, inv));
    return true;
  }

 private:
  WeakAppHandle app_;

  // Every window of the program with whether it is on screen; only the main window may ask, as it alone drives
  // quitting. A window that goes away while being read is left out.
  Outcome list(const Invoke& inv) const {
    if (inv.window_label != "main") return Outcome::rejected("window list: only the main window may list windows");
    auto app = app_.lock();
    if (!app) return Outcome::rejected("window: the application is shutting down");
    // Starts as an array, so a list with no readable window is [] rather than null.
    json out = json::array();
    for (const auto& label : app->window_labels()) {
      auto w = app->window(label);
      if (!w) continue;
      auto visible = w->is_visible();
      auto minimized = w->is_minimized();
      // Both states must be readable, otherwise the window is left out instead of being listed
      // with a guessed value.
      if (!visible.ok() || !minimized.ok()) continue;
      out.push_back({{"label", label}, {"visible", visible.value()}, {"minimized", minimized.value()}});
    }
    return Outcome::ok(std::move(out));
  }

  Outcome run(const Op& op, const Invoke& inv) const {
    auto app = app_.lock();
    if (!app) return Outcome::rejected("window: the application is shutting down");
    // The window comes from the caller's label and not from the arguments, so these operations act
    // on the calling window. It is looked up on each call, and a window that has gone gives a
    // rejection.
    auto w = app->window(inv.window_label);
    if (!w) return Outcome::rejected("window not found: " + inv.window_label);
    return op(*w, inv);
  }
};

}  // namespace

std::shared_ptr<Plugin> window_plugin() { return std::make_shared<WindowPlugin>(); }

}  // namespace nimbra::fw::plugins
