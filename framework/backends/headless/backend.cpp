/*
 * Simulates a desktop in memory: windows are records of state, and their events go to the
 * WindowHost directly, on the calling thread. An operation on a window passes through check(),
 * where a planned failure can stop it, is written to the log, and only then changes state and
 * reports. A second group of functions plays the user or the page and bypasses both steps. Jobs
 * wait in a queue under mu_ until run_loop() takes them. The backend keeps raw pointers to windows
 * owned by its callers, and each window removes itself on destruction, so the backend must outlive
 * them.
 */
#include "nimbra/fw/headless/backend.hpp"

#include "nimbra/fw/context.hpp"
#include "nimbra/fw/guarded.hpp"

#include <algorithm>
#include <cmath>

namespace nimbra::fw::headless {

// Sizes and positions given by callers are logical and are multiplied by scale, while rect is in
// physical pixels. There is no frame, so the outer and inner rectangles are the same. After
// destroy() the object lives on until its owner deletes it, answering with NotFound.
class HeadlessWindow : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend* be, WindowHost* host, const WindowConfig& c, std::vector<std::string> scripts)
      : be_(be), host_(host), cfg_(c), scripts_(std::move(scripts)) {
    label = c.label;
    title_ = c.title;
    url_ = asset_url(c.url);
    decorations = c.decorations;
    always_on_top = c.always_on_top;
    skip_taskbar = c.skip_taskbar;
    min_ = c.min_inner_size;
    max_ = c.max_inner_size;
    auto mon = be->primary_monitor();
    scale = mon ? mon->scale : 1.0;
    // The limits and the scale have to be set by now: clamping is done in logical units, before
    // scaling. At scale 1.5, 800x600 becomes 1200x900.
    Size s = clamp(c.inner_size);
    rect.width = static_cast<uint32_t>(std::lround(s.width * scale));
    rect.height = static_cast<uint32_t>(std::lround(s.height * scale));
    if (c.position) {
      rect.x = static_cast<int32_t>(std::lround(c.position->x * scale));
      rect.y = static_cast<int32_t>(std::lround(c.position->y * scale));
    } else if (mon) {
      // Centres the window in the work area: 800x600 in 1920x1040 lands at 560,220. The casts to
      // signed let an oversized window start at a negative offset, as 2000 wide gives -40, where
      // unsigned arithmetic would wrap.
      rect.x = mon->work_area.x + (static_cast<int32_t>(mon->work_area.width) - static_cast<int32_t>(rect.width)) / 2;
      rect.y = mon->work_area.y + (static_cast<int32_t>(mon->work_area.height) - static_cast<int32_t>(rect.height)) / 2;
    }
  }
  ~HeadlessWindow() override { be_->forget(this); }

  std::string label;
  bool visible = false, minimized = false, maximized = false, focused = false, destroyed = false;
  bool decorations, always_on_top, skip_taskbar;
  Rect rect;
  double scale = 1.0;

  WindowHost* host() { return host_; }
  const WindowConfig& config() const { return cfg_; }

  // The gate for operations. A destroyed window is refused first, so it neither uses up a planned
  // failure nor reaches the log. A call that passes is logged before its effect, for example
  // "set_size main 640x480".
  Status op(const std::string& name, const std::string& detail = "") {
    if (destroyed) return Error{"window destroyed: " + label, ErrorKind::NotFound};
    auto st = be_->check(name, label);
    if (!st.ok()) return st;
    be_->log(name + " " + label + (detail.empty() ? "" : " " + detail));
    return {};
  }

  Status show() override {
    auto st = op("show");
    if (!st.ok()) return st;
    visible = true;
    // A window configured without focus is shown without taking it from another.
    if (cfg_.focused) be_->set_focused(this);
    return {};
  }
  Status hide() override {
    auto st = op("hide");
    if (!st.ok()) return st;
    // Changed before the focus is given up, so a host handling the focus event already sees the
    // window as hidden.
    visible = false;
    if (focused) be_->set_focused(nullptr);
    return {};
  }
  Status set_focus() override {
    auto st = op("set_focus");
    if (!st.ok()) return st;
    be_->set_focused(this);
    return {};
  }
  Status unminimize() override {
    auto st = op("unminimize");
    if (!st.ok()) return st;
    // The call is logged in any case, but the event is sent only on a real change.
    if (minimized) {
      minimized = false;
      WindowEvent ev{label, WindowEventKind::Minimized};
      ev.minimized = false;
      host_->window_event(ev);
    }
    return {};
  }
  Status minimize() override {
    auto st = op("minimize");
    if (!st.ok()) return st;
    set_minimized();
    return {};
  }
  // Shared by minimize() and user_minimize(), so both send the same events: the loss of focus
  // first, if the window had it, then Minimized. Repeating it sends nothing.
  void set_minimized() {
    if (minimized) return;
    minimized = true;
    if (focused) be_->set_focused(nullptr);
    WindowEvent ev{label, WindowEventKind::Minimized};
    ev.minimized = true;
    host_->window_event(ev);
  }
  // Only the flag changes: rect stays as it is and no event is sent. The same holds for
  // unmaximize().
  Status maximize() override {
    auto st = op("maximize");
    if (st.ok()) maximized = true;
    return st;
  }
  Status unmaximize() override {
    auto st = op("unmaximize");
    if (st.ok()) maximized = false;
    return st;
  }
  Status destroy() override {
    auto st = op("destroy");
    if (!st.ok()) return st;
    // Set before any event goes out, so a host that calls back from its handler gets NotFound, and
    // a second destroy() stops in op() without a second Destroyed event.
    destroyed = true;
    visible = false;
    if (focused) be_->set_focused(nullptr);
    host_->window_event(WindowEvent{label, WindowEventKind::Destroyed});
    return {};
  }
  Status set_title(const std::string& t) override {
    auto st = op("set_title", t);
    if (st.ok()) title_ = t;
    return st;
  }
  Status set_decorations(bool on) override {
    auto st = op("set_decorations", on ? "true" : "false");
    if (st.ok()) decorations = on;
    return st;
  }
  Status set_always_on_top(bool on) override {
    auto st = op("set_always_on_top", on ? "true" : "false");
    if (st.ok()) always_on_top = on;
    return st;
  }
  Status set_skip_taskbar(bool on) override {
    auto st = op("set_skip_taskbar", on ? "true" : "false");
    if (st.ok()) skip_taskbar = on;
    return st;
  }
  // The log holds the size as requested, while rect and the event hold the clamped one. Resized is
  // sent even if the size stays the same.
  Status set_size(Size s) override {
    auto st = op("set_size", num(s.width) + "x" + num(s.height));
    if (!st.ok()) return st;
    s = clamp(s);
    rect.width = static_cast<uint32_t>(std::lround(s.width * scale));
    rect.height = static_cast<uint32_t>(std::lround(s.height * scale));
    WindowEvent ev{label, WindowEventKind::Resized};
    ev.rect = rect;
    host_->window_event(ev);
    return {};
  }
  // A new limit does not touch the current size; it takes effect at the next set_size(). The same
  // goes for the maximum.
  Status set_min_size(std::optional<Size> s) override {
    auto st = op("set_min_size", s ? num(s->width) + "x" + num(s->height) : "none");
    if (st.ok()) min_ = s;
    return st;
  }
  Status set_max_size(std::optional<Size> s) override {
    auto st = op("set_max_size", s ? num(s->width) + "x" + num(s->height) : "none");
    if (st.ok()) max_ = s;
    return st;
  }
  Status set_position(Position p) override {
    auto st = op("set_position", num(p.x) + "," + num(p.y));
    if (!st.ok()) return st;
    rect.x = static_cast<int32_t>(std::lround(p.x * scale));
    rect.y = static_cast<int32_t>(std::lround(p.y * scale));
    WindowEvent ev{label, WindowEventKind::Moved};
    ev.rect = rect;
    host_->window_event(ev);
    return {};
  }
  // The colour is only logged, as eight hex digits, so 0x336699ff reads "#336699ff". to_json()
  // goes on showing the configured colour.
  Status set_background(uint32_t rgba) override {
    char buf[16];
    snprintf(buf, sizeof buf, "#%08x", rgba);
    return op("set_background", buf);
  }
  // Nothing runs the script, and its text is left out of the log.
  Status eval(const std::string& script) override { return op("eval"); }
  // Goes around op(), so deliveries are not logged and cannot be made to fail by a plan. Without
  // an on_event callback the event is dropped and the call still succeeds.
  Status deliver_event(const std::string& event, const ojson& payload) override {
    if (destroyed) return Error{"window destroyed: " + label, ErrorKind::NotFound};
    if (be_->on_event) be_->on_event(label, event, payload);
    return {};
  }

  Result<bool> is_visible() override { return q(visible); }
  Result<bool> is_minimized() override { return q(minimized); }
  Result<bool> is_maximized() override { return q(maximized); }
  Result<bool> is_focused() override { return q(focused); }
  Result<Rect> outer_rect() override { return q(rect); }
  Result<Rect> inner_rect() override { return q(rect); }
  Result<double> scale_factor() override { return q(scale); }
  Result<std::optional<Monitor>> current_monitor() override { return q(be_->monitor_at(rect)); }
  Result<std::string> url() override { return q(url_); }
  Result<std::string> title() override { return q(title_); }

  // Position and size are physical pixels, the limits logical. An unset limit or background is
  // written as null, and of the scripts only their number appears.
  json to_json() const {
    json j = json::object();
    j["label"] = label;
    j["url"] = url_;
    j["title"] = title_;
    j["visible"] = visible;
    j["minimized"] = minimized;
    j["maximized"] = maximized;
    j["focused"] = focused;
    j["decorations"] = decorations;
    j["alwaysOnTop"] = always_on_top;
    j["skipTaskbar"] = skip_taskbar;
    j["position"] = {{"x", rect.x}, {"y", rect.y}};
    j["size"] = {{"width", rect.width}, {"height", rect.height}};
    j["scale"] = scale;
    j["minSize"] = min_ ? json{{"width", min_->width}, {"height", min_->height}} : json();
    j["maxSize"] = max_ ? json{{"width", max_->width}, {"height", max_->height}} : json();
    j["resizable"] = cfg_.resizable;
    if (cfg_.background_rgba) {
      char buf[16];
      snprintf(buf, sizeof buf, "#%08x", *cfg_.background_rgba);
      j["background"] = buf;
    } else {
      j["background"] = nullptr;
    }
    j["scripts"] = scripts_.size();
    return j;
  }

 private:
  HeadlessBackend* be_;
  WindowHost* host_;
  WindowConfig cfg_;
  std::vector<std::string> scripts_;
  std::string title_, url_;
  std::optional<Size> min_, max_;

  // Queries refuse a destroyed window but, unlike op(), are not logged and take no planned
  // failure.
  template <class T>
  Result<T> q(const T& v) {
    if (destroyed) return Error{"window destroyed: " + label, ErrorKind::NotFound};
    return v;
  }
  // Keeps log entries short: 640.0 gives "640" and 12.5 gives "12.5". %g keeps six significant
  // digits.
  static std::string num(double d) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g", d);
    return buf;
  }
  // The maximum is applied last and so wins a conflict: with a minimum width of 500 and a maximum
  // of 400, the result is 400.
  Size clamp(Size s) const {
    if (min_) s.width = std::max(s.width, min_->width), s.height = std::max(s.height, min_->height);
    if (max_) s.width = std::min(s.width, max_->width), s.height = std::min(s.height, max_->height);
    return s;
  }
};

// The work area is 40 pixels shorter than the monitor, so tests can tell the two apart.
HeadlessBackend::HeadlessBackend() {
  Monitor m;
  m.name = "headless-1";
  m.rect = {0, 0, 1920, 1080};
  m.work_area = {0, 0, 1920, 1040};
  m.scale = 1.0;
  monitors_.push_back(m);
}

HeadlessBackend::~HeadlessBackend() = default;

// Quitting is checked before the queue, so jobs still waiting stay there for a later run or for
// drop_posted(). The flag is reset on the way out, which lets the loop run again; a quit requested
// beforehand ends the next run at once. Jobs run without the lock, so they can post or quit
// themselves.
void HeadlessBackend::run_loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (quit_) {
        quit_ = false;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // As in the gtk backend: a failing job is one line on standard error, and the loop goes on.
    guarded("a job on the event loop", job);
  }
}

void HeadlessBackend::quit_loop() {
  std::lock_guard lock(mu_);
  quit_ = true;
  cv_.notify_all();
}

void HeadlessBackend::post(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  // Set by drop_posted(); from then on a job is discarded, so none gathers in a queue that has
  // been given up.
  if (closed_) {
    lock.unlock();
    fn = nullptr;  // the loop is over for good: dropped outside the lock
    return;
  }
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

void HeadlessBackend::drop_posted() {
  // Destroyed outside the lock: a job's captures may post again as they go.
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu_);
      // Set under the same lock as the swap, so a concurrent post either lands in the batch taken
      // here or is turned away.
      closed_ = true;
      jobs.swap(queue_);
    }
    if (jobs.empty()) return;
  }
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowConfig& config, WindowHost* host,
                                                                   const std::vector<std::string>& scripts) {
  // Comes first, so a planned failure leaves no window behind and no "create" entry, only "fail
  // create" with the label.
  TRY(check("create", config.label));
  log("create " + config.label + " " + config.url);
  // Built before the lock is taken, because the constructor calls primary_monitor(), which locks
  // mu_ itself.
  auto w = std::make_unique<HeadlessWindow>(this, host, config, scripts);
  {
    std::lock_guard lock(mu_);
    windows_.push_back(w.get());
  }
  if (config.visible) {
    // Set directly, so a window created visible adds no "show" entry to the log.
    w->visible = true;
    if (config.focused) set_focused(w.get());
  }
  return std::unique_ptr<NativeWindow>(std::move(w));
}

std::vector<Monitor> HeadlessBackend::monitors() {
  std::lock_guard lock(mu_);
  return monitors_;
}

// An index outside the list means there is no primary monitor; -1 in set_monitors() simulates
// that.
std::optional<Monitor> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(mu_);
  if (primary_ < 0 || primary_ >= static_cast<int>(monitors_.size())) return std::nullopt;
  return monitors_[primary_];
}

std::optional<Position> HeadlessBackend::cursor_position() {
  std::lock_guard lock(mu_);
  return cursor_;
}

// Existing windows keep the scale and position they have, and no event is sent.
void HeadlessBackend::set_monitors(std::vector<Monitor> monitors, int primary) {
  std::lock_guard lock(mu_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

void HeadlessBackend::set_cursor(std::optional<Position> p) {
  std::lock_guard lock(mu_);
  cursor_ = p;
}

// Plans one failure for the next matching operation; the label "*" matches any window. Planning
// the same pair again before it is used replaces the message.
void HeadlessBackend::fail_next(const std::string& op, const std::string& label, const std::string& message) {
  std::lock_guard lock(mu_);
  failures_[{op, label}] = message;
}

Status HeadlessBackend::check(const std::string& op, const std::string& label) {
  std::lock_guard lock(mu_);
  // An entry for the exact label is tried before the "*" one, and only the one found is used up.
  for (const auto& key : {std::make_pair(op, label), std::make_pair(op, std::string("*"))}) {
    auto it = failures_.find(key);
    if (it != failures_.end()) {
      std::string msg = it->second;
      failures_.erase(it);
      // Appended directly, since log() would try to lock mu_ a second time.
      log_.push_back("fail " + op + " " + label);
      return Error{msg};
    }
  }
  return {};
}

void HeadlessBackend::log(const std::string& entry) {
  std::lock_guard lock(mu_);
  log_.push_back(entry);
}

std::vector<std::string> HeadlessBackend::op_log() const {
  std::lock_guard lock(mu_);
  return log_;
}

void HeadlessBackend::clear_op_log() {
  std::lock_guard lock(mu_);
  log_.clear();
}

// Destroyed windows are skipped, so a label can be used again while the old object still exists.
// The pointer is good only as long as the window's owner keeps it.
HeadlessWindow* HeadlessBackend::find(const std::string& label) const {
  std::lock_guard lock(mu_);
  for (auto* w : windows_)
    if (w->label == label && !w->destroyed) return w;
  return nullptr;
}

// Called from the window's destructor. Focus is cleared without an event, because the window is
// already going away.
void HeadlessBackend::forget(HeadlessWindow* w) {
  std::lock_guard lock(mu_);
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  if (focused_ == w) focused_ = nullptr;
}

// Keeps at most one window focused; null takes focus from all. focused_ changes before the events,
// and the old window hears of its loss before the new one of its gain. mu_ is not held here, so a
// host can call back into functions that lock it.
void HeadlessBackend::set_focused(HeadlessWindow* w) {
  HeadlessWindow* old = focused_;
  if (old == w) return;
  focused_ = w;
  if (old) {
    old->focused = false;
    WindowEvent ev{old->label, WindowEventKind::Focused};
    ev.focused = false;
    old->host()->window_event(ev);
  }
  if (w) {
    w->focused = true;
    WindowEvent ev{w->label, WindowEventKind::Focused};
    ev.focused = true;
    w->host()->window_event(ev);
  }
}

std::optional<Monitor> HeadlessBackend::monitor_at(const Rect& r) {
  std::lock_guard lock(mu_);
  // The window's centre decides. Left and top edges belong to a monitor, right and bottom ones do
  // not: beside a 1920-wide monitor at 0, a centre at x = 1920 falls on the neighbour. A centre
  // outside them all falls back to the primary.
  int cx = r.x + static_cast<int>(r.width) / 2, cy = r.y + static_cast<int>(r.height) / 2;
  for (auto& m : monitors_)
    if (cx >= m.rect.x && cx < m.rect.x + static_cast<int>(m.rect.width) && cy >= m.rect.y &&
        cy < m.rect.y + static_cast<int>(m.rect.height))
      return m;
  if (primary_ >= 0 && primary_ < static_cast<int>(monitors_.size())) return monitors_[primary_];
  return std::nullopt;
}

json HeadlessBackend::windows_json() const {
  std::vector<HeadlessWindow*> ws;
  {
    std::lock_guard lock(mu_);
    // Copied so that the lock is not held while the windows are turned into JSON.
    ws = windows_;
  }
  json out = json::array();
  for (auto* w : ws)
    if (!w->destroyed) out.push_back(w->to_json());
  return out;
}

// Only asks: the window stays until the host destroys it. False means that no live window has this
// label, as in the functions below.
bool HeadlessBackend::user_close(const std::string& label) {
  auto* w = find(label);
  if (!w) return false;
  w->host()->window_event(WindowEvent{label, WindowEventKind::CloseRequested});
  return true;
}

bool HeadlessBackend::page_load(const std::string& label, PageLoad state) {
  auto* w = find(label);
  if (!w) return false;
  w->host()->page_load(label, state);
  return true;
}

bool HeadlessBackend::user_minimize(const std::string& label) {
  auto* w = find(label);
  if (!w) return false;
  w->set_minimized();
  return true;
}

// Takes physical pixels and does not scale them, unlike set_position(): at scale 2, 100 stays 100
// here and becomes 200 there.
bool HeadlessBackend::user_move(const std::string& label, Position physical) {
  auto* w = find(label);
  if (!w) return false;
  w->rect.x = static_cast<int32_t>(std::lround(physical.x));
  w->rect.y = static_cast<int32_t>(std::lround(physical.y));
  WindowEvent ev{label, WindowEventKind::Moved};
  ev.rect = w->rect;
  w->host()->window_event(ev);
  return true;
}

bool HeadlessBackend::focus_from_user(const std::string& label) {
  // An empty label stands for focus leaving the program's windows altogether.
  if (label.empty()) {
    set_focused(nullptr);
    return true;
  }
  auto* w = find(label);
  if (!w) return false;
  set_focused(w);
  return true;
}

// Coordinates and paths reach the host exactly as given, without scaling.
bool HeadlessBackend::drag(const std::string& label, WindowEventKind kind, double x, double y,
                           const std::vector<std::string>& paths) {
  auto* w = find(label);
  if (!w) return false;
  WindowEvent ev{label, kind};
  ev.x = x;
  ev.y = y;
  ev.paths = paths;
  w->host()->window_event(ev);
  return true;
}

// The return value says whether the window was found; the host's decision goes into allowed, which
// is left untouched when there is no window.
bool HeadlessBackend::navigate(const std::string& label, const std::string& url, bool* allowed) {
  auto* w = find(label);
  if (!w) return false;
  *allowed = w->host()->navigation(label, url);
  return true;
}

// The caller decides whether the message counts as coming from a trusted page, and the host gets
// that unchanged. When the window is not found, neither callback is called.
bool HeadlessBackend::page_ipc(const std::string& label, bool trusted, const std::string& message,
                               std::function<void(bool, const ojson&)> reply,
                               std::function<void(std::string_view json_text)> reply_text) {
  auto* w = find(label);
  if (!w) return false;
  w->host()->ipc(label, trusted, message, std::move(reply), std::move(reply_text));
  return true;
}

}  // namespace nimbra::fw::headless
