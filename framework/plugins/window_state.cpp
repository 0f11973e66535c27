// Window geometry kept across runs.
#include "nimbra/fw/plugins/window_state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "detail.hpp"

namespace nimbra::fw::plugins {

namespace {

// find_plugin looks the plug-in up under this name, so changing it breaks the save and read
// functions at the end as well as the permission id.
constexpr const char* kName = "window-state";
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr int64_t kMaxExtent = 1'000'000;  // beyond any real screen: a larger value is damage, not a place
// Logical pixels: multiplied by a monitor's scale before use, so 36 becomes 54 physical pixels at
// scale 1.5.
constexpr double kTitleStripLogical = 36;

// Position comes from the outer rectangle and size from the inner one. The have_ flags tell which
// half was ever read from a window in its normal state; merge_write leaves the file's older values
// alone for a half that was not.
struct Geometry {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool maximized = false, have_pos = false, have_size = false;
};

// Yields nothing for a missing key, a fraction such as 10.0, or a value outside lo..hi, so a
// damaged entry reads like an absent one. hi must not be negative, as it is cast to unsigned
// below.
std::optional<int64_t> int_member(const json& e, const char* key, int64_t lo, int64_t hi) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number_integer()) return std::nullopt;
  int64_t v;
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    // Compared before the cast: 18446744073709551615 would otherwise turn into -1 and pass as a
    // valid x.
    if (u > static_cast<uint64_t>(hi)) return std::nullopt;
    v = static_cast<int64_t>(u);
  } else {
    v = it->get<int64_t>();
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// The window's title strip lies on a monitor: fully inside it horizontally, its top edge and a strip of 36 logical
// pixels (or the whole window when it is lower) below it on the monitor.
bool place_visible(int64_t x, int64_t y, int64_t w, int64_t h, const std::vector<Monitor>& monitors) {
  // One monitor must hold the whole strip, so a window straddling two counts as not visible, and
  // so does any window when the list is empty. On a 1920x1080 monitor at 0,0 with scale 1, an 800
  // wide window passes at x 1120, y 1044 (1120 + 800 = 1920, 1044 + 36 = 1080) and fails one pixel
  // further right or down.
  for (const auto& m : monitors) {
    int64_t mx = m.rect.x, my = m.rect.y, mw = m.rect.width, mh = m.rect.height;
    int64_t strip = std::min<int64_t>(static_cast<int64_t>(kTitleStripLogical * m.scale), h);
    if (x >= mx && y >= my && x + w <= mx + mw && y + strip <= my + mh) return true;
  }
  return false;
}

}  // namespace

// Keeps the last known geometry of each window in tracked_ and merges it into one JSON file keyed
// by window label. Creation restores from the file, window events refresh tracked_, and
// destruction or save_all writes. Labels matching the denylist are neither restored nor written.
class WindowStatePlugin final : public Plugin {
 public:
  WindowStatePlugin(uint32_t flags, std::vector<std::string> denylist, std::string filename)
      : flags_(flags), denylist_(std::move(denylist)), filename_(std::move(filename)) {}

  std::string name() const override { return kName; }
  // Names no commands and no members, so a capability that lists this id is granted no command
  // through it.
  std::vector<Permission> permissions() const override { return {{std::string(kName) + ":default", {}, {}, {}}}; }

  void setup(const AppHandle& app) override {
    // The name is joined to the data root below, so it must be a single path component.
    // AppBuilder::build catches the Error and returns it as a failed build.
    if (filename_.empty() || filename_.find('/') != std::string::npos || filename_ == "." || filename_ == "..")
      throw Error{"window-state: `" + filename_ + "` is not a file name"};
    // The core owns its plug-ins; a strong handle kept here would close a cycle and neither would
    // ever be freed.
    app_ = WeakAppHandle(app);
    data_root_ = app.paths().data_root;
    path_ = data_root_ + "/" + filename_;
  }

  void on_window_created(const std::string& label) override {
    if (denied(label)) return;
    auto app = app_.lock();
    if (!app) return;
    // Restoring comes before the refresh, so that tracked_ starts from the restored geometry and
    // has an entry even if the window never moves.
    if (auto entry = read_entry(label)) restore(*app, label, *entry);
    refresh(*app, label);
  }

  void on_window_event(const WindowEvent& ev) override {
    if (denied(ev.label)) return;
    auto app = app_.lock();
    if (!app) return;
    switch (ev.kind) {
      case WindowEventKind::Moved:
      case WindowEventKind::Resized:
      case WindowEventKind::Minimized:
      case WindowEventKind::CloseRequested:
        refresh(*app, ev.label);
        break;
      case WindowEventKind::Destroyed: {
        std::map<std::string, Geometry> one;
        {
          // Works from the last refreshed values and does not query the window, which is going
          // away. Taking the entry out means a repeated event for the label finds nothing and
          // writes nothing. The lock ends before the job is queued.
          std::lock_guard lock(mu_);
          auto it = tracked_.find(ev.label);
          if (it == tracked_.end()) return;
          one.emplace(it->first, it->second);
          tracked_.erase(it);
        }
        // The file is flushed to disk: off the event loop. The worker pool finishes queued jobs before it stops.
        auto self = shared_self();
        // The job holds a shared pointer to the plug-in, which keeps it alive until the write is
        // done.
        app->spawn_blocking([self, one] {
          auto st = self->merge_write(one);
          if (!st.ok()) detail::log_line("window-state: " + st.error().message);
        });
        break;
      }
      default:
        break;
    }
  }

  Status save_all(const AppHandle& app) {
    std::vector<std::string> labels;
    bool ran = false;
    // Runs in place when already on the event-loop thread, and may not run at all once the loop
    // has ended. In that case `ran` stays false and the values tracked last are saved without a
    // refresh.
    app.run_on_main_sync([&] {
      ran = true;
      labels = app.window_labels();
      for (const auto& l : labels)
        if (!denied(l)) refresh(app, l);
    });
    if (!ran) labels = app.window_labels();
    std::map<std::string, Geometry> entries;
    {
      std::lock_guard lock(mu_);
      for (const auto& l : labels) {
        if (denied(l)) continue;
        auto it = tracked_.find(l);
        // A window seen only maximised or minimised so far has neither flag set and is left out of
        // this save.
        if (it != tracked_.end() && (it->second.have_pos || it->second.have_size)) entries.emplace(l, it->second);
      }
    }
    return merge_write(entries);
  }

  // Reads the file anew on each call, not tracked_. An unreadable file, a text that is not a JSON
  // object and an unknown label all give nullopt, and the window then keeps the geometry it was
  // created with.
  std::optional<json> read_entry(const std::string& label) const {
    auto raw = detail::read_file_capped(path_, kMaxFileBytes);
    if (!raw.ok()) return std::nullopt;
    json doc = parse_json_bounded(raw.value());
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto it = doc.find(label);
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    return *it;
  }

  const std::string& path() const { return path_; }

  void set_self(std::weak_ptr<WindowStatePlugin> self) { self_ = std::move(self); }

 private:
  uint32_t flags_;
  std::vector<std::string> denylist_;
  std::string filename_, data_root_, path_;
  WeakAppHandle app_;
  std::weak_ptr<WindowStatePlugin> self_;
  mutable std::mutex mu_;       // tracked_
  // Separate from mu_, so that slow file work on a worker does not hold up refresh on the event
  // loop. merge_write works on copies and does not take mu_.
  std::mutex save_mu_;          // one writer of the file at a time
  std::map<std::string, Geometry> tracked_;

  std::shared_ptr<WindowStatePlugin> shared_self() const { return self_.lock(); }

  bool denied(const std::string& label) const {
    return std::any_of(denylist_.begin(), denylist_.end(),
                       [&](const std::string& p) { return Acl::label_matches(p, label); });
  }

  // Reads the window's state into tracked_; the size and place of a maximised or minimised window are not its
  // own, so the last normal ones are kept. Event-loop thread.
  void refresh(const AppHandle& app, const std::string& label) {
    auto w = app.window(label);
    if (!w) return;
    auto maxed = w->is_maximized();
    auto mini = w->is_minimized();
    auto outer = w->outer_rect();
    auto inner = w->inner_rect();
    // Taken only after the window has been queried, so the mutex is not held across those calls.
    std::lock_guard lock(mu_);
    Geometry& g = tracked_[label];
    if (maxed.ok()) g.maximized = maxed.value();
    // A state that cannot be read counts as normal. For a window of 800x600 that is then
    // maximised, maximized becomes true while 800x600 stays recorded.
    bool normal = !(maxed.ok() && maxed.value()) && !(mini.ok() && mini.value());
    if (!normal) return;
    if (outer.ok()) {
      g.x = outer.value().x;
      g.y = outer.value().y;
      g.have_pos = true;
    }
    // An empty size is skipped: restore accepts no width or height below 1, so recording it would
    // lose the last usable size.
    if (inner.ok() && inner.value().width > 0 && inner.value().height > 0) {
      g.width = inner.value().width;
      g.height = inner.value().height;
      g.have_size = true;
    }
  }

  void restore(const AppHandle& app, const std::string& label, const json& e) {
    auto w = app.window(label);
    if (!w) return;
    auto sf = w->scale_factor();
    double scale = sf.ok() && sf.value() > 0 ? sf.value() : 1.0;
    auto width = int_member(e, "width", 1, kMaxExtent);
    auto height = int_member(e, "height", 1, kMaxExtent);
    auto x = int_member(e, "x", -kMaxExtent, kMaxExtent);
    auto y = int_member(e, "y", -kMaxExtent, kMaxExtent);
    // Width and height count only as a pair; if one is damaged, neither is applied.
    bool size_ok = width && height;
    // The file holds physical pixels and the setters are given logical ones: 1200 saved at scale
    // 1.5 is set as 800.
    if ((flags_ & kWindowStateSize) && size_ok)
      (void)w->set_size(Size{static_cast<double>(*width) / scale, static_cast<double>(*height) / scale});
    if ((flags_ & kWindowStatePosition) && x && y) {
      // The size the window will have, for the visibility test. If it cannot be read both stay 0,
      // and only the window's corner has to lie on a monitor.
      int64_t ww = 0, hh = 0;
      if ((flags_ & kWindowStateSize) && size_ok) {
        ww = *width;
        hh = *height;
      } else if (auto r = w->outer_rect(); r.ok()) {
        ww = r.value().width;
        hh = r.value().height;
      }
      if (place_visible(*x, *y, ww, hh, app.monitors()))
        (void)w->set_position(Position{static_cast<double>(*x) / scale, static_cast<double>(*y) / scale});
    }
    auto m = e.find("maximized");
    // Comes last, so that the size and place above are applied before the window is maximised. A
    // saved false does nothing.
    if ((flags_ & kWindowStateMaximized) && m != e.end() && m->is_boolean() && m->get<bool>()) (void)w->maximize();
  }

  Status merge_write(const std::map<std::string, Geometry>& entries) {
    // Held from the read to the write. Two windows destroyed together queue two jobs; without the
    // lock both could read the same old file, and the later write would drop the other's entry.
    std::lock_guard lock(save_mu_);
    json doc = json::object();
    bool missing = false;
    auto raw = detail::read_file_capped(path_, kMaxFileBytes, &missing);
    if (raw.ok()) {
      json parsed = parse_json_bounded(raw.value());
      if (!parsed.is_discarded() && parsed.is_object())
        doc = std::move(parsed);
      else
        detail::log_line("window-state: " + path_ + " is not a JSON object; it is written anew");
    } else if (!missing) {
      // A data root that is something other than a folder holds no saved state and can take none: there is
      // nothing to keep, and quitting must not hang on it.
      struct stat st {};
      if (::stat(data_root_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        detail::log_line("window-state: the data root " + data_root_ + " is not a folder; window geometry is not saved");
        return {};
      }
      // Writing now would drop the entries that cannot be read.
      return raw.error();
    }
    for (const auto& [label, g] : entries) {
      // Starts from the saved entry, so members not set below survive, as do the entries of
      // windows that are not open now.
      json e = doc.contains(label) && doc[label].is_object() ? doc[label] : json::object();
      if (g.have_size) {
        e["width"] = g.width;
        e["height"] = g.height;
      }
      if (g.have_pos) {
        e["x"] = g.x;
        e["y"] = g.y;
      }
      e["maximized"] = g.maximized;
      doc[label] = std::move(e);
    }
    std::string text = doc.dump();
    // Unchanged geometry costs no disk write. The comparison is by text, so a file formatted
    // differently is rewritten even when its values are equal.
    if (raw.ok() && raw.value() == text) return {};
    auto st = detail::make_dirs(data_root_, 0700);
    if (!st.ok()) return st;
    return detail::write_file_atomic(path_, text, 0600);
  }
};

namespace {
std::shared_ptr<WindowStatePlugin> find_plugin(const AppHandle& app) {
  if (!app.core()) return nullptr;
  // The cast gives null when a plug-in of another type is registered under this name, which
  // callers treat as not registered.
  return std::dynamic_pointer_cast<WindowStatePlugin>(app.plugin(kName));
}
}  // namespace

std::shared_ptr<Plugin> window_state_plugin(uint32_t flags, std::vector<std::string> denylist, std::string filename) {
  auto p = std::make_shared<WindowStatePlugin>(flags, std::move(denylist), std::move(filename));
  // Can only be done once the shared pointer exists, hence not in the constructor. The Destroyed
  // job relies on it.
  p->set_self(p);
  return p;
}

Status save_window_state(AppHandle app) {
  auto p = find_plugin(app);
  if (!p) return Error{"the window-state plug-in is not registered"};
  return p->save_all(app);
}

std::optional<json> saved_window_state(AppHandle app, const std::string& label) {
  auto p = find_plugin(app);
  if (!p) return std::nullopt;
  return p->read_entry(label);
}

std::string window_state_path(AppHandle app) {
  auto p = find_plugin(app);
  return p ? p->path() : std::string();
}

}  // namespace nimbra::fw::plugins
