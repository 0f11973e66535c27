// The system opener: the desktop's default handler through GIO (the desktop portal when sandboxed), or the
// program named by $NIMBRA_OPENER, started without a shell.
#include "nimbra/fw/plugins/opener.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "detail.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/fw/plugins/scope.hpp"

extern char** environ;

namespace nimbra::fw::plugins {

namespace {

constexpr const char* kName = "opener";

bool has_control(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "scheme:" per RFC 3986, lower-cased; empty when there is none.
std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
  }
  return lower(url.substr(0, colon));
}

// Schemes of another system's own pages ("ms-settings:notifications"): a grant may admit them for that system, but
// no desktop here handles them, and a handler that claims them would be a stranger's.
bool is_foreign_scheme(const std::string& scheme) { return scheme == "ms-settings"; }

// Starts `program target` in its own session with default signals, stdin from /dev/null, and reaps it in the
// background.
Status spawn_program(const std::string& program, const std::string& target) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Handlers reset at exec by themselves; ignored signals and the mask would be inherited.
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&reset, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  std::string arg0 = program, arg1 = target;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error{"cannot start the system opener " + program + ": " + std::strerror(rc)};
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a reaper the finished opener stays a zombie until we exit; it was started all the same.
  }
  return {};
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};

// GIO's part of a launch: see launch_default.
Status launch_on_this_thread(const std::string& uri, const std::string& shown, const std::string& scheme) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  std::unique_ptr<GError, GErrorFree> error(raw);
  std::string why = error && error->message ? error->message : "the desktop gave no reason";
  if (!scheme.empty()) {
    std::unique_ptr<GAppInfo, GObjectUnref> handler(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    if (!handler) why = "no application is set to open " + scheme + " links";
  }
  return Error{"cannot open " + detail::to_utf8_lossless(shown) + ": " + why};
}

// The one thread that talks to the desktop's default handlers. GIO's handler lookup and launch share caches and
// state (the desktop-file index, the portal's connection) that it does not guard for callers on several threads at
// once, and links arrive from several: the event loop (a page's navigation to another site), the worker pool
// (open_url), sign-in's own thread. So every launch is queued here and runs on this thread, one after the other;
// callers wait for their own launch's outcome. Started at the first launch and never stopped: it only ever waits
// for the next job, and the process may end while it does.
class LaunchThread {
 public:
  static LaunchThread& instance() {
    static LaunchThread* thread = new LaunchThread();  // never destroyed: it lives as long as the process
    return *thread;
  }

  Status run(std::function<Status()> launch) {
    auto job = std::make_shared<std::packaged_task<Status()>>(std::move(launch));
    auto outcome = job->get_future();
    {
      std::lock_guard lock(mu_);
      jobs_.push_back([job] { (*job)(); });
    }
    wake_.notify_one();
    return outcome.get();
  }

 private:
  LaunchThread() { std::thread([this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

// Hands `uri` to the application the desktop chose for it: the default handler of its scheme (or, for a file, of
// its type), or the desktop portal when the program runs sandboxed. GIO starts that application detached and
// reaps it. `shown` names the target in the error; `scheme` is set for links. Runs on the launch thread.
Status launch_default(const std::string& uri, const std::string& shown, const std::string& scheme) {
  try {
    return LaunchThread::instance().run([uri, shown, scheme] { return launch_on_this_thread(uri, shown, scheme); });
  } catch (const std::exception& e) {
    return Error{"cannot open " + detail::to_utf8_lossless(shown) + ": " + e.what()};
  }
}

// Tests name a stand-in for the desktop's handler here, so that no test ever starts a real browser.
std::optional<std::string> replacement_opener() {
  const char* env = std::getenv("NIMBRA_OPENER");
  if (env && *env) return std::string(env);
  return std::nullopt;
}

}  // namespace

Status open_url(const std::string& url) {
  std::string scheme = scheme_of(url);
  if (url.empty() || url[0] == '-' || has_control(url) || scheme.empty())
    return Error{"cannot open " + detail::to_utf8_lossless(url) + ": not a URL"};
  if (auto program = replacement_opener()) return spawn_program(*program, url);
  return launch_default(url, url, scheme);
}

Status open_path(const std::string& path) {
  if (path.empty() || path[0] != '/' || has_control(path))
    return Error{"cannot open " + detail::to_utf8_lossless(path) + ": not an absolute path"};
  if (auto program = replacement_opener()) return spawn_program(*program, path);
  GError* raw = nullptr;
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &raw);
  if (!uri) {
    std::unique_ptr<GError, GErrorFree> error(raw);
    return Error{"cannot open " + detail::to_utf8_lossless(path) + ": " + (error ? error->message : "not a file name")};
  }
  std::string file_uri = uri;
  g_free(uri);
  return launch_default(file_uri, path, "");
}

namespace {

// Clicks on links to other sites go to the system handler instead of replacing the page.
constexpr const char* kLinkScript = R"JS(
(function () {
  if (window.__NIMBRA_OPENER_LINKS__) return;
  Object.defineProperty(window, "__NIMBRA_OPENER_LINKS__", { value: true });
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a || a.hasAttribute("download")) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (_) { return; }
    var external = url.protocol === "mailto:" ||
      ((url.protocol === "http:" || url.protocol === "https:") && url.origin !== window.location.origin);
    if (!external || !window.__NIMBRA_IPC__) return;
    e.preventDefault();
    window.__NIMBRA_IPC__.invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) {
      console.error("cannot open link:", err);
    });
  });
})();
)JS";

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override {
    return detail::command_permissions(kName, {"open_url", "open_path", "reveal_item_in_dir"}, {"open_url"});
  }
  std::vector<std::string> init_scripts() const override { return {kLinkScript}; }
  void setup(const AppHandle& app) override { app_ = WeakAppHandle(app); }

  bool invoke(Invoke& inv) override {
    const std::string& cmd = inv.cmd;
    if (cmd != "open_url" && cmd != "open_path" && cmd != "reveal_item_in_dir") return false;
    if (auto early = start(inv)) inv.answer(*early);
    return true;
  }

 private:
  WeakAppHandle app_;

  // Checks the target against the scopes and hands it to the desktop on the worker pool, which answers the call;
  // or answers at once (nullopt: queued).
  std::optional<Outcome> start(const Invoke& inv) {
    const std::string& cmd = inv.cmd;
    auto live = app_.lock();
    if (!live) return Outcome::rejected("opener: the application is shutting down");
    AppHandle app = *live;
    std::string target;
    if (cmd == "open_url") {
      target = TRY(inv.read<std::string>("url"));
      std::string scheme = scheme_of(target);
      // A grant's scope decides which addresses go to the system; without one, only web and mail links do.
      if (inv.scope && !url_in_scope(*inv.scope, target)) return Outcome::rejected(out_of_scope(cmd, target));
      if (!inv.scope && scheme != "http" && scheme != "https" && scheme != "mailto")
        return Outcome::rejected("open_url: only http, https and mailto links can be opened");
      if (is_foreign_scheme(scheme))
        return Outcome::rejected("cannot open " + detail::to_utf8_lossless(target) + ": no application is set to open " +
                                 scheme + " links");
    } else {
      auto path = TRY(inv.read<std::string>("path"));
      // A grant's scope names the paths that may be opened; without one, the file-system scope does.
      if (inv.scope) {
        auto in_scope = path_in_scope(*inv.scope, path, scope_variables(app.paths()));
        if (!in_scope) return Outcome::rejected(out_of_scope(cmd, path));
        path = *in_scope;
      }
      auto scope = fs_scope(app);
      auto canon = FsScope::canonical(path);
      if (!canon) return Outcome::rejected(cmd + ": " + path + " is not an absolute path");
      if (!inv.scope && (!scope || !scope->is_allowed(*canon)))
        return Outcome::rejected(cmd + ": forbidden path: " + path + " is outside the allowed scope");
      target = cmd == "open_path" ? *canon : std::filesystem::path(*canon).parent_path().string();
      if (target.empty()) target = "/";
    }
    bool is_url = cmd == "open_url";
    app.spawn_blocking([target, is_url, r = inv.resolver] {
      auto st = is_url ? open_url(target) : open_path(target);
      st.ok() ? r.resolve(nullptr) : r.reject(st.error().message);
    });
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<Plugin> opener_plugin() { return std::make_shared<OpenerPlugin>(); }

}  // namespace nimbra::fw::plugins
