// Windows: creating them, what their native objects report, the handle's window queries and the Window
// operations, each run on the event-loop thread.
#include "nimbra/base/desktop_text.hpp"
#include "core.hpp"
#include "nimbra/fw/page_script.hpp"

namespace nimbra::fw {

// Checks the title first and does the rest on the event loop, where the lambda leaves its result
// in out. Plugins hear of the window once its record is stored, so they can already look it up by
// label.
Result<Window> AppCore::create_window(WindowConfig config) {
  if (auto fault = base::desktop_text_fault(config.title); !fault.empty()) return Error{"the window title " + fault};
  config.title = base::cut_to_chars(config.title, base::kMaxWindowTitleChars);
  std::optional<Result<Window>> out;
  auto self = shared_from_this();
  bool ran = run_sync([&] {
    {
      // The lock covers the lookup only. It is not held while the backend creates the window,
      // because calls such as page_load() and navigation() that come in through `this` take it as
      // well.
      std::lock_guard lock(win_mu);
      if (windows.count(config.label)) {
        out.emplace(Error{"a window with label `" + config.label + "` already exists"});
        return;
      }
    }
    std::vector<std::string> scripts{meta_script(config.label)};
    scripts.insert(scripts.end(), page_scripts.begin(), page_scripts.end());
    scripts.insert(scripts.end(), config.init_scripts.begin(), config.init_scripts.end());
    auto native = backend->create_window(config, this, scripts);
    if (!native.ok()) {
      out.emplace(native.error());
      return;
    }
    {
      // Until this point callbacks for the label find no record, so the handlers in its config are
      // not used.
      std::lock_guard lock(win_mu);
      windows[config.label] = WindowRec{config, std::move(native.value())};
    }
    out.emplace(Window(self, config.label));
    for (auto& p : plugins) p->on_window_created(config.label);
  });
  if (!ran || !out) return Error{"the event loop has stopped", ErrorKind::LoopStopped};
  return std::move(*out);
}

void AppCore::request_close(const std::string& label) {
  WindowEvent ev{label, WindowEventKind::CloseRequested};
  window_event(ev);
}

// Plugins hear an event before the listeners, and both before the window is acted on: a close can
// still be prevented, and a destroyed window is still on record while they run.
void AppCore::window_event(const WindowEvent& ev) {
  auto h = handle();
  for (auto& p : plugins) p->on_window_event(ev);
  for (auto& l : listeners) l(h, ev);
  if (ev.kind == WindowEventKind::CloseRequested && !ev.close_prevented()) {
    // Only the pointer is fetched under the lock; destroy() runs without it, since a Destroyed
    // event reported from inside it would come back here and take win_mu.
    NativeWindow* w = nullptr;
    {
      std::lock_guard lock(win_mu);
      auto it = windows.find(ev.label);
      if (it != windows.end()) w = it->second.native.get();
    }
    if (w) (void)w->destroy();
  }
  if (ev.kind == WindowEventKind::Destroyed) {
    std::lock_guard lock(win_mu);
    auto it = windows.find(ev.label);
    if (it != windows.end()) {
      // The native object may still be on the stack that reported the event: free it later.
      graveyard_.push_back(std::move(it->second.native));
      windows.erase(it);
    }
    if (!graveyard_.empty()) {
      // The shared pointer makes the lambda copyable, which a captured vector of unique_ptr would
      // not be. The native objects are freed when the task runs.
      auto dead = std::make_shared<std::vector<std::unique_ptr<NativeWindow>>>(std::move(graveyard_));
      graveyard_.clear();
      post([dead] { dead->clear(); });
    }
  }
}

void AppCore::page_load(const std::string& label, PageLoad st) {
  for (auto& p : plugins) p->on_page_load(label, st);
  // Copied out under the lock and called after its release, so the hook can call functions that
  // take win_mu and outlives the removal of its record.
  std::function<void(const std::string&, PageLoad)> hook;
  {
    std::lock_guard lock(win_mu);
    auto it = windows.find(label);
    if (it != windows.end()) hook = it->second.config.on_page_load;
  }
  if (hook) hook(label, st);
}

bool AppCore::navigation(const std::string& label, const std::string& url) {
  WindowConfig::NavigationHandler h;
  {
    std::lock_guard lock(win_mu);
    auto it = windows.find(label);
    if (it != windows.end()) h = it->second.config.on_navigation;
  }
  // A handler decides alone. The rule below also covers labels with no record, and its added slash
  // keeps out origins that merely start with the same text.
  if (h) return h(url);
  // Without a handler only the app's own pages load.
  return url.rfind(std::string(kAssetOrigin) + "/", 0) == 0;
}

void AppCore::new_window(const std::string& label, const std::string& url) {
  WindowConfig::NewWindowHandler h;
  {
    std::lock_guard lock(win_mu);
    auto it = windows.find(label);
    if (it != windows.end()) h = it->second.config.on_new_window;
  }
  if (h) h(url);
}

// A null label means all windows. Targets are gathered first and served without the lock; a window
// destroyed in between does not free its native object at once, as window_event() parks it for a
// later task.
void AppCore::deliver(const std::string* label, const std::string& event, const ojson& payload) {
  std::vector<NativeWindow*> targets;
  {
    std::lock_guard lock(win_mu);
    for (auto& [l, rec] : windows)
      if (!label || l == *label) targets.push_back(rec.native.get());
  }
  for (auto* w : targets) (void)w->deliver_event(event, payload);
}

std::optional<Window> AppHandle::window(const std::string& label) const {
  std::lock_guard lock(core_->win_mu);
  if (!core_->windows.count(label)) return std::nullopt;
  // The handle holds a label, not the native object, so the window may be gone by the time it is
  // used.
  return Window(core_, label);
}

std::vector<std::string> AppHandle::window_labels() const {
  std::lock_guard lock(core_->win_mu);
  std::vector<std::string> out;
  for (auto& [l, rec] : core_->windows) out.push_back(l);
  return out;
}

std::vector<Monitor> AppHandle::monitors() const {
  std::vector<Monitor> out;
  // When the loop has stopped the lambda does not run and the list stays empty.
  core_->run_sync([&] { out = core_->backend->monitors(); });
  return out;
}

std::optional<Monitor> AppHandle::primary_monitor() const {
  std::optional<Monitor> out;
  core_->run_sync([&] { out = core_->backend->primary_monitor(); });
  return out;
}

std::optional<Position> AppHandle::cursor_position() const {
  std::optional<Position> out;
  core_->run_sync([&] { out = core_->backend->cursor_position(); });
  return out;
}

Window::Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

// Each use defines one method: sig is its name with parameters, and call repeats the parameter
// names, as in set_size(Size s) and set_size(s). The lambda captures those by reference, so
// with_window() has to finish it before it returns.
#define NIMBRA_WINDOW_OP(sig, call)                                                                  \
  Status Window::sig {                                                                               \
    return core_->with_window<void>(label_, [&](NativeWindow& w) -> Status { return w.call; });      \
  }
NIMBRA_WINDOW_OP(show(), show())
NIMBRA_WINDOW_OP(hide(), hide())
NIMBRA_WINDOW_OP(set_focus(), set_focus())
NIMBRA_WINDOW_OP(unminimize(), unminimize())
NIMBRA_WINDOW_OP(minimize(), minimize())
NIMBRA_WINDOW_OP(maximize(), maximize())
NIMBRA_WINDOW_OP(unmaximize(), unmaximize())
NIMBRA_WINDOW_OP(destroy(), destroy())
NIMBRA_WINDOW_OP(set_decorations(bool on), set_decorations(on))
NIMBRA_WINDOW_OP(set_always_on_top(bool on), set_always_on_top(on))
NIMBRA_WINDOW_OP(set_skip_taskbar(bool on), set_skip_taskbar(on))
NIMBRA_WINDOW_OP(set_size(Size s), set_size(s))
NIMBRA_WINDOW_OP(set_min_size(std::optional<Size> s), set_min_size(s))
NIMBRA_WINDOW_OP(set_max_size(std::optional<Size> s), set_max_size(s))
NIMBRA_WINDOW_OP(set_position(Position p), set_position(p))
NIMBRA_WINDOW_OP(set_background(uint32_t rgba), set_background(rgba))
NIMBRA_WINDOW_OP(eval(const std::string& script), eval(script))
#undef NIMBRA_WINDOW_OP

Status Window::set_title(const std::string& title) {
  if (auto fault = base::desktop_text_fault(title); !fault.empty()) return Error{"the window title " + fault};
  std::string shown = base::cut_to_chars(title, base::kMaxWindowTitleChars);
  return core_->with_window<void>(label_, [&](NativeWindow& w) -> Status { return w.set_title(shown); });
}

// Asks instead of forcing: unlike destroy() it goes through request_close(), so the close may be
// prevented. Success means that the request was handled, not that the window is gone.
Status Window::close() {
  bool exists = false;
  bool ran = core_->run_sync([&] {
    {
      std::lock_guard lock(core_->win_mu);
      exists = core_->windows.count(label_) > 0;
    }
    if (exists) core_->request_close(label_);
  });
  // Tested first, because exists is also false when the lambda did not run.
  if (!ran) return Error{"the event loop has stopped", ErrorKind::LoopStopped};
  if (!exists) return Error{"window not found: " + label_, ErrorKind::NotFound};
  return {};
}

// type is a macro argument, so a result type with a bare comma, such as a two-parameter template,
// needs an alias.
#define NIMBRA_WINDOW_QUERY(type, name)                                                              \
  Result<type> Window::name() const {                                                                \
    return core_->with_window<type>(label_, [&](NativeWindow& w) -> Result<type> { return w.name(); }); \
  }
NIMBRA_WINDOW_QUERY(bool, is_visible)
NIMBRA_WINDOW_QUERY(bool, is_minimized)
NIMBRA_WINDOW_QUERY(bool, is_maximized)
NIMBRA_WINDOW_QUERY(bool, is_focused)
NIMBRA_WINDOW_QUERY(Rect, outer_rect)
NIMBRA_WINDOW_QUERY(Rect, inner_rect)
NIMBRA_WINDOW_QUERY(double, scale_factor)
NIMBRA_WINDOW_QUERY(std::optional<Monitor>, current_monitor)
NIMBRA_WINDOW_QUERY(std::string, url)
NIMBRA_WINDOW_QUERY(std::string, title)
#undef NIMBRA_WINDOW_QUERY

}  // namespace nimbra::fw
