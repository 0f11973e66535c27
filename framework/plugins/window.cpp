// The page's own window operations, on the calling window.
#include "nimbra/fw/plugins/window.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "detail.hpp"
#include "nimbra/fw/app.hpp"

namespace nimbra::fw::plugins {

namespace {

constexpr const char* kName = "window";

template <class T>
void answer(const Resolver& r, const Result<T>& res, const std::function<json(const T&)>& to_json) {
  res.ok() ? r.resolve(to_json(res.value())) : r.reject(res.error().message);
}

void answer(const Resolver& r, const Status& st) { st.ok() ? r.resolve(nullptr) : r.reject(st.error().message); }

double extent(const Invoke& inv, const json& j, const char* key, const std::string& arg) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number())
    inv.arg_fail(arg, std::string("invalid type: expected {width, height} numbers"));
  double v = j[key].get<double>();
  if (!std::isfinite(v) || v <= 0 || v > 100000) inv.arg_fail(arg, std::string(key) + " is out of range");
  return v;
}

double coordinate(const Invoke& inv, const char* key) {
  double v = inv.arg<double>(key);
  if (!std::isfinite(v) || std::fabs(v) > 1e6) inv.arg_fail(key, "out of range");
  return v;
}

using Op = std::function<void(Window&, Invoke&)>;

const std::map<std::string, Op>& operations() {
  static const std::map<std::string, Op> ops = {
      {"show", [](Window& w, Invoke& inv) { answer(inv.resolver, w.show()); }},
      {"hide", [](Window& w, Invoke& inv) { answer(inv.resolver, w.hide()); }},
      {"close", [](Window& w, Invoke& inv) { answer(inv.resolver, w.close()); }},
      {"destroy", [](Window& w, Invoke& inv) { answer(inv.resolver, w.destroy()); }},
      {"minimize", [](Window& w, Invoke& inv) { answer(inv.resolver, w.minimize()); }},
      {"unminimize", [](Window& w, Invoke& inv) { answer(inv.resolver, w.unminimize()); }},
      {"maximize", [](Window& w, Invoke& inv) { answer(inv.resolver, w.maximize()); }},
      {"unmaximize", [](Window& w, Invoke& inv) { answer(inv.resolver, w.unmaximize()); }},
      {"toggle_maximize",
       [](Window& w, Invoke& inv) {
         auto m = w.is_maximized();
         if (!m.ok()) return inv.resolver.reject(m.error().message), void();
         answer(inv.resolver, m.value() ? w.unmaximize() : w.maximize());
       }},
      {"set_focus", [](Window& w, Invoke& inv) { answer(inv.resolver, w.set_focus()); }},
      {"set_title", [](Window& w, Invoke& inv) { answer(inv.resolver, w.set_title(inv.arg<std::string>("title"))); }},
      {"set_always_on_top",
       [](Window& w, Invoke& inv) { answer(inv.resolver, w.set_always_on_top(inv.arg<bool>("alwaysOnTop"))); }},
      {"set_decorations",
       [](Window& w, Invoke& inv) { answer(inv.resolver, w.set_decorations(inv.arg<bool>("decorations"))); }},
      {"set_size",
       [](Window& w, Invoke& inv) {
         Size s{extent(inv, inv.args, "width", "width"), extent(inv, inv.args, "height", "height")};
         answer(inv.resolver, w.set_size(s));
       }},
      {"set_min_size",
       [](Window& w, Invoke& inv) {
         auto j = inv.opt_arg<json>("size");
         std::optional<Size> s;
         if (j) s = Size{extent(inv, *j, "width", "size"), extent(inv, *j, "height", "size")};
         answer(inv.resolver, w.set_min_size(s));
       }},
      {"set_max_size",
       [](Window& w, Invoke& inv) {
         auto j = inv.opt_arg<json>("size");
         std::optional<Size> s;
         if (j) s = Size{extent(inv, *j, "width", "size"), extent(inv, *j, "height", "size")};
         answer(inv.resolver, w.set_max_size(s));
       }},
      {"set_position",
       [](Window& w, Invoke& inv) {
         Position p{coordinate(inv, "x"), coordinate(inv, "y")};
         answer(inv.resolver, w.set_position(p));
       }},
      {"start_dragging", [](Window&, Invoke& inv) { inv.resolver.resolve(nullptr); }},
      {"is_visible",
       [](Window& w, Invoke& inv) { answer<bool>(inv.resolver, w.is_visible(), [](const bool& b) { return json(b); }); }},
      {"is_minimized",
       [](Window& w, Invoke& inv) {
         answer<bool>(inv.resolver, w.is_minimized(), [](const bool& b) { return json(b); });
       }},
      {"is_maximized",
       [](Window& w, Invoke& inv) {
         answer<bool>(inv.resolver, w.is_maximized(), [](const bool& b) { return json(b); });
       }},
      {"is_focused",
       [](Window& w, Invoke& inv) { answer<bool>(inv.resolver, w.is_focused(), [](const bool& b) { return json(b); }); }},
      {"outer_position",
       [](Window& w, Invoke& inv) {
         answer<Rect>(inv.resolver, w.outer_rect(), [](const Rect& r) { return json{{"x", r.x}, {"y", r.y}}; });
       }},
      {"inner_size",
       [](Window& w, Invoke& inv) {
         answer<Rect>(inv.resolver, w.inner_rect(),
                      [](const Rect& r) { return json{{"width", r.width}, {"height", r.height}}; });
       }},
      {"scale_factor",
       [](Window& w, Invoke& inv) {
         answer<double>(inv.resolver, w.scale_factor(), [](const double& d) { return json(d); });
       }},
  };
  return ops;
}

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override {
    std::vector<std::string> all;
    for (const auto& [cmd, op] : operations()) all.push_back(cmd);
    // The page's window operations are one of the framework's core groups: permissions "core:window:...".
    return detail::command_permissions(std::string("core:") + kName, all,
                                       {"is_visible", "is_minimized", "is_maximized", "is_focused", "outer_position",
                                        "inner_size", "scale_factor"});
  }
  void setup(const AppHandle& app) override { core_ = app.core(); }

  bool invoke(Invoke& inv) override {
    auto it = operations().find(inv.cmd);
    if (it == operations().end()) return false;
    auto core = core_.lock();
    if (!core) {
      inv.resolver.reject("window: the application is shutting down");
      return true;
    }
    auto w = AppHandle(core).window(inv.window_label);
    if (!w) {
      inv.resolver.reject("window not found: " + inv.window_label);
      return true;
    }
    it->second(*w, inv);
    return true;
  }

 private:
  std::weak_ptr<AppCore> core_;
};

}  // namespace

std::shared_ptr<Plugin> window_plugin() { return std::make_shared<WindowPlugin>(); }

}  // namespace nimbra::fw::plugins
