#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <iostream>

#include "core.hpp"
#include "nimbra/fw/guarded.hpp"
#include "nimbra/fw/message.hpp"
#include "nimbra/fw/page_script.hpp"

namespace nimbra::fw {

// ---- worker pool ----

WorkerPool::WorkerPool(std::string name, unsigned max_threads) : name_(std::move(name)), max_(max_threads ? max_threads : 1) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
    --idle_;
    if (q_.empty()) return;
    std::function<void()> job = std::move(q_.front());
    q_.pop_front();
    lock.unlock();
    guarded("a background job", job);
    // The job's captures go before the lock is taken again: their destructors may queue more work.
    job = nullptr;
    lock.lock();
  }
}

void WorkerPool::submit(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (stop_) {
    lock.unlock();
    fn = nullptr;  // dropped outside the lock
    return;
  }
  q_.push_back(std::move(fn));
  if (q_.size() > idle_ && threads_.size() < max_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception& e) {
      // The threads already running take the job.
      std::cerr << "nimbra: unable to start a " << name_ << " thread: " << e.what() << std::endl;
    }
  }
  lock.unlock();
  cv_.notify_one();
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    // A job that let go of the app's last handle ends the app on its own thread: that thread cannot join itself.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  // Without any thread (none could start), queued jobs are dropped here.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(mu_);
    left.swap(q_);
  }
}

// ---- application threads ----

AppThreads::~AppThreads() { join_all(); }

void AppThreads::spawn(const std::string& name, size_t stack_bytes, std::function<void()> fn) {
  struct Start {
    std::string name;
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> done;
  };
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  if (closed_) throw Error{"unable to create thread " + name + ": the application is exiting"};
  // Threads that have ended are joined here, so that they do not pile up over a long session.
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      pthread_join(it->thread, nullptr);
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
  auto* s = new Start{name.substr(0, 15), std::move(fn), done};
  pthread_t t;
  int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        std::unique_ptr<Start> s(static_cast<Start*>(p));
        if (!s->name.empty()) pthread_setname_np(pthread_self(), s->name.c_str());
        try {
          s->fn();
        } catch (...) {
        }
        // What the thread holds (an AppHandle, say) is released here, on this thread, before it counts as done.
        s->fn = nullptr;
        s->done->store(true);
        return nullptr;
      },
      s);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete s;
    throw Error{"unable to create thread " + name};
  }
  threads_.push_back(Entry{t, std::move(done)});
}

void AppThreads::join_all() {
  std::vector<Entry> threads;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    threads.swap(threads_);
  }
  for (auto& e : threads) {
    if (pthread_equal(e.thread, pthread_self()))
      pthread_detach(e.thread);  // the app ends on one of its own threads, which cannot join itself
    else
      pthread_join(e.thread, nullptr);
  }
}

// ---- paths ----

namespace {
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/') ? std::string(v) : fallback;
}
}  // namespace

Paths Paths::from_env(const std::string& identifier) {
  Paths p;
  std::string home = env_or("HOME", "/");
  p.data_home = env_or("XDG_DATA_HOME", home + "/.local/share");
  p.data_root = p.data_home + "/" + identifier;
  p.config_home = env_or("XDG_CONFIG_HOME", home + "/.config");
  p.temp_dir = env_or("TMPDIR", "/tmp");
  p.runtime_dir = env_or("XDG_RUNTIME_DIR", p.temp_dir + "/nimbra-runtime-" + std::to_string(getuid()));
  return p;
}

std::string asset_url(const std::string& relative) {
  std::string r = relative;
  while (!r.empty() && r[0] == '/') r.erase(0, 1);
  return std::string(kAssetOrigin) + "/" + r;
}

// ---- core ----

AppCore::~AppCore() {
  stop.request_stop();
  // Without a run no exit hooks ran: the managed state and the plug-ins go first, which stops what they started,
  // and the threads are joined after them.
  {
    std::unordered_map<std::type_index, std::shared_ptr<void>> gone;
    {
      std::lock_guard lock(state_mu);
      gone.swap(state);
    }
  }
  plugins.clear();
  threads.join_all();
  if (network_pool) network_pool->shutdown();
  if (pool) pool->shutdown();
}

void AppCore::post(std::function<void()> fn) { backend->post(std::move(fn)); }

bool AppCore::run_sync(const std::function<void()>& fn) {
  if (on_main()) {
    fn();
    return true;
  }
  if (loop_done) return false;
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  post([this, &fn, done] {
    // Once the loop has ended the waiter has given up, and `fn` may be gone with its stack frame.
    if (loop_done) return;
    fn();
    done->set_value();
  });
  // The loop may end with the job still queued: stop waiting then.
  while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (loop_done) return false;
  }
  return true;
}

Result<Window> AppCore::create_window(WindowConfig config) {
  std::optional<Result<Window>> out;
  auto self = shared_from_this();
  bool ran = run_sync([&] {
    {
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

void AppCore::window_event(const WindowEvent& ev) {
  auto h = handle();
  for (auto& p : plugins) p->on_window_event(ev);
  for (auto& l : listeners) l(h, ev);
  if (ev.kind == WindowEventKind::CloseRequested && !ev.close_prevented()) {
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
      auto dead = std::make_shared<std::vector<std::unique_ptr<NativeWindow>>>(std::move(graveyard_));
      graveyard_.clear();
      post([dead] { dead->clear(); });
    }
  }
}

void AppCore::page_load(const std::string& label, PageLoad st) {
  for (auto& p : plugins) p->on_page_load(label, st);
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

void AppCore::ipc(const std::string& label, bool trusted, const std::string& message,
                  std::function<void(bool ok, const ojson& value)> reply) {
  if (!trusted) {
    json msg = fw::parse_call_message(message, nullptr).value;
    std::string cmd = msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string() ? msg["cmd"].get<std::string>() : "";
    reply(false, "Command " + cmd + " not allowed: the caller is not a page of the app");
    return;
  }
  // A large message (a dropped file's bytes, say) is read on the worker pool so that the window stays
  // responsive; the command itself is dispatched on the event-loop thread either way.
  constexpr size_t kParseInlineMax = 256 * 1024;
  if (message.size() <= kParseInlineMax) {
    dispatch_message(label, handle().parse_call_message(message), std::move(reply));
    return;
  }
  // The parse is iterative and keeps no part deeper than kMaxJsonDepth, so a worker's stack suffices for any text.
  auto self = shared_from_this();
  pool->submit([self, label, text = message, reply = std::move(reply)]() mutable {
    auto msg = std::make_shared<CallMessage>(self->handle().parse_call_message(text));
    self->post([self, label, msg, reply = std::move(reply)]() mutable {
      self->dispatch_message(label, std::move(*msg), std::move(reply));
    });
  });
}

void AppCore::dispatch_message(const std::string& label, CallMessage message,
                               std::function<void(bool ok, const ojson& value)> reply) {
  json& msg = message.value;
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply(false, "malformed bridge message");
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  Invoke inv;
  inv.cmd = cmd;
  inv.window_label = label;
  if (auto it = msg.find("args"); it != msg.end()) inv.args = std::move(*it);
  static const bool trace = std::getenv("NIMBRA_TRACE_IPC") != nullptr;
  if (trace) {
    // Names only: arguments and results may hold what must never reach a log.
    inv.resolver = Resolver([reply = std::move(reply), label, cmd](bool ok, const ojson& v) {
      std::cerr << "nimbra: ipc " << label << " " << cmd << (ok ? " ok" : " err") << std::endl;
      reply(ok, v);
    });
  } else {
    inv.resolver = Resolver(std::move(reply));
  }
  dispatch(std::move(inv), message.too_deep);
}

void AppCore::dispatch(Invoke inv, const std::optional<std::string>& too_deep) {
  // "plugin:NAME|CMD" routes to that plug-in; a bare name goes to the app's handler.
  std::string full = inv.cmd;
  inv.key = full;
  inv.plugin.clear();
  if (full.rfind("plugin:", 0) == 0) {
    auto bar = full.find('|');
    if (bar == std::string::npos) {
      inv.resolver.reject("Command " + full + " not allowed by ACL");
      return;
    }
    inv.plugin = full.substr(7, bar - 7);
    inv.cmd = full.substr(bar + 1);
  }
  auto admitted = ctx.acl.admit(inv.window_label, inv.key);
  if (!admitted) {
    inv.resolver.reject("Command " + inv.key + " not allowed by ACL");
    return;
  }
  if (too_deep) {
    inv.resolver.reject(too_deep_text(inv.cmd, *too_deep));
    return;
  }
  inv.scope = std::move(admitted->scope);
  Resolver r = inv.resolver;
  try {
    bool handled = false;
    if (!inv.plugin.empty()) {
      for (auto& p : plugins)
        if (p->name() == inv.plugin) {
          handled = p->invoke(inv);
          break;
        }
    } else if (handler) {
      handled = handler(inv, handle());
    }
    if (!handled) r.reject("Command " + inv.key + " not found");
  } catch (const ArgError& e) {
    r.reject(std::string(e.what()));
  } catch (const std::exception& e) {
    r.reject(std::string("Command ") + inv.key + " failed: " + e.what());
  } catch (const Error& e) {
    r.reject("Command " + inv.key + " failed: " + e.message);
  }
}

void AppCore::deliver(const std::string* label, const std::string& event, const ojson& payload) {
  std::vector<NativeWindow*> targets;
  {
    std::lock_guard lock(win_mu);
    for (auto& [l, rec] : windows)
      if (!label || l == *label) targets.push_back(rec.native.get());
  }
  for (auto* w : targets) (void)w->deliver_event(event, payload);
}

// Runs on the event-loop thread after the loop has ended (loop_done is set, so no posted job runs any more and
// run_sync from other threads answers at once).
void AppCore::exit_cleanup() {
  // 1. Sleepers and network work wake and end.
  stop.request_stop();
  // 2. Every window goes, without a close request.
  std::vector<std::string> labels;
  {
    std::lock_guard lock(win_mu);
    for (auto& [l, rec] : windows) labels.push_back(l);
  }
  for (auto& l : labels) {
    NativeWindow* w = nullptr;
    {
      std::lock_guard lock(win_mu);
      auto it = windows.find(l);
      if (it != windows.end()) w = it->second.native.get();
    }
    if (w) (void)w->destroy();
  }
  {
    std::lock_guard lock(win_mu);
    windows.clear();
    graveyard_.clear();
  }
  // 3. The plug-ins' exit hooks stop what they started.
  for (auto& p : plugins) guarded("an exit hook", [&] { p->on_exit(); });
  // 4. The app's threads, then the pools; queued jobs still run, and find the loop gone.
  threads.join_all();
  network_pool->shutdown();
  pool->shutdown();
  // 5. Jobs posted to the loop that never ran hold handles on the app: they go now.
  backend->drop_posted();
}

// ---- handle ----

void AppHandle::manage_any(std::type_index t, std::shared_ptr<void> v) const {
  std::lock_guard lock(core_->state_mu);
  core_->state.emplace(t, std::move(v));
}

std::shared_ptr<void> AppHandle::state_any(std::type_index t) const {
  std::lock_guard lock(core_->state_mu);
  auto it = core_->state.find(t);
  return it == core_->state.end() ? nullptr : it->second;
}

void AppHandle::emit(const std::string& event, const ojson& payload) const {
  auto c = core_;
  c->post([c, event, payload] { c->deliver(nullptr, event, payload); });
}

Status AppHandle::emit_to(const std::string& label, const std::string& event, const ojson& payload) const {
  auto c = core_;
  c->post([c, label, event, payload] { c->deliver(&label, event, payload); });
  return {};
}

void AppHandle::run_on_main(std::function<void()> fn) const { core_->post(std::move(fn)); }
void AppHandle::run_on_main_sync(const std::function<void()>& fn) const { core_->run_sync(fn); }
bool AppHandle::on_main_thread() const { return core_->on_main(); }
void AppHandle::spawn_blocking(std::function<void()> fn) const { core_->pool->submit(std::move(fn)); }
void AppHandle::spawn_network(std::function<void()> fn) const { core_->network_pool->submit(std::move(fn)); }
std::stop_token AppHandle::stop_token() const { return core_->stop.get_token(); }

void AppHandle::spawn_thread(const std::string& name, size_t stack_bytes, std::function<void()> fn) const {
  core_->threads.spawn(name, stack_bytes, std::move(fn));
}

Clock& AppHandle::clock() const { return *core_->clock; }
std::shared_ptr<Clock> AppHandle::clock_ptr() const { return core_->clock; }
const Paths& AppHandle::paths() const { return core_->paths; }
const Context& AppHandle::context() const { return core_->ctx; }
Backend& AppHandle::backend() const { return *core_->backend; }

Result<Window> AppHandle::create_window(WindowConfig config) const { return core_->create_window(std::move(config)); }

std::optional<Window> AppHandle::window(const std::string& label) const {
  std::lock_guard lock(core_->win_mu);
  if (!core_->windows.count(label)) return std::nullopt;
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

void AppHandle::request_exit(int code) const {
  core_->exit_code = code;
  core_->exit_requested = true;
  auto c = core_;
  if (c->running) c->post([c] { c->backend->quit_loop(); });
}

bool AppHandle::exit_requested() const { return core_->exit_requested; }

std::shared_ptr<Plugin> AppHandle::plugin(const std::string& name) const {
  for (auto& p : core_->plugins)
    if (p->name() == name) return p;
  return nullptr;
}

CallMessage AppHandle::parse_call_message(const std::string& text) const {
  auto c = core_;
  return fw::parse_call_message(text, [c](const std::string& cmd) {
    auto it = c->binary_args.find(cmd);
    return it == c->binary_args.end() ? std::string() : it->second;
  });
}

// ---- window ----

Window::Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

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
NIMBRA_WINDOW_OP(set_title(const std::string& title), set_title(title))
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

Status Window::close() {
  bool exists = false;
  bool ran = core_->run_sync([&] {
    {
      std::lock_guard lock(core_->win_mu);
      exists = core_->windows.count(label_) > 0;
    }
    if (exists) core_->request_close(label_);
  });
  if (!ran) return Error{"the event loop has stopped", ErrorKind::LoopStopped};
  if (!exists) return Error{"window not found: " + label_, ErrorKind::NotFound};
  return {};
}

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

// ---- app ----

int App::run() {
  auto c = core_;
  if (!c->on_main()) {
    std::cerr << "nimbra: the event loop must run on the thread that built the application" << std::endl;
    return 1;
  }
  if (!c->exit_requested) {
    c->running = true;
    if (!c->exit_requested) c->backend->run_loop();
    c->running = false;
  }
  c->loop_done = true;
  c->exit_cleanup();
  return c->exit_code;
}

void App::dispatch(Invoke inv) const {
  auto c = core_;
  auto shared = std::make_shared<Invoke>(std::move(inv));
  c->post([c, shared] { c->dispatch(std::move(*shared)); });
}

void App::dispatch_message(const std::string& label, CallMessage msg, Resolver::Sink reply) const {
  auto c = core_;
  auto shared = std::make_shared<CallMessage>(std::move(msg));
  c->post([c, label, shared, reply = std::move(reply)]() mutable {
    c->dispatch_message(label, std::move(*shared), std::move(reply));
  });
}

AppBuilder& AppBuilder::plugin(std::shared_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupFn fn) {
  setup_ = std::move(fn);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventFn fn) {
  window_listeners_.push_back(std::move(fn));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler fn) {
  handler_ = std::move(fn);
  return *this;
}
AppBuilder& AppBuilder::clock(std::shared_ptr<Clock> c) {
  clock_ = std::move(c);
  return *this;
}
AppBuilder& AppBuilder::worker_threads(unsigned n) {
  workers_ = n ? n : 1;
  return *this;
}

std::shared_ptr<Plugin> make_event_plugin(AppHandle app);

Result<App> AppBuilder::build(Context context, std::unique_ptr<Backend> backend) {
  auto core = std::make_shared<AppCore>();
  core->paths = Paths::from_env(context.identifier);
  core->ctx = std::move(context);
  core->backend = std::move(backend);
  core->clock = clock_ ? clock_ : std::make_shared<RealClock>();
  core->listeners = window_listeners_;
  core->handler = handler_;
  core->pool = std::make_unique<WorkerPool>("nimbra-worker", workers_);
  core->network_pool = std::make_unique<WorkerPool>("nimbra-network", kNetworkThreads);
  core->main_thread = std::this_thread::get_id();
  AppHandle h(core);
  core->plugins.push_back(make_event_plugin(h));
  for (auto& p : plugins_) core->plugins.push_back(p);
  core->page_scripts.push_back(bridge_script());
  for (auto& p : core->plugins) {
    for (auto& perm : p->permissions()) core->ctx.acl.add_permission(p->name(), perm);
    for (auto& s : p->init_scripts()) core->page_scripts.push_back(s);
    for (auto& [cmd, arg] : p->binary_args()) core->binary_args["plugin:" + p->name() + "|" + cmd] = arg;
  }
  // Capabilities named by the program itself (the desktop program compiles its grants in instead).
  if (auto st = core->ctx.acl.resolve_pending(); !st.ok()) return Error{"the capabilities do not resolve: " + st.error().message};
  App app;
  app.core_ = core;
  try {
    for (auto& p : core->plugins) p->setup(h);
  } catch (const Error& e) {
    return Error{"a plug-in failed to build: " + e.message};
  } catch (const std::exception& e) {
    return Error{std::string("a plug-in failed to build: ") + e.what()};
  }
  if (setup_) {
    try {
      Status st = setup_(h);
      if (!st.ok()) return st.error();
    } catch (const Error& e) {
      return e;
    } catch (const std::exception& e) {
      return Error{e.what()};
    }
  }
  return app;
}

}  // namespace nimbra::fw
