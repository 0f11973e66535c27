// The application itself: building it, running its loop, the exit, and the handle's reach into the core.
#include <future>
#include <iostream>

#include "core.hpp"
#include "nimbra/fw/guarded.hpp"
#include "nimbra/fw/message.hpp"
#include "nimbra/fw/page_script.hpp"

namespace nimbra::fw {

// ---- core ----

AppCore::~AppCore() {
  stop.request_stop();
  // Without a run no exit hooks ran. As at exit, the pools finish their jobs first, so that no job meets what the
  // plug-ins close; then the managed state and the plug-ins go, which stops what they started, and the threads
  // are joined after them.
  if (network_pool) network_pool->shutdown();
  if (pool) pool->shutdown();
  {
    std::unordered_map<std::type_index, std::shared_ptr<void>> gone;
    {
      std::lock_guard lock(state_mu);
      gone.swap(state);
    }
  }
  plugins.clear();
  threads.join_all();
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
  // 3. The pools finish their queued jobs (which find the loop gone) before any exit hook runs: a store command
  //    still running on a worker must never meet a store that its plug-in's exit hook has closed. Network work
  //    ends early, as the stop was requested in step 1.
  network_pool->shutdown();
  pool->shutdown();
  // 4. The plug-ins' exit hooks stop what they started.
  for (auto& p : plugins) guarded("an exit hook", [&] { p->on_exit(); });
  // 5. The app's threads, which may have waited on what an exit hook ended.
  threads.join_all();
  // 6. Jobs posted to the loop that never ran hold handles on the app: they go now.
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
  // Copied out first, so that a listener may listen or emit in turn.
  std::vector<AppEventFn> native;
  {
    std::lock_guard lock(c->app_listeners_mu);
    for (auto [it, end] = c->app_listeners.equal_range(event); it != end; ++it) native.push_back(it->second);
  }
  if (native.empty()) return;
  const std::string text = payload.dump(-1, ' ', false, ojson::error_handler_t::replace);
  for (const auto& fn : native) guarded("an app event listener", [&] { fn(text); });
}

void AppHandle::listen(const std::string& event, AppEventFn fn) const {
  std::lock_guard lock(core_->app_listeners_mu);
  core_->app_listeners.emplace(event, std::move(fn));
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

void App::dispatch_message(const std::string& label, CallMessage msg, Resolver::Sink reply,
                           Resolver::TextSink reply_text) const {
  auto c = core_;
  auto shared = std::make_shared<CallMessage>(std::move(msg));
  c->post([c, label, shared, reply = std::move(reply), reply_text = std::move(reply_text)]() mutable {
    c->dispatch_message(label, std::move(*shared), std::move(reply), std::move(reply_text));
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
    for (auto& [cmd, arg] : p->binary_args()) core->binary_args[command_key(p->name(), cmd)] = arg;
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
